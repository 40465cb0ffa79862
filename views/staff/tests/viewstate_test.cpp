// The page in its window: meters it cannot show, update hints, scrolling, the now line and page
// turning, the stored view data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/document/hints.h"
#include "core/metermap.h"
#include "platform/mfc/memfile.h"
#include "staff_fixture.h"

namespace {

using kvtest::AddNote;

class FixedTexts final : public IStaffTextMeasure {
 public:
  int TextWidth(int, const char*, int length) override { return 8 * length; }
};

class ViewStateTest : public kvtest::StaffSeqTest {
 protected:
  void SetUp() override {
    StaffSeqTest::SetUp();
    view->textMeasure = &texts;
    view->clientWidth = 100000;
    view->clientHeight = 400;
    view->invalidateAll = [this] { calls.push_back("all"); };
    view->invalidateBand = [this](int top, int bottom) { calls.push_back("band " + std::to_string(top) + " " + std::to_string(bottom)); };
    view->updateTitle = [this] { calls.push_back("title"); };
    view->closeFrameHow = [this](bool wait) {
      EXPECT_TRUE(CStaffView::staffCloseInProgress);
      calls.push_back(wait ? "close sent" : "close posted");
    };
    view->setScrollBar = [this](int bar, int, int maximum, int position) {
      (bar == 0 ? horz : vert) = {maximum, position};
    };
    view->moveNowLine = [this](int from, int to) { lines.emplace_back(from, to); };
    view->transportPlaying = [this] { return playing; };
    view->focusInView = [this] { return focus; };
    view->scrollLockOn = [this] { return scrollLock; };
  }
  void Meter(int measure, int beats, int exponent) {
    const MeterKeyEntry entry{measure, beats, exponent, 0};
    CMeterMap* map = seq->GetMeterMap();
    if (measure == 1) {
      ASSERT_TRUE(map->SetEntry(0, entry, 1));
    } else {
      ASSERT_TRUE(map->AddMeter(entry));
    }
  }
  // Shows the tracks, each a treble staff with a quarter note in every beat of 8 measures.
  void Show(std::initializer_list<int> numbers) {
    for (int n : numbers) {
      Track(n)->m_nStaffClef = 10;
      CStream* s = Stream(n);
      if (s->GetEventCount() == 0) {
        for (int beat = 0; beat < 32; ++beat) AddNote(s, 960 * beat, 60 + n, 960);
      }
    }
    view->SetTracks(Set(numbers));
    calls.clear();
  }
  std::vector<int> Shown() const {
    std::vector<int> out;
    for (int e = 0; e < view->trackEntryCount; ++e) out.push_back(view->trackEntries[e].track);
    return out;
  }
  std::vector<std::int32_t> Record(std::int32_t pointSize, std::int32_t tool, std::vector<std::int32_t> tracks, bool older = false) {
    std::vector<std::int32_t> r(11, 0);
    r[0] = 44;
    std::vector<std::int32_t> settings = older ? std::vector<std::int32_t>{1, 1, 1, 2, static_cast<std::int32_t>(tracks.size()), tool}
                                               : std::vector<std::int32_t>{0, 1, 1, 2, 0, pointSize,
                                                                           static_cast<std::int32_t>(tracks.size()), tool};
    r.insert(r.end(), settings.begin(), settings.end());
    r.insert(r.end(), tracks.begin(), tracks.end());
    return r;
  }
  BOOL Restore(const std::vector<std::int32_t>& record, bool older = false, DWORD length = 0xFFFFFFFF) {
    CMemFile file(1024);
    file.Write(record.data(), static_cast<UINT>(record.size() * 4));
    file.SeekToBegin();
    WINDOWPLACEMENT placement{};
    return view->RestoreViewData(&file, older, length == 0xFFFFFFFF ? static_cast<DWORD>(record.size() * 4) : length, false,
                                 &placement);
  }

