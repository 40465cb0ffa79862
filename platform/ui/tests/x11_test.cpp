// The X11 back end under Xvfb: a top-level window with a child is shown on a real X server, its
// picture reaches the server, and a click sent through the server reaches the child's handler at
// the right client coordinates. Skipped only when the Xvfb program is missing.
#if defined(KV_UI_WITH_X11)

// gtest before Xlib: Xlib's macros (None, Bool...) would break gtest's templates.
#include "ui_test_util.h"

#include "platform/ui/afxdlg.h"
#include "platform/ui/menu.h"
#include "testing/outsideprogram.h"
#include "testing/peers.h"

#include <X11/Xlib.h>

#include "x11_util.h"
#include <X11/Xutil.h>
#include <X11/keysym.h>
#if defined(KV_UI_WITH_XFIXES)
#include <X11/extensions/Xfixes.h>

#include "platform/ui/cursors.h"
#endif

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <vector>
#include <csignal>
#include <fcntl.h>
#include <X11/Xatom.h>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

extern char** environ;

namespace {

// A top-level window of a class registered for it (again is harmless); `owner` owns it.
HWND TopWindow(WNDPROC proc, const char* className, const char* title, DWORD style, const RECT& r, HWND owner = nullptr) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top, owner, nullptr, nullptr, nullptr);
}

using kvtest::PumpUntil;

struct ClickSeen {
  HWND hwnd = nullptr;
  int x = -1, y = -1;
} g_click;

LRESULT CALLBACK X11Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN) g_click = ClickSeen{h, GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    bool child = GetWindowLongA(h, GWL_STYLE) & WS_CHILD;
    HBRUSH b = CreateSolidBrush(child ? RGB(0, 0, 255) : RGB(255, 255, 0));
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}


// Each test runs against its own virtual X server with the X11 backend selected; skipped where
// the server is not installed.
class X11Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string program = kvtest::XvfbServer::FindProgram("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server.Start(program)) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
  }

  kvtest::XvfbServer server;
};

}  // namespace

TEST_F(X11Backend, ShowsWindowsAndDeliversAClickToTheChild) {
  EXPECT_STREQ(kv::ui::BackendName(), "x11");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);

  WNDCLASSA wc{};
  wc.lpfnWndProc = X11Proc;
  wc.lpszClassName = "KvX11Test";
  RegisterClassA(&wc);
  HWND top = CreateWindowExA(0, "KvX11Test", "kvtest x11", WS_OVERLAPPED | WS_VISIBLE, 20, 10, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "KvX11Test", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, 40, 30, 100, 60, top, nullptr, nullptr, nullptr);
  ASSERT_TRUE(top && child);

  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  Window xw = 0;
  ASSERT_TRUE(PumpUntil([&] {
    xw = kvtest::FindTopByName(probe, "kvtest x11");
    XWindowAttributes a{};
    return xw && XGetWindowAttributes(probe, xw, &a) && a.map_state == IsViewable;
  }));
  // What the child painted is on the server: (50, 40) in the window lies in the child.
  auto pixelAt = [&](int x, int y) {
    XImage* img = XGetImage(probe, xw, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long px = img ? XGetPixel(img, 0, 0) : 0;
    if (img) XDestroyImage(img);
    return px & 0xFFFFFF;
  };
  EXPECT_TRUE(PumpUntil([&] { return pixelAt(50, 40) == 0x0000FF; })) << std::hex << pixelAt(50, 40);
  EXPECT_EQ(pixelAt(5, 5), 0xFFFF00u);
  EXPECT_EQ(pixelAt(40, 30), 0x000000u);  // the child's border

  // A click through the X server at (48, 40) of the top-level window: (7, 9) in the child's client
  // area, inside its one-pixel border.
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = probe;
    ev.xbutton.window = xw;
    ev.xbutton.root = DefaultRootWindow(probe);
    ev.xbutton.x = 48;
    ev.xbutton.y = 40;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    XSendEvent(probe, xw, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
  }
  XFlush(probe);
  ASSERT_TRUE(PumpUntil([] { return g_click.hwnd != nullptr; }));
  EXPECT_EQ(g_click.hwnd, child);
  EXPECT_EQ(g_click.x, 7);
  EXPECT_EQ(g_click.y, 9);

  DestroyWindow(top);
  XCloseDisplay(probe);
  kv::ui::SelectBackendForTesting("headless");
}

