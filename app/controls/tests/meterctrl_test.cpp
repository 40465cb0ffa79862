// The level meters over an engine meter whose values the test sets: ranges and scales, levels to
// pixels, what the bars, markers, lines and clip indicators draw, which bands a tick invalidates,
// and the peak LED's fall-off.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <limits>
#include <memory>
#include <vector>

#include "app/controls/meterctrl.h"
#include "base/threadmsg.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/vumeter_fake.h"

namespace {

using FakeMeter = kvtest::VUMeterFake;

class TestHost : public CMeterCtrlHost {
 public:
  void OnMeterRangeChanged() override { ++rangeChanges; }
  IVUMeter* GetVUMeter() override {
    if (meter != nullptr) meter->AddRef();
    return meter;
  }
  IVUMeter* meter = nullptr;
  int rangeChanges = 0;
};

// Reaches the drawing of a meter.
template <class Meter>
class Open : public Meter {
 public:
  Open(CFont* font, CMeterCtrlHost* host) : Meter(font, host) {}
  // The pixels of `within` after drawing the bars as a paint of `painted` would (everything
  // when it is null) into a picture of the client's size.
  std::vector<COLORREF> PixelsAfterPainting(const RECT* painted, const RECT& within) {
    CClientDC screen(this);
    CDC memory;
    memory.CreateCompatibleDC(&screen);
    CBitmap picture;
    picture.CreateCompatibleBitmap(&screen, 220, 220);
    HGDIOBJ old = memory.SelectObject(picture.GetSafeHandle());
    memory.FillSolidRect(0, 0, 220, 220, RGB(1, 2, 3));
    const RECT saved = this->m_rcDraw;
    if (painted != nullptr) this->m_rcDraw = *painted;
    this->DrawBars(&memory, this->GetShown());
    this->m_rcDraw = saved;
    std::vector<COLORREF> pixels;
    for (int y = within.top; y < within.bottom; ++y) {
      for (int x = within.left; x < within.right; ++x) pixels.push_back(memory.GetPixel(x, y));
    }
    memory.SelectObject(old);
    return pixels;
  }
  // The bars as they are now, drawn into a picture of the client's size.
  COLORREF PixelAfterDrawing(int x, int y) { return PixelsAfterPainting(nullptr, RECT{x, y, x + 1, y + 1}).front(); }
};

class MeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top = ::CreateWindowExA(0, "STATIC", "meters", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 300, 260, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    host.meter = &engine;
  }
  void TearDown() override {
    kv::ui::testing::PumpMessages();
    ::DestroyWindow(top);
  }
  // A meter window of the main strip's size (16 x 191) or a horizontal one (200 x 16).
  template <class Meter>
  void Make(Meter& meter, int width, int height) {
    ASSERT_TRUE(meter.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{10, 10, 10 + width, 10 + height},
                             CWnd::FromHandle(top), 1202));
    kv::ui::testing::PumpMessages();
  }
  HWND top = nullptr;
  FakeMeter engine;
  TestHost host;
};

TEST_F(MeterTest, RangesChooseTheirScaleAndMoveTheFloor) {
  CVerticalMeterCtrl meter(nullptr, &host);
  Make(meter, 16, 191);
  struct Case {
    int asked, range, step, first, last;
  };
  for (const Case c : {Case{12, 12, 2, 2, 10}, Case{24, 24, 3, 3, 21}, Case{42, 42, 3, 3, 39}, Case{60, 60, 6, 6, 54},
                       Case{78, 78, 6, 6, 72}, Case{90, 90, 6, 6, 84}, Case{50, 60, 3, 3, 57}}) {
    engine.Set(0, -1.0f, -1.0f, -1.0f);
    meter.Update();
    meter.SetRangeDb(c.asked);
    EXPECT_EQ(meter.GetRangeDb(), c.range) << c.asked;
    EXPECT_EQ(meter.GetScaleStep(), c.step) << c.asked;
    const int n = meter.GetScaleLabelCount();
    ASSERT_GT(n, 0);
    EXPECT_EQ(meter.GetScaleLabel(0), c.first) << c.asked;
    EXPECT_EQ(meter.GetScaleLabel(n - 1), c.last) << c.asked;
    EXPECT_EQ(meter.GetFloorDb(), -static_cast<float>(c.range));
    // Every bar shows the floor: just below the bar area.
    const CMeterCtrl::Shown shown = meter.GetShown();
    EXPECT_EQ(shown.peak[0], 191) << c.asked;
    EXPECT_EQ(shown.rms[1], 191) << c.asked;
  }
}

