// Extract timing's do-it on known pulses: the tempo changes (64-bit tempo, one per change of a
// tenth, one note value apart, none for a gap under the minimum), the notes on the clipboard and
// their velocities, an impossible tempo, the tempo views told on undo and redo; the interactive
// run on stretchable audio alone.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/document/seqclipboard.h"
#include "core/loopremix.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/plugins/extracttiming.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "ui_test_util.h"

namespace {

// Audio that follows the project's tempo.
class StretchableClip final : public CAudEvent {
 public:
  CAudEvent* CreateClone() const override { return new StretchableClip(*this); }
  LONG GetDuration() const override { return 441000; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 1; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
};

struct Tempo {
  int tempo, tick;
  bool operator==(const Tempo&) const = default;
};

void PrintTo(const Tempo& t, std::ostream* os) { *os << t.tempo << "@" << t.tick; }

class ExtractTimingTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    if (seq->m_pAudDoc == nullptr) seq->m_pAudDoc = new kvtest::AutomatedAudDocument();
    audioTrack = CTrack::Create(seq, 1, 0);
    audioTrack->SetPort(-1);
    clip = AudioClipAt(audioTrack, 0, 20.0, 0.0, 20.0);
    ASSERT_TRUE(Sel().SelectEvent(clip, 0));
    SetRangeTicks(Sel(), kvtest::kBar, 40 * kvtest::kBar);
    ExtractTimingSettings() = ExtractTimingProps();
    ExtractTimingSettings().pulseLength.m_value = 3;  // quarter notes
    ExtractTimingSettings().minimumLength.m_value = 120;
    ExtractTimingSettings().insertTempo.m_value = 1;
    ExtractTimingSettings().convertToNotes.m_value = 0;
    ExtractTimingMessageId = -1;
  }
  void TearDown() override {
    ExtractTimingSettings() = ExtractTimingProps();
    CSeqClipboard::Get().Free();
    TransformTest::TearDown();
  }
  // Pulses at the sample positions, each with its level.
  static std::vector<long> Pulses(std::initializer_list<std::pair<long, long>> pulses) {
    std::vector<long> out;
    for (const auto& [at, level] : pulses) out.push_back(at), out.push_back(level);
    return out;
  }
  BOOL Run(CCmdAudExtractTiming& command, std::vector<long> pulses) {
    command.CopySettings();
    command.m_pSelection = &Sel();
    command.m_pulses = std::move(pulses);
    return command.Execute(&Sel());
  }
  std::vector<Tempo> Tempos() {
    std::vector<Tempo> out;
    const CTempoMap* map = seq->GetTempoMap();
    for (int i = 0; i < map->GetCount(); ++i) out.push_back({map->GetEntry(i).tempo, map->GetEntry(i).tick});
    return out;
  }
  std::vector<int> ClipboardVelocities() {
    std::vector<int> out;
    CSeq* board = CSeqClipboard::Get().GetSeq();
    if (board == nullptr || board->GetChildren()->GetCount() == 0) return out;
    CStream* notes = board->GetChildren()->GetItem(0)->GetStreams()->GetItem(0);
    for (int i = 0; i < notes->GetEventCount(); ++i) out.push_back(notes->GetChildAt(i)->GetNoteVel());
    return out;
  }
  CTrack* audioTrack = nullptr;
  CStream* clip = nullptr;
};

TEST_F(ExtractTimingTest, PulsesHalfASecondApartGiveOneTempoOf120AtTheFromTickUntilUndo) {
  const std::vector<Tempo> before = Tempos();
  CCmdAudExtractTiming command;
  ASSERT_TRUE(Run(command, Pulses({{44100, 100}, {66150, 100}})));
  EXPECT_EQ(Tempos(), (std::vector<Tempo>{before[0], {12000, kvtest::kBar}}));
  auto told = [this] {
    int n = 0;
    for (const kvtest::SentHint& h : doc->sent) n += h.hint == 2 ? 1 : 0;
    doc->sent.clear();
    return n;
  };
  told();
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(Tempos(), before);
  EXPECT_GE(told(), 1) << "undo redraws the tempo";
  ASSERT_TRUE(command.Redo());
  EXPECT_EQ(Tempos().size(), 2u);
  EXPECT_GE(told(), 1) << "redo redraws the tempo";
}

