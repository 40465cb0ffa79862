// A screenshot of the test's display as `import -depth 8` writes it in PPM form.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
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

}  // namespace kvtest
