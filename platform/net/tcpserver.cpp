#include "platform/net/tcpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace net {

TTcpServer::TTcpServer(vcl::TComponent* owner) : vcl::TComponent(owner) {}

TTcpServer::~TTcpServer() { (void)SetActive(false); }

int TTcpServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(fWorkersMutex);
  int n = 0;
  for (const TWorker& w : fWorkers)
    if (!w.done) ++n;
  return n;
}

bool TTcpServer::SetActive(bool active) {
  if (active == Active()) return true;
  if (!active) {
    fStopping = true;
    if (::write(fWakePipe[1], "x", 1) < 0) {
      // Cannot fail: the pipe is new with every activation and gets this one byte only.
    }
    if (fAcceptThread.joinable()) fAcceptThread.join();
    ::close(fListenFd);
    fListenFd = -1;
    ::close(fWakePipe[0]);
    ::close(fWakePipe[1]);
    fWakePipe[0] = fWakePipe[1] = -1;
    fBoundPort = 0;
    fBoundIP.clear();
    std::list<TWorker> workers;
    {
      std::lock_guard<std::mutex> lock(fWorkersMutex);
      for (TWorker& w : fWorkers) w.connection->Shutdown();
      workers.splice(workers.end(), fWorkers);
    }
    for (TWorker& w : workers)
      if (w.thread.joinable()) w.thread.join();
    fStopping = false;
    return true;
  }

  fLastError.clear();
  const TBinding binding = fBinding.value_or(TBinding{"127.0.0.1", fDefaultPort});
  const std::string ip = binding.IP.empty() ? "127.0.0.1" : binding.IP;
  const std::string port = std::to_string(binding.Port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (const int rc = ::getaddrinfo(ip.c_str(), port.c_str(), &hints, &list); rc != 0) {
    fLastError = "Could not bind socket. Address " + ip + ":" + port + ": " + ::gai_strerror(rc);
    return false;
  }
  // Non-blocking, so a connection that goes away between poll and accept cannot stall the loop.
  const int fd = ::socket(list->ai_family, list->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, list->ai_protocol);
  if (fd < 0) {
    fLastError = std::string("Could not create socket: ") + std::strerror(errno);
    ::freeaddrinfo(list);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, list->ai_addr, list->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    fLastError = "Could not bind socket. Address and port are already in use or not available: " + ip + ":" +
                 port + " (" + std::strerror(errno) + ")";
    ::close(fd);
    ::freeaddrinfo(list);
    return false;
  }
  ::freeaddrinfo(list);
  if (::pipe2(fWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    fLastError = std::string("Could not create pipe: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  char host[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    fBoundPort = ntohs(a->sin6_port);
  } else {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    fBoundPort = ntohs(a->sin_port);
  }
  fBoundIP = host;
  fListenFd = fd;
  fAcceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

namespace {

// Accepting fails for want of these while the pending connection stays queued: retrying at once
// would only fail again.
bool OutOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS; }

constexpr int kFirstPauseMs = 10;
constexpr int kLongestPauseMs = 500;

}  // namespace

void TTcpServer::AcceptLoop() {
  int pauseMs = 0;        // > 0 while accepting fails for want of resources
  bool starved = false;   // reported, until a connection is accepted again
  bool atCap = false;
  for (;;) {
    pollfd p[2] = {{fWakePipe[0], POLLIN, 0}, {fListenFd, POLLIN, 0}};
    // While paused the listening socket stays ready: only the stop may end the wait early.
    const int r = ::poll(p, pauseMs > 0 ? 1 : 2, pauseMs > 0 ? pauseMs : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[0].revents) return;
    if (pauseMs == 0 && !(p[1].revents & POLLIN)) continue;
    const int fd = ::accept4(fListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (OutOfResources(error)) {
        if (!starved)
          DoProblem(std::string("Cannot accept connections: ") + std::strerror(error) + "; retrying");
        starved = true;
        pauseMs = pauseMs == 0 ? kFirstPauseMs : std::min(2 * pauseMs, kLongestPauseMs);
      } else if (error == EAGAIN || error == EWOULDBLOCK) {
        pauseMs = 0;  // nothing waits any more
      }
      // Anything else concerns that one connection (it went away, a network error): go on.
      continue;
    }
    pauseMs = 0;
    starved = false;
    // Replies are short lines answered at once: do not hold them back for more.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<TTcpConnection>(fd);
    connection->SetWriteTimeout(fWriteTimeoutMs);
    const int limit = fMaxConnections;
    if (ReapFinished() >= limit) {
      const bool evicted = EvictOldest();
      if (!atCap)
        DoProblem("Too many connections (" + std::to_string(limit) + "): " +
                  (evicted ? "the oldest not logged in is closed" : "further ones are refused"));
      atCap = true;
      if (!evicted) {
        Refuse(*connection);
        continue;
      }
    } else {
      atCap = false;
    }
    if (!StartSession(connection)) {
      DoProblem("Cannot start a session: no thread");
      Refuse(*connection);
    }
  }
}

bool TTcpServer::StartSession(const std::shared_ptr<TTcpConnection>& connection) {
  std::lock_guard<std::mutex> lock(fWorkersMutex);
  TWorker& w = fWorkers.emplace_back();
  w.connection = connection;
  try {
    w.thread = std::thread([this, &w] {
      try {
        DoExecute(*w.connection);
      } catch (...) {
        // A session that fails ends its own connection only.
      }
      w.connection->Close();
      w.done = true;
    });
  } catch (const std::system_error&) {
    fWorkers.pop_back();
    return false;
  }
  return true;
}

void TTcpServer::Refuse(TTcpConnection& connection) {
  // A fresh connection's send buffer is empty: the line goes out without waiting.
  connection.SetWriteTimeout(0);
  if (const std::string reply = BusyReply(); !reply.empty()) (void)connection.WriteLn(reply);
  connection.Shutdown();
  connection.Close();
}

bool TTcpServer::EvictOldest() {
  std::lock_guard<std::mutex> lock(fWorkersMutex);
  // Sessions are kept in the order they were accepted.
  for (TWorker& w : fWorkers) {
    if (w.done || !w.connection->Evictable.exchange(false)) continue;
    w.connection->Shutdown();
    return true;
  }
  return false;
}

int TTcpServer::ReapFinished() {
  std::list<TWorker> finished;
  int running;
  {
    std::lock_guard<std::mutex> lock(fWorkersMutex);
    for (auto it = fWorkers.begin(); it != fWorkers.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), fWorkers, it);
      it = next;
    }
    running = static_cast<int>(fWorkers.size());
  }
  for (TWorker& w : finished) w.thread.join();
  return running;
}

}  // namespace net
