// The wait cursor for long work done on the user-interface thread by libraries that link no window
// layer (the MIDI engine's rewrite of recorded controller runs, for one). The user-interface layer
// installs its cursor with its other services; until then, and in tests that install nothing, no
// cursor shows.
#pragma once

#include <atomic>

namespace kv {

class IWaitCursorService {
 public:
  virtual ~IWaitCursorService() = default;
  // Shows the wait cursor; End puts back what showed before the matching Begin.
  virtual void Begin() = 0;
  virtual void End() = 0;
};

namespace detail {
inline std::atomic<IWaitCursorService*> g_waitCursor{nullptr};
}  // namespace detail

// Null: no cursor any more. The object must outlive its installation.
inline void SetWaitCursorService(IWaitCursorService* service) {
  detail::g_waitCursor.store(service, std::memory_order_release);
}

// The wait cursor while it lives, through the service installed when it was made.
class CWaitCursorScope {
 public:
  CWaitCursorScope() : m_service(detail::g_waitCursor.load(std::memory_order_acquire)) {
    if (m_service != nullptr) m_service->Begin();
  }
  ~CWaitCursorScope() {
    if (m_service != nullptr) m_service->End();
  }
  CWaitCursorScope(const CWaitCursorScope&) = delete;
  CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

 private:
  IWaitCursorService* m_service;
};

}  // namespace kv
