// The loop ranges the sequencer core reads from the audio engine: the engine transport's current
// loop (CAudTransport::m_lLoopFrom / m_lLoopThru) and the loop of an audio document
// (CAudDocument::GetLoopFrom / GetLoopThru), all in samples.
//
// The audio engine installs its implementation (SetAudLoopState) when it opens. Until then no
// loop is set: every position reads 0. Read from any thread without a lock, as the engine sets
// them.
#pragma once

#include <atomic>

#include "platform/win/types.h"

class CAudDocument;

namespace kv::audio {

class IAudLoopState {
 public:
  virtual ~IAudLoopState() = default;
  virtual LONG GetTransportLoopFrom() const = 0;
  virtual LONG GetTransportLoopThru() const = 0;
  virtual LONG GetDocumentLoopFrom(const CAudDocument* document) const = 0;
  virtual LONG GetDocumentLoopThru(const CAudDocument* document) const = 0;
};

namespace detail {
class NoLoop final : public IAudLoopState {
 public:
  LONG GetTransportLoopFrom() const override { return 0; }
  LONG GetTransportLoopThru() const override { return 0; }
  LONG GetDocumentLoopFrom(const CAudDocument*) const override { return 0; }
  LONG GetDocumentLoopThru(const CAudDocument*) const override { return 0; }
};
inline NoLoop g_noLoop;
inline std::atomic<IAudLoopState*> g_audLoopState{nullptr};
}  // namespace detail

inline IAudLoopState& AudLoopState() {
  IAudLoopState* state = detail::g_audLoopState.load(std::memory_order_acquire);
  return state != nullptr ? *state : detail::g_noLoop;
}

// Null: back to no loop. The object must outlive its installation.
inline void SetAudLoopState(IAudLoopState* state) { detail::g_audLoopState.store(state, std::memory_order_release); }

}  // namespace kv::audio
