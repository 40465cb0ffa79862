// The note grid's mouse tools in a window of their own, on a project document with its undo
// history: what each gesture leaves in the project, what it sounds and what it shows.
#include "app/transport/transportport.h"
#include "tool_fixture.h"

namespace {

using kvtest::NoteToolTest;

TEST_F(NoteToolTest, DrawOnEmptySpaceInsertsOneNoteWhereTheButtonIsReleased) {
  CStream* clip = Clip(0);
  ShowTracks({0});
  UseTool(CNoteTool::kDraw);
  const int before = Entries();
  Drag(At(1000, 60), {At(1700, 61)}, At(2410, 62));
  EXPECT_EQ(Notes(0), (std::vector<std::string>{"2400:62:960:100:0"}));
  EXPECT_EQ(Entries(), before + 1);
  EXPECT_EQ(clip->GetEventCount(), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_TRUE(Notes(0).empty());
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Notes(0), (std::vector<std::string>{"2400:62:960:100:0"}));
  // A press and release on one place inserts there; a track without a clip gets one.
  ShowTracks({1});
  Drag(At(4810, 55), {}, At(4810, 55));
  EXPECT_EQ(Notes(1), (std::vector<std::string>{"4800:55:960:100:0"}));
  EXPECT_EQ(Entries(), before + 2);
  // Past the end of the nearest clip the note gets a clip of its own whose window holds it.
  CStream* shortClip = Clip(2, 0, 1920);
  ShowTracks({2});
  Drag(At(2410, 62), {}, At(2410, 62));
  EXPECT_EQ(Notes(2), (std::vector<std::string>{"2400:62:960:100:0"}));
  EXPECT_EQ(shortClip->GetEventCount(), 0);
  CTrack* track = seq->GetTrack(2);
  ASSERT_EQ(track->GetStreams()->GetCount(), 2);
  CStream* own = track->GetStreams()->GetItem(0) == shortClip ? track->GetStreams()->GetItem(1) : track->GetStreams()->GetItem(0);
  CXTime start;
  CXTime end;
  own->GetTimeRange(&start, &end, 1);
  EXPECT_LE(start.GetTIME(), 2400);
  EXPECT_GT(end.GetTIME(), 2400);
}

TEST_F(NoteToolTest, EachThirdOfANoteDragsItsTimeItsKeyOrItsLength) {
  struct Case {
    const char* what;
    int pressTick;  // on the note at 960, 960 long, key 60
    int releaseTick;
    int releaseKey;
    bool drum;
    const char* after;
  };
  const Case cases[] = {
      {"first third: time only", 1000, 2930, 62, false, "2880:60:960:90:3"},
      {"middle third: key only", 1400, 3000, 62, false, "960:62:960:90:3"},
      {"last third: length", 1800, 2410, 65, false, "960:60:1440:90:3"},
      {"length dragged left of the start", 1800, 700, 60, false, "960:60:960:90:3"},
      {"length snapped onto the start", 1800, 1010, 60, false, "960:60:960:90:3"},
      {"drum, first half: time", 1000, 1930, 64, true, "1920:60:960:90:3"},
      {"drum, second half: key", 1060, 3000, 64, true, "960:64:960:90:3"},
  };
  int track = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a track of its own.
    ++track;
    CStream* clip = Clip(track);
    Note(clip, 960, 60, 960, 90, 3);
    drumTrack = c.drum ? track : -1;
    ShowTracks({track});
    UseTool(CNoteTool::kDraw);
    const int before = Entries();
    const CPoint from = At(c.pressTick, 60);
    Drag(from, {CPoint(from.x + 1, from.y)}, At(c.releaseTick, c.releaseKey));
    EXPECT_EQ(Notes(track), (std::vector<std::string>{c.after}));
    const bool changed = std::string(c.after) != "960:60:960:90:3";
    EXPECT_EQ(Entries(), before + (changed ? 1 : 0));
    if (changed) {
      // The defaults follow the note.
      EXPECT_EQ(grid->GetDefaultVelocity(), 90);
      EXPECT_EQ(grid->GetDefaultChannel(), 3);
      ASSERT_TRUE(doc->GetUndoHistory().Undo());
      EXPECT_EQ(Notes(track), (std::vector<std::string>{"960:60:960:90:3"}));
      ASSERT_TRUE(doc->GetUndoHistory().Redo());
      EXPECT_EQ(Notes(track), (std::vector<std::string>{c.after}));
    }
  }
}