// Without a window manager nothing else keeps owned windows above their owner: an owner shown
// after the window it owns leaves that one above it on the server, where clicks find it too.
TEST_F(X11Backend, WithoutAWindowManagerAnOwnerShownLaterStaysBelowTheWindowItOwns) {
  HWND owner = TopWindow(X11Proc, "KvX11Test", "kvtest owner", WS_OVERLAPPED, RECT{20, 10, 320, 210});
  HWND owned = TopWindow(X11Proc, "KvX11Test", "kvtest owned", WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{60, 40, 200, 140}, owner);
  ASSERT_TRUE(owner && owned);
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  auto viewable = [&](const char* name) {
    Window w = kvtest::FindTopByName(probe, name);
    XWindowAttributes a{};
    return w != 0 && XGetWindowAttributes(probe, w, &a) && a.map_state == IsViewable;
  };
  ASSERT_TRUE(PumpUntil([&] { return viewable("kvtest owned"); }));
  ShowWindow(owner, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return viewable("kvtest owner"); }));
  // The root's children from the bottom up.
  auto stacking = [&] {
    const Window a = kvtest::FindTopByName(probe, "kvtest owner"), b = kvtest::FindTopByName(probe, "kvtest owned");
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    int ownerAt = -1, ownedAt = -1;
    if (XQueryTree(probe, DefaultRootWindow(probe), &root, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n; ++i) {
        if (kids[i] == a) ownerAt = static_cast<int>(i);
        if (kids[i] == b) ownedAt = static_cast<int>(i);
      }
      if (kids) XFree(kids);
    }
    return std::pair{ownerAt, ownedAt};
  };
  EXPECT_TRUE(PumpUntil([&] {
    const auto [ownerAt, ownedAt] = stacking();
    return ownerAt >= 0 && ownedAt > ownerAt;
  })) << "the owner covers the window it owns";
  EXPECT_EQ(WindowFromPoint(POINT{100, 80}), owned);
  DestroyWindow(owner);
  XCloseDisplay(probe);
  kv::ui::SelectBackendForTesting("headless");
}

