#include "views/eventlist/eventview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/tests/stream_fixture.h"
#include "app/document/korvantadoc.h"
#include "app/properties/pitchstr.h"
#include "app/properties/timeprops.h"
#include "views/pianoroll/tests/pick_tracks_answer.h"
#include "ui_test_util.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/menu.h"

namespace {

class EventViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CEventView::ComputeColumns(false);
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    view.SetSeq(seq);
  }
  void TearDown() override { CSeq::Destroy(seq); }

  CXTime Ticks(TIME t) const { return CXTime(seq->GetTimeServer(), t); }
  CStream* Clip(int trackIndex, TIME start, TIME length = 100000) {
    CTrack* track = seq->GetTrack(trackIndex);
    if (track == nullptr) track = CTrack::Create(seq, trackIndex, 0);
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    stream->SetStart(Ticks(start));
    stream->SetLength(Ticks(length));
    return stream;
  }
  static void Add(CStream* stream, CEvent event, TIME tick) {
    event.SetXTime(tick);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event));
  }
  void Show(std::vector<int> tracks) { view.SetTracks(tracks.data(), static_cast<int>(tracks.size())); }
  std::string Cell(int row, int column) {
    CStream* stream = nullptr;
    int index = 0;
    if (!view.GetCursor().GetAtRow(row, &stream, &index)) return "<none>";
    CString text;
    view.GetCellText(stream, index, column, text, nullptr, nullptr);
    return text.GetString();
  }
  std::vector<BYTE> Saved() {
    CMemFile file;
    EXPECT_TRUE(view.SaveViewData(&file));
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
  }
  BOOL Restore(std::vector<BYTE> bytes, DWORD size) {
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    return view.RestoreViewData(&file, size, FALSE);
  }
  std::vector<int> Shown() {
    std::vector<int> out;
    for (int i = 0; i < view.GetShownTracks().GetCount(); ++i) out.push_back(view.GetShownTracks().GetKeyAt(i));
    return out;
  }

  CSeq* seq = nullptr;
  CEventView view;
};