TEST_F(NoteToolTest, CtrlCopiesEscapeChangesNothingAndDeleteRemovesOnlyAMovedNote) {
  CStream* clip = Clip(0);
  Note(clip, 960, 60, 960);
  ShowTracks({0});
  UseTool(CNoteTool::kDraw);
  const std::vector<std::string> start{"960:60:960:100:0"};

  // Ctrl: the source stays (shown and in the project), the copy lands.
  Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, At(1400, 60));
  auto* draw = dynamic_cast<CNoteToolDraw*>(grid->GetTool());
  ASSERT_NE(draw, nullptr);
  EXPECT_FALSE(draw->IsHidingSource());
  Send(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, At(1400, 64));
  Send(WM_LBUTTONUP, MK_CONTROL, At(1400, 64));
  EXPECT_EQ(Notes(0), (std::vector<std::string>{"960:64:960:100:0", "960:60:960:100:0"}));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Notes(0), start);
  // Without Ctrl the dragged note leaves its place empty while it moves.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, At(1000, 60));
  EXPECT_TRUE(draw->IsHidingSource());
  grid->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  Send(WM_LBUTTONUP, 0, At(1000, 60));

  struct Case {
    const char* what;
    CPoint press;
    UINT keys;
    UINT endKey;
    std::vector<std::string> after;
    int entries;
  };
  const Case cases[] = {
      {"Escape during a move", At(1000, 60), 0, VK_ESCAPE, start, 0},
      {"Escape during a length drag", At(1800, 60), 0, VK_ESCAPE, start, 0},
      {"Escape for a new note", At(5000, 56), 0, VK_ESCAPE, start, 0},
      {"Delete for a new note", At(5000, 56), 0, VK_DELETE, start, 0},
      {"Delete for a copy", At(1000, 60), MK_CONTROL, VK_DELETE, start, 0},
      {"Delete during a move", At(1000, 60), 0, VK_DELETE, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = Entries();
    Send(WM_LBUTTONDOWN, MK_LBUTTON | c.keys, c.press);
    Send(WM_MOUSEMOVE, MK_LBUTTON | c.keys, CPoint(c.press.x + 60, c.press.y + 40));
    grid->SendMessage(WM_KEYDOWN, c.endKey, 0);
    Send(WM_LBUTTONUP, c.keys, CPoint(c.press.x + 60, c.press.y + 40));
    EXPECT_EQ(Notes(0), c.after);
    EXPECT_EQ(Entries(), before + c.entries);
    EXPECT_EQ(::GetCapture(), nullptr);
  }
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Notes(0), start);
}

TEST_F(NoteToolTest, AMoveLeftOfTheStartLandsAtZeroAndMoveByKeepsTheDistanceFromTheGrid) {
  CStream* clip = Clip(0);
  Note(clip, 480, 60, 960);
  ShowTracks({0});
  UseTool(CNoteTool::kDraw);
  Drag(At(500, 60), {At(200, 60)}, CPoint(-40, At(0, 60).y));
  EXPECT_EQ(Notes(0), (std::vector<std::string>{"0:60:960:100:0"}));
  // Move-by: a note 30 ticks past the grid stays 30 ticks past it.
  ruler.m_nSnapDialogValue = 0;
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  Note(clip, 1950, 70, 240);
  Drag(At(1960, 70), {At(2500, 70)}, At(2890, 70));
  EXPECT_EQ(Notes(0), (std::vector<std::string>{"480:60:960:100:0", "2910:70:240:100:0"}));
}

