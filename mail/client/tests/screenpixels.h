// The X server's picture of a region, read with ImageMagick's import (the tests link no Xlib).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "testing/programrun.h"

namespace mailtest {

// The pixel rows of a window's region (raw RGB, `width` pixels a row); empty when not taken.
// `window` is an X window id or "root" (then x and y are screen coordinates).
inline std::vector<std::string> PixelRows(const std::string& display, const std::string& window, int x, int y, int width,
                                          int height) {
  const std::string raw =
      kvtest::RunX(display, "import -window " + window + " -crop " + std::to_string(width) + "x" +
                                std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                " -depth 8 rgb:-");
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  if (raw.size() != stride * static_cast<std::size_t>(height)) return {};
  std::vector<std::string> rows;
  for (int r = 0; r < height; ++r) rows.push_back(raw.substr(r * stride, stride));
  return rows;
}

}  // namespace mailtest
