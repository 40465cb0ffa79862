#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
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
  fTlsError.clear();
  PeerOf(fd, fPeerIP, fPeerPort);
}

bool TLineSocket::Connected() const {
  std::lock_guard<std::mutex> lock(fFdMutex);
  return fFd >= 0 && !fEof;
}

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineOf(int timeoutMs) {
  return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

// Milliseconds left for poll: -1 when unlimited, 0 when passed.
int Left(int timeoutMs, const Clock::time_point& deadline) {
  if (timeoutMs < 0) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for the socket to become ready for `events`: 1 ready, 0 timed out, -1 error.
int WaitFor(int fd, short events, int timeoutMs, const Clock::time_point& deadline) {
  for (;;) {
    const int wait = Left(timeoutMs, deadline);
    if (timeoutMs >= 0 && wait == 0) return 0;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
  }
}

std::string SslErrors() {
  std::string out;
  while (const unsigned long e = ::ERR_get_error()) {
    char buf[256];
    ::ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

}  // namespace

TReadStatus TLineSocket::Fill(int timeoutMs, const Clock::time_point& deadline) {
  if (fEof) return TReadStatus::Closed;
  int fd;
  {
    std::lock_guard<std::mutex> lock(fFdMutex);
    fd = fFd;
  }
  if (fd < 0) return TReadStatus::Closed;
  char buf[16384];
  if (fSsl) {
    for (;;) {
      const int n = ::SSL_read(fSsl, buf, sizeof buf);
      if (n > 0) {
        fBuffer.append(buf, static_cast<size_t>(n));
        return TReadStatus::Ok;
      }
      const int err = ::SSL_get_error(fSsl, n);
      short events = 0;
      if (err == SSL_ERROR_WANT_READ) events = POLLIN;
      else if (err == SSL_ERROR_WANT_WRITE) events = POLLOUT;
      if (events == 0) {
        ::ERR_clear_error();
        fEof = true;
        return TReadStatus::Closed;
      }
      const int w = WaitFor(fd, events, timeoutMs, deadline);
      if (w == 0) return TReadStatus::Timeout;
      if (w < 0) return TReadStatus::Error;
    }
  }
  for (;;) {
    const int w = WaitFor(fd, POLLIN, timeoutMs, deadline);
    if (w == 0) return TReadStatus::Timeout;
    if (w < 0) return TReadStatus::Error;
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
      return TReadStatus::Closed;
    }
    fBuffer.append(buf, static_cast<size_t>(n));
    return TReadStatus::Ok;
  }
}

TReadStatus TLineSocket::ReadLn(std::string& line, std::size_t maxLength, int timeoutMs) {
  const auto deadline = DeadlineOf(timeoutMs);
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
    const TReadStatus st = Fill(timeoutMs, deadline);
    if (st != TReadStatus::Ok) return st;
  }
}

TReadStatus TLineSocket::SkipLn(std::size_t& dropped, int timeoutMs) {
  const auto deadline = DeadlineOf(timeoutMs);
  for (;;) {
    const size_t lf = fBuffer.find('\n');
    if (lf != std::string::npos) {
      dropped += lf + 1;
      fBuffer.erase(0, lf + 1);
      return TReadStatus::Ok;
    }
    dropped += fBuffer.size();
    fBuffer.clear();
    const TReadStatus st = Fill(timeoutMs, deadline);
    if (st != TReadStatus::Ok) return st;
  }
}

TReadStatus TLineSocket::ReadBytes(std::string& data, std::size_t count, int timeoutMs) {
  const auto deadline = DeadlineOf(timeoutMs);
  while (fBuffer.size() < count) {
    const TReadStatus st = Fill(timeoutMs, deadline);
    if (st != TReadStatus::Ok) return st;
  }
  data.append(fBuffer, 0, count);
  fBuffer.erase(0, count);
  return TReadStatus::Ok;
}

TReadStatus TLineSocket::ReadToEnd(std::string& data, std::size_t maxBytes, int timeoutMs) {
  const auto deadline = DeadlineOf(timeoutMs);
  for (;;) {
    if (fBuffer.size() > maxBytes) return TReadStatus::TooLong;
    const TReadStatus st = Fill(timeoutMs, deadline);
    if (st == TReadStatus::Closed) break;
    if (st != TReadStatus::Ok) return st;
  }
  data += fBuffer;
  fBuffer.clear();
  return TReadStatus::Ok;
}

bool TLineSocket::Write(std::string_view data) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(fFdMutex);
    fd = fFd;
  }
  if (fd < 0) return false;
  const int limit = fWriteTimeoutMs;
  const auto deadline = DeadlineOf(limit);
  size_t done = 0;
  while (done < data.size()) {
    short events = POLLOUT;
    if (fSsl) {
      const int n = ::SSL_write(fSsl, data.data() + done, static_cast<int>(std::min<size_t>(data.size() - done, 1 << 20)));
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      const int err = ::SSL_get_error(fSsl, n);
      if (err == SSL_ERROR_WANT_READ) events = POLLIN;
      else if (err != SSL_ERROR_WANT_WRITE) {
        ::ERR_clear_error();
        return false;
      }
    } else {
      const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    }
    if (WaitFor(fd, events, limit, deadline) <= 0) return false;
  }
  return true;
}

