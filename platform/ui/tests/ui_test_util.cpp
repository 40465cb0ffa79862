#include "ui_test_util.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace kvtest {

namespace {
// The tests place windows at exact screen positions: they use the headless display unless a
// back end is asked for explicitly (the X11 test switches on its own).
const bool g_headless = [] {
  setenv("KV_UI_BACKEND", "headless", 0);
  return true;
}();
}  // namespace

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

std::string MsgName(UINT m) {
  static const std::map<UINT, const char*> names = {
      {WM_CREATE, "WM_CREATE"}, {WM_DESTROY, "WM_DESTROY"}, {WM_MOVE, "WM_MOVE"}, {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"}, {WM_SETFOCUS, "WM_SETFOCUS"}, {WM_KILLFOCUS, "WM_KILLFOCUS"}, {WM_ENABLE, "WM_ENABLE"},
      {WM_PAINT, "WM_PAINT"}, {WM_CLOSE, "WM_CLOSE"}, {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
      {WM_CANCELMODE, "WM_CANCELMODE"}, {WM_SETCURSOR, "WM_SETCURSOR"}, {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
      {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"}, {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
      {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"}, {WM_NCCREATE, "WM_NCCREATE"}, {WM_NCDESTROY, "WM_NCDESTROY"},
      {WM_NCCALCSIZE, "WM_NCCALCSIZE"}, {WM_NCHITTEST, "WM_NCHITTEST"}, {WM_NCPAINT, "WM_NCPAINT"},
      {WM_NCACTIVATE, "WM_NCACTIVATE"}, {WM_KEYDOWN, "WM_KEYDOWN"}, {WM_KEYUP, "WM_KEYUP"}, {WM_CHAR, "WM_CHAR"},
      {WM_TIMER, "WM_TIMER"}, {WM_MOUSEMOVE, "WM_MOUSEMOVE"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"}, {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"}, {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {WM_RBUTTONUP, "WM_RBUTTONUP"}, {WM_PARENTNOTIFY, "WM_PARENTNOTIFY"}, {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
      {WM_MOUSELEAVE, "WM_MOUSELEAVE"}, {WM_CONTEXTMENU, "WM_CONTEXTMENU"}, {WM_SETTEXT, "WM_SETTEXT"},
      {WM_GETTEXT, "WM_GETTEXT"}, {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"}, {WM_STYLECHANGING, "WM_STYLECHANGING"},
      {WM_STYLECHANGED, "WM_STYLECHANGED"}, {WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"}, {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"}};
  auto it = names.find(m);
  return it == names.end() ? "0x" + std::to_string(m) : it->second;
}

std::vector<std::string> LogOf(const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  for (auto& e : Log()) {
    std::string msg = e.substr(e.find(':') + 1);
    for (auto& w : wanted)
      if (msg == w) out.push_back(e);
  }
  return out;
}

namespace {
std::string NameOf(HWND h) {
  char buf[64] = {0};
  // The text is read directly (WM_GETTEXT would log itself).
  if (HANDLE p = GetPropA(h, "kvtest.name")) return static_cast<const char*>(p);
  (void)buf;
  return "";
}

const char* g_creating = nullptr;  // the name of the window being made (its first messages come before WM_NCCREATE)

LRESULT CALLBACK LogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (g_creating && !GetPropA(h, "kvtest.name")) SetPropA(h, "kvtest.name", const_cast<char*>(g_creating));
  std::string name = NameOf(h);
  if (!name.empty()) Log().push_back(name + ":" + MsgName(m));
  if (m == WM_NCCREATE && name == "failnc") return FALSE;
  if (m == WM_CREATE && name == "failcreate") return -1;
  return DefWindowProcA(h, m, w, l);
}
}  // namespace

LPCSTR LogClass() {
  static bool done = false;
  if (!done) {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = LogProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = "KvTestLog";
    RegisterClassA(&wc);
    done = true;
  }
  return "KvTestLog";
}

HWND MakeTop(const char* name, int x, int y, int w, int h, DWORD style) {
  g_creating = name;
  HWND r = CreateWindowExA(0, LogClass(), name, style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
  g_creating = nullptr;
  return r;
}

HWND MakeChild(HWND parent, const char* name, int x, int y, int w, int h, DWORD style, UINT id) {
  g_creating = name;
  HWND r = CreateWindowExA(0, LogClass(), name, style, x, y, w, h, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           nullptr, nullptr);
  g_creating = nullptr;
  return r;
}

namespace {
BOOL CollectTop(HWND h, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
  return TRUE;
}
}  // namespace

void UiTest::SetUp() {
  Log().clear();
  Pump();
}

void UiTest::TearDown() {
  ReleaseCapture();
  std::vector<HWND> tops;
  EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&tops));
  for (HWND h : tops) DestroyWindow(h);
  SetFocus(nullptr);
  Pump();
  Log().clear();
}

}  // namespace kvtest
