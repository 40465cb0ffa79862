// The track strip header's connections against the installed automation server: their names
// and types, the mute automation reaching the ghost, and a failure that leaves every button
// unconnected.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"
#include "views/trackview/strips/tvmiditrackstrip.h"
#include "views/trackview/strips/tvtrackstrip.h"
#include "control_fixture.h"

namespace controltest {
namespace {

class HeaderAutomationTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    kv::app::InstallUiServices();
    for (int i = 0; i < 4; ++i) CTrack::Create(seq, i, 0);
  }
  void TearDown() override {
    strip.reset();
    ControlTest::TearDown();
  }
  std::unique_ptr<CTVTrackStrip> strip;
};

TEST_F(HeaderAutomationTest, TheFourConnectionsAreNamedByTheZeroBasedIndex) {
  CTrack* track = seq->GetTrack(3);
  track->GetStrip().SetArm(1);
  track->GetStrip().SetSolo(1);
  track->SetMute(1);
  strip = std::make_unique<CTVAudioTrackStrip>(nullptr, track, 3, doc.get());
  ASSERT_TRUE(SUCCEEDED(strip->RegisterAutomation()));
  // The placeholders' neutral values, handed over as they bind, change nothing on the track.
  EXPECT_EQ(track->GetStrip().GetArm(), 1);
  EXPECT_EQ(track->GetStrip().GetSolo(), 1);
  EXPECT_EQ(track->GetStrip().GetMuteFlags() & 1, 1);
  track->GetStrip().SetSolo(0);
  track->SetMute(0);
  CTVControl* ghost = strip->GetMuteButton().GetGhost();
  for (CTVControl* control : {ghost, static_cast<CTVControl*>(&strip->GetMuteButton()),
                              static_cast<CTVControl*>(&strip->GetSoloButton()),
                              static_cast<CTVControl*>(&strip->GetRecordButton())}) {
    ASSERT_NE(control->GetConnection(), nullptr);
    EXPECT_EQ(NameOf(control), "Konsole-Spurmodul 3");
  }
  EXPECT_TRUE(ghost->IsConnected()) << "the mute automation is a value connection";
  EXPECT_TRUE(ghost->IsParameterType(&GUID_ParamAutoMute));
  EXPECT_FALSE(strip->GetMuteButton().IsConnected()) << "the buttons hold placeholders";
  EXPECT_FALSE(strip->GetSoloButton().IsConnected());
  EXPECT_TRUE(strip->GetRecordButton().IsParameterType(&GUID_TVRecordButtonParam));

  // The mute automation at 1.0 shows the marker.
  ASSERT_EQ(ghost->SetValue(1.0f), S_OK);
  EXPECT_DOUBLE_EQ(ghost->GetValue(), 1.0);
  CString tip;
  strip->GetMuteButton().GetHintText(tip);
  EXPECT_STREQ(tip, "Manuell stumm: Aus Automatisch stumm: Ein");
}

TEST_F(HeaderAutomationTest, AMidiStripConnectsItsOwnMuteKind) {
  strip = std::make_unique<CTVMidiTrackStrip>(nullptr, seq->GetTrack(0), 0, doc.get());
  ASSERT_TRUE(SUCCEEDED(strip->RegisterAutomation()));
  EXPECT_TRUE(strip->GetMuteButton().GetGhost()->IsParameterType(&PARAMTYPE_AUTOMATED_MUTE));
  EXPECT_EQ(NameOf(strip->GetMuteButton().GetGhost()), "Konsole-Spurmodul 0");
}

TEST_F(HeaderAutomationTest, AFailedGhostConnectionLeavesEveryButtonUnconnected) {
  CAudDocument* audio = seq->m_pAudDoc;
  seq->m_pAudDoc = nullptr;
  strip = std::make_unique<CTVAudioTrackStrip>(nullptr, seq->GetTrack(1), 1, doc.get());
  EXPECT_EQ(strip->RegisterAutomation(), E_ACCESSDENIED);
  seq->m_pAudDoc = audio;
  EXPECT_EQ(strip->GetMuteButton().GetGhost()->GetConnection(), nullptr);
  EXPECT_EQ(strip->GetMuteButton().GetConnection(), nullptr);
  EXPECT_EQ(strip->GetSoloButton().GetConnection(), nullptr);
  EXPECT_EQ(strip->GetRecordButton().GetConnection(), nullptr);
}

}  // namespace
}  // namespace controltest
