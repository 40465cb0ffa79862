#include "base/threadmsg.h"

#include <atomic>
#include <mutex>

#include "base/collections.h"
#include "platform/win/clock.h"
#include "platform/win/thread.h"

namespace {

// The process-wide registrations: created with the first, deleted with the last. Threads register
// and unregister at once, so every access to the table holds the lock.
struct ThreadMsgState {
  std::mutex mutex;
  CDict<UINT, CThreadMsg*>* dict = nullptr;
  int count = 0;
  unsigned generation = 0;  // moves on with each test reset
};

ThreadMsgState& State() {
  static ThreadMsgState state;
  return state;
}

std::atomic<ULONG> g_perfFrequency{0};

thread_local BOOL t_userInterfaceThread = FALSE;

}  // namespace

CHeapCriticalSection::CHeapCriticalSection() : m_pcs(new CRITICAL_SECTION) { InitializeCriticalSection(m_pcs); }

CHeapCriticalSection::~CHeapCriticalSection() {
  if (!m_pcs) return;
  DeleteCriticalSection(m_pcs);
  delete m_pcs;
  m_pcs = nullptr;
}

BOOL IsUserInterfaceThread() { return t_userInterfaceThread; }

void SetUserInterfaceThread(BOOL isUserInterfaceThread) { t_userInterfaceThread = isUserInterfaceThread ? TRUE : FALSE; }

LONGLONG GetPerfCounterMsec() {
  ULONG frequency = g_perfFrequency.load(std::memory_order_relaxed);
  if (frequency == 0) {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    frequency = static_cast<ULONG>(f.QuadPart);  // the low 32 bits are the divisor
    g_perfFrequency.store(frequency, std::memory_order_relaxed);
    if (frequency == 0) return 0;
  }
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  // (counter x 1000) / frequency, without letting counter x 1000 overflow.
  const LONGLONG f = static_cast<LONGLONG>(frequency);
  return counter.QuadPart / f * 1000 + counter.QuadPart % f * 1000 / f;
}

CThreadMsg::CThreadMsg(LPCSTR name) {
  if (name) Register(name);
}

CThreadMsg::~CThreadMsg() { Unregister(); }

BOOL CThreadMsg::Register(LPCSTR name) {
  Unregister();
  UINT id = RegisterWindowMessageA(name);
  if (id == 0) return FALSE;
  ThreadMsgState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  m_threadId = GetCurrentThreadId();
  m_msgId = id;
  if (state.count++ == 0 || !state.dict) state.dict = new CDict<UINT, CThreadMsg*>(16);
  m_registered = TRUE;
  m_generation = state.generation;
  return state.dict->Add(id, this);
}

void CThreadMsg::Unregister() {
  if (!m_registered) return;
  m_registered = FALSE;
  ThreadMsgState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (m_generation != state.generation || !state.dict) return;  // registered before a test reset
  // Only this object's own entry: an id shared with an earlier object stays with that object.
  CThreadMsg* holder = nullptr;
  if (state.dict->Lookup(m_msgId, &holder) && holder == this) state.dict->RemoveKey(m_msgId);
  if (--state.count <= 0) {
    delete state.dict;
    state.dict = nullptr;
    state.count = 0;
  }
}

BOOL CThreadMsg::Post(WPARAM wParam, LPARAM lParam) {
  if (!m_registered) return FALSE;
  return PostThreadMessageA(m_threadId, m_msgId, wParam, lParam);
}

BOOL CThreadMsg::Dispatch(const MSG* msg) {
  if (!msg || msg->hwnd) return FALSE;
  ThreadMsgState& state = State();
  CThreadMsg* target = nullptr;
  {
    // The handler runs outside the lock: it may register or unregister objects itself.
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.dict || !state.dict->Lookup(msg->message, &target) || !target) return FALSE;
  }
  target->OnMessage(msg->wParam, msg->lParam);
  return TRUE;
}

namespace kv {

bool ThreadMsgDictionaryExistsForTesting() {
  ThreadMsgState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.dict != nullptr;
}

int ThreadMsgCountForTesting() {
  ThreadMsgState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.count;
}

void ResetThreadMsgsForTesting() {
  ThreadMsgState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  delete state.dict;
  state.dict = nullptr;
  state.count = 0;
  ++state.generation;
}

}  // namespace kv
