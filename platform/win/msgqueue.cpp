#include "platform/win/msgqueue.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/win/clock.h"
#include "platform/win/thread.h"

namespace kv {
namespace {

constexpr std::size_t kMaxPosted = 10000;
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

DWORD InputKindOf(UINT message) {
  if (message >= 0x0100 && message <= 0x0109) return QS_KEY;
  if (message == 0x0200) return QS_MOUSEMOVE;
  if (message >= 0x0201 && message <= 0x020E) return QS_MOUSEBUTTON;
  if (message == WM_TIMER) return QS_TIMER;
  if (message == 0x000F) return QS_PAINT;
  return QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
}

// One thread's queue. Every member is guarded by WaitLock(); only the owning thread waits on it.
class MsgQueue final : public KernelObject {
 public:
  bool IsWaitable() const override { return true; }
  bool IsSignalledFor(DWORD) const override { return (newInput & waitMask) != 0; }

  void Post(const MSG& msg, bool aheadOfInput = false) {
    auto at = messages.end();
    if (aheadOfInput) at = std::find_if(messages.begin(), messages.end(), [](const MSG& m) { return m.lPrivate == kFromInput; });
    messages.insert(at, msg);
    newInput |= InputKindOf(msg.message);
    WakeWaiters();
  }
  void Quit(int code) {
    quit = true;
    quitCode = code;
    newInput |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    WakeWaiters();
  }

  std::deque<MSG> messages;
  bool quit = false;
  int quitCode = 0;
  DWORD newInput = 0;  // kinds posted since the thread last looked
  DWORD waitMask = 0;  // kinds the current wait ends on
};

// Queues by thread id, guarded by WaitLock(); never destroyed, as threads may post at exit.
std::unordered_map<DWORD, std::shared_ptr<MsgQueue>>& Queues() {
  static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<MsgQueue>>;
  return *queues;
}

struct ThisThread {
  std::shared_ptr<MsgQueue> queue;
  WaitPoll hook;
  bool polling = false;
  ~ThisThread();
};
thread_local ThisThread t_this;
thread_local bool t_thisAlive = true;

ThisThread::~ThisThread() {
  DestroyThreadQueue();
  t_thisAlive = false;
}

std::shared_ptr<MsgQueue> OwnQueue() {
  if (!t_thisAlive) return nullptr;
  if (!t_this.queue) {
    auto queue = std::make_shared<MsgQueue>();
    std::lock_guard<std::mutex> lock(WaitLock());
    Queues()[GetCurrentThreadId()] = queue;
    t_this.queue = std::move(queue);
  }
  return t_this.queue;
}

// Runs the display hook unless it is already running on this thread.
DWORD PollHook() {
  if (!t_thisAlive || !t_this.hook.poll || t_this.polling) return INFINITE;
  t_this.polling = true;
  DWORD wait = t_this.hook.poll();
  t_this.polling = false;
  return wait;
}

// The hook as the common wait sees it, or null without one.
const WaitPoll* WaitHook(WaitPoll& storage) {
  if (!t_thisAlive || !t_this.hook.poll) return nullptr;
  storage.fd = t_this.hook.fd;
  storage.poll = PollHook;
  return &storage;
}

bool Admits(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (msg.message == WM_QUIT) return true;
  if (hwnd == kThreadMessagesOnly) {
    if (msg.hwnd) return false;
  } else if (hwnd && msg.hwnd != hwnd) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

// Looks for the next message the filter admits; with WaitLock() held. Counts as the thread
// looking at its queue.
bool Take(MsgQueue& q, MSG* out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
  q.newInput = 0;
  auto it = std::find_if(q.messages.begin(), q.messages.end(),
                         [&](const MSG& m) { return Admits(m, hwnd, filterMin, filterMax); });
  if (it != q.messages.end()) {
    *out = *it;
    if (remove) q.messages.erase(it);
    return true;
  }
  if (q.quit) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<LONG_PTR>(q.quitCode)), 0, GetTickCount(), {0, 0}};
    if (remove) q.quit = false;
    return true;
  }
  return false;
}

std::vector<std::shared_ptr<KernelObject>> ObjectsOf(DWORD count, const HANDLE* handles, bool waitAll,
                                                     bool* ok) {
  std::vector<std::shared_ptr<KernelObject>> objects;
  *ok = false;
  if (count > 0 && !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return objects;
  }
  for (DWORD i = 0; i < count; ++i) {
    auto object = ObjectFromHandle(handles[i]);
    if (!object) return objects;
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return objects;
    }
    objects.push_back(std::move(object));
  }
  *ok = true;
  return objects;
}

std::atomic<HWND (*)()> g_focusResolver{nullptr};

std::atomic<void (*)(MSG*)> g_mouseResolver{nullptr};

// A message taken for the input focus gets its window now; false when nobody can take it. A
// client-area mouse message may change its window to the capture taken since it was queued.
bool ResolveInputTarget(MSG* msg) {
  if (msg->lPrivate == kFromInput && msg->message >= 0x0200 && msg->message <= 0x0209) {  // WM_MOUSEMOVE..WM_MBUTTONDBLCLK
    if (void (*retarget)(MSG*) = g_mouseResolver.load()) retarget(msg);
    return true;
  }
  if (msg->hwnd != kInputFocusWindow) return true;
  HWND (*resolve)() = g_focusResolver.load();
  msg->hwnd = resolve ? resolve() : nullptr;
  return msg->hwnd != nullptr;
}

