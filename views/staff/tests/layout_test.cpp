// The notation layout and the written note values: small measures against the values the
// layout's rules give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/layouts.h"
#include "core/metermap.h"
#include "core/track.h"
#include "views/staff/tests/staff_fixture.h"
#include "views/staff/textmeasure.h"
#include "app/controls/staffdraw.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/recorder.h"
#include "testing/outsideprogram.h"
#include "testing/peers.h"
#include <filesystem>

namespace {

using kvtest::Describe;

using kvtest::AddNote;


class Texts final : public IStaffTextMeasure {
 public:
  int TextWidth(int, const char* text, int length) override {
    measured.emplace_back(text, length);
    return length == 1 && text[0] == '-' ? 10 : width;
  }
  int width = 100;
  std::vector<std::string> measured;
};

class LayoutTest : public kvtest::StaffSeqTest {
 protected:
  void SetUp() override {
    StaffSeqTest::SetUp();
    doc->SetResolution(2);
    doc->durationFill = 1;
    doc->durationTrim = 1;
    doc->chanSeparateVoices = 1;
  }
  void Meter(int measure, int beats, int exponent, int key = 0) {
    const MeterKeyEntry entry{measure, beats, exponent, key};
    CMeterMap* map = seq->GetMeterMap();
    if (measure == 1) {
      ASSERT_TRUE(map->SetEntry(0, entry, 1));
    } else {
      ASSERT_TRUE(map->AddMeter(entry));
    }
  }
  // Shows track 0 (treble) and lays out from measure 1.
  int Layout(int width = 100000) {
    Stream(0);
    if (view->trackEntryCount == 0) {
      Track(0)->m_nStaffClef = 10;
      EXPECT_TRUE(view->AssignStaves(Set({0})));
    }
    return view->LayoutMeasures(-1, 1, width, nullptr);
  }
  std::string Slot(int slot, int staff = 0) { return Describe(*view, staff, slot); }
  StaffNote* FirstNote(int slot, int column, int staff = 0) {
    StaffColumn* c = view->measures[slot].voices[staff]->columns;
    for (int i = 0; i < column && c != nullptr; ++i) c = c->next;
    return c != nullptr ? c->notes : nullptr;
  }
};

TEST(FirstNotatableLengthTest, WrittenValuesFollowTheBeatAndTheBar) {
  const struct {
    int p, L, g, c, b, chord, first;
  } cases[] = {
      // 4/4
      {0, 32, 4, 0, 8, 1, 32},  {0, 24, 4, 0, 8, 1, 24}, {4, 8, 4, 0, 8, 1, 8},  {12, 8, 4, 0, 8, 1, 4},
      {0, 8, 4, 0, 8, 1, 8},    {8, 24, 4, 0, 8, 0, 8},  {16, 16, 4, 0, 8, 0, 16}, {0, 0, 4, 0, 8, 1, 0},
      {6, 10, 4, 0, 8, 1, 2},   {8, 8, 4, 0, 8, 1, 8},   {0, 6, 4, 0, 8, 1, 6},   {0, 12, 4, 0, 8, 1, 12},
      // 3/4: rests split at the beat
      {8, 16, 3, 1, 8, 0, 8},
      // 6/8: dotted quarters
      {0, 12, 6, 1, 4, 1, 12},  {0, 24, 6, 1, 4, 1, 24}, {8, 8, 6, 1, 4, 1, 4},   {4, 8, 6, 1, 4, 1, 8},
      {12, 12, 6, 1, 4, 0, 12},
      // triplet eighths in their group
      {0, 4, 3, 1, 4, 1, 4},    {4, 4, 3, 1, 4, 1, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CStaffView::FirstNotatableLength(c.p, c.L, c.g, c.c, c.b, c.chord), c.first)
        << "p " << c.p << " L " << c.L << " g " << c.g << " c " << c.c << " b " << c.b << " chord " << c.chord;
  }
}

TEST_F(LayoutTest, NotesNearBarLinesSnapToThem) {
  AddNote(Stream(0), 3830, 72, 960);         // just before measure 2
  AddNote(Stream(0), 3840 + 2880, 72, 900);  // ends 60 ticks early
  AddNote(Stream(0), 2 * 3840 + 2880, 72, 1000);  // ends 40 ticks late
  ASSERT_EQ(Layout(), -1);
  EXPECT_EQ(Slot(1), "32r");
  EXPECT_EQ(Slot(2), "8 8r 8r 8");
  EXPECT_EQ(Slot(3), "24r 8");
  EXPECT_EQ(FirstNote(3, 1)->flags & kTiedToNext, 0);
  EXPECT_EQ(Slot(4), "32r");
}

TEST_F(LayoutTest, ANoteOverTwoBarLinesBecomesThreeTiedPiecesInTheirKeys) {
  Meter(2, 4, 2, 1);  // G major from measure 2
  Meter(3, 4, 2, 0);
  AddNote(Stream(0), 1920, 66, 7680);  // F sharp from the middle of measure 1 to the middle of 3
  ASSERT_EQ(Layout(), -1);
  EXPECT_EQ(Slot(1), "16r 16~");
  EXPECT_EQ(Slot(2), "32~");
  EXPECT_EQ(Slot(3), "16 16r");
  StaffNote* first = FirstNote(1, 1);
  StaffNote* middle = FirstNote(2, 0);
  StaffNote* last = FirstNote(3, 0);
  ASSERT_TRUE(first && middle && last);
  EXPECT_EQ(first->accidental, '#');
  EXPECT_EQ(middle->accidental & 128, 128) << "the key of G holds the sharp";
  EXPECT_EQ(last->accidental, '#');
  EXPECT_EQ(first->flags & (kTiedToNext | kTiedFromPrevious), kTiedToNext);
  EXPECT_EQ(middle->flags & (kTiedToNext | kTiedFromPrevious), kTiedToNext | kTiedFromPrevious);
  EXPECT_EQ(last->flags & (kTiedToNext | kTiedFromPrevious), kTiedFromPrevious);
  EXPECT_EQ(first->step, last->step);
}

TEST_F(LayoutTest, ThreeEqualNotesOnTheTripletGridBecomeATriplet) {
  for (TIME t : {0, 320, 640}) AddNote(Stream(0), t, 72, 320);
  // Not at a multiple of twice their value: a duplet rhythm stays.
  for (TIME t : {3840 + 240, 3840 + 560, 3840 + 880}) AddNote(Stream(0), t, 72, 320);
  ASSERT_EQ(Layout(), -1);
  EXPECT_EQ(Slot(1), "4t 4t 4t 8r 16r");
  EXPECT_EQ(Slot(2).find('t'), std::string::npos) << Slot(2);
}

TEST_F(LayoutTest, RestsFollowTheMeter) {
  AddNote(Stream(0), 0, 72, 960);
  AddNote(Stream(0), 3840, 72, 960);
  ASSERT_EQ(Layout(), -1);
  EXPECT_EQ(Slot(1), "8 8r 16r");

  Meter(1, 3, 2);
  view->FreeLayout();
  CStream* stream = Stream(0);
  stream->RemoveEvents(0, stream->GetEventCount(), 0);
  AddNote(stream, 0, 72, 960);
  ASSERT_EQ(view->LayoutMeasures(-1, 1, 100000, nullptr), -1);
  EXPECT_EQ(Slot(1), "8 8r 8r");
  EXPECT_EQ(Slot(2), "24r") << "an empty measure keeps one rest";
}

TEST_F(LayoutTest, AnEmptyMeasureKeepsOneRestInEveryMeter) {
  const struct {
    int beats, exponent;
    const char* rest;
  } meters[] = {{4, 2, "32r"}, {3, 2, "24r"}, {6, 3, "24r"}, {5, 3, "20r"}, {2, 1, "32r"}, {7, 3, "28r"}};
  for (const auto& c : meters) {
    Meter(1, c.beats, c.exponent);
    ASSERT_EQ(Layout(), -1);
    EXPECT_EQ(Slot(1), c.rest) << c.beats << "/" << (1 << c.exponent);
    EXPECT_EQ(Slot(5), c.rest);
  }
}

TEST_F(LayoutTest, SixEightGroupsByDottedQuarters) {
  Meter(1, 6, 3);
  AddNote(Stream(0), 0, 72, 1440);         // dotted quarter
  AddNote(Stream(0), 1440, 72, 1440);      // dotted quarter
  AddNote(Stream(0), 2880 + 960, 72, 960); // measure 2, quarter on the third eighth
  ASSERT_EQ(Layout(), -1);
  EXPECT_EQ(Slot(1), "12 12");
  EXPECT_EQ(Slot(2), "8r 4~ 4 4r 4r");
}

TEST_F(LayoutTest, TrimCutsASoundingChordInsteadOfASecondVoice) {
  AddNote(Stream(0), 0, 72, 960);
  AddNote(Stream(0), 720, 74, 480);
  ASSERT_EQ(Layout(), -1);
  EXPECT_EQ(Slot(1), "6 2~ 8 16r");

  doc->durationTrim = 0;
  ASSERT_EQ(view->LayoutMeasures(-1, 1, 100000, nullptr), -1);
  EXPECT_NE(Slot(1).find('|'), std::string::npos) << Slot(1);
}

TEST_F(LayoutTest, OverlappingNotesMakeVoicesOrderedByChannel) {
  // Same start, different lengths: two voices.
  AddNote(Stream(0), 0, 72, 1920, 3);
  AddNote(Stream(0), 0, 76, 960, 1);
  // Same start and length on two channels: never one chord with channels kept apart.
  AddNote(Stream(0), 3840, 72, 960, 0);
  AddNote(Stream(0), 3840, 76, 960, 2);
  ASSERT_EQ(Layout(), -1);
  ASSERT_NE(view->measures[1].voices[0]->next, nullptr);
  EXPECT_EQ(view->measures[1].voices[0]->channel, 1);
  EXPECT_EQ(view->measures[1].voices[0]->next->channel, 3);
  EXPECT_NE(Slot(2).find('|'), std::string::npos);

  doc->chanSeparateVoices = 0;
  ASSERT_EQ(view->LayoutMeasures(-1, 1, 100000, nullptr), -1);
  EXPECT_EQ(Slot(2), "8x2 8r 16r") << "one chord";
  // The lower part in the first voice.
  ASSERT_NE(view->measures[1].voices[0]->next, nullptr);
  EXPECT_LT(FirstNote(1, 0)->step, view->measures[1].voices[0]->next->columns->notes->step);
}

TEST_F(LayoutTest, KeysFollowTheTrackTranspositionButNotPercussion) {
  Meter(1, 4, 2, 0);
  Track(0)->GetStrip().SetKeyOffset(1);
  Track(1)->GetStrip().SetKeyOffset(12);
  Track(2)->m_nStaffClef = 127;
  Track(2)->GetStrip().SetKeyOffset(1);
  Meter(2, 4, 2, 2);
  for (int n : {0, 1, 2}) Stream(n);
  Track(0)->m_nStaffClef = 10;
  Track(1)->m_nStaffClef = 10;
  ASSERT_TRUE(view->AssignStaves(Set({0, 1, 2})));
  ASSERT_EQ(view->LayoutMeasures(-1, 1, 100000, nullptr), -1);
  EXPECT_EQ(view->measures[1].keySig[0], 5);
  EXPECT_EQ(view->measures[1].keySig[1], 0);
  EXPECT_EQ(view->measures[1].keySig[2], 0);
  EXPECT_EQ(view->measures[2].keySig[0], ((2 + 5 + 1206) % 12) - 6);
  EXPECT_EQ(view->measures[2].keySig[1], 2);
  EXPECT_EQ(view->measures[2].keySig[2], 0);
}

TEST_F(LayoutTest, AccidentalsPrintOncePerMeasureAndVoice) {
  AddNote(Stream(0), 0, 66, 960);    // F sharp
  AddNote(Stream(0), 960, 66, 960);  // F sharp again: not printed
  Meter(2, 4, 2, 1);                 // G major
  AddNote(Stream(0), 3840, 65, 960);        // F natural: printed
  AddNote(Stream(0), 3840 + 960, 66, 960);  // F sharp after it: printed after all
  AddNote(Stream(0), 3840 + 1920, 66, 960); // and again: covered by that
  ASSERT_EQ(Layout(), -1);
  EXPECT_EQ(FirstNote(1, 0)->accidental, '#');
  EXPECT_EQ(FirstNote(1, 1)->accidental, '#' | 128);
  EXPECT_EQ(FirstNote(2, 0)->accidental, ' ');
  EXPECT_EQ(FirstNote(2, 1)->accidental, '#');
  EXPECT_EQ(FirstNote(2, 2)->accidental & 128, 128);
}

TEST_F(LayoutTest, LyricsAreMeasuredWithoutTheirHyphenAndWidenTheMeasure) {
  Texts texts;
  view->textMeasure = &texts;
  CStream* stream = Stream(0);
  for (auto [tick, text] : {std::pair<TIME, const char*>{0, "ta-"}, {240, "ra"}}) {
    CEvent lyric(CEvent::kLyric, text);
    lyric.SetXTime(tick);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &lyric));
  }
  ASSERT_EQ(Layout(), -1);
  EXPECT_NE(std::find(texts.measured.begin(), texts.measured.end(), "ta"), texts.measured.end());
  EXPECT_EQ(std::find(texts.measured.begin(), texts.measured.end(), "ta-"), texts.measured.end());
  // (50 + 50 + 10) pixels over a sixteenth: 110 * 3840 / 240.
  EXPECT_EQ(view->measures[1].pxPerWhole, 1760);
  // Never beyond four line widths per whole note.
  ASSERT_EQ(Layout(400), -1);
  EXPECT_LT(view->measures[1].pxPerWhole, 1600);
}

