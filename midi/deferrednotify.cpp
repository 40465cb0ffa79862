#include "midi/deferrednotify.h"

#include <atomic>
#include <new>

namespace {
std::atomic<CDeferredNotify*> g_instance{nullptr};
}  // namespace

CDeferredNotify::CDeferredNotify() : CThreadMsg(kMessageName) {
  m_widgets.reserve(1024);
  g_instance.store(this);
}

CDeferredNotify::~CDeferredNotify() {
  CDeferredNotify* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

CDeferredNotify* CDeferredNotify::GetInstance() { return g_instance.load(); }

int CDeferredNotify::Add(CWidgetAdvise* widget) {
  EnterCriticalSection(m_cs);
  try {
    m_widgets.insert(widget);
  } catch (const std::bad_alloc&) {
    // Unregistered, the widget is not notified: the same as before a refused array growth.
  }
  LeaveCriticalSection(m_cs);
  return 1;
}

int CDeferredNotify::Remove(CWidgetAdvise* widget) {
  EnterCriticalSection(m_cs);
  m_widgets.erase(widget);
  LeaveCriticalSection(m_cs);
  std::lock_guard<std::mutex> hold(m_pendingLock);
  m_pending.erase(widget);
  return 1;
}

BOOL CDeferredNotify::IsAdded(CWidgetAdvise* widget) {
  EnterCriticalSection(m_cs);
  const BOOL added = widget != nullptr && m_widgets.count(widget) != 0 ? TRUE : FALSE;
  LeaveCriticalSection(m_cs);
  return added;
}

HRESULT CDeferredNotify::Notify(CWidgetAdvise* widget) {
  if (!IsAdded(widget)) return S_FALSE;
  if (IsUserInterfaceThread()) {
    // Held across the call so that no other thread removes the widget meanwhile.
    EnterCriticalSection(m_cs);
    const HRESULT hr = m_widgets.count(widget) != 0 ? widget->OnDeferredNotify() : S_FALSE;
    LeaveCriticalSection(m_cs);
    return hr;
  }
  {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    m_pending.insert(widget);
    const auto now = std::chrono::steady_clock::now();
    if (m_posted && now - m_postedAt < std::chrono::milliseconds(kRepostMs)) return S_OK;
    m_posted = true;
    m_postedAt = now;
  }
  if (Post(0, 0)) return S_OK;
  std::lock_guard<std::mutex> hold(m_pendingLock);
  m_posted = false;
  return E_FAIL;
}

void CDeferredNotify::OnMessage(WPARAM, LPARAM) {
  std::unordered_set<CWidgetAdvise*> due;
  {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    due.swap(m_pending);
    m_posted = false;
  }
  EnterCriticalSection(m_cs);
  for (CWidgetAdvise* widget : due) {
    if (m_widgets.count(widget) != 0) widget->OnDeferredNotify();
  }
  LeaveCriticalSection(m_cs);
}
