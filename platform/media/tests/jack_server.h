// A JACK server of a test's own: dummy driver, a name nothing else holds, started one at a time on
// this machine (servers that start together race for the client library's metadata database) and
// killed by its pid.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kvtest {

inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

inline bool HaveJackd() { return std::system("command -v jackd >/dev/null 2>&1") == 0; }

class JackServer {
 public:
  // Takes the start lock and spawns the server; Started releases the lock once the clients are in.
  bool Spawn(unsigned rate, unsigned period) {
    m_lock = open("/tmp/kv-jackd-start.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (m_lock >= 0) flock(m_lock, LOCK_EX);
    static std::atomic<int> serial{0};
    m_name = "kvwave-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    std::vector<std::string> args = {"jackd", "--no-realtime", "-n", m_name, "-d", "dummy",
                                     "-r", std::to_string(rate), "-p", std::to_string(period)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&m_pid, "jackd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) m_pid = 0;
    return spawned == 0;
  }
  void Started() {
    if (m_lock < 0) return;
    flock(m_lock, LOCK_UN);
    close(m_lock);
    m_lock = -1;
  }
  void Stop() {
    Started();
    if (m_pid == 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = 0;
  }
  ~JackServer() { Stop(); }
  const std::string& Name() const { return m_name; }

 private:
  int m_lock = -1;
  pid_t m_pid = 0;
  std::string m_name;
};

}  // namespace kvtest
