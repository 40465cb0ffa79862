// The tool pane base and the mouse tool base, on test panes below the time ruler in a test frame
// whose 3 x 2 splitter holds the ruler at row 0, column 1.
#include "ruler_frame.h"

#include <memory>

#include "app/document/korvantadoc.h"
#include "app/ruler/xtimeruler.h"
#include "app/selection/shapecache.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/splitterex.h"
#include "app/shell/transportflags.h"
#include "base/threadmsg.h"
#include "base/ui/uiservices.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/ui/recorder.h"
#include "views/trackview/mousetool.h"
#include "views/trackview/toolview.h"
#include "views/trackview/tvbaseview.h"
#include "views/trackview/tvstate.h"

namespace {

constexpr LONGLONG T = kUTicksPerTick;
constexpr int kRow = 20;

// A time pane of rows 20 pixels high.
class TestToolPane : public CView, public CToolView {
  DECLARE_DYNCREATE(TestToolPane)
 public:
  void OnDraw(CDC*) override {}
  CTrackViewFrame* GetFrame() override { return nullptr; }
  void DeselectAll() override {}
  void GetRowRect(int row, RECT* out) override { *out = CRect(0, row * kRow, m_rcClient.right, (row + 1) * kRow); }
  CTrack* GetTrackAt(int, int) override { return nullptr; }
  CShapeCache* FindRowCache(int, CStream*) override { return nullptr; }
  bool GetRowCaches(int, ShapeCacheList**, RECT*) override { return false; }
  void GetStreamRect(CStream*, RECT*) override {}
  LONGLONG XToSample(int) override { return 0; }
  int SampleToX(LONGLONG) override { return 0; }
  int TicksToPixels(int ticks) override { return m_pRuler != nullptr ? m_pRuler->TicksToPixels(ticks) : 0; }
  int PixelsToTicks(int pixels) override { return m_pRuler != nullptr ? m_pRuler->PixelsToTicks(pixels) : 0; }
  double YToValue(int, int) override { return 0.0; }
  int ValueToY(int, double) override { return 0; }
  int RowsHeight(int n) override { return n * kRow; }
  int YToRow(int y) override { return y / kRow; }
  int RowToY(int row) override { return row * kRow; }
  int GetRowHeight(int) override { return kRow; }
  int GetVisibleRowsBefore(int row) override { return row; }
  int GetShownRow(int position) override { return position; }
  int TrackIndexToRow(int) override { return -1; }
  int RowToTrackIndex(int) override { return -1; }
  void InvalidateRange(int, LONGLONG, LONGLONG, const RECT*, const RECT*) override {}
  void InvalidateRow(int, const RECT*) override {}
  void ClearClipSelection() override {}
  void SetRangeSelecting() override { m_bRangeSelecting = TRUE; }
  void InvertRange(const ToolViewRange&) override {}
  void SnapToZeroCrossings(ToolViewRange*) override {}
  void GetChannelExtent(int, int) override {}
};
IMPLEMENT_DYNCREATE(TestToolPane, CView)

class PlainPane : public CView {
  DECLARE_DYNCREATE(PlainPane)
 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(PlainPane, CView)

class ToolViewTest : public kvtest::RulerFrameTest {
 protected:
  void SetUp() override {
    kvtest::RulerFrameTest::SetUp();
    MakeFrame([](int r, int c) -> const CRuntimeClass* {
      if (c == 0) return RUNTIME_CLASS(PlainPane);
      return r == 0 ? nullptr : RUNTIME_CLASS(TestToolPane);
    });
    pane = dynamic_cast<TestToolPane*>(split->GetPane(1, 1));
    ASSERT_NE(pane, nullptr);
    pane->SetRuler(ruler);
    pane->GetClientRect(&pane->m_rcClient);
  }
  void TearDown() override {
    g_bRecording = FALSE;
    kvtest::RulerFrameTest::TearDown();
  }

