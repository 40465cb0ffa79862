// The tempo graph's tools on a project: every gesture is one undoable step over its tick range,
// cancelling changes nothing, and the select tool's lasso zooms in the zoom tool mode.
#include "views/auxviews/tempo/tempotools.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/selection/trkevtsel.h"
#include "app/transport/timeruler.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "midi/transportedit.h"
#include "platform/ui/app.h"
#include "platform/ui/testing.h"
#include "platform/win/clock.h"
#include "view_fixture.h"
#include "views/auxviews/auxviewframes.h"
#include "views/auxviews/tempo/tempoview.h"
#include "views/auxviews/tempo/tempoviewframe.h"

namespace {

using Map = std::vector<std::pair<int, int>>;  // (tempo, tick)

class RecordingTransport final : public ITransportControl {
 public:
  BOOL IsRecording() override { return recording; }
  BOOL recording = FALSE;
};

// A project that the framework's test template hosts.
class ProjectDoc : public CKorvantaDoc {
 public:
  CBaseDocTemplate* GetDocTemplate() override { return m_template; }
  CBaseDocTemplate* m_template = nullptr;
};

class TempoToolsTest : public kvtest::ViewTest {
 protected:
  void SetUp() override {
    kvtest::ViewTest::SetUp();
    project_ = std::make_unique<ProjectDoc>();
    project_->m_bAutoDelete = FALSE;
    project_->m_template = template_;
    seq_ = project_->GetSeq();
    SetActiveSeq(seq_);
    kv::transport::InstallControl(&transport_);
    CBaseAppView* opened = GetTempoViewFactory().CreateView(project_.get(), nullptr);
    if (opened != nullptr) opened->ShowViewFrame(0);
    Pump();
    frame_ = dynamic_cast<CTempoViewMDIFrame*>(opened);
    ASSERT_NE(frame_, nullptr);
    frame_->MoveWindow(0, 0, 800, 560, TRUE);
    Pump();
    graph_ = frame_->GetGraph();
    ASSERT_NE(graph_, nullptr);
    CRect r;
    graph_->GetWindowRect(&r);
    graph_->GetParent()->ScreenToClient(&r);
    graph_->MoveWindow(r.left, r.top, 400, 390, TRUE);
    frame_->GetRuler()->ScrollTo(0);
    frame_->GetRuler()->m_grid.m_bOn = FALSE;  // the snapping test switches it on
    Pump();
    ASSERT_EQ(graph_->LeftTick(), 0);
  }
  void TearDown() override {
    if (frame_ != nullptr && ::IsWindow(frame_->GetSafeHwnd())) frame_->DestroyWindow();
    Pump();
    kv::transport::InstallControl(nullptr);
    SetActiveSeq(nullptr);
    kvtest::ViewTest::TearDown();
    project_.reset();
  }
  void SetMap(const Map& map) {
    TempoEntry first;
    first.tempo = map.front().first;
    ASSERT_TRUE(seq_->GetTempoMap()->ResetToTempo(seq_, first));
    for (std::size_t i = 1; i < map.size(); ++i) {
      TempoEntry e;
      e.tempo = map[i].first;
      e.tick = map[i].second;
      ASSERT_TRUE(seq_->GetTempoMap()->AddTempo(seq_, e, nullptr));
    }
  }
  Map Entries() {
    Map out;
    CTempoMap* map = seq_->GetTempoMap();
    for (int i = 0; i < map->GetCount(); ++i) out.emplace_back(map->GetEntry(i).tempo, map->GetEntry(i).tick);
    return out;
  }
  // A gesture through the graph's own mouse messages.
  void Stroke(std::vector<CPoint> points, UINT upFlags = 0) {
    graph_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(points.front().x, points.front().y));
    for (std::size_t i = 1; i < points.size(); ++i) {
      graph_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(points[i].x, points[i].y));
    }
    graph_->SendMessage(WM_LBUTTONUP, upFlags, MAKELPARAM(points.back().x, points.back().y));
  }
  void Tool(UINT command) { graph_->SendMessage(WM_COMMAND, command, 0); }
  // Undo and redo give back the maps before and after, entry by entry.
  void ExpectExactUndo(const Map& before, const Map& after) {
    ASSERT_TRUE(project_->GetUndoHistory().Undo());
    EXPECT_EQ(Entries(), before);
    ASSERT_TRUE(project_->GetUndoHistory().Redo());
    EXPECT_EQ(Entries(), after);
  }
  std::pair<int, int> Selection() {
    CTrkEvtSelection* selection = project_->GetDocSelection()->GetSelection();
    CXTime a(seq_->GetTimeServer());
    CXTime b(seq_->GetTimeServer());
    selection->GetStartTime(a);
    selection->GetEndTime(b);
    return {UTicksToTicks(a.GetUTicks()), UTicksToTicks(b.GetUTicks())};
  }
  int Row(int tempo) const { return graph_->YOfTempo(tempo); }

  std::unique_ptr<ProjectDoc> project_;
  CSeq* seq_ = nullptr;
  RecordingTransport transport_;
  CTempoViewMDIFrame* frame_ = nullptr;
  CTempoView* graph_ = nullptr;
};

