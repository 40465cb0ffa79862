// Fit to time (the tempo map rewritten over the region, or the events scaled about its start),
// its dialog, and fit improvisation's tempo map from a freely played reference.
#include <gtest/gtest.h>

#include "core/loopremix.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "edit/transforms/fittotimedlg.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "ui_test_util.h"

namespace {

constexpr TIME kBar = kvtest::kBar;
using D = CFitToTimeDlg;

class FitTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    TempoEntry t0;
    t0.tempo = 12000;
    ASSERT_NE(seq->GetTempoMap()->ResetToTempo(seq, t0), 0);
  }
  void AddTempo(int tempo, TIME tick) {
    TempoEntry entry;
    entry.tempo = tempo;
    entry.tick = tick;
    ASSERT_NE(seq->GetTempoMap()->AddTempo(seq, entry, nullptr), 0);
  }
  std::vector<std::pair<TIME, int>> Tempos() {
    std::vector<std::pair<TIME, int>> out;
    const CTempoMap* map = seq->GetTempoMap();
    for (int i = 0; i < map->GetCount(); ++i) out.emplace_back(map->GetEntry(i).tick, map->GetEntry(i).tempo);
    return out;
  }
  CXTime AtSeconds(double seconds) {
    CXTime t(seq->GetTimeServer());
    t.SetSeconds(seconds);
    return t;
  }
};

TEST_F(FitTest, TheTempoMapOverTheRegionIsScaledAndTheTempoAfterItStays) {
  // Four bars at 120 beats a minute last 8 s.
  CStream* clip = NoteClip(track, 0, 8 * kBar, {0, 3 * kBar});
  SelectAll(clip, kBar, 5 * kBar);
  AddTempo(9000, 6 * kBar);
  CCmdFitToTime command(seq);
  command.m_target.m_value = AtSeconds(2.0 + 6.0);
  const auto before = Tempos();
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_EQ(Tempos(), (std::vector<std::pair<TIME, int>>{{0, 12000}, {kBar, 16000}, {5 * kBar, 12000}, {6 * kBar, 9000}}));
  // The events keep their musical places.
  EXPECT_EQ(At(clip, 1), 3 * kBar);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(Tempos(), before);
}

TEST_F(FitTest, RefusedFitsChangeNothing) {
  CStream* clip = NoteClip(track, 0, 8 * kBar, {0});
  SelectAll(clip, 0, 4 * kBar);
  struct Case {
    double seconds;  // the new end; -1: the selection's end
    bool eventTimes;
    bool stretch;
    bool done;
    std::vector<std::string> boxes;
  } cases[] = {
      {0.8, false, false, false, {"Das benötigte Tempo ist höher als der verfügbare Bereich."}},
      {-1, false, false, true, {}},
      {0.0, false, false, false, {"Ungültiger Wert."}},
      {0.0, true, false, false, {"Ungültiger Wert."}},
      // 120 to about 29 bpm is too far to stretch the audio along.
      {33.0, false, true, false,
       {"Die gewünschte Tempoänderung ist zu extrem für eine Dehnung der Audiodaten. Audio wurde in seiner "
        "Originallänge belassen."}},
  };
  const std::string state = State();
  const auto tempos = Tempos();
  for (const Case& c : cases) {
    // A command that ran sets the range from its events again.
    SetRangeTicks(Sel(), 0, 4 * kBar);
    kvtest::RecordingService boxes;
    CCmdFitToTime command(seq);
    command.m_target.m_value = c.seconds < 0 ? Ticks(4 * kBar) : AtSeconds(c.seconds);
    command.m_option1.m_value = c.eventTimes ? 1 : 0;
    command.m_option2.m_value = c.stretch ? 1 : 0;
    EXPECT_EQ(command.Execute(&Sel()) != FALSE, c.done) << c.seconds;
    EXPECT_EQ(boxes.texts, c.boxes) << c.seconds;
    EXPECT_EQ(Tempos(), tempos) << c.seconds;
    EXPECT_EQ(State(), state) << c.seconds;
  }
  // Ten beats a minute into a tenth ask for 100: the range allows it.
  TempoEntry slow;
  slow.tempo = 1000;
  ASSERT_NE(seq->GetTempoMap()->ResetToTempo(seq, slow), 0);
  SetRangeTicks(Sel(), 0, 4 * kBar);
  CCmdFitToTime tenth(seq);
  tenth.m_target.m_value = AtSeconds(AtSeconds(0).GetSeconds() + Ticks(4 * kBar).GetSeconds() / 10.0);
  ASSERT_TRUE(tenth.Execute(&Sel()));
  EXPECT_EQ(Tempos().front().second, 10000);
}

TEST_F(FitTest, EventTimesScaleAboutTheSelectionStartWithDurationsInRealTime) {
  const TIME start = kBar;
  CStream* clip = NoteClip(track, 0, 8 * kBar, {start, start + 960, 3 * kBar + 100}, 480);
  ASSERT_TRUE(Sel().SelectEvent(clip, 0));
  ASSERT_TRUE(Sel().SelectEvent(clip, 1));
  SetRangeTicks(Sel(), start, 3 * kBar);
  CCmdFitToTime command(seq);
  command.m_target.m_value = Ticks(2 * kBar);
  command.m_option1.m_value = 1;
  ExecuteUndoRedo(command);
  EXPECT_EQ(At(clip, 0), start);
  EXPECT_EQ(At(clip, 1), start + 480);
  EXPECT_EQ(Length(clip, 1), 240);
  EXPECT_EQ(At(clip, 2), 3 * kBar + 100);
}