TEST_F(NoteToolTest, APitchDragSoundsEachKeyOnceAndTheScrubLineSoundsTheNotesItCrosses) {
  CStream* clip = Clip(0);
  Note(clip, 960, 60, 960);
  ShowTracks({0});
  UseTool(CNoteTool::kDraw);
  Drag(At(1400, 60), {At(1400, 60), At(1400, 61), At(1400, 61), At(1400, 62)}, At(1400, 63));
  EXPECT_EQ(sent, (std::vector<std::string>{"on 60", "off 60", "on 61", "off 61", "on 62", "off 62", "on 63", "off 63"}));
  EXPECT_EQ(Notes(0), (std::vector<std::string>{"960:63:960:100:0"}));

  // Scrub: on as a note comes under the line, off as it leaves, offs for what is under it at release.
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  Note(clip, 3000, 50, 480);
  Note(clip, 3100, 52, 2000);
  UseTool(CNoteTool::kScrub);
  sent.clear();
  Send(WM_LBUTTONDOWN, MK_LBUTTON, At(1000, 40));
  EXPECT_EQ(sent, (std::vector<std::string>{"on 60"}));
  auto* scrub = dynamic_cast<CNoteToolScrub*>(grid->GetTool());
  ASSERT_NE(scrub, nullptr);
  EXPECT_EQ(scrub->GetLineX(), At(1000, 40).x);
  Send(WM_MOUSEMOVE, MK_LBUTTON, At(3200, 40));
  EXPECT_EQ(sent, (std::vector<std::string>{"on 60", "off 60", "on 50", "on 52"}));
  Send(WM_MOUSEMOVE, MK_LBUTTON, At(3600, 40));
  EXPECT_EQ(sent.back(), "off 50");
  Send(WM_LBUTTONUP, 0, At(3600, 40));
  EXPECT_EQ(sent.back(), "off 52");
  EXPECT_EQ(sent.size(), 6u);
  EXPECT_EQ(scrub->GetLineX(), CNoteToolScrub::kNoLine);
}

TEST_F(NoteToolTest, ErasingAcrossThreeNotesTakesThreeStepsAndEachToolShowsItsCursor) {
  CStream* clip = Clip(0);
  for (TIME t : {960, 2880, 4800}) Note(clip, t, 60, 480);
  Note(clip, 960, 62, 480);
  ShowTracks({0});
  UseTool(CNoteTool::kErase);
  const int before = Entries();
  std::vector<CPoint> path;
  for (TIME t = 1000; t <= 5200; t += 200) path.push_back(At(t, 60));
  Drag(At(800, 60), path, At(5400, 60));
  EXPECT_EQ(Notes(0), (std::vector<std::string>{"960:62:480:100:0"}));
  EXPECT_EQ(Entries(), before + 3);
  // A move without the button erases nothing.
  Send(WM_MOUSEMOVE, 0, At(1000, 62));
  EXPECT_EQ(Notes(0).size(), 1u);

  struct Case {
    int tool;
    CPoint at;
    const char* cursor;
  };
  for (const Case& c : {Case{CNoteTool::kErase, At(5000, 40), "ERASER"}, Case{CNoteTool::kScrub, At(5000, 40), "SCRUB"},
                        Case{CNoteTool::kDraw, At(5000, 40), "PENCIL"}, Case{CNoteTool::kLine, At(5000, 40), "PENCIL"},
                        Case{CNoteTool::kDraw, At(1000, 62), ""}}) {
    UseTool(c.tool);
    Send(WM_MOUSEMOVE, 0, c.at);
    EXPECT_EQ(kv::ui::testing::ShownCursorName(), c.cursor) << c.tool;
  }
}

}  // namespace

