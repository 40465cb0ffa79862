#include <gtest/gtest.h>

#include <memory>

#include "app/bars/transposedlg.h"
#include "app/selection/tests/selection_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "ui_test_util.h"

namespace {

class TransposeCommandTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
  }
  void TearDown() override {
    CTransposeDlg& dialog = CTransposeDlg::Instance();
    dialog.m_steps.m_value = 0;
    dialog.m_diatonic.m_value = 0;
    dialog.m_transposeAudio.m_value = 0;
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
  }
  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }
  std::unique_ptr<CDocSelection> holder;
};

TEST_F(TransposeCommandTest, SelectedAudioClearsDiatonicAndOkHandsTheValuesToTheCommand) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  audioTrack->SetPort(-1);
  CStream* audio = AudioClipAt(audioTrack, 0, 4.0, 0.0, 2.0);
  ASSERT_TRUE(Sel().SelectEvent(audio, 0));
  CTransposeDlg::Instance().m_diatonic.m_value = 1;  // left from a MIDI-only run
  bool diatonicShown = true, diatonicEnabled = true, audioEnabled = false;
  kvtest::ModalScript script({[&](HWND d) {
    diatonicShown = ::IsDlgButtonChecked(d, CTransposeDlg::kDiatonicId) == BST_CHECKED;
    diatonicEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTransposeDlg::kDiatonicId)) != FALSE;
    audioEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTransposeDlg::kAudioId)) != FALSE;
    ::SetDlgItemTextA(d, CTransposeDlg::kStepsId, "-12");
    kvtest::ClickControl(d, CTransposeDlg::kAudioId);
    kvtest::ClickControl(d, IDOK);
  }});
  CCmdTranspose command;
  command.RunInteractive(&Sel());
  ASSERT_EQ(script.StepsRun(), 1);
  EXPECT_FALSE(diatonicShown);
  EXPECT_FALSE(diatonicEnabled);
  EXPECT_TRUE(audioEnabled);
  EXPECT_EQ(command.m_amount.m_value, -12);
  EXPECT_EQ(command.m_option1.m_value, 0);
  EXPECT_EQ(command.m_option2.m_value, 1);
}

TEST_F(TransposeCommandTest, MidiAloneOffersDiatonicAndCancelLeavesTheCommandAlone) {
  CStream* notes = NoteClip(track, 0, kvtest::kBar, {0});
  ASSERT_TRUE(Sel().SelectEvent(notes, 0));
  bool diatonicEnabled = false, audioEnabled = true;
  kvtest::ModalScript script({[&](HWND d) {
    diatonicEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTransposeDlg::kDiatonicId)) != FALSE;
    audioEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTransposeDlg::kAudioId)) != FALSE;
    ::SetDlgItemTextA(d, CTransposeDlg::kStepsId, "5");
    kvtest::ClickControl(d, IDCANCEL);
  }});
  CCmdTranspose command;
  EXPECT_FALSE(command.RunInteractive(&Sel()));
  ASSERT_EQ(script.StepsRun(), 1);
  EXPECT_TRUE(diatonicEnabled);
  EXPECT_FALSE(audioEnabled);
  EXPECT_EQ(command.m_amount.m_value, 0);
  EXPECT_EQ(CTransposeDlg::Instance().m_steps.m_value, 0);
}

}  // namespace