TEST_F(LayoutTest, AOneTrackLayoutThatGrowsASharedSpaceLaysOutAll) {
  Stream(1);
  Track(0)->m_nStaffClef = 10;
  Track(1)->m_nStaffClef = 10;
  ASSERT_TRUE(view->AssignStaves(Set({0, 1})));
  ASSERT_EQ(view->LayoutMeasures(-1, 1, 100000, nullptr), -1);
  EXPECT_EQ(view->LayoutMeasures(1, 1, 100000, nullptr), 1) << "nothing grew";
  const int below = view->staves[1].spaceBelow;
  CEvent lyric(CEvent::kLyric, "la");
  lyric.SetXTime(0);
  ASSERT_TRUE(Stream(1)->InsertEventAt(0, &lyric));
  EXPECT_EQ(view->LayoutMeasures(1, 1, 100000, nullptr), -1);
  EXPECT_GT(view->staves[1].spaceBelow, below);
  EXPECT_GT(view->staves[1].y, view->staves[0].y);
}

TEST_F(LayoutTest, AFailedAllocationWarnsClosesAndReturnsMinusTwo) {
  for (int n = 0; n < 40; ++n) AddNote(Stream(0), n * 480, 60 + n % 12, 480 + (n % 3) * 100, n % 2);
  ASSERT_EQ(Layout(), -1);
  const size_t blocks = view->heap.GetBlockCount();
  ASSERT_GE(blocks, 2u);
  for (int n = 1; n <= static_cast<int>(blocks); ++n) {
    CStaffView fresh;
    fresh.seq = seq;
    fresh.staffDoc = doc.get();
    fresh.findOrCreateStream = view->findOrCreateStream;
    fresh.showWarning = view->showWarning;
    fresh.closeFrame = view->closeFrame;
    ASSERT_TRUE(fresh.AssignStaves(Set({0})));
    warnings.clear();
    closeRequests = 0;
    fresh.heap.FailAtBlock(n);
    EXPECT_EQ(fresh.LayoutMeasures(-1, 1, 100000, nullptr), -2) << n;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].first, 17146);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(fresh.heap.GetLiveCount(), 0u) << n;
    // Nothing of the failed page is left to point into the heap.
    EXPECT_EQ(fresh.LayoutMeasures(-1, 1, 100000, nullptr), -1) << n;
  }
  // A view being closed lays out nothing.
  view->closing = true;
  EXPECT_EQ(Layout(), -2);
}

}  // namespace

namespace {

TEST_F(LayoutTest, CrossingPartsAreExchangedSoTheFirstVoiceStaysLow) {
  doc->chanSeparateVoices = 0;
  AddNote(Stream(0), 0, 60, 1920);
  AddNote(Stream(0), 0, 76, 960);
  AddNote(Stream(0), 960, 77, 960);
  AddNote(Stream(0), 1920, 84, 960);   // the first voice would go up here...
  AddNote(Stream(0), 1920, 50, 1920);  // ...and the second down
  ASSERT_EQ(Layout(), -1);
  EXPECT_EQ(Slot(1), "16 16 | 8 8 8 8r");
  const StaffVoice* low = view->measures[1].voices[0];
  EXPECT_EQ(low->columns->next->notes->step, CStaffView::GetDiatonicStep(50, 0, 0) & 0xFF);
  EXPECT_EQ(low->next->columns->next->next->notes->step, CStaffView::GetDiatonicStep(84, 0, 0) & 0xFF);
}

}  // namespace

namespace {

TEST_F(LayoutTest, TextsAreMeasuredOnADeviceContextWithoutAMeasurerGiven) {
  CStaffDCTextMeasure measure(nullptr, doc.get(), 10);
  const int wide = measure.TextWidth(CStaffDoc::kFontLyric, "WWWW", 4);
  const int narrow = measure.TextWidth(CStaffDoc::kFontLyric, "iiii", 4);
  EXPECT_GT(narrow, 0);
  EXPECT_GT(wide, narrow);
  EXPECT_EQ(measure.TextWidth(CStaffDoc::kFontLyric, "x", 0), 0);

  ASSERT_EQ(Layout(), -1);
  const int plain = view->measures[1].pxPerWhole;
  CStream* stream = Stream(0);
  for (auto [tick, text] : {std::pair<TIME, const char*>{0, "Wunderbarerweise"}, {240, "Wunderbarerweise"}}) {
    CEvent lyric(CEvent::kLyric, text);
    lyric.SetXTime(tick);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &lyric));
  }
  ASSERT_EQ(Layout(), -1);
  const int width = measure.TextWidth(CStaffDoc::kFontLyric, "Wunderbarerweise", 16);
  const int hyphen = measure.TextWidth(CStaffDoc::kFontLyric, "-", 1);
  EXPECT_GT(view->measures[1].pxPerWhole, plain);
  EXPECT_EQ(view->measures[1].pxPerWhole, ((width + 1) / 2 * 2 + hyphen) * 3840 / 240);
}

}  // namespace

namespace {

TEST_F(LayoutTest, ChordGridsTakeRoomBesideAndAboveTheStaff) {
  Texts texts;
  texts.width = 2;
  view->textMeasure = &texts;
  CStream* stream = Stream(0);
  for (TIME tick : {0, 240}) {
    CEvent chord(CEvent::kChord, "C");
    ASSERT_EQ(chord.SetChordStringCount(6), 1);
    chord.SetXTime(tick);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &chord));
  }
  ASSERT_EQ(Layout(), -1);
  const int u = view->noteUnit, g = view->lineGap;
  const int half = (u * 7 + 2) / 4;  // MulDiv rounds
  EXPECT_EQ(view->measures[1].pxPerWhole, (2 * half + 10) * 3840 / 240);
  const int withGrids = view->staves[0].spaceAbove;
  doc->showChordGrids = 0;
  ASSERT_EQ(Layout(), -1);
  EXPECT_EQ(withGrids - view->staves[0].spaceAbove, 3 * g);
  EXPECT_LT(view->measures[1].pxPerWhole, (2 * half + 10) * 3840 / 240);
}

}  // namespace

namespace {

// Short beats and a page that starts later: nothing divides by zero, slot 0 holds the measure
// before the first shown one.
TEST_F(LayoutTest, ALaterPageKeepsTheMeasureBeforeItInSlotZero) {
  AddNote(Stream(0), 3 * 3840 + 2880, 72, 1920);  // beat 4 of measure 4 into measure 5
  Track(0)->m_nStaffClef = 10;
  ASSERT_TRUE(view->AssignStaves(Set({0})));
  ASSERT_EQ(view->LayoutMeasures(-1, 5, 100000, nullptr), -1);
  EXPECT_EQ(Slot(0), "24r 8~");
  EXPECT_EQ(Slot(1), "8 8r 16r");
  EXPECT_EQ(view->measureCount, 30);

  Meter(1, 3, 6);  // 3/64: beats shorter than a thirty-second
  ASSERT_NE(view->LayoutMeasures(-1, 1, 100000, nullptr), -2);
}

}  // namespace

