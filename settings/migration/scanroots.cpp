#include "settings/migration/scanroots.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace kv::settings {

namespace {

std::mutex g_lock;
bool g_useTestRoots = false;
std::vector<ScanRoot> g_testRoots;

// Mount table fields escape blanks and the like as octal "\040".
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

bool ReadFlag(const std::string& file) {
  std::ifstream in(file);
  int value = 0;
  return static_cast<bool>(in >> value) && value != 0;
}

// The device's "removable" flag, for a partition its disk's.
bool IsRemovableDevice(const std::string& device) {
  const std::string name = device.substr(device.rfind('/') + 1);
  char resolved[PATH_MAX];
  if (::realpath(("/sys/class/block/" + name).c_str(), resolved) == nullptr) return false;
  const std::string sys = resolved;
  if (ReadFlag(sys + "/partition")) return ReadFlag(sys.substr(0, sys.rfind('/')) + "/removable");
  return ReadFlag(sys + "/removable");
}

}  // namespace

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
  }
  return true;
}

std::vector<ScanRoot> LocalScanRoots() {
  static const std::set<std::string> kPseudo = {"proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "cgroup", "cgroup2",
                                                "securityfs", "debugfs", "tracefs", "pstore", "bpf", "mqueue",
                                                "hugetlbfs", "configfs", "fusectl", "autofs", "overlay", "squashfs",
                                                "nsfs", "efivarfs", "binfmt_misc", "ramfs", "rpc_pipefs"};
  std::vector<ScanRoot> roots;
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  std::set<std::string> seen;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, dir, type;
    if (!(fields >> device >> dir >> type)) continue;
    if (kPseudo.count(type) != 0 || device.rfind("/dev/", 0) != 0) continue;
    dir = Unescape(dir);
    // A file bound over another (as containers do with /etc/hosts) is no root.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec) || !seen.insert(dir).second) continue;
    roots.push_back({dir, IsRemovableDevice(Unescape(device))});
  }
  return roots;
}

std::vector<ScanRoot> ScanRoots() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_useTestRoots) return g_testRoots;
  }
  // A whole-program run under test names its roots (':' between them), all fixed.
  if (const char* named = std::getenv("KV_SCAN_ROOTS"); named != nullptr && *named) {
    std::vector<ScanRoot> roots;
    std::stringstream list(named);
    for (std::string path; std::getline(list, path, ':');) {
      if (!path.empty()) roots.push_back({path, false});
    }
    return roots;
  }
  return LocalScanRoots();
}

void SetScanRootsForTesting(std::vector<ScanRoot> roots, bool use) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_testRoots = std::move(roots);
  g_useTestRoots = use;
}

}  // namespace kv::settings