TEST_F(EventViewTest, CellTextsOfTheKindsAndTheirBoundaries) {
  CStream* clip = Clip(0, 0);
  CEvent wheel(0xE0);
  wheel.SetDataByte(0, 0);
  wheel.SetDataByte(1, 0x40);
  Add(clip, wheel, 0);
  CEvent low(0xE3);
  low.SetDataByte(0, 0);
  low.SetDataByte(1, 0);
  Add(clip, low, 10);
  Add(clip, CEvent(0xC0, -1, 5), 20);
  Add(clip, CEvent(0xC0, 3, 5), 30);
  Add(clip, CEvent(CEvent::kText, "Hallo"), 40);
  Add(clip, CEvent(CEvent::kSysxBank, 12), 50);
  Show({0});
  ASSERT_EQ(view.GetRowCount(), 6);

  struct Case {
    int row;
    int column;
    const char* text;
  };
  const Case cases[] = {
      {0, 1, "1"},      {0, 4, "1"},     {0, 5, "Wheel"}, {0, 6, "0"},     {1, 4, "4"},
      {1, 6, "-8192"},  {2, 5, "Patch"}, {2, 6, "Normal"}, {2, 7, "---"},  {3, 7, "3"},
      {4, 4, "n/a"},    {4, 5, "Text"},  {4, 6, "Hallo"}, {4, 7, ""},      {5, 6, "12"},
      {5, 5, "SysxBank"}, {0, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Cell(c.row, c.column), c.text) << "row " << c.row << " column " << c.column;
}

TEST_F(EventViewTest, NegativeTimesShowDashesInBothTimeColumns) {
  CStream* clip = Clip(0, -960);
  CEvent audio(kvtest::AudioClip(10));
  Add(clip, audio, 0);  // tick -960: audio is a row even there
  Show({0});
  ASSERT_EQ(view.GetRowCount(), 1);
  EXPECT_EQ(Cell(0, 2), "---");
  EXPECT_EQ(Cell(0, 3), "---");
  EXPECT_EQ(Cell(0, 8), "10 Samples");
}

TEST_F(EventViewTest, SpellingKeyFollowsTheTracksKeyOffset) {
  EXPECT_EQ(CEventView::SpellingKey(0, 1), 5);
  EXPECT_EQ(CEventView::SpellingKey(0, -1), -5);
  EXPECT_EQ(CEventView::SpellingKey(0, 12), 0);
  EXPECT_EQ(CEventView::SpellingKey(-3, 24), -3);
  EXPECT_EQ(CEventView::SpellingKey(2, 2), 0);

  // C#/Db at key 0 spelled through the track's offset: sharps with +1, flats with -1.
  CStream* clip = Clip(0, 0);
  CEvent note(CEvent::kNote);
  note.SetDataByte(0, 61);
  note.SetVelocity(100);
  Add(clip, note, 0);
  Show({0});
  seq->GetTrack(0)->GetStrip().SetKeyOffset(1);
  const std::string sharp = Cell(0, 6);
  seq->GetTrack(0)->GetStrip().SetKeyOffset(-1);
  const std::string flat = Cell(0, 6);
  seq->GetTrack(0)->GetStrip().SetKeyOffset(12);
  const std::string plain = Cell(0, 6);
  EXPECT_NE(sharp.find('#'), std::string::npos) << sharp;
  EXPECT_NE(flat.find('b'), std::string::npos) << flat;
  CString atKeyZero;
  GetPitchStr().PitchToString(61, 0, atKeyZero, 0);
  EXPECT_EQ(plain, atKeyZero.GetString());
  EXPECT_EQ(Cell(0, 7), "100");
}

TEST_F(EventViewTest, ANotePastItsClipEndShowsTheCutDurationWhileOutsideEventsAreHidden) {
  CStream* clip = Clip(0, 0, 960);
  CEvent note(CEvent::kNote);
  note.SetDataByte(0, 60);
  note.SetDuration(960);
  Add(clip, note, 480);
  Show({0});
  const std::string cut = Cell(0, 8);
  CString expectCut;
  CPropDur(480).Format(expectCut, seq);
  EXPECT_EQ(cut, expectCut.GetString());
  view.ToggleShowOutside();
  CString expectFull;
  CPropDur(960).Format(expectFull, seq);
  EXPECT_EQ(Cell(0, 8), expectFull.GetString());
}

TEST_F(EventViewTest, JapaneseColumnsAreWider) {
  CEventView::ComputeColumns(true);
  EXPECT_EQ(CEventView::GetColumn(2).width, 14);
  EXPECT_EQ(CEventView::GetColumn(3).width, 14);
  EXPECT_EQ(CEventView::GetColumn(5).width, 14);
  EXPECT_EQ(CEventView::GetColumn(6).width, 20);
  EXPECT_EQ(CEventView::GetColumn(3).start, 3 + 6 + 15);
  EXPECT_EQ(CEventView::GetColumn(8).start, CEventView::GetColumn(7).start + 6);
  CEventView::ComputeColumns(false);
  const int starts[] = {0, 3, 9, 22, 36, 41, 50, 61, 67};
  for (int c = 0; c < CEventView::kColumns; ++c) EXPECT_EQ(CEventView::GetColumn(c).start, starts[c]);
}

TEST_F(EventViewTest, KindIndexesAndUnknownCodes) {
  EXPECT_EQ(CEventView::KindIndex(0x90), 0);
  EXPECT_EQ(CEventView::KindIndex(10), 17);
  EXPECT_EQ(CEventView::KindIndex(0x70), 16);
  EXPECT_EQ(CEventView::KindIndex(9), 1);
  EXPECT_EQ(CEventView::KindIndex(0x33), 1);
  EXPECT_STREQ(CEventView::KindName(17), "Verlauf");
}

TEST_F(EventViewTest, AnEmptyTrackGivesOneEmptyRowAndUpAndDownDoNothing) {
  Clip(0, 0);
  Show({0});
  EXPECT_EQ(view.GetRowCount(), 0);
  EXPECT_EQ(view.GetCurrentRow(), 0);
  view.MoveByKey(VK_DOWN);
  EXPECT_EQ(view.GetCurrentRow(), 0);
  view.MoveByKey(VK_UP);
  EXPECT_EQ(view.GetCurrentRow(), 0);
  EXPECT_EQ(view.DumpText(), "Event View Dump:\r\n");
}

TEST_F(EventViewTest, TwoViewsFilterIndependentlyAndMenuChecksMirrorButtons) {
  CStream* clip = Clip(0, 0);
  Add(clip, CEvent(0x92), 0);
  Add(clip, CEvent(0xB0, 7, 100), 10);
  Show({0});
  CEventView other;
  other.SetSeq(seq);
  const int tracks[] = {0};
  other.SetTracks(tracks, 1);
  view.OnKindCommand(33183);  // N: notes
  EXPECT_EQ(view.GetRowCount(), 1);
  EXPECT_EQ(other.GetRowCount(), 2);

  // The menu item of a shown kind is checked; its button is not pressed.
  struct Probe : CCmdUI {
    void Enable(BOOL) override {}
    void SetCheck(int check) override { checked = check; }
    int checked = -1;
  };
  CMenu menu;
  for (bool asMenu : {true, false}) {
    Probe probe;
    probe.m_nID = 33185;  // controllers: shown
    probe.m_pMenu = asMenu ? &menu : nullptr;
    view.OnUpdateKindCommand(&probe);
    EXPECT_EQ(probe.checked, asMenu ? 1 : 0);
    probe.m_nID = 33183;  // notes: hidden
    view.OnUpdateKindCommand(&probe);
    EXPECT_EQ(probe.checked, asMenu ? 0 : 1);
  }
}

TEST_F(EventViewTest, DumpWritesTheNonEmptyCellsEachWithASpace) {
  CStream* clip = Clip(1, 0);
  CEvent note(CEvent::kNote);
  note.SetDataByte(0, 60);
  note.SetVelocity(64);
  note.SetDuration(480);
  Add(clip, note, 0);
  Add(clip, CEvent(CEvent::kText, "Intro"), 960);
  Show({1});
  std::string expect = "Event View Dump:\r\n";
  for (int row = 0; row < 2; ++row) {
    for (int c = 0; c < CEventView::kColumns; ++c) {
      const std::string cell = Cell(row, c);
      if (!cell.empty()) expect += cell + " ";
    }
    expect += "\r\n";
  }
  const std::string dump = view.DumpText();
  EXPECT_EQ(dump, expect);
  EXPECT_NE(dump.find("2 " + Cell(0, 2) + " "), std::string::npos);
  EXPECT_NE(dump.find("Intro \r\n"), std::string::npos);

  // Scrolled to column 2 every line starts with the time code.
  view.SetFirstColumn(2);
  const std::string scrolled = view.DumpText();
  size_t line = scrolled.find("\r\n") + 2;
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(scrolled.compare(line, Cell(row, 2).size(), Cell(row, 2)), 0) << scrolled;
    line = scrolled.find("\r\n", line) + 2;
  }
}

