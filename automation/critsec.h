// A critical section owned by an object, and a scope that holds one. Re-entrant for the owning
// thread, as the server's objects call back into each other on one thread.
#pragma once

#include "platform/win/sync.h"

class CCritSec {
 public:
  CCritSec() { InitializeCriticalSection(&cs_); }
  ~CCritSec() { DeleteCriticalSection(&cs_); }
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;

  void Enter() { EnterCriticalSection(&cs_); }
  void Leave() { LeaveCriticalSection(&cs_); }
  CRITICAL_SECTION* Get() { return &cs_; }

 private:
  CRITICAL_SECTION cs_;
};

class CCritSecLock {
 public:
  explicit CCritSecLock(CCritSec& cs) : cs_(cs) { cs_.Enter(); }
  ~CCritSecLock() { cs_.Leave(); }
  CCritSecLock(const CCritSecLock&) = delete;
  CCritSecLock& operator=(const CCritSecLock&) = delete;

 private:
  CCritSec& cs_;
};