bool TLineSocket::WriteLn(std::string_view text) {
  std::string s(text);
  s += "\r\n";
  return Write(s);
}

bool TLineSocket::StartTls(const std::string& hostName, int timeoutMs) {
  fTlsError.clear();
  int fd;
  {
    std::lock_guard<std::mutex> lock(fFdMutex);
    fd = fFd;
  }
  if (fd < 0 || fSsl) {
    fTlsError = fd < 0 ? "not connected" : "TLS already started";
    return false;
  }
  // A context per connection, so that a change of the trusted certificates takes effect.
  SSL_CTX* ctx = ::SSL_CTX_new(::TLS_client_method());
  if (!ctx) {
    fTlsError = SslErrors();
    return false;
  }
  ::SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  ::SSL_CTX_set_default_verify_paths(ctx);
  ::SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  fSsl = ::SSL_new(ctx);
  ::SSL_CTX_free(ctx);  // the connection keeps its own reference
  ::SSL_set_mode(fSsl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  in6_addr probe{};
  const bool literal = ::inet_pton(AF_INET, hostName.c_str(), &probe) == 1 || ::inet_pton(AF_INET6, hostName.c_str(), &probe) == 1;
  X509_VERIFY_PARAM* param = ::SSL_get0_param(fSsl);
  if (literal) {
    ::X509_VERIFY_PARAM_set1_ip_asc(param, hostName.c_str());
  } else {
    ::SSL_set_tlsext_host_name(fSsl, hostName.c_str());
    ::X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    ::X509_VERIFY_PARAM_set1_host(param, hostName.c_str(), 0);
  }
  ::SSL_set_fd(fSsl, fd);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Bytes the peer sent before the handshake would belong to the clear-text conversation.
  fBuffer.clear();
  const auto deadline = DeadlineOf(timeoutMs);
  for (;;) {
    const int r = ::SSL_connect(fSsl);
    if (r == 1) break;
    const int err = ::SSL_get_error(fSsl, r);
    short events = 0;
    if (err == SSL_ERROR_WANT_READ) events = POLLIN;
    else if (err == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    const int w = events ? WaitFor(fd, events, timeoutMs, deadline) : -1;
    if (w <= 0) {
      const long verify = ::SSL_get_verify_result(fSsl);
      fTlsError = verify != X509_V_OK ? std::string("certificate refused: ") + ::X509_verify_cert_error_string(verify)
                                      : (w == 0 ? std::string("TLS handshake timed out") : "TLS handshake failed: " + SslErrors());
      ::ERR_clear_error();
      FreeTls();
      Close();
      return false;
    }
  }
  return true;
}

void TLineSocket::FreeTls() {
  if (!fSsl) return;
  ::SSL_free(fSsl);
  fSsl = nullptr;
}

void TLineSocket::Shutdown() {
  std::lock_guard<std::mutex> lock(fFdMutex);
  if (fFd >= 0) ::shutdown(fFd, SHUT_RDWR);
}

void TLineSocket::Close() {
  if (fSsl) {
    ::SSL_shutdown(fSsl);  // best effort: the socket does not wait for the peer's answer
    ::ERR_clear_error();
    FreeTls();
  }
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
