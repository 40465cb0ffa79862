#include "base/schedule.h"

#include <climits>

#include "platform/win/clock.h"
#include "platform/win/thread.h"

namespace {

constexpr LONG kMinWaitMs = 20;
constexpr DWORD kStopWaitMs = 3000;

// Signed distance from `now` to `due` on the wrapping tick count.
LONG TicksUntil(DWORD due, DWORD now) { return static_cast<LONG>(due - now); }

}  // namespace

CScheduleThread::CScheduleThread() { InitializeCriticalSection(&m_lock); }

CScheduleThread::~CScheduleThread() {
  if (m_hThread) Stop();
  // Timers added without a worker.
  EnterCriticalSection(&m_lock);
  for (int i = 0; i < m_timers.GetCount(); ++i) delete m_timers.GetItem(i);
  m_timers.RemoveAll();
  LeaveCriticalSection(&m_lock);
  DeleteCriticalSection(&m_lock);
}

BOOL CScheduleThread::Start(int priority) {
  if (m_hThread) return FALSE;
  if (GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS) priority = THREAD_PRIORITY_IDLE;
  m_stop = 0;
  EnterCriticalSection(&m_lock);
  // Paused until the first timer exists, which may have been added before the start.
  m_paused = m_timers.GetCount() == 0 ? 1 : 0;
  LeaveCriticalSection(&m_lock);
  m_hWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!m_hWake) return FALSE;
  m_hThread = CreateThread(nullptr, 0, ThreadMain, this, 0, &m_threadId);
  if (!m_hThread) {
    CloseHandle(m_hWake);
    m_hWake = nullptr;
    m_threadId = 0;
    return FALSE;
  }
  SetThreadPriority(m_hThread, priority);
  return TRUE;
}

void CScheduleThread::Stop() {
  if (!m_hThread) return;
  m_stop = 1;
  SetEvent(m_hWake);
  WaitForSingleObject(m_hThread, kStopWaitMs);
  EnterCriticalSection(&m_lock);
  for (int i = 0; i < m_timers.GetCount(); ++i) delete m_timers.GetItem(i);
  m_timers.RemoveAll();
  LeaveCriticalSection(&m_lock);
  CloseHandle(m_hThread);
  CloseHandle(m_hWake);
  m_hThread = nullptr;
  m_hWake = nullptr;
  m_threadId = 0;
}

void CScheduleThread::Resume() {
  if (m_paused.exchange(0) != 0) SetEvent(m_hWake);
}

void CScheduleThread::Pause() {
  if (m_paused.exchange(1) == 0) SetEvent(m_hWake);
}

BOOL CScheduleThread::AddTimer(IScheduleClient* client, DWORD periodMs, int* id) {
  if (id) *id = 0;
  if (!client) return FALSE;
  auto* timer = new Timer{client, GetTickCount() + periodMs, periodMs};
  EnterCriticalSection(&m_lock);
  const int newId = m_lastId + 1;
  const BOOL added = m_timers.Add(newId, timer);
  if (added) m_lastId = newId;
  LeaveCriticalSection(&m_lock);
  if (!added) {
    delete timer;
    return FALSE;
  }
  if (IsPaused()) {
    Resume();
  } else if (m_hWake) {
    SetEvent(m_hWake);  // the worker may be sleeping past the new timer's due time
  }
  if (id) *id = newId;
  return TRUE;
}

BOOL CScheduleThread::RemoveTimer(int id) {
  EnterCriticalSection(&m_lock);
  Timer* timer = nullptr;
  if (!m_timers.Lookup(id, &timer)) {
    LeaveCriticalSection(&m_lock);
    return FALSE;
  }
  m_timers.RemoveKey(id);
  if (timer == m_calling) {
    m_callingRemoved = true;  // called from inside its own OnSchedule: still in use
  } else {
    delete timer;
  }
  const bool none = m_timers.GetCount() == 0;
  LeaveCriticalSection(&m_lock);
  if (none && m_hThread) Pause();
  return TRUE;
}

DWORD WINAPI CScheduleThread::ThreadMain(LPVOID self) {
  static_cast<CScheduleThread*>(self)->Run();
  return 0;
}

bool CScheduleThread::CallDueTimers(DWORD now, DWORD* earliest) {
  bool any = false;
  LONG soonest = 0;
  // Walk by id rather than by index: clients may add and remove timers while being called.
  int nextId = INT_MIN;
  for (;;) {
    const int index = m_timers.FindIndex(nextId);
    int id = 0;
    Timer* timer = nullptr;
    if (!m_timers.GetEntryAt(index, &id, &timer)) break;
    if (TicksUntil(timer->due, now) <= 0) {
      m_calling = timer;
      m_callingRemoved = false;
      timer->client->OnSchedule(id);
      m_calling = nullptr;
      if (m_callingRemoved) {
        delete timer;
        timer = nullptr;
      } else {
        timer->due = now + timer->period;
      }
    }
    if (timer) {
      const LONG until = TicksUntil(timer->due, now);
      if (!any || until < soonest) soonest = until;
      any = true;
    }
    if (id == INT_MAX) break;
    nextId = id + 1;
  }
  *earliest = now + static_cast<DWORD>(soonest);
  return any;
}

void CScheduleThread::Run() {
  while (!m_stop) {
    const bool paused = IsPaused();
    bool haveTimer = false;
    DWORD earliest = 0;
    if (!paused) {
      const DWORD now = GetTickCount();
      EnterCriticalSection(&m_lock);
      haveTimer = CallDueTimers(now, &earliest);
      LeaveCriticalSection(&m_lock);
    }
    DWORD wait = INFINITE;
    if (!paused && haveTimer) {
      const LONG until = TicksUntil(earliest, GetTickCount());
      wait = static_cast<DWORD>(until < kMinWaitMs ? kMinWaitMs : until);
    }
    WaitForSingleObject(m_hWake, wait);
  }
}

CScheduleThread& GetScheduleThread() {
  static CScheduleThread scheduler;
  return scheduler;
}
