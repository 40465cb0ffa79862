// Keystroke actions: named keys, navigation and step names by keystroke context, and the key
// messages that reach the program's focused window.
#include "actions_fixture.h"
#include "platform/ui/capture.h"
#include "platform/ui/messages.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"

namespace {

using kvtest::ActionsTest;
using Keys = std::vector<std::string>;

TEST_F(ActionsTest, KeyNamesSendTheirKeysAndStepNamesFollowTheContext) {
  const Keys shiftTab = {"10 down", "09 down", "09 up", "10 up"};
  struct Case {
    const char* text;
    int context;
    Keys keys;
    std::vector<std::string> surface;
  } cases[] = {
      {"{+Shift}{Tab}{-Shift}", 0, shiftTab, {}},
      {"{tab}", 0, {"09 down", "09 up"}, {}},
      {"{ALT}{+ctrl}{-Ctrl}", 0, {"12 down", "12 up", "11 down", "11 up"}, {}},
      {"{Up}{Down}{Left}{Right}", 0, {"26 down", "26 up", "28 down", "28 up", "25 down", "25 up", "27 down", "27 up"}, {}},
      {"{Enter}{Add}{Subtract}{Esc}", 0, {"0D down", "0D up", "6B down", "6B up", "6D down", "6D up", "1B down", "1B up"}, {}},
      {"{Prev}", 0, shiftTab, {}},
      {"{Prev}", 1, {"26 down", "26 up"}, {}},
      {"{Next}", 1, {"28 down", "28 up"}, {}},
      {"{Next}", 2, {"09 down", "09 up"}, {}},
      {"{Cancel}", 1, {"12 down", "12 up"}, {}},
      {"{Cancel}", 3, {"1B down", "1B up"}, {}},
      {"{FastUp}", 0, {}, {"NextMeas 0"}},
      {"{FastUp}", 3, {"DD down", "DD up"}, {}},
      {"{FastUp}", 7, {}, {"NextMeas 0"}},
      {"{FastDown}{SlowDown}{SlowUp}", 0, {}, {"PrevMeas 0", "PrevTick 0", "NextTick 0"}},
      {"{FastDown}{SlowDown}{SlowUp}", 2, {"26 down", "26 up", "26 down", "26 up", "28 down", "28 up"}, {}},
      {"{SlowDown}{SlowUp}", 3, {"6D down", "6D up", "6B down", "6B up"}, {}},
      // Taken as {FastDown}; the scan moves ten characters on, past the X.
      {"{FastDownX}{Tab}", 3, {"DB down", "DB up", "09 down", "09 up"}, {}},
      {"{FastDown", 3, {"DB down", "DB up"}, {}},
      // What begins no name sends nothing, and the scan goes on.
      {"a{Bogus}}{{Enter}", 0, {"0D down", "0D up"}, {}},
      {"", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SCOPED_TRACE(c.context);
    out.keys.clear();
    host.surface.clear();
    host.context = c.context;
    CAction action(panel.get(), nullptr);
    action.SendKeystrokes(&host, c.text);
    EXPECT_EQ(out.keys, c.keys);
    EXPECT_EQ(host.surface, c.surface);
  }
}

TEST_F(ActionsTest, AKeystrokeActionSendsOnlyWhenTheHostAllowsIt) {
  CWidget* w = Widget(nullptr, CAction::Keystrokes, nullptr, "{Esc}", nullptr, 0);
  w->SetValue(1, 1, nullptr, 0);
  EXPECT_EQ(out.keys, (Keys{"1B down", "1B up"}));
  host.allow = FALSE;
  w->SetValue(2, 1, nullptr, 0);
  EXPECT_EQ(out.keys.size(), 2u);
  EXPECT_EQ(host.asked, (std::vector<int>{CAction::Keystrokes, CAction::Keystrokes}));
  // Without a host nothing is asked or sent.
  CPanel bare(seq, nullptr);
  CAction action(&bare, nullptr);
  action.Define(CAction::Keystrokes, nullptr, "{Tab}", nullptr, 0, 0);
  action.Perform(0);
  EXPECT_EQ(out.keys.size(), 2u);
}

Keys g_messages;

LRESULT CALLBACK KeyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %s", static_cast<unsigned>(wParam),
                  message == WM_KEYDOWN || message == WM_SYSKEYDOWN ? "down" : "up");
    g_messages.push_back(text);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(ActionsTest, KeysReachTheFocusedWindowAsKeyMessagesOfTheWindowLayer) {
  ASSERT_TRUE(kv::ui::SelectBackendForTesting("headless"));
  kv::panels::SetActionOutput(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = KeyProc;
  wc.lpszClassName = "kvtest panel keys";
  RegisterClassA(&wc);
  HWND top = CreateWindowExA(0, wc.lpszClassName, "keys", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  SetFocus(top);
  kv::ui::testing::PumpMessages();
  g_messages.clear();
  CAction action(panel.get(), nullptr);
  action.SendKeystrokes(&host, "{+Shift}{Tab}{-Shift}{Enter}");
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(g_messages, (Keys{"10 down", "09 down", "09 up", "10 up", "0D down", "0D up"}));
  // Shift was down while Tab went, and is up again.
  EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
  DestroyWindow(top);
  kv::ui::testing::PumpMessages();
}

}  // namespace
