// Insert time: the length by unit, clips moved, split and cut, the maps and markers, the dialog's
// start values and the protected-markers question.
#include <gtest/gtest.h>

#include "core/loopremix.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "edit/transforms/inserttimedlg.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "ui_test_util.h"

namespace {

constexpr TIME kBar = kvtest::kBar;
using C = CCmdInsertTime;
using D = CInsertTimeDlg;

class InsertTimeTest : public kvtest::TransformTest {
 protected:
  void TearDown() override {
    commands.clear();
    TransformTest::TearDown();
  }
  // A command inserting the amount at the tick, moving only events unless told.
  C& Insert(TIME at, int amount, C::Units units, bool markers = false, bool meters = false, bool tempos = false) {
    commands.push_back(std::make_unique<C>(seq));
    C& command = *commands.back();
    command.m_position.m_value = Ticks(at);
    command.m_amount.m_value = amount;
    command.m_units.Set(units);
    command.m_option2.m_value = markers ? 1 : 0;
    command.m_option3.m_value = meters ? 1 : 0;
    command.m_option4.m_value = tempos ? 1 : 0;
    return command;
  }
  // Each clip of the track: window start and end in ticks, and its events' absolute ticks.
  struct Clip {
    TIME from;
    TIME to;
    std::vector<TIME> events;
    bool operator==(const Clip&) const = default;
  };
  std::vector<Clip> Clips(CTrack* on) {
    std::vector<Clip> out;
    on->SortStreams();
    KVArray<CStream*>* streams = on->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      CStream* s = streams->GetItem(i);
      CXTime b, e;
      s->GetTimeRange(&b, &e, 1);
      Clip clip{b.GetTIME(), e.GetTIME(), {}};
      for (int k = 0; k < s->GetEventCount(); ++k) clip.events.push_back(At(s, k));
      out.push_back(clip);
    }
    return out;
  }
  void AddMarker(TIME at, int format) {
    Marker marker;
    marker.format = format;
    seq->GetMarkerMap()->SetMarkerTime(marker, static_cast<LONGLONG>(at) * kUTicksPerTick);
    ASSERT_TRUE(seq->GetMarkerMap()->Add(marker));
  }
  TIME MarkerAt(int index) {
    return UTicksToTicks(seq->GetMarkerMap()->GetMarkerTime(seq->GetMarkerMap()->GetAt(index)));
  }
  std::vector<std::unique_ptr<C>> commands;
};

TEST_F(InsertTimeTest, TwoMeasuresAtMeasureFiveMoveTheLaterClipsAndCutTheOneSpanningIt) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  ASSERT_NE(second, nullptr);
  NoteClip(track, 0, 8 * kBar, {0, 3 * kBar, 4 * kBar, 5 * kBar + 10});
  NoteClip(second, 4 * kBar, 2 * kBar, {0});
  NoteClip(second, 6 * kBar, kBar, {0});
  ExecuteUndoRedo(Insert(4 * kBar, 2, C::kMeasures));
  EXPECT_EQ(commands.back()->m_time.GetUTicks(), 7680LL * kUTicksPerTick);
  // The spanning clip: its part from measure 5 on starts at measure 7, its first note at the
  // insertion time moved with it.
  EXPECT_EQ(Clips(track), (std::vector<Clip>{{0, 3 * kBar + kvtest::kQuarter, {0, 3 * kBar}},
                                             {6 * kBar, 7 * kBar + kvtest::kQuarter + 10, {6 * kBar, 7 * kBar + 10}}}));
  EXPECT_EQ(Clips(second), (std::vector<Clip>{{6 * kBar, 8 * kBar, {6 * kBar}}, {8 * kBar, 9 * kBar, {8 * kBar}}}));
}

