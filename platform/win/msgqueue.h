// Per-thread message queues and registered window messages.
//
// A thread gets its queue the first time it calls GetMessageA, PeekMessageA, WaitMessage,
// MsgWaitForMultipleObjects or PostQuitMessage, or kv::EnsureThreadQueue; posting to a thread
// without one fails with ERROR_INVALID_THREAD_ID. The queue goes when its thread ends, with the
// messages still in it. A queue holds at most 10000 posted messages (then ERROR_NOT_ENOUGH_QUOTA).
//
// Retrieval: posted messages in the order they were posted, among those the filter admits; when
// none is left, the WM_QUIT of PostQuitMessage. WM_QUIT passes every filter.
//
// "New input" for WaitMessage and MsgWaitForMultipleObjects means messages posted since the
// thread last looked at its queue with GetMessageA or PeekMessageA, classified by message
// number (keyboard, mouse, timer, paint, everything else is a posted message).
//
// For the window layer:
// - kv::PostToThreadQueue posts a complete MSG (a window message: hwnd set, time and pt as the
//   caller fills them) to the thread that owns the window; PostThreadMessageA is the same with
//   no window and the current tick count.
// - kv::PostToThreadQueueAheadOfInput posts the same way, but ahead of the messages made from
//   input (lPrivate kFromInput) still queued: the command a menu posts as it closes acts before
//   the keys and clicks that came in after the choice.
// - kv::SetQueueWaitHook lets a display back end feed the calling thread's queue: its poll
//   function runs (without any lock, never re-entered) whenever the thread looks at its queue or
//   is about to block on it, and the thread also wakes when the hook's descriptor turns readable.
//   The poll function posts what it finds with kv::PostToThreadQueue and must not block.
// - Keyboard input is posted with kv::kInputFocusWindow as its window: GetMessageA and
//   PeekMessageA hand it to the window that kv::SetInputFocusResolver names when the message is
//   taken, so keys typed right after a click reach the window the click focused. A key nobody
//   can take (no resolver, or it names no window) is dropped. Mouse messages likewise meet the
//   capture as it stands when they are taken (kv::SetMouseTargetResolver).
#pragma once

#include <functional>

#include "platform/win/sync.h"

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
  DWORD lPrivate = 0;  // kv::kFromInput on messages the window layer made from input events
};
using LPMSG = MSG*;

namespace kv {
inline const HWND kInputFocusWindow = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2));
// resolve runs on the retrieving thread without any queue lock held.
void SetInputFocusResolver(HWND (*resolve)());
inline constexpr DWORD kFromInput = 1;
// Client-area mouse messages made from input (move, button down, up and double click; lPrivate
// kFromInput) are handed to retarget when
// they are taken, on the retrieving thread without any queue lock held: a capture taken after
// they were queued decides their window, as it would had they come in after it.
void SetMouseTargetResolver(void (*retarget)(MSG* msg));
}  // namespace kv

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_HOTKEY = 0x0080;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY;
constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

// The same name (compared without case) gives the same id, from 0xC000 to 0xFFFF; 0 for a null
// or empty name or when the ids are used up.
UINT RegisterWindowMessageA(LPCSTR name);

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// hwnd: null for every message of the thread, (HWND)-1 for thread messages only, else that
// window's. A filter of 0, 0 admits every message. Blocks until a message is there; returns 0
// for WM_QUIT, -1 for a null msg, else nonzero.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// As GetMessageA without blocking; FALSE when no message is there. PM_REMOVE takes it out.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
void PostQuitMessage(int exitCode);
// Blocks until new input arrives.
BOOL WaitMessage();
// As WaitForMultipleObjects (at most MAXIMUM_WAIT_OBJECTS - 1 handles), and also ends with
// WAIT_OBJECT_0 + count when new input of the kinds in wakeMask arrives (with waitAll: when all
// objects are signalled and such input has arrived).
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);

namespace kv {

// Gives the calling thread its queue now; false only when it cannot be made.
bool EnsureThreadQueue();
// Posts `msg` as it stands. False with ERROR_INVALID_THREAD_ID or ERROR_NOT_ENOUGH_QUOTA.
bool PostToThreadQueue(DWORD threadId, const MSG& msg);
// The same, ahead of the queued messages made from input.
bool PostToThreadQueueAheadOfInput(DWORD threadId, const MSG& msg);
// Installs the calling thread's display hook (see above); an empty poll function removes it.
void SetQueueWaitHook(int fd, std::function<DWORD()> poll);
// Called on a thread's way out: its queue goes, and posting to it fails from then on.
void DestroyThreadQueue();

}  // namespace kv
