#include <gtest/gtest.h>

#include <string>

#include "app/bars/transposedlg.h"
#include "ui_test_util.h"

namespace {

using kvtest::ModalScript;

class TransposeDlgTest : public kvtest::UiTest {};

std::string FieldText(HWND dialog, int id) {
  char text[64] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

TEST_F(TransposeDlgTest, AudioInTheSelectionEnablesTheAudioBoxInsteadOfDiatonic) {
  for (int hasAudio : {0, 1}) {
    std::string caption;
    bool diatonicEnabled = false, audioEnabled = false;
    ModalScript script({[&](HWND d) {
      char text[64] = {};
      ::GetWindowTextA(d, text, sizeof text);
      caption = text;
      diatonicEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTransposeDlg::kDiatonicId)) != FALSE;
      audioEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTransposeDlg::kAudioId)) != FALSE;
      kvtest::ClickControl(d, IDCANCEL);
    }});
    CTransposeDlg dialog(hasAudio);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(script.StepsRun(), 1);
    EXPECT_EQ(caption, "Transponieren");
    EXPECT_EQ(diatonicEnabled, hasAudio == 0) << hasAudio;
    EXPECT_EQ(audioEnabled, hasAudio != 0) << hasAudio;
  }
}

TEST_F(TransposeDlgTest, StepsBeyondTheRangeAreRefusedAndTheDialogStaysOpen) {
  kvtest::RecordingService service;
  bool stayed = false;
  ModalScript script({[&](HWND d) {
                        ::SetFocus(::GetDlgItem(d, CTransposeDlg::kStepsId));
                        ::SendDlgItemMessageA(d, CTransposeDlg::kStepsId, EM_SETSEL, 0, -1);
                        kvtest::TypeText("128");
                        kvtest::ClickControl(d, IDOK);
                      },
                      [&](HWND d) {
                        stayed = ::IsWindowVisible(d) != FALSE;
                        ::SendDlgItemMessageA(d, CTransposeDlg::kStepsId, EM_SETSEL, 0, -1);
                        kvtest::TypeText("-127");
                        kvtest::ClickControl(d, IDOK);
                      }});
  CTransposeDlg dialog(0);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(service.texts.size(), 1u);
  EXPECT_EQ(service.texts[0], "Bitte geben Sie einen Wert zwischen -127 und 127 ein");
  EXPECT_EQ(dialog.m_steps.m_value, -127);
}

TEST_F(TransposeDlgTest, TheProgramsDialogKeepsItsValuesBetweenRuns) {
  CTransposeDlg& dialog = CTransposeDlg::Instance();
  EXPECT_EQ(&dialog, &CTransposeDlg::Instance());
  EXPECT_EQ(dialog.m_nSelHasAudio, 1);
  dialog.m_nSelHasAudio = 1;
  std::string shownSteps;
  bool audioChecked = false;
  ModalScript script({[&](HWND d) {
                        ::SetDlgItemTextA(d, CTransposeDlg::kStepsId, "7");
                        kvtest::ClickControl(d, CTransposeDlg::kAudioId);
                        kvtest::ClickControl(d, IDOK);
                      },
                      [&](HWND d) {
                        shownSteps = FieldText(d, CTransposeDlg::kStepsId);
                        audioChecked = ::IsDlgButtonChecked(d, CTransposeDlg::kAudioId) == BST_CHECKED;
                        kvtest::ClickControl(d, IDCANCEL);
                      }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_steps.m_value, 7);
  EXPECT_EQ(dialog.m_transposeAudio.m_value, 1);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(shownSteps, "7");
  EXPECT_TRUE(audioChecked);
  EXPECT_EQ(dialog.m_steps.m_value, 7);
  dialog.m_steps.m_value = 0;
  dialog.m_transposeAudio.m_value = 0;
}

}  // namespace