TEST_F(TempoToolsTest, ADrawClickAndAHorizontalStrokeAddOneChangeEachAsOneStep) {
  SetMap({{12000, 0}});
  Tool(32814);
  EXPECT_EQ(graph_->GetTool(), 6);
  const Map before = Entries();
  const int row = Row(10000);
  Stroke({CPoint(100, row)});
  const int tick = graph_->TickOfX(100);
  ASSERT_EQ(Entries(), (Map{{12000, 0}, {graph_->TempoOfY(row), tick}}));
  EXPECT_EQ(project_->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(project_->GetUndoHistory().GetAt(0)->GetName(), "Tempi einzeichnen");
  ExpectExactUndo(before, Entries());
  // A stroke along one row over the change just made replaces it by one at the stroke's start.
  const Map one = Entries();
  Stroke({CPoint(80, row - 10), CPoint(90, row - 10), CPoint(110, row - 10), CPoint(130, row - 10)});
  EXPECT_EQ(Entries(), (Map{{12000, 0}, {graph_->TempoOfY(row - 10), graph_->TickOfX(80)}}));
  ExpectExactUndo(one, Entries());
  // Drawing below the row of 8.00 adds 8.00.
  Stroke({CPoint(300, 385)});
  EXPECT_EQ(Entries().back(), std::make_pair(800, graph_->TickOfX(300)));
}

TEST_F(TempoToolsTest, SnappedColumnsOnOneTickKeepTheLaterValue) {
  SetMap({{12000, 0}});
  CTimeRulerView* ruler = frame_->GetRuler();
  ruler->m_grid.m_bOn = TRUE;
  ruler->m_grid.m_nResolution = 3840;
  ASSERT_EQ(ruler->m_grid.Snap(graph_->TickOfX(101)), ruler->m_grid.Snap(graph_->TickOfX(103)));
  Tool(32814);
  Stroke({CPoint(101, Row(10000)), CPoint(103, Row(9000))});
  const int snapped = ruler->m_grid.Snap(graph_->TickOfX(101));
  EXPECT_EQ(Entries(), (Map{{12000, 0}, {graph_->TempoOfY(Row(9000)), snapped}}));
  ruler->m_grid.m_bOn = FALSE;
}

TEST_F(TempoToolsTest, TheLineAddsOneChangePerRowAndAHorizontalLineOne) {
  SetMap({{12000, 0}});
  Tool(32815);
  Stroke({CPoint(50, Row(10000)), CPoint(150, Row(10000))});
  EXPECT_EQ(Entries(), (Map{{12000, 0}, {graph_->TempoOfY(Row(10000)), graph_->TickOfX(50)}}));
  const Map before = Entries();
  // A line down 4 rows over 8 columns: a change every other column.
  const int y = Row(15000);
  Stroke({CPoint(200, y), CPoint(208, y + 4)});
  const Map after = Entries();
  ASSERT_EQ(after.size(), before.size() + 5);
  for (int k = 0; k <= 4; ++k) {
    EXPECT_EQ(after[before.size() + static_cast<std::size_t>(k)], std::make_pair(graph_->TempoOfY(y + k), graph_->TickOfX(200 + 2 * k)));
  }
  ExpectExactUndo(before, after);
}

TEST_F(TempoToolsTest, EraseKeepsTheFirstChangeAndTheCurveTakesTheTempoBefore) {
  SetMap({{12000, 0}, {9000, 960}, {15000, 1920}, {11000, 100000}});
  Tool(32813);
  const Map before = Entries();
  Stroke({CPoint(0, 100), CPoint(graph_->XOfTick(2000), 200)});
  EXPECT_EQ(Entries(), (Map{{12000, 0}, {11000, 100000}}));
  ExpectExactUndo(before, Entries());
}

TEST_F(TempoToolsTest, EscapeDeleteOrALostCaptureMidGestureChangeNothing) {
  SetMap({{12000, 0}, {9000, 960}});
  const Map before = Entries();
  for (UINT tool : {32814u, 32815u, 32813u}) {
    Tool(tool);
    for (int way = 0; way < 3; ++way) {
      graph_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 100));
      graph_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 150));
      ASSERT_EQ(::GetCapture(), graph_->GetSafeHwnd()) << tool;
      if (way == 0) graph_->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
      if (way == 1) graph_->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
      if (way == 2) graph_->SendMessage(WM_CANCELMODE, 0, 0);
      EXPECT_NE(::GetCapture(), graph_->GetSafeHwnd()) << tool << " " << way;
      graph_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 150));
      EXPECT_EQ(Entries(), before) << tool << " " << way;
    }
  }
  EXPECT_EQ(project_->GetUndoHistory().GetCount(), 0);
  // While recording the draw tools ignore the button.
  transport_.recording = TRUE;
  Tool(32814);
  Stroke({CPoint(100, 100)});
  EXPECT_EQ(Entries(), before);
  transport_.recording = FALSE;
}

