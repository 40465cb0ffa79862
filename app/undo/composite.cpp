#include "app/undo/composite.h"

#include "app/document/korvantadoc.h"
#include "platform/ui/resource.h"

std::string kv::undo::ResourceName(UINT id, const char* fallback) {
  const CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? std::string(fallback) : std::string(text.GetString());
}

CUndoComposite::CUndoComposite(UINT nameId) : m_nameId(nameId) { m_state = 0; }

CUndoComposite::CUndoComposite(std::string name) : m_name(std::move(name)) { m_state = 0; }

CUndoComposite::~CUndoComposite() {
  for (CUndoAction* child : m_children) delete child;
}

std::string CUndoComposite::GetName() {
  const std::string text = m_nameId != 0 ? std::string(kv::ui::LoadResString(m_nameId).GetString()) : m_name;
  const size_t newline = text.find('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

BOOL CUndoComposite::Undo() {
  m_state = 1;
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) (*it)->Undo();
  return TRUE;
}

BOOL CUndoComposite::Redo() {
  m_state = 0;
  for (CUndoAction* child : m_children) child->Redo();
  return TRUE;
}

BOOL CUndoComposite::Add(CUndoAction* child) {
  if (child == nullptr) return FALSE;
  m_children.push_back(child);
  return TRUE;
}

void CUndoComposite::UndoAndClear() {
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
    (*it)->Undo();
    delete *it;
  }
  m_children.clear();
}

BOOL CUndoCompositeNotify::Undo() {
  CUndoComposite::Undo();
  Notify();
  return TRUE;
}

BOOL CUndoCompositeNotify::Redo() {
  CUndoComposite::Redo();
  Notify();
  return TRUE;
}

void CUndoCompositeNotify::Notify() {
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(m_pSeq);
  if (doc == nullptr) return;
  for (int track : m_tracks) doc->NotifyViews(nullptr, kv::hint::kTrackContentChanged, static_cast<LONG>(track));
}
