// The engine configuration as the model and the project files reach it: kv10aud installs its
// IAudConfig here while it is open (SetAudConfig), so the model reads bus counts and limits
// without linking the engine. Without an engine there is none. Called on the user-interface
// thread.
#pragma once

#include <atomic>

#include "audio/base/dxconfig.h"

namespace kv::audio {
namespace detail {
inline std::atomic<IAudConfig*> g_audConfig{nullptr};
}  // namespace detail

// Null: no engine configuration. The object must outlive its installation.
inline void SetAudConfig(IAudConfig* config) { detail::g_audConfig.store(config, std::memory_order_release); }

// The installed configuration with a reference added (the caller releases it); null without one.
inline IAudConfig* InstalledAudConfig() {
  IAudConfig* config = detail::g_audConfig.load(std::memory_order_acquire);
  if (config != nullptr) config->AddRef();
  return config;
}
}  // namespace kv::audio
