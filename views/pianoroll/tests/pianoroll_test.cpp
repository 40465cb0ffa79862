#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/framework/baseapp.h"
#include "app/shell/screencolor.h"
#include "app/transport/timeruler.h"
#include "core/event.h"
#include "core/timeserver.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/recorder.h"
#include "view_fixture.h"
#include "app/selection/trkevtsel.h"
#include "views/pianoroll/pianorollframe.h"
#include "views/pianoroll/pianorolllabel.h"
#include "views/pianoroll/pianorolltracklist.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/undo/undohistory.h"
#include "base/threadmsg.h"
#include "edit/dialogs/eventpropsdlg.h"
#include "edit/plugins/pluginmanager.h"
#include "midi/mvx/filter.h"
#include "views/pianoroll/pianorollview.h"
#include "edit/combos/tests/one_instrument.h"
#include "views/eventlist/eventlistviews.h"
#include "views/pianoroll/pianorollviews.h"

namespace {

std::string Hex(COLORREF c) {
  char text[8];
  snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

class PianoRollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLineHeight = g_nLineHeight;
    g_nLineHeight = 16;
    doc.SetTitle("song.kvp");
    seq = doc.GetSeq();
    ASSERT_NE(seq, nullptr);
    frame.SetDocument(&doc);
    frame.SetPanes(&grid, &ruler);
    ruler.m_nZoom = 96;  // ten ticks a pixel
    grid.isDrumTrack = [this](CTrack* track) { return track != nullptr && track->GetId() == drumTrack; };
    grid.SetClientSize(1000, 20 * 16);
  }
  void TearDown() override { g_nLineHeight = savedLineHeight; }

  CXTime Ticks(TIME t) const { return CXTime(seq->GetTimeServer(), t); }
  CStream* Clip(int trackIndex, TIME start, TIME length = 100000) {
    CTrack* track = seq->GetTrack(trackIndex);
    if (track == nullptr) track = CTrack::Create(seq, trackIndex, 0);
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    stream->SetStart(Ticks(start));
    stream->SetLength(Ticks(length));
    return stream;
  }
  static int Note(CStream* stream, TIME tick, int key, int length) {
    CEvent note(CEvent::kNote);
    note.SetDataByte(0, static_cast<BYTE>(key));
    note.SetDataByte(1, 100);
    note.SetDuration(length);
    note.SetXTime(tick - stream->GetStart().GetTIME());
    const int index = stream->GetEventCount();
    EXPECT_TRUE(stream->InsertEventAt(index, &note));
    return index;
  }
  // A point on the row of the key at a tick.
  CPoint At(TIME tick, int key) const { return CPoint(grid.XOfTime(tick), (grid.GetTopPitch() - key) * grid.RowHeight() + 2); }

  std::vector<BYTE> Saved() {
    CMemFile file;
    EXPECT_TRUE(frame.SaveViewData(&file, TRUE));
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
  }
  BOOL Restore(const std::vector<BYTE>& bytes, const GUID& id = CLSID_PianoRollView, DWORD size = 0xFFFFFFFF) {
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    return frame.RestoreViewData(&file, &id, size == 0xFFFFFFFF ? static_cast<DWORD>(bytes.size()) : size, 0);
  }
  static std::int32_t Field(const std::vector<BYTE>& bytes, int offset) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }
  static void SetField(std::vector<BYTE>& bytes, int offset, std::int32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }
  // A frame state to compare before and after a refused restore.
  std::string State() {
    std::string s;
    for (int t : frame.GetTrackList()) s += std::to_string(t) + ",";
    s += "|" + std::to_string(frame.GetVerticalZoom()) + "|" + std::to_string(frame.GetTool()) + "|" +
         std::to_string(ruler.GetZoom()) + "|" + std::to_string(grid.GetTopPitch()) + "|" +
         std::to_string(ruler.m_grid.m_bOn) + std::to_string(ruler.m_grid.m_nResolution);
    return s;
  }

  int savedLineHeight = 0;
  int drumTrack = -1;
  kvtest::TestDoc doc;
  CSeq* seq = nullptr;
  CTimeRulerView ruler;
  CPianoRollView grid;
  CPianoRollViewFrame frame;
};

TEST_F(PianoRollTest, RowsKeysAndTheTopPitchThatFitsTheNotes) {
  grid.SetTopPitch(72);
  EXPECT_EQ(grid.RowHeight(), 16);
  EXPECT_EQ(grid.KeyAtY(40), 70);
  EXPECT_EQ(grid.KeyAtY(-100), 78);
  EXPECT_EQ(grid.KeyAtY(100000), 0);
  EXPECT_EQ(grid.VisibleRows(), 20);
  EXPECT_EQ(grid.FitTopPitch(), 72);  // nothing shown
  CStream* clip = Clip(0, 0);
  for (int key = 60; key <= 64; ++key) Note(clip, 100 * key, key, 240);
  frame.SetTrackList({0});
  EXPECT_EQ(grid.FitTopPitch(), 72);
  // Notes that end before the left edge do not count.
  grid.SetLeftTime(100000);
  EXPECT_EQ(grid.FitTopPitch(), 72);
  grid.SetLeftTime(0);
  Note(clip, 10, 20, 240);
  EXPECT_EQ(grid.FitTopPitch(), 52);  // mid 42 + 10
  // The top never goes below the visible rows.
  grid.SetTopPitch(3);
  EXPECT_EQ(grid.GetTopPitch(), 20);
}

