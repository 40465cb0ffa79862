// The track pane's strips on the program's screen: their number column, found by its colour, and
// the strips settled where they stay.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {

// The strips' header colour (0xRRGGBB) where no highlight lies over it.
constexpr unsigned kNumberArea = 0x96979C;
constexpr int kStrip = 18;

// The strips' number column: the leftmost column with a run of the number area's colour as tall
// as the strips below the first (whose current-track frame ends the run above); x and the bottom
// of the last strip, or x = -1.
inline std::pair<int, int> NumberColumn(const kvtest::ScreenPicture& s, int tracks) {
  for (int x = 0; x < s.width; ++x) {
    int run = 0;
    for (int y = 0; y < s.height; ++y) {
      run = s.Rgb(x, y) == kNumberArea ? run + 1 : 0;
      if (run >= (tracks - 1) * kStrip - 2 && (y + 1 == s.height || s.Rgb(x, y + 1) != kNumberArea)) return {x, y};
    }
  }
  return {-1, -1};
}

// The strips where they stay: the same number column on two screens in a row, as the window may
// still be arranged when they first show.
inline kvtest::ScreenPicture AwaitSettledStrips(const std::string& env, const std::filesystem::path& picture, int tracks) {
  std::pair<int, int> last{-1, -1};
  return AwaitScreen(env, picture, [&](const kvtest::ScreenPicture& s) {
    const std::pair<int, int> now = NumberColumn(s, tracks);
    const bool settled = now.first >= 0 && now == last;
    last = now;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return settled;
  });
}

}  // namespace kvprogram