  FixedTexts texts;
  std::vector<std::string> calls;
  std::vector<std::pair<int, int>> lines;
  std::pair<int, int> horz{-1, -1}, vert{-1, -1};
  bool playing = false, focus = false, scrollLock = false;
};

TEST_F(ViewStateTest, AMeterOfSixteenQuartersOrMoreIsRefusedWithOneWarning) {
  const struct {
    int beats, exponent;
    bool refused;
  } cases[] = {{16, 2, true}, {15, 2, false}, {32, 3, true}, {31, 3, false}, {8, 1, true}, {4, 0, true}, {3, 0, false}};
  for (const auto& c : cases) {
    Meter(1, c.beats, c.exponent);
    warnings.clear();
    EXPECT_EQ(CStaffView::HasTooLongMeter(seq, view->showWarning), c.refused) << c.beats << "/" << (1 << c.exponent);
    EXPECT_EQ(warnings.size(), c.refused ? 1u : 0u);
    if (c.refused) EXPECT_EQ(warnings[0].first, 16538);
  }
  // A later change counts as well, and only the first refused one warns.
  Meter(1, 4, 2);
  Meter(3, 16, 2);
  Meter(5, 20, 2);
  warnings.clear();
  EXPECT_TRUE(CStaffView::HasTooLongMeter(seq, view->showWarning));
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_FALSE(CStaffView::HasTooLongMeter(nullptr, view->showWarning));
}

TEST_F(ViewStateTest, AMeterChangeTheViewCannotShowClosesItPostedOrSent) {
  Show({0});
  Meter(1, 15, 2);
  view->OnHint(0, -1);
  EXPECT_EQ(calls, (std::vector<std::string>{"all"}));
  EXPECT_FALSE(view->closing);

  Meter(1, 16, 2);
  calls.clear();
  view->OnHint(3, -1);
  EXPECT_EQ(calls, (std::vector<std::string>{"close sent"}));
  EXPECT_FALSE(view->closing);
  EXPECT_FALSE(CStaffView::staffCloseInProgress);

  calls.clear();
  warnings.clear();
  view->OnHint(0, -1);
  EXPECT_EQ(calls, (std::vector<std::string>{"close posted"}));
  EXPECT_TRUE(view->closing);
  EXPECT_EQ(warnings, (std::vector<std::pair<int, int>>{{16538, 0}}));
}

TEST_F(ViewStateTest, DeletedTracksAndRemovedClipsCloseTheViewOnlyWhenTheyAreShown) {
  Show({1, 3});
  const struct {
    int hint;
    LONG value;
    bool closes;
  } cases[] = {{17, 1, true}, {17, 3, true}, {17, -1, true}, {17, 2, false}, {17, 0, false}};
  for (const auto& c : cases) {
    calls.clear();
    view->OnHint(c.hint, c.value);
    EXPECT_EQ(calls, c.closes ? std::vector<std::string>{"close sent"} : std::vector<std::string>{}) << c.value;
  }
  // Hint 16: the only clip of a shown track closes, one of two does not, a hidden track's never.
  CStream* only = Stream(1);
  Stream(2);
  calls.clear();
  view->OnHint(16, -1, only);
  EXPECT_EQ(calls, (std::vector<std::string>{"close sent"}));
  calls.clear();
  view->OnHint(16, -1, Stream(2));
  EXPECT_TRUE(calls.empty());
  CStream* second = CStream::Create(Track(3), 1, CStream::kClipStream);
  calls.clear();
  view->OnHint(16, -1, second);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ViewStateTest, InsertedAndRenumberedTracksKeepTheSameTracksShown) {
  Show({1, 4});
  view->OnHint(18, kv::hint::PackTrackShift(2, 3));
  EXPECT_EQ(Shown(), (std::vector<int>{1, 7}));
  EXPECT_EQ(view->trackSet->GetKeyAt(1), 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"title"}));

  std::vector<std::int16_t> table(2048);
  for (int i = 0; i < 2048; ++i) table[static_cast<size_t>(i)] = static_cast<std::int16_t>(i);
  table[1] = 9;
  table[7] = 0;
  calls.clear();
  view->OnHint(19, -1, nullptr, table.data());
  EXPECT_EQ(Shown(), (std::vector<int>{9, 0}));
  EXPECT_EQ(view->trackSet->GetKeyAt(0), 0);
  EXPECT_EQ(view->trackSet->GetKeyAt(1), 9);
  // With two tracks shown the title names none of them: it stays.
  EXPECT_TRUE(calls.empty());
}

