// The mixing choices of an offline audio effect run: how the result is mixed, the track a submix
// returns on, and whether the processed range stays in the source clips.
#pragma once

#include "app/properties/property.h"
#include "audio/mix/adedavid.h"

struct MixingTabProps {
  CPropEnum<EADEdavidMixMode> mode{kADEdavidStereo, kADEdavidMono, kADEdavidStereoMix};
  CPropInt returnTrack{0};
  CPropBool keepOriginal{0};
};
