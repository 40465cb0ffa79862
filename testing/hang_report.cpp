// Linked into every test program: when one test has run far longer than any should, the stacks
// of all the program's threads go to standard error before CTest's timeout kills it, so that a
// hang seen once on a loaded machine shows where it waited. KV_TEST_HANG_SECONDS sets how long
// (240 unless told; the tests' timeout is 300).
#include <dirent.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define KV_HANG_SANITIZER 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_stackDone{false};

void WriteText(const char* text) {
  ssize_t n = ::write(2, text, std::strlen(text));
  (void)n;
}

void PrintOwnStack(int) {
  char head[64];
  std::snprintf(head, sizeof head, "---- thread %ld\n", static_cast<long>(::syscall(SYS_gettid)));
  WriteText(head);
#ifdef KV_HANG_SANITIZER
  __sanitizer_print_stack_trace();
#else
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, 2);
#endif
  g_stackDone.store(true);
}

std::vector<pid_t> Threads() {
  std::vector<pid_t> tids;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(dir)) {
      const long tid = std::atol(e->d_name);
      if (tid > 0) tids.push_back(static_cast<pid_t>(tid));
    }
    ::closedir(dir);
  }
  return tids;
}

// One thread at a time, so that the stacks do not interleave; a thread that cannot answer
// (blocked with the signal masked) is given up after a second.
void PrintAllStacks(const std::string& test, long seconds) {
  const int sig = SIGRTMAX - 2;
  struct sigaction action {};
  action.sa_handler = PrintOwnStack;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  std::fprintf(stderr, "\n==== %s has run %ld s; the stacks of its threads follow\n", test.c_str(), seconds);
  std::fflush(stderr);
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  for (pid_t tid : Threads()) {
    if (tid == self) continue;
    g_stackDone.store(false);
    if (::syscall(SYS_tgkill, ::getpid(), tid, sig) != 0) continue;
    const auto until = Clock::now() + std::chrono::seconds(1);
    while (!g_stackDone.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!g_stackDone.load()) std::fprintf(stderr, "---- thread %ld did not answer\n", static_cast<long>(tid));
  }
  std::fprintf(stderr, "==== end of the stacks\n");
  std::fflush(stderr);
}

// What the watch reads; never destroyed, as the watch runs on while the program ends.
struct Watched {
  std::mutex mutex;
  std::string name;
  Clock::time_point started;
  bool running = false;
  bool reported = false;
};

Watched& State() {
  static auto* state = new Watched;
  return *state;
}

[[noreturn]] void Watch() {
  const char* setting = std::getenv("KV_TEST_HANG_SECONDS");
  const long limit = setting != nullptr && std::atol(setting) > 0 ? std::atol(setting) : 240;
  Watched& state = State();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string name;
    long seconds = 0;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (!state.running || state.reported) continue;
      seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - state.started).count();
      if (seconds < limit) continue;
      state.reported = true;
      name = state.name;
    }
    PrintAllStacks(name, seconds);
  }
}

class HangReport : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& info) override {
    Watched& state = State();
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.name = std::string(info.test_suite_name()) + "." + info.name();
      state.started = Clock::now();
      state.running = true;
      state.reported = false;
    }
    static std::once_flag once;
    std::call_once(once, [] { std::thread(Watch).detach(); });
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    Watched& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.running = false;
  }
};

// Before main: gtest keeps the listener through InitGoogleTest.
const bool g_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new HangReport);
  return true;
}();

}  // namespace
