#include "app/undo/xfadeclip.h"

namespace {

CCmdXFadeClip::Work& InstalledWork() {
  static CCmdXFadeClip::Work work;
  return work;
}

BOOL Apply(CStream* clip, bool redo) {
  const CCmdXFadeClip::Work& work = InstalledWork();
  return work ? work(clip, redo) : TRUE;
}

}  // namespace

void CCmdXFadeClip::InstallWork(Work work) { InstalledWork() = std::move(work); }

BOOL CCmdXFadeClip::Run() {
  if (m_pClip == nullptr || m_state != kNew) return FALSE;
  if (!Apply(m_pClip, true)) return FALSE;
  m_state = kDone;
  return TRUE;
}

BOOL CCmdXFadeClip::Undo() {
  if (m_state != kDone) return FALSE;
  Apply(m_pClip, false);
  m_state = kUndone;
  return TRUE;
}

BOOL CCmdXFadeClip::Redo() {
  if (m_state != kUndone) return FALSE;
  Apply(m_pClip, true);
  m_state = kDone;
  return TRUE;
}