TEST_F(MeterTest, LevelsMapLinearlyBetweenFloorAndTopInBothOrientations) {
  CVerticalMeterCtrl vertical(nullptr, &host);
  CHorizontalMeterCtrl horizontal(nullptr, &host);
  Make(vertical, 16, 191);
  Make(horizontal, 200, 16);
  // Vertical: the bar area runs from 15 to 190, 175 pixels.
  EXPECT_EQ(vertical.GetBarArea().top, 15);
  EXPECT_EQ(vertical.LevelToPixelNow(-90.0f), 191);
  EXPECT_EQ(vertical.LevelToPixelNow(-45.0f), 191 - 87);
  EXPECT_EQ(vertical.LevelToPixelNow(3.0f), 15) << "above the top: at the top";
  EXPECT_EQ(vertical.LevelToPixelNow(std::numeric_limits<float>::quiet_NaN()), 191);
  EXPECT_EQ(vertical.LevelToPixelNow(std::numeric_limits<float>::infinity()), 15);
  // Horizontal: the bar area runs from 1 to 185, 184 pixels, with the clip indicators right of it.
  EXPECT_EQ(horizontal.GetBarArea().right, 185);
  EXPECT_EQ(horizontal.LevelToPixelNow(-90.0f), 0);
  EXPECT_EQ(horizontal.LevelToPixelNow(-45.0f), 92);
  EXPECT_EQ(horizontal.LevelToPixelNow(3.0f), 185);
  EXPECT_EQ(horizontal.GetClipRect(0).left, 187);
  EXPECT_EQ(horizontal.GetClipRect(1).bottom, 15);
}

TEST_F(MeterTest, BarsMarkersAndHeldLinesAtAndAboveTheMark) {
  Open<CVerticalMeterCtrl> meter(nullptr, &host);
  Make(meter, 16, 191);
  meter.m_dwDisplayFlags = CMeterCtrl::kShowHeldPeak;
  const int mark = meter.LevelToPixelNow(-6.0f);
  const int x = meter.GetBarRect(0).left + 2;
  struct Case {
    float peak, rms, held;
    COLORREF marker, line;
  };
  for (const Case c : {Case{-6.0f, -30.0f, -6.0f, RGB(255, 255, 0), RGB(255, 220, 220)},
                       Case{-3.0f, -30.0f, -7.0f, RGB(255, 64, 0), RGB(220, 255, 220)}}) {
    engine.modes = 3;
    engine.Set(0, c.peak, c.rms, c.held);
    meter.Update();
    const CMeterCtrl::Shown shown = meter.GetShown();
    const int peak = shown.peak[0];
    EXPECT_EQ(meter.PixelAfterDrawing(x, peak + 2), c.marker) << c.peak;
    EXPECT_EQ(meter.PixelAfterDrawing(x, shown.held[0]), c.line) << c.held;
    // The bar follows the RMS level: lit below it, unlit between it and the marker.
    EXPECT_EQ(meter.PixelAfterDrawing(x, shown.rms[0] + 1), RGB(0, 255, 96));
    EXPECT_EQ(meter.PixelAfterDrawing(x, shown.rms[0] - 2), RGB(0, 128, 0));
    EXPECT_EQ(meter.PixelAfterDrawing(x, mark - 1 > peak + 5 ? mark - 1 : peak - 2), RGB(128, 32, 0));
  }
  // Peak metering alone: the bar follows the peak and no marker is drawn.
  engine.modes = 1;
  engine.Set(0, -3.0f, -30.0f, -40.0f);
  meter.Update();
  const int peak = meter.GetShown().peak[0];
  EXPECT_EQ(meter.PixelAfterDrawing(x, peak + 2), RGB(255, 64, 0)) << "lit high zone, not the marker's";
  EXPECT_EQ(meter.PixelAfterDrawing(x, peak - 1), RGB(128, 32, 0));
  EXPECT_EQ(meter.PixelAfterDrawing(x, mark + 3), RGB(0, 255, 96));
  // The scale: 12 dB in steps of 2, a ruled line at each sixth of the bar.
  meter.SetRangeDb(12);
  meter.m_dwDisplayFlags = CMeterCtrl::kShowScale;
  const RECT bar = meter.GetBarRect(0);
  const int first = bar.top + (bar.bottom - bar.top) / 6;
  EXPECT_EQ(meter.PixelAfterDrawing(bar.left, first), RGB(0, 0, 0));
  EXPECT_NE(meter.PixelAfterDrawing(bar.left, first + 2), RGB(0, 0, 0));
}

