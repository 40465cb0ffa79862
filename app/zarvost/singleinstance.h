// One running program per user: a locked file in the runtime folder. A later start hands its
// file to the running program over the shell's local socket (kv::dde::HandOff).
#pragma once

#include <string>

namespace kv::zarvost {

class SingleInstance {
 public:
  // `name` names the lock file (spaces become underscores); `folder` defaults to the runtime
  // folder of the local socket.
  explicit SingleInstance(const std::string& name, std::string folder = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // TRUE when this process now holds the lock (it is the first).
  bool Acquire();

  const std::string& LockPath() const { return lockPath_; }

 private:
  std::string lockPath_;
  int lockFd_ = -1;
};

}  // namespace kv::zarvost