TEST_F(X11Backend, RealDialogTakesAClickOnOkAndShowsItsGermanTexts) {
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "kvtest dialog";
  t.x = 20, t.y = 20, t.cx = 200, t.cy = 80;
  auto item = [](UINT id, const char* cls, const char* text, DWORD style, int x, int y, int cx, int cy) {
    kv::ui::DialogItemTemplate it;
    it.id = id, it.className = cls, it.text = text, it.style = WS_CHILD | WS_VISIBLE | style;
    it.x = x, it.y = y, it.cx = cx, it.cy = cy;
    return it;
  };
  t.items = {item(10, "STATIC", "Überblendung für Änderungen:", SS_LEFT, 8, 8, 184, 10),
             item(11, "EDIT", "Grüße aus Köln", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 22, 184, 13),
             item(IDOK, "BUTTON", "Übernehmen", BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 58, 64, 14),
             item(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 130, 58, 62, 14)};
  CDialog dlg;
  dlg.InitModalIndirect(&t);

  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  std::string png = (std::filesystem::temp_directory_path() / "kvui_x11_dialog.png").string();
  if (const char* dir = std::getenv("KV_TEST_BUILD_DIR")) png = std::string(dir) + "/kvui_x11_dialog.png";
  int waits = 0;
  bool clicked = false;
  int inkInStatic = 0, serverInk = 0;
  kv::ui::testing::SetModalDriver([&](HWND d) {
    if (++waits > 4000) return false;  // generous: about 20 s
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (clicked) return true;
    Window xw = kvtest::FindTopByName(probe, "kvtest dialog");
    XWindowAttributes a{};
    if (!xw || !XGetWindowAttributes(probe, xw, &a) || a.map_state != IsViewable) return true;
    HWND label = GetDlgItem(d, 10);
    RECT lr, dr;
    GetWindowRect(label, &lr);
    GetWindowRect(d, &dr);
    // The label's text has reached the server: dark pixels in its area.
    XImage* img = XGetImage(probe, xw, lr.left - dr.left, lr.top - dr.top, lr.right - lr.left, lr.bottom - lr.top, AllPlanes, ZPixmap);
    if (!img) return true;
    serverInk = 0;
    for (int y = 0; y < lr.bottom - lr.top; ++y)
      for (int x = 0; x < lr.right - lr.left; ++x)
        if ((XGetPixel(img, x, y) & 0xFF) < 0x60) ++serverInk;
    XDestroyImage(img);
    if (serverInk < 20) return true;
    for (int y = 0; y < lr.bottom - lr.top; ++y)
      for (int x = 0; x < lr.right - lr.left; ++x)
        if ((kv::ui::GetWindowPixel(label, x, y) & 0xFF) < 0x60) ++inkInStatic;
    EXPECT_TRUE(kv::ui::WriteWindowPng(d, png.c_str()));
    // A click on the OK button through the X server.
    RECT br;
    GetWindowRect(GetDlgItem(d, IDOK), &br);
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent ev{};
      ev.xbutton.type = type;
      ev.xbutton.display = probe;
      ev.xbutton.window = xw;
      ev.xbutton.root = DefaultRootWindow(probe);
      ev.xbutton.x = (br.left + br.right) / 2 - dr.left;
      ev.xbutton.y = (br.top + br.bottom) / 2 - dr.top;
      ev.xbutton.button = Button1;
      ev.xbutton.same_screen = True;
      XSendEvent(probe, xw, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    XFlush(probe);
    clicked = true;
    return true;
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_TRUE(clicked);
  EXPECT_GT(inkInStatic, 20);
  EXPECT_GT(serverInk, 20);
  EXPECT_TRUE(std::filesystem::exists(png));
  XCloseDisplay(probe);
  kv::ui::SelectBackendForTesting("headless");
}

TEST_F(X11Backend, GermanKeyboardTypesWholeTextAndDeadKeysComposeThroughTheInputMethod) {
  for (const char* tool : {"setxkbmap", "xdotool"})
    if (kvtest::XvfbServer::FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  ASSERT_EQ(kvtest::RunTool({"setxkbmap", "de"}, server.Name(), "", nullptr), 0);

  HWND top = CreateWindowExA(0, "STATIC", "kvtest keys", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr, nullptr, nullptr);
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 300, 24, top, nullptr, nullptr, nullptr);
  ASSERT_TRUE(top && edit);
  SetFocus(edit);
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  Window xw = 0;
  ASSERT_TRUE(PumpUntil([&] {
    xw = kvtest::FindTopByName(probe, "kvtest keys");
    XWindowAttributes a{};
    return xw && XGetWindowAttributes(probe, xw, &a) && a.map_state == IsViewable;
  }));
  // No window manager: the keyboard goes to our window because the test says so.
  XSetInputFocus(probe, xw, RevertToParent, CurrentTime);
  XSync(probe, False);
  auto text = [&] {
    char buf[128] = {0};
    GetWindowTextA(edit, buf, sizeof buf);
    return std::string(buf);
  };
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"xdotool", "type", "--delay", "30", "Bässe 2 €"}, "Bässe 2 €"},
      // A dead key waits for the next key and makes one character with it.
      {{"xdotool", "key", "--delay", "30", "dead_circumflex", "a", "dead_acute", "e"}, "Bässe 2 €âé"},
  };
  for (const auto& c : cases) {
    pid_t pid = kvtest::StartTool(c.args, server.Name());
    ASSERT_NE(pid, 0);
    // The events are taken as they come, while the tool types.
    int status = -1;
    bool ended = PumpUntil([&] {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return true;
      }
      return false;
    });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(PumpUntil([&] { return text() == c.expected; })) << "got \"" << text() << "\"";
  }
  DestroyWindow(top);
  XCloseDisplay(probe);
  kv::ui::SelectBackendForTesting("headless");
}

