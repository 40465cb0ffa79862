#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/ui/audwindows.h"
#include "audio/ui/badformatdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"

namespace {

// The engine asks through its user; the installed dialogs show the refused devices and answer
// with the button pressed.
TEST(BadFormatDlgTest, ListsTheDevicesAndAnswersWithTheButton) {
  for (const int button : {1, 2}) {
    std::vector<std::string> listed;
    std::string caption;
    int driven = 0;
    kv::ui::testing::SetModalDriver([&](HWND modal) {
      if (driven++ > 0) return false;
      char text[128] = {};
      GetWindowTextA(modal, text, sizeof text);
      caption = text;
      const int count = static_cast<int>(SendDlgItemMessageA(modal, CBadFormatDlg::kListId, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        SendDlgItemMessageA(modal, CBadFormatDlg::kListId, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        listed.emplace_back(text);
      }
      PostMessageA(modal, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(modal, button)));
      return true;
    });
    kv::audio::InstallAudWindows();
    const INT_PTR answer = kv::audio::AskBadFormats({"Null Out 1", "Null In 2"});
    kv::audio::SetAudUser(nullptr);
    kv::ui::testing::SetModalDriver(nullptr);
    EXPECT_EQ(answer, button);
    EXPECT_EQ(caption, "Audio-Treiber-Fehler");
    EXPECT_EQ(listed, (std::vector<std::string>{"Null Out 1", "Null In 2"}));
  }
  // Without the dialogs installed the devices stay in use.
  EXPECT_EQ(kv::audio::AskBadFormats({"Null Out 1"}), 2);
}

}  // namespace
