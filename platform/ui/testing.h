// Input for tests: events as the display back end would report them, through the same
// dispatcher (hit testing, capture, double clicks, mouse-leave tracking, key state). The messages
// are posted to the windows' thread queues; PumpMessages delivers them, with the timers that are
// due and the paints that are pending.
#pragma once

#include <string>

#include "platform/ui/wndapi.h"

namespace kv::ui::testing {

// Mouse at client coordinates of `hwnd` (converted to the screen, so the window under the point
// gets it, or the capture window).
void MoveMouse(HWND hwnd, int x, int y);
// button: 0 left, 1 right, 2 middle.
void PressMouse(HWND hwnd, int x, int y, int button = 0);
void ReleaseMouse(HWND hwnd, int x, int y, int button = 0);
void Click(HWND hwnd, int x, int y, int button = 0);
void Wheel(HWND hwnd, int x, int y, int delta);
// The pointer leaves every window of the process.
void LeaveAll();
// A key; `text` is what it types (UTF-8), or null to let the key's own meaning decide.
void PressKey(UINT vk, const char* text = nullptr);
void ReleaseKey(UINT vk);
void TypeKey(UINT vk, const char* text = nullptr);

// Runs the calling thread's messages until none is left; returns how many were dispatched. A
// WM_QUIT met on the way stays in the queue and ends the pumping.
int PumpMessages(int limit = 100000);

// Headless display only: the name of the program's own cursor it was last asked to show (empty
// after a system cursor).
std::string ShownCursorName();

// The pointer's display count (ShowCursor); below 0 the pointer is hidden.
int CursorShowCount();

// How many times MessageBeep has sounded in this process.
int BeepCount();

}  // namespace kv::ui::testing
