// The audio engine open without hardware in the test's own process, with the test's settings
// folder: it imports sox-made files into a project the test writes and reads saved projects back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audext.h"
#include "audio/engine/wavecore.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"

namespace kvprogram {

class InProcessEngine {
 public:
  explicit InProcessEngine(const std::filesystem::path& config) {
    kv::SetConfigRootForTesting(config.string());
    kv::registry::ReloadForTesting();
    CAudExtension::SetCoreFactory([](DWORD) -> IDXWaveCore* { return new CNullWaveCore(); });
    opened_ = AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64) == kAudNoHardware;
    EXPECT_TRUE(opened_) << "the engine did not open without hardware";
  }
  ~InProcessEngine() {
    if (opened_) AudClose();
    CAudExtension::SetCoreFactory(nullptr);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  InProcessEngine(const InProcessEngine&) = delete;
  InProcessEngine& operator=(const InProcessEngine&) = delete;
  bool Opened() const { return opened_; }

 private:
  bool opened_ = false;
};

// An audio clip a test imports with the engine, destroyed with it.
struct AudEventDeleter {
  void operator()(CAudEvent* c) const { CAudEvent::Destroy(c); }
};
using AudClipPtr = std::unique_ptr<CAudClip, AudEventDeleter>;

}  // namespace kvprogram
