// The effect plug-ins of the selected tracks applied to their events for good: identities and
// least behaviour; the processing comes with the plug-in framework.
#pragma once

#include "edit/audio/audcmdclasses.h"

class CCmdApplyMidiFx : public CCmdAudBase {
 public:
  UINT GetCommandId() override { return 33154; }
};

class CCmdApplyAudioFx : public CCmdAudBase {
 public:
  UINT GetCommandId() override { return 33286; }
};
