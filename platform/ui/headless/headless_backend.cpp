// The display without a screen: top-level windows exist only as backing stores, nothing is shown,
// and input comes from the caller (kv::ui::testing) through the same dispatcher as real input.
// The screen size can be set with KV_UI_SCREEN=WIDTHxHEIGHT[xBITS].
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/ui/internal/backend.h"
#include "platform/ui/testing.h"

namespace kv::ui {

namespace {

std::mutex g_cursorMu;
std::string g_cursorName;

void ShowCursorName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_cursorMu);
  g_cursorName = name;
}

class HeadlessBackend final : public DisplayBackend {
 public:
  HeadlessBackend() {
    if (const char* s = std::getenv("KV_UI_SCREEN")) {
      int w = 0, h = 0, bits = 32;
      int n = std::sscanf(s, "%dx%dx%d", &w, &h, &bits);
      if (n >= 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384) screen_.width = w, screen_.height = h;
      if (n == 3 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) screen_.bitsPerPixel = bits;
    }
  }
  const char* Name() const override { return "headless"; }
  ScreenInfo Screen() override { return screen_; }
  void CreateTopLevel(HWND, const RECT&, const std::string&, bool) override {}
  void DestroyTopLevel(HWND) override {}
  void ShowTopLevel(HWND, bool) override {}
  void MoveTopLevel(HWND, const RECT&) override {}
  void SetTitle(HWND, const std::string&) override {}
  void Present(HWND, const gdi::Surface&, const RECT&) override {}
  void SetCursorShape(int) override { ShowCursorName({}); }
  void SetCursorPicture(const std::string& name, const CursorPicture&) override { ShowCursorName(name); }
  void WarpPointer(POINT) override {}

 private:
  ScreenInfo screen_;
};

}  // namespace

namespace testing {
std::string ShownCursorName() {
  std::lock_guard<std::mutex> lock(g_cursorMu);
  return g_cursorName;
}
}  // namespace testing

std::unique_ptr<DisplayBackend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace kv::ui