namespace {

// The frame's window: the commands it gets.
class CommandLog : public CFrameWnd {
 public:
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    ids.push_back(LOWORD(wParam));
    return TRUE;
  }
  std::vector<UINT> ids;
};

class SelectToolTest : public kvtest::NoteToolTest {
 protected:
  void SetUp() override {
    NoteToolTest::SetUp();
    clip = Clip(0);
    // Keys 66..70 at 960, 960 long; one note on 68 too long for the band below.
    for (int key = 66; key <= 70; ++key) notes.push_back(Note(clip, 960, key, 480));
    notes.push_back(Note(clip, 1900, 68, 960));
    ShowTracks({0});
    UseTool(CNoteTool::kSelect);
    CNoteToolSelect::s_drop = [this](CPianoRollView*, LONGLONG timeShift, int keyShift, int flags) {
      drops.push_back({timeShift / kUTicksPerTick, keyShift, flags});
      return TRUE;
    };
    CNoteToolSelect::s_delete = [this](CPianoRollView*) {
      ++deletes;
      return TRUE;
    };
  }
  CTrkEvtSelection& Sel() { return *doc->GetDocSelection()->GetSelection(); }
  // The selected notes' keys, ascending (the long one as 168).
  std::vector<int> Selected() {
    std::vector<int> keys;
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      if (!Sel().IsEventSelected(clip, i)) continue;
      const CEvent e = clip->GetEventCopy(i);
      keys.push_back((e.GetDataByte(0) & 0x7F) + (e.GetDuration() == 960 ? 100 : 0));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  CPoint Row(TIME tick, int row) const { return CPoint(grid->XOfTime(tick), row * grid->RowHeight() + 5); }

  CStream* clip = nullptr;
  std::vector<int> notes;
  struct DropCall {
    LONGLONG ticks;
    int keys;
    int flags;
    bool operator==(const DropCall&) const = default;
  };
  std::vector<DropCall> drops;
  int deletes = 0;
};

TEST_F(SelectToolTest, ClicksAndTheBandSelectWhatTheyEnclose) {
  // The band from row 2 (key 70) to row 6 (key 66) takes only the rows strictly between, and
  // only notes wholly inside in time.
  Drag(Row(900, 2), {Row(1500, 4)}, Row(2500, 6));
  EXPECT_EQ(Selected(), (std::vector<int>{67, 68, 69}));
  // Shift keeps the selection on empty space; a plain click clears it.
  Drag(Row(5000, 10), {}, Row(5000, 10), MK_SHIFT);
  EXPECT_EQ(Selected(), (std::vector<int>{67, 68, 69}));
  // Ctrl toggles what the band encloses (69 and 70): 69 goes, 70 comes.
  Drag(Row(900, 1), {}, Row(2000, 4), MK_CONTROL);
  EXPECT_EQ(Selected(), (std::vector<int>{67, 68, 70}));
  // A click on a selected note keeps the whole selection; Ctrl+click takes it off.
  const CPoint on68 = At(1000, 68);
  Drag(on68, {}, on68);
  EXPECT_EQ(Selected(), (std::vector<int>{67, 68, 70}));
  EXPECT_TRUE(drops.empty());
  Drag(on68, {}, on68, MK_CONTROL);
  EXPECT_EQ(Selected(), (std::vector<int>{67, 70}));
  // A click on an unselected note makes it the selection; with Shift it joins.
  Drag(At(1000, 66), {}, At(1000, 66));
  EXPECT_EQ(Selected(), (std::vector<int>{66}));
  Drag(At(2000, 68), {}, At(2000, 68), MK_SHIFT);
  EXPECT_EQ(Selected(), (std::vector<int>{66, 168}));
  Drag(Row(5000, 10), {}, Row(5000, 10));
  EXPECT_TRUE(Selected().empty());
}

TEST_F(SelectToolTest, DraggingTheSelectionDropsItShiftedAsAMoveOrACopy) {
  Drag(Row(900, 1), {}, Row(1500, 7));  // 66..70 at 960
  ASSERT_EQ(Selected().size(), 5u);
  struct Case {
    const char* what;
    CPoint from;
    std::vector<CPoint> via;
    CPoint to;
    UINT keys;  // at the press
    UINT release;
    std::vector<DropCall> expected;
  };
  const CPoint on68 = At(1100, 68);
  const Case cases[] = {
      {"two rows up, a beat later", on68, {At(1300, 68)}, At(2080, 70), 0, 0, {{960, 2, 0x28}}},
      {"Ctrl at release copies", on68, {At(1300, 68)}, At(2080, 70), 0, MK_CONTROL, {{960, 2, 0x29}}},
      {"past the start: the left edge lands at 0", on68, {At(600, 68)}, CPoint(-300, At(0, 68).y), 0, 0, {{-960, 0, 0x28}}},
      {"under three pixels and released: no drag", on68, {CPoint(on68.x + 2, on68.y + 2)}, CPoint(on68.x + 2, on68.y + 2), 0, 0, {}},
      {"Shift on the first third: time only", At(1000, 68), {At(1300, 68)}, At(2000, 71), MK_SHIFT, MK_SHIFT, {{960, 0, 0x28}}},
      {"Shift on the middle: key only", At(1150, 68), {At(1300, 68)}, At(2000, 71), MK_SHIFT, MK_SHIFT, {{0, 3, 0x28}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drops.clear();
    Send(WM_LBUTTONDOWN, MK_LBUTTON | c.keys, c.from);
    for (CPoint p : c.via) Send(WM_MOUSEMOVE, MK_LBUTTON | c.keys, p);
    Send(WM_MOUSEMOVE, MK_LBUTTON | c.keys, c.to);
    Send(WM_LBUTTONUP, c.release, c.to);
    EXPECT_EQ(drops, c.expected);
    EXPECT_EQ(Selected().size(), 5u);
    EXPECT_EQ(::GetCapture(), nullptr);
  }

  // Holding the button 300 ms starts the drag: the move cursor, and a release in place drops nothing.
  drops.clear();
  Send(WM_LBUTTONDOWN, MK_LBUTTON, on68);
  auto* tool = dynamic_cast<CNoteToolSelect*>(grid->GetTool());
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetState(), CNoteToolSelect::kPending);
  grid->SendMessage(WM_TIMER, CNoteToolSelect::kDragTimer, 0);
  EXPECT_EQ(tool->GetState(), CNoteToolSelect::kDragging);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "DRAGMOVE");
  tool->OnControlKey(grid, TRUE);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "DRAGCOPY");
  tool->OnControlKey(grid, FALSE);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "DRAGMOVE");
  Send(WM_LBUTTONUP, 0, on68);
  EXPECT_TRUE(drops.empty());
  EXPECT_EQ(tool->GetState(), CNoteToolSelect::kIdle);

  // Escape cancels a drag; Delete during one deletes the selection.
  for (const auto& [key, deleted] : std::vector<std::pair<UINT, int>>{{VK_ESCAPE, 0}, {VK_DELETE, 1}}) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, on68);
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(2000, 70));
    grid->SendMessage(WM_KEYDOWN, key, 0);
    Send(WM_LBUTTONUP, 0, At(2000, 70));
    EXPECT_TRUE(drops.empty());
    EXPECT_EQ(deletes, deleted);
  }
}

