// Track parameter actions on real tracks: each code set from the value and read back, the arm
// and solo rules, and the refusal while the transport runs.
#include "actions_fixture.h"
#include "platform/ui/testing.h"

namespace {

using kvtest::ActionsTest;

class TrackParamTest : public ActionsTest {
 protected:
  // A widget on track 1 whose primary action sets parameter `code` from its variable "v<code>".
  CWidget* Param(int code, const char* value = nullptr) {
    const std::string name = "v" + std::to_string(code);
    CWidget* w = Widget(name.c_str(), 0, nullptr, nullptr, nullptr, 1);
    w->GetControl()->SetRange(-1000, 1000);
    EXPECT_EQ(w->GetPrimaryAction()->Define(CAction::TrackParameter, nullptr, nullptr, value ? value : name.c_str(), 0, code), 0);
    return w;
  }
};

TEST_F(TrackParamTest, EachCodeSetsItsParameterAndReadsItBack) {
  CTrack* track = Track(0, 0, 1);
  ASSERT_NE(track, nullptr);
  CXStrip& strip = track->GetStrip();
  struct Case {
    int code;
    std::int32_t value;
    std::function<int()> read;
    int expected;
  } cases[] = {
      {0, 5, [&] { return strip.GetMuteFlags() & 1; }, 1},
      {1, 1, [&] { return strip.GetArchive(); }, 1},
      {2, 1, [&] { return strip.GetSolo(); }, 1},
      {4, 3, [&] { return strip.GetPort(); }, 3},
      {5, 7, [&] { return strip.GetChannel(); }, 7},
      {8, -10, [&] { return strip.GetTimeOffset(); }, -10},
      {9, -12, [&] { return strip.GetKeyOffset(); }, -12},
      {10, 20, [&] { return strip.GetVelocityOffset(); }, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    host.notified.clear();
    CWidget* w = Param(c.code);
    w->SetValue(c.value, 1, nullptr, 0);
    EXPECT_EQ(c.read(), c.expected);
    EXPECT_EQ(host.notified, (std::vector<int>{0}));
  }
  // Changed elsewhere: the panel copies each parameter back into its variable.
  track->SetMute(0);
  strip.SetChannel(2);
  strip.SetTimeOffset(33);
  host.notified.clear();
  panel->RouteTrackChanged(0);
  EXPECT_EQ(Var("v0")->GetValue(), 0);
  EXPECT_EQ(Var("v5")->GetValue(), 2);
  EXPECT_EQ(Var("v8")->GetValue(), 33);
  EXPECT_EQ(Var("v10")->GetValue(), 20);
  // ... without performing the actions again.
  EXPECT_TRUE(host.notified.empty());
  EXPECT_EQ(strip.GetChannel(), 2);
  // Another track's change refreshes nothing here.
  strip.SetChannel(4);
  panel->RouteTrackChanged(1);
  EXPECT_EQ(Var("v5")->GetValue(), 2);
  panel->RouteTrackChanged(-1);
  EXPECT_EQ(Var("v5")->GetValue(), 4);
}

TEST_F(TrackParamTest, SoloOnAnArmedTrackDisarmsItAndLeavesSoloOff) {
  CTrack* track = Track(0, 0);
  ASSERT_NE(track, nullptr);
  CWidget* arm = Param(3);
  CWidget* solo = Param(2);
  arm->SetValue(1, 1, nullptr, 0);
  EXPECT_EQ(track->GetStrip().GetArm(), 1);
  solo->SetValue(1, 1, nullptr, 0);
  EXPECT_EQ(track->GetStrip().GetArm(), 0);
  EXPECT_EQ(track->GetStrip().GetSolo(), 0);
  panel->RouteTrackChanged(0);
  EXPECT_EQ(Var("v3")->GetValue(), -1);
  EXPECT_EQ(Var("v2")->GetValue(), 0);
  EXPECT_EQ(solo->GetValue(), 0);
  solo->SetValue(1, 1, nullptr, 0);
  EXPECT_EQ(track->GetStrip().GetSolo(), 1);
}

TEST_F(TrackParamTest, ArmingFollowsTheValueAndTheNumberOfAudioInputs) {
  CTrack* track = Track(0, 0);
  ASSERT_NE(track, nullptr);
  CWidget* arm = Param(3);
  struct Case {
    int inputs;
    std::int32_t value;
    int armed;
  } cases[] = {{2, 1, 1}, {2, -1, 0}, {2, 3, 1}, {2, -3, 0}, {2, -2, 1}, {0, 1, 0}, {1, 5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    audio.inputs = c.inputs;
    arm->SetValue(c.value, 1, nullptr, 1);
    EXPECT_EQ(track->GetStrip().GetArm(), c.armed);
    panel->RouteTrackChanged(0);
    EXPECT_EQ(Var("v3")->GetValue(), c.armed ? 1 : -1);
  }
}

TEST_F(TrackParamTest, ArmingAMissingTrackCreatesItUnmutedAndMovesAnInternalClockToAudio) {
  ASSERT_EQ(seq->GetTrack(0), nullptr);
  ASSERT_EQ(seq->GetClock(), CSeq::kClockInternal);
  CWidget* arm = Param(3);
  arm->SetValue(1, 1, nullptr, 0);
  CTrack* track = seq->GetTrack(0);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetStrip().GetMuteFlags() & 1, 0);
  EXPECT_EQ(track->GetStrip().GetArm(), 1);
  EXPECT_EQ(seq->GetClock(), CSeq::kClockAudio);
  EXPECT_EQ(host.modified, 1);
  // On another clock source nothing changes.
  seq->SetClock(CSeq::kClockMidiSync);
  arm->SetValue(-1, 1, nullptr, 0);
  arm->SetValue(1, 1, nullptr, 0);
  EXPECT_EQ(seq->GetClock(), CSeq::kClockMidiSync);
  EXPECT_EQ(host.modified, 1);
  // Other parameters of a missing track change nothing.
  CWidget* other = Widget("w", 0, nullptr, nullptr, nullptr, 5);
  other->GetPrimaryAction()->Define(CAction::TrackParameter, nullptr, nullptr, "w", 0, 5);
  host.notified.clear();
  other->SetValue(3, 1, nullptr, 0);
  EXPECT_EQ(seq->GetTrack(4), nullptr);
  EXPECT_TRUE(host.notified.empty());
}

TEST_F(TrackParamTest, ArmingWhileThePlayBeepsAndChangesNothing) {
  CTrack* track = Track(0, 0);
  ASSERT_NE(track, nullptr);
  CWidget* arm = Param(3);
  for (int state = 0; state < 2; ++state) {
    host.playing = state == 0;
    host.recording = state == 1;
    const int beeps = kv::ui::testing::BeepCount();
    arm->SetValue(state + 1, 1, nullptr, 0);
    EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
    EXPECT_EQ(track->GetStrip().GetArm(), 0);
  }
  EXPECT_EQ(seq->GetClock(), CSeq::kClockInternal);
  // Without a host too.
  CPanel bare(seq, nullptr);
  CAction action(&bare, nullptr);
  const int beeps = kv::ui::testing::BeepCount();
  EXPECT_FALSE(action.ArmTrack(0, 1));
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
}

TEST_F(TrackParamTest, AValueTextThatIsNoVariableSetsButReadsNothingBack) {
  CTrack* track = Track(0, 0);
  ASSERT_NE(track, nullptr);
  CWidget* w = Param(5, "k + 2");
  w->SetAliasText("k");
  w->SetValue(4, 1, nullptr, 0);
  EXPECT_EQ(track->GetStrip().GetChannel(), 6);
  track->GetStrip().SetChannel(1);
  panel->RouteTrackChanged(0);
  EXPECT_EQ(Var("k")->GetValue(), 4);
  EXPECT_TRUE(w->GetPrimaryAction()->IsTrackParameterFor(0));
  EXPECT_TRUE(w->GetPrimaryAction()->IsTrackParameterFor(-1));
  EXPECT_FALSE(w->GetPrimaryAction()->IsTrackParameterFor(1));
  // A port widget has no track: nothing is set.
  w->SetPortNumber(0);
  w->SetValue(9, 1, nullptr, 0);
  EXPECT_EQ(track->GetStrip().GetChannel(), 1);
}

}  // namespace
