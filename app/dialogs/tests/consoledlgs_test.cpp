#include "app/dialogs/consoledlgs.h"

#include <string>

#include "midi/midiconnection.h"
#include "midi/midiinconnection.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"

namespace {

using kvtest::ClickControl;
using kvtest::ModalScript;

class RemoteDialogTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    CConsoleRemoteControlDlg::UseWindowForTesting();
  }
  static bool Enabled(HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; }
  static bool Checked(HWND d, int id) { return ::IsDlgButtonChecked(d, id) == BST_CHECKED; }
  static void Click(HWND d, int id) {
    ClickControl(d, id);
    kv::ui::testing::PumpMessages();
  }
};

TEST_F(RemoteDialogTest, ANewRecordShowsANoteOnAndASystemExclusiveKindTakesNoChannel) {
  RemoteControlRecord record;
  bool noteOn = false, noteField = false, channelList = false, otherField = true;
  int channel = -1;
  bool sysxChannel = true, sysxFields = false;
  ModalScript script({[&](HWND d) {
    noteOn = Checked(d, 1603);
    noteField = Enabled(d, 1606);
    otherField = Enabled(d, 1608);
    channelList = Enabled(d, CConsoleRemoteControlDlg::kChannel);
    channel = static_cast<int>(::SendMessageA(::GetDlgItem(d, CConsoleRemoteControlDlg::kChannel), CB_GETCURSEL, 0, 0));
    Click(d, 1985);
    sysxChannel = Enabled(d, CConsoleRemoteControlDlg::kChannel);
    sysxFields = Enabled(d, CConsoleRemoteControlDlg::kSysxStart) && Enabled(d, CConsoleRemoteControlDlg::kSysxEnd);
    ::SetDlgItemTextA(d, CConsoleRemoteControlDlg::kSysxStart, "F0 41 10");
    Click(d, IDOK);
  }});
  CConsoleRemoteControlDlg dialog(&record, nullptr);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(noteOn);
  EXPECT_TRUE(noteField);
  EXPECT_FALSE(otherField);
  EXPECT_TRUE(channelList);
  EXPECT_EQ(channel, 0) << "channel 1";
  EXPECT_FALSE(sysxChannel);
  EXPECT_TRUE(sysxFields);
  EXPECT_EQ(record.messageKind, static_cast<DWORD>(MSG_SYSX_MSB_FIRST));
  EXPECT_EQ(record.first, (std::vector<std::uint8_t>{0xF0, 0x41, 0x10}));
}

TEST_F(RemoteDialogTest, LearningTakesTheLastControllerAndItsChannel) {
  CMidiInConnectionMgr dispatcher;
  RemoteControlRecord record;
  bool controller = false;
  std::string shown;
  ModalScript script({[&](HWND d) {
    dispatcher.OnMessage(0x004007B2);  // controller 7 on channel 3
    Click(d, CConsoleRemoteControlDlg::kLearn);
    controller = Checked(d, 1152) && !Checked(d, 1603);
    char text[16] = {};
    ::GetDlgItemTextA(d, 1608, text, sizeof text);
    shown = text;
    Click(d, IDOK);
  }});
  {
    CConsoleRemoteControlDlg dialog(&record, &dispatcher);
    EXPECT_TRUE(dispatcher.IsLearning());
    ASSERT_EQ(dialog.DoModal(), IDOK);
  }
  EXPECT_FALSE(dispatcher.IsLearning());
  EXPECT_TRUE(controller);
  EXPECT_EQ(shown, "7");
  EXPECT_EQ(record.messageKind, static_cast<DWORD>(MSG_CONTROLLER));
  EXPECT_EQ(record.number, 7);
  EXPECT_EQ(record.channel, 2);
}

}  // namespace
