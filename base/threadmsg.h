// Locks, the millisecond clock and registered thread messages of the foundation library.
//
// CThreadMsg: a named window message registered with the system and posted to the thread that
// registered it. A process-wide dictionary (message id -> object) lets the main message loop hand
// such messages, posted without a window, to their objects through CThreadMsg::Dispatch.
// Any thread may register, destroy, dispatch and post; the dictionary is guarded by one lock.
// An object is dispatched on its owning thread and destroyed there (or once nothing posts to it).
#pragma once

#include "platform/win/msgqueue.h"
#include "platform/win/sync.h"

// A critical section on the heap, owned through a pointer, so that a class's layout does not
// depend on the critical section's size. Users enter and leave it through the pointer.
class CHeapCriticalSection {
 public:
  CHeapCriticalSection();
  ~CHeapCriticalSection();
  CHeapCriticalSection(const CHeapCriticalSection&) = delete;
  CHeapCriticalSection& operator=(const CHeapCriticalSection&) = delete;

  LPCRITICAL_SECTION Get() const { return m_pcs; }
  operator LPCRITICAL_SECTION() const { return m_pcs; }

 private:
  LPCRITICAL_SECTION m_pcs;
};

// The performance counter in milliseconds; 0 if the counter has no frequency.
LONGLONG GetPerfCounterMsec();

// Holds a heap critical section for its scope.
class CHeapLockHolder {
 public:
  explicit CHeapLockHolder(CHeapCriticalSection& lock) : m_lock(lock) { EnterCriticalSection(m_lock); }
  ~CHeapLockHolder() { LeaveCriticalSection(m_lock); }
  CHeapLockHolder(const CHeapLockHolder&) = delete;
  CHeapLockHolder& operator=(const CHeapLockHolder&) = delete;

 private:
  CHeapCriticalSection& m_lock;
};

class CThreadMsg {
 public:
  // With a name, Register follows.
  explicit CThreadMsg(LPCSTR name = nullptr);
  virtual ~CThreadMsg();
  CThreadMsg(const CThreadMsg&) = delete;
  CThreadMsg& operator=(const CThreadMsg&) = delete;

  // Runs on the owning thread for each message dispatched to this object.
  virtual void OnMessage(WPARAM wParam, LPARAM lParam) = 0;

  // The calling thread becomes the owner and the id comes from RegisterWindowMessageA. The object
  // is entered in the dictionary unless another object already holds the id (then that one keeps
  // receiving). Result: whether this object was entered. An object that was registered before
  // first gives up its old entry; a name that cannot be registered leaves it unregistered.
  BOOL Register(LPCSTR name);
  // 0 when not registered; else the result of PostThreadMessageA to the owning thread.
  BOOL Post(WPARAM wParam, LPARAM lParam);
  DWORD GetThreadId() const { return m_threadId; }
  UINT GetMsgId() const { return m_msgId; }
  BOOL IsRegistered() const { return m_registered; }

  // For a message without a window whose id is registered: calls that object's OnMessage and
  // returns 1; otherwise 0.
  static BOOL Dispatch(const MSG* msg);

 private:
  void Unregister();

  UINT m_msgId = 0;
  BOOL m_registered = FALSE;
  DWORD m_threadId = 0;
  unsigned m_generation = 0;  // of the process-wide state this object registered in
};

// TRUE on the thread that ran the application's start-up, FALSE on every other thread. The
// start-up (and a test, on its main thread) marks its thread with SetUserInterfaceThread.
BOOL IsUserInterfaceThread();
void SetUserInterfaceThread(BOOL isUserInterfaceThread);

namespace kv {
// Tests: the process-wide state of the thread messages.
bool ThreadMsgDictionaryExistsForTesting();
int ThreadMsgCountForTesting();
// Forgets every registration (objects still alive are not told).
void ResetThreadMsgsForTesting();
}  // namespace kv
