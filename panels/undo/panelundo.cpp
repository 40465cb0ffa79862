#include "panels/undo/panelundo.h"

#include <new>

#include "panels/clusters/sharedbitmap.h"
#include "panels/dialogs/messagebox.h"
#include "panels/library/panel.h"
#include "panels/library/paneledit.h"
#include "panels/library/panellib.h"
#include "panels/library/panelstrings.h"

namespace {

int& Limit() {
  static int limit = 128;
  return limit;
}

CUndoNormalizeParent*& Recording() {
  static CUndoNormalizeParent* recording = nullptr;
  return recording;
}

}  // namespace

// ---- selection -------------------------------------------------------------------------------

void CUndoSelection::CaptureSelection() {
  m_ids.clear();
  if (IPanelEditor* editor = m_panel->GetEditor()) m_ids = editor->GetSelection();
}

void CUndoSelection::Reselect() {
  IPanelEditor* editor = m_panel->GetEditor();
  if (!editor) return;
  editor->ClearSelection();
  for (std::uint32_t id : m_ids)
    if (editor->WidgetExists(id)) editor->SelectWidget(id);
}

bool CUndoSelection::Exists(int index) const {
  IPanelEditor* editor = m_panel->GetEditor();
  return editor && editor->WidgetExists(GetId(index));
}

void CUndoSelection::SelectOnly(std::uint32_t id) {
  IPanelEditor* editor = m_panel->GetEditor();
  if (!editor) return;
  editor->ClearSelection();
  editor->SelectWidget(id);
}

// ---- widget copies ---------------------------------------------------------------------------

int CUndoWidgetImages::CopyWidgetsToUndoHistory() {
  m_hasCopy = false;
  m_data.clear();
  m_ids.clear();
  m_parents.clear();
  m_places.clear();
  IPanelEditor* editor = m_panel->GetEditor();
  if (!editor) return 0;
  PanelUndoCopyContext context{&m_ids, 0, &m_parents, 0, &m_places, 0};
  const bool own = SetUndoCopyContext(&context);
  const int written = editor->WriteSelection(&m_data);
  if (own) SetUndoCopyContext(nullptr);
  if (!written) {
    m_data.clear();
    return 0;
  }
  m_hasCopy = true;
  return 1;
}

int CUndoWidgetImages::RestoreWidgets() {
  IPanelEditor* editor = m_panel->GetEditor();
  if (!editor) return 0;
  editor->ClearSelection();
  if (!m_hasCopy) return 0;
  PanelUndoCopyContext context{&m_ids, 0, &m_parents, 0, &m_places, 0};
  const bool own = SetUndoCopyContext(&context);
  const int read = editor->ReadWidgets(m_data.data(), m_data.size());
  if (own) SetUndoCopyContext(nullptr);
  return read ? 1 : 0;
}

// ---- cluster geometry ------------------------------------------------------------------------

CUndoNormalizeParent::~CUndoNormalizeParent() {
  if (Recording() == this) SetRecording(nullptr);
}

void CUndoNormalizeParent::RecordBefore(std::uint32_t cluster) {
  RECT r{};
  if (IPanelEditor* editor = m_panel->GetEditor(); !editor || !editor->GetClusterRect(cluster, &r)) return;
  const auto id = static_cast<std::int32_t>(cluster);
  m_records.push_back({id, r.left, r.top, r.right, r.bottom, r.left, r.top, r.right, r.bottom});
}

void CUndoNormalizeParent::RecordAfter(std::uint32_t cluster) {
  RECT r{};
  if (m_records.empty()) return;
  if (IPanelEditor* editor = m_panel->GetEditor(); !editor || !editor->GetClusterRect(cluster, &r)) return;
  SClusterInfo& last = m_records.back();
  last.afterX = r.left, last.afterY = r.top, last.afterW = r.right, last.afterH = r.bottom;
}

void CUndoNormalizeParent::RestoreBefore() {
  IPanelEditor* editor = m_panel->GetEditor();
  if (!editor) return;
  for (const SClusterInfo& info : m_records) {
    RECT now{};
    const auto id = static_cast<std::uint32_t>(info.id);
    if (!editor->GetClusterRect(id, &now)) continue;
    editor->InvalidatePanelRect(RECT{info.afterX, info.afterY, info.afterX + info.afterW, info.afterY + info.afterH});
    editor->SetClusterRect(id, RECT{info.beforeX, info.beforeY, info.beforeW, info.beforeH});
  }
}

void CUndoNormalizeParent::ApplyAfter() {
  IPanelEditor* editor = m_panel->GetEditor();
  if (!editor) return;
  for (const SClusterInfo& info : m_records) {
    RECT now{};
    const auto id = static_cast<std::uint32_t>(info.id);
    if (editor->GetClusterRect(id, &now)) editor->SetClusterRect(id, RECT{info.afterX, info.afterY, info.afterW, info.afterH});
  }
}

