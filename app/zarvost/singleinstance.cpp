#include "app/zarvost/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/shell/ddeserver.h"

namespace kv::zarvost {

SingleInstance::SingleInstance(const std::string& name, std::string folder) {
  if (folder.empty()) folder = kv::dde::RuntimeFolder();
  std::string file = name;
  for (char& c : file) {
    if (c == ' ' || c == '/') c = '_';
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  lockPath_ = folder + file + ".lock";
}

SingleInstance::~SingleInstance() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::Acquire() {
  if (lockFd_ >= 0) return true;
  int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

}  // namespace kv::zarvost
