// The audio engine for a benchmark: opened without hardware on a data folder of its own under
// $TMPDIR (or /tmp), with its own configuration root; CloseBenchEngine closes it and removes the
// folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/base/audapi.h"
#include "audio/base/inifile.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"

namespace kvbench {

// The root folder; its "wav" folder is the engine's data folder.
inline std::filesystem::path OpenBenchEngine(const std::string& name) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kv-" + name + "-bench-" + std::to_string(::getpid()));
  for (const char* sub : {"wav", "pic", "config"}) std::filesystem::create_directories(root / sub);
  kv::SetConfigRootForTesting((root / "config").string());
  kv::registry::ReloadForTesting();
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  std::ofstream(kv::ProfilePath(kAudIniName), std::ios::binary)
      << "[Aud]\nDataDir=" << (root / "wav").string() << "\nPictureDir=" << (root / "pic").string()
      << "\n[Wave]\nDevices=none\n";  // offline work: no sound device is opened
  AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64);
  return root;
}

inline void CloseBenchEngine(const std::filesystem::path& root) {
  AudClose();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace kvbench
