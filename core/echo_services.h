// What the MIDI echo settings (CMidiEcho) take from the MIDI engine: the options of the
// sequencer INI file, the output ports answered by their device ids, and the sequencer core's
// echo operation.
//
// The MIDI engine installs its implementation (SetEchoMidiServices) when it starts. Until then,
// and in tests that install nothing, options read as their defaults and are not written, there
// are no ports and the core is not told. Called on the user-interface thread.
#pragma once

#include <atomic>

#include "platform/win/types.h"

namespace kv::midi {

class IEchoMidiServices {
 public:
  virtual ~IEchoMidiServices() = default;
  virtual int GetSeqOptionInt(const char* key, int defaultValue) = 0;
  virtual void SetSeqOptionInt(const char* key, int value) = 0;
  virtual int GetMidiOutDeviceCount() = 0;
  // GetMidiOutDevice(index) answered by its device id; FALSE when there is no device.
  virtual BOOL GetMidiOutDeviceId(int index, int* deviceId) = 0;
  // The core's MIDI echo: mode, echo device id, channel, key offset, velocity offset, Local-On
  // device id, channel mask.
  virtual void SetMidiEcho(int mode, int echoDeviceId, int channel, int keyOffset, int velocityOffset,
                           int localOnDeviceId, DWORD channelMask) = 0;
};

namespace detail {
class NoEchoEngine final : public IEchoMidiServices {
 public:
  int GetSeqOptionInt(const char*, int defaultValue) override { return defaultValue; }
  void SetSeqOptionInt(const char*, int) override {}
  int GetMidiOutDeviceCount() override { return 0; }
  BOOL GetMidiOutDeviceId(int, int*) override { return FALSE; }
  void SetMidiEcho(int, int, int, int, int, int, DWORD) override {}
};
inline NoEchoEngine g_noEchoEngine;
inline std::atomic<IEchoMidiServices*> g_echoMidiServices{nullptr};
}  // namespace detail

inline IEchoMidiServices& EchoMidiServices() {
  IEchoMidiServices* services = detail::g_echoMidiServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : detail::g_noEchoEngine;
}

// Null: back to no engine. The object must outlive its installation.
inline void SetEchoMidiServices(IEchoMidiServices* services) {
  detail::g_echoMidiServices.store(services, std::memory_order_release);
}

}  // namespace kv::midi