TEST_F(ExtractTimingTest, TempoChangesFollowTheGapsOneQuarterApart) {
  struct Case {
    const char* what;
    std::vector<long> pulses;
    std::vector<Tempo> changes;  // after the map's first entry
  } cases[] = {
      // 120.04 and 120.09 agree to a tenth.
      {"a tenth", Pulses({{0, 1}, {22042, 1}, {44075, 1}}), {{12004, kvtest::kBar}}},
      {"a quarter apart", Pulses({{0, 1}, {22050, 1}, {46305, 1}}), {{12000, kvtest::kBar}, {10909, kvtest::kBar + 960}}},
      // The short gap makes no change, and the next keeps its place in the grid.
      {"a short gap", Pulses({{0, 1}, {22050, 1}, {22150, 1}, {44100, 1}}),
       {{12000, kvtest::kBar}, {12054, kvtest::kBar + 2 * 960}}},
  };
  for (const Case& c : cases) {
    const std::vector<Tempo> before = Tempos();
    CCmdAudExtractTiming command;
    ASSERT_TRUE(Run(command, c.pulses)) << c.what;
    std::vector<Tempo> want{before[0]};
    want.insert(want.end(), c.changes.begin(), c.changes.end());
    EXPECT_EQ(Tempos(), want) << c.what;
    ASSERT_TRUE(command.Undo()) << c.what;
  }
}

TEST_F(ExtractTimingTest, EighthPulsesInSixEightNeedSixtyFourBitsForTheirTempo) {
  MeterKeyEntry six;
  six.beatsPerMeasure = 6;
  six.beatValueExponent = 3;
  ASSERT_TRUE(seq->GetMeterMap()->SetEntry(0, six, 1));
  ExtractTimingSettings().pulseLength.m_value = 5;  // eighth notes
  CCmdAudExtractTiming command;
  ASSERT_TRUE(Run(command, Pulses({{0, 1}, {22050, 1}})));
  ASSERT_EQ(Tempos().size(), 2u);
  EXPECT_EQ(Tempos()[1].tempo, 12000);
}

TEST_F(ExtractTimingTest, AnImpossibleTempoStopsWithItsMessage) {
  ExtractTimingSettings().minimumLength.m_value = 1;
  const std::vector<Tempo> before = Tempos();
  CCmdAudExtractTiming command;
  EXPECT_FALSE(Run(command, Pulses({{0, 1}, {500, 1}})));
  EXPECT_EQ(ExtractTimingMessageId, 16395);
  EXPECT_EQ(Tempos(), before);
}

TEST_F(ExtractTimingTest, NotesGoToTheClipboardWithTheLoudestAt127) {
  ExtractTimingSettings().insertTempo.m_value = 0;
  ExtractTimingSettings().convertToNotes.m_value = 1;
  // The clipboard's sequence is made without an engine here.
  kv::audio::SetAudDocumentServices(nullptr);
  {
    CCmdAudExtractTiming command;
    ASSERT_TRUE(Run(command, Pulses({{0, 8000}, {22050, 16000}, {44100, 4000}})));
    EXPECT_TRUE(command.m_bNotesMade);
    EXPECT_EQ(ClipboardVelocities(), (std::vector<int>{63, 127, 31}));
  }
  // Levels of 0 or less give nothing to scale by: full velocity.
  CCmdAudExtractTiming command;
  ASSERT_TRUE(Run(command, Pulses({{0, 0}, {22050, 0}})));
  EXPECT_EQ(ClipboardVelocities(), (std::vector<int>{127, 127}));
}

TEST_F(ExtractTimingTest, ASteadyRhythmKeepsThePulsesOnItsGridAndOnlySearchSettingsAskForANewSearch) {
  CCmdAudExtractTiming command;
  command.m_pulses = Pulses({{0, 1}, {1000, 1}, {2000, 1}, {2500, 1}, {3000, 1}, {4000, 1}});
  ASSERT_TRUE(command.FindSteadyRhythm());
  EXPECT_EQ(command.m_pulses, Pulses({{0, 1}, {1000, 1}, {2000, 1}, {3000, 1}, {4000, 1}}));
  command.m_pulses = Pulses({{0, 1}, {1000, 1}, {3500, 1}});
  EXPECT_FALSE(command.FindSteadyRhythm());

  EXPECT_TRUE(command.CopySettings()) << "the first copy";
  ExtractTimingSettings().notePitch.m_value = 50;
  EXPECT_FALSE(command.CopySettings()) << "the pitch alone";
  ExtractTimingSettings().minimumLength.m_value = 200;
  EXPECT_TRUE(command.CopySettings());
  ExtractTimingSettings().steadyRhythm.m_value = 1;
  EXPECT_TRUE(command.CopySettings());
}

TEST_F(ExtractTimingTest, OnlyStretchableAudioEndsAtOnceWithoutADialog) {
  StretchableClip stretchable;
  CEvent event(stretchable);
  clip->ReplaceEvent(0, &event);
  int dialogs = 0;
  kv::ui::testing::SetModalDriver([&](HWND) {
    ++dialogs;
    return false;
  });
  CCmdAudExtractTiming command;
  EXPECT_TRUE(command.RunInteractive(&Sel()));
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_EQ(dialogs, 0);
  EXPECT_NE(command.GetState(), CUndoAction::kDone);
}

}  // namespace
