#include "views/console/consolecmds.h"

#include "app/properties/property.h"
#include "core/track.h"

int CConsoleCmdTrackPort::Visit(CSelection*, CTrack* track) {
  track->SetPort(m_nPort);
  return kVisitNext;
}

BOOL CConsoleCmdTrackPort::BindScript(CSelection* selection, int argc, const void* argv, void* context) {
  CPropInt port(0);
  if (!BindValueAndTrack(argc, argv, context, port)) return FALSE;
  m_nPort = kv::trackcmd::WrapScriptPort(selection->GetSeq(), port.m_value);
  return TRUE;
}
