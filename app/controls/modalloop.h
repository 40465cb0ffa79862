// The waiting of the controls' gestures that run inside a press handler (auto-repeat buttons,
// end buttons, spin steps): the thread's messages are pumped while the gesture waits for its next
// step on the tick count (GetTickCount, the injectable clock), so a test that moves the clock and
// the mouse from the hook steps the gesture exactly. UI thread only.
#pragma once

#include <functional>

#include "platform/ui/wnd.h"

namespace kv::ctl {

// Delays of an auto-repeat: the first step at once, the second 500 ms later, then every 50 ms.
class RepeatSchedule {
 public:
  explicit RepeatSchedule(DWORD start) : m_due(start) {}
  // Whether a step is due at `now`; when it is, the next one is scheduled.
  bool Due(DWORD now);

 private:
  DWORD m_due;
  int m_steps = 0;
};

// Dispatches the waiting messages of the thread (a WM_QUIT is put back and ends the pumping), then
// lets the test hook run, or else waits a moment. False when a WM_QUIT was met.
bool PumpWaitingMessages();

// Tests: called on every turn of a gesture's waiting loop instead of the short real wait.
void SetModalLoopHookForTesting(std::function<void()> hook);

// The class of a control, registered once with DefWindowProc; null when it cannot be.
LPCSTR RegisterControlClass(LPCSTR className, UINT style, HCURSOR cursor, HBRUSH background = nullptr);

// WM_COMMAND with the window's control id and `code`, to `to` (posted or sent).
void NotifyCommand(CWnd* from, CWnd* to, UINT code, BOOL post);
// The owner window, else the parent.
CWnd* OwnerOrParent(CWnd* wnd);

}  // namespace kv::ctl