TEST_F(InsertTimeTest, TheLengthFollowsTheUnit) {
  // Measure 2 in 3/4, from measure 3 on 4/4 again.
  MeterKeyEntry threeFour;
  threeFour.measure = 2;
  threeFour.beatsPerMeasure = 3;
  ASSERT_NE(seq->GetMeterMap()->AddMeter(threeFour), 0);
  MeterKeyEntry fourFour;
  fourFour.measure = 3;
  ASSERT_NE(seq->GetMeterMap()->AddMeter(fourFour), 0);
  const TIME measure3 = kBar + 2880;
  struct Case {
    TIME at;
    int amount;
    C::Units units;
    int timebase;
    LONGLONG ticks;
  } cases[] = {
      {measure3, 1, C::kMeasures, 960, 2880},      {measure3 + 1, 1, C::kMeasures, 960, kBar},
      {0, 1, C::kMeasures, 960, kBar},             {kBar, 240, C::kTicks, 480, 480},
      {kBar, 241, C::kTicks, 960, 241},            {kBar, 1, C::kSeconds, 960, 1600},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(seq->GetTimeServer()->SetTimebase(c.timebase), S_OK);
    C& command = Insert(c.at, c.amount, c.units);
    command.m_option1.m_value = 0;
    ASSERT_TRUE(command.Execute(&Sel()));
    EXPECT_EQ(CXTime(command.m_time).GetUTicks(&command.m_position.m_value) / kUTicksPerTick, c.ticks)
        << c.at << " unit " << c.units;
  }
}

TEST_F(InsertTimeTest, AnEventAtTheTimeMovesOneATickBeforeStaysAndAWhollyLaterClipMovesWhole) {
  // The last clip starts before the time, but its events all lie after it.
  NoteClip(track, 0, 2 * kBar, {kBar - 1, kBar}, 1);
  NoteClip(track, kBar - 100, 2 * kBar, {200});
  ExecuteUndoRedo(Insert(kBar, 100, C::kTicks));
  EXPECT_EQ(Clips(track), (std::vector<Clip>{{0, kBar, {kBar - 1}},
                                             {kBar, 3 * kBar, {kBar + 200}},
                                             {kBar + 100, kBar + 101, {kBar + 100}}}));
}

TEST_F(InsertTimeTest, AnAudioClipStraddlingTheTimeIsSplitAndItsSecondPartMoves) {
  // Ten seconds at 100 beats a minute: 16000 ticks.
  AudioClipAt(track, 0, 10.0, 0.0, 10.0);
  ExecuteUndoRedo(Insert(kBar, 1, C::kMeasures));
  const auto clips = Clips(track);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].from, 0);
  EXPECT_EQ(clips[0].to, kBar);
  EXPECT_EQ(clips[1].from, 2 * kBar);
  EXPECT_EQ(clips[1].to, 16000 + kBar);
}

TEST_F(InsertTimeTest, AfterASplitShapeTheLaterShapesMoveToo) {
  CStream* envelope = Envelope(track, CONTAINER_TRACK, {0, 3 * kBar}, 2 * kBar);
  ExecuteUndoRedo(Insert(kBar, 1, C::kMeasures));
  ASSERT_EQ(envelope->GetEventCount(), 3);
  EXPECT_EQ(At(envelope, 0), 0);
  EXPECT_EQ(At(envelope, 1), 2 * kBar);
  EXPECT_EQ(At(envelope, 2), 4 * kBar);
}

TEST_F(InsertTimeTest, ALoopingClipBecomesALeftPartAndARightPartContinuingWhereItStopped) {
  CStream* loop = NoteClip(track, 0, 4 * kBar, {0, kBar});
  loop->CreateLoopRemix();
  loop->GetLoopRemix()->SetLoopEnabled(1);
  ExecuteUndoRedo(Insert(2 * kBar, 1, C::kMeasures));
  track->SortStreams();
  ASSERT_EQ(track->GetStreams()->GetCount(), 2);
  CStream* left = track->GetStreams()->GetItem(0);
  CStream* right = track->GetStreams()->GetItem(1);
  CXTime b, e;
  left->GetTimeRange(&b, &e, 1);
  EXPECT_EQ(b.GetTIME(), 0);
  EXPECT_EQ(e.GetTIME(), 2 * kBar);
  right->GetTimeRange(&b, &e, 1);
  EXPECT_EQ(b.GetTIME(), 3 * kBar);
  EXPECT_EQ(e.GetTIME(), 5 * kBar);
  // Heard from where the left part stopped.
  EXPECT_EQ(b.GetTIME() - right->GetStart().GetTIME(), 2 * kBar);
}

