// The envelope tool in the bus data pane: hit tests against the row's node cache, presses, drags
// with their bounds, value landmarks and snapping, the one undo step of a drag, Esc, the gap
// fill, the lasso, and the segment and node menus with their edits.
#include "app/shell/splitterex.h"
#include "views/trackview/tests/envelopetool_fixture.h"

namespace {

// A group without a plug-in connection: the tip names its parameter "Verwaist".
class OrphanGroup final : public kvtest::ConnectionGroupStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

// Nodes within the border (inclusive) are kind 1, the virtual nodes kind 2; a shape segment within
// the border of its value is kind 2, a flat gap kind 3, a shape missed in y nothing; a stored
// border of 0 behaves as 1.
TEST_F(EnvelopeToolTest, HitKindsAndTheBorder) {
  const int a = X(Sample(40)), b = X(Sample(120)), c = X(Sample(200));
  struct Case {
    int x, y, kind;
    const char* what;
  };
  const Case cases[] = {
      {a, Y(0.25), 1, "the first shape's start"},
      {a + 3, Y(0.25) - 3, 1, "three pixels off in both directions"},
      {b, Y(0.75), 1, "the first shape's end"},
      {(a + b) / 2, Y(0.5), 2, "the middle of the linear shape"},
      {(a + b) / 2, Y(0.5) + 4, 0, "the shape missed in y is no gap"},
      {(b + c) / 2, Y(0.75), 3, "the gap after the first shape"},
      {(b + c) / 2, Y(0.75) + 5, 0, "above the gap"},
      {10, Y(0.25), 3, "before the first shape, flat at its start value"},
      {290, Y(0.5), 3, "after the last shape"},
      {a, kHeight + 40, 0, "below the rows"},
  };
  for (const Case& t : cases) {
    EnvelopeHit hit;
    EXPECT_EQ(tool->HitTest(t.x, t.y, &hit), t.kind) << t.what;
    if (t.kind != 0) EXPECT_EQ(hit.stream, stream) << t.what;
  }
  EnvelopeHit hit;
  ASSERT_EQ(tool->HitTest(a, Y(0.25), &hit), 1);
  EXPECT_EQ(hit.node->m_eventIndex, 0);
  EXPECT_EQ(hit.node->m_kind, 2);

  const struct {
    DWORD stored;
    int border;
  } borders[] = {{0, 1}, {1, 1}, {5, 5}};
  for (const auto& t : borders) {
    CAppRegKey("ToolView", TRUE).SetDword("EnvelopeHitTestBorder", t.stored);
    CEnvelopeTool other(doc.get(), data);
    EXPECT_EQ(other.GetHitBorder(), t.border) << t.stored;
  }
  CAppRegKey("ToolView", TRUE).SetDword("EnvelopeHitTestBorder", 3);
  CEnvelopeTool narrow(doc.get(), data);
  EXPECT_EQ(narrow.GetHitBorder(), 3);
}

// A node dragged 20 pixels up is one step "Event modifizieren"; undo gives every event back as it
// was, redo repeats the drag.
TEST_F(EnvelopeToolTest, ANodeDragIsOneStepThatUndoAndRedoExchange) {
  const std::vector<StoredShape> before = Shapes();
  const int steps = Steps();
  const int x = X(Sample(120)), y = Y(0.75);
  Drag(x, y, x, y - 20);
  ASSERT_EQ(Steps(), steps + 1);
  EXPECT_NE(doc->GetUndoHistory().GetUndoMenuText().find("Event modifizieren"), std::string::npos)
      << doc->GetUndoHistory().GetUndoMenuText();
  const std::vector<StoredShape> after = Shapes();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NEAR(std::get<3>(after[0]), 0.95, 1e-9);
  EXPECT_EQ(std::get<1>(after[0]), std::get<1>(before[0]));
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(tool->GetDragMode(), CEnvelopeTool::kIdle);
  EXPECT_FALSE(tool->HasPendingEdit());
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Shapes(), before);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Shapes(), after);
}

