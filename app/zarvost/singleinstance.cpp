#include "app/zarvost/singleinstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kv::zarvost {

namespace {

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes, waiting at most `timeoutMs` for each piece.
bool ReadAll(int fd, void* data, size_t size, int timeoutMs) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    pollfd pfd{fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string RuntimeFolder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  std::string fallback = "/tmp/korvanta-" + std::to_string(::getuid());
  ::mkdir(fallback.c_str(), 0700);
  return fallback;
}

SingleInstance::SingleInstance(const std::string& name, std::string folder) {
  std::string file = name;
  for (char& c : file) {
    if (c == ' ' || c == '/') c = '_';
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  lockPath_ = folder + file + ".lock";
  socketPath_ = folder + file + ".sock";
}

SingleInstance::~SingleInstance() {
  Stop();
  if (lockFd_ >= 0) {
    ::close(lockFd_);
  }
}

bool SingleInstance::Acquire() {
  if (lockFd_ >= 0) return true;
  int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

bool SingleInstance::Listen(std::function<void(const std::string&)> onRequest) {
  if (listenFd_ >= 0) return true;
  sockaddr_un addr;
  if (!FillAddress(socketPath_, addr)) return false;
  // Only the lock holder gets here, so a socket file left behind is stale.
  ::unlink(socketPath_.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  mode_t old = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(fd, 8) != 0 || ::pipe2(wakeFd_, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  onRequest_ = std::move(onRequest);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void SingleInstance::Serve() {
  for (;;) {
    pollfd pfds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    int r = ::poll(pfds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (pfds[1].revents & POLLIN) != 0) return;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    bool sameUser = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
    std::uint32_t size = 0;
    std::string path;
    bool ok = sameUser && ReadAll(client, &size, sizeof size, 2000) && size <= kMaxFrame;
    if (ok) {
      path.resize(size);
      ok = size == 0 || ReadAll(client, path.data(), size, 2000);
    }
    // A path with a NUL in it is not a path.
    if (ok && path.find('\0') != std::string::npos) ok = false;
    const char reply = ok ? 1 : 0;
    WriteAll(client, &reply, 1);
    ::close(client);
    if (ok && onRequest_) onRequest_(path);
  }
}

bool SingleInstance::Forward(const std::string& path) {
  if (path.size() > kMaxFrame) return false;
  sockaddr_un addr;
  if (!FillAddress(socketPath_, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  std::uint32_t size = static_cast<std::uint32_t>(path.size());
  ok = ok && WriteAll(fd, &size, sizeof size) && (size == 0 || WriteAll(fd, path.data(), size));
  char reply = 0;
  ok = ok && ReadAll(fd, &reply, 1, 5000) && reply == 1;
  ::close(fd);
  return ok;
}

void SingleInstance::Stop() {
  if (listenFd_ < 0) return;
  const char wake = 1;
  (void)!::write(wakeFd_[1], &wake, 1);
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
  listenFd_ = -1;
  wakeFd_[0] = wakeFd_[1] = -1;
  ::unlink(socketPath_.c_str());
}

}  // namespace kv::zarvost
