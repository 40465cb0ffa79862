// Inside the window layer: the hooks the class layer (CWnd, CWinApp) and the back ends use.
#pragma once

#include <functional>

#include "platform/ui/wndapi.h"

namespace kv::ui {
class DrawRecorder;

// The class layer attaches its object to a window before the window's first message: the hook
// set here runs once, for the next window this thread creates.
void SetCreateHookForThread(std::function<void(HWND)> hook);

// Notes a message the thread's loop retrieved (key state as of that message, GetMessageTime).
// DispatchMessageA does this too; noting the same message twice is harmless.
void NoteRetrievedMessage(const MSG& msg);

// PostMessageA ahead of the input still queued for the window's thread: what a menu chose, or the
// characters of a key, act before the keys and clicks that came in after.
BOOL PostAheadOfInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Makes sure the calling thread's queue carries the display hook (timers, paints, input).
void EnsureUiThread();

// Shows every changed part of this thread's top-level windows on the display.
void PresentAll();

// Moves a top-level window to the middle of `around` while that is shown, else of the work area,
// keeping it on the work area.
void CentreOver(HWND window, HWND around);

// Every DC made for this window (paint, client and window DCs) records into `recorder`.
void SetWindowRecorderImpl(HWND hwnd, DrawRecorder* recorder);
}  // namespace kv::ui
