// Notification-area icons on a real X server: docked into a running tray manager, or standing
// alone when there is none; clicks sent through the server reach the owner.
#if defined(KV_UI_WITH_X11)

// gtest before Xlib: Xlib's macros would break gtest's templates.
#include "ui_test_util.h"

#include "platform/ui/shellapi.h"

#include <X11/Xlib.h>

#include "x11_util.h"

#include <signal.h>
#include <sys/wait.h>

#include <vector>

namespace {

using kvtest::PumpUntil;

std::vector<LPARAM> g_mouse;
// Asking about our icon window after it is gone is expected to fail.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }
LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == 0x8001 && l != WM_MOUSEMOVE) g_mouse.push_back(l);
  return DefWindowProcA(h, m, w, l);
}

class X11Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string program = kvtest::XvfbServer::FindProgram("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    xdotool = kvtest::XvfbServer::FindProgram("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(server.Start(program)) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
    probe = XOpenDisplay(server.Name().c_str());
    ASSERT_TRUE(probe);
    previousHandler = XSetErrorHandler(IgnoreXErrors);
    static bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = OwnerProc;
      wc.lpszClassName = "KvTrayOwner";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    owner = CreateWindowExA(0, "KvTrayOwner", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_mouse.clear();
  }
  void TearDown() override {
    if (owner) DestroyWindow(owner);
    if (trayer > 0) {
      kill(trayer, SIGTERM);
      waitpid(trayer, nullptr, 0);
    }
    if (probe) {
      XSync(probe, False);
      XCloseDisplay(probe);
      XSetErrorHandler(previousHandler);
    }
    kv::ui::SelectBackendForTesting("headless");
  }
  bool Add(const char* tip) {
    NOTIFYICONDATAA d{};
    d.cbSize = sizeof d;
    d.hWnd = owner;
    d.uFlags = NIF_MESSAGE | NIF_TIP;
    d.uCallbackMessage = 0x8001;
    kv::ui::SetNotifyTip(d, tip);
    return Shell_NotifyIconA(NIM_ADD, &d) != FALSE;
  }
  bool Remove() {
    NOTIFYICONDATAA d{};
    d.hWnd = owner;
    return Shell_NotifyIconA(NIM_DELETE, &d) != FALSE;
  }
  // Clicks (or double-clicks) at the centre of an X window through the server.
  void ClickX(Window w, int button, int repeat, int x = 8) {
    std::string id = std::to_string(w);
    std::string output;
    ASSERT_EQ(kvtest::RunTool({xdotool, "mousemove", "--window", id, std::to_string(x), "8"}, server.Name(), "", &output), 0);
    ASSERT_EQ(kvtest::RunTool({xdotool, "click", "--repeat", std::to_string(repeat), "--delay", "60", std::to_string(button)},
                              server.Name(), "", &output),
              0);
  }
  kvtest::XvfbServer server;
  std::string xdotool;
  Display* probe = nullptr;
  HWND owner = nullptr;
  pid_t trayer = 0;
  int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
};

}  // namespace

TEST_F(X11Tray, IconDocksIntoTheTrayAndTakesClicks) {
  std::string program = kvtest::XvfbServer::FindProgram("trayer");
  if (program.empty()) GTEST_SKIP() << "trayer is not installed";
  trayer = kvtest::StartTool({program, "--edge", "top", "--align", "right", "--widthtype", "request", "--expand", "true",
                              "--height", "24", "--SetDockType", "false"},
                             server.Name());
  ASSERT_GT(trayer, 0);
  Atom selection = XInternAtom(probe, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(probe))).c_str(), False);
  ASSERT_TRUE(PumpUntil([&] { return XGetSelectionOwner(probe, selection) != 0; })) << "trayer took no tray selection";

  ASSERT_TRUE(Add("Posteingang"));
  Window icon = 0;
  ASSERT_TRUE(PumpUntil([&] {
    // Ours is the window titled with the tip; docked, it sits inside the tray's windows.
    icon = kvtest::FindAnyByName(probe, "Posteingang");
    // Docked: it now lies inside the tray manager's own top-level window.
    return icon && kvtest::TopOf(probe, icon) != icon && kvtest::PidOf(probe, kvtest::TopOf(probe, icon)) == trayer;
  })) << "the icon was not docked";
  XWindowAttributes a{};
  ASSERT_TRUE(PumpUntil([&] { return XGetWindowAttributes(probe, icon, &a) && a.map_state == IsViewable; }));
  // The tray gives the icon a square of its panel's height (less its own border).
  ASSERT_TRUE(PumpUntil([&] { return XGetWindowAttributes(probe, icon, &a) && a.width == a.height; }))
      << "icon " << a.width << "x" << a.height;
  EXPECT_GE(a.height, 20);
  EXPECT_LE(a.height, 24);

  ClickX(icon, 1, 2, a.width / 2);
  ASSERT_TRUE(PumpUntil([] { return std::find(g_mouse.begin(), g_mouse.end(), WM_LBUTTONDBLCLK) != g_mouse.end(); }));
  g_mouse.clear();
  ClickX(icon, 3, 1, a.width / 2);
  ASSERT_TRUE(PumpUntil([] { return !g_mouse.empty() && g_mouse.front() == WM_RBUTTONDOWN; }));

  ASSERT_TRUE(Remove());
  EXPECT_TRUE(PumpUntil([&] {
    XWindowAttributes gone{};
    return kvtest::TopOf(probe, icon) == 0 || !XGetWindowAttributes(probe, icon, &gone);
  }));
}

TEST_F(X11Tray, WithoutATrayTheIconIsAWindowTitledWithItsTip) {
  ASSERT_TRUE(Add("Postharbor – 3 neue Nachrichten"));
  Window icon = 0;
  ASSERT_TRUE(PumpUntil([&] {
    icon = kvtest::FindTopByName(probe, "Postharbor – 3 neue Nachrichten");
    XWindowAttributes a{};
    return icon && XGetWindowAttributes(probe, icon, &a) && a.map_state == IsViewable;
  }));
  ClickX(icon, 1, 2);
  ASSERT_TRUE(PumpUntil([] { return std::find(g_mouse.begin(), g_mouse.end(), WM_LBUTTONDBLCLK) != g_mouse.end(); }));
  g_mouse.clear();
  ClickX(icon, 3, 1);
  ASSERT_TRUE(PumpUntil([] { return !g_mouse.empty() && g_mouse.front() == WM_RBUTTONDOWN; }));
  ASSERT_TRUE(Remove());
  EXPECT_TRUE(PumpUntil([&] { return kvtest::FindTopByName(probe, "Postharbor – 3 neue Nachrichten") == 0; }));
}

#endif  // KV_UI_WITH_X11