TEST_F(ViewStateTest, AHintNamingOneTrackInvalidatesOnlyItsBand) {
  Show({0, 1, 2});
  view->OnHint(14, 1);
  ASSERT_EQ(calls.size(), 1u);
  const int top = view->staves[0].y + 4 * view->lineGap, bottom = view->staves[2].y;
  EXPECT_EQ(calls[0], "band " + std::to_string(top) + " " + std::to_string(bottom));
  calls.clear();
  view->OnHint(14, 5);
  EXPECT_TRUE(calls.empty());
  view->OnHint(14, -1);
  EXPECT_EQ(calls, (std::vector<std::string>{"all"}));
  // The first shown track's band starts at the window's top, the last's ends at its bottom.
  calls.clear();
  view->OnHint(14, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"band " + std::to_string(view->staves[1].y + 4 * view->lineGap) + " 400"}));
  // Hints 5 and 11 for a hidden track do nothing; 2 and 7 never.
  calls.clear();
  for (int hint : {5, 11}) view->OnHint(hint, 9);
  for (int hint : {2, 7, 21}) view->OnHint(hint, 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ViewStateTest, TheNextTracksWrapToTheFirstThePreviousToTheLast) {
  for (int n = 0; n < 4; ++n) Stream(n);
  Show({3});
  view->ShowNeighbourTracks(+1);
  EXPECT_EQ(Shown(), (std::vector<int>{0}));
  view->ShowNeighbourTracks(+1);
  EXPECT_EQ(Shown(), (std::vector<int>{1}));
  Show({0});
  view->ShowNeighbourTracks(-1);
  EXPECT_EQ(Shown(), (std::vector<int>{seq->GetChildCount() - 2}));
  // A neighbour that does not exist is skipped.
  Show({1, 3});
  view->ShowNeighbourTracks(+1);
  EXPECT_EQ(Shown(), (std::vector<int>{2}));
  CSet<CTrack*> current(16, 0, FALSE), all(16, 0, FALSE);
  Show({1, 3});
  view->GetTracks(0, current);
  view->GetTracks(1, all);
  ASSERT_EQ(current.GetCount(), 1);
  EXPECT_EQ(current.GetAt(0), Track(1));
  EXPECT_EQ(all.GetCount(), 2);
}

TEST_F(ViewStateTest, HorizontalScrollingStepsByBeatsAndMeasuresOverAtLeast128) {
  Show({0});
  struct Step {
    int code, position;
    TIME from, to;
    bool aligned;
  };
  const Step steps[] = {
      // Line steps within measure 1 lay out the piece's start, which is always aligned.
      {1, 0, 0, 960, true},          {1, 0, 3840, 4800, false},    {1, 0, 4800, 5760, false},
      {0, 0, 5760, 4800, false},     {0, 0, 5000, 4800, false},    {3, 0, 960, 3840, true},      {2, 0, 3840, 0, true},
      {2, 0, 4000, 3840, true},      {5, 3, 0, 7680, true},        {6, 0, 7680, 0, true},
  };
  for (const Step& s : steps) {
    view->layoutStartTick = s.from;
    EXPECT_TRUE(view->ScrollHorz(s.code, s.position)) << s.code << " from " << s.from;
    EXPECT_EQ(view->layoutStartTick, s.to) << s.code << " from " << s.from;
    EXPECT_EQ(view->pageAligned, s.aligned);
  }
  const int last = seq->GetMeterMap()->TicksToMeasure(seq->GetLastTick());
  EXPECT_EQ(horz.first, std::max(128, last));
  EXPECT_EQ(horz.second, 1);
  view->layoutStartTick = 0;
  EXPECT_FALSE(view->ScrollHorz(6, 0));
  EXPECT_FALSE(view->ScrollHorz(8, 0));
  // The bottom is the measure of the last tick.
  EXPECT_TRUE(view->ScrollHorz(7, 0));
  TIME bottom = 0;
  seq->GetMeterMap()->MBTToTicks(&bottom, last, 1, 0);
  EXPECT_EQ(view->layoutStartTick, bottom);
  EXPECT_EQ(horz.second, last);
}