TEST_F(InsertTimeTest, MapsAndMarkersMoveFromTheInsertionTime) {
  TempoEntry fast;
  fast.tempo = 12000;
  fast.tick = 2 * kBar;
  ASSERT_NE(seq->GetTempoMap()->AddTempo(seq, fast, nullptr), 0);
  MeterKeyEntry threeFour;
  threeFour.measure = 3;
  threeFour.beatsPerMeasure = 3;
  ASSERT_NE(seq->GetMeterMap()->AddMeter(threeFour), 0);
  AddMarker(2 * kBar, kMarkerMusical);
  AddMarker(kBar - 1, kMarkerMusical);
  SetRangeTicks(Sel(), 0, 0);
  // Ten ticks still move the meters by a whole measure.
  C& command = Insert(2 * kBar, 10, C::kTicks, true, true, true);
  const std::string before = State();
  ASSERT_TRUE(command.Execute(&Sel()));
  const CTempoMap* tempos = seq->GetTempoMap();
  ASSERT_EQ(tempos->GetCount(), 2);
  EXPECT_EQ(tempos->GetEntry(1).tick, 2 * kBar + 10);
  const CMeterMap* meters = seq->GetMeterMap();
  ASSERT_EQ(meters->GetCount(), 2);
  EXPECT_EQ(meters->GetEntry(1).measure, 4);
  EXPECT_EQ(MarkerAt(0), kBar - 1);
  EXPECT_EQ(MarkerAt(1), 2 * kBar + 10);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(1).tick, 2 * kBar);
  EXPECT_EQ(seq->GetMeterMap()->GetEntry(1).measure, 3);
  EXPECT_EQ(MarkerAt(1), 2 * kBar);
  EXPECT_EQ(State(), before);
}

TEST_F(InsertTimeTest, WithNothingSelectedTheDialogStartsWithEverythingOnAndAProtectedMarkerAsks) {
  SetActiveSeq(seq);
  AddMarker(2 * kBar, kMarkerSmpte);
  seq->SetNowTime(Ticks(kBar));
  for (auto [answer, markerAt] : {std::pair<int, TIME>{IDNO, 2 * kBar}, {IDYES, 3 * kBar}, {IDCANCEL, 2 * kBar}}) {
    kvtest::RecordingService boxes;
    boxes.answers.push_back(answer);
    std::vector<bool> checks;
    std::string shownAmount;
    kvtest::ModalScript script({[&](HWND d) {
      for (int id : {D::kEventsId, D::kMarkersId, D::kMetersId, D::kTemposId, D::kMeasuresId}) {
        checks.push_back(::IsDlgButtonChecked(d, id) == BST_CHECKED);
      }
      char text[32] = {};
      ::GetDlgItemTextA(d, D::kAmountId, text, sizeof text);
      shownAmount = text;
      kvtest::ClickControl(d, IDOK);
    }});
    C command(seq);
    EXPECT_EQ(command.RunInteractive(&Sel()), answer != IDCANCEL);
    EXPECT_EQ(checks, (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(shownAmount, "1");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Geschützte Markierungen auch verschieben?");
    EXPECT_EQ(MarkerAt(0), markerAt);
    if (answer != IDCANCEL) ASSERT_TRUE(command.Undo());
  }
  SetActiveSeq(nullptr);
}

}  // namespace
