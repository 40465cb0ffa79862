// The screen as the drawing layer sees it: its size, colour depth and work area (what panels of
// the desktop leave free). The display back end sets it when it starts; tests of depth-dependent
// code may set it too.
#pragma once

#include "platform/win/types.h"

namespace kv::ui {

struct ScreenInfo {
  int width = 1280;
  int height = 1024;
  int bitsPerPixel = 32;
  // The work area; with no width the whole screen.
  int workLeft = 0, workTop = 0, workWidth = 0, workHeight = 0;
};

ScreenInfo GetScreenInfo();
void SetScreenInfo(const ScreenInfo& info);
// The work area in screen coordinates (the whole screen when it has none).
RECT WorkAreaRect();

}  // namespace kv::ui
