// The scheduler thread: one worker for the whole process that calls registered clients at fixed
// periods (meters and other periodic displays), so they refresh without timers of the user
// interface thread.
//
// AddTimer, RemoveTimer, Pause, Resume and Start run on the user-interface thread. The worker
// calls OnSchedule with the timer lock held, one client after another; so removing a timer from
// another thread waits for a running OnSchedule to finish, and once RemoveTimer has returned the
// client is not called again. A client may also remove timers (its own included) from inside
// OnSchedule: the entry goes at once, and the timer being called is freed after its call.
//
// Times are tick counts of GetTickCount (the injectable clock); due times are compared modulo
// 2^32, so timers keep running across the wrap of the tick count. The worker sleeps until the
// earliest due time but never less than 20 ms, and without limit while paused (from its start
// until the first timer exists, and again whenever the last timer is removed).
#pragma once

#include <atomic>

#include "base/collections.h"
#include "platform/win/sync.h"

class IScheduleClient {
 public:
  // On the scheduler thread, with the timer lock held, when the client's timer is due.
  virtual void OnSchedule(int timerId) = 0;

 protected:
  ~IScheduleClient() = default;
};

class CScheduleThread {
 public:
  struct Timer {
    IScheduleClient* client;  // not reference-counted
    DWORD due;                // tick count
    DWORD period;             // milliseconds
  };

  CScheduleThread();
  ~CScheduleThread();
  CScheduleThread(const CScheduleThread&) = delete;
  CScheduleThread& operator=(const CScheduleThread&) = delete;

  // Creates the worker at `priority` (THREAD_PRIORITY_IDLE instead when the process runs in the
  // real-time priority class). 0 when a worker exists already or cannot be created.
  BOOL Start(int priority);
  // Ends the worker (waiting for it at most 3000 ms) and frees every timer.
  void Stop();
  void Resume();
  void Pause();
  BOOL IsPaused() const { return m_paused.load() != 0; }

  // A timer due one period from now; ids are 1, 2, 3, ... in registration order. 1 and the id
  // in *id; 0 (id 0) for a null client or when the timer cannot be entered.
  BOOL AddTimer(IScheduleClient* client, DWORD periodMs, int* id);
  // 0 when no timer has that id. Removing the last timer pauses a running worker.
  BOOL RemoveTimer(int id);

 private:
  static DWORD WINAPI ThreadMain(LPVOID self);
  void Run();
  // One turn over the due timers; the earliest due time after it, when there is a timer.
  bool CallDueTimers(DWORD now, DWORD* earliest);

  HANDLE m_hThread = nullptr;
  HANDLE m_hWake = nullptr;  // auto-reset
  DWORD m_threadId = 0;
  std::atomic<LONG> m_stop{0};
  CRITICAL_SECTION m_lock;  // guards the timers and everything below
  std::atomic<LONG> m_paused{1};
  int m_lastId = 0;
  CDict<int, Timer*> m_timers{8, 8, FALSE};
  Timer* m_calling = nullptr;     // the timer whose client is being called
  bool m_callingRemoved = false;  // it was removed meanwhile: free it after the call
};

// The process-wide scheduler.
CScheduleThread& GetScheduleThread();
