// The fixture of the control tests: a parent window that records the WM_COMMAND notifications
// (id, code) and scroll messages it gets, the injected clock, and the hook that steps the
// controls' waiting loops.
#pragma once

#include "ui_test_util.h"

#include <functional>
#include <utility>
#include <vector>

#include "app/controls/modalloop.h"
#include "base/ui/uiservices.h"
#include "platform/win/clock.h"

namespace kvctltest {

class Recorder : public CWnd {
 public:
  std::vector<std::pair<UINT, UINT>> commands;  // (id, code)
  std::vector<DWORD> times;                     // tick count at each command
  std::vector<UINT> scrolls;
  std::vector<std::pair<UINT, WPARAM>> others;  // registered messages
  std::function<void(UINT code)> onCommand;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) {
      commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
      times.push_back(::GetTickCount());
      if (onCommand) onCommand(HIWORD(wParam));
    } else if (message == WM_VSCROLL) {
      scrolls.push_back(LOWORD(wParam));
    } else if (message >= 0xC000 && message <= 0xFFFF) {
      others.emplace_back(message, wParam);
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<UINT> Codes() const {
    std::vector<UINT> out;
    for (auto& c : commands) out.push_back(c.second);
    return out;
  }
  void Clear() {
    commands.clear();
    times.clear();
    scrolls.clear();
    others.clear();
  }
};

class ControlsTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::app::InstallUiServices();  // the string tables, as the program has them
    kv::SetClockForTesting(&clock);
    top.Attach(kvtest::MakeTop("top", 100, 100, 400, 300));
    ASSERT_TRUE(parent.Create(nullptr, "parent", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, &top, 1));
  }
  void TearDown() override {
    kv::ctl::SetModalLoopHookForTesting(nullptr);
    ::ClipCursor(nullptr);
    parent.DestroyWindow();
    ::DestroyWindow(top.Detach());
    kv::SetClockForTesting(nullptr);
    UiTest::TearDown();
  }
  // Each turn of a waiting loop moves the clock by `stepMs` and then runs `turn` with the time.
  void StepLoops(DWORD stepMs, std::function<void(DWORD now)> turn) {
    kv::ctl::SetModalLoopHookForTesting([this, stepMs, turn] {
      clock.Advance(stepMs);
      turn(::GetTickCount());
    });
  }
  kv::ManualClock clock{1000};
  CWnd top;
  Recorder parent;
};

}  // namespace kvctltest
