// CAudChannels: the static facade through which the sequencer asks the engine's device about its
// hardware ports, level meters, recorded clips and offline mixdown, without holding the device's
// interfaces itself.
//
// The input count, the aux bus count, output names and recorded clips go through
// IAudChannelServices, which
// kv10aud installs while it holds a device (SetAudChannelServices); the model uses only these. The other members are
// kv10aud's and use the device parts that AudOpen obtained. Without a device every member gives 0,
// FALSE or an empty text. Called on the user-interface thread.
#pragma once

#include <atomic>

#include "platform/win/types.h"

class CAudTrack;
class CAudDocument;
class CAudEvent;
class CSoftSynthPump;
class IVUMeter;
struct tWAVEFORMATEX;
// The metering points of the device's meter manager.
enum VUMeterLocation : int;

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
  // The description of a hardware output (CAudChannels::GetOutputDescription), in a buffer that
  // the next call overwrites; an empty text without an audio device.
  virtual const char* GetOutputDescription(int /*port*/) { return ""; }
  // The description of a hardware input (CAudChannels::GetInputDescription), likewise.
  virtual const char* GetInputDescription(int /*port*/) { return ""; }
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
  // The number of aux buses of the device's effect factory, 0 without an audio device.
  static int GetAuxBusCount() { return kv::audio::AudChannelServices().GetAuxBusCount(); }
  // The clips recorded on an input, handed to the track; TRUE also without a device.
  static int GetRecordEvents(int input, CAudTrack* track) {
    return kv::audio::AudChannelServices().GetRecordEvents(input, track);
  }

  static int GetOutputCount();
  // Channels of a playback or record port (1 or 2).
  static int GetOutputInterleave(int port);
  static int GetInputInterleave(int port);
  // Port names in static buffers that the next call of the same member overwrites. Port -1 of the
  // outputs is "-Keiner-" (none), also without a device.
  static const char* GetOutputDescription(int port);
  static const char* GetInputDescription(int port);
  // No hardware controllers: nothing to reset, none to list.
  static void OnController(int, int, int, int) {}
  static void ResetControllers() {}
  static int GetControllerCount() { return 0; }
  static int GetControllerInfo(int, int*, char*, int) { return 0; }
  // The meter of a metering point; E_POINTER without the meter manager.
  static LONG GetVUMeter(CAudDocument* document, VUMeterLocation location, int index, IVUMeter** meter);
  static BOOL IsOfflineMixdownSupported();
  static BOOL EnableOfflineMixdown(int a, int b, int c);
  static BOOL IsOfflineMixdownEnabled();
  static BOOL SetOfflineMixdownFormat(tWAVEFORMATEX* format, int flags);
  // E_POINTER without the offline mixdown part.
  static LONG DoOfflineMixdown(LONG count, CSoftSynthPump* pump, LONGLONG time, int flags);
  static BOOL AbortOfflineMixdown();
  static BOOL SetOfflineMixdownFiles(int output, const char* left, const char* right);
  static BOOL GetOfflineMixdownFiles(int output, char** left, char** right);
  static BOOL GetOfflineMixdownEvents(int output, CAudEvent** left, CAudEvent** right);
};
