// The audio engine transport's SMPTE settings, as the sequencer core hands them over
// (CAudTransport::SetSmpteFormat, CAudTransport::SetSmpteOffset).
//
// The audio engine installs its implementation (SetAudTransportServices) when it opens. Until
// then the engine has no synchronisation object, and both calls return 1 as the engine does then.
// Called on the user-interface thread.
#pragma once

#include <atomic>

namespace kv::audio {

class IAudTransportServices {
 public:
  virtual ~IAudTransportServices() = default;
  // Frame rate code 0..3 (24, 25, 29.97 drop-frame, 30); whether the sync object accepted it.
  virtual int SetSmpteFormat(int frameRate) = 0;
  // The SMPTE start offset; whether the sync object accepted it.
  virtual int SetSmpteOffset(int hours, int minutes, int seconds, int frames, int subFrames) = 0;
};

namespace detail {
class NoSyncTransport final : public IAudTransportServices {
 public:
  int SetSmpteFormat(int) override { return 1; }
  int SetSmpteOffset(int, int, int, int, int) override { return 1; }
};
inline NoSyncTransport g_noSyncTransport;
inline std::atomic<IAudTransportServices*> g_audTransportServices{nullptr};
}  // namespace detail

inline IAudTransportServices& AudTransportServices() {
  IAudTransportServices* services = detail::g_audTransportServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : detail::g_noSyncTransport;
}

// Null: back to the engine without a synchronisation object. The object must outlive it.
inline void SetAudTransportServices(IAudTransportServices* services) {
  detail::g_audTransportServices.store(services, std::memory_order_release);
}

}  // namespace kv::audio