TEST_F(EventViewTest, ViewDataRoundTripsAndABadRecordChangesNothing) {
  for (int t : {0, 3, 7}) Clip(t, 0);
  Show({3, 7});
  const std::vector<BYTE> good = Saved();
  ASSERT_EQ(good.size(), 48u + 8u);
  std::int32_t count = 0;
  std::memcpy(&count, good.data() + 44, 4);
  EXPECT_EQ(count, 2);

  Show({0});
  ASSERT_TRUE(Restore(good, static_cast<DWORD>(good.size())));
  EXPECT_EQ(Shown(), (std::vector<int>{3, 7}));
  EXPECT_EQ(view.GetCurrentColumn(), 1);

  Show({0});
  auto refused = [&](std::vector<BYTE> bytes, DWORD size, const char* what) {
    EXPECT_FALSE(Restore(bytes, size)) << what;
    EXPECT_EQ(Shown(), (std::vector<int>{0})) << what;
  };
  refused(good, static_cast<DWORD>(good.size() - 4), "short of one index");
  refused(good, 40, "short of the block");
  std::vector<BYTE> bytes = good;
  const std::int32_t big = 2048;
  std::memcpy(bytes.data() + 48, &big, 4);
  refused(bytes, static_cast<DWORD>(bytes.size()), "index 2048");
  bytes = good;
  const std::int32_t negative = -1;
  std::memcpy(bytes.data() + 52, &negative, 4);
  refused(bytes, static_cast<DWORD>(bytes.size()), "index -1");
  bytes = good;
  std::memcpy(bytes.data() + 44, &negative, 4);
  refused(bytes, static_cast<DWORD>(bytes.size()), "count -1");
  bytes = good;
  bytes[0] = 40;
  refused(bytes, static_cast<DWORD>(bytes.size()), "placement length");

  // Seeded mutations: refused and nothing changed, or applied as a whole.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    bytes = good;
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] ^= static_cast<BYTE>(1u << (random() % 8));
    Show({0});
    if (Restore(bytes, static_cast<DWORD>(bytes.size()))) {
      std::int32_t a = 0;
      std::int32_t b = 0;
      std::memcpy(&a, bytes.data() + 48, 4);
      std::memcpy(&b, bytes.data() + 52, 4);
      std::vector<int> expect;
      for (int index : {a, b}) {
        if (seq->GetTrack(index) != nullptr && std::find(expect.begin(), expect.end(), index) == expect.end()) {
          expect.push_back(index);
        }
      }
      std::sort(expect.begin(), expect.end());
      if (expect.empty()) expect = {0};  // the frame closes; the tracks stay
      EXPECT_EQ(Shown(), expect) << round;
    } else {
      EXPECT_EQ(Shown(), (std::vector<int>{0})) << round;
    }
  }
}

