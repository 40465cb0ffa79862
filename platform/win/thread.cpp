#include "platform/win/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/win/msgqueue.h"

namespace kv {
namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

std::atomic<DWORD> g_nextThreadId{0x1000};
std::atomic<DWORD> g_priorityClass{NORMAL_PRIORITY_CLASS};

DWORD NewThreadId() {
  DWORD id;
  do {
    id = g_nextThreadId.fetch_add(4);
  } while (id == 0);
  return id;
}

// Every lock of the critical-section layer asks for it: initial-exec keeps that a plain read
// instead of a call into the dynamic loader (the library is loaded at start, or by a library
// that is, so the variable has room in the static TLS block).
__attribute__((tls_model("initial-exec"))) thread_local DWORD t_threadId = 0;

pid_t OsThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool IsValidPriority(int p) {
  switch (p) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

int NiceFor(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -15;
    default: return 0;
  }
}

class ThreadObject final : public KernelObject {
 public:
  ThreadObject(DWORD id, LPTHREAD_START_ROUTINE start, LPVOID parameter)
      : id_(id), start_(start), parameter_(parameter) {}

  bool IsWaitable() const override { return true; }
  bool IsSignalledFor(DWORD) const override { return finished_; }

  DWORD id() const { return id_; }

  // The members below are guarded by WaitLock().
  void Finish(DWORD code) {
    exitCode_ = code;
    finished_ = true;
    WakeWaiters();
  }
  // Best effort: a refused change (raising without the right) leaves the nice value as it is.
  // Only while the OS thread is known to be alive, so its id cannot name another thread.
  void ApplyPriority() const {
    if (osThread_ != 0 && !finished_) {
      (void)setpriority(PRIO_PROCESS, static_cast<id_t>(osThread_), NiceFor(priority_));
    }
  }

  const DWORD id_;
  LPTHREAD_START_ROUTINE start_;
  LPVOID parameter_;
  bool launched_ = false;
  bool finished_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  DWORD suspendCount_ = 0;
  int priority_ = THREAD_PRIORITY_NORMAL;
  pid_t osThread_ = 0;
};

// The calling thread's object. A thread not made by CreateThread gets one on demand, which turns
// signalled when the thread ends.
struct Self {
  std::shared_ptr<ThreadObject> object;
  bool adopted = false;
  ~Self();
};
thread_local Self t_self;
thread_local bool t_selfGone = false;  // set once t_self is destroyed (thread or process exit)

Self::~Self() {
  t_selfGone = true;
  if (object && adopted) {
    std::lock_guard<std::mutex> lock(WaitLock());
    object->Finish(0);
  }
}

void Run(const std::shared_ptr<ThreadObject>& t) {
  t_threadId = t->id();
  t_self.object = t;
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    t->osThread_ = OsThreadId();
    t->ApplyPriority();
  }
  DWORD code = t->start_(t->parameter_);
  DestroyThreadQueue();
  AbandonMutexesOfThisThread();
  std::lock_guard<std::mutex> lock(WaitLock());
  t->Finish(code);
}

// With WaitLock() held.
bool Launch(const std::shared_ptr<ThreadObject>& t) {
  try {
    std::thread([t] { Run(t); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  t->launched_ = true;
  return true;
}

std::shared_ptr<ThreadObject> ThreadFromHandle(HANDLE handle) {
  auto t = std::dynamic_pointer_cast<ThreadObject>(ObjectFromHandle(handle));
  if (!t) SetLastError(ERROR_INVALID_HANDLE);
  return t;
}

}  // namespace

std::shared_ptr<KernelObject> CurrentThreadObject() {
  if (t_selfGone) {
    // The thread is on its way out: an object of its own that nobody keeps.
    auto t = std::make_shared<ThreadObject>(GetCurrentThreadId(), nullptr, nullptr);
    t->launched_ = true;
    return t;
  }
  if (!t_self.object) {
    auto t = std::make_shared<ThreadObject>(GetCurrentThreadId(), nullptr, nullptr);
    t->launched_ = true;
    t->osThread_ = OsThreadId();
    t_self.object = std::move(t);
    t_self.adopted = true;
  }
  return t_self.object;
}

}  // namespace kv

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto t = std::make_shared<kv::ThreadObject>(kv::NewThreadId(), start, parameter);
  {
    std::lock_guard<std::mutex> lock(kv::WaitLock());
    if (creationFlags & CREATE_SUSPENDED) {
      t->suspendCount_ = 1;
    } else if (!kv::Launch(t)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  if (threadId) *threadId = t->id();
  return kv::NewHandle(std::move(t));
}

DWORD ResumeThread(HANDLE thread) {
  auto t = kv::ThreadFromHandle(thread);
  if (!t) return static_cast<DWORD>(-1);
  std::lock_guard<std::mutex> lock(kv::WaitLock());
  if (t->launched_ || t->suspendCount_ == 0) return 0;
  DWORD previous = t->suspendCount_--;
  if (t->suspendCount_ == 0 && !kv::Launch(t)) {
    t->suspendCount_ = previous;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<DWORD>(-1);
  }
  return previous;
}

DWORD SuspendThread(HANDLE thread) {
  auto t = kv::ThreadFromHandle(thread);
  if (!t) return static_cast<DWORD>(-1);
  std::lock_guard<std::mutex> lock(kv::WaitLock());
  if (t->launched_) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return static_cast<DWORD>(-1);
  }
  return t->suspendCount_++;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto t = kv::ThreadFromHandle(thread);
  if (!t) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(kv::WaitLock());
  *exitCode = t->finished_ ? t->exitCode_ : STILL_ACTIVE;
  return TRUE;
}

DWORD GetCurrentThreadId() {
  if (kv::t_threadId == 0) kv::t_threadId = kv::NewThreadId();
  return kv::t_threadId;
}

HANDLE GetCurrentThread() { return kv::kCurrentThread; }

HANDLE GetCurrentProcess() { return kv::kCurrentProcess; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto t = kv::ThreadFromHandle(thread);
  if (!t) return FALSE;
  if (!kv::IsValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(kv::WaitLock());
  t->priority_ = priority;
  t->ApplyPriority();
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto t = kv::ThreadFromHandle(thread);
  if (!t) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard<std::mutex> lock(kv::WaitLock());
  return t->priority_;
}

DWORD GetPriorityClass(HANDLE process) {
  if (process != kv::kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return kv::g_priorityClass.load();
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
  if (process != kv::kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
    case BELOW_NORMAL_PRIORITY_CLASS:
    case NORMAL_PRIORITY_CLASS:
    case ABOVE_NORMAL_PRIORITY_CLASS:
    case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS:
      kv::g_priorityClass.store(priorityClass);
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
