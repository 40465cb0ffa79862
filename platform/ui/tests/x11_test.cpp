// The X11 back end under Xvfb: a top-level window with a child is shown on a real X server, its
// picture reaches the server, and a click sent through the server reaches the child's handler at
// the right client coordinates. Skipped only when the Xvfb program is missing.
#if defined(KV_UI_WITH_X11)

// gtest before Xlib: Xlib's macros (None, Bool...) would break gtest's templates.
#include "ui_test_util.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::filesystem::path candidate = std::filesystem::path(p.substr(start, end - start)) / name;
    if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// An Xvfb server on a free display number, stopped at the end.
class XServer {
 public:
  bool Start(const std::string& program) {
    for (int n = 91; n < 140; ++n) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      std::string display = ":" + std::to_string(n);
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      std::vector<std::string> args{program, display, "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&fa);
      if (rc != 0) return false;
      // Generous wait for the server to accept connections, or to give up on this number. With
      // -noreset the server stays up when this probe disconnects (a reset would refuse the next
      // client for a moment).
      for (int i = 0; i < 600; ++i) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          pid = 0;
          break;
        }
        if (Display* d = XOpenDisplay(display.c_str())) {
          XCloseDisplay(d);
          pid_ = pid;
          display_ = display;
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    return false;
  }
  ~XServer() {
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Name() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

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

Window FindByName(Display* d, const char* name) {
  Window root = DefaultRootWindow(d), parent, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, root, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) {
      char* title = nullptr;
      if (XFetchName(d, kids[i], &title) && title) {
        if (std::string(title) == name) found = kids[i];
        XFree(title);
      }
    }
    if (kids) XFree(kids);
  }
  return found;
}

// Pumps until `done` holds, with a generous limit.
template <class F>
bool PumpUntil(F done) {
  for (int i = 0; i < 2000; ++i) {
    kv::ui::testing::PumpMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

TEST(X11Backend, ShowsWindowsAndDeliversAClickToTheChild) {
  std::string program = FindProgram("Xvfb");
  if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
  XServer server;
  ASSERT_TRUE(server.Start(program)) << "Xvfb did not start";
  setenv("DISPLAY", server.Name().c_str(), 1);
  ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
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
    xw = FindByName(probe, "kvtest x11");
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

#endif
