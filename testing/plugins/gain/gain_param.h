// The gains' one parameter: "Gain" 0...2, neutral 1, with jump and linear envelopes.
#pragma once

#include <cstring>

#include "platform/media/mediaparams.h"

namespace kv::testplugin {

inline MP_PARAMINFO GainInfo() {
  MP_PARAMINFO i{};
  i.mpType = MPT_FLOAT;
  i.mopCaps = MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR;
  i.mpdMinValue = 0.0f;
  i.mpdMaxValue = 2.0f;
  i.mpdNeutralValue = 1.0f;
  const char16_t label[] = u"Gain";
  std::memcpy(i.szLabel, label, sizeof label);
  return i;
}

}  // namespace kv::testplugin