// The server gives a key to the window it was typed into, which may be gone by the time the
// key is read: a short-lived window under the pointer took the release of Ctrl. The release
// still counts, or every later letter would be taken with Ctrl (Alt and a letter opening no menu).
TEST_F(X11Backend, AKeyReleasedIntoAWindowThatHasGoneIsStillReleased) {
  HWND top = CreateWindowExA(0, "STATIC", "kvtest stays", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND brief = CreateWindowExA(0, "STATIC", "kvtest brief", WS_OVERLAPPED | WS_VISIBLE, 320, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(top && brief);
  SetFocus(top);
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  Window xw = 0;
  ASSERT_TRUE(PumpUntil([&] {
    xw = kvtest::FindTopByName(probe, "kvtest brief");
    XWindowAttributes a{};
    return xw && XGetWindowAttributes(probe, xw, &a) && a.map_state == IsViewable;
  }));
  const auto sendKey = [&](int type, KeySym sym, unsigned state) {
    XEvent ev{};
    ev.xkey.type = type;
    ev.xkey.display = probe;
    ev.xkey.window = xw;
    ev.xkey.root = DefaultRootWindow(probe);
    ev.xkey.keycode = XKeysymToKeycode(probe, sym);
    ev.xkey.state = state;
    ev.xkey.same_screen = True;
    XSendEvent(probe, xw, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    XSync(probe, False);
  };
  sendKey(KeyPress, XK_Control_L, 0);
  ASSERT_TRUE(PumpUntil([] { return GetAsyncKeyState(VK_CONTROL) < 0; }));
  // The release is on its way to us when the window goes.
  sendKey(KeyRelease, XK_Control_L, ControlMask);
  DestroyWindow(brief);
  EXPECT_TRUE(PumpUntil([] { return GetAsyncKeyState(VK_CONTROL) >= 0; }));
  DestroyWindow(top);
  XCloseDisplay(probe);
  kv::ui::SelectBackendForTesting("headless");
}

TEST(XvfbServer, ServersStartedTogetherEachGetADisplayOfTheirOwn) {
  if (kvtest::XvfbServer::FindProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  constexpr int kServers = 4;
  std::vector<kvtest::XvfbServer> servers(kServers);
  std::vector<int> started(kServers, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kServers; ++i) threads.emplace_back([&, i] { started[i] = servers[i].Start() ? 1 : 0; });
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  for (int i = 0; i < kServers; ++i) {
    ASSERT_TRUE(started[i]) << i;
    names.insert(servers[i].Name());
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kServers));
  // Each display is its own server: stopping one leaves the others serving.
  servers[0].Stop();
  for (int i = 1; i < kServers; ++i) {
    Display* d = XOpenDisplay(servers[i].Name().c_str());
    EXPECT_TRUE(d) << servers[i].Name();
    if (d) XCloseDisplay(d);
  }
}

// A confined pointer stays inside its rectangle on the server too: a probe that warps it out
// finds it at the edge, and once it is freed the warp takes it anywhere.
TEST_F(X11Backend, ClipCursorConfinesThePointerOnTheServer) {
  HWND top = TopWindow(X11Proc, "KvX11ClipTest", "kvtest clip", WS_OVERLAPPED | WS_VISIBLE, RECT{20, 10, 320, 210});
  ASSERT_TRUE(top);
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  Window xw = 0;
  ASSERT_TRUE(PumpUntil([&] {
    xw = kvtest::FindTopByName(probe, "kvtest clip");
    XWindowAttributes a{};
    return xw && XGetWindowAttributes(probe, xw, &a) && a.map_state == IsViewable;
  }));
  auto pointer = [&] {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(probe, DefaultRootWindow(probe), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return POINT{rx, ry};
  };
  const RECT band{60, 80, 200, 81};
  SetCursorPos(100, 80);
  ASSERT_TRUE(ClipCursor(&band));
  XWarpPointer(probe, None, DefaultRootWindow(probe), 0, 0, 0, 0, 500, 300);
  XSync(probe, False);
  POINT p = pointer();
  EXPECT_EQ(p.y, 80);
  EXPECT_EQ(p.x, 199);
  ClipCursor(nullptr);
  kv::ui::testing::PumpMessages();
  XWarpPointer(probe, None, DefaultRootWindow(probe), 0, 0, 0, 0, 500, 300);
  XSync(probe, False);
  p = pointer();
  EXPECT_EQ(p.x, 500);
  EXPECT_EQ(p.y, 300);
  DestroyWindow(top);
  XCloseDisplay(probe);
  // The back end goes while its server still runs.
  kv::ui::SelectBackendForTesting("headless");
}

#if defined(KV_UI_WITH_XFIXES)
// A cursor made from a registered picture reaches the server: its size, hot spot and the two
// colours with transparency around them.
// A shown top-level window of a class of its own with the pointer over it; null when the server
// never shows it.
HWND ShowUnderPointer(Display* probe, const char* className, const char* title) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = X11Proc;
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  HWND top = CreateWindowExA(0, className, title, WS_OVERLAPPED | WS_VISIBLE, 20, 10, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
  if (top == nullptr) return nullptr;
  Window xw = 0;
  if (!PumpUntil([&] {
        xw = kvtest::FindTopByName(probe, title);
        XWindowAttributes a{};
        return xw && XGetWindowAttributes(probe, xw, &a) && a.map_state == IsViewable;
      }))
    return nullptr;
  XWarpPointer(probe, None, xw, 0, 0, 0, 0, 100, 100);
  XFlush(probe);
  return top;
}

TEST_F(X11Backend, PictureCursorIsShownWithItsHotSpot) {
  kv::ui::CursorPicture pic;
  pic.argb.assign(32 * 32, 0);
  for (int i = 0; i < 10; ++i) pic.argb[static_cast<size_t>(i * 32 + 2)] = 0xFF000000u;  // black column
  for (int i = 0; i < 10; ++i) pic.argb[static_cast<size_t>(i * 32 + 3)] = 0xFFFFFFFFu;  // white beside it
  pic.hotSpot = {2, 9};
  ASSERT_TRUE(kv::ui::RegisterCursorResource("KvX11TestCursor", pic));
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  HWND top = ShowUnderPointer(probe, "KvX11CursorTest", "kvtest cursor");
  ASSERT_TRUE(top);
  HCURSOR before = SetCursor(LoadCursorA(reinterpret_cast<HINSTANCE>(1), "KvX11TestCursor"));
  XFixesCursorImage* img = nullptr;
  EXPECT_TRUE(PumpUntil([&] {
    if (img) XFree(img);
    img = XFixesGetCursorImage(probe);
    return img && img->width == 32 && img->xhot == 2 && img->yhot == 9;
  }));
  ASSERT_TRUE(img);
  auto at = [&](int x, int y) { return static_cast<std::uint32_t>(img->pixels[y * img->width + x]); };
  EXPECT_EQ(at(2, 5), 0xFF000000u);
  EXPECT_EQ(at(3, 5), 0xFFFFFFFFu);
  EXPECT_EQ(at(10, 5) >> 24, 0u);
  EXPECT_EQ(at(2, 20) >> 24, 0u);
  XFree(img);
  SetCursor(before);
  DestroyWindow(top);
  XCloseDisplay(probe);
  kv::ui::SelectBackendForTesting("headless");
}

// A hidden pointer is an empty cursor over our windows; shown again, it is the window's cursor.
TEST_F(X11Backend, AHiddenPointerDrawsNothingUntilShownAgain) {
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  HWND top = ShowUnderPointer(probe, "KvX11HiddenPointer", "kvtest hidden pointer");
  ASSERT_TRUE(top);
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  auto visible = [&] {
    XFixesCursorImage* img = XFixesGetCursorImage(probe);
    if (img == nullptr) return false;
    bool any = false;
    for (int i = 0; i < img->width * img->height; ++i) any = any || (img->pixels[i] >> 24) != 0;
    XFree(img);
    return any;
  };
  ASSERT_TRUE(PumpUntil(visible));
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_TRUE(PumpUntil([&] { return !visible(); }));
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_TRUE(PumpUntil(visible));
  DestroyWindow(top);
  XCloseDisplay(probe);
  kv::ui::SelectBackendForTesting("headless");
}
#endif

namespace {
std::vector<WPARAM> g_sizeKinds;
LRESULT CALLBACK SizeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SIZE) g_sizeKinds.push_back(w);
  return DefWindowProcA(h, m, w, l);
}
}  // namespace

// Another program (a window manager, xdotool) sizing a maximised window makes it a normal window
// of that size, which is the size kept; the server's news of our own earlier moves, arriving
// after the window was maximised, changes nothing.
TEST_F(X11Backend, MaximisedWindowSizedFromOutsideBecomesNormal) {
  HWND top = TopWindow(SizeProc, "KvX11SizeTest", "kvtest size", WS_OVERLAPPEDWINDOW, RECT{20, 10, 320, 210});
  ASSERT_TRUE(top);
  // Moves in a row, then maximised at once: the older moves' notices come in afterwards.
  for (int i = 0; i < 5; ++i) SetWindowPos(top, nullptr, 20 + i, 10, 300 + i, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(top, SW_SHOWMAXIMIZED);
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  Window xw = 0;
  auto xsize = [&] {
    XWindowAttributes a{};
    XGetWindowAttributes(probe, xw, &a);
    return std::make_pair(a.width, a.height);
  };
  ASSERT_TRUE(PumpUntil([&] {
    xw = kvtest::FindTopByName(probe, "kvtest size");
    XWindowAttributes a{};
    return xw && XGetWindowAttributes(probe, xw, &a) && a.map_state == IsViewable;
  }));
  EXPECT_TRUE(PumpUntil([&] { return xsize() == std::make_pair(640, 480); }));
  for (int i = 0; i < 20; ++i) kv::ui::testing::PumpMessages();
  EXPECT_TRUE(IsZoomed(top));
  RECT r{};
  GetWindowRect(top, &r);
  EXPECT_EQ(r.right - r.left, 640);

  g_sizeKinds.clear();
  XResizeWindow(probe, xw, 400, 300);
  XFlush(probe);
  ASSERT_TRUE(PumpUntil([&] {
    GetWindowRect(top, &r);
    return r.right - r.left == 400 && r.bottom - r.top == 300;
  }));
  EXPECT_FALSE(IsZoomed(top));
  ASSERT_FALSE(g_sizeKinds.empty());
  EXPECT_EQ(g_sizeKinds.back(), static_cast<WPARAM>(SIZE_RESTORED));
  WINDOWPLACEMENT wp{};
  ASSERT_TRUE(GetWindowPlacement(top, &wp));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(wp.rcNormalPosition.right - wp.rcNormalPosition.left, 400);
  EXPECT_EQ(wp.rcNormalPosition.bottom - wp.rcNormalPosition.top, 300);
  // Maximised again from here, it comes back to this size.
  ShowWindow(top, SW_SHOWMAXIMIZED);
  ShowWindow(top, SW_RESTORE);
  GetWindowRect(top, &r);
  EXPECT_EQ(r.right - r.left, 400);
  DestroyWindow(top);
  XCloseDisplay(probe);
  kv::ui::SelectBackendForTesting("headless");
}

TEST_F(X11Backend, ThePopupMenuShowsItsWidestLabelWhole) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "KvMenuX11Owner";
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(0, "KvMenuX11Owner", "menu owner", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner);
  // Labels as the programs' menus carry them; each widest in turn, with and without a key.
  struct Case {
    const char* widest;
    const char* other;
  } cases[] = {
      {"Schleifen-Explorer…", "&Neu"},
      {"&Globale Optionen…\tStrg+G", "Öffnen"},
      {"Restore WWW", "Option"},
  };
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  // The rightmost column (relative to x0) within [x0, x1) x [y0, y1) of the screen whose pixel
  // differs from `background`; -1 when there is none.
  auto inkRight = [&](int x0, int y0, int x1, int y1, unsigned long background) {
    XImage* img = XGetImage(probe, DefaultRootWindow(probe), x0, y0, static_cast<unsigned>(x1 - x0),
                            static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!img) return -1;
    int right = -1;
    for (int x = 0; x < x1 - x0; ++x)
      for (int y = 0; y < y1 - y0; ++y)
        if ((XGetPixel(img, x, y) & 0xFFFFFF) != background) right = x;
    XDestroyImage(img);
    return right;
  };
  COLORREF menuColour = GetSysColor(COLOR_MENU);
  unsigned long background = (static_cast<unsigned long>(GetRValue(menuColour)) << 16) |
                             (static_cast<unsigned long>(GetGValue(menuColour)) << 8) | GetBValue(menuColour);
  for (const Case& c : cases) {
    HMENU m = CreatePopupMenu();
    AppendMenuA(m, MF_STRING, 1, c.other);
    AppendMenuA(m, MF_STRING, 2, c.widest);
    std::string label = std::string(c.widest).substr(0, std::string(c.widest).find('\t'));
    // Where the label's ink ends when nothing cuts it: drawn alone into a bitmap.
    HDC screen = GetDC(owner);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 400, 30);
    HGDIOBJ ob = SelectObject(mem, bmp);
    HGDIOBJ of = SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
    RECT all{0, 0, 400, 30};
    FillRect(mem, &all, GetSysColorBrush(COLOR_MENU));
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, GetSysColor(COLOR_MENUTEXT));
    DrawTextA(mem, label.c_str(), -1, &all, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    int whole = -1;
    for (int x = 0; x < 400; ++x)
      for (int y = 0; y < 30; ++y)
        if (GetPixel(mem, x, y) != menuColour) whole = x;
    SelectObject(mem, of);
    SelectObject(mem, ob);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(owner, screen);
    ASSERT_GT(whole, 20) << c.widest;

    int shown = -1, waits = 0;
    kv::ui::testing::SetModalDriver([&](HWND menu) {
      RECT r;
      GetWindowRect(menu, &r);
      // The second item's text starts 20 px into its box, which starts 3 px in; the key column
      // (when there is one) lies further right, so only the label's own columns are read.
      int left = r.left + 3 + 20, top = r.top + 3 + 18;
      int right = std::string(c.widest).find('\t') == std::string::npos ? r.right - 3 : left + whole + 12;
      shown = inkRight(left, top, right, top + 18, background);
      // The picture may not have reached the server yet, or not all of it.
      if (shown != whole && ++waits < 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
      }
      return false;
    });
    TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner, nullptr);
    kv::ui::testing::SetModalDriver(nullptr);
    EXPECT_EQ(shown, whole) << c.widest;
    DestroyMenu(m);
  }
  DestroyWindow(owner);
  XCloseDisplay(probe);
  kv::ui::SelectBackendForTesting("headless");
}

