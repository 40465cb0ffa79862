// What the window layer asks of a display back end, and how a back end feeds input back.
//
// The window layer owns the windows and their backing stores; a back end shows top-level windows
// and reports input. Every call comes from the window layer on a thread that owns windows, with
// no lock of the window layer held. Input goes back through the kv::ui::input functions, on the
// thread that polls the back end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/cursors.h"
#include "platform/ui/internal/gdi_internal.h"
#include "platform/ui/internal/screen.h"
#include "platform/ui/wndapi.h"

namespace kv::ui {

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual const char* Name() const = 0;
  virtual ScreenInfo Screen() = 0;
  // A new (hidden) top-level window at `rect` (screen coordinates); `bare` ones get no frame.
  virtual void CreateTopLevel(HWND hwnd, const RECT& rect, const std::string& title, bool bare) = 0;
  virtual void DestroyTopLevel(HWND hwnd) = 0;
  virtual void ShowTopLevel(HWND hwnd, bool show) = 0;
  virtual void MoveTopLevel(HWND hwnd, const RECT& rect) = 0;
  virtual void SetTitle(HWND hwnd, const std::string& title) = 0;
  // The window's class name as the window manager's class hint (WM_CLASS).
  virtual void SetClassHint(HWND /*hwnd*/, const std::string& /*className*/) {}
  // A window owned by another (a dialog of its frame): a window manager keeps it above its owner.
  virtual void SetOwner(HWND /*hwnd*/, HWND /*owner*/) {}
  // Asks a window manager to keep the window maximised, or no longer; nothing without one.
  virtual void SetMaximized(HWND /*hwnd*/, bool /*on*/) {}
  // Returns once a window manager has put the shown window on the screen, its place and size
  // waiting to be read by Poll (a bounded wait); at once without one.
  virtual void AwaitManaged(HWND /*hwnd*/) {}
  // Copies `dirty` (window coordinates) of the window's backing store to the screen.
  virtual void Present(HWND hwnd, const gdi::Surface& surface, const RECT& dirty) = 0;
  virtual void SetCursorShape(int systemCursorId) = 0;
  // A program's own cursor; `name` identifies the picture, which stays the same for a name.
  virtual void SetCursorPicture(const std::string& name, const CursorPicture&) { (void)name; SetCursorShape(32512); }
  // Draws no pointer over the program's windows while hidden (ShowCursor).
  virtual void SetPointerHidden(bool /*hidden*/) {}
  virtual void WarpPointer(POINT screen) = 0;
  // Confines the pointer to `screen` (null frees it); `top` is the top-level window whose input
  // goes on during the confinement (null: any of ours).
  virtual void ConfinePointer(HWND /*top*/, const RECT* /*screen*/) {}
  virtual void Beep() {}
  // A descriptor that turns readable when input waits (-1: none), and the call that reads it.
  virtual int Fd() { return -1; }
  virtual void Poll() {}

  // The system clipboard, where the display has one. ClipboardOwn(true) takes it over for this
  // process (its contents then come from clip::Offered / clip::Render), false gives it up.
  // ClipboardExternal tells whether another program holds it; ClipboardTargets and ClipboardRead
  // ask that program, waiting a bounded time and taking at most `limit` bytes.
  virtual bool ClipboardOwn(bool) { return false; }
  virtual bool ClipboardExternal() { return false; }
  virtual std::vector<std::string> ClipboardTargets() { return {}; }
  virtual bool ClipboardRead(const std::string&, std::string&, std::size_t) { return false; }
  // Other programs may drop files on the top-level window (XDND); they arrive through
  // FileDropTargetAt / PostDroppedFiles (afxole.h).
  virtual void AcceptDrops(HWND) {}
  // Asks the notification-area manager, where one owns the screen's tray selection, to embed
  // the top-level window (the XEmbed dock request); false when there is none.
  virtual bool DockInTray(HWND) { return false; }
};

// What the clipboard of this process offers to a back end that serves other programs (called on
// the thread that polls the back end).
namespace clip {
// Target names of the present contents ("UTF8_STRING" for text, registered names as they are).
std::vector<std::string> Offered();
// The bytes of a target, rendering delayed formats through their owner; false when not offered.
bool Render(const std::string& target, std::string& out);
// Another program took the clipboard: the contents of this process are dropped.
void Lost();
}  // namespace clip

// The back end in use, made on first use: KV_UI_BACKEND=headless|x11 forces one; otherwise X11
// when DISPLAY is set and the display opens, else headless.
DisplayBackend& Backend();
// Counts back-end changes, so each thread's queue hook follows the back end in use.
int BackendGeneration();

// Input from a back end. Coordinates are screen coordinates.
namespace input {
void MouseMove(POINT screen);
// button: 0 left, 1 right, 2 middle.
void MouseButton(POINT screen, int button, bool down);
void MouseWheel(POINT screen, int delta);
// The pointer left all top-level windows of the process.
void PointerLeft();
// The pointer left every window of ours for `screen`: where it went is the cursor's position now,
// as nothing further tells of it while it moves over other programs' windows.
void PointerLeft(POINT screen);
// vk: a virtual key; scan: the back end's key code; text: what the key types (UTF-8), if anything.
void Key(UINT vk, UINT scan, bool down, const std::string& text);
// The window manager moved or resized a top-level window, or asked to close it.
// `managerMaximized`: a window manager sized it as a maximised window.
void TopLevelConfigured(HWND hwnd, const RECT& rect, bool managerMaximized = false);
void TopLevelCloseRequested(HWND hwnd);
// The back end lost its picture of a window area: shown again from the backing store.
void TopLevelExposed(HWND hwnd, const RECT& rect);
}  // namespace input

}  // namespace kv::ui
