// The effect plug-ins of the selected tracks applied to their events for good: identities, the
// confirmation of their interactive run and the option it sets; the processing comes with the
// plug-in framework.
#pragma once

#include "edit/audio/audcmdclasses.h"

class CCmdApplyMidiFx : public CCmdAudBase {
 public:
  UINT GetCommandId() override { return 33154; }
  // The confirmation; Cancel runs nothing.
  BOOL RunInteractive(CSelection* selection) override;
  // Whether the effects leave the track inserts afterwards.
  BOOL m_bRemoveFromInserts = TRUE;
};

class CCmdApplyAudioFx : public CCmdAudBase {
 public:
  UINT GetCommandId() override { return 33286; }
  BOOL RunInteractive(CSelection* selection) override;
  BOOL m_bRemoveFromInserts = TRUE;
};