namespace {

// Seeded random notes in random meters and resolutions: every voice of every laid-out measure
// adds up to the measure, and every tie reaches a note that continues it.
TEST_F(LayoutTest, EveryVoiceAddsUpToItsMeasure) {
  std::mt19937 random(1320);
  const int meters[][2] = {{4, 2}, {3, 2}, {6, 3}, {5, 3}, {2, 1}, {7, 3}, {12, 3}, {9, 3}, {1, 2}};
  for (int round = 0; round < 30; ++round) {
    view->FreeLayout();
    CStream* stream = Stream(0);
    stream->RemoveEvents(0, stream->GetEventCount(), 0);
    const auto& meter = meters[random() % std::size(meters)];
    Meter(1, meter[0], meter[1]);
    doc->SetResolution(static_cast<int>(random() % 4));
    doc->durationFill = random() % 2;
    doc->durationTrim = random() % 2;
    doc->chanSeparateVoices = random() % 2;
    TIME t = 0;
    for (int i = 0; i < 60; ++i) {
      t += static_cast<TIME>(random() % 700);
      AddNote(stream, t, 40 + static_cast<int>(random() % 50), 1 + static_cast<int>(random() % 3000),
              static_cast<int>(random() % 3));
    }
    ASSERT_EQ(Layout(), -1) << round;
    for (int slot = 1; slot <= view->measureCount; ++slot) {
      const MeasureSlot& m = view->measures[slot];
      for (StaffVoice* voice = m.voices[0]; voice != nullptr; voice = voice->next) {
        int span = 0;
        for (StaffColumn* c = voice->columns; c != nullptr; c = c->next) {
          ASSERT_GT(c->len32, 0) << "round " << round << " slot " << slot << ": " << Slot(slot);
          span += c->grid == 48 ? 2 * c->len32 : 3 * c->len32;
          for (StaffNote* n = c->notes; n != nullptr; n = n->next) {
            if ((n->flags & kTiedToNext) == 0 || c->next == nullptr) continue;
            bool continued = false;
            for (StaffNote* k = c->next->notes; k != nullptr; k = k->next) continued = continued || k->step == n->step;
            EXPECT_TRUE(continued) << "round " << round << " slot " << slot << ": " << Slot(slot);
          }
        }
        EXPECT_EQ(span, 3 * m.Length32()) << "round " << round << " slot " << slot << ": " << Slot(slot);
      }
    }
  }
}

}  // namespace

namespace {

TEST_F(LayoutTest, FillingLengthensShortNotesToTheNextBeat) {
  const struct {
    int fill;
    const char* staccato;  // a short note, then silence
    const char* onBeat;    // a quarter, then silence
    const char* triplet;   // three short notes on the triplet grid
  } cases[] = {{1, "8 8r 16r", "8 8r 16r", "4t 4t 4t 8r 16r"}, {0, "2 6r 8r 16r", "8 8r 16r", ""}};
  for (const auto& c : cases) {
    doc->durationFill = static_cast<BYTE>(c.fill);
    view->FreeLayout();
    CStream* stream = Stream(0);
    stream->RemoveEvents(0, stream->GetEventCount(), 0);
    AddNote(stream, 0, 72, 200);
    AddNote(stream, 3840, 72, 960);
    // Thirty-second grid: the gaps between the short notes stay rests, which filling absorbs.
    for (TIME t : {0, 320, 640}) AddNote(stream, 2 * 3840 + t, 72, 100);
    doc->SetResolution(2);
    ASSERT_EQ(Layout(), -1);
    EXPECT_EQ(Slot(1), c.staccato) << c.fill;
    EXPECT_EQ(Slot(2), c.onBeat) << c.fill;
    doc->SetResolution(3);
    ASSERT_EQ(Layout(), -1);
    if (c.fill != 0) {
      EXPECT_EQ(Slot(3), c.triplet);
    } else {
      EXPECT_EQ(Slot(3).find('t'), std::string::npos) << Slot(3);
    }
  }
}

TEST_F(LayoutTest, CoincidingRestsOfTwoVoicesAreDrawnOnce) {
  AddNote(Stream(0), 0, 72, 960, 0);
  AddNote(Stream(0), 0, 60, 960, 1);
  AddNote(Stream(0), 3840, 72, 960, 0);
  AddNote(Stream(0), 3840, 60, 960, 1);
  AddNote(Stream(0), 3840 + 960, 62, 960, 1);
  ASSERT_EQ(Layout(), -1);
  ASSERT_EQ(Slot(1), "8 8r 16r | 8 8r 16r");
  StaffColumn* upper = view->measures[1].voices[0]->columns->next;
  StaffColumn* lower = view->measures[1].voices[0]->next->columns->next;
  EXPECT_EQ(upper->mergedRest, lower);
  EXPECT_EQ(lower->mergedRest, nullptr);
  EXPECT_EQ(lower->restShare, 1);
  EXPECT_EQ(lower->restRank, 0);
  EXPECT_EQ(upper->next->mergedRest, lower->next);

  // A quarter rest against a quarter note of the other voice that ends with it is not drawn.
  ASSERT_EQ(Slot(2), "8 8r 16r | 8 8 16r");
  StaffColumn* rest = view->measures[2].voices[0]->columns->next;
  StaffColumn* chord = view->measures[2].voices[0]->next->columns->next;
  EXPECT_EQ(rest->mergedRest, chord);
}

}  // namespace

// ---- beam groups and the drawn page ----

