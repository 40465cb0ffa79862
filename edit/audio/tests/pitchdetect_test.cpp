// Pitch detection: the engine's reports, smoothed by the median of seven, become notes and
// pitch-wheel events on the destination track; the first run's destination; the minimum
// duration's names and numbers; undo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "edit/audio/audcmdclasses.h"
#include "base/ui/uiservices.h"
#include "edit/audio/pitchdetect.h"
#include "edit/audio/tests/audcmd_fixture.h"
#include "audio/timestretch/tests/filter_class.h"
#include "testing/peers.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "ui_test_util.h"

namespace {

using Reports = std::vector<std::pair<double, double>>;  // period in samples, confidence

// A clip whose pitch detection reports the given periods.
class ReportingClip final : public CAudEvent {
 public:
  ReportingClip(LONG duration, std::shared_ptr<Reports> reports) : duration(duration), reports(std::move(reports)) {}
  CAudEvent* CreateClone() const override { return new ReportingClip(*this); }
  LONG GetDuration() const override { return duration; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
  int PitchDetect(CAudDocument*, LONG, LONG, double, double, IPitchAdviseSink* sink, int) override {
    for (const auto& [period, confidence] : *reports) sink->OnPitch(period, confidence);
    return works;
  }
  LONG duration;
  std::shared_ptr<Reports> reports;
  int works = 1;
};

struct Note {
  int key, velocity;
  bool operator==(const Note&) const = default;
};

// Runs the command over the selection; the notes and wheel values (less the centre) it writes to
// track 3.
template <class Selection>
void RunDetect(Selection* selection, CSeq* seq, std::vector<Note>* notes, std::vector<int>* wheels,
               CCmdAudPitchDetect* command = nullptr) {
  CCmdAudPitchDetect own;
  CCmdAudPitchDetect& run = command != nullptr ? *command : own;
  run.CopySettings();
  ASSERT_TRUE(run.Execute(selection));
  CTrack* destination = seq->GetTrack(2);
  ASSERT_NE(destination, nullptr);
  ASSERT_EQ(destination->GetStreams()->GetCount(), 1);
  CStream* out = destination->GetStreams()->GetItem(0);
  for (int i = 0; i < out->GetEventCount(); ++i) {
    const CEvent* e = out->GetChildAt(i);
    if (e->GetKind() == CEvent::kNote) notes->push_back({e->GetDataByte(0) & 127, e->GetNoteVel()});
    if (e->GetKind() == CEvent::kWheel) wheels->push_back(e->GetWheel() - 8192);
  }
}

class PitchDetectTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    // An audio document: the project's rate (44100) comes from it.
    if (seq->m_pAudDoc == nullptr) seq->m_pAudDoc = new kvtest::AutomatedAudDocument();
    reports = std::make_shared<Reports>();
    audioTrack = CTrack::Create(seq, 1, 0);
    audioTrack->SetPort(-1);
    CStream* stream = NewStream(audioTrack);
    ReportingClip clip(441000, reports);
    CEvent event(clip);
    event.SetTimeUTicks(0);
    EXPECT_TRUE(stream->InsertEventAt(0, &event));
    EXPECT_EQ(stream->SetLength(Seconds(10.0)), S_OK);
    EXPECT_TRUE(Sel().SelectEvent(stream, 0));
    SetRangeTicks(Sel(), 0, 40 * kvtest::kBar);
    PitchDetectProps() = PitchDetectSettings();
    PitchDetectProps().destinationTrack.m_value = 3;
  }
  void TearDown() override {
    PitchDetectProps() = PitchDetectSettings();
    TransformTest::TearDown();
  }
  // Reports of a tone at the frequency for the number of periods.
  void Tone(double hz, int periods, double confidence = 1.0) {
    for (int i = 0; i < periods; ++i) reports->emplace_back(44100.0 / hz, confidence);
  }
  void Run(std::vector<Note>* notes, std::vector<int>* wheels, CCmdAudPitchDetect* command = nullptr) {
    RunDetect(&Sel(), seq, notes, wheels, command);
  }
  std::shared_ptr<Reports> reports;
  CTrack* audioTrack = nullptr;
};

void PrintTo(const Note& n, std::ostream* os) { *os << n.key << "/" << n.velocity; }

TEST_F(PitchDetectTest, ASteadyToneIsOneNoteWithoutWheelAndUndoTakesTheTrackAway) {
  Tone(440.0, 440);
  std::vector<Note> notes;
  std::vector<int> wheels;
  CCmdAudPitchDetect command;
  const std::string before = State();
  Run(&notes, &wheels, &command);
  EXPECT_EQ(notes, (std::vector<Note>{{69, 64}}));
  EXPECT_TRUE(wheels.empty()) << wheels.size();
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(seq->GetTrack(2), nullptr);
  EXPECT_EQ(State(), before);
}

