#include "views/console/strips/trackstrips.h"

#include <algorithm>

#include <cctype>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/framework/basedoc.h"
#include "app/properties/propeditctrl.h"
#include "app/properties/textprops.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/audio/fxprops/effectpropsview.h"
#include "platform/ui/docview.h"
#include "views/console/consolebase.h"
#include "views/console/consoleview.h"
#include "views/console/controls/patchpoint.h"

namespace {

CSeq* SeqOf(CBaseConsoleView* view) {
  if (view == nullptr) return nullptr;
  auto* document = dynamic_cast<CBaseDocument*>(view->GetDocument());
  return document != nullptr ? document->GetSeq() : nullptr;
}

// The window takes the plain strip's size once it exists.
void SizeWindow(CWnd* strip, int width, int height) {
  if (strip->GetSafeHwnd() != nullptr) strip->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CTrackStrip::CTrackStrip(CBaseConsoleView* view, int kind, int trackIndex) : CKorvConsoleStrip(view, kind), m_nModelIndex(trackIndex) {
  m_nWidth = kPlainStripWidth;
}

void CTrackStrip::OnRightButton(UINT, int x, int y) {
  if (m_pView == nullptr) return;
  const POINT p{x, y};
  POINT screen = p;
  ClientToScreen(&screen);
  for (const auto& [id, record] : m_controls) {
    if (!::PtInRect(&record->rect, p)) continue;
    if (id == kMute || id == kSolo || id == kRecordArm) {
      if (CBaseConsoleControl* button = GetControl(record->id)) m_pView->ShowButtonMenu(button, screen.x, screen.y);
    }
    return;
  }
  m_pView->ShowStripMenu(this, screen.x, screen.y);
}

BOOL CTrackStrip::CreateControls(BOOL withTitle) {
  const BOOL made = CBaseConsoleStrip::CreateControls(withTitle);
  SizeWindow(this, m_nWidth, kPlainStripHeight);
  return made;
}

void CTrackStrip::SetIndex(int index) {
  m_nModelIndex = index;
  CSeq* seq = SeqOf(m_pView);
  CTrack* track = seq != nullptr ? seq->GetTrack(index) : nullptr;
  if (track == nullptr) return;
  m_pTrack = track;
  CString name = track->GetName();
  if (name.IsEmpty()) name.Format("Track %d", track->GetId() + 1);
  SetName(name);
}

namespace {

// A rename of a track: the old and the new name, each way through the one setter.
class CStripNameAction : public CUndoAction {
 public:
  CStripNameAction(CKorvantaDoc* doc, int index, CString before, CString after)
      : m_pDoc(doc), m_nIndex(index), m_before(std::move(before)), m_after(std::move(after)) {
    m_state = kDone;
  }
  std::string GetName() override { return "Name"; }
  BOOL Undo() override { return Run(m_before, kUndone); }
  BOOL Redo() override { return Run(m_after, kDone); }

 private:
  BOOL Run(const CString& name, State state) {
    if (!CTrackStrip::SetTrackName(m_pDoc, m_nIndex, name)) return FALSE;
    m_state = state;
    return TRUE;
  }
  CKorvantaDoc* m_pDoc;
  int m_nIndex;
  CString m_before;
  CString m_after;
};

}  // namespace

BOOL CTrackStrip::SetTrackName(CKorvantaDoc* doc, int index, const CString& name) {
  CTrack* track = doc != nullptr ? doc->FindSeqTrack(index) : nullptr;
  if (track == nullptr) return FALSE;
  track->SetName(name.GetString());
  doc->SetModifiedFlag(TRUE);
  doc->NotifyViews(nullptr, 5, static_cast<LONG>(index));
  return TRUE;
}

BOOL CTrackStrip::RenameTrack(const CString& name) {
  auto* doc = m_pView != nullptr ? dynamic_cast<CKorvantaDoc*>(m_pView->GetDocument()) : nullptr;
  CTrack* track = doc != nullptr ? doc->FindSeqTrack(m_nModelIndex) : nullptr;
  if (track == nullptr) return FALSE;
  const CString before = track->GetName();
  if (before == name) return FALSE;
  if (!SetTrackName(doc, m_nModelIndex, name)) return FALSE;
  doc->GetUndoHistory().Add(new CStripNameAction(doc, m_nModelIndex, before, name));
  return TRUE;
}

BOOL EditStripTitle(CBaseConsoleStrip* strip, int c, CString* name) {
  CString start;
  if (c == -1 || c == 13 || c == 113) {
    start = strip->GetName();
  } else if (c > 0 && c < 256 && std::isalnum(c)) {
    start.Format("%c", c);
  } else {
    return FALSE;
  }
  CBaseConsoleStrip::ControlInfo* title = strip->FindRecord(CBaseConsoleStrip::kTitle);
  if (title == nullptr || strip->GetSafeHwnd() == nullptr) return FALSE;
  CPropText text(start.GetString(), 0x7FFFFFFF);
  CBaseConsoleView* view = strip->GetView();
  auto* doc = view != nullptr ? dynamic_cast<CBaseDocument*>(view->GetDocument()) : nullptr;
  CMyEdit editor(doc, &text);
  const UINT first = start == strip->GetName() ? 0 : static_cast<UINT>(c);
  if (!editor.EditInPlace(strip, title->rect, 0x800080, first, 0, nullptr, CBaseConsoleStrip::kTitle)) return FALSE;
  text.Format(*name, nullptr);
  return TRUE;
}

void SelectStripTitle(CBaseConsoleStrip* strip) {
  CBaseConsoleStrip::ControlInfo* title = strip->FindRecord(CBaseConsoleStrip::kTitle);
  if (title == nullptr) return;
  ClearRecordSelection(strip);
  title->selected = TRUE;
  strip->InvalidateRect(&title->rect, TRUE);
  strip->SetFocus();
}

BOOL CTrackStrip::BeginRename(int c) {
  CString name;
  if (!EditStripTitle(this, c, &name) || !RenameTrack(name)) return FALSE;
  SelectStripTitle(this);
  return TRUE;
}

CTrackStrip::~CTrackStrip() {
  auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
  if (m_bMetersRegistered && view != nullptr) view->RemoveArmedStrip();
}

BOOL CTrackStrip::OpenSelectedEffectProperties() {
  if (CPatchPointCtrl* bin = GetPatchPoint()) bin->OpenSelectedEffectProperties(kInsertTrack);
  return TRUE;
}

void CTrackStrip::HandleLeftClick(UINT, int x, int y) {
  const POINT p{x, y};
  RECT band{};
  if (GetMainSectionRect(&band) && ::PtInRect(&band, p)) {
    if (auto* view = dynamic_cast<CKorvConsoleView*>(m_pView)) view->SetCurrentTrackStrip(this);
    return;
  }
  const EStripControlIds id = RecordAt(p);
  if (id == 0 || !ClickButton(id)) return;
  ClearRecordSelection(this);
  ControlInfo* record = FindRecord(id);
  record->selected = TRUE;
  if (GetSafeHwnd() == nullptr) return;
  InvalidateRect(&record->rect, TRUE);
  SetFocus();
}

void CTrackStrip::SetArm(DWORD state, DWORD flags, BOOL force) {
  auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
  if (view == nullptr) return;
  CMeterPause pause(view, TRUE);
  if (view->IsTransportPlaying() || (state == m_nArmed && !force)) return;
  if (m_bMetersRegistered && m_nArmed != 0) {
    view->RemoveArmedStrip();
    m_bMetersRegistered = FALSE;
  }
  view->LockStrips();
  if ((flags & 1) != 0 && m_pTrack != nullptr) {
    m_pTrack->GetStrip().SetArm(state != 0 ? 1 : 0);
    if (auto* doc = dynamic_cast<CKorvantaDoc*>(view->GetDocument())) doc->NotifyViews(nullptr, 6, static_cast<LONG>(m_nModelIndex));
  }
  if ((flags & 2) != 0 && GetSafeHwnd() != nullptr) {
    if (ControlInfo* arm = FindRecord(kRecordArm)) InvalidateRect(&arm->rect, TRUE);
  }
  m_nArmed = state;
  SetPeakOnly(m_dwPeakOnly);
  view->UnlockStrips();
  if (state != 0 && GetInput() != -1) {
    view->AddArmedStrip();
    m_bMetersRegistered = TRUE;
  }
}

void CTrackStrip::OnUpdate(CWnd*, DWORD hint, DWORD) {
  // A name changed: the track's name again.
  if (hint == 5) SetIndex(m_nModelIndex);
}

CBusStrip::CBusStrip(CBaseConsoleView* view, int kind, int busIndex) : CKorvConsoleStrip(view, kind), m_nBusIndex(busIndex) {
  m_nWidth = kPlainStripWidth;
}

BOOL CBusStrip::GetToolText(EStripControlIds id, CString& text) {
  if (id != kOutput) return FormatControlTip(id, text);
  const ControlInfo* output = FindRecord(kOutput);
  if (output == nullptr) return FALSE;
  text = "Ausgeben auf: ";
  if (output->text != nullptr) text += *output->text;
  return TRUE;
}

BOOL CBusStrip::CreateControls(BOOL withTitle) {
  const BOOL made = CBaseConsoleStrip::CreateControls(withTitle);
  SizeWindow(this, m_nWidth, kPlainStripHeight);
  return made;
}
