// The bus row on the program's screen: the bus button of the track view and the top of its bus
// strips, found by their pictures.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>

#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {

constexpr int kBusRow = 18;
// A bus strip's header at its left: the tile's gradient (its second row) inside a raised frame.
constexpr unsigned kBusHeaderLight = 0xFFFFFF;
constexpr unsigned kBusHeaderTile = 0xB2B4BA;
constexpr unsigned kBusHeaderShadow = 0x808080;

// The bus button's face: two framed bars side by side, 9 x 9 pixels ('K' black, '.' not black).
constexpr const char* kBusButton[9] = {"KKKK.KKKK", "K..K.K..K", "K..K.K..K", "K..K.K..K", "K..K.K..K",
                                       "K..K.K..K", "K..K.K..K", "K..K.K..K", "KKKK.KKKK"};

// The top left of the lowest bus button on the screen (the main window's tool bar has a like one
// above), or nothing.
inline std::optional<std::pair<int, int>> FindBusButton(const kvtest::ScreenPicture& s) {
  std::optional<std::pair<int, int>> found;
  for (int y = 0; y + 9 <= s.height; ++y) {
    for (int x = 0; x + 9 <= s.width; ++x) {
      bool match = true;
      for (int r = 0; r < 9 && match; ++r)
        for (int c = 0; c < 9 && match; ++c) match = (s.Rgb(x + c, y + r) == 0) == (kBusButton[r][c] == 'K');
      if (match) found = std::make_pair(x, y);
    }
  }
  return found;
}

// The bus strips beside the button at bx: at the left of the strips pane, at least `strips`
// minimized strips (framed headers of 18 pixels) one under the other; the line above the first
// one, or -1.
inline bool BusHeaderAt(const kvtest::ScreenPicture& s, int x, int y) {
  return y + kBusRow <= s.height && s.Rgb(x, y) == kBusHeaderLight && s.Rgb(x, y + 1) == kBusHeaderTile &&
         s.Rgb(x, y + kBusRow - 1) == kBusHeaderShadow;
}

inline int BusStripsTop(const kvtest::ScreenPicture& s, int bx, int strips) {
  const int x = bx - 245;
  for (int y = 60; y + kBusRow <= s.height; ++y) {
    if (!BusHeaderAt(s, x, y)) continue;
    int n = 0;
    while (BusHeaderAt(s, x, y + n * kBusRow)) ++n;
    return n >= strips ? y - 1 : -1;
  }
  return -1;
}

// The lit pixels of the main bus strip's meter (its bars' green) in the strip opened below `first`
// beside the bus button at bx.
inline int MainMeterLit(const kvtest::ScreenPicture& s, int bx, int first) {
  int count = 0;
  for (int y = std::max(first, 0); y < std::min(first + 160, s.height); ++y)
    for (int x = std::max(bx - 250, 0); x < bx; ++x) {
      const unsigned c = s.Rgb(x, y);
      count += (c >> 16) < 0x70 && ((c >> 8) & 0xFF) > 0xD0 && (c & 0xFF) < 0x80 ? 1 : 0;
    }
  return count;
}

}  // namespace kvprogram