namespace {

class BeamTest : public LayoutTest {
 protected:
  // The beam groups of slot 1's first voice as "start-end×columns".
  std::string Groups() {
    std::string out;
    const MeasureSlot& slot = view->measures[1];
    CStaffView::BeamState st{slot.beatLength32, slot.beatsPerMeasure, slot.Compound(), 0, 1, 0, 41};
    int p = 0;
    for (StaffColumn* c = slot.voices[0]->columns; c != nullptr;) {
      CStaffView::BeamGroup group;
      if (view->FindBeamGroup(p, c, &group, st)) {
        out += (out.empty() ? "" : " ") + std::to_string(p) + "-" + std::to_string(group.groupEnd) + "x" + std::to_string(group.columns);
        for (int i = 0; i < group.columns; ++i) p += c->len32, c = c->next;
      } else {
        p += c->len32, c = c->next;
      }
    }
    return out;
  }
};

TEST_F(BeamTest, GroupsFollowTheMeter) {
  struct Case {
    const char* name;
    int beats, exponent;
    std::vector<std::pair<TIME, TIME>> notes;  // tick, duration
    const char* groups;
  };
  const Case cases[] = {
      {"4/4 four eighths from beat 1", 4, 2, {{0, 480}, {480, 480}, {960, 480}, {1440, 480}}, "0-16x4"},
      {"4/4 four eighths from beat 2", 4, 2, {{960, 480}, {1440, 480}, {1920, 480}, {2400, 480}}, "8-16x2 16-24x2"},
      {"an eighth, then a quarter", 4, 2, {{0, 480}, {480, 960}}, ""},
      {"3/4 six eighths", 3, 2, {{0, 480}, {480, 480}, {960, 480}, {1440, 480}, {1920, 480}, {2400, 480}}, "0-24x6"},
      {"6/8 by dotted quarters", 6, 3, {{0, 480}, {480, 480}, {960, 480}, {1440, 480}, {1920, 480}, {2400, 480}}, "0-12x3 12-24x3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->FreeLayout();
    Stream(0)->RemoveAll();
    Meter(1, c.beats, c.exponent);
    for (auto [tick, duration] : c.notes) AddNote(Stream(0), tick, 72, duration);
    ASSERT_EQ(Layout(), -1);
    EXPECT_EQ(Groups(), c.groups);
  }
}

TEST_F(BeamTest, BeamIsHorizontalSixStepsBeyondTheOuterHead) {
  // C5 (step 42) and E5 (44) eighths on the treble staff: stems down, beam 6 steps below the lowest.
  AddNote(Stream(0), 0, 72, 480);
  AddNote(Stream(0), 480, 76, 480);
  ASSERT_EQ(Layout(), -1);
  view->staves[0].y = 200;
  view->lineGap = 10;
  const MeasureSlot& slot = view->measures[1];
  CStaffView::BeamState st{slot.beatLength32, slot.beatsPerMeasure, slot.Compound(), 0, 1, 0, 41};
  CStaffView::BeamGroup group;
  ASSERT_TRUE(view->FindBeamGroup(0, slot.voices[0]->columns, &group, st));
  EXPECT_FALSE(group.stemUp);
  EXPECT_EQ(group.beamY, StepY(200, 45, 42 - 6, 10));
  // Low notes: stems up, the beam 6 steps above the highest.
  view->FreeLayout();
  Stream(0)->RemoveAll();
  AddNote(Stream(0), 0, 60, 480);
  AddNote(Stream(0), 480, 64, 480);
  ASSERT_EQ(Layout(), -1);
  view->staves[0].y = 200;
  ASSERT_TRUE(view->FindBeamGroup(0, view->measures[1].voices[0]->columns, &group, st));
  EXPECT_TRUE(group.stemUp);
  EXPECT_EQ(group.beamY, StepY(200, 45, 37 + 6, 10));
}

}  // namespace

namespace {

class PageDrawTest : public BeamTest {
 protected:
  void SetUp() override {
    BeamTest::SetUp();
    font_ = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QVSNOTE.TTR").string();
    if (!std::filesystem::exists(font_)) KV_MISSING_PEER("QVSNOTE.TTR was not built");
    ASSERT_EQ(::AddFontResourceA(font_.c_str()), 1);
    added_ = true;
  }
  void TearDown() override {
    if (added_) ::RemoveFontResourceA(font_.c_str());
    BeamTest::TearDown();
  }
  std::string font_;
  bool added_ = false;
};

TEST_F(PageDrawTest, StaffWithNotesShowsLinesClefHeadsAndARestForTheEmptyMeasure) {
  view->pointSize = 26;
  kv::ui::CRecordingDC dc(1200, 400);
  ASSERT_TRUE(view->CreateStaffFonts(dc, false));
  AddNote(Stream(0), 0, 72, 960);            // C5 quarter
  AddNote(Stream(0), 960, 62, 480);          // D4, E4 eighths: one beam group
  AddNote(Stream(0), 1440, 64, 480);
  AddNote(Stream(0), 1920, 84, 1920);        // C6 half: ledger lines
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  ASSERT_GE(view->measureCount, 2);
  dc.Recorder().Clear();
  view->DrawStaves(dc, 1, 0, 1200, FALSE);
  std::vector<std::string> glyphs;
  for (const std::string& line : dc.Recorder().Lines({"TextOut"})) glyphs.push_back(line.substr(line.rfind(',') + 1));
  auto count = [&](const char* g) { return std::count(glyphs.begin(), glyphs.end(), std::string("\"") + g + "\")"); };
  EXPECT_EQ(count("&"), 1);
  EXPECT_EQ(count("q"), 3);
  EXPECT_EQ(count("h"), 1);
  EXPECT_EQ(count("c") + count("d"), 0) << "the eighths are beamed, not flagged";
  // Pixels: five staff lines one line gap apart, under the heads' ink.
  // The page is drawn with the view's scroll origin.
  const int ox = view->scrollOrigin[0], oy = view->scrollOrigin[1];
  const int y0 = view->staves[0].y - oy, g = view->lineGap;
  for (int line = 0; line < 5; ++line) {
    int dark = 0;
    for (int x = 0; x < 1100; ++x) dark += (::GetPixel(dc, x, y0 + line * g) & 0xFF) < 96;
    EXPECT_GT(dark, 900) << line;
  }
  // The first head: its ink spans one note unit around C5's space.
  const int headX = view->measures[1].startX - ox, headY = StepY(y0, 45, 42, g);
  int left = 10000, right = -1;
  for (int x = headX - 2; x < headX + 3 * view->noteUnit; ++x)
    if ((::GetPixel(dc, x, headY) & 0xFF) < 96) left = std::min(left, x), right = std::max(right, x);
  ASSERT_GE(right, 0);
  EXPECT_NEAR(right - left + 1, view->noteUnit, 2);
  // Measure 2 is empty: one black whole rest centred in it, hanging from the line above the middle.
  const MeasureSlot& m2 = view->measures[2];
  const int width = (m2.pxPerWhole * m2.Length32() + 16) >> 5;
  const int restX = m2.startX - ox + ((width - m2.leadIn + 1) >> 1);
  const int restY = StepY(y0, 45, 43, g);
  EXPECT_EQ(::GetPixel(dc, restX + view->noteUnit / 2, restY - g + 1) & 0xFFFFFF, 0u);
}

}  // namespace

namespace {

void AddMarkEvent(CStream* stream, TIME tick, const char* text, int pedal = -1) {
  CEvent e(text != nullptr ? CEvent::kExpression : CEvent::kController);
  if (text != nullptr) {
    e.SetText(text);
  } else {
    e.SetCtrlNum(64);
    e.SetCtrlVal(pedal);
  }
  e.SetXTime(tick);
  int index = stream->GetEventCount();
  while (index > 0 && stream->GetChildAt(index - 1)->GetTime() > tick) --index;
  ASSERT_TRUE(stream->InsertEventAt(index, &e));
}

void AddKindEvent(CStream* stream, TIME tick, CEvent::Type kind, const char* text, TIME duration = 0, int direction = 0) {
  CEvent e(kind);
  if (kind == CEvent::kHairpin) e.SetHairpinDirection(direction);
  if (text != nullptr) e.SetText(text);
  if (duration > 0) e.SetDuration(duration);
  e.SetXTime(tick);
  int index = stream->GetEventCount();
  while (index > 0 && stream->GetChildAt(index - 1)->GetTime() > tick) --index;
  ASSERT_TRUE(stream->InsertEventAt(index, &e));
}

TEST_F(PageDrawTest, DynamicsMixFontsAndPedalMarksFollowTheirValue) {
  kv::ui::CRecordingDC dc(1200, 400);
  ASSERT_TRUE(view->CreateStaffFonts(dc, false));
  AddNote(Stream(0), 0, 72, 3840);
  AddMarkEvent(Stream(0), 0, "mf");
  AddMarkEvent(Stream(0), 960, "cresc.");
  AddMarkEvent(Stream(0), 1920, nullptr, 64);
  AddMarkEvent(Stream(0), 2880, nullptr, 10);
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  dc.Recorder().Clear();
  view->DrawStaves(dc, 1, 0, 1200, FALSE);
  // Which font each text was drawn in: the SelectObject before it.
  std::vector<std::string> texts;
  std::string font;
  for (const std::string& line : dc.Recorder().Lines({"SelectObject", "TextOut"})) {
    if (line.rfind("SelectObject(font", 0) == 0) font = line.find(" 700") != std::string::npos || line.find("bold") != std::string::npos ? "bold" : line.find("QvsNote") != std::string::npos ? "note" : "plain";
    if (line.rfind("TextOut", 0) == 0) texts.push_back(font + ":" + line.substr(line.rfind(',') + 1));
  }
  auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  EXPECT_TRUE(has("plain:\"m\")")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has("bold:\"f\")")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has("plain:\"cresc.\")")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has("note:\"P\")")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has("note:\"*\")")) << ::testing::PrintToString(texts);
  // The marks hang below the staff: the extents the heads reach, at least a line gap under the lines.
  const StaffRecord& s0 = view->staves[0];
  EXPECT_EQ(s0.bottomExtent, s0.y + 5 * view->lineGap);
  for (const std::string& line : dc.Recorder().Lines({"TextOut"})) {
    int x = 0, y = 0;
    if (line.find("\"P\"") != std::string::npos || line.find("\"m\"") != std::string::npos) {
      ASSERT_EQ(std::sscanf(line.c_str(), "TextOut(%d,%d", &x, &y), 2) << line;
      EXPECT_GT(y, s0.y + 5 * view->lineGap) << line;
    }
  }
}

// The numbers of a recorded call, "PatBlt(1,2,3,4),66" → {1, 2, 3, 4, 66}.
std::vector<int> CallArgs(const std::string& line) {
  std::vector<int> out;
  const char* p = std::strchr(line.c_str(), '(');
  while (p != nullptr && *p != 0) {
    char* end = nullptr;
    const long v = std::strtol(p + 1, &end, 10);
    if (end != p + 1) out.push_back(static_cast<int>(v));
    p = std::strpbrk(end != p + 1 ? end : p + 1, ",(");
  }
  return out;
}

TEST_F(PageDrawTest, TripletsAreNumberedBracketedWhenNotOneBeamAndKeepLaterBeatsInPlace) {
  kv::ui::CRecordingDC dc(1200, 400);
  ASSERT_TRUE(view->CreateStaffFonts(dc, false));
  for (TIME t : {0, 320, 640}) AddNote(Stream(0), t, 67, 320);         // G4 triplet eighths
  AddNote(Stream(0), 960, 67, 960);                                       // then a quarter on beat 2
  for (TIME t : {3840, 3840 + 640, 3840 + 1280}) AddNote(Stream(0), t, 67, 640);  // triplet quarters
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  ASSERT_EQ(Slot(1).substr(0, 11), "4t 4t 4t 8 ") << Slot(1);
  dc.Recorder().Clear();
  view->DrawStaves(dc, 1, 0, 1200, FALSE);
  const MeasureSlot& m1 = view->measures[1];
  const MeasureSlot& m2 = view->measures[2];
  const int staffTop = view->staves[0].y;
  std::vector<int> threes, heads;
  int bracket1 = 0, bracket2 = 0;
  for (const std::string& line : dc.Recorder().Lines({"TextOut", "PatBlt"})) {
    const std::vector<int> a = CallArgs(line);
    if (line.rfind("TextOut", 0) == 0 && line.find(",\"3\")") != std::string::npos) threes.push_back(a[0]);
    if (line.rfind("TextOut", 0) == 0 && line.find(",\"q\")") != std::string::npos) heads.push_back(a[0]);
    // Bracket pieces: one unit thin, above the stems (the beam's rows are thicker).
    if (line.rfind("PatBlt", 0) == 0 && (a[3] == 1 || a[2] == 1) && a[1] < staffTop - 1) ++(a[0] < m2.startX - view->noteUnit ? bracket1 : bracket2);
  }
  ASSERT_EQ(threes.size(), 2u);
  EXPECT_EQ(bracket1, 0) << "one beam group: no bracket";
  EXPECT_EQ(bracket2, 4) << "unbeamed quarters: two ends and two lines";
  ASSERT_GE(heads.size(), 4u);
  EXPECT_EQ(heads[3], m1.startX + ((m1.pxPerWhole * 8 + 16) >> 5)) << "the quarter after the triplet sits on beat 2";
  EXPECT_EQ(heads[1], m1.startX + ((m1.pxPerWhole * 8 / 3 * 3 + 48) / 96)) << "a triplet eighth spans a third of a half beat";
}

TEST_F(PageDrawTest, ADottedEighthAndSixteenthGetABeamAndAStubAtTheSixteenth) {
  kv::ui::CRecordingDC dc(1200, 400);
  ASSERT_TRUE(view->CreateStaffFonts(dc, false));
  AddNote(Stream(0), 0, 67, 720);
  AddNote(Stream(0), 720, 67, 240);
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  ASSERT_EQ(Slot(1).substr(0, 4), "6 2 ") << Slot(1);
  dc.Recorder().Clear();
  view->DrawStaves(dc, 1, 0, 1200, FALSE);
  const int g = view->lineGap, u = view->noteUnit;
  const int t = std::clamp(g * 4 / 8, 1, std::max(1, g * 6 / 8 - 1));
  const MeasureSlot& m1 = view->measures[1];
  const int x1 = m1.startX + u - 1, x2 = m1.startX + ((m1.pxPerWhole * 6 + 16) >> 5) + u - 1;  // stems up
  std::vector<std::vector<int>> beams;
  for (const std::string& line : dc.Recorder().Lines({"PatBlt"}))
    if (std::vector<int> a = CallArgs(line); a[3] == t && a[0] >= x1 && a[0] <= x2) beams.push_back(a);
  ASSERT_EQ(beams.size(), 2u) << ::testing::PrintToString(beams);
  EXPECT_EQ(beams[0][0], x1);
  EXPECT_EQ(beams[0][2], x2 + 1 - x1) << "the shared beam spans the group";
  EXPECT_EQ(beams[1][0] + beams[1][2], x2 + 1) << "the stub ends at the sixteenth";
  EXPECT_EQ(beams[1][2], u + 1);
}

TEST_F(PageDrawTest, PercussionHeadsMarksCirclesAndParentheses) {
  kv::ui::CRecordingDC dc(1200, 400);
  ASSERT_TRUE(view->CreateStaffFonts(dc, false));
  AddNote(Stream(0), 0, 67, 3840);  // a whole note: outlined shapes
  AddNote(Stream(0), 3840, 67, 960);  // a quarter: filled shapes
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  StaffNote* whole = FirstNote(1, 0);
  StaffNote* quarter = FirstNote(2, 0);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(quarter, nullptr);
  struct Case {
    const char* name;
    BYTE head;
    int glyphs, strokes, polygons, rectangles, ellipses;
    bool parentheses;
  };
  const Case cases[] = {
      {"the font's heads", 0, 2, 0, 0, 0, 0, false},
      {"crosses", 1, 0, 4, 0, 0, 0, false},
      {"triangles", 2, 0, 0, 2, 0, 0, false},
      {"squares", 3, 0, 0, 0, 2, 0, false},
      {"diamonds", 4, 0, 0, 2, 0, 0, false},
      {"a plus mark", 2 << 3, 2, 4, 0, 0, 0, false},
      {"an open circle mark", 1 << 3, 2, 0, 0, 0, 2, false},
      {"a crossed circle mark", 3 << 3, 2, 2, 0, 0, 2, false},
      {"a circle around", 64, 2, 0, 0, 0, 2, false},
      {"ghost notes", 128, 2, 0, 0, 0, 0, true},
  };
  // The black rectangles of a draw with the plain heads: the quarter's stem is among them.
  std::set<std::vector<int>> plainRects;
  for (const Case& c : cases) {
    whole->head = quarter->head = c.head;
    dc.Recorder().Clear();
    view->DrawStaves(dc, 1, 0, 1200, FALSE);
    std::set<std::vector<int>> rects;
    for (const std::string& line : dc.Recorder().Lines({"PatBlt"})) rects.insert(CallArgs(line));
    if (c.head == 0) plainRects = rects;
    // A drawn head's stem starts a quarter line gap from its centre, its far end in place.
    std::vector<std::vector<int>> gone, added;
    std::set_difference(plainRects.begin(), plainRects.end(), rects.begin(), rects.end(), std::back_inserter(gone));
    std::set_difference(rects.begin(), rects.end(), plainRects.begin(), plainRects.end(), std::back_inserter(added));
    const bool drawnHead = (c.head & 7) >= 1 && (c.head & 7) <= 4;
    ASSERT_EQ(gone.size(), drawnHead ? 1u : 0u) << c.name;
    ASSERT_EQ(added.size(), gone.size()) << c.name;
    if (drawnHead) {
      EXPECT_EQ(added[0][0], gone[0][0]) << c.name;
      EXPECT_EQ(added[0][3], gone[0][3] - view->lineGap / 4) << c.name;
      EXPECT_TRUE(added[0][1] == gone[0][1] || added[0][1] == gone[0][1] + view->lineGap / 4) << c.name;
    }
    int glyphs = 0, strokes = 0, polygons = 0, rectangles = 0, ellipses = 0, parens = 0;
    for (const std::string& line : dc.Recorder().Lines({"TextOut", "LineTo", "Polygon", "Rectangle", "Ellipse"})) {
      glyphs += line.find(",\"w\")") != std::string::npos || line.find(",\"q\")") != std::string::npos;
      strokes += line.rfind("LineTo", 0) == 0;
      polygons += line.rfind("Polygon", 0) == 0;
      rectangles += line.rfind("Rectangle", 0) == 0;
      ellipses += line.rfind("Ellipse", 0) == 0;
      parens += line.find(",\"(\")") != std::string::npos || line.find(",\")\")") != std::string::npos;
    }
    EXPECT_EQ(glyphs, c.glyphs) << c.name;
    EXPECT_EQ(strokes, c.strokes) << c.name;
    EXPECT_EQ(polygons, c.polygons) << c.name;
    EXPECT_EQ(rectangles, c.rectangles) << c.name;
    EXPECT_EQ(ellipses, c.ellipses) << c.name;
    EXPECT_EQ(parens, c.parentheses ? 4 : 0) << c.name;
  }
}

TEST_F(PageDrawTest, TheNowLineIsInvertedOnScreenAndRemembered) {
  kv::ui::CRecordingDC dc(1200, 400);
  ASSERT_TRUE(view->CreateStaffFonts(dc, false));
  AddNote(Stream(0), 0, 67, 3840);
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  view->clientWidth = 1100, view->clientHeight = 300;
  view->nowTick = 960;
  dc.Recorder().Clear();
  view->DrawStaves(dc, 1, 0, 1200, FALSE);
  const std::int32_t x = view->TimeToX(960, false);
  ASSERT_NE(x, kNoX);
  EXPECT_EQ(view->nowMarkerX, x);
  const std::vector<std::string> lines = dc.Recorder().Lines({"SetROP2", "LineTo"});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(CallArgs(lines.back())[0], x);
  // Printing draws no now line; a time off the page none either.
  view->nowTick = 40 * 3840;
  view->DrawStaves(dc, 1, 0, 1200, FALSE);
  EXPECT_EQ(view->nowMarkerX, kNoX);
  view->nowTick = 960;
  dc.Recorder().Clear();
  view->DrawStaves(dc, 1, 0, 1200, FALSE, true);
  EXPECT_EQ(view->nowMarkerX, kNoX);
  EXPECT_TRUE(dc.Recorder().Lines({"LineTo"}).empty());
}

TEST_F(PageDrawTest, LyricsWithHyphensAndExtendersChordNamesAndHairpins) {
  kv::ui::CRecordingDC dc(1200, 400);
  ASSERT_TRUE(view->CreateStaffFonts(dc, false));
  for (int k = 0; k < 8; ++k) AddNote(Stream(0), k * 960, 67, 960);
  AddKindEvent(Stream(0), 0, CEvent::kLyric, "Hal-");
  AddKindEvent(Stream(0), 1920, CEvent::kLyric, "lo");
  AddKindEvent(Stream(0), 3840, CEvent::kChord, " G7 [320001]");
  AddKindEvent(Stream(0), 0, CEvent::kHairpin, nullptr, 1920);  // diminuendo within the page
  AddKindEvent(Stream(0), 3840, CEvent::kHairpin, nullptr, 60 * 3840);  // one past the system's end
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  dc.Recorder().Clear();
  view->DrawStaves(dc, 1, 0, 1200, FALSE);
  const int u = view->noteUnit, g = view->lineGap;
  const MeasureSlot& m1 = view->measures[1];
  std::vector<std::string> texts;
  std::vector<std::vector<int>> strokes, fills;
  for (const std::string& line : dc.Recorder().Lines({"TextOut", "MoveToEx", "LineTo", "FillRect"})) {
    if (line.rfind("TextOut", 0) == 0) texts.push_back(line);
    if (line.rfind("MoveToEx", 0) == 0 || line.rfind("LineTo", 0) == 0) strokes.push_back(CallArgs(line));
    if (line.rfind("FillRect", 0) == 0) fills.push_back(CallArgs(line));
  }
  const auto find = [&](const std::string& text) {
    for (const std::string& t : texts)
      if (t.find(",\"" + text + "\")") != std::string::npos) return CallArgs(t);
    return std::vector<int>{};
  };
  const std::vector<int> hal = find(" Hal "), lo = find(" lo "), hyphen = find("-"), chord = find("G7");
  ASSERT_FALSE(hal.empty()) << ::testing::PrintToString(texts);
  ASSERT_FALSE(lo.empty());
  ASSERT_FALSE(hyphen.empty()) << "the word goes on";
  EXPECT_EQ(hal[0], MarkX(m1, u, 0));
  EXPECT_GT(hyphen[0], hal[0]);
  EXPECT_LT(hyphen[0], lo[0]);
  EXPECT_EQ(hal[1], view->staves[0].bottomExtent + (3 * view->lyricTextHeight + 2) / 4);
  // "lo" ends the word: an extender runs to the last chord before the system's end.
  EXPECT_FALSE(fills.empty());
  ASSERT_FALSE(chord.empty()) << ::testing::PrintToString(texts);
  EXPECT_EQ(chord[0], MarkX(view->measures[2], u, 0));
  EXPECT_EQ(chord[1], view->staves[0].topExtent - g);
  // Diminuendos: closed at the end time's x; cut off by the system's end, a small opening there.
  ASSERT_EQ(strokes.size(), 4u) << ::testing::PrintToString(strokes);
  EXPECT_EQ(strokes[0], strokes[1]) << "closed at its end";
  EXPECT_EQ(strokes[0][0], m1.startX + u + (m1.pxPerWhole * 1920 + 2 * 960) / (4 * 960));
  const MeasureSlot& last = view->measures[view->measureCount];
  EXPECT_EQ(strokes[2][0], last.startX + ((last.pxPerWhole * last.Length32() + 16) >> 5) - u / 4);
  EXPECT_EQ(strokes[3][1] - strokes[2][1], 2 * ::MulDiv(g, 2, 8));
}

// An expression mark ending in "-" goes on: hyphens run from its end to the next mark, and from
// the last such mark to the system's end; a mark without it is followed by none.
TEST_F(PageDrawTest, ExpressionMarksThatGoOnAreFollowedByHyphens) {
  kv::ui::CRecordingDC dc(1200, 400);
  ASSERT_TRUE(view->CreateStaffFonts(dc, false));
  for (int k = 0; k < 8; ++k) AddNote(Stream(0), k * 960, 67, 960);
  AddKindEvent(Stream(0), 0, CEvent::kExpression, "cresc.-");
  AddKindEvent(Stream(0), 3840, CEvent::kExpression, "poco-");
  AddKindEvent(Stream(0), 6720, CEvent::kExpression, "dolce");
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  dc.Recorder().Clear();
  view->DrawStaves(dc, 1, 0, 1200, FALSE);
  std::vector<std::vector<int>> hyphens;
  std::vector<int> cresc, poco, dolce;
  for (const std::string& line : dc.Recorder().Lines({"TextOut"})) {
    if (line.find(",\"-\")") != std::string::npos) hyphens.push_back(CallArgs(line));
    if (line.find(",\"cresc.\")") != std::string::npos) cresc = CallArgs(line);
    if (line.find(",\"poco\")") != std::string::npos) poco = CallArgs(line);
    if (line.find(",\"dolce\")") != std::string::npos) dolce = CallArgs(line);
  }
  ASSERT_FALSE(cresc.empty());
  ASSERT_FALSE(poco.empty());
  ASSERT_FALSE(dolce.empty());
  const int y = cresc[1];
  int between = 0, after = 0;
  for (const std::vector<int>& h : hyphens) {
    if (h[1] != y) continue;  // the lyrics' own hyphens lie elsewhere
    between += h[0] > cresc[0] && h[0] < poco[0] ? 1 : 0;
    after += h[0] > poco[0] && h[0] < dolce[0] ? 1 : 0;
    EXPECT_LT(h[0], dolce[0]) << "nothing follows a mark that ends";
  }
  EXPECT_GE(between, 1);
  EXPECT_GE(after, 1);
}

TEST_F(BeamTest, NoteColourByPrintingPickingPlaybackAndSelection) {
  AddNote(Stream(0), 960, 72, 100);
  CStream* s = Stream(0);
  std::set<int> selected;
  view->isEventSelected = [&](CStream*, int index) { return selected.count(index) != 0; };
  view->screenColor = [](int entry) { return static_cast<COLORREF>(0x100 * entry); };
  doc->minHiliteDur = 240;
  struct Case {
    const char* name;
    bool printing, playing, selected, picked;
    int dragShade;
    TIME now;
    COLORREF colour;
  };
  const Case cases[] = {
      {"plain", false, false, false, false, 0, 960, 0},
      {"selected", false, false, true, false, 0, 960, 0x400},
      {"sounding at its start", false, true, true, false, 0, 960, 0xF00},
      {"sounding for the minimum length", false, true, false, false, 0, 960 + 239, 0xF00},
      {"after the minimum", false, true, true, false, 0, 960 + 240, 0x400},
      {"before it", false, true, false, false, 0, 959, 0},
      {"picked", false, true, true, true, 0, 960, 0x808080},
      {"picked and dragged", false, false, false, true, 1, 960, 0xD8D8D8},
      {"printing", true, true, true, true, 1, 960, 0},
  };
  for (const Case& c : cases) {
    view->printing = c.printing;
    view->playing = c.playing;
    selected.clear();
    if (c.selected) selected.insert(0);
    view->pickedStream = c.picked ? s : nullptr;
    view->pickedEventIndex = c.picked ? 0 : -1;
    EXPECT_EQ(view->GetNoteColor(s, 0, c.now, c.now, c.dragShade), c.colour) << c.name;
  }
}

}  // namespace

namespace {

TEST_F(BeamTest, HitTestCodesAndFreePositions) {
  AddNote(Stream(0), 0, 72, 960);            // C5 quarter in measure 1
  AddNote(Stream(0), 3840 - 960, 67, 1920);  // G4 over the bar line: its second piece is tied
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  view->clientWidth = 1000, view->clientHeight = 300;
  const int ox = view->scrollOrigin[0], oy = view->scrollOrigin[1];
  const int g = view->lineGap, u = view->noteUnit, y0 = view->staves[0].y;
  const MeasureSlot& m3 = view->measures[3];
  const int freeX = m3.startX + 3 * u - ox;  // measure 3 is empty
  const auto lineY = [&](int step) { return StepY(y0, 45, step, g) - oy; };
  const int fine = (g + 4) / 8;
  struct Case {
    const char* name;
    int x, y;
    bool chromatic;
    int code, pitch;
  };
  const Case cases[] = {
      {"on D's line", freeX, lineY(36), true, kHitFree, 62},
      {"below D's line, chromatic", freeX, lineY(36) + fine, true, kHitFree, 61},
      {"below D's line, diatonic", freeX, lineY(36) + fine, false, kHitFree, 62},
      {"below F's line: a semitone down is E", freeX, lineY(38) + fine, true, kHitFree, 65},
      {"above E's line", freeX, lineY(37) - fine, true, kHitFree, 64},
      {"above the client", freeX, -1, false, kHitNothing, -1},
      {"below the client", freeX, 300, false, kHitNothing, -1},
      {"left of the client", -1, lineY(40), false, kHitLeft, -1},
      {"right of the client", 1000, lineY(40), false, kHitRight, -1},
      {"over clef and key", view->measures[1].startX - u - 2 - ox, lineY(40), false, kHitLeft, -1},
      {"the C5 head", view->measures[1].startX + u / 2 - ox, lineY(42), false, kHitNote, -1},
      {"the tied G4", view->measures[2].startX + u / 2 - ox, lineY(39), false, kHitTiedNote, -1},
  };
  for (const Case& c : cases) {
    StaffHit hit;
    EXPECT_EQ(view->HitTest(1, c.x, c.y, &hit, c.chromatic, false), c.code) << c.name;
    if (c.pitch >= 0) { EXPECT_EQ(hit.pitch, c.pitch) << c.name; }
  }
  // Past the last measure inside the client: its last tick.
  const MeasureSlot& last = view->measures[view->measureCount];
  const int lastRight = last.startX + ((last.pxPerWhole * last.Length32() + 16) >> 5) - ox;
  if (lastRight + 5 < 1000) {
    StaffHit hit;
    view->HitTest(1, lastRight + 5, lineY(40), &hit, false, false);
    EXPECT_EQ(hit.measureColumn, view->measureCount);
    EXPECT_EQ(hit.tickInMeasure, last.LengthTicks() - 1);
  }
  // Snap: the grid is the snap grid's value (not the display step), at most a beat; the last
  // cell of a measure stays in it.
  StaffHit hit;
  const auto xAt = [&](int tick) { return m3.startX + u / 2 + (m3.pxPerWhole * tick + 2 * 960) / (4 * 960) - ox; };
  EXPECT_EQ(view->snapValue, 960) << "the quarter note the view starts with";
  EXPECT_TRUE(view->snapGridOn);
  struct SnapCase {
    const char* name;
    int value;
    bool on;
    int tick, snapped;
  };
  const SnapCase snaps[] = {
      {"just before a beat", 960, true, 940, 960},
      {"a quarter grid takes a sixteenth back", 960, true, 300, 0},
      {"on a sixteenth grid it stays a sixteenth", 240, true, 300, 240},
      {"a whole note is cut to a beat", 3840, true, 1300, 960},
      {"the last cell of the measure", 960, true, 3500, 2880},
      {"a triplet eighth", 320, true, 500, 640},
      {"grid off", 960, false, 300, -1},
      {"a grid without a value", -1, true, 300, -1},
  };
  for (const SnapCase& c : snaps) {
    view->snapValue = c.value;
    view->snapGridOn = c.on;
    StaffHit plain;
    ASSERT_EQ(view->HitTest(1, xAt(c.tick), lineY(40), &plain, false, false), kHitFree) << c.name;
    ASSERT_EQ(view->HitTest(1, xAt(c.tick), lineY(40), &hit, false, true), kHitFree) << c.name;
    const int snapped = c.snapped >= 0 ? c.snapped : plain.tickInMeasure;
    EXPECT_EQ(hit.tickInMeasure, snapped) << c.name;
    EXPECT_EQ(hit.time, plain.time - plain.tickInMeasure + snapped) << c.name;
    EXPECT_EQ(hit.anchorX, c.snapped >= 0 ? xAt(c.snapped) : plain.anchorX) << c.name;
  }
  view->snapValue = 960;
  view->snapGridOn = true;
  ASSERT_EQ(view->HitTest(1, xAt(880), lineY(40), &hit, false, false), kHitFree);
  EXPECT_LT(hit.tickInMeasure, 960) << "no snap asked for";
  // A split track: on the upper staff a pitch below the split key belongs to the other staff.
  view->trackEntries[0].splitKey = 64;
  EXPECT_EQ(view->HitTest(1, freeX, lineY(36), &hit, false, false), kHitNoNote);
  EXPECT_EQ(view->HitTest(1, freeX, lineY(40), &hit, false, false), kHitFree);
  EXPECT_TRUE(view->IsOnOtherStaff(0, 0, 63));
  EXPECT_FALSE(view->IsOnOtherStaff(0, 0, 64));
  EXPECT_TRUE(view->IsOnOtherStaff(0, 1, 64));
  EXPECT_FALSE(view->IsOnOtherStaff(0, 1, 63));
  view->trackEntries[0].splitKey = 0;
  EXPECT_FALSE(view->IsOnOtherStaff(0, 0, 10));
}

}  // namespace

namespace {


TEST_F(BeamTest, MarksAndFreePositionsOfEachBandByMode) {
  AddNote(Stream(0), 0, 72, 960);
  AddNote(Stream(0), 960, 72, 960);
  AddKindEvent(Stream(0), 0, CEvent::kLyric, "la");
  AddKindEvent(Stream(0), 960, CEvent::kExpression, "mf");
  AddKindEvent(Stream(0), 1920, CEvent::kChord, "C");
  AddMarkEvent(Stream(0), 1920, nullptr, 64);
  AddKindEvent(Stream(0), 2880, CEvent::kHairpin, nullptr, 480);
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  view->clientWidth = 1000, view->clientHeight = 600;
  view->scrollOrigin[1] -= 200;  // the chord band above the page's top in the client too
  const int ox = view->scrollOrigin[0], oy = view->scrollOrigin[1];
  const int g = view->lineGap, u = view->noteUnit;
  const StaffRecord& sr = view->staves[0];
  const int b = sr.bottomExtent - oy, t = sr.topExtent - oy;
  const MeasureSlot& m1 = view->measures[1];
  const auto at = [&](int offset) { return MarkX(m1, u, offset) - ox; };
  const int lyricY = b + 2, chordY = t - 3 * g, exprY = b + 2 * g + 2, pedalY = b + g / 2 + g;
  const int freeX = MarkX(view->measures[2], u, 480) - ox;
  struct Case {
    const char* name;
    int mode;
    bool wantItems;
    int x, y, code;
  };
  const Case cases[] = {
      {"a lyric", CEvent::kNote, true, at(0), lyricY, kHitLyric},
      {"a lyric in lyric mode without items", CEvent::kLyric, false, at(0), lyricY, kHitLyricNote},
      {"a note without a lyric under the lyric band", CEvent::kLyric, false, at(960), lyricY, kHitLyricNote},
      {"the note column of a lyric with items", CEvent::kNote, true, at(0) + 1, lyricY, kHitLyric},
      {"lyric mode away from notes", CEvent::kLyric, false, freeX, lyricY, kHitNothing},
      {"an expression mark", CEvent::kNote, true, at(960), exprY, kHitExpression},
      {"a chord symbol", CEvent::kNote, true, at(1920), chordY, kHitChord},
      {"a pedal mark", CEvent::kNote, true, at(1920), pedalY, kHitPedal},
      {"a hairpin along its length", CEvent::kNote, true, at(2880 + 240), exprY, kHitHairpin},
      {"past the hairpin's end", CEvent::kHairpin, false, at(2880 + 480) + u, exprY, kHitHairpinFree},
      {"marks are not items in note mode", CEvent::kNote, false, at(960), exprY, kHitFree},
      {"free in the expression band", CEvent::kExpression, false, freeX, exprY, kHitExpressionFree},
      {"expression mode outside its band", CEvent::kExpression, false, freeX, chordY, kHitNothing},
      {"free in the chord band", CEvent::kChord, false, freeX, chordY, kHitChordFree},
      {"free in the pedal band", CEvent::kController, false, freeX, pedalY, kHitPedalFree},
      {"pedal mode above the staff", CEvent::kController, false, freeX, chordY, kHitNothing},
  };
  for (const Case& c : cases) {
    view->hitMode = static_cast<BYTE>(c.mode);
    StaffHit hit;
    EXPECT_EQ(view->HitTest(1, c.x, c.y, &hit, false, false, c.wantItems), c.code) << c.name;
    if (c.code == kHitLyric || c.code == kHitChord || c.code == kHitExpression || c.code == kHitPedal || c.code == kHitHairpin) {
      EXPECT_EQ(hit.item.stream, Stream(0)) << c.name;
    }
  }
  view->hitMode = CEvent::kNote;
  StaffHit hit;
  ASSERT_EQ(view->HitTest(1, at(1920), chordY, &hit, false, false, true), kHitChord);
  EXPECT_EQ(hit.time, 1920);
  EXPECT_EQ(hit.gridPosition, 16);
  EXPECT_EQ(hit.markKind, CEvent::kChord);
}

TEST_F(BeamTest, NudgesOnAPercussionLineStepThroughItsInputNotes) {
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  view->clientWidth = 1000, view->clientHeight = 600;
  CPercLayout* layout = CPercLayout::Create();
  ASSERT_NE(layout, nullptr);
  layout->SetMapping(36, 65, 2, 0, 0);  // both shown on F4
  layout->SetMapping(38, 65, 2, 0, 0);
  Track(0)->SetPercLayout(layout);
  view->staves[0].clefCode = kClefPerc;
  const int ox = view->scrollOrigin[0], oy = view->scrollOrigin[1], g = view->lineGap;
  const int x = MarkX(view->measures[2], view->noteUnit, 480) - ox;
  const auto lineY = [&](int step) { return StepY(view->staves[0].y, view->staves[0].topLineStep, step, g) - oy; };
  const int nudge = (g + 4) / 8;
  struct Step {
    const char* name;
    int y, code, pitch;
  };
  const Step steps[] = {
      {"a line below first", lineY(36), kHitNothing, -1},
      {"F4 entered from below: the first input note", lineY(38), kHitFree, 38},
      {"nudged up: the next", lineY(38) - nudge, kHitFree, 36},
      {"nudged up at the end of the list: it stays", lineY(38) - nudge, kHitFree, 36},
      {"nudged down: back", lineY(38) + nudge, kHitFree, 38},
      {"A4 is not mapped and not the default", lineY(40), kHitNothing, -1},
      {"F4 entered from above: the last input note", lineY(38), kHitFree, 36},
      {"the default's position", lineY(35), kHitFree, -1},
  };
  for (const Step& s : steps) {
    StaffHit hit;
    EXPECT_EQ(view->HitTest(1, x, s.y, &hit, false, false), s.code) << s.name;
    if (s.pitch >= 0) { EXPECT_EQ(hit.pitch, s.pitch) << s.name; }
    if (s.code == kHitFree) { EXPECT_EQ(hit.anchorY, StepY(view->staves[0].y, view->staves[0].topLineStep, hit.item.step, g) - oy) << s.name; }
  }
}

TEST_F(BeamTest, SelectionOutlineReachesTheExtremeRowsOfItsTracks) {
  for (int k = 0; k < 4; ++k) AddNote(Stream(0), k * 960, 60 + k, 960);
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  view->clientWidth = 1100, view->clientHeight = 600;
  using X = StaffSelectionExtent;
  const int g = view->lineGap, u = view->noteUnit;
  X e;
  e.firstTime = 960, e.lastTime = 1920;
  e.topNote = 72, e.bottomNote = 60;
  RECT r = view->ComputeSelectionOutline(e);
  EXPECT_EQ(r.left, view->TimeToX(960, false) - u);
  EXPECT_EQ(r.right, view->TimeToX(1920, false) + u);
  const StaffRecord& s0 = view->staves[0];
  // C5 is step 42: two steps above it, and two below C4 (step 35).
  EXPECT_EQ(r.top, ((g * (s0.topLineStep - 44) + 1) >> 1) + s0.y);
  EXPECT_EQ(r.bottom, ((g * (s0.topLineStep - 33) + 1) >> 1) + s0.y);
  // A chord name reaches above the note, a pedal mark and an expression below it.
  e.topOther = X::kRowChord;
  e.bottomPedal = X::kRowPedal;
  e.bottomOther = X::kRowExpression;
  const RECT wide = view->ComputeSelectionOutline(e);
  EXPECT_LT(wide.top, r.top);
  EXPECT_EQ(wide.bottom, std::max(s0.bottomExtent + 3 * g + g / 2,
                                  s0.bottomExtent + 2 * g + ::MulDiv(::MulDiv(doc->fonts[CStaffDoc::kFontExpr].size, 3, 2), g, 128)));
  // A timeless point off the page clamps to the page's edge.
  e.lastTime = 100 * 3840;
  EXPECT_EQ(view->ComputeSelectionOutline(e).right, view->scrollOrigin[0] + view->clientWidth + u);
}

TEST(StaffXorFrameTest, DrawingTwiceRestoresThePixelsAndErasingNeedsAShownFrame) {
  kv::ui::CRecordingDC dc(100, 100);
  RECT all{0, 0, 100, 100};
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  for (bool dotted : {false, true}) {
    CStaffXorFrame frame(dotted);
    frame.Erase(dc);
    EXPECT_FALSE(frame.IsShown());
    EXPECT_EQ(::GetPixel(dc, 20, 50), RGB(255, 255, 255));
    frame.Draw(dc, RECT{20, 20, 80, 80});
    EXPECT_TRUE(frame.IsShown());
    EXPECT_EQ(::GetPixel(dc, 20, 50), RGB(0, 0, 0)) << dotted;
    EXPECT_EQ(::GetPixel(dc, 50, 50), RGB(255, 255, 255)) << "hollow";
    if (!dotted) { EXPECT_EQ(::GetPixel(dc, 21, 50), RGB(0, 0, 0)) << "3 pixels wide"; }
    if (dotted) { EXPECT_EQ(::GetPixel(dc, 21, 50), RGB(255, 255, 255)) << "1 pixel wide"; }
    frame.Erase(dc);
    EXPECT_FALSE(frame.IsShown());
    EXPECT_EQ(::GetPixel(dc, 20, 50), RGB(255, 255, 255)) << dotted;
    frame.Erase(dc);
    EXPECT_EQ(::GetPixel(dc, 20, 50), RGB(255, 255, 255)) << "erased once only";
  }
}

TEST_F(BeamTest, TimeAndXConvertBothWaysAndScrollToOffPageTimes) {
  for (int k = 0; k < 40; ++k) AddNote(Stream(0), k * 3840, 72, 3840);
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  view->clientWidth = 1100, view->clientHeight = 600;
  const int u = view->noteUnit;
  const int shown = view->measureCount;
  ASSERT_GT(shown, 1);
  ASSERT_LT(shown, 40);
  int column = 0, position = 0;
  const MeasureSlot& m2 = view->measures[2];
  // A beat of measure 2 and a time that rounds to the sixteenth grid.
  EXPECT_EQ(view->TimeToX(3840 + 960, false, &column, &position), m2.startX + u / 2 + (m2.pxPerWhole * 8 + 16) / 32);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(position, 8);
  EXPECT_EQ(view->TimeToX(3840 + 950, false), view->TimeToX(3840 + 960, false));
  // On the triplet grid a triplet eighth is 4 48ths.
  view->insertGrid = '0';
  view->TimeToX(3840 + 320, false, &column, &position);
  EXPECT_EQ(position, 4);
  view->insertGrid = ' ';
  // x back to time: the hit test's time, snapped or not.
  TIME time = 0;
  const int x2 = view->TimeToX(3840 + 960, false) - view->scrollOrigin[0];
  view->XToTime(&time, x2, true);
  EXPECT_EQ(time, 3840 + 960);
  view->XToTime(&time, x2 - 1, true);
  EXPECT_EQ(time, 3840 + 960);
  // Off the page: nothing without scrolling, the edges when clamped.
  const TIME far = 30 * 3840;
  EXPECT_EQ(view->TimeToX(far, false), kNoX);
  EXPECT_EQ(view->TimeToXClamped(far), view->scrollOrigin[0] + view->clientWidth);
  EXPECT_TRUE(view->IsFarFromStart(far));
  EXPECT_FALSE(view->IsFarFromStart(480));
  int repaints = 0;
  view->invalidatePage = [&] { ++repaints; };
  const std::int32_t x = view->TimeToX(far, true, &column);
  ASSERT_NE(x, kNoX);
  EXPECT_EQ(view->FirstShownMeasure(), 31);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(view->TimeToXClamped(0), view->scrollOrigin[0] - 1);
  EXPECT_EQ(view->TimeToX(0, false), kNoX);
}

}  // namespace

namespace {

// The Arc calls: whether each bends up (its ends lie below its middle).
std::vector<bool> TieBends(const std::vector<std::string>& arcs) {
  std::vector<bool> up;
  for (const std::string& a : arcs) {
    int l, t, r, b, xs, ys, xe, ye;
    if (std::sscanf(a.c_str(), "Arc(%d,%d,%d,%d,%d,%d,%d,%d)", &l, &t, &r, &b, &xs, &ys, &xe, &ye) == 8) up.push_back(xs > xe);
  }
  return up;
}

TEST_F(PageDrawTest, TiesBendAwayFromTheStemsAndPlaybackRepaintsOnlyChangedHeads) {
  kv::ui::CRecordingDC dc(1200, 400);
  ASSERT_TRUE(view->CreateStaffFonts(dc, false));
  AddNote(Stream(0), 2880, 76, 1920);  // E5 over the bar line: stems down, one voice
  AddNote(Stream(0), 3840 + 1920, 62, 960);
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  dc.Recorder().Clear();
  view->DrawStaves(dc, 1, 0, 1200, FALSE);
  EXPECT_EQ(TieBends(dc.Recorder().Lines({"Arc"})), std::vector<bool>{true});

  // Playback reaches the D4 at 5760: only its head is drawn again, in colour 15.
  view->screenColor = [](int entry) { return static_cast<COLORREF>(entry == 15 ? 0x0000FF : 0xFF0000); };
  view->playing = true;
  dc.Recorder().Clear();
  view->RepaintChangedNotes(dc, 5000, 5760, false, false);
  const auto lines = dc.Recorder().Lines({"TextOut", "SetTextColor"});
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("TextOut", 0) == 0; }), 1) << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SetTextColor(#FF0000)"), lines.end()) << ::testing::PrintToString(lines);
  // While the view does not draw, the repaint is only remembered.
  view->drawingSuspended = true;
  dc.Recorder().Clear();
  view->RepaintChangedNotes(dc, 0, 5760, true, false);
  EXPECT_TRUE(dc.Recorder().Lines().empty());
  EXPECT_TRUE(view->paintPending);
}

}  // namespace