CUndoNormalizeParent* CUndoNormalizeParent::GetRecording() { return Recording(); }
namespace {
// Cluster growth reaches the recording through the library's hook.
void RecordClusterGrowth(std::uint32_t cluster, int after) {
  if (CUndoNormalizeParent* recording = Recording()) after ? recording->RecordAfter(cluster) : recording->RecordBefore(cluster);
}
}  // namespace

void CUndoNormalizeParent::SetRecording(CUndoNormalizeParent* recording) {
  Recording() = recording;
  PanelLib().recordClusterGrowth = recording ? &RecordClusterGrowth : nullptr;
}

// ---- the action base -------------------------------------------------------------------------

CPanelUndoAction::CPanelUndoAction(CPanel* panel) : m_panel(panel) {
  IPanelEditor* editor = Editor();
  m_modifiedBefore = m_modifiedAfter = editor ? editor->GetModified() : 0;
  m_changedBefore = m_changedAfter = editor ? editor->GetChanged() : 0;
}

IPanelEditor* CPanelUndoAction::Editor() const { return m_panel ? m_panel->GetEditor() : nullptr; }

void CPanelUndoAction::Finish() {
  if (IPanelEditor* editor = Editor()) {
    m_modifiedAfter = editor->GetModified();
    m_changedAfter = editor->GetChanged();
  }
  EndRecording();
}

void CPanelUndoAction::EndRecording() { CUndoNormalizeParent::SetRecording(nullptr); }

namespace {
void RestoreFlags(IPanelEditor* editor, int modified, int changed) {
  if (!editor) return;
  // Setting the modified flag sets both, so it goes first and the second flag is put after it.
  editor->SetModified(modified);
  editor->SetChanged(changed);
}
}  // namespace

void CPanelUndoAction::FlagsBefore() { RestoreFlags(Editor(), m_modifiedBefore, m_changedBefore); }
void CPanelUndoAction::FlagsAfter() { RestoreFlags(Editor(), m_modifiedAfter, m_changedAfter); }

// ---- the history -----------------------------------------------------------------------------

int CPanelUndoHistory::GetLimit() { return Limit(); }
void CPanelUndoHistory::SetLimit(int limit) { Limit() = limit; }