// Under 3 pixels nothing is dragged; the timer starts a drag only where the pane forwards it,
// which the bus pane does not; Esc during a drag rolls it back and adds no step.
TEST_F(EnvelopeToolTest, SmallMovesTheTimerAndEscChangeNothing) {
  const std::vector<StoredShape> before = Shapes();
  const int steps = Steps();
  const int x = X(Sample(120)), y = Y(0.75);
  Down(x, y);
  EXPECT_EQ(tool->GetDragMode(), CEnvelopeTool::kPressed);
  Move(x + 2, y - 2);
  EXPECT_EQ(tool->GetDragMode(), CEnvelopeTool::kPressed);
  data->SendMessage(WM_TIMER, CEnvelopeTool::kTimerDrag, 0);
  EXPECT_EQ(tool->GetDragMode(), CEnvelopeTool::kPressed);
  Up(x + 2, y - 2);
  EXPECT_EQ(Shapes(), before);
  EXPECT_EQ(Steps(), steps);

  // Where the timer is forwarded it starts the drag.
  Paint();
  Down(x, y);
  tool->OnTimer(data, CEnvelopeTool::kTimerDrag);
  EXPECT_EQ(tool->GetDragMode(), CEnvelopeTool::kDragging);
  Move(x, y - 30);
  EXPECT_TRUE(tool->HasPendingEdit());
  EXPECT_NE(Shapes(), before);
  EXPECT_TRUE(tool->OnKeyDown(data, VK_ESCAPE, 1, 0));
  EXPECT_EQ(tool->GetDragMode(), CEnvelopeTool::kIdle);
  EXPECT_FALSE(tool->HasPendingEdit());
  EXPECT_EQ(Shapes(), before);
  Up(x, y - 30);
  EXPECT_EQ(Shapes(), before);
  EXPECT_EQ(Steps(), steps);
}

// The single dragged node's value by the pointer's pixel: the row's top 1.0, its bottom 0.0, its
// middle 0.5, and on a volume envelope bottom - round(0.8 h) exactly 101/127; elsewhere the
// pixel's position.
TEST_F(EnvelopeToolTest, ValueLandmarks) {
  const struct {
    int y;
    double value;
  } cases[] = {{0, 1.0}, {-15, 1.0}, {kHeight, 0.0}, {kHeight + 30, 0.0}, {kHeight / 2, 0.5},
               {kHeight - 80, 101.0 / 127.0}, {30, 0.7}};
  for (const auto& t : cases) {
    SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
    const int x = X(Sample(120));
    Drag(x, Y(0.75), x, t.y);
    const std::vector<StoredShape> after = Shapes();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_DOUBLE_EQ(std::get<3>(after[0]), t.value) << t.y;
  }
}

// Selected nodes stop at an unselected neighbour; a segment drag never moves time; Shift keeps
// the times of a node drag.
TEST_F(EnvelopeToolTest, DragBoundsSegmentsAndShift) {
  const LONGLONG nextStart = Sample(200), firstStart = Sample(40);
  const int x = X(Sample(120)), y = Y(0.75);
  Drag(x, y, 290, y);
  EXPECT_EQ(std::get<1>(Shapes()[0]), nextStart);
  Drag(X(nextStart), y, 5, y);
  EXPECT_EQ(std::get<1>(Shapes()[0]), firstStart) << "the shape's end stops at its start";

  SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
  const std::vector<StoredShape> before = Shapes();
  const int mid = (X(Sample(40)) + X(Sample(120))) / 2;
  Drag(mid, Y(0.5), mid + 40, Y(0.5) - 10);
  std::vector<StoredShape> after = Shapes();
  EXPECT_EQ(std::get<0>(after[0]), std::get<0>(before[0]));
  EXPECT_EQ(std::get<1>(after[0]), std::get<1>(before[0]));
  EXPECT_NEAR(std::get<2>(after[0]), 0.35, 1e-9);
  EXPECT_NEAR(std::get<3>(after[0]), 0.85, 1e-9);

  SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
  shiftDown = TRUE;
  Drag(x, y, x + 30, y - 10);
  shiftDown = FALSE;
  after = Shapes();
  EXPECT_EQ(std::get<1>(after[0]), std::get<1>(before[0]));
  EXPECT_NEAR(std::get<3>(after[0]), 0.85, 1e-9);
}

