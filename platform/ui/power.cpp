#include "platform/ui/power.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/win/thread.h"

#if KV_UI_WITH_SDBUS
#include <systemd/sd-bus.h>
#endif

namespace {

constexpr const char* kClassName = "KvPowerNotify";
// Posted by the bus thread to the hidden window: wParam 1 before sleep, 0 after it.
constexpr UINT kMsgPrepareForSleep = WM_USER + 1;

struct Source {
  std::atomic<kv::ui::PowerNotifications> state{kv::ui::PowerNotifications::kOff};
  HWND window = nullptr;
  std::string who, why;
  int wake[2] = {-1, -1};
  std::thread thread;

  std::mutex mu;
  int lockFd = -1;      // the inhibitor lock; closing it gives the lock back
  bool retake = false;  // the UI thread asks for a new lock after a resume
  bool stopping = false;

  // The UI thread's side of the last suspend: whether the notice went out unrefused.
  bool suspendAccepted = false;

  void Wake() {
    const char b = 1;
    if (wake[1] >= 0) (void)!::write(wake[1], &b, 1);
  }
  void ReleaseLock() {
    std::lock_guard<std::mutex> lock(mu);
    if (lockFd >= 0) ::close(lockFd);
    lockFd = -1;
  }
};

std::mutex g_mu;
Source* g_source = nullptr;

struct Collected {
  DWORD thread;
  HWND self;
  std::vector<HWND> windows;
};

BOOL CALLBACK Collect(HWND h, LPARAM param) {
  auto* c = reinterpret_cast<Collected*>(param);
  if (h != c->self && GetWindowThreadProcessId(h, nullptr) == c->thread) c->windows.push_back(h);
  return TRUE;
}

// Sends the event to every top-level window of this thread; true when one refused.
bool Broadcast(HWND self, WPARAM event) {
  Collected c{GetCurrentThreadId(), self, {}};
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&c));
  bool refused = false;
  for (HWND h : c.windows)
    if (IsWindow(h) && SendMessageA(h, WM_POWERBROADCAST, event, 0) == BROADCAST_QUERY_DENY) refused = true;
  return refused;
}

LRESULT CALLBACK NotifyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != kMsgPrepareForSleep) return DefWindowProcA(h, m, w, l);
  Source* s = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    s = g_source;
  }
  if (s == nullptr || s->window != h) return 0;
  if (w != 0) {
    bool refused = Broadcast(h, PBT_APMQUERYSUSPEND);
    if (!refused) refused = Broadcast(h, PBT_APMSUSPEND);
    s->suspendAccepted = !refused;
    // The suspend waits for the lock: given back once the windows are ready.
    if (!refused) s->ReleaseLock();
  } else {
    Broadcast(h, s->suspendAccepted ? PBT_APMRESUMESUSPEND : PBT_APMRESUMECRITICAL);
    s->suspendAccepted = false;
    {
      std::lock_guard<std::mutex> lock(s->mu);
      s->retake = true;
    }
    s->Wake();
  }
  return 0;
}

#if KV_UI_WITH_SDBUS

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

struct BusRun {
  Source* source;
  sd_bus* bus = nullptr;
  bool quit = false;
  bool asking = false;  // an Inhibit call is out
};

int OnPrepareForSleep(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* run = static_cast<BusRun*>(data);
  int start = 0;
  if (sd_bus_message_read(m, "b", &start) < 0) return 0;
  PostMessageA(run->source->window, kMsgPrepareForSleep, start ? 1 : 0, 0);
  return 0;
}

int OnMatchInstalled(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* run = static_cast<BusRun*>(data);
  if (sd_bus_message_is_method_error(m, nullptr)) run->quit = true;
  return 0;
}

int OnInhibitReply(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* run = static_cast<BusRun*>(data);
  run->asking = false;
  Source* s = run->source;
  int fd = -1;
  if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "h", &fd) < 0 || fd < 0) {
    // No login manager to talk to: nothing will tell of a suspend either. A lock refused later
    // leaves the signal heard without one.
    if (s->state.load() == kv::ui::PowerNotifications::kStarting) run->quit = true;
    return 0;
  }
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) {
    if (s->state.load() == kv::ui::PowerNotifications::kStarting) run->quit = true;
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(s->mu);
    if (s->lockFd >= 0) ::close(s->lockFd);
    s->lockFd = own;
  }
  s->state = kv::ui::PowerNotifications::kListening;
  return 0;
}

