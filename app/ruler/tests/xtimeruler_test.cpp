// The time ruler's coordinate model in a test frame whose 3 x 2 splitter holds it at row 0,
// column 1: conversions, zoom commands, visible ranges, scrolling and following the now time.
#include "ruler_frame.h"

#include <cmath>
#include <memory>

#include "app/document/korvantadoc.h"
#include "app/ruler/xtimeruler.h"
#include "app/shell/splitterex.h"
#include "app/shell/transportflags.h"
#include "base/threadmsg.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "app/controls/zoomfader.h"

namespace {

constexpr LONGLONG T = kUTicksPerTick;

// A pane of the other cells that records the origin the ruler hands it.
class FollowerPane : public CView, public CRulerFollower {
  DECLARE_DYNCREATE(FollowerPane)
 public:
  void OnDraw(CDC*) override {}
  void SetTimeOrigin(LONGLONG origin) override { this->origin = origin; }
  LONGLONG origin = -1;
};
IMPLEMENT_DYNCREATE(FollowerPane, CView)

// The ruler, counting the now lines it inverts.
class CountingRuler : public CXTimeRulerView {
  DECLARE_DYNCREATE(CountingRuler)
 public:
  int inverts = 0;

 protected:
  void InvertNowLine(LONGLONG t) override {
    ++inverts;
    CXTimeRulerView::InvertNowLine(t);
  }
};
IMPLEMENT_DYNCREATE(CountingRuler, CXTimeRulerView)

BOOL NoKey() { return FALSE; }
BOOL KeyHeld() { return TRUE; }

class RulerTest : public kvtest::RulerFrameTest {
 protected:
  void SetUp() override {
    kvtest::RulerFrameTest::SetUp();
    CXTimeRulerView::s_scrollLocked = NoKey;
    CXTimeRulerView::s_shiftHeld = NoKey;
    MakeFrame([](int r, int c) { return r == 0 && c == 1 ? RUNTIME_CLASS(CountingRuler) : RUNTIME_CLASS(FollowerPane); });
  }
  void TearDown() override {
    g_bPlaying = FALSE;
    CXTimeRulerView::s_scrollLocked = NoKey;
    kvtest::RulerFrameTest::TearDown();
  }
  FollowerPane* Pane(int row, int col) { return dynamic_cast<FollowerPane*>(split->GetPane(row, col)); }
  bool Enabled(UINT id) {
    CTestCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(ruler, FALSE);
    return ui.m_bEnabled != FALSE;
  }
};

TEST(RulerConversions, AtZoomTen) {
  CXTimeRulerView ruler;
  EXPECT_EQ(ruler.GetZoom(), 10.0f);
  EXPECT_EQ(ruler.XToTime(1), 6291456);  // 96 ticks
  EXPECT_EQ(ruler.TimeToX(960 * T), 10);
  EXPECT_EQ(ruler.TimeToX(959 * T), 9);
  EXPECT_EQ(ruler.TimeToXRounded(959 * T), 10);
  EXPECT_EQ(ruler.TimeToX(4000000 * T), 32767);
  EXPECT_EQ(ruler.TimeToX(-4000000 * T), -32768);
  EXPECT_EQ(ruler.TimeToXRounded(4000000 * T), 32767);
  EXPECT_EQ(ruler.TimeToPixel(4000000 * T), 41667);
  EXPECT_EQ(ruler.TimeToPixel(-48 * T), -1);  // half a pixel rounds away from zero
  EXPECT_EQ(ruler.TicksToPixels(960), 10);
  EXPECT_EQ(ruler.TicksToPixels(10000000), 32767);
  EXPECT_EQ(ruler.PixelsToTicks(10), 960);
  EXPECT_EQ(UTicksToTicks(T + T / 2), 2);
  EXPECT_EQ(UTicksToTicks(T + T / 2 - 1), 1);
  EXPECT_EQ(ruler.SamplesPerPixelAt(0), 1.0f);  // no document
}

TEST_F(RulerTest, ZoomCommandsJumpToTheLimitsWithShiftAndAreDisabledThere) {
  CXTimeRulerView::s_shiftHeld = KeyHeld;
  EXPECT_TRUE(Enabled(CXTimeRulerView::kIdZoomIn));
  ruler->SendMessage(WM_COMMAND, CXTimeRulerView::kIdZoomIn);
  EXPECT_EQ(ruler->GetZoom(), 3200000.0f);
  EXPECT_FALSE(Enabled(CXTimeRulerView::kIdZoomIn));
  EXPECT_TRUE(Enabled(CXTimeRulerView::kIdZoomOut));
  ruler->SendMessage(WM_COMMAND, CXTimeRulerView::kIdZoomOut);
  EXPECT_EQ(ruler->GetZoom(), 1.0f);
  EXPECT_FALSE(Enabled(CXTimeRulerView::kIdZoomOut));
  CXTimeRulerView::s_shiftHeld = NoKey;
  ruler->SendMessage(WM_COMMAND, CXTimeRulerView::kIdZoomIn);
  EXPECT_EQ(ruler->GetZoom(), 1.25f);
  ruler->SendMessage(WM_COMMAND, CXTimeRulerView::kIdZoomOut);
  EXPECT_EQ(ruler->GetZoom(), 1.0f);
  EXPECT_FALSE(ruler->GetSamplesPerPixelTable().empty());
  // Outside the limits SetZoom does nothing.
  ruler->SetZoom(0.5f);
  ruler->SetZoom(4000000.0f);
  EXPECT_EQ(ruler->GetZoom(), 1.0f);
}

TEST_F(RulerTest, ZoomKeepsAVisibleNowLineInTheMiddle) {
  ruler->m_tNow = 9600 * T;  // 100 px at zoom 10
  ruler->SetZoom(20.0f);
  const int w = ruler->ClientWidth();
  EXPECT_EQ(ruler->GetLeftTime(), std::max<LONGLONG>(0, 9600 * T - ruler->XToTime(w / 2)));
  EXPECT_EQ(Pane(1, 1)->origin, ruler->GetLeftTime());
  EXPECT_EQ(Pane(2, 1)->origin, ruler->GetLeftTime());
  EXPECT_EQ(Pane(1, 0)->origin, -1);  // another column
}

TEST_F(RulerTest, ZoomReachesTheFramesZoomFader) {
  CZoomFader fader(1.0f, 3200000.0f, 1.0f, 3200000.0f, 10.0f, 10.0f, TRUE, 1, "Zoom", "", TRUE, 128, 0x000040, FALSE, FALSE, FALSE,
                   FALSE, 0.0f, 4, FALSE, 0, 18);
  ASSERT_TRUE(fader.Create(RECT{0, 0, 100, 16}, split.get(), CXTimeRulerView::kIdZoomFader));
  ruler->SetZoom(40.0f);
  EXPECT_EQ(fader.m_fValue, 40.0f);
  ruler->SetVisibleRange(3840 * T, 3840 * 5 * T);  // lands in the scroll, which syncs the panes
  EXPECT_NE(ruler->GetZoom(), 40.0f);
  EXPECT_EQ(fader.m_fValue, ruler->GetZoom());
  fader.DestroyWindow();
}

TEST_F(RulerTest, VisibleRangeSetsZoomAndScrollsTheColumn) {
  const int w = ruler->ClientWidth();
  // Narrower than width x 960 / 3,200,000 ticks: nothing changes.
  const LONGLONG narrow = static_cast<LONGLONG>(w) * 960 / 3200000;
  ruler->SetVisibleRange(1000 * T, (1000 + narrow) * T);
  EXPECT_EQ(ruler->GetZoom(), 10.0f);
  ruler->SetVisibleRange(1000 * T, 1000 * T);
  EXPECT_EQ(ruler->GetZoom(), 10.0f);
  ruler->SetVisibleRange(3840 * T, 3840 * T + 3840 * 4 * T);  // four measures across the width
  EXPECT_FLOAT_EQ(ruler->GetZoom(), static_cast<float>(w) * 960.0f / 15360.0f);
  EXPECT_NEAR(static_cast<double>(ruler->GetLeftTime()), 3840.0 * T, 2000.0);  // a whole sample
  EXPECT_EQ(Pane(1, 1)->origin, ruler->GetLeftTime());
}

TEST_F(RulerTest, ScrollCodes) {
  LONGLONG t = 0;
  EXPECT_FALSE(ruler->ScrollTime(SB_LINELEFT, 0, TRUE, &t));
  EXPECT_FALSE(ruler->OnScroll(SB_LINELEFT | 0xFF00, 0, TRUE));
  EXPECT_FALSE(ruler->ScrollTime(SB_LEFT, 0, TRUE, &t));
  const LONGLONG page = ruler->XToTime(ruler->ClientWidth());
  t = page / 2;
  EXPECT_TRUE(ruler->ScrollTime(SB_PAGELEFT, 0, TRUE, &t));
  EXPECT_EQ(t, 0);
  t = page + 5 * T;
  EXPECT_TRUE(ruler->ScrollTime(SB_PAGELEFT, 0, FALSE, &t));
  EXPECT_EQ(t, page + 5 * T);  // not applied
  EXPECT_TRUE(ruler->ScrollTime(SB_PAGELEFT, 0, TRUE, &t));
  EXPECT_EQ(t, 5 * T);
  // A line is a sixteenth of the page, at most a quarter note, in whole pixels.
  t = 0;
  EXPECT_TRUE(ruler->ScrollTime(SB_LINERIGHT, 0, TRUE, &t));
  EXPECT_EQ(t, ruler->XToTime(ruler->TimeToX(std::min<LONGLONG>(page / 16, kUTicksPerQuarter))));
  ruler->m_nLineStepFactor = 4;
  LONGLONG t4 = 0;
  ruler->ScrollTime(SB_LINERIGHT, 0, TRUE, &t4);
  EXPECT_EQ(t4, 4 * t);
  ruler->m_nLineStepFactor = 1;
  // Through the splitter the whole column follows.
  EXPECT_TRUE(split->ScrollViewTo(ruler, SB_THUMBPOSITION, -1, 1920, TRUE));
  EXPECT_NEAR(static_cast<double>(ruler->GetLeftTime()), 1920.0 * T, 2000.0);
  EXPECT_EQ(Pane(2, 1)->origin, ruler->GetLeftTime());
  EXPECT_FALSE(split->ScrollViewTo(ruler, SB_THUMBPOSITION, -1, 1920, TRUE));  // no move
  EXPECT_TRUE(split->DoScroll(ruler, MAKEWORD(SB_LEFT, 0xFF), TRUE));
  EXPECT_EQ(ruler->GetLeftTime(), 0);
}

TEST_F(RulerTest, NowLineFollowsAndItsOwnHintMovesItOnce) {
  const LONGLONG w = ruler->XToTime(ruler->ClientWidth());
  // Inside the view: only the line moves, once (its own hint 13 is not followed again).
  auto* counting = static_cast<CountingRuler*>(ruler);
  counting->inverts = 0;
  ruler->SetNow(w / 2);
  EXPECT_EQ(counting->inverts, 2);
  EXPECT_EQ(ruler->GetNowTime(), w / 2);
  EXPECT_EQ(ruler->GetLeftTime(), 0);
  EXPECT_EQ(doc->GetSeq()->GetNow(), UTicksToTicks(w / 2));
  // While playing, the last tenth counts as past the end: the view jumps so the line sits a tenth
  // of the width from the left.
  g_bPlaying = TRUE;
  const LONGLONG t = w - w / 20;
  ruler->ShowNow(t);
  const LONGLONG tenth = static_cast<LONGLONG>(std::floor(static_cast<double>(w) * 0.1f + 0.5));
  EXPECT_NEAR(static_cast<double>(ruler->GetLeftTime()), static_cast<double>(t - tenth), static_cast<double>(T));
  // With Scroll Lock on the view stays.
  CXTimeRulerView::s_scrollLocked = KeyHeld;
  const LONGLONG left = ruler->GetLeftTime();
  ruler->ShowNow(left + 3 * w);
  EXPECT_EQ(ruler->GetLeftTime(), left);
  EXPECT_EQ(ruler->GetNowTime(), left + 3 * w);
  g_bPlaying = FALSE;
  // Hint 13 from another view moves the line; the ruler's own does not a second time.
  CXTimeRulerView::s_scrollLocked = NoKey;
  doc->NotifyViews(nullptr, 13, static_cast<LONG>(UTicksToTicks(left + w / 3)));
  EXPECT_EQ(ruler->GetNowTime(), static_cast<LONGLONG>(UTicksToTicks(left + w / 3)) * T);
}

}  // namespace