// Under a window manager (openbox, started on the test's own display): a maximised window is
// framed within the work area and stays maximised, and an owned window is transient for its
// owner and stays above it when the owner is clicked.
TEST_F(X11Backend, UnderAWindowManagerMaximisedFitsAndOwnedWindowsStayAboveTheirOwner) {
  const std::string openbox = kvtest::XvfbServer::FindProgram("openbox");
  const std::string xdotool = kvtest::XvfbServer::FindProgram("xdotool");
  if (openbox.empty() || xdotool.empty()) {
    KV_MISSING_PEER("openbox or xdotool is not installed");
  }
  const std::string display = "DISPLAY=" + server.Name();
  std::vector<std::string> env = {display, "HOME=" + std::filesystem::temp_directory_path().string()};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(openbox.c_str()), nullptr};
  pid_t wm = 0;
  ASSERT_EQ(posix_spawn(&wm, openbox.c_str(), &quiet, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&quiet);
  struct EndWm {
    pid_t pid;
    ~EndWm() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } endWm{wm};
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  const Window root = DefaultRootWindow(probe);
  auto rootHas = [&](const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool there = XGetWindowProperty(probe, root, XInternAtom(probe, name, False), 0, 1, False, AnyPropertyType, &type, &format,
                                          &n, &after, &data) == Success && n > 0;
    if (data) XFree(data);
    return there;
  };
  ASSERT_TRUE(PumpUntil([&] { return rootHas("_NET_SUPPORTING_WM_CHECK") && rootHas("_NET_WORKAREA"); }, 10000)) << "openbox did not start";
  // The screen as it stands now, with its manager.
  ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right - work.left, 640);

  HWND frame = TopWindow(DefWindowProcA, "KvX11ManagedTest", "kvtest managed", WS_OVERLAPPEDWINDOW, RECT{20, 10, 320, 210});
  ASSERT_TRUE(frame);
  ShowWindow(frame, SW_SHOWMAXIMIZED);
  Window xframe = 0;
  // The client with the manager's frame lies within the screen.
  auto placed = [&](int* top, int* bottom) {
    XWindowAttributes a{};
    Window child = 0;
    int x = 0, y = 0;
    if (!xframe || !XGetWindowAttributes(probe, xframe, &a) || a.map_state != IsViewable) return false;
    XTranslateCoordinates(probe, xframe, root, 0, 0, &x, &y, &child);
    *top = y;
    *bottom = y + a.height;
    return true;
  };
  int top = 0, bottom = 0;
  auto framed = [&] {
    xframe = kvtest::FindAnyByName(probe, "kvtest managed");
    return placed(&top, &bottom) && top > 0;
  };
  // Now and then (about one start in ten) a window shown right after the manager came up is
  // left without its frame; shown again, it gets one.
  if (!PumpUntil(framed, 600)) {
    ShowWindow(frame, SW_HIDE);
    ShowWindow(frame, SW_SHOWMAXIMIZED);
  }
  ASSERT_TRUE(PumpUntil(framed)) << "the manager did not frame the window";
  // The window takes the place the manager gave it (its notices may come in more than one step).
  RECT r{};
  EXPECT_TRUE(PumpUntil([&] {
    GetWindowRect(frame, &r);
    return placed(&top, &bottom) && r.top == top && r.bottom == bottom;
  })) << r.top << " " << r.bottom << " on the server " << top << " " << bottom;
  EXPECT_LE(bottom, 480) << "from " << top;
  EXPECT_TRUE(IsZoomed(frame)) << "the manager's fitting keeps it maximised";

  HWND owned = TopWindow(DefWindowProcA, "KvX11ManagedTest", "kvtest owned", WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{100, 100, 300, 220},
                         frame);
  ASSERT_TRUE(owned);
  ShowWindow(owned, SW_SHOW);
  Window xowned = 0;
  ASSERT_TRUE(PumpUntil([&] {
    xowned = kvtest::FindAnyByName(probe, "kvtest owned");
    XWindowAttributes a{};
    return xowned && XGetWindowAttributes(probe, xowned, &a) && a.map_state == IsViewable;
  }));
  Window transientFor = 0;
  ASSERT_TRUE(XGetTransientForHint(probe, xowned, &transientFor));
  EXPECT_EQ(transientFor, xframe);
  // The manager's stacking, bottom to top: the owned window above its owner.
  auto ownedAbove = [&] {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    int frameAt = -1, ownedAt = -1;
    if (XGetWindowProperty(probe, root, XInternAtom(probe, "_NET_CLIENT_LIST_STACKING", False), 0, 1024, False, XA_WINDOW, &type,
                           &format, &n, &after, &data) == Success && data) {
      const Window* list = reinterpret_cast<const Window*>(data);
      for (unsigned long i = 0; i < n; ++i) {
        if (list[i] == xframe) frameAt = static_cast<int>(i);
        if (list[i] == xowned) ownedAt = static_cast<int>(i);
      }
    }
    if (data) XFree(data);
    return frameAt >= 0 && ownedAt > frameAt;
  };
  ASSERT_TRUE(PumpUntil(ownedAbove));
  // A click on the owner, away from the owned window.
  const std::string click = display + " " + xdotool + " mousemove 600 400 click 1";
  ASSERT_EQ(kvtest::System(click), 0);
  for (int i = 0; i < 50; ++i) {
    kv::ui::testing::PumpMessages();
    XSync(probe, False);
  }
  EXPECT_TRUE(ownedAbove()) << "the owner came over its owned window";
  DestroyWindow(owned);
  DestroyWindow(frame);
  XCloseDisplay(probe);
  kv::ui::SelectBackendForTesting("headless");
}

#endif
