// SMPTE time code of a sequence: the frame rate and offset kept in its tempo map (CTempoMap), and
// the drop-frame counting of 29.97 fps.
//
// A frame count is a signed 32-bit number of real frames from time-code zero, the offset (the
// frame of tick 0) included. In drop-frame the time-code labels run at 30 per second, but labels
// 0 and 1 of every minute not divisible by 10 are skipped, so labels and real frames differ.
// The conversions themselves are members of CTempoMap (tempomap.h).
#pragma once

#include <cstdint>

// SMPTE format codes; any other code behaves as kSmpte30.
enum SmpteFormat : int {
  kSmpte24 = 0,
  kSmpte25 = 1,
  kSmpte2997Drop = 2,
  kSmpte30 = 3,
};

// Real frame count to the label count at 30 per second, and back. The two labels skipped each
// minute are not valid codes: LabelToReal maps them onto the frames that follow.
std::int32_t DropFrameRealToLabel(std::int32_t real);
std::int32_t DropFrameLabelToReal(std::int32_t label);