// A tick paints only what moved and leaves out the labels its band misses: whatever it paints
// looks as a whole repaint does there, scale labels over or between the bars included.
TEST_F(MeterTest, APartialPaintDrawsItsRectangleAsAWholePaintDoes) {
  struct Case {
    bool vertical;
    BOOL split;
  };
  for (const Case c : {Case{true, FALSE}, Case{true, TRUE}, Case{false, FALSE}, Case{false, TRUE}}) {
    std::unique_ptr<Open<CVerticalMeterCtrl>> vertical;
    std::unique_ptr<Open<CHorizontalMeterCtrl>> horizontal;
    CMeterCtrl* meter = nullptr;
    std::function<std::vector<COLORREF>(const RECT*, const RECT&)> paint;
    if (c.vertical) {
      vertical = std::make_unique<Open<CVerticalMeterCtrl>>(nullptr, &host);
      Make(*vertical, 40, 191);
      meter = vertical.get();
      paint = [&](const RECT* p, const RECT& w) { return vertical->PixelsAfterPainting(p, w); };
    } else {
      horizontal = std::make_unique<Open<CHorizontalMeterCtrl>>(nullptr, &host);
      Make(*horizontal, 200, 40);
      meter = horizontal.get();
      paint = [&](const RECT* p, const RECT& w) { return horizontal->PixelsAfterPainting(p, w); };
    }
    meter->m_dwDisplayFlags = CMeterCtrl::kShowScale | CMeterCtrl::kShowHeldPeak;
    meter->SetSplit(c.split);
    meter->SetRangeDb(24);
    engine.Set(0, -6.0f, -12.0f, -3.0f);
    engine.Set(1, -9.0f, -15.0f, -3.0f);
    meter->Update();
    // Strips across the meter at every few pixels, each as thin as a tick's band can be.
    const int length = c.vertical ? 191 : 200;
    for (int at = 0; at + 4 <= length; at += 3) {
      const RECT strip = c.vertical ? RECT{0, at, 40, at + 4} : RECT{at, 0, at + 4, 40};
      EXPECT_EQ(paint(&strip, strip), paint(nullptr, strip)) << c.vertical << c.split << " at " << at;
    }
  }
}

TEST_F(MeterTest, TheHorizontalMarkerEndsAtThePeak) {
  Open<CHorizontalMeterCtrl> meter(nullptr, &host);
  Make(meter, 200, 16);
  engine.modes = 3;
  engine.Set(0, -6.0f, -40.0f, -40.0f);
  meter.Update();
  const CMeterCtrl::Shown shown = meter.GetShown();
  const int y = meter.GetBarRect(0).top + 1;
  EXPECT_EQ(meter.PixelAfterDrawing(shown.peak[0] - 2, y), RGB(255, 255, 0));
  EXPECT_EQ(meter.PixelAfterDrawing(shown.rms[0] - 1, y), RGB(0, 255, 96));
  EXPECT_EQ(meter.PixelAfterDrawing(shown.rms[0] + 1, y), RGB(0, 128, 0));
  // The held line across the bar: light red at the mark, light green below it.
  meter.m_dwDisplayFlags = CMeterCtrl::kShowHeldPeak;
  for (const float held : {-6.0f, -9.0f}) {
    engine.Set(0, -40.0f, -40.0f, held);
    meter.Update();
    EXPECT_EQ(meter.PixelAfterDrawing(meter.GetShown().held[0], y),
              held < -6.0f ? RGB(220, 255, 220) : RGB(255, 220, 220))
        << held;
  }
}

