// CAudChannels: the audio hardware's channels, as the sequencer model asks about them.
//
// The audio engine installs its implementation (SetAudChannelServices) when it opens its device.
// Until then, and in tests that install nothing, there is no audio device: no inputs. Called on
// the user-interface thread.
#pragma once

#include <atomic>

class CAudTrack;

namespace kv::audio {

class IAudChannelServices {
 public:
  virtual ~IAudChannelServices() = default;
  // The number of hardware audio inputs; 0 without an audio device.
  virtual int GetInputCount() = 0;
  // Hands the clips recorded on the input to the track as placements; whether the device
  // succeeded (1 without an audio device).
  virtual int GetRecordEvents(int /*input*/, CAudTrack* /*track*/) { return 1; }
  // The number of aux buses of the device; 0 without an audio device.
  virtual int GetAuxBusCount() { return 0; }
};

namespace detail {
class NoAudioDevice final : public IAudChannelServices {
 public:
  int GetInputCount() override { return 0; }
};
inline NoAudioDevice g_noAudioDevice;
inline std::atomic<IAudChannelServices*> g_audChannelServices{nullptr};
}  // namespace detail

inline IAudChannelServices& AudChannelServices() {
  IAudChannelServices* services = detail::g_audChannelServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : detail::g_noAudioDevice;
}

// Null: back to no audio device. The object must outlive its installation.
inline void SetAudChannelServices(IAudChannelServices* services) {
  detail::g_audChannelServices.store(services, std::memory_order_release);
}

}  // namespace kv::audio

class CAudChannels {
 public:
  // The number of hardware audio inputs, 0 without an audio device.
  static int GetInputCount() { return kv::audio::AudChannelServices().GetInputCount(); }
  static int GetAuxBusCount() { return kv::audio::AudChannelServices().GetAuxBusCount(); }
  static int GetRecordEvents(int input, CAudTrack* track) {
    return kv::audio::AudChannelServices().GetRecordEvents(input, track);
  }
};