TEST_F(EventViewTest, TitleAndTracks) {
  Clip(0, 0);
  Clip(4, 0);
  Show({4});
  CString title;
  view.GetTitle(title);
  EXPECT_EQ(std::string(title.GetString()), " - Event-Liste - Spur 5");
  Show({0, 4});
  view.GetTitle(title);
  EXPECT_EQ(std::string(title.GetString()), " - Event-Liste - Mehrere Spuren");
  CSet<CTrack*> tracks(16, 0, FALSE);
  EXPECT_TRUE(view.GetTracks(1, tracks));
  EXPECT_EQ(tracks.GetCount(), 2);
  Show({});
  EXPECT_FALSE(view.GetTracks(1, tracks));
}

}  // namespace

namespace {

TEST_F(EventViewTest, ContentHintsRefreshOnlyForShownTracks) {
  CStream* clip = Clip(0, 0);
  Clip(5, 0);
  Add(clip, CEvent(0xB0, 1, 2), 0);
  Show({0});
  ASSERT_EQ(view.GetRowCount(), 1);
  Add(clip, CEvent(0xB0, 1, 3), 10);
  CHintObject other(14, LONG{5});
  view.OnUpdate(nullptr, 14, &other);
  EXPECT_EQ(view.GetRowCount(), 1);
  CHintObject mine(14, LONG{0});
  view.OnUpdate(nullptr, 14, &mine);
  EXPECT_EQ(view.GetRowCount(), 2);
  // Hints the list does not follow change nothing; others refresh it.
  Add(clip, CEvent(0xB0, 1, 4), 20);
  view.OnUpdate(nullptr, 6, nullptr);
  EXPECT_EQ(view.GetRowCount(), 2);
  view.OnUpdate(nullptr, 1, nullptr);
  EXPECT_EQ(view.GetRowCount(), 3);
}

// "Spuren wählen": the pick-tracks dialog shows the view's tracks chosen; OK shows the chosen ones.
TEST_F(EventViewTest, PickingTracksShowsTheChosenOnes) {
  for (int t = 0; t < 4; ++t) Clip(t, 0);
  Show({1});
  std::vector<int> chosen;
  kvtest::ModalScript script({kvtest::AnswerPickTracks(&chosen, {3, 0}, IDOK)});
  view.SelectTracks();
  EXPECT_EQ(chosen, (std::vector<int>{1}));
  EXPECT_EQ(Shown(), (std::vector<int>{0, 3}));
}

}  // namespace