TEST_F(PianoRollTest, KeyLinesAndBeatLinesOfThePaintedGrid) {
  grid.SetTopPitch(72);
  struct Case {
    int zoom;          // vertical
    int pixelsPerQn;   // horizontal
    bool lineBetweenKeys;
    bool beats;
  };
  for (const Case c : {Case{2, 96, true, true}, Case{6, 8, true, true}, Case{8, 7, false, false}, Case{12, 96, false, true}}) {
    while (frame.GetVerticalZoom() != c.zoom) frame.GetVerticalZoom() < c.zoom ? frame.ZoomOut(false) : frame.ZoomIn(false);
    ruler.m_nZoom = c.pixelsPerQn;
    grid.SetTopPitch(72);
    kv::ui::CRecordingDC dc(1000, 320);
    grid.OnDraw(&dc);
    const int h = grid.RowHeight();
    int mainLines = 0;
    int otherLines = 0;
    int verticalLines = 0;
    std::string pen;
    for (const auto& call : dc.Recorder().Calls()) {
      if (call.name == "SelectObject" && call.args.rfind("pen", 0) == 0) pen = call.args;
      if (call.name != "MoveTo") continue;
      int x = 0;
      int y = 0;
      sscanf(call.args.c_str(), "%d,%d", &x, &y);
      if (x == 0 && y % h == h - 1) {
        const int key = grid.GetTopPitch() - (y + 1) / h;
        const bool main = pen.find(Hex(GetScreenColor(3))) != std::string::npos;
        (main ? mainLines : otherLines) += 1;
        // The main pen marks the line below each C and below key 0 only.
        EXPECT_EQ(main, key % 12 == 11 || key == -1) << c.zoom << " key " << key;
      } else if (y == 0) {
        ++verticalLines;
      }
    }
    EXPECT_GT(mainLines, 0) << c.zoom;
    EXPECT_EQ(otherLines > 0, c.lineBetweenKeys) << c.zoom;
    // Four beats a measure: beat lines more than double the vertical lines.
    const int visibleMeasures = (1000 * 960 / c.pixelsPerQn) / 3840 + 1;
    EXPECT_EQ(verticalLines > visibleMeasures + 1, c.beats) << c.zoom << " " << verticalLines;
  }
}

TEST_F(PianoRollTest, HitZonesAndWhichNoteWins) {
  ruler.m_nZoom = 96;
  grid.SetClientSize(3000, 320);
  grid.SetTopPitch(72);
  CStream* clip = Clip(0, 0);
  const int note = Note(clip, 0, 60, 960);
  const int shortNote = Note(clip, 2000, 62, 0);
  frame.SetTrackList({0});
  struct Case {
    TIME tick;
    int key;
    int zone;
  };
  for (const Case c : {Case{300, 60, 1}, Case{400, 60, 2}, Case{700, 60, 3}, Case{990, 60, 0}, Case{300, 61, 0},
                       Case{2100, 62, 3}, Case{2130, 62, 0}}) {
    const auto hit = grid.HitTest(At(c.tick, c.key).x, At(c.tick, c.key).y);
    EXPECT_EQ(hit.zone, c.zone) << c.tick << " " << c.key;
    if (c.zone != 0) EXPECT_EQ(hit.index, c.key == 60 ? note : shortNote);
  }
  // A note past its clip's end is hit only up to the end.
  CStream* cut = Clip(1, 10000, 500);
  Note(cut, 10000, 50, 960);
  frame.SetTrackList({1, 0});
  EXPECT_EQ(grid.HitTest(At(10400, 50).x, At(10400, 50).y).zone, 3);
  EXPECT_EQ(grid.HitTest(At(10600, 50).x, At(10600, 50).y).zone, 0);
  // Drum notes: two halves of a 120-tick diamond.
  drumTrack = 2;
  CStream* drums = Clip(2, 20000);
  const int drum = Note(drums, 20000, 40, 960);
  frame.SetTrackList({2});
  EXPECT_EQ(grid.HitTest(At(20050, 40).x, At(20050, 40).y).zone, 1);
  EXPECT_EQ(grid.HitTest(At(20070, 40).x, At(20070, 40).y).zone, 2);
  EXPECT_EQ(grid.HitTest(At(20200, 40).x, At(20200, 40).y).zone, 0);
  EXPECT_EQ(grid.GetNoteRect(drums, drum).Width(), grid.TickToX(120));
  // Overlaps: the later start wins, whatever the track order; a disabled track is never hit.
  CStream* other = Clip(3, 0);
  const int later = Note(other, 200, 60, 960);
  frame.SetTrackList({0, 3});
  auto hit = grid.HitTest(At(500, 60).x, At(500, 60).y);
  EXPECT_EQ(hit.stream, other);
  EXPECT_EQ(hit.index, later);
  frame.EnableTrackEditing(3, TRUE);
  hit = grid.HitTest(At(500, 60).x, At(500, 60).y);
  EXPECT_EQ(hit.stream, clip);
  EXPECT_EQ(grid.HitTest(At(1100, 60).x, At(1100, 60).y).zone, 0);
}

TEST_F(PianoRollTest, FirstListedTrackIsPaintedOnTopInItsColour) {
  grid.SetTopPitch(72);
  CStream* a = Clip(0, 0);
  CStream* b = Clip(1, 0);
  Note(a, 0, 60, 960);
  Note(b, 0, 60, 960);
  frame.SetTrackList({1, 0});
  frame.EnableTrackEditing(0, TRUE);
  kv::ui::CRecordingDC dc(1000, 320);
  grid.OnDraw(&dc);
  std::vector<std::string> rectangles;
  std::string brush;
  for (const auto& call : dc.Recorder().Calls()) {
    if (call.name == "SelectObject" && call.args.rfind("brush", 0) == 0) brush = call.args;
    if (call.name == "Rectangle") rectangles.push_back(brush + " " + call.args);
  }
  ASSERT_EQ(rectangles.size(), 2u);
  const CRect r = grid.GetNoteRect(a, 0);
  const std::string place = std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                            std::to_string(r.bottom);
  EXPECT_NE(rectangles[0].find("#C0C0C0"), std::string::npos) << rectangles[0];  // track 0, disabled, first
  EXPECT_NE(rectangles[0].find(place), std::string::npos) << rectangles[0];
  EXPECT_EQ(rectangles[1].find("#C0C0C0"), std::string::npos) << rectangles[1];  // track 1 last: on top
}

