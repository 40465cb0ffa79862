// The Ctrl gestures on a strip's bound window control, as its notifications bring them: Ctrl with
// a left press or a key press takes the control out of its gang until the release; without Ctrl,
// or with a drag, it stays in.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "views/console/controls/consolecontrol.h"

namespace consoletest {

inline void HoldCtrl(bool down) {
  if (down) kv::ui::testing::PressKey(VK_CONTROL);
  else kv::ui::testing::ReleaseKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();
}

// A Tab key press sent to the strip, with Shift held when `back`.
inline void SendTab(HWND strip, bool back) {
  if (back) kv::ui::testing::PressKey(VK_SHIFT);
  kv::ui::testing::PumpMessages();
  ::SendMessageA(strip, WM_KEYDOWN, VK_TAB, 0);
  if (back) kv::ui::testing::ReleaseKey(VK_SHIFT);
  kv::ui::testing::PumpMessages();
}

// `control` is ganged; `window` is its window, a child of `strip` known there as `id`.
inline void ExpectNotifiedGangGestures(HWND strip, CKorvConsoleControl& control, HWND window, int id) {
  const auto notify = [&](UINT code) {
    ::SendMessageA(strip, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(window));
  };
  struct Case {
    const char* what;
    bool ctrl;
    UINT press;
    bool leaves;
    UINT release;
  } const cases[] = {
      {"left press with Ctrl", true, 0x0201, true, 0x0202},
      {"key press with Ctrl", true, 0x0100, true, 0x0101},
      {"left press alone", false, 0x0201, false, 0x0202},
      {"drag with Ctrl", true, 0x0200, false, 0x0202},
  };
  for (const Case& c : cases) {
    HoldCtrl(c.ctrl);
    notify(c.press);
    EXPECT_EQ(control.IsGanged(), c.leaves ? S_FALSE : S_OK) << id << ": " << c.what;
    HoldCtrl(false);
    notify(c.release);
    EXPECT_EQ(control.IsGanged(), S_OK) << id << ": " << c.what << ": the release puts it back";
  }
}

}  // namespace consoletest
