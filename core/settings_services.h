// What the sequence's settings setters hand to the MIDI engine while the sequence is the
// transport's active one: the loop and the input masks to the sequencer-core object, the MIDI
// machine control state, and the output settings (CSeqOutputProps::Apply).
//
// The MIDI engine installs its implementation (SetSettingsMidiServices) when it starts. Until
// then, and in tests that install nothing, the hand-overs go nowhere. Called on the
// user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/types.h"

class CSeq;
class CSeqOutputProps;

namespace kv::midi {

class ISettingsMidiServices {
 public:
  virtual ~ISettingsMidiServices() = default;
  // The sequencer core's loop: on or off, start and end in ticks.
  virtual void SetCoreLoop(BOOL on, std::int32_t startTick, std::int32_t endTick) = 0;
  // The sequencer core's recorded message kinds and channels.
  virtual void SetCoreInputMasks(DWORD receiveMask, DWORD channelMask) = 0;
  // SendMmcReset / SendMmcSetup: the MIDI machine control reset (once per run) and set-up
  // commands, when the sequence's clock is SMPTE and its send-MMC setting is on.
  virtual void SendMmcReset(CSeq* seq) = 0;
  virtual void SendMmcSetup(CSeq* seq) = 0;
  // CSeqOutputProps::Apply: the output settings and the sync port's device to the core.
  virtual void ApplyOutputProps(CSeqOutputProps* props, CSeq* seq) = 0;
};

namespace detail {
class NoSequencerCore final : public ISettingsMidiServices {
 public:
  void SetCoreLoop(BOOL, std::int32_t, std::int32_t) override {}
  void SetCoreInputMasks(DWORD, DWORD) override {}
  void SendMmcReset(CSeq*) override {}
  void SendMmcSetup(CSeq*) override {}
  void ApplyOutputProps(CSeqOutputProps*, CSeq*) override {}
};
inline NoSequencerCore g_noSequencerCore;
inline std::atomic<ISettingsMidiServices*> g_settingsMidiServices{nullptr};
}  // namespace detail

inline ISettingsMidiServices& SettingsMidiServices() {
  ISettingsMidiServices* services = detail::g_settingsMidiServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : detail::g_noSequencerCore;
}

// Null: back to no sequencer core. The object must outlive its installation.
inline void SetSettingsMidiServices(ISettingsMidiServices* services) {
  detail::g_settingsMidiServices.store(services, std::memory_order_release);
}

}  // namespace kv::midi