TEST_F(SelectToolTest, TheRealDropMovesTheSelectedNotesAsOneStep) {
  CNoteToolSelect::s_drop = savedDrop;
  LoadDragDropOptions();
  DragDropOptions::Global().askEveryTime.m_value = 0;
  Drag(Row(900, 1), {}, Row(1500, 4));  // 69, 70
  ASSERT_EQ(Selected(), (std::vector<int>{69, 70}));
  const int before = Entries();
  auto sorted = [this] {
    std::vector<std::string> notes = Notes(0);
    std::sort(notes.begin(), notes.end());
    return notes;
  };
  const std::vector<std::string> start = sorted();
  Drag(At(1100, 69), {At(1300, 69)}, At(2060, 67));
  EXPECT_EQ(Entries(), before + 1);
  EXPECT_EQ(sorted(), (std::vector<std::string>{"1900:68:960:100:0", "1920:67:480:100:0", "1920:68:480:100:0",
                                                "960:66:480:100:0", "960:67:480:100:0", "960:68:480:100:0"}));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(sorted(), start);

  // Delete during a drag deletes the selected notes as one step; so does Delete without one.
  CNoteToolSelect::s_delete = savedDelete;
  ASSERT_EQ(Selected(), (std::vector<int>{69, 70}));
  Send(WM_LBUTTONDOWN, MK_LBUTTON, At(1100, 69));
  Send(WM_MOUSEMOVE, MK_LBUTTON, At(2000, 67));
  grid->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  Send(WM_LBUTTONUP, 0, At(2000, 67));
  EXPECT_EQ(Entries(), before + 1);
  EXPECT_EQ(sorted(), (std::vector<std::string>{"1900:68:960:100:0", "960:66:480:100:0", "960:67:480:100:0",
                                                "960:68:480:100:0"}));
  Drag(At(1000, 66), {}, At(1000, 66));
  grid->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(Entries(), before + 2);
  EXPECT_EQ(sorted().size(), 3u);
}