TEST_F(MeterTest, TheClipIndicatorFollowsTheEnginesPeaks) {
  Open<CVerticalMeterCtrl> meter(nullptr, &host);
  Make(meter, 16, 191);
  const RECT clip = meter.GetClipRect(0);
  engine.peaks[0].peak = 0.5f;
  meter.Update();
  EXPECT_TRUE(meter.GetShown().clip[0]);
  EXPECT_FALSE(meter.GetShown().clip[1]);
  EXPECT_EQ(meter.PixelAfterDrawing(clip.left + 1, clip.top + 1), RGB(255, 32, 64));
  meter.Reset(TRUE);
  EXPECT_FALSE(meter.GetShown().clip[0]);
  meter.Update();
  EXPECT_TRUE(meter.GetShown().clip[0]) << "the engine's peaks still lie above the top";
  // A left click restarts the engine's peaks: dark for good.
  meter.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 100));
  EXPECT_EQ(engine.resets, 1);
  EXPECT_FALSE(meter.GetShown().clip[0]);
  meter.Update();
  EXPECT_FALSE(meter.GetShown().clip[0]);
  EXPECT_EQ(meter.PixelAfterDrawing(clip.left + 1, clip.top + 1), RGB(128, 0, 0));
  EXPECT_EQ(engine.refs, 1) << "every meter taken is given back";
}

TEST_F(MeterTest, ATickInvalidatesOnlyTheBandsThatChanged) {
  CVerticalMeterCtrl meter(nullptr, &host);
  Make(meter, 16, 191);
  engine.modes = 2;  // RMS only
  engine.Set(0, -40.0f, -40.0f, -40.0f);
  meter.Update();
  kv::ui::testing::PumpMessages();
  ::ValidateRect(meter.m_hWnd, nullptr);
  RECT dirty{};
  EXPECT_FALSE(meter.GetUpdateRect(&dirty));
  engine.Set(0, -40.0f, -30.0f, -40.0f);
  meter.Update();
  ASSERT_TRUE(meter.GetUpdateRect(&dirty));
  const RECT bar = meter.GetBarRect(0);
  EXPECT_EQ(dirty.left, bar.left);
  EXPECT_EQ(dirty.right, bar.right);
  EXPECT_EQ(dirty.top, meter.LevelToPixelNow(-30.0f) - 2);
  EXPECT_EQ(dirty.bottom, meter.LevelToPixelNow(-40.0f) + 2);
  // With peak and RMS on, a peak's band takes the marker along.
  ::ValidateRect(meter.m_hWnd, nullptr);
  engine.modes = 3;
  meter.Update();
  ::ValidateRect(meter.m_hWnd, nullptr);
  engine.Set(0, -20.0f, -30.0f, -40.0f);
  meter.Update();
  ASSERT_TRUE(meter.GetUpdateRect(&dirty));
  EXPECT_EQ(dirty.top, meter.LevelToPixelNow(-20.0f) - 2);
  EXPECT_EQ(dirty.bottom, meter.LevelToPixelNow(-40.0f) + 2 + 4);
  EXPECT_EQ(dirty.right, bar.right) << "channel 1 did not change";
  // Nothing changed: nothing to paint.
  ::ValidateRect(meter.m_hWnd, nullptr);
  meter.Update();
  EXPECT_FALSE(meter.GetUpdateRect(&dirty));
  // A failing engine meter ends the tick without repainting.
  engine.failFormat = true;
  engine.Set(0, -10.0f, -10.0f, -10.0f);
  meter.Update();
  EXPECT_FALSE(meter.GetUpdateRect(&dirty));
  EXPECT_EQ(engine.refs, 1);
}