// The value tip: shown while hovering over a node with the bus parameter's name and the value's
// text; a plug-in parameter that no plug-in connection of its group describes reads "Verwaist";
// hint 22 makes the tool read the parameter again.
TEST_F(EnvelopeToolTest, TheValueTipNamesTheParameterAndItsValue) {
  const int x = X(Sample(120)), y = Y(0.75);
  data->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  ASSERT_TRUE(tool->GetValueTip().IsShown());
  CString value;
  FormatParamValue(value, 0.75f, nullptr, PARAMTYPE_GAIN, 0, CONTAINER_MAIN);
  EXPECT_EQ(tool->GetValueTip().GetText(), std::string("Gesamtlautstärke: ") + value.GetString());
  ASSERT_NE(tool->GetValueTip().GetWindow(), nullptr);
  char name[128] = {};
  ::GetWindowTextA(tool->GetValueTip().GetWindow(), name, sizeof name);
  EXPECT_EQ(std::string(name), tool->GetValueTip().GetText());
  data->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y + 30));
  EXPECT_FALSE(tool->GetValueTip().IsShown());

  OrphanGroup group;
  auto* connection = static_cast<kvtest::FakeEnvelopeConnection*>(stream->GetEnvelopeConnection());
  const GUID parameter = connection->parameterType;
  connection->parameterType = kv::param::kPluginContainer;
  connection->group = &group;
  tool->SetValueTipStream(stream);
  EXPECT_EQ(tool->FormatValueTip(0.75).find("Gesamtlautst"), 0u) << "the stream's data were kept";
  tool->OnUpdate(data, 22, nullptr);
  tool->SetValueTipStream(stream);
  EXPECT_EQ(tool->FormatValueTip(0.75), "Gain: Verwaist");
  connection->parameterType = parameter;
  connection->group = nullptr;
}

// A node's default display position: (neutral - min) / (max - min); without a range 101/127 for
// the volume kinds, else the middle.
TEST(EnvelopeToolDefaults, ResetPositions) {
  const struct {
    float min, max, neutral;
    GUID parameter;
    double position;
  } cases[] = {{0.0f, 10.0f, 5.0f, GUID{}, 0.5},
               {-10.0f, 10.0f, 5.0f, kv::param::kPanA, 0.75},
               {0.0f, 2.0f, 0.0f, kv::param::kGainA, 0.0},
               {0.0f, 0.0f, 0.0f, kv::param::kGainA, 101.0 / 127.0},
               {1.0f, 1.0f, 1.0f, kv::param::kGainB, 101.0 / 127.0},
               {0.0f, 0.0f, 0.0f, kv::param::kGainC, 101.0 / 127.0},
               {0.0f, 0.0f, 0.0f, kv::param::kPanA, 0.5}};
  for (const auto& t : cases) {
    MP_PARAMINFO info{};
    info.mpdMinValue = t.min;
    info.mpdMaxValue = t.max;
    info.mpdNeutralValue = t.neutral;
    EXPECT_DOUBLE_EQ(CEnvelopeTool::DefaultPosition(info, t.parameter), t.position) << t.min << " " << t.max;
  }
}

