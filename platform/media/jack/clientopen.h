// Opening a JACK client, one process at a time per client name and user.
//
// While a client opens, the client library listens for its server on a socket named after the user
// and the client alone (/dev/shm/jack_<client>_<uid>_0), whatever the server. Two processes that
// open clients of one name at the same moment, each on a server of its own, take over each other's
// socket: the server of one reaches the other process, and an open fails ("Cannot open <client>
// client", status JackFailure | JackServerError) or talks to the wrong server. The socket is gone
// again when jack_client_open returns (the server has then had the new client answer), so a lock
// on a file of that name held across the call keeps such opens apart. A file lock goes with its
// process however the process ends.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

namespace kv::jack {

// The lock's path for a client name: the characters a file name could trip over become '_'
// (two names that then meet only share a lock).
inline std::string ClientOpenLockPath(const char* client) {
  std::string name;
  for (const char* c = client; *c != '\0'; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_' ? *c : '_';
  }
  return "/dev/shm/kv-jack-open-" + std::to_string(getuid()) + "-" + name + ".lock";
}

// Holds the lock of a client name for its life; for clients that a library opens (the
// synthesizer's drivers) as much as for OpenClient's.
class ClientOpenLock {
 public:
  explicit ClientOpenLock(const char* client) {
    // Without /dev/shm the open goes ahead unguarded, as it would without this lock.
    m_fd = ::open(ClientOpenLockPath(client).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0) return;
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~ClientOpenLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  ClientOpenLock(const ClientOpenLock&) = delete;
  ClientOpenLock& operator=(const ClientOpenLock&) = delete;

 private:
  int m_fd = -1;
};

// jack_client_open under the name's lock; `server` may be null (the default server). A failed open
// is written to stderr with its status bits, beside the library's own error text.
inline jack_client_t* OpenClient(const char* client, jack_options_t options, jack_status_t* status,
                                 const char* server = nullptr) {
  jack_status_t own{};
  jack_status_t* got = status != nullptr ? status : &own;
  jack_client_t* opened = nullptr;
  {
    const ClientOpenLock lock(client);
    opened = server != nullptr
                 ? jack_client_open(client, static_cast<jack_options_t>(options | JackServerName), got, server)
                 : jack_client_open(client, options, got);
  }
  if (opened == nullptr) {
    std::fprintf(stderr, "JACK client %s did not open on server %s: status 0x%x\n", client,
                 server != nullptr ? server : "(default)", static_cast<unsigned>(*got));
  }
  return opened;
}

}  // namespace kv::jack
