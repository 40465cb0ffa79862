#include "app/dialogs/smalldlgs.h"

#include "ui_test_util.h"

namespace {

using kvtest::ClickControl;
using kvtest::ModalScript;

class SmallDialogsTest : public kvtest::UiTest {};

std::string Text(HWND window) {
  char text[256] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST_F(SmallDialogsTest, EachButtonEndsTheQuestionWithItsOwnId) {
  for (const int button : {IDYES, CYesNoAllDlg::kYesToAll, IDNO, CYesNoAllDlg::kNoToAll}) {
    std::string caption;
    std::string message;
    ModalScript script({[&](HWND d) {
      caption = Text(d);
      message = Text(::GetDlgItem(d, CYesNoAllDlg::kMessageId));
      ClickControl(d, button);
    }});
    EXPECT_EQ(AskYesNoAll("'a.wav' hat sich geändert.", "Audio-Event 'a'"), button);
    EXPECT_EQ(caption, "Audio-Event 'a'");
    EXPECT_EQ(message, "'a.wav' hat sich geändert.");
  }
}

TEST_F(SmallDialogsTest, UnlinkChoiceFollowsTheRadioGroup) {
  CUnlinkClipsDlg dlg;
  EXPECT_EQ(dlg.GetChoice(), CUnlinkClipsDlg::kNewLinkGroup);
  bool firstChecked = false;
  ModalScript script({[&](HWND d) {
    firstChecked = ::IsDlgButtonChecked(d, CUnlinkClipsDlg::kChoiceId) == BST_CHECKED;
    ::CheckDlgButton(d, CUnlinkClipsDlg::kChoiceId, BST_UNCHECKED);
    ::CheckDlgButton(d, CUnlinkClipsDlg::kChoiceId + 1, BST_CHECKED);
    ClickControl(d, IDOK);
  }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(firstChecked);
  EXPECT_EQ(dlg.GetChoice(), CUnlinkClipsDlg::kIndependent);

  // Cancel gives the choice back.
  ModalScript cancel({[&](HWND d) {
    ::CheckDlgButton(d, CUnlinkClipsDlg::kChoiceId + 1, BST_UNCHECKED);
    ::CheckDlgButton(d, CUnlinkClipsDlg::kChoiceId, BST_CHECKED);
    ClickControl(d, IDCANCEL);
  }});
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.GetChoice(), CUnlinkClipsDlg::kIndependent);
}

}  // namespace
