// The roots that searches over "every disk" walk: the mounted local file systems, each marked
// fixed or removable by its block device. Tests set their own roots.
#pragma once

#include <string>
#include <vector>

namespace kv::settings {

struct ScanRoot {
  std::string path;
  bool removable = false;
};

// From /proc/self/mounts: mounts of block devices, pseudo file systems left out, in mount order.
std::vector<ScanRoot> LocalScanRoots();
// The roots in use: those set for testing, else those KV_SCAN_ROOTS names, else LocalScanRoots().
std::vector<ScanRoot> ScanRoots();
// Replaces the roots until called with `use` false.
void SetScanRootsForTesting(std::vector<ScanRoot> roots, bool use = true);

// Whether two names or paths are the same without regard to ASCII case.
bool SameNoCase(const std::string& a, const std::string& b);

}  // namespace kv::settings