  TestToolPane* pane = nullptr;
};

TEST_F(ToolViewTest, TimeOfXAndSnappedRanges) {
  EXPECT_EQ(pane->XToTime(-10, FALSE), ruler->XToTime(-10));
  EXPECT_EQ(pane->XToTime(-10, TRUE), 0);
  EXPECT_EQ(pane->XToTime(10, FALSE), ruler->XToTime(10));
  EXPECT_LT(pane->XToTime(-10, FALSE), 0);
  CSnapGrid& grid = ruler->GetSnapGrid();
  ASSERT_EQ(grid.m_nResolution, 3840);  // set at the ruler's first update
  grid.m_nResolution = 960;
  struct Case {
    LONGLONG start, end, snappedStart, snappedEnd;
  };
  for (const Case c : {Case{960 * T, 3840 * T, 960 * T, 3840 * T}, Case{0, 960 * T, 0, 960 * T},
                       Case{1000 * T, 3000 * T, 960 * T, 3840 * T}, Case{-5 * T, 100 * T, 0, 960 * T}, Case{1919 * T, 961 * T + 1, 960 * T, 1920 * T}}) {
    ToolViewRange range;
    range.start = c.start;
    range.end = c.end;
    pane->SnapRange(&range, 3);
    EXPECT_EQ(range.start, c.snappedStart) << c.start / T;
    EXPECT_EQ(range.end, c.snappedEnd) << c.end / T;
  }
  // Without flags both ends go to the nearest grid point.
  ToolViewRange range;
  range.start = 1000 * T;
  range.end = 3000 * T;
  pane->SnapRange(&range, 0);
  EXPECT_EQ(range.start, 960 * T);
  EXPECT_EQ(range.end, 2880 * T);
}

// A strips pane with its own strip states: five rows, the third hidden.
class TestStripsPane : public CTVBaseView {
 public:
  TestStripsPane() {
    for (int i = 0; i < 5; ++i) {
      StripState state;
      state.shown = i == 2 ? 0 : 1;
      states.Insert(0, i, &state);
    }
  }
  CTVStateManager* GetStateManager() const override { return &states; }
  mutable CTVStateManager states;
};

TEST_F(ToolViewTest, DraggedRangesAndTheirRectangles) {
  TestStripsPane strips;
  pane->m_pStripsPane = &strips;
  ToolViewDragged dragged;
  dragged.range.start = 0;
  dragged.range.end = 960 * T;
  dragged.rows = 2;
  dragged.grabRow = 1;
  dragged.grabTime = 100 * T;
  struct Case {
    int x, row, top, bottom;
    LONGLONG start;
  };
  for (const Case c : {Case{50, 3, 2, 4, ruler->XToTime(50) - 100 * T}, Case{50, 7, 4, 6, ruler->XToTime(50) - 100 * T},
                       Case{0, 0, 0, 2, 0}}) {
    ToolViewRange out;
    pane->DragRangeAt(&out, c.x, c.row, dragged);
    EXPECT_EQ(out.top, c.top) << c.row;
    EXPECT_EQ(out.bottom, c.bottom) << c.row;
    EXPECT_EQ(out.start, c.start) << c.row;
    EXPECT_EQ(out.end, c.start + 960 * T) << c.row;
  }
  // Rows past the last shown one count 18 pixels each; a time past the right edge goes 10 beyond.
  ToolViewRange range;
  range.start = 960 * T;
  range.end = 100000 * 960 * T;
  range.top = 1;
  range.bottom = 5;
  CRect r;
  pane->RangeToRect(&r, range);
  EXPECT_EQ(r, CRect(ruler->TimeToX(960 * T), 20, pane->m_rcClient.Width() + 10, 4 * 20 + 2 * 18));
  range.end = 2 * 960 * T;
  range.bottom = 2;
  pane->RangeToRect(&r, range);
  EXPECT_EQ(r, CRect(ruler->TimeToX(960 * T), 20, ruler->TimeToX(2 * 960 * T), 60));
  // Without the frame's strip states the row band is left alone.
  ToolViewRange band;
  band.top = 7;
  pane->GetRowBand(&band, 50);
  EXPECT_EQ(band.top, 7);
  pane->m_pStripsPane = nullptr;
}

TEST_F(ToolViewTest, LastNodeHitTolerances) {
  ITimeConvert* converter = doc->GetSeq()->GetTimeServer();
  auto atSample = [&](LONGLONG samples) {
    CXTime t(converter);
    t.SetSamples(samples, 0);
    return t;
  };
  CShapeCache cache;
  EXPECT_FALSE(pane->HitsLastNode(&cache, 0, 0.5));
  CXTimeCache time;
  time.Set(atSample(44100));
  CShapeCacheItem node;
  node.Set(3, time, 0.5, 0, true);
  cache.m_nodes.push_back(node);
  ASSERT_EQ(pane->m_nHorizontalSnap, 1000);
  struct Case {
    LONGLONG samples;
    double value;
    bool hit;
  };
  for (const Case c : {Case{44100, 0.5, true}, Case{44100 + 999, 0.5, true}, Case{44100 - 999, 0.46, true},
                       Case{44100 + 1000, 0.5, false}, Case{44100 - 1000, 0.5, false}, Case{44100, 0.55, false}}) {
    EXPECT_EQ(pane->HitsLastNode(&cache, atSample(c.samples).GetUTicks(), c.value), c.hit) << c.samples << " " << c.value;
  }
  cache.m_nodes.back().m_kind = 1;  // not a segment end
  EXPECT_FALSE(pane->HitsLastNode(&cache, atSample(44100).GetUTicks(), 0.5));
}

TEST_F(ToolViewTest, AutoScrollWaitsForAFirstStepAndThenRepeatsWhileResting) {
  ASSERT_TRUE(split->ScrollViewTo(ruler, SB_THUMBPOSITION, -1, 19200, TRUE));
  const LONGLONG origin = pane->m_tOrigin;
  ASSERT_GT(origin, 0);
  pane->ResetAutoScroll();
  pane->m_lastMouse = CPoint(10, 50);
  pane->m_dragAnchor = CPoint(100, 50);
  EXPECT_FALSE(pane->AutoScroll(pane, CPoint(10, 50), TRUE, FALSE, 24));  // first move
  EXPECT_FALSE(pane->AutoScroll(pane, CPoint(10, 50), TRUE, FALSE, 24));  // resting, no step yet
  EXPECT_EQ(pane->m_tOrigin, origin);
  EXPECT_TRUE(pane->AutoScroll(pane, CPoint(8, 50), TRUE, FALSE, 24));  // further left
  EXPECT_LT(pane->m_tOrigin, origin);
  EXPECT_EQ(pane->m_dragAnchor.x, 110);
  EXPECT_EQ(dynamic_cast<TestToolPane*>(split->GetPane(2, 1))->m_tOrigin, pane->m_tOrigin);
  const LONGLONG after = pane->m_tOrigin;
  EXPECT_TRUE(pane->AutoScroll(pane, CPoint(8, 50), TRUE, FALSE, 24));  // resting after a step
  EXPECT_LT(pane->m_tOrigin, after);
  // Not a pane of a splitter: nothing.
  TestToolPane lonely;
  EXPECT_FALSE(lonely.AutoScroll(&lonely, CPoint(0, 0), FALSE, FALSE, 24));
}

TEST_F(ToolViewTest, MeasureLinesFiveApartFallOnOddMeasures) {
  ruler->SetZoom(1.25f);  // a 4/4 measure is 5 pixels
  kv::ui::CRecordingDC dc(200, 50);
  kv::ui::DrawRecorder recorder;
  kv::ui::SetDcRecorder(dc.GetSafeHdc(), &recorder);
  pane->DrawMeasureLines(&dc, doc->GetSeq()->GetMeterMap(), CRect(0, 0, 200, 50), 3840 * T, 5 * 3840 * T);
  // Measure 2 is at x 0: lines at measures 1, 3 and 5, from top to bottom.
  EXPECT_EQ(recorder.Lines({"MoveTo", "LineTo"}),
            (std::vector<std::string>{"MoveTo(-5,0)", "LineTo(-5,50)", "MoveTo(5,0)", "LineTo(5,50)", "MoveTo(15,0)", "LineTo(15,50)"}));
  // Wider measures: every one.
  ruler->SetZoom(10.0f);
  recorder.Clear();
  pane->DrawMeasureLines(&dc, doc->GetSeq()->GetMeterMap(), CRect(0, 0, 200, 50), 0, 2 * 3840 * T);
  EXPECT_EQ(recorder.Lines({"MoveTo"}), (std::vector<std::string>{"MoveTo(0,0)", "MoveTo(40,0)", "MoveTo(80,0)"}));
  kv::ui::SetDcRecorder(dc.GetSafeHdc(), nullptr);
}

TEST_F(ToolViewTest, SecondPressKeepsTheFirstModifiersButTakesTheNewPoint) {
  CMouseTool tool(CMouseTool::kEnvelope, nullptr, doc.get(), pane);
  EXPECT_EQ(tool.m_press.x, -1);
  EXPECT_FALSE(tool.OnMouseMove(pane, MK_CONTROL, 5, 5));  // no gesture: keys follow every move
  EXPECT_EQ(tool.m_nCtrl, static_cast<UINT>(MK_CONTROL));
  EXPECT_FALSE(tool.OnLButtonDown(pane, MK_SHIFT, 30, 45));
  EXPECT_EQ(tool.m_nShift, static_cast<UINT>(MK_SHIFT));
  EXPECT_EQ(tool.m_nCtrl, 0u);
  EXPECT_EQ(pane->m_nButtonTool, CMouseTool::kEnvelope);
  EXPECT_FALSE(tool.OnRButtonDown(pane, MK_CONTROL, 50, 65));
  EXPECT_EQ(tool.m_nShift, static_cast<UINT>(MK_SHIFT));
  EXPECT_EQ(tool.m_nCtrl, 0u);
  EXPECT_EQ(tool.m_press.x, 50);
  EXPECT_EQ(tool.m_press.row, 3);
  EXPECT_EQ(tool.m_press.time, ruler->XToTime(50));
  EXPECT_EQ(tool.m_lastPoint, CPoint(50, 65));
  tool.OnMouseMove(pane, MK_CONTROL, 60, 65);  // during the gesture the keys stay
  EXPECT_EQ(tool.m_nCtrl, 0u);
  EXPECT_FALSE(tool.OnLButtonUp(pane, 0, 60, 65));
  EXPECT_FALSE(tool.m_bButtonDown);
  EXPECT_EQ(tool.m_nShift, 0u);
  EXPECT_EQ(pane->m_nButtonTool, 0);
}

TEST_F(ToolViewTest, TrackCommandsNeedATrackAndNoRecording) {
  CSeq* seq = doc->GetSeq();
  CTrkEvtSelection selection(seq, doc.get());
  EXPECT_FALSE(CanEditTracks(&selection));  // no tracks at all
  ASSERT_NE(CTrack::Create(seq, 0, 0), nullptr);
  doc->RebuildTrackMap();
  EXPECT_TRUE(CanEditTracks(&selection));  // the current track exists
  g_bRecording = TRUE;
  EXPECT_FALSE(CanEditTracks(&selection));
}

}  // namespace
