// CAudTransport: what the sequencer core reads of the engine transport's play state.
//
// The audio engine installs its implementation (SetAudPlayState) when it opens. Until then
// nothing plays. Read from any thread without a lock, as the engine sets it.
#pragma once

#include <atomic>

#include "platform/win/types.h"

class CAudDocument;

namespace kv::audio {

class IAudPlayState {
 public:
  virtual ~IAudPlayState() = default;
  // Non-zero while audio or video is playing.
  virtual int IsPlaying() const = 0;
  // The document being played (null: none) and whether loop play is on.
  virtual CAudDocument* GetPlayDocument() const { return nullptr; }
  virtual int IsLoopEnabled() const { return 0; }
  // The play position in samples.
  virtual LONG GetPosition() const { return 0; }
  // Makes the document the one the transport plays (null: none); 0 when a graph cannot be
  // switched, else 1.
  virtual int SetPlayDocument(CAudDocument* /*document*/, int /*flag*/) { return 1; }
  // Asks the device to loop between the samples; whether loop play is on afterwards.
  virtual int EnableLoopPlay(LONG /*from*/, LONG /*thru*/) { return 0; }
  // Recording: the armed audio inputs get ready before the start; auto punch between two sample
  // positions; a stop of the audio side alone. Nothing without an engine.
  virtual void BeginStartRecord() {}
  virtual void EnableAutoPunch(LONGLONG /*inSample*/, LONGLONG /*outSample*/) {}
  virtual void DisableAutoPunch() {}
  virtual void Stop(int /*flag*/, int /*reason*/) {}
};

namespace detail {
class NothingPlays final : public IAudPlayState {
 public:
  int IsPlaying() const override { return 0; }
};
inline NothingPlays g_nothingPlays;
inline std::atomic<IAudPlayState*> g_audPlayState{nullptr};
}  // namespace detail

inline IAudPlayState& AudPlayState() {
  IAudPlayState* state = detail::g_audPlayState.load(std::memory_order_acquire);
  return state != nullptr ? *state : detail::g_nothingPlays;
}

// Null: back to an engine where nothing plays. The object must outlive its installation.
inline void SetAudPlayState(IAudPlayState* state) { detail::g_audPlayState.store(state, std::memory_order_release); }

}  // namespace kv::audio

class CAudTransport {
 public:
  static int IsPlaying() { return kv::audio::AudPlayState().IsPlaying(); }
  static CAudDocument* GetPlayDocument() { return kv::audio::AudPlayState().GetPlayDocument(); }
  static int IsLoopEnabled() { return kv::audio::AudPlayState().IsLoopEnabled(); }
  static LONG GetPosition() { return kv::audio::AudPlayState().GetPosition(); }
  static int SetPlayDocument(CAudDocument* document, int flag) {
    return kv::audio::AudPlayState().SetPlayDocument(document, flag);
  }
  static int EnableLoopPlay(LONG from, LONG thru) { return kv::audio::AudPlayState().EnableLoopPlay(from, thru); }
  static void BeginStartRecord() { kv::audio::AudPlayState().BeginStartRecord(); }
  static void EnableAutoPunch(LONGLONG inSample, LONGLONG outSample) {
    kv::audio::AudPlayState().EnableAutoPunch(inSample, outSample);
  }
  static void DisableAutoPunch() { kv::audio::AudPlayState().DisableAutoPunch(); }
  static void Stop(int flag, int reason) { kv::audio::AudPlayState().Stop(flag, reason); }
};
