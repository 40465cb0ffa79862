// IAudConfig: the audio engine's configuration as the project files read it (bus counts and
// limits, hardware outputs, volume method).
//
// The audio engine installs its configuration (SetAudConfig) when it opens. Until then there is
// none: AudGetAudioConfig gives null. Called on the user-interface thread.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"
#include "platform/win/types.h"

class IAudConfig : public IUnknown {
 public:
  // Each gives one value; E_POINTER for a null pointer.
  virtual HRESULT GetNumVirtualMains(int* count) = 0;
  virtual HRESULT GetMaxVirtualMains(int* count) = 0;
  virtual HRESULT GetNumAuxBusses(int* count) = 0;
  virtual HRESULT GetMaxAuxBusses(int* count) = 0;
  virtual HRESULT GetOutputCount(int* count) = 0;
  virtual HRESULT GetVolMethod(int* method) = 0;

 protected:
  ~IAudConfig() = default;
};

namespace kv::audio {
namespace detail {
inline std::atomic<IAudConfig*> g_audConfig{nullptr};
}  // namespace detail

// Null: no engine configuration. The object must outlive its installation.
inline void SetAudConfig(IAudConfig* config) { detail::g_audConfig.store(config, std::memory_order_release); }
}  // namespace kv::audio

// The engine's configuration with a reference added (the caller releases it); null without one.
inline IAudConfig* AudGetAudioConfig() {
  IAudConfig* config = kv::audio::detail::g_audConfig.load(std::memory_order_acquire);
  if (config != nullptr) config->AddRef();
  return config;
}
