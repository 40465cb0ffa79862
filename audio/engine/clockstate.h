// What the engine's reference clock reads of the transport and the device object: the
// sequencer's reference-time source, play and loop state, the device's position and loop count,
// and the play document's sample rate.
//
// The transport and the device object install their implementation (SetAudClockState) when they
// exist; until then the engine is stopped at position 0 with no device. Read from any thread
// that asks the time, without a lock.
#pragma once

#include <atomic>

#include "platform/win/types.h"

class CAudDocument;

// The sequencer's time as the engine's reference clock follows it while playing.
class CAudRefTimeSource {
 public:
  // The play position in samples as the sequencer sees it.
  virtual LONG GetSampleTime() = 0;
  // The sequencer's absolute time in milliseconds.
  virtual LONG GetAbsoluteMsecTime() = 0;

 protected:
  ~CAudRefTimeSource() = default;
};

namespace kv::audio {

class IAudClockState {
 public:
  virtual ~IAudClockState() = default;
  // CAudTransport::SetRefTimeSource; null: none.
  virtual CAudRefTimeSource* GetRefTimeSource() = 0;
  virtual BOOL IsPlaying() = 0;
  virtual BOOL IsLoopEnabled() = 0;
  virtual LONG GetLoopFrom() = 0;
  virtual LONG GetLoopThru() = 0;
  virtual CAudDocument* GetPlayDocument() = 0;
  virtual LONG GetSampleRate(CAudDocument* document) = 0;
  // Whether the engine's device object exists, and what it tells.
  virtual BOOL HasDevice() = 0;
  virtual LONG GetLoopCount() = 0;
  virtual LONG GetPosition() = 0;
};

namespace detail {
class StoppedEngine final : public IAudClockState {
 public:
  CAudRefTimeSource* GetRefTimeSource() override { return nullptr; }
  BOOL IsPlaying() override { return FALSE; }
  BOOL IsLoopEnabled() override { return FALSE; }
  LONG GetLoopFrom() override { return 0; }
  LONG GetLoopThru() override { return 0; }
  CAudDocument* GetPlayDocument() override { return nullptr; }
  LONG GetSampleRate(CAudDocument*) override { return 44100; }
  BOOL HasDevice() override { return FALSE; }
  LONG GetLoopCount() override { return 0; }
  LONG GetPosition() override { return 0; }
};
inline StoppedEngine g_stoppedEngine;
inline std::atomic<IAudClockState*> g_audClockState{nullptr};
}  // namespace detail

inline IAudClockState& AudClockState() {
  IAudClockState* state = detail::g_audClockState.load(std::memory_order_acquire);
  return state != nullptr ? *state : detail::g_stoppedEngine;
}

// Null: back to the stopped engine. The object must outlive its installation.
inline void SetAudClockState(IAudClockState* state) { detail::g_audClockState.store(state, std::memory_order_release); }

}  // namespace kv::audio
