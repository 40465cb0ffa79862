// A screenshot of the test's display as `import -depth 8` writes it in PPM form.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/types.h"

namespace kvtest {

struct ScreenPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // three bytes a pixel, rows from the top
  const unsigned char* Pixel(int x, int y) const {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
  // 0x00BBGGRR.
  COLORREF At(int x, int y) const { return RGB(Pixel(x, y)[0], Pixel(x, y)[1], Pixel(x, y)[2]); }
  // 0xRRGGBB.
  unsigned Rgb(int x, int y) const {
    const unsigned char* p = Pixel(x, y);
    return static_cast<unsigned>(p[0]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[2];
  }
};

inline std::optional<ScreenPicture> ReadPpm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return std::nullopt;
  in.get();
  ScreenPicture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  if (!in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()))) return std::nullopt;
  return p;
}

// A vertical run of black pixels: its column and its rows [top, bottom).
struct Groove {
  int x = -1, top = -1, bottom = -1;
};

// The column's longest vertical run of black pixels, two wide (window borders are one), that the
// earlier screen did not show.
inline Groove NewRunAt(const ScreenPicture& now, const ScreenPicture& before, int x) {
  Groove best;
  int run = 0;
  for (int y = 0; y < now.height; ++y) {
    const bool fresh = now.Rgb(x, y) == 0 && now.Rgb(x + 1, y) == 0 && before.Rgb(x, y) != 0;
    run = fresh ? run + 1 : 0;
    if (run > best.bottom - best.top) best = Groove{x, y - run + 1, y + 1};
  }
  return best;
}

// The columns' new runs at least `length` long, columns next to each other as one (the first).
inline std::vector<Groove> FindNewGrooves(const ScreenPicture& now, const ScreenPicture& before, int length) {
  std::vector<Groove> found;
  if (now.width != before.width || now.height != before.height) return found;
  int lastColumn = -2;
  for (int x = 0; x + 1 < now.width; ++x) {
    const Groove g = NewRunAt(now, before, x);
    if (g.bottom - g.top < length) continue;
    if (lastColumn != x - 1) found.push_back(g);
    lastColumn = x;
  }
  return found;
}

// The longest new run: the groove of a slider that came up.
inline Groove FindNewGroove(const ScreenPicture& now, const ScreenPicture& before) {
  Groove best;
  if (now.width != before.width || now.height != before.height) return best;
  for (int x = 0; x + 1 < now.width; ++x)
    if (const Groove g = NewRunAt(now, before, x); g.bottom - g.top > best.bottom - best.top) best = g;
  return best;
}

// The runs of pure black on row y, `shortest` to `longest` pixels long, as (left, length), left
// to right.
inline std::vector<std::pair<int, int>> BlackRuns(const ScreenPicture& s, int y, int shortest, int longest) {
  std::vector<std::pair<int, int>> runs;
  int run = 0;
  for (int x = 0; x <= s.width; ++x) {
    if (x < s.width && s.Rgb(x, y) == 0x000000) {
      ++run;
      continue;
    }
    if (run >= shortest && run <= longest) runs.push_back({x - run, run});
    run = 0;
  }
  return runs;
}

// The top-left corners of the black boxes 54 to 56 pixels wide (the records of a strip 60 wide):
// black runs of that length whose right end has no black above it.
inline std::vector<std::pair<int, int>> StripRecordTops(const ScreenPicture& s) {
  std::vector<std::pair<int, int>> tops;
  for (int y = 1; y < s.height; ++y) {
    int run = 0;
    for (int x = 0; x <= s.width; ++x) {
      if (x < s.width && s.Rgb(x, y) == 0x000000) {
        ++run;
        continue;
      }
      if (run >= 54 && run <= 56 && s.Rgb(x - 3, y - 1) != 0x000000) tops.push_back({x - run, y});
      run = 0;
    }
  }
  return tops;
}

}  // namespace kvtest
