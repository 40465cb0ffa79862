// A meter fed with a sox tone through the engine's meter server, on a real X server: the screen
// shows the bar, the peak marker on the -6 dB mark and the scale, and a right click with real X
// input picks a range from the meter's menu, which relabels the scale and reaches the host.
#include "ui_test_util.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/controls/meterctrl.h"
#include "meter_peer.h"
#include "platform/ui/dlgapi.h"
#include "testing/peers.h"
#include "testing/programrun.h"
#include "testing/tempdir.h"
#include "testing/x11session.h"
#include "testing/x11shot.h"

namespace {

class MeterX11Test : public kvtest::UiTest {
 protected:
  void SetUp() override {
    const std::string reason = session.Start();
    if (session.Failed()) FAIL() << reason;
    if (!reason.empty()) KV_MISSING_PEER(reason);
    if (kvtest::XvfbServer::FindProgram("import").empty() || kvtest::XvfbServer::FindProgram("convert").empty()) {
      KV_MISSING_PEER("ImageMagick is not installed");
    }
    UiTest::SetUp();
    top.Attach(kvtest::MakeTop("kvtest meter", 100, 100, 200, 260));
    ASSERT_TRUE(kvtest::PumpUntil(
        [&] { return !kvtest::RunX(session.Server().Name(), "xdotool search --name 'kvtest meter'").empty(); }));
  }
  void TearDown() override {
    if (!session.Running()) return;
    kv::ui::testing::SetModalDriver(nullptr);
    ::DestroyWindow(top.Detach());
    UiTest::TearDown();
    session.Stop();
  }
  int Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> all{session.Xdotool()};
    all.insert(all.end(), args.begin(), args.end());
    return kvtest::RunTool(all, session.Server().Name(), "", nullptr);
  }
  // The screen as the X server shows it.
  void Shoot() {
    shot = dir.File("screen.png");
    ASSERT_TRUE(kvtest::ShootScreen(session.Server().Name(), shot));
  }
  // A pixel of the last screenshot at a client point of `wnd`.
  COLORREF ShotPixel(CWnd* wnd, int x, int y) {
    CPoint p(x, y);
    wnd->ClientToScreen(&p);
    return kvtest::ShotPixelAt(session.Server().Name(), shot, p.x, p.y);
  }
  // Paints and waits until the server shows the meter's clip indicators.
  void Show(CMeterCtrl& meter) {
    meter.Invalidate(TRUE);
    meter.UpdateWindow();
    Pump();
    const RECT clip = meter.GetClipRect(0);
    for (int i = 0; i < 200; ++i) {
      Shoot();
      if (ShotPixel(&meter, clip.left + 1, clip.top + 1) == RGB(128, 0, 0)) return;
      Pump();
      kvtest::SleepBriefly();
    }
    FAIL() << "the meter never reached the screen";
  }

  kvtest::X11Session session;
  kvtest::TempDir dir;
  std::string shot;
  CWnd top;
};

TEST_F(MeterX11Test, TheScreenShowsTheToneAndTheMenuRelabelsTheScale) {
  const std::string wav = dir.File("t.wav");
  std::string why;
  if (!metertest::MakeTone(wav, &why)) KV_MISSING_PEER(why);
  metertest::EngineMeter engine;
  ASSERT_TRUE(engine.FeedMiddleFrame(wav));
  CVerticalMeterCtrl meter(nullptr, &engine);
  ASSERT_TRUE(meter.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{20, 20, 36, 211}, &top, 1202));
  Pump();
  meter.Update();
  const CMeterCtrl::Shown shown = meter.GetShown();
  Show(meter);
  const int x = meter.GetBarRect(1).left + 2;  // the right bar: no scale lines start there
  EXPECT_EQ(ShotPixel(&meter, x, shown.peak[1] + 2), RGB(255, 255, 0)) << "the peak marker at -6 dB";
  EXPECT_EQ(ShotPixel(&meter, x, shown.rms[1] + 3), RGB(0, 255, 96)) << "the bar up to the RMS level";
  EXPECT_EQ(ShotPixel(&meter, x, shown.rms[1] - 1), RGB(0, 128, 0)) << "dark between RMS and the mark";
  EXPECT_EQ(ShotPixel(&meter, x, meter.GetBarArea().top + 2), RGB(128, 32, 0)) << "dark above the mark";
  // The first label line of 12 dB (a sixth down the bar) is no line of the 90 dB scale.
  meter.m_dwDisplayFlags = CMeterCtrl::kShowScale;
  Show(meter);
  const RECT bar = meter.GetBarRect(0);
  const int sixth = bar.top + (bar.bottom - bar.top) / 6;
  EXPECT_NE(ShotPixel(&meter, bar.left, sixth), RGB(0, 0, 0));

  // Right click, then the first item of the menu, both with real X input.
  CPoint press(8, 100);
  meter.ClientToScreen(&press);
  bool clicked = false;
  pid_t clicker = 0;
  int waits = 0;
  kv::ui::testing::SetModalDriver([&](HWND menu) {
    if (!clicked) {
      clicked = true;
      RECT r{};
      ::GetWindowRect(menu, &r);
      // Started, not waited for: the menu's own loop has to take the click.
      clicker = kvtest::StartTool({session.Xdotool(), "mousemove", "--sync", std::to_string(r.left + 30),
                                   std::to_string(r.top + 3 + 9), "click", "1"},
                                  session.Server().Name());
    }
    kvtest::SleepBriefly();
    return ++waits < 2000;
  });
  ASSERT_EQ(Xdo({"mousemove", "--sync", std::to_string(press.x), std::to_string(press.y)}), 0);
  ASSERT_EQ(Xdo({"click", "3"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return meter.GetRangeDb() == 12; }));
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_TRUE(clicked);
  if (clicker != 0) kvtest::WaitTool(clicker);
  EXPECT_EQ(engine.rangeChanges, 1);
  EXPECT_EQ(meter.GetScaleStep(), 2);
  // The levels were dropped with the range; the next tick shows the tone on the new scale.
  meter.Update();
  Show(meter);
  EXPECT_EQ(ShotPixel(&meter, bar.left, sixth), RGB(0, 0, 0)) << "relabelled";
  // Without the labels over it, the marker still sits on the -6 dB mark, now mid-bar.
  meter.m_dwDisplayFlags = 0;
  Show(meter);
  const int peak = meter.GetShown().peak[1];
  EXPECT_NEAR(peak, meter.LevelToPixelNow(-6.0f), 1);
  EXPECT_EQ(ShotPixel(&meter, x, peak + 2), RGB(255, 255, 0));
}

}  // namespace