namespace {

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = kvtest::Popen(command)) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The x of each page's number, from pdftotext's word boxes: (page, xMin).
std::vector<std::pair<int, double>> PageNumberBoxes(const std::string& bboxHtml) {
  std::vector<std::pair<int, double>> out;
  int page = 0;
  bool first = false;
  for (size_t at = 0; (at = bboxHtml.find('<', at)) != std::string::npos; ++at) {
    if (bboxHtml.compare(at, 5, "<page") == 0) ++page, first = true;
    if (first && bboxHtml.compare(at, 5, "<word") == 0) {
      double xMin = 0;
      std::sscanf(bboxHtml.c_str() + bboxHtml.find("xMin=\"", at) + 6, "%lf", &xMin);
      const size_t text = bboxHtml.find('>', at) + 1;
      if (std::atoi(bboxHtml.c_str() + text) == page) out.emplace_back(page, xMin);
      first = false;
    }
  }
  return out;
}

TEST_F(PageDrawTest, PrintModeRestoresTheScreenAndAPrinterWithoutBitmapsPrintsNothing) {
  for (int m = 0; m < 6; ++m) AddNote(Stream(0), m * 3840, 67, 3840);
  Stream(0);
  Track(0)->m_nStaffClef = 10;
  ASSERT_TRUE(view->AssignStaves(Set({0})));
  view->firstVisibleStaff = 0;
  view->pageAligned = false;
  view->layoutStartTick = 3840;
  view->clientWidth = 1000;
  kv::ui::CRecordingDC dc(2000, 2800);
  CPrintInfo info;
  ASSERT_TRUE(view->OnBeginPrinting(&dc, &info));
  EXPECT_TRUE(view->printing);
  EXPECT_TRUE(view->drawingSuspended);
  EXPECT_TRUE(view->pageAligned);
  view->OnPrepareDC(&dc, &info);
  EXPECT_TRUE(info.m_bContinuePrinting);
  view->OnPrint(&dc, &info);
  view->OnPrepareDC(&dc, &info);
  EXPECT_FALSE(info.m_bContinuePrinting) << "six measures fit on one page";
  EXPECT_EQ(info.GetMaxPage(), 1u);
  view->OnEndPrinting(&dc, &info);
  EXPECT_EQ(info.m_lpUserData, nullptr);
  EXPECT_FALSE(view->printing);
  EXPECT_FALSE(view->drawingSuspended);
  EXPECT_FALSE(view->pageAligned);
  EXPECT_EQ(view->layoutStartTick, 3840);
  // A printer that cannot copy bitmaps: the warning, no print state, nothing printed.
  warnings.clear();
  ASSERT_TRUE(kv::ui::LimitDeviceCaps(dc, true, false));
  CPrintInfo refused;
  EXPECT_FALSE(view->OnBeginPrinting(&dc, &refused));
  EXPECT_EQ(refused.m_lpUserData, nullptr);
  view->OnPrepareDC(&dc, &refused);
  EXPECT_FALSE(refused.m_bContinuePrinting);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].first, kIdsNotGraphicPrinter);
  view->OnEndPrinting(&dc, &refused);
}

