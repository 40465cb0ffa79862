// A virtual X server of the test's own. The server picks a free display itself and reports it
// through a pipe (-displayfd), so servers started at once by parallel tests, or by two checkouts
// on one machine, never probe for the same display number. Stopped by its process id at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/programlookup.h"

extern char** environ;

namespace kvtest {

class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() { Stop(); }

  // The program on PATH, or empty.
  static std::string FindProgram(const char* name) { return FindProgramOnPath(name); }

  // Runs a client program (xdotool...) with `args` under the DISPLAY in effect and waits for it;
  // true when it ended with status 0. Its standard output is thrown away.
  static bool RunClient(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    return WaitEnded(pid, std::chrono::seconds(30), &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Waits for a child to end; one still running after `wait` is killed (false), so that a test
  // never waits past its own timeout.
  static bool WaitEnded(pid_t pid, std::chrono::milliseconds wait, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const pid_t ended = ::waitpid(pid, status, WNOHANG);
      if (ended == pid) return true;
      if (ended < 0 && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    return false;
  }

  // Starts the server (640x480, 24 bits unless told otherwise); false when it did not come up
  // within the wait. The server listens on its local socket only and keeps running between
  // clients (-noreset).
  bool Start(const std::string& program = FindProgram("Xvfb"), const std::string& screen = "640x480x24",
             std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    Stop();
    if (program.empty()) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    if (fds[1] == 3) {
      // dup2 onto itself would keep close-on-exec: move the write end elsewhere first.
      int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 4);
      ::close(fds[1]);
      if (moved < 0) {
        ::close(fds[0]);
        return false;
      }
      fds[1] = moved;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The write end becomes descriptor 3 of the server (dup2 clears close-on-exec).
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    std::vector<std::string> args{program, "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      return false;
    }
    pid_ = pid;
    // The server writes its display number and a new line once it accepts connections.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + wait;
    bool done = false;
    while (!done) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char buf[32];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the server ended without a display
      for (ssize_t i = 0; i < n && !done; ++i) {
        if (buf[i] == '\n') done = true;
        else if (buf[i] >= '0' && buf[i] <= '9' && number.size() < 8) number += buf[i];
      }
    }
    ::close(fds[0]);
    if (!done || number.empty()) {
      Stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  // A server that has not ended ten seconds after being asked is killed.
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      WaitEnded(pid_, std::chrono::seconds(10), &status);
    }
    pid_ = 0;
    display_.clear();
  }

  // ":N", empty while no server runs.
  const std::string& Name() const { return display_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

}  // namespace kvtest
