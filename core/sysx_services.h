// What the system-exclusive banks take from the MIDI engine: the options of the sequencer INI file,
// the MIDI output and input devices, the sequencer core's system-exclusive input and echo, and the
// recorder and input monitor that received messages go to.
//
// The MIDI engine installs its implementation (SetSysxMidiServices) when it starts. Until then,
// and in tests that install nothing, every option reads as its default and is not written, there
// are no devices, the core refuses to prepare anything and received data goes nowhere.
//
// Threads: the option, device and send calls come from the user-interface thread (and from the
// MIDI port layer when a bank event plays); TakeSysxInput, RecordSysxData and NotifySysxObservers
// from the MIDI input thread, under the banks' input lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/types.h"

namespace kv::midi {

class ISysxMidiServices {
 public:
  virtual ~ISysxMidiServices() = default;

  // GetSeqOptionInt / SetSeqOptionInt: the key in [Options] of the sequencer INI file.
  virtual int GetSeqOptionInt(const char* key, int defaultValue) = 0;
  virtual void SetSeqOptionInt(const char* key, int value) = 0;

  // GetMidiOutDeviceCount; GetMidiOutDevice(index) answered by its device id: FALSE when there is
  // no device (the index is taken modulo the count).
  virtual int GetMidiOutDeviceCount() = 0;
  virtual BOOL GetMidiOutDeviceId(int index, int* deviceId) = 0;
  // The output device's long-message send through the core; nonzero on success.
  virtual BOOL SendLongMessage(int deviceId, const BYTE* bytes, DWORD count) = 0;

  // GetMidiInDeviceCount; GetMidiInDevice(index) answered by its device id.
  virtual int GetMidiInDeviceCount() = 0;
  virtual BOOL GetMidiInDeviceId(int index, int* deviceId) = 0;

  // The sequencer core's system-exclusive input: prepare (total buffers, nonzero on success), add
  // and remove a device, take one received message into a buffer of `capacity` bytes (nonzero when
  // one was taken; *length is its length), release the buffers.
  virtual BOOL PrepareSysxInput(int totalBuffers) = 0;
  virtual void AddSysxInputDevice(int buffersPerDevice, int deviceId, int flags) = 0;
  virtual void RemoveSysxInputDevice(int deviceId) = 0;
  virtual BOOL TakeSysxInput(BYTE* buffer, DWORD capacity, WORD* length, int flag) = 0;
  virtual void ReleaseSysxInput() = 0;

  // The core's system-exclusive echo: prepare (nonzero on success), add an output device (above 0
  // on success), end.
  virtual BOOL PrepareSysxEcho(int outputDeviceCount, int buffersPerDevice) = 0;
  virtual int AddSysxEchoDevice(int buffersPerDevice, int deviceId, int flags) = 0;
  virtual void EndSysxEcho() = 0;

  // RecordSysxData: adds a system-exclusive data event at the tick to the recording target.
  virtual void RecordSysxData(std::int32_t tick, const BYTE* bytes, int count) = 0;
  // NotifySysxObservers: hands a received message to the MIDI input monitor's observers.
  virtual void NotifySysxObservers(const BYTE* bytes, int count) = 0;
};

namespace detail {
class NoSysxEngine : public ISysxMidiServices {
 public:
  int GetSeqOptionInt(const char*, int defaultValue) override { return defaultValue; }
  void SetSeqOptionInt(const char*, int) override {}
  int GetMidiOutDeviceCount() override { return 0; }
  BOOL GetMidiOutDeviceId(int, int*) override { return FALSE; }
  BOOL SendLongMessage(int, const BYTE*, DWORD) override { return FALSE; }
  int GetMidiInDeviceCount() override { return 0; }
  BOOL GetMidiInDeviceId(int, int*) override { return FALSE; }
  BOOL PrepareSysxInput(int) override { return FALSE; }
  void AddSysxInputDevice(int, int, int) override {}
  void RemoveSysxInputDevice(int) override {}
  BOOL TakeSysxInput(BYTE*, DWORD, WORD* length, int) override {
    if (length != nullptr) *length = 0;
    return FALSE;
  }
  void ReleaseSysxInput() override {}
  BOOL PrepareSysxEcho(int, int) override { return FALSE; }
  int AddSysxEchoDevice(int, int, int) override { return 0; }
  void EndSysxEcho() override {}
  void RecordSysxData(std::int32_t, const BYTE*, int) override {}
  void NotifySysxObservers(const BYTE*, int) override {}
};
inline NoSysxEngine g_noSysxEngine;
inline std::atomic<ISysxMidiServices*> g_sysxMidiServices{nullptr};
}  // namespace detail

inline ISysxMidiServices& SysxMidiServices() {
  ISysxMidiServices* services = detail::g_sysxMidiServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : detail::g_noSysxEngine;
}

// Null: back to no engine. The object must outlive its installation.
inline void SetSysxMidiServices(ISysxMidiServices* services) {
  detail::g_sysxMidiServices.store(services, std::memory_order_release);
}

}  // namespace kv::midi
