#include "app/undo/undohistory.h"

#include <algorithm>
#include <utility>

#include "app/undo/undoaction.h"
#include "platform/win/registry.h"

namespace kv::undo {
namespace {
constexpr const char* kUndoKey = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\Undo";
}  // namespace

int ReadMaxUndoSteps() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kUndoKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return CUndoHistory::kDefaultMaximum;
  }
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  const LONG result = RegQueryValueExA(key, "MaxUndoSteps", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return CUndoHistory::kDefaultMaximum;
  return static_cast<int>(value);
}

void WriteMaxUndoSteps(int maximum) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CURRENT_USER, kUndoKey, &key) != ERROR_SUCCESS) return;
  const DWORD value = static_cast<DWORD>(maximum);
  RegSetValueExA(key, "MaxUndoSteps", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}
}  // namespace kv::undo

namespace {
CUndoHistory::DialogRunner& Runner() {
  static CUndoHistory::DialogRunner runner;
  return runner;
}
}  // namespace

CUndoHistory::CUndoHistory() : m_maximum(kv::undo::ReadMaxUndoSteps()) {}

CUndoHistory::~CUndoHistory() { Clear(); }

BOOL CUndoHistory::Add(CUndoAction* action) {
  while (m_position < GetCount()) {
    delete m_actions[static_cast<size_t>(m_position)];
    m_actions.erase(m_actions.begin() + m_position);
  }
  if (GetCount() + 1 > m_maximum) DropOldest();
  m_actions.push_back(action);
  ++m_position;
  return TRUE;
}

BOOL CUndoHistory::DropOldest() {
  if (m_actions.empty()) return FALSE;
  delete m_actions.front();
  m_actions.erase(m_actions.begin());
  if (m_position >= 1) --m_position;
  return TRUE;
}

void CUndoHistory::DropNewest() {
  delete m_actions.back();
  m_actions.pop_back();
  m_position = std::min(m_position, GetCount());
}

void CUndoHistory::Clear() {
  while (DropOldest()) {
  }
}

BOOL CUndoHistory::GetUndoIndex(int& index) const {
  if (m_position == 0) return FALSE;
  index = m_position - 1;
  return TRUE;
}

BOOL CUndoHistory::GetRedoIndex(int& index) const {
  if (m_position == GetCount()) return FALSE;
  index = m_position;
  return TRUE;
}

BOOL CUndoHistory::CanUndo() const {
  int index = 0;
  return GetUndoIndex(index) && GetAt(index)->CanUndo() ? TRUE : FALSE;
}

BOOL CUndoHistory::CanRedo() const {
  int index = 0;
  return GetRedoIndex(index) && GetAt(index)->CanRedo() ? TRUE : FALSE;
}

BOOL CUndoHistory::Undo() {
  if (!CanUndo()) return FALSE;
  const BOOL done = GetAt(m_position - 1)->Undo();
  if (done) --m_position;
  return done;
}

BOOL CUndoHistory::Redo() {
  if (!CanRedo()) return FALSE;
  const BOOL done = GetAt(m_position)->Redo();
  if (done) ++m_position;
  return done;
}

std::string CUndoHistory::GetUndoMenuText() const {
  std::string text = "&R\xC3\xBC" "ckg\xC3\xA4ngig ";
  int index = 0;
  if (GetUndoIndex(index)) text += GetAt(index)->GetName();
  return text;
}

std::string CUndoHistory::GetRedoMenuText() const {
  // "Einfügen" has the E of the edit menu.
  std::string text = "Erneut au&sf\xC3\xBChren ";
  int index = 0;
  if (GetRedoIndex(index)) text += GetAt(index)->GetName();
  return text + "\tStrg+A";
}

void CUndoHistory::InstallDialogRunner(DialogRunner runner) { Runner() = std::move(runner); }

std::vector<std::string> CUndoHistory::GetDialogEntries() const {
  std::vector<std::string> entries;
  for (int i = GetCount() - 1; i >= 0; --i) entries.push_back(GetAt(i)->GetName());
  entries.emplace_back("<start>");
  return entries;
}

void CUndoHistory::ShowHistoryDialog() {
  DialogChoice choice;
  choice.listIndex = GetCount() - m_position;
  choice.maximum = m_maximum;
  if (!Runner() || !Runner()(*this, choice)) return;
  ApplyDialogChoice(choice);
}

void CUndoHistory::ApplyDialogChoice(const DialogChoice& choice) {
  if (choice.maximum != m_maximum) {
    m_maximum = choice.maximum;
    kv::undo::WriteMaxUndoSteps(m_maximum);
  }
  if (choice.clear) {
    Clear();
    return;
  }
  // The chosen state as the index of its last done action (-1 before any), so that it can be
  // followed through the trimming.
  int chosen = GetCount() - 1 - choice.listIndex;
  const int keep = std::max(m_maximum, 1);
  // Undone actions leave from the newest end, so the ones that remain can still be redone in
  // order; only then do the oldest done actions go.
  while (GetCount() > keep && m_position < GetCount()) DropNewest();
  while (GetCount() > keep) {
    DropOldest();
    --chosen;
  }
  chosen = std::clamp(chosen, -1, GetCount() - 1);
  const int target = chosen + 1;  // the position of the chosen state
  while (m_position < target) {
    if (!Redo()) break;
  }
  while (m_position > target) {
    if (!Undo()) break;
  }
}
