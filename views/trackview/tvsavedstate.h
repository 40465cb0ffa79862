// The track view frame's saved view data: the 144-byte record of version 8, the shorter versions
// 1 to 7 and the three older view classes' layouts it still reads, and the default fade curves
// that travel with it. All fields are little-endian 32-bit words (the interval 64-bit).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/win/types.h"

namespace kv::trackview {

// The default fade curves of new fades (1 linear, 2 fast, -2 slow), process-wide.
struct FadeCurveDefaults {
  int fadeIn = 2;
  int fadeOut = -2;
  int crossIn = 2;
  int crossOut = -2;
};
FadeCurveDefaults& DefaultFadeCurves();

struct TrackViewRecord {
  static constexpr int kVersion = 8;
  static constexpr UINT kSize = 144;
  static constexpr int kOlderResolution = 3840;

  // FALSE: the fields without defaults hold nothing (an unknown version or a short record).
  BOOL complete = FALSE;
  int version = 0;
  WINDOWPLACEMENT placement{};
  int columnWidth = 0;
  int zoom = 0;
  int trackSizePos = 0;
  int snapOn = 0;
  int moveMode = 0;
  int resolution = 0;
  LONGLONG interval = 0;
  int snapMode = 0;
  int layoutTab = 0;
  // The fields with defaults.
  int zeroCrossing = 1;
  int documentOption = 1;
  int row1Height = 1000;
  int row2Height = 0;
  int displayFormat = 0;
  int waveScaleShown = 0;
  int waveScaleUnit = 1;
  FadeCurveDefaults curves;

  // The version-8 record, 144 bytes.
  std::vector<BYTE> Encode() const;
  // The bytes of a record of the current class (version word first); within `size` bytes only.
  // Returns the bytes it took.
  UINT DecodeCurrent(const BYTE* bytes, UINT size);
  // An older class's layout of 72, 68 or 60 bytes; timebase converts the 68-byte one's resolution
  // (0: none). FALSE when the bytes are fewer than the layout.
  BOOL DecodeOlder(int layoutBytes, const BYTE* bytes, UINT size, int timebase);
};

}  // namespace kv::trackview