TEST_F(FitTest, TheFormatButtonSwitchesTheDisplayAndKeepsTheFocusOnTheNewEnd) {
  SetActiveSeq(seq);
  CStream* clip = NoteClip(track, 0, 8 * kBar, {0});
  SelectAll(clip, kBar, 2 * kBar);
  std::vector<std::string> shown;
  int focused = 0;
  kvtest::ModalScript script({[&](HWND d) {
    char text[64] = {};
    for (int round = 0; round < 3; ++round) {
      ::GetDlgItemTextA(d, D::kFromId, text, sizeof text);
      shown.push_back(text);
      ::GetDlgItemTextA(d, D::kNewEndId, text, sizeof text);
      shown.push_back(text);
      if (round < 2) {
        kvtest::ClickControl(d, D::kFormatId);
        kv::ui::testing::PumpMessages();
      }
    }
    focused = ::GetDlgCtrlID(::GetFocus());
    shown.push_back(::IsDlgButtonChecked(d, D::kEventTimesId) == BST_CHECKED ? "events" : "tempo map");
    kvtest::ClickControl(d, IDCANCEL);
  }});
  CCmdFitToTime command(seq);
  EXPECT_FALSE(command.RunInteractive(&Sel()));
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[0], shown[4]);
  EXPECT_EQ(shown[1], shown[5]);
  EXPECT_NE(shown[0], shown[2]);
  EXPECT_NE(shown[1], shown[3]);
  EXPECT_EQ(shown[6], "events");
  EXPECT_EQ(focused, D::kNewEndId);
  SetActiveSeq(nullptr);
}

TEST_F(FitTest, ALoopingClipLeavesOnlyTheTempoMap) {
  SetActiveSeq(seq);
  CStream* clip = NoteClip(track, 0, 8 * kBar, {0});
  clip->CreateLoopRemix();
  clip->GetLoopRemix()->SetLoopEnabled(1);
  SelectAll(clip, 0, 2 * kBar);
  bool eventsEnabled = true, tempoMapChosen = false;
  kvtest::ModalScript script({[&](HWND d) {
    eventsEnabled = ::IsWindowEnabled(::GetDlgItem(d, D::kEventTimesId)) != FALSE;
    tempoMapChosen = ::IsDlgButtonChecked(d, D::kTempoMapId) == BST_CHECKED;
    kvtest::ClickControl(d, IDCANCEL);
  }});
  CCmdFitToTime command(seq);
  EXPECT_FALSE(command.RunInteractive(&Sel()));
  ASSERT_EQ(script.StepsRun(), 1);
  EXPECT_FALSE(eventsEnabled);
  EXPECT_TRUE(tempoMapChosen);
  SetActiveSeq(nullptr);
}

class FitImprovisationTest : public FitTest {
 protected:
  // The reference beats on the first track, selected; other material on a second track.
  CStream* Reference(std::initializer_list<TIME> beats) {
    CStream* reference = NoteClip(track, 0, 8 * kBar, beats, 10);
    SelectAll(reference, 0, 8 * kBar);
    return reference;
  }
};

TEST_F(FitImprovisationTest, EachPlayedBeatFallsOnABeatAndTheRestKeepsItsPlace) {
  CStream* reference = Reference({0, 1000, 2000, 2992});
  CTrack* other = CTrack::Create(seq, 1, 0);
  CStream* clip = NoteClip(other, 0, 8 * kBar, {1500, 2500, 4000}, 100);
  CCmdFitImprovisation command;
  const std::string before = State();
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_EQ(Tempos(), (std::vector<std::pair<TIME, int>>{{0, 11520}, {1920, 11613}}));
  EXPECT_EQ(At(clip, 0), 1440);
  EXPECT_EQ(At(clip, 1), 1920 + MulDivTrunc(500, 960, 992));
  EXPECT_EQ(At(clip, 2), 1920 + MulDivTrunc(2000, 960, 992));
  EXPECT_EQ(Length(clip, 0), 96);
  // The reference itself stays.
  EXPECT_EQ(At(reference, 1), 1000);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Tempos(), (std::vector<std::pair<TIME, int>>{{0, 12000}}));
}

TEST_F(FitImprovisationTest, ABadReferenceChangesNothing) {
  CTrack* other = CTrack::Create(seq, 1, 0);
  CStream* clip = NoteClip(other, 0, 8 * kBar, {1500});
  const std::string state = State();
  auto run = [&](std::initializer_list<TIME> beats, std::vector<std::string> expected) {
    CStream* reference = Reference(beats);
    kvtest::RecordingService boxes;
    CCmdFitImprovisation command;
    EXPECT_FALSE(command.Execute(&Sel())) << beats.size();
    EXPECT_EQ(boxes.texts, expected) << beats.size();
    EXPECT_EQ(Tempos(), (std::vector<std::pair<TIME, int>>{{0, 12000}}));
    EXPECT_EQ(At(clip, 0), 1500);
    Sel().DeselectAll();
    CStream::Destroy(reference);
    EXPECT_EQ(State(), state);
  };
  run({0, 1000, 1000}, {});
  run({0, 100}, {"Das benötigte Tempo ist höher als der verfügbare Bereich."});
  run({0}, {});
}

}  // namespace
