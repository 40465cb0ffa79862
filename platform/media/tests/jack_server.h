// A JACK server of a test's own (testing/jackd.h): dummy driver, a name nothing else holds, started
// one at a time on this machine and ended by its pid.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "testing/jackd.h"

namespace kvtest {

inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class JackServer {
 public:
  // Takes the start lock and spawns the server; Started releases the lock once the clients are in.
  bool Spawn(unsigned rate, unsigned period) {
    m_lock.emplace();
    static std::atomic<int> serial{0};
    m_name = "kvwave-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    m_pid = SpawnJackd(m_name, rate, period);
    return m_pid != 0;
  }
  void Started() { m_lock.reset(); }
  void Stop() {
    Started();
    EndJackd(m_pid);
    m_pid = 0;
  }
  ~JackServer() { Stop(); }
  // Holds the server still (no cycle runs, as on a server that is late) and lets it go on.
  void Pause() { kill(m_pid, SIGSTOP); }
  void Resume() { kill(m_pid, SIGCONT); }
  const std::string& Name() const { return m_name; }

 private:
  std::optional<JackStartLock> m_lock;
  pid_t m_pid = 0;
  std::string m_name;
};

}  // namespace kvtest