TEST_F(TempoToolsTest, ASelectDragUnderThreePixelsIsAClickAndADragSelectsItsTicks) {
  Tool(32810);
  EXPECT_EQ(graph_->GetTool(), 5);
  Stroke({CPoint(100, 100), CPoint(102, 140)});
  const int at = graph_->TickOfX(100);
  EXPECT_EQ(Selection(), std::make_pair(at, at));
  Stroke({CPoint(100, 100), CPoint(150, 100), CPoint(60, 120)});
  EXPECT_EQ(Selection(), std::make_pair(graph_->TickOfX(60), graph_->TickOfX(100)));
  // Shift moves the nearer end.
  graph_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(90, 100));
  graph_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(90, 100));
  EXPECT_EQ(Selection(), std::make_pair(graph_->TickOfX(60), graph_->TickOfX(90)));
  // A cancelled drag keeps the selection.
  graph_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 100));
  graph_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(300, 100));
  graph_->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(Selection(), std::make_pair(graph_->TickOfX(60), graph_->TickOfX(90)));
}

TEST_F(TempoToolsTest, ASelectDragBeyondAnEdgeScrollsTheGraphThatWay) {
  Tool(32810);
  CTimeRulerView* ruler = frame_->GetRuler();
  ruler->ScrollTo(96000);
  Pump();
  ASSERT_EQ(graph_->LeftTick(), 96000);
  graph_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
  graph_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-20, 100));
  EXPECT_LT(graph_->LeftTick(), 96000);
  EXPECT_EQ(ruler->GetLeft(), graph_->LeftTick());
  const int left = graph_->LeftTick();
  graph_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 100));
  EXPECT_GT(graph_->LeftTick(), left);
  graph_->SetTopTempo(20000);
  graph_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, -5));
  EXPECT_GT(graph_->GetTopTempo(), 20000);
  graph_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 0));
  // The drag selected from the anchor's tick to the edge's.
  const std::pair<int, int> range = Selection();
  EXPECT_LT(range.first, range.second);
}