// Removing a shape's start node leaves a jump at its end, removing its end node a jump at its
// start; either is one step "Knoten entfernen"; while recording the node menu greys its edits.
TEST_F(EnvelopeToolTest, RemovingStartAndEndNodesLeavesJumps) {
  const struct {
    int x;
    double value;
    StoredShape first;
  } cases[] = {{40, 0.25, {0, 0, 0.75, 0.75, kCurveJump}}, {120, 0.75, {0, 0, 0.25, 0.25, kCurveJump}}};
  for (const auto& t : cases) {
    SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
    const std::vector<StoredShape> before = Shapes();
    StoredShape expected = t.first;
    const LONGLONG at = t.x == 40 ? std::get<1>(before[0]) : std::get<0>(before[0]);
    std::get<0>(expected) = at;
    std::get<1>(expected) = at;
    AnswerMenu(CEnvelopeTool::kCmdRemoveNode);
    RightClick(X(Sample(t.x)), Y(t.value));
    ASSERT_EQ(Shapes().size(), 2u) << t.x;
    EXPECT_EQ(Shapes()[0], expected) << t.x;
    EXPECT_EQ(Shapes()[1], before[1]) << t.x;
    EXPECT_NE(doc->GetUndoHistory().GetUndoMenuText().find("Knoten entfernen"), std::string::npos);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Shapes(), before) << t.x;
  }
  Paint();
  transport.recording = TRUE;
  AnswerMenu(0);
  RightClick(X(Sample(120)), Y(0.75));
  transport.recording = FALSE;
  for (UINT id : {CEnvelopeTool::kCmdResetNode, CEnvelopeTool::kCmdRemoveNode, CEnvelopeTool::kCmdRemoveEnvelope,
                  CEnvelopeTool::kCmdDeleteAll})
    EXPECT_NE(menuStates[id] & MF_GRAYED, 0u) << id;
  for (UINT id : {CEnvelopeTool::kCmdHide, CEnvelopeTool::kCmdProperties}) EXPECT_EQ(menuStates[id] & MF_GRAYED, 0u) << id;
}

// With the ruler's grid on, a node lands on a grid point within 6 pixels in the absolute mode;
// in the relative mode the shift's length is snapped to the grid.
TEST_F(EnvelopeToolTest, SnappingInBothMoveModes) {
  CSnapGrid& grid = ruler->GetSnapGrid();
  grid.SetDocument(doc.get());
  grid.m_bOn = TRUE;
  grid.SetMode(CSnapGrid::kMusical);
  grid.m_nResolution = 960;
  ITimeConvert* converter = doc->GetSeq()->GetTimeConverter();
  const int x = X(Sample(120)), y = Y(0.75);
  const LONGLONG point = grid.SnapTime(data->XToTime(160, FALSE));
  const int px = ruler->TimeToX(point - data->m_tOrigin);
  ASSERT_GT(px, x + 10);
  ASSERT_LT(px, X(Sample(200)) - 10);
  ruler->m_nMoveMode = 1;
  Drag(x, y, px + 3, y);
  EXPECT_EQ(std::get<1>(Shapes()[0]), CXTime(converter, XTimeUTicks{point}).GetSamples(nullptr, 0));

  SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
  ruler->m_nMoveMode = 0;
  const int quarter = data->TicksToPixels(960);
  ASSERT_GT(quarter, 8);
  ASSERT_LT(quarter, X(Sample(200)) - x - 10);
  const LONGLONG end = std::get<1>(Shapes()[0]);
  Drag(x, y, x + quarter + 2, y);
  const LONGLONG quarterSamples = CXTime(converter, XTimeUTicks{960 * kUTicksPerTick}).GetSamples(nullptr, 0);
  EXPECT_NEAR(static_cast<double>(std::get<1>(Shapes()[0]) - end), static_cast<double>(quarterSamples), 1.0);
}

// A press on a selected node keeps the selection, so both drag together; a Ctrl click on it
// without a drag deselects it at release.
TEST_F(EnvelopeToolTest, SelectedNodesDragTogetherAndCtrlClickDeselects) {
  const int a = X(Sample(40)), b = X(Sample(120));
  Down(a, Y(0.25));
  Up(a, Y(0.25));
  Down(b, Y(0.75), MK_CONTROL);
  Up(b, Y(0.75), MK_CONTROL);
  ASSERT_TRUE(NodeAt(a) && NodeAt(b));
  EXPECT_EQ(NodeAt(a)->m_selected, 1);
  EXPECT_EQ(NodeAt(b)->m_selected, 1);
  CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
  EXPECT_TRUE(selection->IsEventSelected(stream, 0));
  Drag(a, Y(0.25), a, Y(0.25) - 10);
  std::vector<StoredShape> after = Shapes();
  EXPECT_NEAR(std::get<2>(after[0]), 0.35, 1e-9);
  EXPECT_NEAR(std::get<3>(after[0]), 0.85, 1e-9);

  Down(b, Y(0.85), MK_CONTROL);
  Up(b, Y(0.85), MK_CONTROL);
  ASSERT_NE(NodeAt(b), nullptr);
  EXPECT_EQ(NodeAt(b)->m_selected, 0);
  EXPECT_EQ(NodeAt(a)->m_selected, 1);
}

