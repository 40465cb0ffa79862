// A JACK server of a test's (or benchmark's) own: jackd with the dummy driver under a server name
// nothing else uses, started as a child process and ended by its pid; and the machine-wide lock
// under which servers start one at a time (servers that start at the same moment race to make the
// client library's metadata database, and the loser takes no clients).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/jack/clientopen.h"
#include "testing/programlookup.h"

extern char** environ;

namespace kvtest {

class JackStartLock {
 public:
  JackStartLock() {
    m_fd = open("/tmp/kv-jackd-start.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~JackStartLock() { Release(); }
  JackStartLock(const JackStartLock&) = delete;
  JackStartLock& operator=(const JackStartLock&) = delete;
  void Release() {
    if (m_fd < 0) return;
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

inline bool HaveJackd() { return !FindProgramOnPath("jackd").empty(); }

// Whether a process named jackd runs on this machine.
inline bool AnyJackdRunning() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (comm && std::getline(comm, name) && name == "jackd") return true;
  }
  return false;
}

// The server table in JACK's shared registry frees the entry of a server that died without
// leaving (a crash) only for a server of the same name, and ours have names of their own: a few
// such deaths fill the table and no server starts any more; and a metadata database left damaged
// by a crash makes every client that opens it crash. With no server running neither holds anything
// anyone needs, and JACK makes both again. Called under the start lock.
inline void ClearStaleJackRegistry() {
  if (AnyJackdRunning()) return;
  std::error_code error;
  std::filesystem::remove("/dev/shm/jack-shm-registry", error);
  std::filesystem::remove_all("/dev/shm/jack_db-" + std::to_string(getuid()), error);
}

// A server that dies without leaving (killed, or crashing on its way out) keeps its entry in the
// registry's server table, and JACK frees such an entry only for a new server of the same name:
// ours have names of their own, so a few such deaths fill the table ("Too many servers already
// active") while other servers still run and the registry cannot simply go. The entries of servers
// whose process is gone are freed here, as JACK frees a same-named one (their memory segments JACK
// frees itself when the next server starts). Only a table of the layout this was written against
// (magic, eight entries of a pid and a 260-byte name after a 24-byte header) is touched. Called
// under the start lock, under which every server of ours registers.
inline void FreeDeadJackServerEntries() {
  constexpr std::size_t kHeader = 24, kEntry = 264, kServers = 8;
  const int fd = open("/dev/shm/jack-shm-registry", O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char head[kHeader] = {};
  std::uint32_t headerLength = 0;
  if (pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "KCAJ", 4) == 0) {
    std::memcpy(&headerLength, head + 16, sizeof headerLength);
  }
  if (headerLength == kHeader + kServers * kEntry) {
    for (std::size_t i = 0; i < kServers; ++i) {
      const off_t at = static_cast<off_t>(kHeader + i * kEntry);
      std::int32_t pid = 0;
      if (pread(fd, &pid, sizeof pid, at) != static_cast<ssize_t>(sizeof pid) || pid <= 0) continue;
      if (kill(pid, 0) == 0 || errno != ESRCH) continue;
      unsigned char empty[kEntry] = {};
      (void)!pwrite(fd, empty, sizeof empty, at);
    }
  }
  close(fd);
}

// JACK's shared registry holds a few servers only (eight), and tests, benchmarks and programs
// under test start servers in parallel: each server holds one of six slot locks for its life, so a
// start waits for a slot rather than failing with "Too many servers already active". A slot is a
// lock on a file, so it goes with the process that held it, however that process ends.
class JackServerSlots {
 public:
  static constexpr int kSlots = 6;
  // A slot's descriptor, or -1 after ten minutes without one.
  static int Take() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < deadline) {
      for (int slot = 0; slot < kSlots; ++slot) {
        const std::string path = "/tmp/kv-jackd-slot-" + std::to_string(slot) + ".lock";
        const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
  static void Hold(pid_t server, int fd) {
    std::lock_guard lock(Mutex());
    Held()[server] = fd;
  }
  static void Give(pid_t server) {
    std::lock_guard lock(Mutex());
    const auto found = Held().find(server);
    if (found == Held().end()) return;
    close(found->second);
    Held().erase(found);
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::map<pid_t, int>& Held() {
    static std::map<pid_t, int> held;
    return held;
  }
};

// jackd --no-realtime -S -n <server> -d dummy -r <rate> -p <period>, its output discarded (or, with
// `verboseLog`, verbose and appended to that file: it tells how each client left); the pid,
// or 0 when it could not be started; the caller holds the start lock. Synchronous: each cycle waits for its clients, so on a busy
// machine a client that runs late makes the cycle late rather than being left out of it, and the
// frame counter still counts whole cycles. The server dies with the thread that started it: a test
// killed on its timeout leaves no server behind, whose registry entry would keep others from starting.
inline pid_t SpawnJackd(const std::string& server, unsigned rate, unsigned period, const std::string& verboseLog = {}) {
  const int slot = JackServerSlots::Take();
  if (slot < 0) return 0;
  ClearStaleJackRegistry();
  FreeDeadJackServerEntries();
  const std::string program = FindProgramOnPath("jackd");
  if (program.empty()) {
    std::fprintf(stderr, "%s\n", CannotStartMessage("jackd").c_str());
    close(slot);
    return 0;
  }
  std::vector<std::string> args = {"jackd", "--no-realtime", "-S", "-n", server, "-d", "dummy",
                                   "-r", std::to_string(rate), "-p", std::to_string(period)};
  if (!verboseLog.empty()) args.insert(args.begin() + 1, "-v");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(slot);
    return 0;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int out = verboseLog.empty() ? open("/dev/null", O_WRONLY) : open(verboseLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  JackServerSlots::Hold(pid, slot);
  return pid;
}

// jack_lsp opens a client named "lsp" whatever the server: a run holds the lock that opens of one
// client name take (platform/media/jack/clientopen.h), or tests listing their servers at the same
// moment spoil each other's lists. `run` runs a shell command and returns its output.
template <class Run>
std::string ListJackPorts(const std::string& server, const std::string& flags, Run run) {
  const kv::jack::ClientOpenLock lock("lsp");
  return run("JACK_DEFAULT_SERVER=" + server + " jack_lsp" + flags);
}

inline void EndJackd(pid_t pid) {
  if (pid == 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  JackServerSlots::Give(pid);
}

}  // namespace kvtest
