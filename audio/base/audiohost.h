// What the MIDI engine's opening and closing ask of the audio engine: whether kernel streaming is
// available, opening and closing it, its core-advise object for the sequencer core, the number of
// virtual main buses of its configuration (the negative MIDI ports) with the controllers sent to
// them, and whether it holds an audio device (the transport's audio clock needs one).
//
// The audio engine installs its implementation (SetAudioHost) when it is linked in. Until then, and
// in tests that install nothing, the answers are those of an engine without hardware: no kernel
// streaming, opening succeeds (0), no core-advise object, no virtual main buses, no device. Called
// on the main thread.
#pragma once

#include <atomic>

#include "platform/win/types.h"

class IUnknown;

namespace kv::midi {

class IAudioHost {
 public:
  virtual ~IAudioHost() = default;
  // Non-zero when WDM kernel streaming is available.
  virtual BOOL AudInitializeKS() = 0;
  // The engine's answer: 0 or 3 opened; 9, 10, 11, 12 and others the problems it reports.
  virtual int AudOpen(int coreKind, int value6, int value1, int value3, int value4) = 0;
  virtual void AudClose() = 0;
  // The engine's core-advise object with a reference for the caller, or null.
  virtual IUnknown* AudGetCoreAdvise() = 0;
  // The audio configuration's "NumVirtualMains".
  virtual int GetNumVirtualMains() = 0;
  // A controller sent to a virtual main bus (the audio channels' controller handling).
  virtual void OnBusController(int bus, int channel, int controller, int value) = 0;
  // Non-zero when the engine holds an audio device.
  virtual BOOL AudIsHardwareInstalled() = 0;
};

namespace detail {
// Tests answer single questions differently on it.
class NoAudioHardware : public IAudioHost {
 public:
  BOOL AudInitializeKS() override { return FALSE; }
  int AudOpen(int, int, int, int, int) override { return 0; }
  void AudClose() override {}
  IUnknown* AudGetCoreAdvise() override { return nullptr; }
  int GetNumVirtualMains() override { return 0; }
  void OnBusController(int, int, int, int) override {}
  BOOL AudIsHardwareInstalled() override { return FALSE; }
};
inline NoAudioHardware g_noAudioHardware;
inline std::atomic<IAudioHost*> g_audioHost{nullptr};
}  // namespace detail

inline IAudioHost& AudioHost() {
  IAudioHost* host = detail::g_audioHost.load(std::memory_order_acquire);
  return host != nullptr ? *host : detail::g_noAudioHardware;
}

// Null: back to the engine without hardware. The object must outlive its installation.
inline void SetAudioHost(IAudioHost* host) { detail::g_audioHost.store(host, std::memory_order_release); }

}  // namespace kv::midi