TEST_F(PianoRollTest, NoteLengthCommands) {
  grid.SetDefaultLength(100);
  EXPECT_FALSE(grid.IsDottedEnabled());
  grid.OnNoteValue(33001);
  EXPECT_EQ(grid.GetDefaultLength(), 100);
  grid.OnNoteValue(32998);  // eighth
  EXPECT_EQ(grid.GetDefaultLength(), 480);
  EXPECT_TRUE(grid.IsNoteValueChecked(32998));
  grid.OnNoteValue(33001);
  EXPECT_EQ(grid.GetDefaultLength(), 720);
  EXPECT_TRUE(grid.IsDottedChecked());
  grid.OnNoteValue(32997);  // quarter, still dotted
  EXPECT_EQ(grid.GetDefaultLength(), 1440);
  grid.OnNoteValue(33001);
  EXPECT_EQ(grid.GetDefaultLength(), 960);
  grid.OnNoteValue(33002);
  EXPECT_EQ(grid.GetDefaultLength(), 640);
  EXPECT_TRUE(grid.IsTripletChecked());
  grid.OnNoteValue(33002);
  EXPECT_EQ(grid.GetDefaultLength(), 960);
}

TEST_F(PianoRollTest, NextAndPreviousTracks) {
  for (int i = 0; i <= 8; ++i) CTrack::Create(seq, i, 0);
  frame.SetTrackList({7, 3});
  frame.EnableTrackEditing(3, TRUE);
  frame.ShiftTracks(+1);
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{4, 8}));
  EXPECT_TRUE(frame.IsTrackShown(4) && frame.IsTrackShown(8));
  EXPECT_EQ(frame.GetDisabledSet().GetCount(), 0);
  EXPECT_EQ(frame.GetCurrentTrack(), 4);
  CTrack::Create(seq, 2047, 0);
  frame.SetTrackList({2047, 5});
  frame.ShiftTracks(+1);
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{6}));
  frame.SetTrackList({2047});
  frame.ShiftTracks(+1);
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{0}));
  frame.ShiftTracks(-1);
  ASSERT_EQ(frame.GetTrackList().size(), 1u);
  EXPECT_EQ(frame.GetTrackList()[0], seq->GetChildCount() - 2);
}

TEST_F(PianoRollTest, VerticalZoomStepsFaderAndHistory) {
  EXPECT_EQ(CPianoRollViewFrame::ZoomStepOf(2.4), 2);
  EXPECT_EQ(CPianoRollViewFrame::ZoomStepOf(2.5), 3);
  EXPECT_EQ(CPianoRollViewFrame::ZoomStepOf(4.9), 4);
  EXPECT_EQ(CPianoRollViewFrame::ZoomStepOf(9.9), 8);
  EXPECT_EQ(CPianoRollViewFrame::ZoomStepOf(10.0), 12);
  grid.SetClientSize(1000, 64);
  grid.SetTopPitch(100);
  EXPECT_TRUE(frame.ZoomOut(true));
  EXPECT_EQ(frame.GetVerticalZoom(), 12);
  grid.SetTopPitch(90);
  EXPECT_TRUE(frame.ZoomIn(true));
  EXPECT_EQ(frame.GetVerticalZoom(), 2);
  EXPECT_FALSE(frame.ZoomIn(false));
  EXPECT_EQ(frame.GetZoomHistory().size(), 2u);
  frame.ZoomBack();
  EXPECT_EQ(frame.GetVerticalZoom(), 12);
  EXPECT_EQ(grid.GetTopPitch(), 90);
  frame.ZoomBack();
  EXPECT_EQ(frame.GetVerticalZoom(), 2);
  EXPECT_EQ(grid.GetTopPitch(), 100);
  frame.OnVerticalFader(6.5);
  EXPECT_EQ(frame.GetVerticalZoom(), 6);
  // At a character height of 3 the rows reach 0 at zoom 8; no further.
  frame.SetCharHeight(3);
  EXPECT_TRUE(frame.ZoomOut(false));
  EXPECT_EQ(frame.GetVerticalZoom(), 8);
  EXPECT_FALSE(frame.ZoomOut(false));
  EXPECT_EQ(frame.GetVerticalZoom(), 8);
}