// A drag from a gap fills it in the same step with a linear shape at the previous shape's end
// value; after a jump at the jump's value, the jump removed; nothing with the setting off.
TEST_F(EnvelopeToolTest, ADragFromAGapFillsIt) {
  const int gapX = (X(Sample(120)) + X(Sample(200))) / 2;
  const int steps = Steps();
  Drag(gapX, Y(0.75), gapX, Y(0.75) - 10);
  std::vector<StoredShape> after = Shapes();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(std::get<0>(after[1]), std::get<1>(after[0]));
  EXPECT_EQ(std::get<1>(after[1]), Sample(200));
  EXPECT_DOUBLE_EQ(std::get<2>(after[1]), std::get<3>(after[0]));
  EXPECT_DOUBLE_EQ(std::get<3>(after[1]), std::get<3>(after[0]));
  EXPECT_EQ(std::get<4>(after[1]), kCurveLinear);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Shapes().size(), 2u);

  SetShapes({{40, 40, 0.25, 0.25, kCurveJump}, {200, 260, 0.5, 0.5, kCurveLinear}});
  Drag(gapX, Y(0.25), gapX, Y(0.25) - 10);
  after = Shapes();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(std::get<4>(after[0]), kCurveLinear);
  EXPECT_EQ(std::get<0>(after[0]), Sample(40));
  EXPECT_EQ(std::get<1>(after[0]), Sample(200));
  EXPECT_NEAR(std::get<2>(after[0]), 0.35, 1e-9);

  autoFill = FALSE;
  SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
  Drag(gapX, Y(0.75), gapX, Y(0.75) - 10);
  EXPECT_EQ(Shapes().size(), 2u);
}

// While engaged, a press on empty space draws a lasso: it selects the nodes inside, with Ctrl or
// Shift it deselects them, and the document selection follows.
TEST_F(EnvelopeToolTest, TheLassoSelectsAndWithCtrlOrShiftDeselects) {
  tool->m_bEngaged = TRUE;
  CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
  const int a = X(Sample(40)), b = X(Sample(120)), c = X(Sample(200));
  Drag(a - 10, 2, b + 10, kHeight - 2);
  EXPECT_EQ(NodeAt(a)->m_selected, 1);
  EXPECT_EQ(NodeAt(b)->m_selected, 1);
  EXPECT_EQ(NodeAt(c)->m_selected, 0);
  EXPECT_TRUE(selection->IsEventSelected(stream, 0));
  EXPECT_FALSE(selection->IsEventSelected(stream, 1));
  for (UINT key : {static_cast<UINT>(MK_CONTROL), static_cast<UINT>(MK_SHIFT)}) {
    Drag(a - 10, 2, b + 10, kHeight - 2);
    Drag(a - 10, 2, a + 10, kHeight - 2, key);
    EXPECT_EQ(NodeAt(a)->m_selected, 0) << key;
    EXPECT_EQ(NodeAt(b)->m_selected, 1) << key;
  }
  EXPECT_EQ(Shapes().size(), 2u);
}

// A release whose flags are exactly those of an extra button is an ordinary one: the drag commits
// and the document keeps its events.
TEST_F(EnvelopeToolTest, ExtraButtonReleasesAreOrdinary) {
  for (UINT flags : {0x0020u, 0x0040u}) {
    SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
    const int steps = Steps();
    const int x = X(Sample(120));
    Down(x, Y(0.75));
    Move(x, Y(0.75) - 10);
    data->SendMessage(WM_LBUTTONUP, flags, MAKELPARAM(x, Y(0.75) - 10));
    EXPECT_FALSE(tool->HasPendingEdit()) << flags;
    EXPECT_EQ(Steps(), steps + 1) << flags;
    EXPECT_EQ(Shapes().size(), 2u) << flags;
  }
}

