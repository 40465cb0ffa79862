#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace net {

namespace {

void PeerOf(int fd, std::string& ip, int& port) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return;
  char host[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
  }
  ip = host;
}

}  // namespace

TLineSocket::TLineSocket(int fd) { Attach(fd); }

TLineSocket::~TLineSocket() { Close(); }

void TLineSocket::Attach(int fd) {
  Close();
  {
    std::lock_guard<std::mutex> lock(fFdMutex);
    fFd = fd;
  }
  fEof = false;
  fBuffer.clear();
  PeerOf(fd, fPeerIP, fPeerPort);
}

bool TLineSocket::Connected() const {
  std::lock_guard<std::mutex> lock(fFdMutex);
  return fFd >= 0 && !fEof;
}

TReadStatus TLineSocket::ReadLn(std::string& line, std::size_t maxLength, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const size_t lf = fBuffer.find('\n');
    if (lf != std::string::npos) {
      size_t end = lf;
      if (end > 0 && fBuffer[end - 1] == '\r') --end;
      if (end > maxLength) return TReadStatus::TooLong;
      line.assign(fBuffer, 0, end);
      fBuffer.erase(0, lf + 1);
      return TReadStatus::Ok;
    }
    // The CR of a CR LF may still be in the buffer when the limit is reached.
    if (fBuffer.size() > maxLength + 1) return TReadStatus::TooLong;
    if (fEof) return TReadStatus::Closed;
    int fd;
    {
      std::lock_guard<std::mutex> lock(fFdMutex);
      fd = fFd;
    }
    if (fd < 0) return TReadStatus::Closed;

    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return TReadStatus::Timeout;
      wait = static_cast<int>(left);
    }
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return TReadStatus::Error;
    }
    if (r == 0) return TReadStatus::Timeout;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == ECONNRESET) {
        fEof = true;
        return TReadStatus::Closed;
      }
      return TReadStatus::Error;
    }
    if (n == 0) {
      fEof = true;
      continue;
    }
    fBuffer.append(buf, static_cast<size_t>(n));
  }
}

bool TLineSocket::Write(std::string_view data) {
  using Clock = std::chrono::steady_clock;
  int fd;
  {
    std::lock_guard<std::mutex> lock(fFdMutex);
    fd = fFd;
  }
  if (fd < 0) return false;
  const bool limited = fWriteTimeoutMs >= 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? fWriteTimeoutMs : 0);
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    int wait = -1;
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, wait) < 0 && errno != EINTR) return false;
  }
  return true;
}

bool TLineSocket::WriteLn(std::string_view text) {
  std::string s(text);
  s += "\r\n";
  return Write(s);
}

void TLineSocket::Shutdown() {
  std::lock_guard<std::mutex> lock(fFdMutex);
  if (fFd >= 0) ::shutdown(fFd, SHUT_RDWR);
}

void TLineSocket::Close() {
  std::lock_guard<std::mutex> lock(fFdMutex);
  if (fFd >= 0) ::close(fFd);
  fFd = -1;
}

bool TTcpClient::Connect(const std::string& host, int port, int timeoutMs) {
  Close();
  fLastError.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
    fLastError = "Host not found: " + host + " (" + ::gai_strerror(rc) + ")";
    return false;
  }
  fLastError = "Connection refused: " + host + ":" + service;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
      if (rc == 0) {
        fLastError = "Connection timed out: " + host + ":" + service;
        ::close(fd);
        continue;
      }
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      rc = (rc > 0 && err == 0) ? 0 : -1;
      if (err != 0) fLastError = std::string(std::strerror(err)) + ": " + host + ":" + service;
    }
    if (rc != 0) {
      ::close(fd);
      continue;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::freeaddrinfo(list);
    Attach(fd);
    fLastError.clear();
    return true;
  }
  ::freeaddrinfo(list);
  return false;
}

}  // namespace net
