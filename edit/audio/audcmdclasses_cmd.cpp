#include "edit/audio/audcmdclasses.h"

#include "edit/standin.h"

BOOL CCmdAudBase::RunInteractive(CSelection*) { return kv::edit::StandInDialog(GetName()); }

BOOL CCmdAudJoinEvents::DoIt(CSelection* working) {
  m_count1 = 0;
  m_count2 = 0;
  if (working == nullptr) return FALSE;
  if (!working->ForEachSelectedTrack(this)) return FALSE;
  return working->ForEachSelectedStream(this, FALSE, kKindAll);
}