TEST_F(ViewStateTest, VerticalScrollingCountsEightPixelsAndPagesToStaffEdges) {
  Show({0, 1, 2, 3});
  const int range = view->pageHeight / 8;
  ASSERT_GT(range, 4);
  EXPECT_TRUE(view->ScrollVert(1, 0));
  EXPECT_EQ(view->scrollOrigin[1], 8);
  EXPECT_EQ(vert, (std::pair<int, int>{range - 1, 1}));
  EXPECT_TRUE(view->ScrollVert(0, 0));
  EXPECT_FALSE(view->ScrollVert(0, 0));
  EXPECT_TRUE(view->ScrollVert(3, 0));
  const int second = (view->staves[0].y + view->staves[0].spaceBelow + 4 * view->lineGap) / 8 + 1;
  EXPECT_EQ(view->VertScrollPosition(), second);
  EXPECT_EQ(view->firstVisibleStaff, 1);
  EXPECT_TRUE(view->ScrollVert(2, 0));
  EXPECT_EQ(view->VertScrollPosition(), 0);
  EXPECT_TRUE(view->ScrollVert(7, 0));
  EXPECT_EQ(view->VertScrollPosition(), range - 1);
  EXPECT_FALSE(view->ScrollVert(1, 0));
  EXPECT_EQ(view->firstVisibleStaff, 3);
  EXPECT_TRUE(view->ScrollVert(6, 0));
  EXPECT_TRUE(view->ScrollVert(5, 2));
  EXPECT_EQ(view->scrollOrigin[1], 16);
}

TEST_F(ViewStateTest, PlayingTurnsThePageOnlyWhileTheUserWorksElsewhere) {
  view->clientWidth = 700;
  Show({0});
  const int shown = view->measureCount;
  ASSERT_GE(shown, 2);
  ASSERT_LT(shown, 30);
  const TIME inLast = 3840 * (shown - 1) + 100;  // measure column `shown`
  // Stopped, a time on the page only moves the line.
  view->OnHint(13, 960);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, kNoX);
  EXPECT_NE(lines[0].second, kNoX);
  EXPECT_EQ(view->layoutStartTick, 0);
  // The same x again draws nothing.
  view->OnHint(13, 960);
  EXPECT_EQ(lines.size(), 1u);

  playing = true;
  for (bool* holdsPage : {&focus, &scrollLock}) {
    *holdsPage = true;
    lines.clear();
    view->OnNowChanged(inLast);
    EXPECT_EQ(view->layoutStartTick, 0);
    *holdsPage = false;
  }
  // The line left the page when the focus held it there.
  EXPECT_EQ(view->nowMarkerX, kNoX);

  // Column 1 while playing stays on the page; the last laid-out column turns it.
  view->OnNowChanged(100);
  EXPECT_EQ(view->layoutStartTick, 0);
  view->OnNowChanged(inLast);
  EXPECT_EQ(view->layoutStartTick, inLast);
  EXPECT_EQ(horz.second, shown);
  EXPECT_EQ(view->FirstShownMeasure(), shown);
}

TEST_F(ViewStateTest, ViewDataHoldTheSettingsAndShownTracks) {
  CMemFile empty(1024);
  ASSERT_TRUE(view->SaveViewData(&empty, WINDOWPLACEMENT{}));
  EXPECT_EQ(empty.GetLength(), 76u);

  Show({2, 5});
  view->pointSize = 40;
  view->toolCode = 3;
  CMemFile file(1024);
  WINDOWPLACEMENT placement{};
  placement.rcNormalPosition = {10, 20, 300, 400};
  ASSERT_TRUE(view->SaveViewData(&file, placement));
  ASSERT_EQ(file.GetLength(), 84u);
  std::vector<std::int32_t> words(21);
  file.SeekToBegin();
  ASSERT_EQ(file.Read(words.data(), 84), 84u);
  EXPECT_EQ(words[0], 44);
  EXPECT_EQ(std::vector<std::int32_t>(words.begin() + 11, words.end()),
            (std::vector<std::int32_t>{1, 1, 1, 2, 0, 40, 2, 3, 2, 5}));

  CStaffView::skipStaffViewData = true;
  CMemFile skipped(1024);
  EXPECT_TRUE(view->SaveViewData(&skipped, placement));
  EXPECT_EQ(skipped.GetLength(), 0u);
  CStaffView::skipStaffViewData = false;
}

TEST_F(ViewStateTest, RestoredPointSizesAndToolsAreKeptInRange) {
  for (int n = 0; n < 3; ++n) {
    Track(n)->m_nStaffClef = 10;
    Stream(n);
  }
  const struct {
    std::int32_t stored, size;
  } sizes[] = {{5, 26}, {129, 26}, {128, 128}, {7, 7}, {-3, 26}};
  for (const auto& c : sizes) {
    ASSERT_TRUE(Restore(Record(c.stored, 1, {0})));
    EXPECT_EQ(view->pointSize, c.size) << c.stored;
  }
  const struct {
    std::int32_t stored, tool;
  } tools[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 1}, {-1, 1}};
  for (const auto& c : tools) {
    ASSERT_TRUE(Restore(Record(26, c.stored, {1, 2})));
    EXPECT_EQ(view->toolCode, c.tool) << c.stored;
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2}));
  }
  // A record of older files: 68 bytes and the tracks, the point size untouched.
  view->pointSize = 30;
  ASSERT_TRUE(Restore(Record(0, 2, {0}, true), true));
  EXPECT_EQ(view->pointSize, 30);
  EXPECT_EQ(view->toolCode, 2);
  EXPECT_EQ(Shown(), (std::vector<int>{0}));
  EXPECT_EQ(view->snapEnabled, 1);
}

