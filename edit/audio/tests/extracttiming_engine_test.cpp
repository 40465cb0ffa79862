// Extract timing's interactive run over the real engine's pulse finder: clicks half a second
// apart become notes on the clipboard with the message that says so; silence leaves the
// clipboard as it was with the message that no pulse was found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/seqclipboard.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/tests/audcmd_fixture.h"
#include "edit/plugins/extracttiming.h"
#include "ui_test_util.h"

namespace {

class ExtractTimingEngineTest : public kvtest::AudCmdTest {
 protected:
  void SetUp() override {
    AudCmdTest::SetUp();
    ExtractTimingSettings() = ExtractTimingProps();
  }
  void TearDown() override {
    ExtractTimingSettings() = ExtractTimingProps();
    CSeqClipboard::Get().Free();
    AudCmdTest::TearDown();
  }
  // Presses OK on the sheet; the message boxes shown are kept.
  BOOL RunWithOk(CCmdAudExtractTiming& command) {
    kvtest::ModalScript script({[](HWND sheet) { kvtest::ClickControl(sheet, IDOK); }});
    return command.RunInteractive(&Sel());
  }
  int ClipboardNotes() {
    CSeq* board = CSeqClipboard::Get().GetSeq();
    if (board == nullptr || board->GetChildren()->GetCount() == 0) return -1;
    return board->GetChildren()->GetItem(0)->GetStreams()->GetItem(0)->GetEventCount();
  }
};

TEST_F(ExtractTimingEngineTest, ClicksBecomeNotesOnTheClipboardAndSilenceLeavesItAlone) {
  // Four clicks, half a second apart, in two seconds.
  std::vector<short> clicks(88200, 0);
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 200; ++i) clicks[static_cast<std::size_t>(c * 22050 + i)] = static_cast<short>(i % 2 ? 20000 : -20000);
  }
  ClipAt(audioTrack, 0, Wave("clicks.wav", 1, clicks));
  RangeSamples(0, 88200);
  {
    kvtest::RecordingService boxes;
    CCmdAudExtractTiming command;
    ASSERT_TRUE(RunWithOk(command));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("Die Events wurden in die Zwischenablage"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(ClipboardNotes(), 4);
  }
  Sel().DeselectAll();
  ClipAt(audioTrack, 100000, Wave("quiet.wav", 1, Constant(44100, 0)));
  RangeSamples(100000, 144100);
  kvtest::RecordingService boxes;
  CCmdAudExtractTiming command;
  ASSERT_TRUE(RunWithOk(command));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("keine Impulse gefunden"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(ClipboardNotes(), 4) << "the clipboard as it was";
}

}  // namespace