// The segment menu: the current curve adds no step; a jump becomes a linear shape to the next
// node in one step; a curve on a gap inserts a shape; "Knoten hinzufügen" on a shape splits it
// at the click with the value there; while recording the structural items are greyed.
TEST_F(EnvelopeToolTest, TheSegmentMenusCurvesAndAddNode) {
  const int a = X(Sample(40)), b = X(Sample(120)), c = X(Sample(200));
  const int mid = (a + b) / 2;
  int steps = Steps();
  AnswerMenu(CEnvelopeTool::kCmdLinear);
  RightClick(mid, Y(0.5));
  EXPECT_EQ(Steps(), steps);
  EXPECT_NE(menuStates[CEnvelopeTool::kCmdLinear] & MF_CHECKED, 0u);
  EXPECT_EQ(menuStates[CEnvelopeTool::kCmdAddNode] & MF_GRAYED, 0u);

  // A curve on the gap inserts a shape from the first node to the second.
  AnswerMenu(CEnvelopeTool::kCmdSlow);
  RightClick((b + c) / 2, Y(0.75));
  ASSERT_EQ(Shapes().size(), 3u);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(std::get<4>(Shapes()[1]), kCurveSlowStart);
  EXPECT_EQ(std::get<0>(Shapes()[1]), Sample(120));
  EXPECT_EQ(std::get<1>(Shapes()[1]), Sample(200));
  EXPECT_DOUBLE_EQ(std::get<3>(Shapes()[1]), 0.5);

  // A jump stretched to the next node.
  SetShapes({{40, 40, 0.25, 0.25, kCurveJump}, {200, 260, 0.5, 0.5, kCurveLinear}});
  steps = Steps();
  AnswerMenu(CEnvelopeTool::kCmdLinear);
  RightClick((a + c) / 2, Y(0.25));
  EXPECT_NE(menuStates[CEnvelopeTool::kCmdJump] & MF_CHECKED, 0u);
  ASSERT_EQ(Shapes().size(), 2u);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Shapes()[0], (StoredShape{Sample(40), Sample(200), 0.25, 0.5, kCurveLinear}));

  // Add node on a bounded shape splits it at the click with the value there.
  SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
  steps = Steps();
  AnswerMenu(CEnvelopeTool::kCmdAddNode);
  RightClick(mid, Y(0.5));
  std::vector<StoredShape> after = Shapes();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_NE(doc->GetUndoHistory().GetUndoMenuText().find("Knoten hinzufügen"), std::string::npos);
  EXPECT_EQ(std::get<1>(after[0]), Sample(mid));
  EXPECT_EQ(std::get<0>(after[1]), Sample(mid));
  EXPECT_EQ(std::get<1>(after[1]), Sample(120));
  EXPECT_DOUBLE_EQ(std::get<3>(after[0]), std::get<2>(after[1]));
  const double expected = 0.25 + 0.5 * static_cast<double>(Sample(mid) - Sample(40)) / (Sample(120) - Sample(40));
  EXPECT_NEAR(std::get<3>(after[0]), expected, 1e-6);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Shapes().size(), 2u);

  // Recording greys the curves, add node, remove envelope and delete all.
  Paint();
  transport.recording = TRUE;
  AnswerMenu(0);
  RightClick(mid, Y(0.5));
  transport.recording = FALSE;
  for (UINT id : {CEnvelopeTool::kCmdJump, CEnvelopeTool::kCmdLinear, CEnvelopeTool::kCmdFast, CEnvelopeTool::kCmdSlow,
                  CEnvelopeTool::kCmdAddNode, CEnvelopeTool::kCmdRemoveEnvelope, CEnvelopeTool::kCmdDeleteAll})
    EXPECT_NE(menuStates[id] & MF_GRAYED, 0u) << id;
  EXPECT_EQ(menuStates[CEnvelopeTool::kCmdHide] & MF_GRAYED, 0u);
}

