// One running program per user: a locked file in the runtime folder, and a local socket on which
// the running program takes a later start's request to come forward with its file argument.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kv::zarvost {

// $XDG_RUNTIME_DIR, else a private folder under /tmp for this user.
std::string RuntimeFolder();

class SingleInstance {
 public:
  // `name` names the lock file and the socket (spaces become underscores).
  explicit SingleInstance(const std::string& name, std::string folder = RuntimeFolder());
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // TRUE when this process now holds the lock (it is the first).
  bool Acquire();
  // The first program serves requests: `onRequest` runs on the listener thread with the path
  // handed over (empty: only come forward). Only peers of this user are heard.
  bool Listen(std::function<void(const std::string& path)> onRequest);
  // A later start: asks the first to come forward and open `path`; false when nobody answered.
  bool Forward(const std::string& path);
  void Stop();

  const std::string& LockPath() const { return lockPath_; }
  const std::string& SocketPath() const { return socketPath_; }

  // Requests larger than this are refused.
  static constexpr unsigned kMaxFrame = 64 * 1024;

 private:
  void Serve();
  std::string lockPath_, socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  std::thread thread_;
  std::function<void(const std::string&)> onRequest_;
};

}  // namespace kv::zarvost
