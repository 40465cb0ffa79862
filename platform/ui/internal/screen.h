// The screen as the drawing layer sees it: its size and colour depth. The display back end sets
// it when it starts; tests of depth-dependent code may set it too.
#pragma once

namespace kv::ui {

struct ScreenInfo {
  int width = 1280;
  int height = 1024;
  int bitsPerPixel = 32;
};

ScreenInfo GetScreenInfo();
void SetScreenInfo(const ScreenInfo& info);

}  // namespace kv::ui