TEST_F(PianoRollTest, TitlesAndTrackOperations) {
  CTrack::Create(seq, 0, 0);
  CTrack::Create(seq, 1, 0)->SetName("Bass");
  frame.SetTrackList({0, 1});
  CString title;
  frame.GetTitle(title);
  EXPECT_STREQ(title.GetString(), "song.kvp - Piano-Roll - Mehrere Spuren");
  frame.SetTrackList({1});
  frame.GetTitle(title);
  EXPECT_STREQ(title.GetString(), "song.kvp - Piano-Roll - Spur 2 Bass");
  // Hint 18 with first index 3 and shift 2.
  frame.SetTrackList({0, 3, 4});
  frame.SetCurrentTrack(4);
  std::vector<WORD> map(2048);
  MakeShiftRenumberMap((2 << 16) | 3, map.data());
  frame.RenumberTracks(map.data());
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{0, 5, 6}));
  EXPECT_EQ(frame.GetCurrentTrack(), 6);
  EXPECT_TRUE(frame.IsTrackShown(5) && frame.IsTrackShown(6) && !frame.IsTrackShown(3));
  // Moving: onto the row just below changes nothing, onto the end moves it last.
  frame.MoveTrack(0, 1);
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{0, 5, 6}));
  frame.MoveTrack(0, 3);
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{5, 6, 0}));
  // Removing: the current one passes to the first; the last one closes the piano roll.
  EXPECT_EQ(frame.RemoveTrack(6), 1);
  EXPECT_EQ(frame.GetCurrentTrack(), 5);
  EXPECT_EQ(frame.RemoveTrack(9), 1);
  EXPECT_EQ(frame.RemoveTrack(5), 1);
  EXPECT_FALSE(frame.IsCloseRequested());
  EXPECT_EQ(frame.RemoveTrack(0), 0);
  EXPECT_TRUE(frame.IsCloseRequested());
}

TEST_F(PianoRollTest, ViewDataIsCheckedWholeBeforeAnythingApplies) {
  for (int i = 0; i < 5; ++i) CTrack::Create(seq, i, 0);
  frame.SetTrackList({4, 1, 2});
  frame.SelectTool(7);
  frame.ZoomOut(false);
  ruler.SetZoom(50);
  std::vector<BYTE> saved = Saved();
  ASSERT_EQ(saved.size(), 140u);
  EXPECT_EQ(Field(saved, 124), 3);
  EXPECT_EQ(Field(saved, 100), 7);
  EXPECT_EQ(Field(saved, 56), 3);
  EXPECT_EQ(Field(saved, 52), 50);

  frame.SetTrackList({0});
  frame.SelectTool(5);
  frame.ZoomIn(true);
  ruler.SetZoom(20);
  const std::string before = State();
  EXPECT_FALSE(Restore(std::vector<BYTE>(saved.begin(), saved.end() - 1)));
  std::vector<BYTE> longer = saved;
  longer.resize(144);
  EXPECT_FALSE(Restore(longer));
  std::vector<BYTE> bad = saved;
  SetField(bad, 136, 2048);
  EXPECT_FALSE(Restore(bad));
  SetField(bad, 136, 3);
  CTrack::Destroy(seq->GetTrack(3));
  EXPECT_FALSE(Restore(bad));  // a missing track
  EXPECT_EQ(State(), before);

  ASSERT_TRUE(Restore(saved));
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{4, 1, 2}));
  EXPECT_EQ(frame.GetTool(), 7);
  EXPECT_EQ(frame.GetVerticalZoom(), 3);
  EXPECT_EQ(ruler.GetZoom(), 50);
  EXPECT_EQ(frame.GetCurrentTrack(), 4);

  // Snap resolution: 1 leaves snapping off, -1 or above 1 switches it on.
  for (const auto& [resolution, on] : std::vector<std::pair<int, BOOL>>{{1, FALSE}, {-1, TRUE}, {480, TRUE}}) {
    std::vector<BYTE> snap = saved;
    SetField(snap, 68, resolution);
    ASSERT_TRUE(Restore(snap));
    EXPECT_EQ(ruler.m_grid.m_bOn, on) << resolution;
  }
}

TEST_F(PianoRollTest, OlderLayoutsAreConverted) {
  for (int i = 0; i < 4; ++i) CTrack::Create(seq, i, 0);
  std::vector<BYTE> old(96);
  SetField(old, 0, 44);
  SetField(old, 44, 2);    // its one track
  SetField(old, 48, 77);   // controller height
  SetField(old, 52, 64);   // top pitch
  SetField(old, 56, 30);   // horizontal zoom
  SetField(old, 60, 4);    // vertical zoom
  SetField(old, 92, 6);    // tool (old 80-92 go to 88-100)
  EXPECT_FALSE(Restore(std::vector<BYTE>(old.begin(), old.end() - 4), CLSID_PianoRollViewOld1));
  ASSERT_TRUE(Restore(old, CLSID_PianoRollViewOld1));
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{2}));
  EXPECT_EQ(frame.GetControllerFields().height, 77);
  EXPECT_EQ(frame.GetVerticalZoom(), 4);
  EXPECT_EQ(ruler.GetZoom(), 30);
  EXPECT_EQ(frame.GetTool(), 6);
  std::vector<BYTE> saved = Saved();
  EXPECT_EQ(Field(saved, 112), 0);  // the track list column is hidden

  // The 116-byte layout with its list.
  std::vector<BYTE> old3(116 + 8);
  SetField(old3, 0, 44);
  SetField(old3, 56, 6);
  SetField(old3, 88, 9);   // tool, now at 100
  SetField(old3, 112, 2);
  SetField(old3, 116, 3);
  SetField(old3, 120, 1);
  ASSERT_TRUE(Restore(old3, CLSID_PianoRollViewOld3));
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{3, 1}));
  EXPECT_EQ(frame.GetTool(), 9);
  EXPECT_FALSE(Restore(old3, CLSID_PianoRollViewOld3, 120));
  EXPECT_FALSE(Restore(old3, CLSID_EventView));
}