TEST_F(PitchDetectTest, AGlideBendsWithinTheRangeAndStartsANoteBeyondIt) {
  // One semitone up over 400 periods, then held.
  for (int i = 0; i <= 400; ++i) reports->emplace_back(44100.0 / (440.0 * std::pow(2.0, i / 400.0 / 12.0)), 1.0);
  Tone(440.0 * std::pow(2.0, 1.0 / 12.0), 100);
  {
    std::vector<Note> notes;
    std::vector<int> wheels;
    Run(&notes, &wheels);
    EXPECT_EQ(notes, (std::vector<Note>{{69, 64}}));
    ASSERT_FALSE(wheels.empty());
    EXPECT_NEAR(*std::max_element(wheels.begin(), wheels.end()), 4095, 30);
    EXPECT_TRUE(std::is_sorted(wheels.begin(), wheels.end() - 1));
    EXPECT_EQ(wheels.back(), 0) << "centred after the clip";
  }
  CTrack::Destroy(seq->GetTrack(2));
  // A little beyond the semitone (exactly one may round below it).
  Tone(440.0 * std::pow(2.0, 1.1 / 12.0), 100);
  PitchDetectProps().bendRange.m_value = 1;
  std::vector<Note> notes;
  std::vector<int> wheels;
  Run(&notes, &wheels);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].key, 69);
  EXPECT_EQ(notes[1].key, 70);
}

TEST_F(PitchDetectTest, TheFirstThreeReportsAreSilenceAndQuietOnesEndTheNote) {
  Tone(440.0, 3);
  std::vector<Note> notes;
  std::vector<int> wheels;
  Run(&notes, &wheels);
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(wheels.empty());

  CTrack::Destroy(seq->GetTrack(2));
  reports->clear();
  Tone(440.0, 200);
  Tone(440.0, 100, 0.2);  // below the threshold
  Tone(494.0, 200);
  notes.clear();
  Run(&notes, &wheels);
  EXPECT_EQ(notes, (std::vector<Note>{{69, 64}, {71, 64}}));
}

TEST_F(PitchDetectTest, MinimumDurationZeroLetsEveryKeyChangeStartANote) {
  for (int k = 0; k < 6; ++k) Tone(k % 2 == 0 ? 440.0 : 523.25, 8);
  PitchDetectProps().minimumDuration.m_value = 0;
  std::vector<Note> notes;
  std::vector<int> wheels;
  Run(&notes, &wheels);
  EXPECT_EQ(notes.size(), 6u);
  // A long minimum keeps the first note through the changes.
  CTrack::Destroy(seq->GetTrack(2));
  PitchDetectProps().minimumDuration.m_value = 3840;
  notes.clear();
  Run(&notes, &wheels);
  EXPECT_TRUE(notes.empty()) << "a note shorter than the minimum at the clip's end is not written";
}

TEST_F(PitchDetectTest, TheFirstRunWritesToTheFirstEmptyTrackAndTheDurationReadsNamesAndNumbers) {
  PitchDetectProps().destinationTrack.m_value = 1;
  kv::app::InstallUiServices();
  int shown = -1;
  kvtest::ModalScript script({[&](HWND sheet) {
    HWND page = nullptr;
    for (HWND child = ::GetWindow(sheet, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (::GetDlgItem(child, CDetectPitchDlg::kDestinationId) != nullptr) page = child;
    }
    ASSERT_NE(page, nullptr);
    shown = static_cast<int>(::GetDlgItemInt(page, CDetectPitchDlg::kDestinationId, nullptr, TRUE));
    kvtest::ClickControl(sheet, IDCANCEL);
  }});
  CCmdAudPitchDetect command;
  EXPECT_FALSE(command.RunInteractive(&Sel()));
  // Track 0 holds no events: the first empty one.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(PitchDetectProps().destinationTrack.m_value, 1);

  struct Case {
    const char* text;
    int ticks;
  } cases[] = {{"Viertel", 960}, {"triolenachtel", 320}, {"100", 100}, {"1", 1}, {"-5", 1}, {"abc", 1}};
  for (const Case& c : cases) EXPECT_EQ(CDetectPitchDlg::DurationFromText(c.text), c.ticks) << c.text;
  EXPECT_EQ(CDetectPitchDlg::DurationText(960), "Viertel");
  EXPECT_EQ(CDetectPitchDlg::DurationText(15), "15");
}

// The engine's own detector, through the time-stretch filter found by class id, on a sox-made
// sine.
class PitchDetectEngineTest : public kvtest::AudCmdTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    filter.Register();
    AudCmdTest::SetUp();
    PitchDetectProps() = PitchDetectSettings();
    PitchDetectProps().destinationTrack.m_value = 3;
  }
  void TearDown() override {
    PitchDetectProps() = PitchDetectSettings();
    AudCmdTest::TearDown();
    filter.Revoke();
    CoUninitialize();
  }
  kvtest::TimeStretchFilterClass filter;
};

TEST_F(PitchDetectEngineTest, ASoxSineAt440HzIsOneA4WithTheWheelNearTheCentreAndUndoTakesTheTrackAway) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const std::string tone = engine.data + "/a4.wav";
  ASSERT_EQ(Shell("sox -n -r 44100 -b 16 -c 1 '" + tone + "' synth 1 sine 440 vol 0.5"), "");
  ClipAt(audioTrack, 0, tone);
  SetRangeTicks(Sel(), 0, 4 * kvtest::kBar);
  const std::string before = State();
  CCmdAudPitchDetect command;
  std::vector<Note> notes;
  std::vector<int> wheels;
  RunDetect(&Sel(), seq, &notes, &wheels, &command);
  EXPECT_EQ(notes, (std::vector<Note>{{69, 64}}));
  // The detector settles within its first windows: what the wheel shows of it stays under a
  // quarter semitone (bend range 2), and the wheel is back at the centre at the end.
  for (int wheel : wheels) EXPECT_LT(std::abs(wheel), 1024) << ::testing::PrintToString(wheels);
  if (!wheels.empty()) EXPECT_EQ(wheels.back(), 0);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(seq->GetTrack(2), nullptr);
  EXPECT_EQ(State(), before);
}

}  // namespace
