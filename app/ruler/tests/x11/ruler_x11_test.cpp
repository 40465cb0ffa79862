// The time ruler on a real X server, driven by real X input (xdotool): a loop-end flag dragged,
// the scale row scrolling while the pointer rests left of the window, and the painted flags and
// selection band read back from the screen.
#include "ruler_frame.h"

#include <chrono>
#include <vector>

#include "app/framework/baseapp.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/timeserver.h"
#include "platform/ui/testing.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr LONGLONG kBar = 3840 * kUTicksPerTick;  // 40 pixels at zoom 10

using kvtest::RulerPlainPane;

// The ruler, noting when its left time moves.
class TimedRuler : public CXTimeRulerView {
  DECLARE_DYNCREATE(TimedRuler)
 public:
  BOOL OnScroll(UINT code, UINT pos, BOOL doScroll) override {
    const LONGLONG before = GetLeftTime();
    const BOOL moved = CXTimeRulerView::OnScroll(code, pos, doScroll);
    // The time of the message that brought the step: the delay counts from it, while the moment
    // the step is handled here also carries how long the busy machine took to get to it.
    if (GetLeftTime() != before) steps.push_back(static_cast<DWORD>(::GetMessageTime()));
    return moved;
  }
  std::vector<DWORD> steps;
};
IMPLEMENT_DYNCREATE(TimedRuler, CXTimeRulerView)

class RulerX11Test : public kvtest::RulerFrameTest {
 protected:
  void SetUp() override {
    if (kvtest::XvfbServer::FindProgram("Xvfb").empty() || kvtest::XvfbServer::FindProgram("xdotool").empty())
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
    kvtest::RulerFrameTest::SetUp();
    g_nAvgCharWidth = 6;
    MakeFrame([](int r, int c) -> const CRuntimeClass* { return r == 0 && c == 1 ? RUNTIME_CLASS(TimedRuler) : RUNTIME_CLASS(RulerPlainPane); });
    ruler->m_tLeft = 0;
    ruler->m_tNow = 0;
    seq = doc->GetSeq();
    probe = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(probe, nullptr);
  }
  void TearDown() override {
    if (server.Name().empty()) return;
    kvtest::RulerFrameTest::TearDown();
    if (probe != nullptr) XCloseDisplay(probe);
    kv::ui::SelectBackendForTesting("headless");
  }
  int Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> all{"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return kvtest::RunTool(all, server.Name(), "", nullptr);
  }
  CPoint OnScreen(int x, int y) {
    CPoint p(x, y);
    ruler->ClientToScreen(&p);
    return p;
  }
  void MoveTo(int x, int y) {
    const CPoint p = OnScreen(x, y);
    ASSERT_EQ(Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)}), 0);
    Pump();
  }
  COLORREF Screen(int x, int y) {
    const CPoint p = OnScreen(x, y);
    XImage* img = XGetImage(probe, DefaultRootWindow(probe), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long px = img != nullptr ? XGetPixel(img, 0, 0) : 0;
    if (img != nullptr) XDestroyImage(img);
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
  }

  kvtest::XvfbServer server;
  Display* probe = nullptr;
  CSeq* seq = nullptr;
};

TEST_F(RulerX11Test, DraggingTheLoopEndWithTheRealMouse) {
  SetLoop(0, kBar);
  ruler->Invalidate();
  Pump();
  MoveTo(40, 3);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return GetCapture() == ruler->GetSafeHwnd(); }));
  MoveTo(42, 3);
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return GetCapture() == nullptr; }));
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, kBar);  // 2 pixels: nothing moved

  // A second press at once would be a double click.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetDoubleClickTime() + 100);
  kvtest::PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  MoveTo(40, 3);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return GetCapture() == ruler->GetSafeHwnd(); }));
  MoveTo(60, 3);
  MoveTo(81, 3);
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return seq->GetShuttleProps().m_llLoopEnd != kBar; }));
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, 2 * kBar - 1);  // bar 3, less one UTick
}

TEST_F(RulerX11Test, HoldingTheButtonLeftOfTheWindowScrollsUntilTheStart) {
  ruler->CenterTime(40 * kBar);
  const LONGLONG start = ruler->GetLeftTime();
  ASSERT_GT(start, 0);
  const int y = CXTimeRulerView::LineHeight() + 3;
  MoveTo(100, y);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return GetCapture() == ruler->GetSafeHwnd(); }));
  auto* timed = static_cast<TimedRuler*>(ruler);
  timed->steps.clear();
  MoveTo(-30, y);
  // While the pointer rests, each step comes about 100 ms after the last, until the start.
  const bool reached = kvtest::PumpUntil([&] { return ruler->GetLeftTime() == 0; }, 6000);
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  Pump();
  EXPECT_TRUE(reached);
  ASSERT_GE(timed->steps.size(), 4u);
  // The move itself may bring a step or two at once; after that the pointer rests and every step
  // waits for the delay.
  for (std::size_t i = 3; i < timed->steps.size(); ++i) {
    const DWORD gap = timed->steps[i] - timed->steps[i - 1];
    EXPECT_GE(gap, 80u) << i;
  }
}

TEST_F(RulerX11Test, ScreenShowsPennantsAndTheSelectionBand) {
  Marker marker;
  marker.time = kBar;  // x 40
  seq->GetMarkerMap()->Add(marker);
  SetLoop(2 * kBar, 3 * kBar);  // x 80 and 120
  CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
  const CXTime a(seq->GetTimeServer(), XTimeUTicks{4 * kBar});
  const CXTime b(seq->GetTimeServer(), XTimeUTicks{6 * kBar});
  selection->SetTimeRange(&a, &b, FALSE);  // x 160 to 240
  ruler->Invalidate();
  const int l = CXTimeRulerView::LineHeight();
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF inverted = RGB(255 - GetRValue(face), 255 - GetGValue(face), 255 - GetBValue(face));
  EXPECT_TRUE(kvtest::PumpUntil([&] { return Screen(42, 3) == GetScreenColor(18); }, 1000));   // marker pennant
  EXPECT_EQ(Screen(82, 3), GetScreenColor(20));                                                  // loop start pennant
  EXPECT_EQ(Screen(118, 3), GetScreenColor(20));                                                 // loop end, pointing left
  EXPECT_EQ(Screen(60, 3), GetScreenColor(32));                                                  // flag row between them
  EXPECT_EQ(Screen(210, l + l / 2), inverted);                                                   // inside the band
  EXPECT_EQ(Screen(150, l + l / 2), face);                                                       // outside it
}

}  // namespace
