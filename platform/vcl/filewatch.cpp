#include "platform/vcl/filewatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace vcl {

namespace {
// File systems whose changes all pass through this kernel's notifications.
bool LocalFileSystem(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlay
      return true;
    default:
      return false;
  }
}

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

TFileWatch::~TFileWatch() { Stop(); }

void TFileWatch::Stop() {
  if (fFd >= 0) ::close(fFd);
  fFd = -1;
  fFolderWatch = -1;
}

void TFileWatch::Watch(const std::string& folder, std::vector<std::string> names) {
  Stop();
  fFolder = folder;
  fNames = std::move(names);
  fFresh = true;
  if (!LocalFileSystem(folder)) return;
  fFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fFd < 0) return;
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    fFolderWatch = ::inotify_add_watch(fFd, dir.c_str(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                           IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
  if (fFolderWatch < 0 || !Arm()) Stop();
}

// Watches the files themselves too (a write through another link to them tells their folder
// nothing); again after every change in the folder, since a file may have been replaced.
bool TFileWatch::Arm() {
  for (const std::string& name : fNames) {
    const std::string path = fFolder + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // its creation will be told
    if (S_ISLNK(st.st_mode)) return false;
    if (::inotify_add_watch(fFd, path.c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF) < 0 &&
        errno != ENOENT)
      return false;
  }
  return true;
}

bool TFileWatch::MayHaveChanged() {
  const std::int64_t now = SteadyNs();
  bool changed = fFresh || fFd < 0 || now - fLastYesNs >= 1'000'000'000;
  fFresh = false;
  if (fFd >= 0) {
    bool lost = false;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fFd, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) Stop();
        break;
      }
      changed = true;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
        // The folder itself went or moved: its path may now name another one.
        if (e->wd == fFolderWatch && (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) lost = true;
        if (e->mask & IN_Q_OVERFLOW) lost = true;
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
    }
    if (lost) {
      Stop();
    } else if (changed && fFd >= 0 && !Arm()) {
      Stop();
    }
  }
  if (changed) fLastYesNs = now;
  return changed;
}

}  // namespace vcl
