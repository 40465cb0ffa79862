// Length: start times and durations scaled about the selection start, the clips' lengths, the
// shapes cut at the selection's edges, the dialog's percent range and the script form.
#include <gtest/gtest.h>

#include "edit/transforms/lengthdlg.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "ui_test_util.h"

namespace {

constexpr TIME kBar = kvtest::kBar;
using D = CLengthDlg;
using kv::script::KalContext;
using kv::script::Number;

class LengthTest : public kvtest::TransformTest {
 protected:
  void Scale(int percent, bool starts, bool durations) {
    CCmdLength command(seq);
    command.m_percent.m_value = percent;
    command.m_option1.m_value = starts ? 1 : 0;
    command.m_option2.m_value = durations ? 1 : 0;
    ExecuteUndoRedo(command);
    kept.push_back(State());
  }
  std::vector<std::string> kept;
};

TEST_F(LengthTest, StartTimesMoveAwayFromTheSelectionStartAndDurationsScaleRounded) {
  const TIME start = kBar;
  CStream* clip = NoteClip(track, 0, 4 * kBar, {start - 10, start, start + 240, start + 480}, 241);
  SelectAll(clip, start, start + 960);
  Scale(200, true, false);
  EXPECT_EQ(At(clip, 0), start - 10);
  EXPECT_EQ(At(clip, 1), start);
  EXPECT_EQ(At(clip, 2), start + 480);
  EXPECT_EQ(At(clip, 3), start + 960);
  EXPECT_EQ(Length(clip, 2), 241);
  // The clip grows by its selected part.
  EXPECT_EQ(clip->GetLength().GetTIME(), 4 * kBar + 960);
}

TEST_F(LengthTest, DurationsAloneLeaveTimesAndTheClipsLength) {
  CStream* clip = NoteClip(track, 0, 4 * kBar, {0, 960}, 241);
  SelectAll(clip, 0, 2000);
  Scale(50, false, true);
  EXPECT_EQ(At(clip, 1), 960);
  EXPECT_EQ(Length(clip, 0), 121);
  EXPECT_EQ(Length(clip, 1), 121);
  EXPECT_EQ(clip->GetLength().GetTIME(), 4 * kBar);
}

TEST_F(LengthTest, AShapeCrossingTheSelectionEndIsCutThereAndItsLaterPartFollows) {
  CStream* envelope = Envelope(track, CONTAINER_TRACK, {0}, 2 * kBar);
  for (int i = 0; i < envelope->GetEventCount(); ++i) ASSERT_TRUE(Sel().SelectEvent(envelope, i));
  SetRangeTicks(Sel(), 0, kBar);
  Scale(200, true, true);
  ASSERT_EQ(envelope->GetEventCount(), 2);
  EXPECT_EQ(At(envelope, 0), 0);
  CXTime first(seq->GetTimeServer()), second(seq->GetTimeServer());
  envelope->GetChildAt(0)->GetDurationXTime(&first, seq->GetTimeServer(), 0);
  envelope->GetChildAt(1)->GetDurationXTime(&second, seq->GetTimeServer(), 0);
  EXPECT_EQ(first.GetTIME(), 2 * kBar);
  EXPECT_EQ(At(envelope, 1), 2 * kBar);
  EXPECT_EQ(second.GetTIME(), kBar);
}

TEST_F(LengthTest, StretchingAudioNarrowsThePercentRangeAndWideningKeepsTheValue) {
  SetActiveSeq(seq);
  D& dialog = D::Instance();
  std::vector<std::string> shown;
  kvtest::ModalScript script({[&](HWND d) {
    for (const char* typed : {"1000", "10"}) {
      ::SetDlgItemTextA(d, D::kPercentId, typed);
      ::CheckDlgButton(d, D::kStretchId, BST_UNCHECKED);
      kvtest::ClickControl(d, D::kStretchId);
      kv::ui::testing::PumpMessages();
      char text[32] = {};
      ::GetDlgItemTextA(d, D::kPercentId, text, sizeof text);
      shown.push_back(text);
    }
    kvtest::ClickControl(d, D::kStretchId);
    kv::ui::testing::PumpMessages();
    char text[32] = {};
    ::GetDlgItemTextA(d, D::kPercentId, text, sizeof text);
    shown.push_back(text);
    kvtest::ClickControl(d, D::kDurationsId);
    kv::ui::testing::PumpMessages();
    shown.push_back(::IsWindowEnabled(::GetDlgItem(d, D::kStretchId)) ? "enabled" : "disabled");
    kvtest::ClickControl(d, IDCANCEL);
  }});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(shown, (std::vector<std::string>{"400", "25", "25", "disabled"}));
  EXPECT_EQ(dialog.m_percent.m_min, 1);
  EXPECT_EQ(dialog.m_percent.m_max, 5000);
  dialog.m_percent.SetRange(1, 5000);
  dialog.m_percent.m_value = 100;
  SetActiveSeq(nullptr);
}

TEST_F(LengthTest, TheScriptFormTakesThreeOrFourArguments) {
  CStream* clip = NoteClip(track, 0, 4 * kBar, {0, 960});
  SelectAll(clip, 0, 2000);
  {
    CCmdLength command(seq);
    KalContext context;
    Script(command, {Number(0), Number(200), Number(1), Number(0)}, &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(At(clip, 1), 1920);
  }
  {
    CCmdLength command(seq);
    KalContext context;
    Script(command, {Number(0), Number(50), Number(1), Number(0), Number(0)}, &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(At(clip, 1), 960);
  }
  {
    CCmdLength command(seq);
    KalContext context;
    Script(command, {Number(0), Number(50), Number(1)}, &context);
    EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
  }
}

}  // namespace
