#include "platform/win/config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace kv {
namespace {

std::mutex g_mutex;
std::string g_testRoot;     // guarded by g_mutex
std::string g_createdRoot;  // the last root made sure to exist; guarded by g_mutex

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string ChooseRoot() {
  if (!g_testRoot.empty()) return g_testRoot;
  if (const char* env = std::getenv("KV_CONFIG_ROOT"); env && *env) return env;
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    return std::string(xdg) + "/korvanta";
  }
  return HomeFolder() + "/.config/korvanta";
}

}  // namespace

std::string ConfigRoot() {
  std::lock_guard lock(g_mutex);
  std::string root = ChooseRoot();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root != g_createdRoot) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) {
      std::fprintf(stderr, "korvanta: cannot create the configuration folder %s: %s\n", root.c_str(),
                   ec.message().c_str());
    } else {
      g_createdRoot = root;
    }
  }
  return root;
}

void SetConfigRootForTesting(const std::string& dir) {
  std::lock_guard lock(g_mutex);
  g_testRoot = dir;
}

}  // namespace kv
