#include "platform/win/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

namespace kv {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

struct Requests {
  std::mutex lock;  // start and stop
  bool started = false;
  int pipe[2] = {-1, -1};
  std::thread reader;
  std::function<void(int)> request;
  struct sigaction former[2] = {};
};
Requests& State() {
  static auto* s = new Requests;  // the handler may still run while statics are destroyed
  return *s;
}
// The write end for the handler; -1 while stopped.
volatile sig_atomic_t g_writeEnd = -1;

void OnSignal(int signal) {
  const int saved = errno;
  const int fd = g_writeEnd;
  const unsigned char number = static_cast<unsigned char>(signal);
  if (fd >= 0) (void)!::write(fd, &number, 1);
  errno = saved;
}

// Byte 0 ends the reader.
void Read(int fd, const std::function<void(int)>& request) {
  for (;;) {
    unsigned char number = 0;
    const ssize_t n = ::read(fd, &number, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || number == 0) return;
    request(number);
  }
}

}  // namespace

bool StartTerminationRequests(std::function<void(int signal)> request) {
  Requests& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.started || !request) return false;
  if (::pipe2(s.pipe, O_CLOEXEC) != 0) return false;
  s.request = std::move(request);
  try {
    s.reader = std::thread(Read, s.pipe[0], std::cref(s.request));
  } catch (...) {
    ::close(s.pipe[0]);
    ::close(s.pipe[1]);
    s.pipe[0] = s.pipe[1] = -1;
    s.request = nullptr;
    return false;
  }
  g_writeEnd = s.pipe[1];
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &action, &s.former[i]);
  s.started = true;
  return true;
}

void StopTerminationRequests() {
  Requests& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.started) return;
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &s.former[i], nullptr);
  g_writeEnd = -1;
  const unsigned char end = 0;
  while (::write(s.pipe[1], &end, 1) < 0 && errno == EINTR) {
  }
  s.reader.join();
  ::close(s.pipe[0]);
  ::close(s.pipe[1]);
  s.pipe[0] = s.pipe[1] = -1;
  s.request = nullptr;
  s.started = false;
}

}  // namespace kv