// Held past an edge, the drag goes on scrolling: the move comes again after 100 ms while the
// button stays down, and no more after it came up.
TEST_F(TempoToolsTest, ADragHeldPastAnEdgeGoesOnScrollingEveryHundredMilliseconds) {
  kv::ManualClock clock(100000);
  kv::ScopedClockForTesting use(clock);
  Tool(32810);
  frame_->GetRuler()->ScrollTo(96000);
  Pump();
  graph_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
  graph_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-20, 100));
  const int first = graph_->LeftTick();
  ASSERT_LT(first, 96000);
  clock.Advance(99);
  Pump();
  EXPECT_EQ(graph_->LeftTick(), first) << "not before 100 ms";
  clock.Advance(1);
  Pump();
  const int second = graph_->LeftTick();
  EXPECT_LT(second, first);
  clock.Advance(100);
  Pump();
  EXPECT_LT(graph_->LeftTick(), second);
  graph_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(-20, 100));
  const int released = graph_->LeftTick();
  clock.Advance(100);
  Pump();
  clock.Advance(100);
  Pump();
  EXPECT_EQ(graph_->LeftTick(), released);
}

// Each tool's cursor over the graph, asked for by the window and shown on a move: the pencil,
// the eraser, the cross of the line, the arrow of select and the lasso of the zoom tool.
TEST_F(TempoToolsTest, EachToolShowsItsOwnCursor) {
  struct Case {
    UINT command;
    bool zoom;
    const char* name;  // of a drawn cursor, else null
    LPCSTR system;
  };
  const Case cases[] = {{32814, false, "PENCIL", nullptr},
                        {32813, false, "ERASER", nullptr},
                        {32815, false, nullptr, IDC_CROSS},
                        {32810, false, nullptr, IDC_ARROW},
                        {32810, true, "LASSOZOOM", nullptr}};
  const HCURSOR wait = ::LoadCursorA(nullptr, IDC_WAIT);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << (c.zoom ? " zoom" : ""));
    Tool(c.command);
    graph_->SetZoomTool(c.zoom);
    const HCURSOR expected = c.name != nullptr ? ::LoadCursorA(AfxGetResourceHandle(), c.name) : ::LoadCursorA(nullptr, c.system);
    ::SetCursor(wait);
    graph_->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(graph_->GetSafeHwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(::GetCursor(), expected);
    EXPECT_EQ(kv::ui::testing::ShownCursorName(), c.name != nullptr ? c.name : "");
    ::SetCursor(wait);
    graph_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
    EXPECT_EQ(::GetCursor(), expected);
  }
  graph_->SetZoomTool(false);
}

TEST_F(TempoToolsTest, LassoModesZoomTheRulerTheGraphOrBoth) {
  CTimeRulerView* ruler = frame_->GetRuler();
  struct Case {
    int mode;
    bool ruler;
    bool graph;
  };
  for (const Case& c : {Case{0, true, true}, Case{1, false, true}, Case{2, true, false}}) {
    ruler->SetZoom(1);
    ruler->ScrollTo(0);
    graph_->SetVerticalZoom(64.0f);
    graph_->SetTopTempo(25000);
    Pump();
    const int zoom = ruler->GetZoom();
    graph_->SendMessage(WM_COMMAND, 33119, 0);
    ASSERT_TRUE(graph_->IsZoomToolOn());
    graph_->SetLassoMode(c.mode);
    Stroke({CPoint(100, 100), CPoint(200, 200)});
    EXPECT_EQ(ruler->GetZoom() != zoom, c.ruler) << c.mode;
    EXPECT_EQ(graph_->GetUnitsPerPixel() != 64, c.graph) << c.mode;
    if (c.graph) EXPECT_EQ(graph_->GetTopTempo(), 25000 - 100 * 64) << c.mode;
    // A lasso zoom leaves the zoom tool mode and the previous tool comes back.
    EXPECT_FALSE(graph_->IsZoomToolOn()) << c.mode;
  }
  // The right button cycles the lasso mode while the left is held.
  graph_->SendMessage(WM_COMMAND, 32814, 0);
  graph_->SendMessage(WM_COMMAND, 33119, 0);
  EXPECT_EQ(graph_->GetTool(), 5);
  graph_->SetLassoMode(2);
  graph_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
  graph_->SendMessage(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(120, 120));
  EXPECT_EQ(graph_->GetLassoMode(), 0);
  graph_->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  graph_->SendMessage(WM_COMMAND, 33119, 0);
  EXPECT_EQ(graph_->GetTool(), 6);
}

}  // namespace
