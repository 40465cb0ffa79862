// The track view's header on the program's screen: its buttons found by their inks.
#pragma once

#include <algorithm>
#include <vector>

#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {

// The inks of the header's scissors and arrows.
constexpr unsigned kScissorsInk = 0x7F007F, kArrowInk = 0x3F003F;

struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
  bool Found() const { return left >= 0; }
  int CentreX() const { return (left + right) / 2; }
  int CentreY() const { return (top + bottom) / 2; }
};

inline Box BoxOf(const kvtest::ScreenPicture& s, unsigned ink, int fromX, int toX) {
  Box b;
  for (int y = 0; y < s.height; ++y)
    for (int x = std::max(fromX, 0); x < std::min(toX, s.width); ++x) {
      if (s.Rgb(x, y) != ink) continue;
      if (!b.Found()) b = Box{x, y, x, y};
      b.left = std::min(b.left, x), b.top = std::min(b.top, y), b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
    }
  return b;
}

// The columns where the arrows' ink starts, left to right; the last is the display options'.
inline std::vector<int> ArrowColumns(const kvtest::ScreenPicture& s) {
  std::vector<int> columns;
  for (int x = 0; x < s.width; ++x) {
    bool any = false;
    for (int y = 0; y < s.height / 2 && !any; ++y) any = s.Rgb(x, y) == kArrowInk;
    if (any && (columns.empty() || x > columns.back() + 8)) columns.push_back(x);
  }
  return columns;
}

}  // namespace kvprogram