TEST_F(PianoRollTest, MutatedRecordsAreRefusedOrAppliedWhole) {
  for (int i = 0; i < 6; ++i) CTrack::Create(seq, i, 0);
  frame.SetTrackList({5, 0, 3});
  const std::vector<BYTE> saved = Saved();
  std::mt19937 random(129);
  for (int round = 0; round < 400; ++round) {
    std::vector<BYTE> bytes = saved;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) bytes[random() % bytes.size()] = static_cast<BYTE>(random());
    if (random() % 8 == 0) bytes.resize(random() % (bytes.size() + 8));
    frame.SetTrackList({1});
    const std::string before = State();
    if (!Restore(bytes)) {
      EXPECT_EQ(State(), before) << round;
      continue;
    }
    // Applied: every listed track exists and the zoom is one of the steps.
    for (int t : frame.GetTrackList()) EXPECT_NE(seq->GetTrack(t), nullptr);
    EXPECT_NE(std::find(std::begin(CPianoRollViewFrame::kZoomSteps), std::end(CPianoRollViewFrame::kZoomSteps),
                        frame.GetVerticalZoom()),
              std::end(CPianoRollViewFrame::kZoomSteps));
  }
}

}  // namespace

namespace {

class PianoRollLabelTest : public PianoRollTest {
 protected:
  void SetUp() override {
    PianoRollTest::SetUp();
    frame.SetLabelView(&label);
    label.SetClientHeight(320);
    selection = std::make_unique<CTrkEvtSelection>(seq, nullptr);
    label.SetSelection(selection.get());
    saved = CPianoRollLabelView::s_preview;
    CPianoRollLabelView::s_preview = [this](CTrack*, const CEvent& e) {
      sent.push_back(std::to_string(e.GetDataByte(1) != 0 ? 1 : 0) + ":" + std::to_string(e.GetDataByte(0)));
    };
  }
  void TearDown() override {
    CPianoRollLabelView::s_preview = saved;
    PianoRollTest::TearDown();
  }
  std::function<void(CTrack*, const CEvent&)> saved;
  std::vector<std::string> sent;
  std::unique_ptr<CTrkEvtSelection> selection;
  CPianoRollLabelView label;
};

TEST_F(PianoRollLabelTest, TheScrollRuleOfBothPanes) {
  struct Case {
    UINT code;
    UINT position;
    int top;
    BOOL moves;
    int next;
  };
  constexpr int rows = 20;
  for (const Case c : {Case{SB_LINEUP, 0, 127, FALSE, 127}, Case{SB_LINEUP, 0, 100, TRUE, 101},
                       Case{SB_LINEDOWN, 0, 20, FALSE, 20}, Case{SB_LINEDOWN, 0, 21, TRUE, 20},
                       Case{SB_PAGEUP, 0, 100, TRUE, 120}, Case{SB_PAGEUP, 0, 110, TRUE, 127},
                       Case{SB_PAGEDOWN, 0, 50, TRUE, 30}, Case{SB_PAGEDOWN, 0, 30, TRUE, 20},
                       Case{SB_THUMBPOSITION, 40, 72, TRUE, 107}, Case{SB_TOP, 0, 127, FALSE, 127},
                       Case{SB_BOTTOM, 0, 72, TRUE, 20}, Case{8, 0, 72, FALSE, 72}}) {
    int top = c.top;
    EXPECT_EQ(CPianoRollLabelView::ScrollPitch(c.code << 8 | 0xFF, c.position, FALSE, rows, &top), c.moves) << c.code;
    EXPECT_EQ(top, c.top);
    CPianoRollLabelView::ScrollPitch(c.code << 8 | 0xFF, c.position, TRUE, rows, &top);
    EXPECT_EQ(top, c.next) << c.code;
  }
}

TEST_F(PianoRollLabelTest, ADragAuditionsEachKeyAndSelectsTheRange) {
  CStream* a = Clip(0, 0);
  CStream* b = Clip(1, 0);
  CStream* c = Clip(2, 0);
  std::vector<int> inRange;
  for (int key : {54, 55, 58, 60, 61}) inRange.push_back(Note(a, 10 * key, key, 100));
  const int hidden = Note(b, 0, 57, 100);
  const int disabled = Note(c, 0, 57, 100);
  frame.SetTrackList({0, 1, 2});
  frame.ShowTrack(1, FALSE);
  frame.EnableTrackEditing(2, TRUE);
  label.BeginAudition(60);
  for (int key = 59; key >= 55; --key) label.MoveAudition(key);
  label.MoveAudition(55);
  label.EndAudition(false, false);
  EXPECT_EQ(sent, (std::vector<std::string>{"1:60", "0:60", "1:59", "0:59", "1:58", "0:58", "1:57", "0:57", "1:56",
                                            "0:56", "1:55", "0:55"}));
  EXPECT_FALSE(selection->IsEventSelected(a, inRange[0]));
  EXPECT_TRUE(selection->IsEventSelected(a, inRange[1]));
  EXPECT_TRUE(selection->IsEventSelected(a, inRange[2]));
  EXPECT_TRUE(selection->IsEventSelected(a, inRange[3]));
  EXPECT_FALSE(selection->IsEventSelected(a, inRange[4]));
  EXPECT_TRUE(selection->IsEventSelected(b, hidden));
  EXPECT_FALSE(selection->IsEventSelected(c, disabled));
  // Ctrl over 58..61 toggles: 58 and 60 go, 61 comes; 55 stays.
  label.BeginAudition(58);
  label.MoveAudition(61);
  label.EndAudition(true, false);
  EXPECT_TRUE(selection->IsEventSelected(a, inRange[1]));
  EXPECT_FALSE(selection->IsEventSelected(a, inRange[2]));
  EXPECT_FALSE(selection->IsEventSelected(a, inRange[3]));
  EXPECT_TRUE(selection->IsEventSelected(a, inRange[4]));
  // Without keys the selection starts again.
  label.BeginAudition(61);
  label.EndAudition(false, false);
  EXPECT_FALSE(selection->IsEventSelected(a, inRange[1]));
  EXPECT_TRUE(selection->IsEventSelected(a, inRange[4]));
}

TEST_F(PianoRollLabelTest, FlatRowsShowOnlyTheCLines) {
  for (const auto& [zoom, blackKeys] : std::vector<std::pair<int, bool>>{{2, true}, {6, true}, {8, false}, {12, false}}) {
    while (frame.GetVerticalZoom() != zoom) frame.GetVerticalZoom() < zoom ? frame.ZoomOut(false) : frame.ZoomIn(false);
    label.SetTopPitch(72);
    kv::ui::CRecordingDC dc(60, 320);
    label.OnDraw(&dc);
    int roundRects = 0;
    int lines = 0;
    for (const auto& call : dc.Recorder().Calls()) {
      roundRects += call.name == "RoundRect";
      lines += call.name == "LineTo";
    }
    EXPECT_EQ(roundRects > 0, blackKeys) << zoom;
    // C lines only when flat: one a octave of the visible rows, else the E/F and black-key lines too.
    const int rows = 320 / frame.RowHeight() + 2;
    if (!blackKeys) EXPECT_LE(lines, rows / 12 + 1) << zoom;
  }
}

// Names as the keyboard column draws them: each TextOut's quoted text.
std::vector<std::string> DrawnTexts(CPianoRollLabelView& label) {
  kv::ui::CRecordingDC dc(60, 320);
  label.OnDraw(&dc);
  std::vector<std::string> texts;
  for (const auto& call : dc.Recorder().Calls()) {
    if (call.name == "TextOut") texts.push_back(call.args.substr(call.args.find('"')));
  }
  return texts;
}

TEST_F(PianoRollLabelTest, NamesFollowThePatchInEffectUntilTheUserPicksAList) {
  kvtest::OneInstrumentTransport transport;
  std::unique_ptr<CInstrument> kit = kvtest::MakeNamingInstrument();
  KVComPtr<CNameList> drums(new CRealNameList(128, "Drums", nullptr));
  drums->SetName(36, "Kick");
  drums->SetName(38, "Snare");
  KVComPtr<CNameList> picked(new CRealNameList(128, "Picked", nullptr));
  picked->SetName(38, "Rim");
  kit->SetNoteNames(0, 10, drums);
  transport.instrument = kit.get();
  kv::midi::SetTransportControl(&transport);
  struct Uninstall {
    ~Uninstall() { kv::midi::SetTransportControl(nullptr); }
  } uninstall;
  CStream* clip = Clip(0, 0);
  CEvent patch(CEvent::kPatch);
  patch.SetDataByte(0, 10);
  patch.SetDataWord2(0);
  patch.SetXTime(1920);
  ASSERT_TRUE(clip->InsertEventAt(0, &patch));
  frame.SetTrackList({0});
  grid.OnCurrentTrackChanged();
  label.SetTopPitch(40);

  // Before the patch change the keyboard shows; after it the drum names, and the readout uses them.
  EXPECT_FALSE(grid.HasOwnNoteNames());
  CHintObject later(13, LONG{2000});
  label.OnUpdate(nullptr, 13, &later);
  ASSERT_TRUE(grid.HasOwnNoteNames());
  const std::vector<std::string> texts = DrawnTexts(label);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "\"Kick\""), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "\"Snare\""), texts.end());
  EXPECT_NE(grid.PositionText(0, 36).find("\nKick (36)"), std::string::npos);
  CHintObject earlier(13, LONG{0});
  label.OnUpdate(nullptr, 13, &earlier);
  EXPECT_FALSE(grid.HasOwnNoteNames());

  // A picked list stays whatever the patch; Cancel changes nothing; instrument names come back.
  struct Restore {
    decltype(CPianoRollView::s_runNameDialog) saved = CPianoRollView::s_runNameDialog;
    ~Restore() { CPianoRollView::s_runNameDialog = saved; }
  } restore;
  int answer = IDOK;
  int mode = CNoteNameListDlg::kList;
  CNameList* list = picked;
  int port = -1;
  CPianoRollView::s_runNameDialog = [&](CNoteNameListDlg& dlg) {
    port = dlg.m_nPort;
    dlg.m_mode.m_value = mode;
    dlg.m_list = list;
    return answer;
  };
  EXPECT_TRUE(grid.ChooseNoteNames());
  EXPECT_EQ(port, seq->GetTrack(0)->GetStrip().GetPort());
  EXPECT_EQ(grid.GetNoteNames(), picked.Get());
  label.OnUpdate(nullptr, 13, &later);
  EXPECT_EQ(grid.GetNoteNames(), picked.Get());
  const std::vector<std::string> own = DrawnTexts(label);
  EXPECT_NE(std::find(own.begin(), own.end(), "\"Rim\""), own.end());
  answer = IDCANCEL;
  mode = CNoteNameListDlg::kInstrument;
  EXPECT_FALSE(grid.ChooseNoteNames());
  EXPECT_EQ(grid.GetNoteNames(), picked.Get());
  answer = IDOK;
  seq->SetNowTime(Ticks(3000));
  EXPECT_TRUE(grid.ChooseNoteNames());
  EXPECT_TRUE(grid.IsUsingInstrumentNames());
  EXPECT_EQ(grid.GetNoteNames(), drums.Get());
}

}  // namespace

