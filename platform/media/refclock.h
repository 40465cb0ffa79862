// CBaseReferenceClock: a reference clock on the monotonic system clock, with a scheduler that
// signals advise events. Subclasses give their own time by overriding GetPrivateTime; GetTime of
// the base never steps back (a subclass that may step back overrides GetTime).
//
// The scheduler is a thread of the clock's own, started by the first advise and ended with the
// clock. Because a subclass's time need not run with real time, the scheduler looks at the clock
// at least every few milliseconds while advises are pending.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/baseclasses.h"

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
 public:
  CBaseReferenceClock(const char* name, IUnknown* outer, HRESULT* result, void* scheduler = nullptr);
  ~CBaseReferenceClock() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  // The last time handed out or later; E_POINTER for null.
  HRESULT GetTime(REFERENCE_TIME* time) override;
  // E_INVALIDARG for a null event or a time below 1; a time already passed signals at once.
  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event, DWORD_PTR* cookie) override;
  // E_INVALIDARG for a null event, a start below 1 or a period below 1.
  HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HANDLE event, DWORD_PTR* cookie) override;
  // S_FALSE for an unknown cookie.
  HRESULT Unadvise(DWORD_PTR cookie) override;

  // The clock's own time in 100-ns units: the monotonic system clock.
  virtual REFERENCE_TIME GetPrivateTime();

  // Advises still pending.
  int GetPendingAdviseCount();

 protected:
  CCritSec m_Lock;  // the clock's own lock
  REFERENCE_TIME m_rtLastGotTime = 0;

 private:
  struct Advise {
    DWORD_PTR cookie;
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0: once
    HANDLE event;
  };
  HRESULT AddAdvise(const Advise& advise, DWORD_PTR* cookie);
  void SchedulerLoop();

  std::mutex m_adviseMutex;
  std::condition_variable m_adviseChanged;
  std::vector<Advise> m_advises;
  DWORD_PTR m_nextCookie = 1;
  bool m_bQuit = false;
  std::thread m_scheduler;
};
