// A keystroke action on a real X server: "{Tab}" moves the focus between the two edit fields of
// a dialog that holds the X input focus.
#include <chrono>
#include <thread>

#include "actions_fixture.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/programrun.h"
#include "testing/x11pump.h"
#include "testing/x11session.h"

namespace {

using kvtest::ActionsTest;

INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

class KeystrokeX11Test : public ActionsTest {
 protected:
  void SetUp() override {
    const std::string reason = x11_.Start();
    ASSERT_FALSE(x11_.Failed()) << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    ActionsTest::SetUp();
    kv::panels::SetActionOutput(nullptr);
  }
  void TearDown() override {
    if (!x11_.Running()) return;
    ActionsTest::TearDown();
    x11_.Stop();
  }
  bool PumpUntil(HWND dialog, const std::function<bool()>& done) { return kvtest::PumpUntil(dialog, done); }
  std::string X(const std::string& command) { return kvtest::RunX(x11_.Server().Name(), command); }

  kvtest::X11Session x11_;
};

TEST_F(KeystrokeX11Test, TabFromAKeystrokeActionMovesTheFocusBetweenTwoEditFields) {
  kv::ui::DialogTemplate tpl;
  tpl.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT;
  tpl.cx = 160;
  tpl.cy = 60;
  tpl.caption = "kvtest panel tab";
  tpl.items.push_back(kv::ui::MakeDialogItem(101, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 5, 5, 150, 14));
  tpl.items.push_back(kv::ui::MakeDialogItem(102, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 5, 25, 150, 14));
  HWND dialog = CreateDialogIndirectParamA(nullptr, &tpl, nullptr, DialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  HWND first = GetDlgItem(dialog, 101), second = GetDlgItem(dialog, 102);
  std::string id;
  ASSERT_TRUE(PumpUntil(dialog, [&] {
    const std::string out = X("xdotool search --onlyvisible --name '^kvtest panel tab$'");
    id = out.substr(0, out.find('\n'));
    return !id.empty();
  }));
  // No window manager: the test gives the dialog the X input focus.
  X("xdotool windowfocus --sync " + id);
  int rounds = 0;
  PumpUntil(dialog, [&] { return ++rounds >= 50; });
  SetFocus(first);
  ASSERT_TRUE(PumpUntil(dialog, [&] { return GetFocus() == first; }));

  CAction action(panel.get(), nullptr);
  action.SendKeystrokes(&host, "{Tab}");
  EXPECT_TRUE(PumpUntil(dialog, [&] { return GetFocus() == second; }));
  EXPECT_EQ(X("xdotool getwindowfocus").substr(0, id.size() + 1), id + "\n");
  action.SendKeystrokes(&host, "{+Shift}{Tab}{-Shift}");
  EXPECT_TRUE(PumpUntil(dialog, [&] { return GetFocus() == first; }));
  EXPECT_EQ(X("xdotool getwindowfocus").substr(0, id.size() + 1), id + "\n");
  // Nothing was typed into the fields.
  char text[16] = {};
  GetWindowTextA(second, text, sizeof text);
  EXPECT_STREQ(text, "");
  DestroyWindow(dialog);
  kv::ui::testing::PumpMessages();
}

}  // namespace