namespace {

class PianoRollTrackListTest : public PianoRollTest {
 protected:
  void SetUp() override {
    PianoRollTest::SetUp();
    frame.SetTrackListView(&list);
    for (int i = 0; i < 8; ++i) CTrack::Create(seq, i, 0);
    saved = CPianoRollTrackListBox::s_playing;
  }
  void TearDown() override {
    CPianoRollTrackListBox::s_playing = saved;
    PianoRollTest::TearDown();
  }
  void Hint(int hint, kv::hint::Payload payload) {
    CHintObject object(hint, std::move(payload));
    list.OnUpdate(nullptr, hint, &object);
  }
  std::function<bool()> saved;
  CPianoRollTrackListView list;
};

TEST_F(PianoRollTrackListTest, HintsRenumberRemoveAndFollowTheCurrentTrack) {
  frame.SetTrackList({0, 3, 4});
  Hint(18, kv::hint::PackTrackShift(3, 2));
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{0, 5, 6}));
  Hint(21, static_cast<LONG>((6 << 16) | 0));
  EXPECT_EQ(frame.GetCurrentTrack(), 6);
  auto table = std::make_shared<kv::hint::TrackRemapTable>();
  for (int i = 0; i < 2048; ++i) (*table)[static_cast<size_t>(i)] = static_cast<std::int16_t>(i == 5 ? 1 : i == 1 ? 5 : i);
  Hint(19, std::shared_ptr<const kv::hint::TrackRemapTable>(table));
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{0, 1, 6}));
  Hint(17, static_cast<LONG>(6));
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{0, 1}));
  EXPECT_EQ(frame.GetCurrentTrack(), 0);
  EXPECT_FALSE(frame.IsCloseRequested());
  frame.SetTrackList({2});
  Hint(17, static_cast<LONG>(2));
  EXPECT_TRUE(frame.IsCloseRequested());
}