TEST_F(MeterTest, TheFormatDecidesTheBarsAndSplitNeedsTwo) {
  CVerticalMeterCtrl meter(nullptr, &host);
  Make(meter, 16, 191);
  engine.channels = 1;
  meter.Update();
  EXPECT_FALSE(meter.GetStereo());
  EXPECT_EQ(meter.GetBarRect(0).right, 15);
  meter.SetSplit(TRUE);
  EXPECT_FALSE(meter.GetSplit()) << "one bar is never split";
  engine.channels = 6;
  meter.Update();
  EXPECT_TRUE(meter.GetStereo()) << "more than two are shown as two";
  EXPECT_EQ(meter.GetBarRect(0).right, 8);
  EXPECT_EQ(meter.GetBarRect(1).left, 8);
  meter.SetSplit(TRUE);
  EXPECT_TRUE(meter.GetSplit());
  EXPECT_GT(meter.GetBarRect(1).left, meter.GetBarRect(0).right) << "a gap for the labels";
}

TEST_F(MeterTest, ARangeFromTheMenuReachesTheHost) {
  CVerticalMeterCtrl meter(nullptr, &host);
  Make(meter, 16, 191);
  meter.SendMessage(WM_COMMAND, MAKEWPARAM(40000, 0), 0);
  EXPECT_EQ(meter.GetRangeDb(), 12);
  EXPECT_EQ(host.rangeChanges, 1);
  meter.SendMessage(WM_COMMAND, MAKEWPARAM(40004, 0), 0);
  EXPECT_EQ(meter.GetRangeDb(), 78);
  EXPECT_EQ(meter.GetFloorDb(), -78.0f);
  EXPECT_EQ(host.rangeChanges, 2);
  // Set by the owner: the host is not told.
  meter.SetRangeDb(24);
  EXPECT_EQ(host.rangeChanges, 2);
}

TEST_F(MeterTest, ThePeakLedGoesDarkOnThePaintAfterThe21stTickBelow) {
  CPeakIndicator led(0.0f);
  ASSERT_TRUE(led.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{40, 10, 50, 26}, CWnd::FromHandle(top), 1200));
  kv::ui::testing::PumpMessages();
  engine.peaks[0].peak = 0.0f;
  led.Update(&engine, 0);
  EXPECT_TRUE(led.IsLit()) << "at the threshold";
  ::ValidateRect(led.m_hWnd, nullptr);
  engine.ResetAccumulated();
  engine.peaks[0].peak = -0.5f;
  for (int tick = 1; tick <= 20; ++tick) led.Update(&engine, 0);
  kv::ui::testing::PumpMessages();
  EXPECT_TRUE(led.IsLit()) << "20 ticks below";
  led.Update(&engine, 0);
  EXPECT_TRUE(led.IsLit()) << "until the paint";
  kv::ui::testing::PumpMessages();
  EXPECT_FALSE(led.IsLit());
  led.Update(nullptr, 0);
  engine.peaks[0].peak = 1.0f;
  led.Update(&engine, 0);
  EXPECT_TRUE(led.IsLit());
  led.Reset();
  EXPECT_FALSE(led.IsLit());
}

TEST_F(MeterTest, APaintNeverSeesOneChannelNewAndTheOtherOld) {
  CVerticalMeterCtrl meter(nullptr, &host);
  Make(meter, 16, 191);
  engine.modes = 3;
  std::atomic<bool> stop{false};
  // The refresh thread: both channels always move together.
  std::thread ticks([&] {
    for (int i = 0; i < 4000 && !stop.load(); ++i) {
      const float level = i % 2 == 0 ? -50.0f : -10.0f;
      engine.Set(0, level, level, level);
      engine.Set(1, level, level, level);
      meter.Update();
    }
  });
  int mixed = 0;
  for (int i = 0; i < 4000; ++i) {
    const CMeterCtrl::Shown shown = meter.GetShown();
    if (shown.peak[0] != shown.peak[1] || shown.rms[0] != shown.rms[1]) ++mixed;
  }
  stop = true;
  ticks.join();
  EXPECT_EQ(mixed, 0);
}

TEST_F(MeterTest, SharedPensLiveWithTheMeters) {
  const int before = CMeterCtrl::LivingMetersForTesting();
  {
    auto a = std::make_unique<CVerticalMeterCtrl>(nullptr, &host);
    auto b = std::make_unique<CHorizontalMeterCtrl>(nullptr, &host);
    EXPECT_EQ(CMeterCtrl::LivingMetersForTesting(), before + 2);
  }
  EXPECT_EQ(CMeterCtrl::LivingMetersForTesting(), before);
}

}  // namespace
