// Linked into every test program: when one test has run far longer than any should (or the
// program has not ended that long after its last test began), the stacks of all the program's
// threads go to standard error before CTest's timeout kills it, so that a hang seen once on a
// loaded machine shows where it waited. KV_TEST_HANG_SECONDS sets how long (240 unless told; the
// tests' timeout is 300).
//
// A timer signal does the watching, not a thread: a thread of our own would be in the process
// when a test forks, and one caught starting up or holding a lock of the C library then would
// leave the child stuck. Timers are not inherited by a forked child.
#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define KV_HANG_SANITIZER 1
#endif

namespace {

const int kReportSignal = SIGRTMAX - 3;  // the timer's: report every thread
const int kStackSignal = SIGRTMAX - 2;   // one thread's: print your stack

// What the handlers read: plain storage, written only while the timer is not armed.
char g_testName[512];
long g_limitSeconds = 240;
std::atomic<bool> g_stackDone{false};
timer_t g_timer;
bool g_haveTimer = false;

void WriteText(const char* text) {
  ssize_t n = ::write(2, text, std::strlen(text));
  (void)n;
}

void WriteNumber(long value) {
  char digits[24];
  int i = sizeof digits;
  digits[--i] = '\0';
  do {
    digits[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && i > 0);
  WriteText(digits + i);
}

void PrintOwnStack() {
  WriteText("---- thread ");
  WriteNumber(static_cast<long>(::syscall(SYS_gettid)));
  WriteText("\n");
#ifdef KV_HANG_SANITIZER
  __sanitizer_print_stack_trace();
#else
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, 2);
#endif
}

void OnStackSignal(int) {
  PrintOwnStack();
  g_stackDone.store(true);
}

void Pause5Ms() {
  timespec pause{0, 5'000'000};
  ::nanosleep(&pause, nullptr);
}

// The others one at a time, so that the stacks do not interleave; a thread that cannot answer
// (the signal blocked) is given up after a second.
void OnReportSignal(int) {
  WriteText("\n==== ");
  WriteText(g_testName);
  WriteText(" started ");
  WriteNumber(g_limitSeconds);
  WriteText(" s ago and the program has not ended; the stacks of its threads follow\n");
  PrintOwnStack();
  const long self = ::syscall(SYS_gettid);
  const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char entries[4096];
    for (;;) {
      const long size = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
      if (size <= 0) break;
      for (long at = 0; at < size;) {
        struct Entry {
          std::uint64_t inode;
          std::int64_t offset;
          unsigned short length;
          unsigned char type;
          char name[1];
        };
        const auto* entry = reinterpret_cast<const Entry*>(entries + at);
        at += entry->length;
        const long tid = std::atol(entry->name);
        if (tid <= 0 || tid == self) continue;
        g_stackDone.store(false);
        if (::syscall(SYS_tgkill, ::getpid(), tid, kStackSignal) != 0) continue;
        for (int i = 0; i < 200 && !g_stackDone.load(); ++i) Pause5Ms();
        if (!g_stackDone.load()) {
          WriteText("---- thread ");
          WriteNumber(tid);
          WriteText(" did not answer\n");
        }
      }
    }
    ::close(dir);
  }
  WriteText("==== end of the stacks\n");
}

void Arm(long seconds) {
  if (!g_haveTimer) return;
  itimerspec when{};
  when.it_value.tv_sec = seconds;
  ::timer_settime(g_timer, 0, &when, nullptr);
}

class HangReport : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    const char* setting = std::getenv("KV_TEST_HANG_SECONDS");
    if (setting != nullptr && std::atol(setting) > 0) g_limitSeconds = std::atol(setting);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnStackSignal;
    ::sigaction(kStackSignal, &action, nullptr);
    action.sa_handler = OnReportSignal;
    ::sigaction(kReportSignal, &action, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = kReportSignal;
    g_haveTimer = ::timer_create(CLOCK_MONOTONIC, &event, &g_timer) == 0;
  }
  void OnTestStart(const ::testing::TestInfo& info) override {
    Arm(0);
    std::snprintf(g_testName, sizeof g_testName, "%s.%s", info.test_suite_name(), info.name());
    Arm(g_limitSeconds);
  }
  // Not disarmed at a test's end: a program that hangs after its last test (in a static
  // destructor, at the leak check) is reported as well.
};

// Before main: gtest keeps the listener through InitGoogleTest.
const bool g_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new HangReport);
  return true;
}();

}  // namespace