TEST_F(SelectToolTest, InZoomModeTheBandIsALassoThatZoomsAndARightClickChangesItsKind) {
  auto* host = new CommandLog;
  ASSERT_TRUE(host->Create(nullptr, "Piano", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200)));
  frame.SetHost(host);
  grid->SetZoomMode(true);
  for (int i = 0; i < 3; ++i) frame.ZoomOut(false);
  ASSERT_EQ(frame.GetVerticalZoom(), 6);
  // A click zooms in one step both ways; with Alt out; then the temporary zoom tool ends.
  Drag(Row(5000, 10), {}, Row(5000, 10));
  Pump();
  EXPECT_EQ(host->ids, (std::vector<UINT>{32942, 32940, 33119}));
  host->ids.clear();
  kv::ui::testing::PressKey(VK_MENU);
  Pump();
  Drag(Row(5000, 10), {}, Row(5000, 10));
  kv::ui::testing::ReleaseKey(VK_MENU);
  Pump();
  EXPECT_EQ(host->ids, (std::vector<UINT>{32943, 32941, 33119}));
  EXPECT_TRUE(Selected().empty());
  // A right click while the lasso is dragged cycles rectangle, keys only, time only.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Row(1000, 2));
  Send(WM_MOUSEMOVE, MK_LBUTTON, Row(3000, 8));
  for (int kind : {1, 2, 0, 1}) {
    Send(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, Row(3000, 8));
    EXPECT_EQ(grid->GetLassoKind(), kind);
  }
  // Keys only: the rows zoom in, the time and the now time stay.
  const int zoom = ruler.GetZoom();
  const int now = seq->GetNow();
  Send(WM_LBUTTONUP, 0, Row(3000, 8));
  EXPECT_EQ(ruler.GetZoom(), zoom);
  EXPECT_EQ(frame.GetVerticalZoom(), 2);
  EXPECT_EQ(seq->GetNow(), now);
  frame.SetHost(nullptr);
  host->DestroyWindow();
}