// Takes out the first queued message equal to msg (one left in the queue by a peek).
void Drop(MsgQueue& q, const MSG& msg) {
  auto it = std::find_if(q.messages.begin(), q.messages.end(), [&](const MSG& m) {
    return m.hwnd == msg.hwnd && m.message == msg.message && m.wParam == msg.wParam && m.lParam == msg.lParam &&
           m.time == msg.time;
  });
  if (it != q.messages.end()) q.messages.erase(it);
}

struct AtomTable {
  std::mutex lock;
  std::map<std::string, UINT> ids;
  UINT next = 0xC000;
};

}  // namespace

bool EnsureThreadQueue() { return OwnQueue() != nullptr; }

void SetInputFocusResolver(HWND (*resolve)()) { g_focusResolver.store(resolve); }

void SetMouseTargetResolver(void (*retarget)(MSG* msg)) { g_mouseResolver.store(retarget); }

namespace {
bool PostTo(DWORD threadId, const MSG& msg, bool aheadOfInput) {
  std::lock_guard<std::mutex> lock(WaitLock());
  auto& queues = Queues();
  auto it = queues.find(threadId);
  if (it == queues.end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  if (it->second->messages.size() >= kMaxPosted) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  it->second->Post(msg, aheadOfInput);
  return true;
}
}  // namespace

bool PostToThreadQueue(DWORD threadId, const MSG& msg) { return PostTo(threadId, msg, false); }

bool PostToThreadQueueAheadOfInput(DWORD threadId, const MSG& msg) { return PostTo(threadId, msg, true); }

void SetQueueWaitHook(int fd, std::function<DWORD()> poll) {
  if (!t_thisAlive) return;
  t_this.hook.fd = poll ? fd : -1;
  t_this.hook.poll = std::move(poll);
}

void DestroyThreadQueue() {
  if (!t_thisAlive || !t_this.queue) return;
  std::shared_ptr<MsgQueue> queue = std::move(t_this.queue);
  std::lock_guard<std::mutex> lock(WaitLock());
  Queues().erase(GetCurrentThreadId());
  queue->messages.clear();
}

}  // namespace kv

UINT RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static auto* table = new kv::AtomTable;
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::lock_guard<std::mutex> lock(table->lock);
  auto it = table->ids.find(key);
  if (it != table->ids.end()) return it->second;
  if (table->next > 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  UINT id = table->next++;
  table->ids.emplace(std::move(key), id);
  return id;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}};
  return kv::PostToThreadQueue(threadId, msg) ? TRUE : FALSE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto queue = kv::OwnQueue();
  if (!queue) return FALSE;
  kv::PollHook();
  const bool remove = (removeFlags & PM_REMOVE) != 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(kv::WaitLock());
      if (!kv::Take(*queue, msg, hwnd, filterMin, filterMax, remove)) return FALSE;
    }
    MSG taken = *msg;
    if (kv::ResolveInputTarget(msg)) return TRUE;
    if (!remove) {
      std::lock_guard<std::mutex> lock(kv::WaitLock());
      kv::Drop(*queue, taken);
    }
  }
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto queue = kv::OwnQueue();
  if (!queue) return -1;
  kv::WaitPoll storage;
  const kv::WaitPoll* hook = kv::WaitHook(storage);
  for (;;) {
    bool taken;
    {
      std::lock_guard<std::mutex> lock(kv::WaitLock());
      taken = kv::Take(*queue, msg, hwnd, filterMin, filterMax, true);
      if (!taken) queue->waitMask = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
    }
    if (taken) {
      if (msg->message == WM_QUIT) return 0;
      if (kv::ResolveInputTarget(msg)) return 1;
      continue;
    }
    if (kv::WaitForObjects({queue}, false, INFINITE, hook) == WAIT_FAILED) return -1;
  }
}

void PostQuitMessage(int exitCode) {
  auto queue = kv::OwnQueue();
  if (!queue) return;
  std::lock_guard<std::mutex> lock(kv::WaitLock());
  queue->Quit(exitCode);
}

BOOL WaitMessage() {
  auto queue = kv::OwnQueue();
  if (!queue) return FALSE;
  {
    std::lock_guard<std::mutex> lock(kv::WaitLock());
    queue->waitMask = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
  }
  kv::WaitPoll storage;
  return kv::WaitForObjects({queue}, false, INFINITE, kv::WaitHook(storage)) == WAIT_FAILED ? FALSE : TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
  if (count >= MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  bool ok = false;
  auto objects = kv::ObjectsOf(count, handles, waitAll != FALSE, &ok);
  if (!ok) return WAIT_FAILED;
  auto queue = kv::OwnQueue();
  if (!queue) return WAIT_FAILED;
  {
    std::lock_guard<std::mutex> lock(kv::WaitLock());
    queue->waitMask = wakeMask;
  }
  objects.push_back(queue);
  kv::WaitPoll storage;
  return kv::WaitForObjects(objects, waitAll != FALSE, milliseconds, kv::WaitHook(storage));
}