int CPanelUndoHistory::Add(CPanelUndoAction* action) {
  if (!action) return 0;
  m_actions.resize(static_cast<std::size_t>(m_position));
  if (GetCount() + 1 >= Limit()) DropOldest();
  try {
    m_actions.emplace_back(action);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  m_position = GetCount();
  return 1;
}

int CPanelUndoHistory::DropOldest() {
  if (m_actions.empty()) return 0;
  m_actions.erase(m_actions.begin());
  if (m_position > 0) --m_position;
  return 1;
}

void CPanelUndoHistory::Clear() {
  while (DropOldest()) {
  }
}

bool CPanelUndoHistory::GetUndoIndex(int* index) const {
  if (m_position < 1) return false;
  *index = m_position - 1;
  return true;
}

bool CPanelUndoHistory::GetRedoIndex(int* index) const {
  if (m_position >= GetCount()) return false;
  *index = m_position;
  return true;
}

bool CPanelUndoHistory::CanUndo() const {
  int i = 0;
  return GetUndoIndex(&i) && GetAction(i)->CanUndo();
}

bool CPanelUndoHistory::CanRedo() const {
  int i = 0;
  return GetRedoIndex(&i) && GetAction(i)->CanRedo();
}

int CPanelUndoHistory::Undo() {
  int i = 0;
  if (!CanUndo() || !GetUndoIndex(&i)) return 0;
  if (!GetAction(i)->Undo()) return 0;
  --m_position;
  return 1;
}

int CPanelUndoHistory::Redo() {
  int i = 0;
  if (!CanRedo() || !GetRedoIndex(&i)) return 0;
  if (!GetAction(i)->Redo()) return 0;
  ++m_position;
  return 1;
}

std::string CPanelUndoHistory::GetUndoMenuText() const {
  std::string text = kv::panels::PanelString(kIdsUndoMenu);
  int i = 0;
  if (GetUndoIndex(&i)) text += GetAction(i)->GetName();
  return text + kv::panels::PanelString(kIdsUndoKey).substr(0, 15);
}

std::string CPanelUndoHistory::GetRedoMenuText() const {
  std::string text = kv::panels::PanelString(kIdsRedoMenu);
  int i = 0;
  if (GetRedoIndex(&i)) text += GetAction(i)->GetName();
  return text + kv::panels::PanelString(kIdsRedoKey).substr(0, 15);
}

// ---- the actions -----------------------------------------------------------------------------

CPanelUndoInsert::CPanelUndoInsert(CPanel* panel, UINT name)
    : CPanelUndoAction(panel), m_name(name ? name : kIdsUndoInsert), m_images(panel), m_before(panel), m_after(panel), m_geometry(panel) {
  CUndoNormalizeParent::SetRecording(&m_geometry);
  m_before.CaptureSelection();
}

std::string CPanelUndoInsert::GetName() const { return kv::panels::PanelString(m_name); }

void CPanelUndoInsert::Finish() {
  m_images.CopyWidgetsToUndoHistory();
  m_after.CaptureSelection();
  CPanelUndoAction::Finish();
}

int CPanelUndoInsert::Undo() {
  m_after.Reselect();
  if (IPanelEditor* editor = Editor()) editor->DeleteSelection();
  m_geometry.RestoreBefore();
  m_before.Reselect();
  FlagsBefore();
  return 1;
}

int CPanelUndoInsert::Redo() {
  m_images.RestoreWidgets();
  m_geometry.ApplyAfter();
  FlagsAfter();
  return 1;
}

CPanelUndoPaste::CPanelUndoPaste(CPanel* panel) : CPanelUndoInsert(panel, kIdsUndoPaste) {}

CPanelUndoDragCopy::CPanelUndoDragCopy(CPanel* panel, int dx, int dy) : CPanelUndoInsert(panel, kIdsUndoDragCopy), m_dx(dx), m_dy(dy) {}

CPanelUndoDelete::CPanelUndoDelete(CPanel* panel, UINT name)
    : CPanelUndoAction(panel), m_name(name ? name : kIdsUndoDelete), m_images(panel), m_selection(panel) {
  m_images.CopyWidgetsToUndoHistory();
  m_selection.CaptureSelection();
}

std::string CPanelUndoDelete::GetName() const { return kv::panels::PanelString(m_name); }

int CPanelUndoDelete::Undo() {
  m_images.RestoreWidgets();
  FlagsBefore();
  return 1;
}

int CPanelUndoDelete::Redo() {
  m_selection.Reselect();
  if (IPanelEditor* editor = Editor()) editor->DeleteSelection();
  FlagsAfter();
  return 1;
}

CPanelUndoCut::CPanelUndoCut(CPanel* panel) : CPanelUndoDelete(panel, kIdsUndoCut) {}

int CPanelUndoCut::Redo() {
  m_selection.Reselect();
  if (IPanelEditor* editor = Editor()) editor->CutSelection();
  FlagsAfter();
  return 1;
}

CPanelUndoDragMove::CPanelUndoDragMove(CPanel* panel, int dx, int dy)
    : CPanelUndoAction(panel), m_dx(dx), m_dy(dy), m_images(panel), m_selection(panel), m_geometry(panel) {
  CUndoNormalizeParent::SetRecording(&m_geometry);
  m_selection.CaptureSelection();
  m_images.CopyWidgetsToUndoHistory();
}

std::string CPanelUndoDragMove::GetName() const { return kv::panels::PanelString(kIdsUndoDragMove); }

int CPanelUndoDragMove::Undo() {
  m_selection.Reselect();
  if (IPanelEditor* editor = Editor()) editor->DeleteSelection();
  m_images.RestoreWidgets();
  m_geometry.RestoreBefore();
  FlagsBefore();
  return 1;
}

int CPanelUndoDragMove::Redo() {
  m_selection.Reselect();
  if (IPanelEditor* editor = Editor()) editor->MoveAndSizeSelection(m_dx, m_dy, 0, 0);
  m_geometry.ApplyAfter();
  FlagsAfter();
  return 1;
}

CPanelUndoDragSize::CPanelUndoDragSize(CPanel* panel, int dx, int dy, int dw, int dh)
    : CPanelUndoAction(panel), m_dx(dx), m_dy(dy), m_dw(dw), m_dh(dh), m_selection(panel), m_geometry(panel) {
  CUndoNormalizeParent::SetRecording(&m_geometry);
  m_selection.CaptureSelection();
}

std::string CPanelUndoDragSize::GetName() const { return kv::panels::PanelString(kIdsUndoDragSize); }

int CPanelUndoDragSize::Undo() {
  m_selection.Reselect();
  if (IPanelEditor* editor = Editor()) editor->MoveAndSizeSelection(-m_dx, -m_dy, -m_dw, -m_dh);
  m_geometry.RestoreBefore();
  FlagsBefore();
  return 1;
}

int CPanelUndoDragSize::Redo() {
  m_selection.Reselect();
  if (IPanelEditor* editor = Editor()) editor->MoveAndSizeSelection(m_dx, m_dy, m_dw, m_dh);
  m_geometry.ApplyAfter();
  FlagsAfter();
  return 1;
}

CPanelUndoEditProperties::CPanelUndoEditProperties(CPanel* panel, std::uint32_t widget)
    : CPanelUndoAction(panel), m_before(panel), m_after(panel), m_selection(panel), m_edited(panel), m_geometry(panel) {
  CUndoNormalizeParent::SetRecording(&m_geometry);
  m_selection.CaptureSelection();
  m_edited.SelectOnly(widget);
  m_edited.CaptureSelection();
  m_before.CopyWidgetsToUndoHistory();
}

std::string CPanelUndoEditProperties::GetName() const { return kv::panels::PanelString(kIdsUndoEditProperties); }

void CPanelUndoEditProperties::Finish() {
  m_edited.Reselect();
  m_after.CopyWidgetsToUndoHistory();
  m_selection.Reselect();
  CPanelUndoAction::Finish();
}

int CPanelUndoEditProperties::Undo() {
  m_edited.Reselect();
  if (IPanelEditor* editor = Editor()) editor->DeleteSelection();
  m_before.RestoreWidgets();
  m_geometry.RestoreBefore();
  m_selection.Reselect();
  FlagsBefore();
  return 1;
}

int CPanelUndoEditProperties::Redo() {
  m_edited.Reselect();
  if (IPanelEditor* editor = Editor()) editor->DeleteSelection();
  m_after.RestoreWidgets();
  m_geometry.ApplyAfter();
  m_selection.Reselect();
  FlagsAfter();
  return 1;
}

CPanelUndoBitmap::CPanelUndoBitmap(CPanel* panel, bool foreground, const CSharedBitmap* picture)
    : CPanelUndoAction(panel), m_foreground(foreground), m_selection(panel) {
  m_selection.CaptureSelection();
  IPanelEditor* editor = Editor();
  for (int i = 0; i < m_selection.GetCount(); ++i)
    m_previous.push_back(editor && m_selection.Exists(i) ? editor->CopyPicture(m_selection.GetId(i), foreground) : nullptr);
  if (picture) m_picture = new (std::nothrow) CSharedBitmap(*picture);
}

CPanelUndoBitmap::~CPanelUndoBitmap() {
  for (CSharedBitmap* p : m_previous) delete p;
  delete m_picture;
}

std::string CPanelUndoBitmap::GetName() const {
  return kv::panels::PanelString(m_foreground ? kIdsUndoForegroundBitmap : kIdsUndoBackgroundBitmap);
}

int CPanelUndoBitmap::Undo() {
  m_selection.Reselect();
  if (IPanelEditor* editor = Editor())
    for (int i = 0; i < m_selection.GetCount(); ++i)
      if (m_selection.Exists(i)) editor->SetPicture(m_selection.GetId(i), m_foreground, m_previous[static_cast<std::size_t>(i)]);
  FlagsBefore();
  return 1;
}

int CPanelUndoBitmap::Redo() {
  m_selection.Reselect();
  if (IPanelEditor* editor = Editor())
    for (std::uint32_t id : editor->GetSelection()) editor->SetPicture(id, m_foreground, m_picture);
  FlagsAfter();
  return 1;
}

CPanelUndoColor::CPanelUndoColor(CPanel* panel, bool foreground, COLORREF color)
    : CPanelUndoAction(panel), m_foreground(foreground), m_selection(panel), m_color(color) {
  m_selection.CaptureSelection();
  IPanelEditor* editor = Editor();
  for (int i = 0; i < m_selection.GetCount(); ++i)
    m_previous.push_back(editor && m_selection.Exists(i) ? editor->GetColor(m_selection.GetId(i), foreground) : 0);
}

std::string CPanelUndoColor::GetName() const {
  return kv::panels::PanelString(m_foreground ? kIdsUndoForegroundColor : kIdsUndoBackgroundColor);
}

int CPanelUndoColor::Undo() {
  m_selection.Reselect();
  if (IPanelEditor* editor = Editor())
    for (int i = 0; i < m_selection.GetCount(); ++i)
      if (m_selection.Exists(i)) editor->SetColor(m_selection.GetId(i), m_foreground, m_previous[static_cast<std::size_t>(i)]);
  FlagsBefore();
  return 1;
}

int CPanelUndoColor::Redo() {
  m_selection.Reselect();
  if (IPanelEditor* editor = Editor())
    for (std::uint32_t id : editor->GetSelection()) editor->SetColor(id, m_foreground, m_color);
  FlagsAfter();
  return 1;
}
