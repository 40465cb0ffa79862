// CAudProgress: a scoped progress report of a long engine operation (loading, importing, mixing,
// storing a project) to the application's progress sink, a CAudProgressAdvise installed with
// AudSetProgressAdvise. The sink may cancel; without a sink nothing is shown and nothing is ever
// cancelled. Used on the user-interface thread.
#pragma once

#include <atomic>
#include <string>

#include "platform/win/types.h"

// The flag of a report the user may cancel: the display offers its cancel button.
constexpr int kAudProgressCancel = 1;

// The application's progress display.
class CAudProgressAdvise {
 public:
  virtual ~CAudProgressAdvise() = default;
  // Greater than 0 to go on, 0 or less to cancel. A report ends with done and total both 0.
  virtual int OnProgress(LONG done, LONG total, const char* caption, int flag) = 0;
};

namespace kv::audio::detail {
inline std::atomic<CAudProgressAdvise*> g_audProgressAdvise{nullptr};
}  // namespace kv::audio::detail

// Installs the application's sink (null: none). The object must outlive its installation.
inline void AudSetProgressAdvise(CAudProgressAdvise* sink) {
  kv::audio::detail::g_audProgressAdvise.store(sink, std::memory_order_release);
}

class CAudProgress {
 public:
  // The caption is the engine's string `stringId` (at most 255 characters).
  CAudProgress(UINT stringId, int flag);
  CAudProgress(const char* caption, int flag) : m_caption(caption != nullptr ? caption : ""), m_flag(flag) {}
  // Ends the report: the sink hears 0 of 0, also after a cancel.
  ~CAudProgress() {
    if (CAudProgressAdvise* sink = Sink()) sink->OnProgress(0, 0, m_caption.c_str(), m_flag);
  }
  CAudProgress(const CAudProgress&) = delete;
  CAudProgress& operator=(const CAudProgress&) = delete;

  // FALSE once the sink has cancelled; the sink is not asked again after that.
  BOOL Update(LONG done, LONG total) {
    if (m_bAborted) return FALSE;
    if (CAudProgressAdvise* sink = Sink()) {
      if (sink->OnProgress(done, total, m_caption.c_str(), m_flag) <= 0) m_bAborted = TRUE;
    }
    return m_bAborted ? FALSE : TRUE;
  }
  BOOL IsAborted() const { return m_bAborted; }
  const char* GetCaption() const { return m_caption.c_str(); }

 private:
  static CAudProgressAdvise* Sink() { return kv::audio::detail::g_audProgressAdvise.load(std::memory_order_acquire); }

  std::string m_caption;
  int m_flag;
  BOOL m_bAborted = FALSE;
};