TEST_F(PianoRollTrackListTest, DropsClicksAndTheWholeListCommands) {
  frame.SetTrackList({0, 1, 2});
  CPianoRollTrackListBox& box = list.GetListBox();
  EXPECT_FALSE(box.MoveRow(0, 1));  // onto the row just below
  EXPECT_FALSE(box.MoveRow(1, 1));
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(box.MoveRow(0, 3));  // the empty last row
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{1, 2, 0}));
  EXPECT_TRUE(box.MoveRow(2, 0));
  EXPECT_EQ(frame.GetTrackList(), (std::vector<int>{0, 1, 2}));

  // The boxes of a row toggle its sets; R arms only while the transport stands.
  EXPECT_TRUE(box.ClickRow(1, CPianoRollTrackListBox::kVisibleBox));
  EXPECT_FALSE(frame.IsTrackShown(1));
  EXPECT_TRUE(box.ClickRow(2, CPianoRollTrackListBox::kEditBox));
  EXPECT_TRUE(frame.GetDisabledSet().Contains(2));
  CPianoRollTrackListBox::s_playing = [] { return true; };
  EXPECT_FALSE(box.ClickRow(0, CPianoRollTrackListBox::kArm));
  EXPECT_EQ(seq->GetTrack(0)->GetStrip().GetArm(), 0);
  CPianoRollTrackListBox::s_playing = [] { return false; };
  EXPECT_TRUE(box.ClickRow(0, CPianoRollTrackListBox::kArm));
  EXPECT_NE(seq->GetTrack(0)->GetStrip().GetArm(), 0);
  EXPECT_FALSE(box.ClickRow(0, CPianoRollTrackListBox::kText));

  list.SetAllTracks(33354, false);  // invert
  EXPECT_TRUE(!frame.IsTrackShown(0) && frame.IsTrackShown(1) && !frame.IsTrackShown(2));
  list.SetAllTracks(33350, false);
  EXPECT_TRUE(frame.IsTrackShown(0) && frame.IsTrackShown(1) && frame.IsTrackShown(2));
  list.SetAllTracks(33351, true);  // Shift: no track disabled
  EXPECT_EQ(frame.GetDisabledSet().GetCount(), 0);

  // The parts of a row by the geometry u = 5H/4.
  const int u = CPianoRollTrackListBox::Unit();
  const CRect row(0, 0, 200, CPianoRollTrackListBox::RowHeight());
  EXPECT_EQ(CPianoRollTrackListBox::PartAt(row, CPoint(2, 2)), CPianoRollTrackListBox::kVisibleBox);
  EXPECT_EQ(CPianoRollTrackListBox::PartAt(row, CPoint(u + g_nAvgCharWidth / 2 + 2, 2)), CPianoRollTrackListBox::kEditBox);
  EXPECT_EQ(CPianoRollTrackListBox::PartAt(row, CPoint(2, u + 2)), CPianoRollTrackListBox::kText);
}

}  // namespace

namespace {

// The note dialog of the context menu on a project document with its undo history.
class PianoRollEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = g_nLineHeight;
    g_nLineHeight = 16;
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    doc->AddView(&grid);
    seq = doc->GetSeq();
    frame.SetDocument(doc.get());
    frame.SetPanes(&grid, &ruler);
    ruler.m_nZoom = 96;
    grid.isDrumTrack = [](CTrack*) { return false; };
    grid.SetClientSize(1000, 320);
    runner = CPianoRollView::s_runNoteDialog;
  }
  void TearDown() override {
    CPianoRollView::s_runNoteDialog = runner;
    doc->RemoveView(&grid);
    doc.reset();
    g_nLineHeight = saved;
  }
  int saved = 0;
  std::function<int(CNotePropsDlg&)> runner;
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  CTimeRulerView ruler;
  CPianoRollView grid;
  CPianoRollViewFrame frame;
};

