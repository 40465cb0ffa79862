// A private message bus with a stand-in login manager on it, for tests of suspend and resume:
// dbus-daemon on a socket in a temporary folder, and a small manager in Python (python3-dbus)
// that hands out inhibitor locks, tells when one is given back, and sends PrepareForSleep when
// the test asks. Start() points DBUS_SYSTEM_BUS_ADDRESS at the bus.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

extern char** environ;

namespace kvtest {

class FakeLogind {
 public:
  FakeLogind() = default;
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;
  ~FakeLogind() { Stop(); }

  // "" when running, else why not (a reason to skip). Without `manager` the bus has nobody on it.
  std::string Start(bool manager = true) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return "dbus-daemon is not installed";
    if (std::system("/usr/bin/python3 -c 'import dbus, dbus.mainloop.glib; from gi.repository import GLib' 2>/dev/null") != 0)
      return "python3-dbus or python3-gi is not installed";
    const std::string config = dir_.File("bus.conf");
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << dir_.File("bus") << "</listen><auth>EXTERNAL</auth>\n"
                          << "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy>"
                             "</busconfig>\n";
    int out = -1;
    daemon_ = Spawn({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address"},
                    nullptr, &out);
    if (daemon_ < 0) return "dbus-daemon did not start";
    std::string address;
    daemonOut_ = out;
    if (!ReadLine(daemonOut_, address, std::chrono::seconds(10)) || address.empty()) return "dbus-daemon gave no address";
    if (!manager) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
      return "";
    }
    int in = -1;
    manager_ = Spawn({"/usr/bin/python3", "-c", kScript, address}, &in, &out);
    if (manager_ < 0) return "the stand-in login manager did not start";
    in_ = in;
    out_ = out;
    std::string line;
    if (!ReadLine(out_, line, std::chrono::seconds(20)) || line != "ready") return "the stand-in login manager did not come up";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    return "";
  }

  void Stop() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    End(manager_);
    End(daemon_);
    for (int* fd : {&out_, &daemonOut_})
      if (*fd >= 0) ::close(*fd), *fd = -1;
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

  // PrepareForSleep(start) from the manager.
  void PrepareForSleep(bool start) { Say(start ? "sleep 1\n" : "sleep 0\n"); }

  // How many inhibitor locks are held now (their holders have not closed them).
  int Held() {
    Say("held\n");
    std::string line;
    if (!WaitFor([&](const std::string& l) { return l.rfind("held ", 0) == 0; }, &line)) return -1;
    return std::atoi(line.c_str() + 5);
  }

  // The next report of the manager that `match` accepts (reports before it are kept in Log()),
  // waiting while `pump` runs; false after `limit`. Reports: "inhibit <what> <mode> <who>" and
  // "released".
  bool WaitFor(const std::function<bool(const std::string&)>& match, std::string* found = nullptr,
               const std::function<void()>& pump = {}, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::string line;
      if (ReadLine(out_, line, std::chrono::milliseconds(pump ? 10 : 200))) {
        log_.push_back(line);
        if (match(line)) {
          if (found) *found = line;
          return true;
        }
      }
      if (pump) pump();
    }
    return false;
  }
  bool WaitForLine(const std::string& prefix, const std::function<void()>& pump = {}) {
    return WaitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, nullptr, pump);
  }

  const std::vector<std::string>& Log() const { return log_; }

 private:
  static constexpr const char* kScript = R"PY(
import os, select, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
MANAGER = 'org.freedesktop.login1.Manager'

class Manager(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, '/org/freedesktop/login1')
        self.locks = []

    @dbus.service.method(MANAGER, in_signature='ssss', out_signature='h')
    def Inhibit(self, what, who, why, mode):
        r, w = os.pipe()
        self.locks.append(r)
        GLib.io_add_watch(r, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR, self.released)
        print('inhibit', what, mode, who, flush=True)
        fd = dbus.types.UnixFd(w)
        os.close(w)
        return fd

    def released(self, r, condition):
        print('released', flush=True)
        return False

    def held(self):
        p = select.poll()
        for r in self.locks:
            p.register(r, select.POLLIN)
        gone = {fd for fd, ev in p.poll(0) if ev & (select.POLLHUP | select.POLLERR)}
        return len([r for r in self.locks if r not in gone])

    @dbus.service.signal(MANAGER, signature='b')
    def PrepareForSleep(self, start):
        pass

manager = Manager()
name = dbus.service.BusName('org.freedesktop.login1', bus)
loop = GLib.MainLoop()

def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if words[0] == 'sleep':
        manager.PrepareForSleep(words[1] == '1')
    elif words[0] == 'held':
        print('held', manager.held(), flush=True)
    return True

GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, command)
print('ready', flush=True)
loop.run()
)PY";

  // Starts argv[0]; *in and *out get the write end of its stdin and the read end of its stdout.
  // Without `in` its stderr goes to /dev/null (the bus daemon's complaints about limits).
  static pid_t Spawn(const std::vector<std::string>& argv, int* in, int* out) {
    ExpectCanStart(argv.at(0));
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if ((in && ::pipe2(inPipe, O_CLOEXEC) != 0) || ::pipe2(outPipe, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in) posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (!in) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    *out = outPipe[0];
    if (in) ::close(inPipe[0]), *in = inPipe[1];
    return pid;
  }

  static void End(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }

  void Say(const std::string& text) {
    if (in_ >= 0) (void)!::write(in_, text.data(), text.size());
  }

  // One line from fd, without its newline; false when none came within `limit`.
  template <class Duration>
  bool ReadLine(int fd, std::string& line, Duration limit) {
    std::string& buffer = fd == out_ ? outBuffer_ : daemonBuffer_;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto nl = buffer.find('\n'); nl != std::string::npos) {
        line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || fd < 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[512];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      buffer.append(buf, static_cast<size_t>(n));
    }
  }

  TempDir dir_;
  pid_t daemon_ = -1, manager_ = -1;
  int in_ = -1, out_ = -1, daemonOut_ = -1;
  std::string outBuffer_, daemonBuffer_;
  std::vector<std::string> log_;
};

}  // namespace kvtest