TEST_F(BeamTest, TheLastPrintedMeasureFollowsTiesIntoTheNextMeasure) {
  for (int m = 0; m < 3; ++m) AddNote(Stream(0), m * 3840, 67, 1920);  // the piece ends in measure 3
  ASSERT_EQ(Layout(100000), -1);
  ASSERT_GE(view->measureCount, 5);
  EXPECT_EQ(view->FindLastPrintedMeasure(), 3);
  // A note of measure 3 tied on: the piece takes measure 4 too.
  StaffColumn* c = view->measures[3].voices[0]->columns;
  c->notes->flags |= kTiedToNext;
  EXPECT_EQ(view->FindLastPrintedMeasure(), 4);
  c->notes->flags &= static_cast<BYTE>(~kTiedToNext);
  // A system that ends before the piece does: not known yet.
  view->measureCount = 2;
  EXPECT_EQ(view->FindLastPrintedMeasure(), -1);
}

// The room left below a printed page's systems goes between its staves by weights: 3 before a
// later system, 2 before another track, 2 after each track but the last and 2 before a split
// track's lower staff, over n × (2 + 4 a track, 6 a split one) − 6 in all.
TEST(StaffSpreadTest, TheRoomBelowThePageIsSpreadByTheWeights) {
  struct Case {
    int systems;
    std::vector<int> entries;
    int room;
    std::vector<int> offsets;
  };
  for (const Case& c : {Case{2, {1}, 60, {0, 30}}, Case{2, {2, 1}, 90, {0, 10, 30, 45, 55, 75}},
                        Case{3, {1, 1}, 0, {0, 0, 0, 0, 0, 0}}, Case{1, {1}, 50, {0}}, Case{0, {1}, 50, {}}}) {
    EXPECT_EQ(CStaffView::SpreadOffsets(c.systems, c.entries, c.room), c.offsets) << c.systems << " systems, room " << c.room;
  }
}

