// Inside the control layer: state kept per control window, and helpers the controls share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/dlgapi.h"

namespace kv::ui {

// Registers the dialog class and every control class once per process.
void EnsureSystemClasses();

// State of one kind of control, keyed by window. Entries are made at WM_NCCREATE and dropped at
// WM_NCDESTROY; each is used only on its window's thread.
template <class T>
class ControlStates {
 public:
  T* Get(HWND h) {
    std::lock_guard lock(mu_);
    auto it = map_.find(h);
    return it == map_.end() ? nullptr : it->second.get();
  }
  T* Make(HWND h) {
    std::lock_guard lock(mu_);
    auto& slot = map_[h];
    slot = std::make_unique<T>();
    return slot.get();
  }
  void Drop(HWND h) {
    std::unique_ptr<T> gone;
    {
      std::lock_guard lock(mu_);
      auto it = map_.find(h);
      if (it == map_.end()) return;
      gone = std::move(it->second);
      map_.erase(it);
    }
  }
  // For a window procedure: makes the entry at WM_NCCREATE and drops it at WM_NCDESTROY, giving
  // null for both so they go on to DefWindowProcA; otherwise the window's entry, null if none.
  T* ForMessage(HWND h, UINT m) {
    if (m == WM_NCCREATE) {
      Make(h);
      return nullptr;
    }
    if (m == WM_NCDESTROY) {
      Drop(h);
      return nullptr;
    }
    return Get(h);
  }

 private:
  std::mutex mu_;
  std::unordered_map<HWND, std::unique_ptr<T>> map_;
};

// WM_NOTIFY with `hdr` (its sender, id and code filled in) to the control's parent.
LRESULT SendNotify(HWND from, NMHDR& hdr, UINT code);
// The cell height of the font (null: the default control font) on the window.
int FontHeight(HWND h, HFONT font);
// A control class of the window layer (double clicks as `style` says, the arrow cursor).
void RegisterControlClass(LPCSTR name, WNDPROC proc, UINT style);
// The first row shown after a wheel turn (three rows a notch) among `rows`.
int WheelRows(int top, WPARAM wParam, int rows);

// WM_COMMAND(MAKEWPARAM(id, code), control) to the control's parent (a combo box's list and
// edit notify their combo box).
LRESULT NotifyParent(HWND control, UINT code);
// The brush and colours the parent chooses for the control (WM_CTLCOLORxxx), set on `dc`.
HBRUSH ControlColours(HWND control, HDC dc, UINT ctlColorMessage);
// The control's font (WM_SETFONT), or the default dialog font.
HFONT DefaultControlFont();
int Utf8Prev(const std::string& s, int pos);
int Utf8Next(const std::string& s, int pos);
// The UTF-8 form of a WM_CHAR code point.
std::string Utf8FromCodePoint(std::uint32_t cp);

// Scroll bars: geometry, drawing and tracking shared by the control and by windows' own bars.
struct ScrollState {
  int min = 0, max = 100;
  UINT page = 0;
  int pos = 0, trackPos = 0;
  bool enabled = true;
  bool visible = true;
  void Clamp();
  int MaxPos() const;
};
void DrawScrollBar(HDC dc, const RECT& r, bool vertical, const ScrollState& s, int pressedPart);
// Parts: 0 none, 1 first arrow, 2 page before the thumb, 3 thumb, 4 page after, 5 second arrow.
int ScrollBarHit(const RECT& r, bool vertical, const ScrollState& s, POINT p);
// A press on a bar at `p` (coordinates of `r`): sends the scroll messages to `target` (lParam
// `control`) and, on the thumb, follows the mouse until the button is released. `toLocal` maps
// a message's screen point into the coordinates of `r`.
void TrackScrollBar(HWND capture, HWND target, HWND control, UINT scrollMsg, const RECT& r, bool vertical, ScrollState& s,
                    POINT p, const std::function<POINT(POINT)>& toLocal, const std::function<void()>& redraw);

// Windows' own scroll bars (WS_HSCROLL/WS_VSCROLL): drawn into the frame and tracked on clicks.
void DrawWindowScrollBars(HWND hwnd, HDC windowDc, const RECT& clientInWindow);
void TrackWindowScrollBar(HWND hwnd, int hit, POINT screen);
void DropWindowBars(HWND hwnd);

// Modal state of dialog windows (dialog.cpp).
void RegisterDialogClass();
bool DialogEnded(HWND dialog, INT_PTR* result);
void ResetDialogEnded(HWND dialog);
void SetInModalLoop(HWND dialog, bool on);

// The maximized active child of a frame's MDI client window, or null.
HWND MdiMaximizedChild(HWND frame);
// The rectangles (window coordinates) of that child's buttons in the frame's menu bar.
std::vector<RECT> MdiBarButtonRects(HWND frame);

// Menu bars of windows.
void DrawMenuBarInto(HWND hwnd, HDC windowDc, const RECT& bar);
void TrackMenuBar(HWND hwnd, POINT screen, int keyItem);
// The menu-bar item of `hwnd` whose mnemonic is `ch` (case ignored); -1 when none.
int MenuBarMnemonicItem(HWND hwnd, UINT ch);
// FALSE when the window's system menu has its close item disabled.
bool SystemCloseAllowed(HWND hwnd);
void ForgetWindowMenus(HWND hwnd);
HMENU GetWindowMenuImpl(HWND hwnd);

}  // namespace kv::ui