TEST_F(ViewStateTest, ARefusedRecordChangesNothing) {
  for (int n = 0; n < 3; ++n) {
    Track(n)->m_nStaffClef = 10;
    Stream(n);
  }
  ASSERT_TRUE(Restore(Record(30, 2, {1})));
  const auto unchanged = [&](const char* what) {
    EXPECT_EQ(Shown(), (std::vector<int>{1})) << what;
    EXPECT_EQ(view->pointSize, 30) << what;
    EXPECT_EQ(view->toolCode, 2) << what;
  };
  // A length that does not match the count, a short header, unknown or impossible track numbers.
  EXPECT_FALSE(Restore(Record(40, 3, {0, 2}), false, 80));
  unchanged("length");
  EXPECT_FALSE(Restore(Record(40, 3, {}), false, 60));
  unchanged("short");
  EXPECT_FALSE(Restore(Record(40, 3, {}), true, 76));
  unchanged("older length");
  for (std::int32_t bad : {9, -1, 2048, 0x7FFFFFFF}) {
    EXPECT_FALSE(Restore(Record(40, 3, {0, bad})));
    unchanged("track");
  }
  // Seeded mutations of a good record: each is refused unchanged or taken whole.
  std::mt19937 random(134);
  const std::vector<std::int32_t> good = Record(40, 3, {0, 2});
  for (int round = 0; round < 200; ++round) {
    std::vector<std::int32_t> record = good;
    const size_t word = 11 + random() % (record.size() - 11);
    record[word] = static_cast<std::int32_t>(random() % 4 == 0 ? random() : random() % 6 - 1);
    ASSERT_TRUE(Restore(Record(30, 2, {1})));
    if (Restore(record)) {
      std::vector<int> tracks(record.begin() + 19, record.end());
      std::sort(tracks.begin(), tracks.end());
      tracks.erase(std::unique(tracks.begin(), tracks.end()), tracks.end());
      EXPECT_EQ(Shown(), tracks) << "word " << word;
      const std::int32_t size = record[16];
      EXPECT_EQ(view->pointSize, size >= 7 && size <= 128 ? size : 26) << "word " << word;
    } else {
      unchanged("mutation");
    }
  }
}

}  // namespace