TEST_F(PianoRollEditTest, TheNoteDialogReplacesTheNoteAsOneUndoEntry) {
  CTrack* track = CTrack::Create(seq, 0, 0);
  CStream* clip = CStream::Create(track, 1, CStream::kClipStream);
  clip->SetLength(CXTime(seq->GetTimeServer(), 100000));
  CEvent note(CEvent::kNote | 2);
  note.SetDataByte(0, 60);
  note.SetDataByte(1, 90);
  note.SetDuration(480);
  note.SetXTime(960);
  ASSERT_TRUE(clip->InsertEventAt(0, &note));
  frame.SetTrackList({0});
  grid.SetTopPitch(72);
  const CPoint on(grid.XOfTime(1000), (72 - 60) * grid.RowHeight() + 3);
  std::vector<int> shown;
  CPianoRollView::s_runNoteDialog = [&](CNotePropsDlg& dlg) {
    shown = {static_cast<int>(dlg.m_time.m_value), static_cast<int>(dlg.m_pitch.m_value & 0x7F),
             static_cast<int>(dlg.m_velocity.m_value), static_cast<int>(dlg.m_duration.m_value),
             static_cast<int>(dlg.m_channel.m_value)};
    dlg.m_pitch.m_value = 64;
    dlg.m_velocity.m_value = 70;
    dlg.m_duration.m_value = 240;
    return IDOK;
  };
  const int before = doc->GetUndoHistory().GetCount();
  ASSERT_TRUE(grid.EditNoteAt(on));
  EXPECT_EQ(shown, (std::vector<int>{960, 60, 90, 480, 3}));
  ASSERT_EQ(clip->GetEventCount(), 1);
  auto state = [&] {
    const CEvent e = clip->GetEventCopy(0);
    return std::vector<int>{e.GetTime(), e.GetDataByte(0) & 0x7F, e.GetNoteVel(), e.GetDuration(), e.GetChannel()};
  };
  EXPECT_EQ(state(), (std::vector<int>{960, 64, 70, 240, 2}));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), before + 1);
  EXPECT_EQ(grid.GetDefaultLength(), 240);
  EXPECT_EQ(grid.GetDefaultVelocity(), 70);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(state(), (std::vector<int>{960, 60, 90, 480, 2}));
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(state(), (std::vector<int>{960, 64, 70, 240, 2}));
  // Cancel changes nothing; a click beside the notes opens no dialog.
  CPianoRollView::s_runNoteDialog = [](CNotePropsDlg&) { return IDCANCEL; };
  EXPECT_TRUE(grid.EditNoteAt(CPoint(on.x, (72 - 64) * grid.RowHeight() + 3)));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), before + 1);
  EXPECT_EQ(state(), (std::vector<int>{960, 64, 70, 240, 2}));
  EXPECT_FALSE(grid.EditNoteAt(CPoint(900, 5)));
}

}  // namespace

namespace {

TEST_F(PianoRollTest, KeysScrollAndZoomBackAndAutomationReachesTheZooms) {
  grid.SetTopPitch(72);
  struct Case {
    UINT key;
    int top;
  };
  for (const Case c : {Case{VK_UP, 73}, Case{VK_DOWN, 72}, Case{VK_PRIOR, 92}, Case{VK_NEXT, 72}, Case{VK_HOME, 127},
                       Case{VK_END, 20}}) {
    EXPECT_TRUE(grid.HandleKeyDown(c.key));
    EXPECT_EQ(grid.GetTopPitch(), c.top) << c.key;
  }
  EXPECT_FALSE(grid.HandleKeyDown('Q'));
  frame.ZoomOut(false);
  EXPECT_EQ(frame.GetVerticalZoom(), 3);
  EXPECT_TRUE(grid.HandleKeyDown('U'));
  EXPECT_EQ(frame.GetVerticalZoom(), 2);

  EXPECT_EQ(grid.GetAutomationKind(), kv::docauto::IAutomationView::kPianoRoll);
  kv::docauto::IZoomControl* vertical = grid.GetZoomControl(1);
  ASSERT_NE(vertical, nullptr);
  vertical->SetValueNotify(2.5f);
  EXPECT_EQ(frame.GetVerticalZoom(), 3);
  EXPECT_EQ(vertical->GetValue(), 3.0f);
  kv::docauto::IZoomControl* horizontal = grid.GetZoomControl(0);
  ASSERT_NE(horizontal, nullptr);
  horizontal->SetValueNotify(55.7f);
  EXPECT_EQ(ruler.GetZoom(), 55);
  EXPECT_EQ(grid.GetZoomControl(2), nullptr);

  // The position text: a negative time shows as 0; key -1 gives the time alone.
  const std::string text = grid.PositionText(-100, 60);
  EXPECT_EQ(text, grid.PositionText(0, 60));
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("(60)"), std::string::npos) << text;
  EXPECT_EQ(grid.PositionText(0, -1), text.substr(0, text.find('\n')));
}

}  // namespace

namespace {

TEST_F(PianoRollEditTest, BesideTheNotesTheMenuOffersTheMidiEffects) {
  CMidiPlugIn* midi = new CMidiPlugIn(GUID{0x5D0A1102, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, IID_IMvxEventFilter,
                                      "Test Transpose", "", "", -1);
  midi->m_bOffline = TRUE;
  CMidiPlugInManager::GetInstance()->InsertSorted(midi);
  CMenu* popup = grid.GetContextMenu();
  ASSERT_NE(popup, nullptr);
  char text[64] = {};
  popup->GetMenuString(0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&MIDI-Effekte");
  EXPECT_NE(popup->GetSubMenu(0), nullptr);
  // The edit commands follow, without the hidden ones and with one separator between.
  std::vector<UINT> ids;
  for (int pos = 1; pos < static_cast<int>(popup->GetMenuItemCount()); ++pos) ids.push_back(popup->GetMenuItemID(pos));
  EXPECT_EQ(ids, (std::vector<UINT>{0, 32835, 32865, 32868, 32870}));
  CMidiPlugInManager::GetInstance()->RemoveAll();
}

}  // namespace
