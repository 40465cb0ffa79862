// Screenshots of a test's X server (ImageMagick's import) and the colour of one of their pixels
// (convert), for tests that check what the server shows.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ui/gdiapi.h"
#include "testing/programrun.h"

namespace kvtest {

// The whole screen of `display` into `path` (a .png); whether the file came out.
inline bool ShootScreen(const std::string& display, const std::string& path) {
  std::filesystem::remove(path);
  RunX(display, "import -window root '" + path + "'");
  return std::filesystem::exists(path);
}

// The colour of the screenshot at a screen point; CLR_INVALID when it cannot be read.
inline COLORREF ShotPixelAt(const std::string& display, const std::string& path, int x, int y) {
  char format[200];
  const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
  std::snprintf(format, sizeof format, "%%[fx:int(255*%s.r+0.5)] %%[fx:int(255*%s.g+0.5)] %%[fx:int(255*%s.b+0.5)]", at.c_str(),
                at.c_str(), at.c_str());
  const std::string out = RunX(display, "convert '" + path + "' -format '" + format + "' info:");
  int r = -1, g = -1, b = -1;
  if (std::sscanf(out.c_str(), "%d %d %d", &r, &g, &b) != 3) return CLR_INVALID;
  return RGB(r, g, b);
}

}  // namespace kvtest
