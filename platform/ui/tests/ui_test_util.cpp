#include "ui_test_util.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/outsideprogram.h"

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

HWND FindDescendant(HWND parent, int id) {
  for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetDlgCtrlID(child) == id) return child;
    if (HWND below = FindDescendant(child, id)) return below;
  }
  return nullptr;
}

namespace {
BOOL CollectTop(HWND h, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
  return TRUE;
}
}  // namespace

void SleepBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

ModalScript::ModalScript(std::vector<std::function<void(HWND)>> steps) : steps_(steps.begin(), steps.end()) {
  kv::ui::testing::SetModalDriver([this](HWND modal) {
    if (steps_.empty()) return false;
    auto step = std::move(steps_.front());
    steps_.pop_front();
    ++run_;
    step(modal);
    return true;
  });
}

ModalScript::~ModalScript() { kv::ui::testing::SetModalDriver(nullptr); }

void TypeText(const char* text) {
  for (const char* p = text; *p;) {
    unsigned char c = static_cast<unsigned char>(*p);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    std::string ch(p, n);
    // Other characters come as a display reports a key without a virtual key of its own.
    UINT vk = c < 0x80 ? static_cast<UINT>(std::toupper(c)) : 0;
    if (c == ' ') vk = VK_SPACE;
    if (c == '-') vk = VK_OEM_MINUS;
    if (c == '.') vk = VK_OEM_PERIOD;
    kv::ui::testing::TypeKey(vk, ch.c_str());
    p += n;
  }
}

void ClickCentre(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  kv::ui::testing::Click(hwnd, r.right / 2, r.bottom / 2);
}

void ClickControl(HWND parent, int id) { ClickCentre(GetDlgItem(parent, id)); }

RecordingService::RecordingService() { kv::ui::SetDialogService(this); }
RecordingService::~RecordingService() { kv::ui::SetDialogService(nullptr); }

std::optional<int> RecordingService::MessageBox(HWND, const std::string& text, const std::string&, UINT type) {
  texts.push_back(text);
  types.push_back(type);
  if (answers.empty()) return IDOK;
  int a = answers.front();
  answers.pop_front();
  return a;
}

std::optional<BOOL> RecordingService::FileDialog(bool, OPENFILENAMEA& ofn) {
  if (files.empty()) return std::nullopt;
  std::string f = files.front();
  files.pop_front();
  if (f.empty()) return FALSE;
  return kv::ui::FillFileResult(ofn, f);
}

void UiTest::SetUp() {
  Log().clear();
  Pump();
}

void UiTest::TearDown() {
  kv::ui::testing::SetModalDriver(nullptr);
  ReleaseCapture();
  std::vector<HWND> tops;
  EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&tops));
  for (HWND h : tops) DestroyWindow(h);
  SetFocus(nullptr);
  Pump();
  Log().clear();
}

namespace {
pid_t Launch(const std::vector<std::string>& args, const std::string& display, const std::string& input, int* outFd) {
  if (args.empty()) return 0;
  ExpectCanStart(args[0]);
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return 0;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]);
    return 0;
  }
  std::vector<std::string> env{"DISPLAY=" + display, "LC_ALL=C.UTF-8",
                               "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  if (const char* peer = std::getenv("KV_TEST_PEER")) env.push_back(std::string("KV_TEST_PEER=") + peer);
  std::vector<char*> argv, envp;
  for (auto& a : const_cast<std::vector<std::string>&>(args)) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  // Output nobody reads goes nowhere (a closed pipe would end the program).
  if (outFd) posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (rc == 0 && !input.empty()) {
    ssize_t w = ::write(in[1], input.data(), input.size());
    (void)w;
  }
  ::close(in[1]);
  if (rc != 0) {
    ::close(out[0]);
    return 0;
  }
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  if (outFd) *outFd = out[0];
  else ::close(out[0]);
  return pid;
}

int Collect(pid_t pid, int fd, std::string* output, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    kv::ui::testing::PumpMessages();
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, 0) > 0) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        if (output) output->append(buf, static_cast<size_t>(n));
      }
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
  }
  if (fd >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
      if (output) output->append(buf, static_cast<size_t>(n));
    ::close(fd);
  }
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

int RunTool(const std::vector<std::string>& args, const std::string& display, const std::string& input, std::string* output,
            int timeoutMs) {
  int fd = -1;
  pid_t pid = Launch(args, display, input, &fd);
  if (!pid) return -2;
  return Collect(pid, fd, output, timeoutMs);
}

pid_t StartTool(const std::vector<std::string>& args, const std::string& display, const std::string& input) {
  return Launch(args, display, input, nullptr);
}

int WaitTool(pid_t pid, int timeoutMs) { return Collect(pid, -1, nullptr, timeoutMs); }

}  // namespace kvtest
