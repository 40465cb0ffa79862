// Change notices for a few files of one folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

// Whether some files of one folder may have changed since the last question, so that their stamps
// need not be read for every message while nothing happens there. Says yes whenever it cannot
// tell: without kernel notifications, on a file system that may change behind them (a network
// one), for a symbolic link, and at least once a second in any case.
class TFileWatch {
 public:
  TFileWatch() = default;
  ~TFileWatch();
  TFileWatch(const TFileWatch&) = delete;
  TFileWatch& operator=(const TFileWatch&) = delete;
  // folder ends with '/'; the next question is answered yes.
  void Watch(const std::string& folder, std::vector<std::string> names);
  bool MayHaveChanged();

 private:
  bool Arm();
  void Stop();
  int fFd = -1;
  int fFolderWatch = -1;
  bool fFresh = true;
  std::int64_t fLastYesNs = 0;
  std::string fFolder;
  std::vector<std::string> fNames;
};

}  // namespace vcl