bool AskForLock(BusRun& run) {
  Source* s = run.source;
  const int r = sd_bus_call_method_async(run.bus, nullptr, kLogin, kLoginPath, kManager, "Inhibit", OnInhibitReply, &run,
                                         "ssss", "sleep", s->who.c_str(), s->why.c_str(), "delay");
  run.asking = r >= 0;
  return run.asking;
}

void RunBus(Source* s) {
  BusRun run{s};
  sd_bus_slot* match = nullptr;
  if (sd_bus_open_system(&run.bus) < 0) run.bus = nullptr;
  // The match goes out before the lock is asked for, so no signal after the lock is missed.
  if (run.bus == nullptr ||
      sd_bus_match_signal_async(run.bus, &match, kLogin, kLoginPath, kManager, "PrepareForSleep", OnPrepareForSleep,
                                OnMatchInstalled, &run) < 0 ||
      !AskForLock(run)) {
    run.quit = true;
  }
  while (!run.quit) {
    int r;
    while ((r = sd_bus_process(run.bus, nullptr)) > 0 && !run.quit) {
    }
    if (r < 0 || run.quit) break;  // the bus went away
    {
      std::lock_guard<std::mutex> lock(s->mu);
      if (s->stopping) break;
      if (s->retake) {
        s->retake = false;
        if (s->lockFd < 0 && !run.asking) AskForLock(run);
      }
    }
    pollfd p[2] = {{sd_bus_get_fd(run.bus), static_cast<short>(sd_bus_get_events(run.bus)), 0}, {s->wake[0], POLLIN, 0}};
    int timeout = -1;
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(run.bus, &until) >= 0 && until != UINT64_MAX) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
      timeout = until <= nowUs ? 0 : static_cast<int>(std::min<std::uint64_t>((until - nowUs + 999) / 1000, 60000));
    }
    if (::poll(p, 2, timeout) < 0 && errno != EINTR) break;
    if (p[1].revents != 0) {
      char buf[64];
      while (::read(s->wake[0], buf, sizeof buf) > 0) {
      }
    }
  }
  sd_bus_slot_unref(match);
  if (run.bus != nullptr) sd_bus_flush_close_unref(run.bus);
  s->ReleaseLock();
  s->state = kv::ui::PowerNotifications::kOff;
}

#else

void RunBus(Source* s) { s->state = kv::ui::PowerNotifications::kOff; }

#endif

void RegisterNotifyClass() {
  static const bool done = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = NotifyProc;
    wc.lpszClassName = kClassName;
    return RegisterClassA(&wc) != 0;
  }();
  (void)done;
}

}  // namespace

namespace kv::ui {

bool StartPowerNotifications(const char* who, const char* why) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_source != nullptr) return false;
  }
  RegisterNotifyClass();
  auto s = std::make_unique<Source>();
  s->who = who != nullptr ? who : "";
  s->why = why != nullptr ? why : "";
  s->window = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (s->window == nullptr) return false;
  if (::pipe2(s->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    DestroyWindow(s->window);
    return false;
  }
  s->state = PowerNotifications::kStarting;
  Source* raw = s.get();
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_source = s.release();
  }
  raw->thread = std::thread(RunBus, raw);
  return true;
}

void StopPowerNotifications() {
  Source* s;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    s = g_source;
    g_source = nullptr;
  }
  if (s == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    s->stopping = true;
  }
  s->Wake();
  if (s->thread.joinable()) s->thread.join();
  s->ReleaseLock();
  DestroyWindow(s->window);
  ::close(s->wake[0]);
  ::close(s->wake[1]);
  delete s;
}

PowerNotifications PowerNotificationState() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_source != nullptr ? g_source->state.load() : PowerNotifications::kOff;
}

bool PowerInhibitorHeld() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_source == nullptr) return false;
  std::lock_guard<std::mutex> inner(g_source->mu);
  return g_source->lockFd >= 0;
}

}  // namespace kv::ui
