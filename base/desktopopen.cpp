#include "base/desktopopen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

extern char** environ;

namespace kv {
namespace {

std::mutex g_mutex;
std::function<bool(const std::string&)> g_opener;

}  // namespace

bool OpenWithDesktop(const std::string& target) {
  {
    std::lock_guard lock(g_mutex);
    if (g_opener) return g_opener(target);
  }
  char program[] = "xdg-open";
  std::string arg = target;
  char* argv[] = {program, arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

void SetDesktopOpenerForTesting(std::function<bool(const std::string&)> opener) {
  std::lock_guard lock(g_mutex);
  g_opener = std::move(opener);
}

}  // namespace kv