TEST_F(SelectToolTest, ABandBeyondTheRightEdgeScrollsALineAMove) {
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Row(900, 1));
  for (int i = 1; i <= 3; ++i) {
    Send(WM_MOUSEMOVE, MK_LBUTTON, CPoint(1200, 100));
    EXPECT_EQ(grid->LeftTime(), 960 * i);
  }
  Send(WM_MOUSEMOVE, MK_LBUTTON, CPoint(900, 100));
  EXPECT_EQ(grid->LeftTime(), 2880);
  Send(WM_LBUTTONUP, 0, CPoint(900, 100));
  // The band's anchor moved with the view: it reaches back to 900.
  EXPECT_EQ(Selected(), (std::vector<int>{67, 68, 69, 70, 168}));
}

// The transport as the recording display asks it: recording or not, and the pass being recorded.
class RecordingPort final : public kv::transport::ITransportPort {
 public:
  BOOL SetActiveSeq(CSeq*, BOOL) override { return TRUE; }
  CSeq* GetActiveSeq() override { return nullptr; }
  void SetNextSeq(CSeq*) override {}
  BOOL Start(ISeqStartPlayAdvise*, std::int32_t*) override { return FALSE; }
  void Stop(BOOL) override {}
  int Poll() override { return 0; }
  BOOL StartRecording() override { return FALSE; }
  BOOL StopRecording() override { return FALSE; }
  BOOL IsRecording() override { return recording ? TRUE : FALSE; }
  void SetPunchRange(std::int32_t, std::int32_t) override {}
  void ClearPunchRange() override {}
  void SetRecordInput(int) override {}
  BOOL IsAutomationRecording() override { return FALSE; }
  void SetAutomationRecording(BOOL) override {}
  std::vector<CStream*> GetRecordStreams() override { return {}; }
  void ClearRecordStreams() override {}
  int GetLoopPassCount() override { return 0; }
  CStream* GetCurrentRecordPass() override { return pass; }
  BOOL HasLoopTakes() override { return FALSE; }
  void DeleteLastLoopTake() override {}
  void AudBeginStartRecord() override {}
  void AudEnableAutoPunch(LONGLONG, LONGLONG) override {}
  void AudDisableAutoPunch() override {}
  void AudStop(int, int) override {}
  bool recording = true;
  CStream* pass = nullptr;
};

// While a shown track records, the now time's steps draw the pass's notes up to the now time: a
// finished note to its end, a note still held (length open) to the now time; out of recording
// nothing is drawn.
TEST_F(NoteToolTest, WhileRecordingTheNotesOfThePassAreDrawnUpToTheNowTime) {
  ShowTracks({0});
  grid->OnNowChanged(0);
  grid->UpdateWindow();
  RecordingPort port;
  kv::transport::InstallPort(&port);
  CStream* pass = Clip(0);
  Note(pass, 0, 60, 0x7FFFFFFF);
  Note(pass, 240, 62, 240);
  port.pass = pass;
  CClientDC dc(grid);
  const COLORREF fill = frame.GetTrackColor(0);
  auto filled = [&](int key, int from, int to) {
    int count = 0;
    for (int x = from; x < to; ++x) count += dc.GetPixel(x, At(0, key).y + 2) == fill ? 1 : 0;
    return count;
  };
  grid->OnNowChanged(960);
  const int now = grid->XOfTime(960);
  EXPECT_GT(filled(60, grid->XOfTime(0) + 2, now - 2), (now - grid->XOfTime(0)) / 2);
  EXPECT_EQ(filled(60, now + 2, now + 40), 0);
  EXPECT_GT(filled(62, grid->XOfTime(240) + 2, grid->XOfTime(480) - 2), 0);
  EXPECT_EQ(filled(62, grid->XOfTime(480) + 2, now - 2), 0);
  // Not recording: a later step draws nothing.
  port.recording = false;
  Note(pass, 960, 64, 480);
  grid->OnNowChanged(1920);
  EXPECT_EQ(filled(64, grid->XOfTime(960) + 2, grid->XOfTime(1440) - 2), 0);
  kv::transport::InstallPort(nullptr);
  CPianoRollView::ResetRecordedNotes();
}

}  // namespace