// A node dragged past the pane's right edge scrolls the splitter's column (the ruler above the
// pane) on by a line; the node stays under the edge at the later time, and the drag is still one
// step.
TEST_F(EnvelopeToolTest, ADragPastTheRightEdgeScrollsOnAndTheNodeFollows) {
  CSplitterWndEx splitter;
  ASSERT_TRUE(splitter.CreateStatic(CWnd::FromHandle(top), 2, 1));
  ruler->SetParent(&splitter);
  ruler->SetDlgCtrlID(splitter.IdFromRowCol(0, 0));
  data->SetParent(&splitter);
  data->SetDlgCtrlID(splitter.IdFromRowCol(1, 0));
  ::MoveWindow(ruler->m_hWnd, 0, 0, 300, 30, FALSE);
  ::MoveWindow(data->m_hWnd, 0, 30, 300, 300, FALSE);
  Paint();
  CRect client;
  data->GetClientRect(&client);
  const LONGLONG origin = data->m_tOrigin;
  const int last = X(Sample(260));
  const int steps = Steps();
  const StoredShape before = Shapes()[1];
  const LONGLONG edge = data->XToSample(client.right - 1);
  Down(last, Y(0.5));
  Move(last + 10, Y(0.5));
  Move(client.right + 40, Y(0.5));
  const LONGLONG scrolled = data->m_tOrigin;
  Up(client.right + 40, Y(0.5));
  Paint();
  data->SetParent(CWnd::FromHandle(top));
  ruler->SetParent(CWnd::FromHandle(top));
  EXPECT_GT(scrolled, origin);
  EXPECT_EQ(Steps(), steps + 1);
  ASSERT_EQ(Shapes().size(), 2u);
  const LONGLONG pixel = Sample(1) - Sample(0);
  EXPECT_NEAR(static_cast<double>(std::get<1>(Shapes()[1])), static_cast<double>(data->XToSample(client.right - 1)),
              static_cast<double>(std::max<LONGLONG>(pixel, 1)));
  // Past the edge as it stood before the scroll; the shape's start stays.
  EXPECT_GT(std::get<1>(Shapes()[1]), edge + pixel);
  EXPECT_EQ(std::get<0>(Shapes()[1]), std::get<0>(before));
}

// Both menus hand "Hüllkurve zuordnen" to the envelope manager, which puts its reassign menu in
// the item's place; an id of that menu the manager does not know, or its MIDI item, runs none
// of the tool's edits.
TEST_F(EnvelopeToolTest, TheReassignItemHoldsTheManagersMenu) {
  static bool submenu = false;
  static UINT answer = 0;
  CEnvelopeTool::s_trackMenu = [](CMenu* popup, CPoint, CWnd*) {
    submenu = false;
    for (UINT i = 0; i < popup->GetMenuItemCount(); ++i) {
      CString text;
      popup->GetMenuString(i, text, MF_BYPOSITION);
      if (text == "Hüllkurve &zuordnen") submenu = popup->GetSubMenu(static_cast<int>(i)) != nullptr;
    }
    return answer;
  };
  const int a = X(Sample(40)), b = X(Sample(120));
  const std::vector<StoredShape> before = Shapes();
  const int steps = Steps();
  for (UINT id : {CEnvelopeManager::kFirstReassignId, CEnvelopeManager::kFirstMenuId - 1, CEnvelopeManager::kMidiItemId}) {
    answer = id;
    RightClick((a + b) / 2, Y(0.5));  // the segment menu
    EXPECT_TRUE(submenu) << id;
    RightClick(b, Y(0.75));  // the node menu
    EXPECT_TRUE(submenu) << id;
  }
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(Shapes(), before);
  EXPECT_EQ(stream->GetShown(), 1);
}

