// The widget controls in a panel window on a real X server: a screenshot shows what they drew,
// and real pointer drags and clicks reach the controls through the window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/controls/kinds.h"
#include "panels/controls/panelgdi.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "platform/ui/messages.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/programrun.h"
#include "testing/tempdir.h"
#include "panels/controls/tests/panelwindow.h"
#include "testing/x11pump.h"
#include "testing/x11session.h"

namespace {


class ControlsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = x11_.Start();
    ASSERT_FALSE(x11_.Failed()) << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    ASSERT_TRUE(InitWidgetFactories());
    panel = std::make_unique<CPanel>();
    root = static_cast<CWCluster*>(CreateWidget(0, panel.get(), nullptr));
    panel->SetRoot(root);
    SetWidgetPosition(root, 0, 0, 400, 300);
    cluster = static_cast<CWCluster*>(CreateWidget(0, panel.get(), root));
    SetWidgetPosition(cluster, 10, 10, 360, 260);
    slider = Make(3, 20, 20, 116, 30);
    slider->GetControl()->SetShowValue(0);
    slider->GetControl()->SetRange(0, 1000, 500, 0);
    SetWidgetPosition(slider, 20, 20, 116, 30);
    led = Make(4, 150, 20, 16, 16);
    led->SetValue(127, 0, nullptr, 0);
    meter = Make(5, 180, 20, 24, 144);
    meter->SetValue(127, 0, nullptr, 0);
    button = Make(1, 220, 20, 32, 48);
    knob = Make(2, 260, 20, 48, 64);
    Make(7, 20, 100, 64, 64);
    window = kvtest::CreatePanelWindow(panel.get(), "kvtest panel widgets", 400, 300);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
      const std::string out = X("xdotool search --onlyvisible --name '^kvtest panel widgets$'");
      id = out.substr(0, out.find('\n'));
      return !id.empty();
    }));
    int rounds = 0;
    PumpUntil([&] { return ++rounds >= 50; });
  }
  void TearDown() override {
    if (!x11_.Running()) return;
    if (window) DestroyWindow(window);
    delete root;
    kvtest::WindowPanel() = nullptr;
    panel.reset();
    x11_.Stop();
  }
  CWidget* Make(int type, int x, int y, int cx, int cy) {
    CWidget* w = CreateWidget(type, panel.get(), cluster);
    w->SetPortNumber(0);
    root->RefreshEnabled();
    SetWidgetPosition(w, x, y, cx, cy);
    return w;
  }
  bool PumpUntil(const std::function<bool()>& done) { return kvtest::PumpUntil(nullptr, done); }
  std::string X(const std::string& command) { return kvtest::RunX(x11_.Server().Name(), command); }
  // The screenshot's pixel at a client point, as ImageMagick names it.
  std::string Pixel(const std::string& png, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    const std::string out =
        X("convert " + png + " -format '%[hex:p{" + std::to_string(p.x) + "," + std::to_string(p.y) + "}]' info:");
    return out.substr(0, out.find('\n'));
  }

  kvtest::X11Session x11_;
  std::unique_ptr<CPanel> panel;
  CWCluster* root = nullptr;
  CWCluster* cluster = nullptr;
  CWidget *slider = nullptr, *led = nullptr, *meter = nullptr, *button = nullptr, *knob = nullptr;
  HWND window = nullptr;
  std::string id;
};

}  // namespace

TEST_F(ControlsX11Test, ScreenshotShowsTheThumbTheLedAndTheMeter) {
  kvtest::TempDir dir;
  const std::string png = dir.File("panel.png");
  X("import -window root " + png);
  auto* s = static_cast<CWSlider*>(slider->GetControl());
  const RECT thumb = s->ThumbRect(500);
  // The thumb's black outline stands at the value's place, the groove is black beside it.
  EXPECT_EQ(Pixel(png, thumb.left, thumb.top + 2), "000000");
  // The grip line in the thumb's middle has the slider's green.
  EXPECT_EQ(Pixel(png, thumb.left + s->GetThumbSize() / 2, (thumb.top + thumb.bottom) / 2), "008000");
  EXPECT_NE(Pixel(png, thumb.left + 3, thumb.top + 3), "000000");
  const RECT led = this->led->GetControl()->GetBody();
  EXPECT_EQ(Pixel(png, (led.left + led.right) / 2, (led.top + led.bottom) / 2), "FF0000");
  const RECT m = meter->GetControl()->GetBody();
  EXPECT_EQ(Pixel(png, (m.left + m.right) / 2, (m.top + m.bottom) / 2), "00FF00");
}

TEST_F(ControlsX11Test, SinglePixelDragsRaiseTheSliderOneByOne) {
  auto* s = static_cast<CWSlider*>(slider->GetControl());
  const int y = 35, p = s->GetTrack().left + 50;
  X("xdotool mousemove --window " + id + " " + std::to_string(p) + " " + std::to_string(y));
  ASSERT_TRUE(PumpUntil([&] { return panelgdi::CaptureWidget(panel.get()) == slider; }));
  X("xdotool mousedown 1");
  ASSERT_TRUE(PumpUntil([&] { return slider->GetValue() == 500; }));
  // The pointer is put back after each step, so the same target pixel steps again.
  for (int step = 1; step <= 4; ++step) {
    X("xdotool mousemove --window " + id + " " + std::to_string(p + 1) + " " + std::to_string(y));
    ASSERT_TRUE(PumpUntil([&] { return slider->GetValue() == 500 + step; })) << slider->GetValue();
    ASSERT_TRUE(PumpUntil([&] {
      POINT at{0, 0};
      GetCursorPos(&at);
      POINT want{p, y};
      ClientToScreen(window, &want);
      return at.x == want.x;
    }));
  }
  // The release puts the pointer on the groove, where hovering starts again; leaving the body
  // ends it.
  X("xdotool mouseup 1");
  int rounds = 0;
  PumpUntil([&] { return ++rounds >= 50; });
  EXPECT_EQ(slider->GetValue(), 504);
  X("xdotool mousemove --window " + id + " 5 295");
  ASSERT_TRUE(PumpUntil([&] { return panelgdi::CaptureWidget(panel.get()) == nullptr; }));
  EXPECT_EQ(slider->GetValue(), 504);
}

TEST_F(ControlsX11Test, ClickTogglesTheButton) {
  const RECT b = button->GetControl()->GetBody();
  const std::string at = std::to_string((b.left + b.right) / 2) + " " + std::to_string((b.top + b.bottom) / 2);
  X("xdotool mousemove --window " + id + " " + at + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return button->GetValue() == 127; }));
  X("xdotool click 1");
  ASSERT_TRUE(PumpUntil([&] { return button->GetValue() == 0; }));
}