TEST_F(PageDrawTest, PrintedPiecePagesNumberedAndTitledOnTheFirstOnly) {
  if (Output("for t in pdfinfo qpdf pdftotext; do command -v $t; done | wc -l") != "3\n")
    KV_MISSING_PEER("pdfinfo, pdftotext and qpdf (poppler-utils, qpdf)");
  Meter(1, 4, 2);
  for (int m = 0; m < 120; ++m)
    for (int i = 0; i < 8; ++i) AddNote(Stream(0), m * 3840 + i * 480, 60 + (i * 3 + m) % 24, 480);
  Stream(0);
  Track(0)->m_nStaffClef = 10;
  ASSERT_TRUE(view->AssignStaves(Set({0})));
  const std::string pdf = (std::filesystem::temp_directory_path() / ("kv_staffprint_" + std::to_string(::getpid()) + ".pdf")).string();
  HDC dc = ::CreateDCA("WINSPOOL", kv::ui::kPdfPrinterName, pdf.c_str(), nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOA info{sizeof info, "Stück", pdf.c_str(), nullptr, 0};
  ASSERT_GT(::StartDocA(dc, &info), 0);
  const int pages = view->PrintPiece(dc, 2, "Eine kleine Partitur");
  ASSERT_GT(::EndDoc(dc), 0);
  ::DeleteDC(dc);
  EXPECT_GE(pages, 3);
  // Where each page began: measure 1, then later measures.
  ASSERT_EQ(view->printedPageStarts.size(), static_cast<size_t>(pages));
  EXPECT_EQ(view->printedPageStarts[0], 1);
  for (size_t k = 1; k < view->printedPageStarts.size(); ++k) EXPECT_GT(view->printedPageStarts[k], view->printedPageStarts[k - 1]);
  const std::string pdfInfo = Output("pdfinfo '" + pdf + "'");
  const size_t pagesAt = pdfInfo.find("Pages:");
  ASSERT_NE(pagesAt, std::string::npos) << pdfInfo;
  EXPECT_EQ(std::atoi(pdfInfo.c_str() + pagesAt + 6), pages) << pdfInfo;
  EXPECT_EQ(Output("qpdf --check '" + pdf + "' >/dev/null 2>&1; echo $?"), "0\n");
  // The title only on page 1.
  EXPECT_NE(Output("pdftotext -f 1 -l 1 '" + pdf + "' - ").find("Eine kleine Partitur"), std::string::npos);
  EXPECT_EQ(Output("pdftotext -f 2 -l " + std::to_string(pages) + " '" + pdf + "' - ").find("Eine kleine"), std::string::npos);
  // Page numbers: right on odd pages, left on even ones.
  const auto numbers = PageNumberBoxes(Output("pdftotext -bbox '" + pdf + "' - "));
  ASSERT_EQ(numbers.size(), static_cast<size_t>(pages));
  for (auto [page, x] : numbers) {
    if (page % 2 == 1) EXPECT_GT(x, 400) << page;
    else EXPECT_LT(x, 100) << page;
  }
  // Rastral 3 prints as rastral 2.
  EXPECT_EQ(CStaffDoc::GetRastralSize(3), CStaffDoc::GetRastralSize(2));
  if (std::getenv("KV_KEEP_PDF") == nullptr) std::filesystem::remove(pdf);
}

}  // namespace

