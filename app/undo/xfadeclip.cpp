#include "app/undo/xfadeclip.h"

namespace {

CCmdXFadeClip::WorkMaker& InstalledMaker() {
  static CCmdXFadeClip::WorkMaker maker;
  return maker;
}

}  // namespace

void CCmdXFadeClip::InstallWork(WorkMaker maker) { InstalledMaker() = std::move(maker); }

CCmdXFadeClip::CCmdXFadeClip(CStream* clip) : m_pClip(clip) {
  if (clip != nullptr && InstalledMaker()) m_work = InstalledMaker()(clip);
}

CCmdXFadeClip::~CCmdXFadeClip() = default;

std::string CCmdXFadeClip::GetName() { return kv::undo::ResourceName(118, "Clips überblenden"); }

BOOL CCmdXFadeClip::Run(CView* sender) {
  if (m_pClip == nullptr || m_state != kNew) return FALSE;
  if (m_work != nullptr && !m_work->Do(sender)) return FALSE;
  m_state = kDone;
  return TRUE;
}

BOOL CCmdXFadeClip::Undo() {
  if (m_state != kDone) return FALSE;
  if (m_work != nullptr && !m_work->Undo()) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CCmdXFadeClip::Redo() {
  if (m_state != kUndone) return FALSE;
  if (m_work != nullptr && !m_work->Do(nullptr)) return FALSE;
  m_state = kDone;
  return TRUE;
}