// The node menu: reset gives the parameter's default (101/127 for a volume parameter without a
// range); removing the only node removes the envelope in the same step; "Alle löschen" removes
// every event and the envelope as one step; hiding adds no step; the properties of the first
// node do nothing; the dialog's OK commits as a drag.
TEST_F(EnvelopeToolTest, TheNodeMenusEdits) {
  const int a = X(Sample(40)), b = X(Sample(120));
  int steps = Steps();
  AnswerMenu(CEnvelopeTool::kCmdResetNode);
  RightClick(b, Y(0.75));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_NE(doc->GetUndoHistory().GetUndoMenuText().find("Knoten rücksetzen"), std::string::npos);
  EXPECT_DOUBLE_EQ(std::get<3>(Shapes()[0]), 101.0 / 127.0);
  EXPECT_DOUBLE_EQ(std::get<2>(Shapes()[0]), 0.25);

  // Double clicks: on a node with an event it resets, on a segment it inserts a node.
  SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
  data->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(a, Y(0.25)));
  EXPECT_DOUBLE_EQ(std::get<2>(Shapes()[0]), 101.0 / 127.0);
  Paint();
  data->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(X(Sample(230)), Y(0.5)));
  EXPECT_EQ(Shapes().size(), 3u);

  // Properties need both neighbours: the first and last cached nodes open no dialog. On another
  // node the dialog gets limits a tick after the previous node and at the next; its OK moves it.
  SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
  static LONGLONG earliest = 0, latest = 0;
  static int dialogs = 0;
  CEnvelopeTool::s_runNodeDialog = [](CEditNodeDlg& dialog) -> INT_PTR {
    ++dialogs;
    earliest = dialog.m_time.m_min.GetUTicks();
    latest = dialog.m_time.m_max.GetUTicks();
    dialog.m_value = 0.4;
    return IDOK;
  };
  steps = Steps();
  tool->EditNodeProperties(stream, Cache(), &Cache()->m_nodes.front());
  tool->EditNodeProperties(stream, Cache(), &Cache()->m_nodes.back());
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(Steps(), steps);
  AnswerMenu(CEnvelopeTool::kCmdProperties);
  RightClick(b, Y(0.75));
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_DOUBLE_EQ(std::get<3>(Shapes()[0]), 0.4);
  // The nodes' times are held in seconds here: the limit lies a sample, much less than a tick,
  // after the previous node.
  const CXTime& previous = NodeAt(a)->m_time.GetValue();
  ASSERT_TRUE(previous.IsSeconds());
  EXPECT_GT(earliest, previous.GetUTicks());
  EXPECT_LT(earliest - previous.GetUTicks(), kUTicksPerTick / 4);
  EXPECT_EQ(latest, NodeAt(X(Sample(200)))->m_time.GetValue().GetUTicks());

  // Hide: no step, the stream no longer shown.
  Paint();
  steps = Steps();
  AnswerMenu(CEnvelopeTool::kCmdHide);
  RightClick(b, Y(0.4));
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(stream->GetShown(), 0);
  stream->SetShown(1);

  // Delete all: one step without events and envelope, undone as one.
  Paint();
  steps = Steps();
  AnswerMenu(CEnvelopeTool::kCmdDeleteAll);
  RightClick(b, Y(0.4));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_TRUE(BusStreams().empty());
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  ASSERT_EQ(BusStreams().size(), 1u);
  EXPECT_EQ(BusStreams()[0]->GetEventCount(), 2);

  // Removing the only node removes the envelope in the same step.
  SetShapes({{100, 100, 0.25, 0.25, kCurveJump}});
  // (the undone step above is dropped by the new one)
  steps = Steps();
  AnswerMenu(CEnvelopeTool::kCmdRemoveNode);
  ASSERT_EQ(BusStreams(), std::vector<CStream*>{stream});
  RightClick(X(Sample(100)), Y(0.25));
  EXPECT_EQ(Steps(), steps);
  EXPECT_NE(doc->GetUndoHistory().GetUndoMenuText().find("Knoten entfernen"), std::string::npos);
  EXPECT_TRUE(BusStreams().empty());
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  ASSERT_EQ(BusStreams().size(), 1u);
  EXPECT_EQ(BusStreams()[0]->GetEventCount(), 1);
}

}  // namespace
