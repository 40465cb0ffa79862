// Extract timing's interactive run over the real engine's pulse finder: clicks half a second
// apart become notes on the clipboard with the message that says so; silence leaves the
// clipboard as it was with the message that no pulse was found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/seqclipboard.h"
#include "app/framework/basedoc.h"
#include "app/views/appviews.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/tests/audcmd_fixture.h"
#include "edit/plugins/extracttiming.h"
#include "ui_test_util.h"

namespace {

// The track view's answer: the pulse markers its clips pane was given, and the clears.
class TrackViewProbe final : public CAppView {
 public:
  TrackViewProbe() : CAppView(33428) {}
  CBaseAppViewFactory* GetFactory() override { return nullptr; }
  void ShowPulseMarkers(const std::vector<long>& pairs) override { shown.push_back(pairs); }
  void ClearPulseMarkers() override { ++cleared; }
  std::vector<std::vector<long>> shown;
  int cleared = 0;
};

class ExtractTimingEngineTest : public kvtest::AudCmdTest {
 protected:
  void SetUp() override {
    AudCmdTest::SetUp();
    ExtractTimingSettings() = ExtractTimingProps();
  }
  void TearDown() override {
    SetTrackView(doc.get(), nullptr);
    ExtractTimingSettings() = ExtractTimingProps();
    CSeqClipboard::Get().Free();
    AudCmdTest::TearDown();
  }
  // Presses OK on the sheet; the message boxes shown are kept.
  BOOL RunWithOk(CCmdAudExtractTiming& command) {
    kvtest::ModalScript script({[](HWND sheet) { kvtest::ClickControl(sheet, IDOK); }});
    return command.RunInteractive(&Sel());
  }
  // A clip of four clicks, half a second apart, in two seconds, selected with its range.
  void SelectClicks() {
    std::vector<short> clicks(88200, 0);
    for (int c = 0; c < 4; ++c) {
      for (int i = 0; i < 200; ++i) clicks[static_cast<std::size_t>(c * 22050 + i)] = static_cast<short>(i % 2 ? 20000 : -20000);
    }
    ClipAt(audioTrack, 0, Wave("clicks.wav", 1, clicks));
    RangeSamples(0, 88200);
  }
  int ClipboardNotes() {
    CSeq* board = CSeqClipboard::Get().GetSeq();
    if (board == nullptr || board->GetChildren()->GetCount() == 0) return -1;
    return board->GetChildren()->GetItem(0)->GetStreams()->GetItem(0)->GetEventCount();
  }
};

TEST_F(ExtractTimingEngineTest, ClicksBecomeNotesOnTheClipboardAndSilenceLeavesItAlone) {
  SelectClicks();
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

TEST_F(ExtractTimingEngineTest, TheAuditionShowsThePulsesInTheTrackViewAndTheRunClearsThemAtItsEnd) {
  SelectClicks();
  TrackViewProbe view;
  SetTrackView(doc.get(), &view);
  kvtest::RecordingService boxes;
  CCmdAudExtractTiming command;
  // Two auditions and Cancel: the second finds the same pulses; nothing is played or done.
  kvtest::ModalScript script({[&](HWND sheet) {
    kvtest::ClickControl(sheet, CCommand::kAuditionButtonId);
    kvtest::ClickControl(sheet, CCommand::kAuditionButtonId);
    EXPECT_EQ(view.cleared, 0) << "cleared while the sheet is open";
    kvtest::ClickControl(sheet, IDCANCEL);
  }});
  ASSERT_TRUE(command.RunInteractive(&Sel()));
  EXPECT_EQ(script.StepsRun(), 1);
  ASSERT_EQ(view.shown.size(), 2u);
  // Four (position, level) pairs, each click near its start.
  ASSERT_EQ(view.shown[0].size(), 8u);
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(view.shown[0][static_cast<std::size_t>(2 * c)], c * 22050, 500) << c;
    EXPECT_GT(view.shown[0][static_cast<std::size_t>(2 * c + 1)], 0) << c;
  }
  EXPECT_EQ(view.shown[1], view.shown[0]);
  EXPECT_EQ(view.cleared, 1);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(ClipboardNotes(), -1) << "nothing on the clipboard after Cancel";
}

}  // namespace
