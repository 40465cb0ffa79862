// A JACK MIDI client of a whole-program test in a process of its own: a client of the test's
// process would leave it unable to reach the next test's server. It reports through a pipe.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "testing/jackmidiclient.h"

namespace kvtest {

struct JackChild {
  pid_t pid = 0;
  int fd = -1;
};

// Runs `work` in a child with a client on `server` whose ports are connected `from` to `to` ("in"
// and "out" stand for the client's own). `work` gets the client and the write end of a pipe, and
// its result is the child's status. The child and the pipe's read end; a pid of 0 when there is
// no child.
inline JackChild ForkJackClient(const std::string& server, const std::string& from, const std::string& to,
                                const std::function<int(JackMidiClient&, int)>& work) {
  int fds[2] = {-1, -1};
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    JackMidiClient client;
    bool open = false;
    for (int i = 0; i < 600 && !(open = client.Open(server)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto port = [&](const std::string& name) { return name == "in" ? client.InName() : name == "out" ? client.OutName() : name; };
    if (!open || !client.Connect(port(from), port(to))) ::_exit(2);
    ::_exit(work(client, fds[1]));
  }
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    return {};
  }
  return {child, fds[0]};
}

// An arrival as its bytes in hex and a newline.
inline std::string HexLine(const JackMidiClient::Arrival& a) {
  std::string out;
  char hex[4];
  for (std::size_t b = 0; b < a.size; ++b) {
    std::snprintf(hex, sizeof hex, "%02x", a.bytes[b]);
    out += hex;
  }
  return out + "\n";
}

// Reads a child's pipe until its "ready" line came first; whether it did.
inline bool AwaitReady(int fd, std::string& got) {
  char chunk[4096];
  while (got.find("ready\n") == std::string::npos) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got.rfind("ready\n", 0) == 0;
}

// Reads what the child writes until it has ended.
inline void ReadRest(int fd, std::string& got) {
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
}

}  // namespace kvtest