namespace {

class InsertionTest : public ViewStateTest {
 protected:
  // A hit on a laid-out note of the given duration, written length and grid.
  StaffHit NoteHit(int duration, int len32, int grid) {
    CStream* s = Stream(0);
    AddNote(s, 0, 64, duration, 3, 90);
    StaffHit hit;
    hit.item.stream = s;
    hit.item.eventIndex = s->GetEventCount() - 1;
    hit.column.len32 = static_cast<BYTE>(len32);
    hit.column.grid = static_cast<BYTE>(grid);
    hit.gridPosition = 4;
    return hit;
  }
};

TEST_F(InsertionTest, APickedUpNoteChoosesThePaletteValueAndTheDot) {
  const struct {
    int duration, len32, grid;
    int value32;
    bool dotted;
  } cases[] = {{720, 4, 32, 4, true},   {320, 4, 48, 4, false}, {960, 8, 32, 8, false}, {180, 1, 32, 1, false},
               {300, 2, 32, 2, false},  {420, 4, 32, 2, true},  {1440, 8, 32, 8, true}, {3840, 32, 32, 32, false},
               {5760, 32, 32, 32, true}, {2880, 16, 32, 16, true}, {2400, 16, 32, 16, false}};
  for (const auto& c : cases) {
    view->insertDotted = !c.dotted;
    view->PickUpInsertSettings(kHitNote, NoteHit(c.duration, c.len32, c.grid));
    EXPECT_EQ(view->paletteValue32, c.value32) << c.duration;
    EXPECT_EQ(view->insertDotted, c.dotted) << c.duration;
    EXPECT_EQ(view->insertDuration, c.duration);
    EXPECT_EQ(view->insertValue32, c.len32);
    EXPECT_EQ(view->insertGrid, c.grid == 48 ? '0' : ' ');
  }
  EXPECT_EQ(view->insertChannel, 3);
  EXPECT_EQ(view->insertVelocity, 90);
  EXPECT_EQ(view->insertPosition32, 4);
}

TEST_F(InsertionTest, SnapStepsFollowTheNoteValue) {
  const struct {
    int value;
    char grid;
    int step;
  } cases[] = {{1, ' ', 120}, {2, ' ', 240}, {4, ' ', 480}, {8, ' ', 960}, {12, ' ', 480}, {32, ' ', 3840}, {8, '0', 640},
               {3, ' ', 120}};
  for (const auto& c : cases) {
    view->insertGrid = c.grid;
    EXPECT_EQ(view->NoteValueSnap(c.value), c.step) << c.value << c.grid;
  }
  // The insertion settings' union never exceeds a quarter.
  view->insertGrid = ' ';
  view->insertValue32 = 32;
  view->insertPosition32 = 0;
  EXPECT_EQ(view->NoteValueSnap(-1), 960);
  view->insertValue32 = 2;
  EXPECT_EQ(view->NoteValueSnap(-1), 240);
  // A coarser snap than the value is narrowed; a position off the beat narrows it further.
  view->snapGridOn = true;
  view->snapValue = 960;
  view->AdaptSnapToInsertion();
  EXPECT_EQ(view->snapValue, 240);
  view->insertValue32 = 8;
  view->insertPosition32 = 2;
  view->snapValue = 960;
  view->AdaptSnapToInsertion();
  EXPECT_EQ(view->snapValue, 240);
  // After a duration command the snap is the insertion's step whatever it was.
  view->durationCommandUsed = true;
  view->snapValue = 120;
  view->AdaptSnapToInsertion();
  EXPECT_EQ(view->snapValue, 240);
}

TEST_F(InsertionTest, AResolutionCoarserThanTheInsertValueResetsIt) {
  view->insertValue32 = 2;
  view->insertGrid = '0';
  view->insertDotted = true;
  doc->SetResolution(0);
  view->ApplyResolution();
  EXPECT_EQ(view->insertValue32, 8);
  EXPECT_EQ(view->insertGrid, ' ');
  EXPECT_FALSE(view->insertDotted);
  EXPECT_EQ(view->snapValue, 960);
  EXPECT_TRUE(view->snapGridOn);
  // A value the resolution shows is kept; the extension follows the rounded duration.
  doc->SetResolution(3);
  view->insertValue32 = 2;
  view->insertDuration = 480;
  view->ApplyResolution();
  EXPECT_EQ(view->insertValue32, 2);
  EXPECT_TRUE(view->insertExtended);
  view->insertDuration = 240;
  view->ApplyResolution();
  EXPECT_FALSE(view->insertExtended);
}

TEST_F(InsertionTest, TheNoteInformationIsWrittenOnlyWhenItChanges) {
  Show({0});
  std::vector<std::string> shown;
  view->setNoteInfoText = [&](const CString& text) { shown.emplace_back(text.GetString()); };
  view->ShowNoteInfo(1920, 0, -1);
  view->ShowNoteInfo(1920, 0, -1);
  ASSERT_EQ(shown.size(), 1u);
  const std::string time = shown[0];
  EXPECT_FALSE(time.empty());
  view->ShowNoteInfo(1920, 0, 61);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].rfind(time + "  ", 0), 0u) << shown[1];
  EXPECT_EQ(shown[1].substr(shown[1].size() - 5), " (61)");
  // A sharp key and a flat key spell the same pitch otherwise.
  ASSERT_TRUE(seq->GetMeterMap()->SetEntry(0, MeterKeyEntry{1, 4, 2, -3}, 1));
  const std::string flat = view->FormatNoteInfo(1920, 0, 61).GetString();
  ASSERT_TRUE(seq->GetMeterMap()->SetEntry(0, MeterKeyEntry{1, 4, 2, 3}, 1));
  const std::string sharp = view->FormatNoteInfo(1920, 0, 61).GetString();
  EXPECT_NE(flat, sharp);
  EXPECT_EQ(sharp.rfind(time + "  ", 0), 0u);
}

}  // namespace
