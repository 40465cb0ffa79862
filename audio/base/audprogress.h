// CAudProgress: the audio engine's progress report to the application's progress sink around long
// operations (storing and loading a project, loop-marker work).
//
// The engine installs its sink (SetAudProgressSink) when it opens. Until then nothing is shown
// and nothing is ever cancelled. Used on the user-interface thread.
#pragma once

#include <atomic>

#include "platform/win/types.h"

namespace kv::audio {

class IAudProgressSink {
 public:
  virtual ~IAudProgressSink() = default;
  virtual void Begin(const char* caption, int flag) = 0;
  // 0 once the user has cancelled.
  virtual int Update(LONG done, LONG total) = 0;
  virtual void End() = 0;
};

namespace detail {
inline std::atomic<IAudProgressSink*> g_audProgressSink{nullptr};
}  // namespace detail

// Null: back to no progress display. The object must outlive its installation.
inline void SetAudProgressSink(IAudProgressSink* sink) {
  detail::g_audProgressSink.store(sink, std::memory_order_release);
}

}  // namespace kv::audio

class CAudProgress {
 public:
  CAudProgress(const char* caption, int flag) : m_sink(kv::audio::detail::g_audProgressSink.load()) {
    if (m_sink != nullptr) m_sink->Begin(caption, flag);
  }
  ~CAudProgress() {
    if (m_sink != nullptr) m_sink->End();
  }
  CAudProgress(const CAudProgress&) = delete;
  CAudProgress& operator=(const CAudProgress&) = delete;

  // 0 once the user has cancelled; the report then stays cancelled.
  int Update(LONG done, LONG total) {
    if (m_cancelled) return 0;
    if (m_sink != nullptr && m_sink->Update(done, total) == 0) m_cancelled = true;
    return m_cancelled ? 0 : 1;
  }

 private:
  kv::audio::IAudProgressSink* m_sink;
  bool m_cancelled = false;
};
