// Kernel objects behind HANDLE values, waits, critical sections and interlocked operations.
//
// A HANDLE names a reference-counted kv::KernelObject in one process-wide table; CloseHandle
// drops the table's reference, and a thread waiting on the object keeps its own until the wait
// returns. Handle values are never reused within a process. Looking a handle up takes no lock.
//
// Waiting: every waitable object keeps the list of threads waiting on it; a state change wakes
// those threads, which re-check under the one wait lock (kv::WaitLock()). WaitForMultipleObjects
// with bWaitAll takes all objects at once or none. Timeouts run in real time, not on the
// injectable clock of clock.h. Setting an event nobody waits on, resetting one, and a look at a
// manual-reset event take no lock: an event's state is atomic, and a waiter enters its list
// before its last look, so a setter that finds the list empty wakes nobody who could miss it.
//
// Named events and mutexes share one name space inside the process only; there is no
// cross-process naming. A second CreateMutexA with a name in use opens the same mutex and sets
// ERROR_ALREADY_EXISTS, which is all a single-instance check within one process can rely on.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// ---- last error (per thread) ---------------------------------------------------------------

DWORD GetLastError();
void SetLastError(DWORD error);

// ---- handles and waits ---------------------------------------------------------------------

BOOL CloseHandle(HANDLE handle);

// WAIT_OBJECT_0, WAIT_ABANDONED (a mutex whose owner ended without releasing it; the caller now
// owns it), WAIT_TIMEOUT, or WAIT_FAILED with GetLastError set (bad handle or arguments).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Any: WAIT_OBJECT_0 + the lowest signalled index (or WAIT_ABANDONED_0 + index). All: every
// object is taken together; WAIT_OBJECT_0, or WAIT_ABANDONED_0 + the first abandoned index.
// At most MAXIMUM_WAIT_OBJECTS handles; the same object twice in a wait-all fails.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---- events and mutexes --------------------------------------------------------------------

// An auto-reset event lets one waiter through per SetEvent and turns unsignalled again; a
// manual-reset event stays signalled until ResetEvent. Null on failure (a name held by an object
// of another kind gives ERROR_INVALID_HANDLE).
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A mutex is re-entrant for its owner; ReleaseMutex by another thread fails with ERROR_NOT_OWNER.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// ---- critical sections ---------------------------------------------------------------------

// Re-entrant for the owning thread. Leaving one that the caller does not own is ignored.
struct CRITICAL_SECTION {
  alignas(std::mutex) unsigned char lock[sizeof(std::mutex)];
  std::atomic<DWORD> owningThread;
  LONG recursionCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

// ---- interlocked operations on 32-bit values and pointers ----------------------------------
// Each returns what its Win32 namesake returns: the new value for increment and decrement, the
// previous value for the others. Arithmetic wraps.

namespace kv::detail {
template <class T>
inline std::atomic_ref<T> AtomicRef(T volatile* p) {
  return std::atomic_ref<T>(*const_cast<T*>(p));
}
}  // namespace kv::detail

inline LONG InterlockedIncrement(LONG volatile* addend) {
  return static_cast<LONG>(static_cast<ULONG>(kv::detail::AtomicRef(addend).fetch_add(1)) + 1u);
}
inline LONG InterlockedDecrement(LONG volatile* addend) {
  return static_cast<LONG>(static_cast<ULONG>(kv::detail::AtomicRef(addend).fetch_sub(1)) - 1u);
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return kv::detail::AtomicRef(target).exchange(value);
}
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
  return kv::detail::AtomicRef(addend).fetch_add(value);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
  kv::detail::AtomicRef(destination).compare_exchange_strong(comparand, exchange);
  return comparand;  // the value found, whether or not it was replaced
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return kv::detail::AtomicRef(target).exchange(value);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand) {
  kv::detail::AtomicRef(destination).compare_exchange_strong(comparand, exchange);
  return comparand;
}

// ---- for the platform layer: kernel objects of other kinds and the common wait -------------

namespace kv {

class Waiter;

// Base of everything a HANDLE names (events, mutexes, threads, message queues; files and the like
// may derive from it too). A waitable kind overrides the three state hooks, which are called
// with WaitLock() held, and calls WakeWaiters() (lock held) after it becomes signalled.
class KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject();

  virtual bool IsWaitable() const { return false; }
  // Would a wait by `threadId` be satisfied now?
  virtual bool IsSignalledFor(DWORD threadId) const;
  // Takes the signal for a satisfied wait (auto-reset, mutex ownership). True when the wait
  // ends a mutex's abandonment.
  virtual bool Acquire(DWORD threadId);

 protected:
  void WakeWaiters();
  // How many threads are entered as waiters; read without the wait lock.
  int WaiterCount() const { return waiterCount_.load(std::memory_order_seq_cst); }

 private:
  friend class WaitRegistration;
  std::vector<Waiter*> waiters_;
  std::atomic<int> waiterCount_{0};
};

// The one lock under which every waitable object changes state and every wait checks.
std::mutex& WaitLock();

// Enters an object in the handle table; the new handle is never null.
HANDLE NewHandle(std::shared_ptr<KernelObject> object);
// The object a handle names (pseudo handles included), or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE handle);

// Lets a thread that waits on its own message queue also watch a display back end. Before each
// look at the objects `poll` runs (without any lock); it returns how long the thread may block
// before it must be called again (INFINITE: only when `fd` becomes readable).
struct WaitPoll {
  int fd = -1;
  std::function<DWORD()> poll;
};

// The common wait: `all` or any of `objects` (each waitable), for at most `milliseconds`.
// Result as WaitForMultipleObjects.
DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool all,
                     DWORD milliseconds, const WaitPoll* poll = nullptr);

// Called on a thread's way out: every mutex it still owns becomes abandoned.
void AbandonMutexesOfThisThread();

}  // namespace kv