namespace {

// The x of each recorded TextOut of a glyph, by its y.
std::map<int, int> GlyphXByY(const std::vector<std::string>& lines, const std::string& glyph) {
  std::map<int, int> out;
  for (const std::string& l : lines) {
    int x = 0, y = 0;
    if (l.find(",\"" + glyph + "\")") != std::string::npos && std::sscanf(l.c_str(), "TextOut(%d,%d,", &x, &y) == 2) out[y] = x;
  }
  return out;
}

TEST_F(PageDrawTest, SecondsPutTheirHeadsBesideTheStemAndTheirAccidentalsFurtherLeft) {
  kv::ui::CRecordingDC dc(1200, 400);
  ASSERT_TRUE(view->CreateStaffFonts(dc, false));
  AddNote(Stream(0), 0, 61, 960);  // C sharp 4 and D sharp 4: low, stems up
  AddNote(Stream(0), 0, 63, 960);
  AddNote(Stream(0), 3840, 81, 960);  // A5 and B5: high, stems down
  AddNote(Stream(0), 3840, 83, 960);
  ASSERT_EQ(Layout(1100), -1);
  view->LayoutStavesVertically(nullptr);
  dc.Recorder().Clear();
  view->DrawStaves(dc, 1, 0, 1200, FALSE);
  const auto lines = dc.Recorder().Lines({"TextOut"});
  const auto heads = GlyphXByY(lines, "q");
  const int u = view->noteUnit, g = view->lineGap, y0 = view->staves[0].y;
  const int x1 = view->measures[1].startX, x2 = view->measures[2].startX;
  const auto headAt = [&](int step) {
    auto it = heads.find(StepY(y0, 45, step, g));
    return it == heads.end() ? -9999 : it->second;
  };
  // The steps as the layout spelled them, lower first.
  const auto steps = [&](int slot) {
    std::vector<std::pair<int, BYTE>> out;
    for (const StaffNote* n = view->measures[slot].voices[0]->columns->notes; n != nullptr; n = n->next) out.emplace_back(n->step, n->accidental);
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto low = steps(1), high = steps(2);
  ASSERT_EQ(low.size(), 2u);
  ASSERT_EQ(high.size(), 2u);
  EXPECT_EQ(headAt(low[0].first), x1);            // stems up: the lower head left of the stem
  EXPECT_EQ(headAt(low[1].first), x1 + u - 1);    // the upper right of it
  EXPECT_EQ(headAt(high[0].first), x2 - (u - 1)); // stems down: the lower head left
  EXPECT_EQ(headAt(high[1].first), x2);
  // Both accidentals of the low second sit one head width further left than a lone one would.
  for (const auto& [step, accidental] : low) {
    const std::string glyph = accidental == '#' ? "#" : "b";
    ASSERT_TRUE(accidental == '#' || accidental == 'b') << step;
    const auto marks = GlyphXByY(lines, glyph);
    RECT box{};
    HGDIOBJ old = ::SelectObject(dc, view->GetStaffFont(CStaffView::kNoteFont));
    GetGlyphBox(dc, glyph[0], &box);
    ::SelectObject(dc, old);
    const int lone = x1 - ::MulDiv(u, 1, 4) - (box.right - box.left);
    auto it = marks.find(StepY(y0, 45, step, g));
    ASSERT_NE(it, marks.end()) << step;
    EXPECT_EQ(it->second, lone - (u - 1)) << step;
  }
}

}  // namespace
