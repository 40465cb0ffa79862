#include "platform/win/sync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <unordered_map>

#include "platform/win/thread.h"

namespace kv {

// The wake-up line of one thread: an eventfd that any thread may poke, so a waiting thread can
// block on it together with another descriptor (a display connection).
class Waiter {
 public:
  Waiter() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Waiter() {
    if (fd_ >= 0) close(fd_);
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  int fd() const { return fd_; }
  void Wake() const {
    std::uint64_t one = 1;
    ssize_t n = write(fd_, &one, sizeof one);
    (void)n;  // only fails when the counter is already huge: the thread wakes anyway
  }
  void Drain() const {
    std::uint64_t value;
    ssize_t n = read(fd_, &value, sizeof value);
    (void)n;  // EAGAIN: nothing was pending
  }

 private:
  int fd_;
};

// Keeps a thread entered in the waiter lists of the objects it waits on, and takes it out again.
class WaitRegistration {
 public:
  WaitRegistration(const std::vector<std::shared_ptr<KernelObject>>& objects, Waiter* waiter)
      : objects_(objects), waiter_(waiter) {}
  ~WaitRegistration() {
    if (!registered_) return;
    std::lock_guard<std::mutex> lock(WaitLock());
    for (const auto& o : objects_) {
      auto& w = o->waiters_;
      w.erase(std::remove(w.begin(), w.end(), waiter_), w.end());
      o->waiterCount_.fetch_sub(1, std::memory_order_seq_cst);
    }
  }
  WaitRegistration(const WaitRegistration&) = delete;
  WaitRegistration& operator=(const WaitRegistration&) = delete;

  // With WaitLock() held. The count is raised before the caller's last look at the objects,
  // which a setter that takes no lock relies on (sync.h).
  void Register() {
    if (registered_) return;
    for (const auto& o : objects_) {
      o->waiters_.push_back(waiter_);
      o->waiterCount_.fetch_add(1, std::memory_order_seq_cst);
    }
    registered_ = true;
  }
  bool registered() const { return registered_; }

 private:
  const std::vector<std::shared_ptr<KernelObject>>& objects_;
  Waiter* waiter_;
  bool registered_ = false;
};

namespace {

thread_local DWORD t_lastError = 0;

// The calling thread's waiter, or null once its thread-local storage is gone (a wait made by a
// static destructor at process exit); such a wait uses a waiter of its own.
thread_local bool t_waiterGone = false;
struct WaiterHolder {
  Waiter waiter;
  ~WaiterHolder() { t_waiterGone = true; }
};
Waiter* ThisThreadWaiter() {
  if (t_waiterGone) return nullptr;
  thread_local WaiterHolder holder;
  return &holder.waiter;
}

// Handles map to slots of a fixed table without a lock: a handle's value picks its slot, and the
// slot holds the value it is live for. Values still count up and are never reused; a new handle
// skips values whose slot is taken. A lookup pins the slot while it reads it, and CloseHandle
// waits for the pins to go before it lets the object go. Beyond the table's room handles go to a
// map under the table lock.
constexpr std::uintptr_t kFirstHandle = 0x1000;
constexpr std::size_t kChunkSlots = 4096;
constexpr std::size_t kChunks = 16;
constexpr std::size_t kSlots = kChunkSlots * kChunks;

struct HandleSlot {
  std::atomic<std::uintptr_t> value{0};  // the live handle, 0 when free
  std::atomic<std::uint32_t> pins{0};
  std::shared_ptr<KernelObject> object;  // written under the table lock while unpinned and free
};

struct HandleTable {
  std::mutex lock;
  std::atomic<HandleSlot*> chunks[kChunks] = {};
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> overflow;
  std::atomic<bool> hasOverflow{false};
  std::uintptr_t next = kFirstHandle;
  std::size_t live = 0;  // handles in slots
};

// Never destroyed: threads may still close handles while the process ends.
HandleTable& Handles() {
  static auto* table = new HandleTable;
  return *table;
}

std::size_t SlotIndex(std::uintptr_t value) { return ((value - kFirstHandle) / 4) % kSlots; }

// The slot a value would live in, or null when it cannot name one.
HandleSlot* SlotOf(HandleTable& table, std::uintptr_t value) {
  if (value < kFirstHandle || (value - kFirstHandle) % 4 != 0) return nullptr;
  const std::size_t index = SlotIndex(value);
  HandleSlot* chunk = table.chunks[index / kChunkSlots].load(std::memory_order_acquire);
  return chunk != nullptr ? &chunk[index % kChunkSlots] : nullptr;
}

// Runs `use` on the object of a live handle while its slot is pinned; false for a handle no slot
// holds. `use` must not block.
template <class Use>
bool WithPinned(HandleTable& table, std::uintptr_t value, Use use) {
  HandleSlot* slot = SlotOf(table, value);
  if (slot == nullptr) return false;
  slot->pins.fetch_add(1, std::memory_order_seq_cst);
  const bool live = slot->value.load(std::memory_order_seq_cst) == value;
  if (live) use(slot->object);
  slot->pins.fetch_sub(1, std::memory_order_release);
  return live;
}

std::shared_ptr<KernelObject> FindOverflow(HandleTable& table, std::uintptr_t value) {
  if (!table.hasOverflow.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(table.lock);
  auto it = table.overflow.find(value);
  return it != table.overflow.end() ? it->second : nullptr;
}

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// ---- events ----

// Taking an auto-reset event's signal stays under the wait lock (a wait-all takes its objects
// together); setting, resetting and a look at a manual-reset one need no lock (sync.h).
class EventObject final : public KernelObject {
 public:
  EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  bool IsWaitable() const override { return true; }
  bool IsSignalledFor(DWORD) const override { return signalled_.load(std::memory_order_seq_cst); }
  bool Acquire(DWORD) override {
    if (!manualReset_) signalled_.store(false, std::memory_order_seq_cst);
    return false;
  }
  // True when waiters may have to be woken (then with the wait lock held: WakeAll).
  bool Set() {
    signalled_.store(true, std::memory_order_seq_cst);
    return WaiterCount() != 0;
  }
  void WakeAll() { WakeWaiters(); }
  // Nothing waits for a reset, so no order with the waiter count is needed.
  void Reset() { signalled_.store(false, std::memory_order_release); }
  bool manualReset() const { return manualReset_; }

 private:
  const bool manualReset_;
  std::atomic<bool> signalled_;
};

EventObject* AsEvent(const std::shared_ptr<KernelObject>& object) {
  return object != nullptr && typeid(*object) == typeid(EventObject) ? static_cast<EventObject*>(object.get())
                                                                      : nullptr;
}

// ---- mutexes ----

class MutexObject;

// The mutexes the calling thread owns, so that they can be abandoned when it ends. Only the
// owning thread touches its list.
struct OwnedMutexes {
  std::vector<std::weak_ptr<MutexObject>> list;
  ~OwnedMutexes();
};
thread_local OwnedMutexes t_owned;
thread_local bool t_ownedAlive = true;  // false once t_owned is gone

OwnedMutexes::~OwnedMutexes() {
  AbandonMutexesOfThisThread();
  t_ownedAlive = false;
}

class MutexObject final : public KernelObject {
 public:
  bool IsWaitable() const override { return true; }
  bool IsSignalledFor(DWORD threadId) const override { return owner_ == 0 || owner_ == threadId; }
  bool Acquire(DWORD threadId) override {
    if (owner_ == threadId) {
      ++count_;
      return false;
    }
    owner_ = threadId;
    count_ = 1;
    if (t_ownedAlive) {
      t_owned.list.push_back(std::static_pointer_cast<MutexObject>(shared_from_this()));
    }
    bool wasAbandoned = abandoned_;
    abandoned_ = false;
    return wasAbandoned;
  }
  bool Release(DWORD threadId) {
    if (owner_ != threadId) return false;
    if (--count_ == 0) {
      owner_ = 0;
      Forget();
      WakeWaiters();
    }
    return true;
  }
  void Abandon(DWORD threadId) {
    if (owner_ != threadId) return;
    owner_ = 0;
    count_ = 0;
    abandoned_ = true;
    WakeWaiters();
  }

 private:
  void Forget() {
    if (!t_ownedAlive) return;
    auto& l = t_owned.list;
    l.erase(std::remove_if(l.begin(), l.end(),
                           [this](const std::weak_ptr<MutexObject>& w) {
                             auto p = w.lock();
                             return !p || p.get() == this;
                           }),
            l.end());
  }

  DWORD owner_ = 0;
  DWORD count_ = 0;
  bool abandoned_ = false;
};

// ---- names ----

struct NameTable {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<KernelObject>> objects;
};

NameTable& Names() {
  static auto* table = new NameTable;
  return *table;
}

// Creates the named object with `make`, or opens the one of that name. Null with
// ERROR_INVALID_HANDLE when the name is held by another kind of object.
template <class T, class Make>
std::shared_ptr<T> CreateOrOpen(LPCSTR name, Make make, bool* existed) {
  *existed = false;
  if (!name || !*name) return make();
  NameTable& names = Names();
  std::lock_guard<std::mutex> lock(names.lock);
  for (auto it = names.objects.begin(); it != names.objects.end();) {
    it = it->second.expired() ? names.objects.erase(it) : std::next(it);
  }
  auto found = names.objects.find(name);
  if (found != names.objects.end()) {
    auto object = std::dynamic_pointer_cast<T>(found->second.lock());
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    *existed = true;
    return object;
  }
  std::shared_ptr<T> object = make();
  names.objects[name] = object;
  return object;
}

template <class T>
std::shared_ptr<T> ObjectAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(ObjectFromHandle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

std::optional<DWORD> TrySatisfy(const std::vector<std::shared_ptr<KernelObject>>& objects, bool all,
                                DWORD threadId) {
  if (all) {
    if (objects.empty()) return std::nullopt;
    for (const auto& o : objects) {
      if (!o->IsSignalledFor(threadId)) return std::nullopt;
    }
    std::optional<DWORD> abandoned;
    for (DWORD i = 0; i < objects.size(); ++i) {
      if (objects[i]->Acquire(threadId) && !abandoned) abandoned = WAIT_ABANDONED_0 + i;
    }
    return abandoned ? *abandoned : WAIT_OBJECT_0;
  }
  for (DWORD i = 0; i < objects.size(); ++i) {
    if (objects[i]->IsSignalledFor(threadId)) {
      return objects[i]->Acquire(threadId) ? WAIT_ABANDONED_0 + i : WAIT_OBJECT_0 + i;
    }
  }
  return std::nullopt;
}

}  // namespace

// ---- KernelObject ----

KernelObject::~KernelObject() = default;

bool KernelObject::IsSignalledFor(DWORD) const { return false; }

bool KernelObject::Acquire(DWORD) { return false; }

void KernelObject::WakeWaiters() {
  for (Waiter* w : waiters_) w->Wake();
}

std::mutex& WaitLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> lock(table.lock);
  if (table.live < kSlots) {
    for (;;) {
      const std::uintptr_t value = table.next;
      table.next += 4;
      const std::size_t index = SlotIndex(value);
      std::atomic<HandleSlot*>& chunk = table.chunks[index / kChunkSlots];
      if (chunk.load(std::memory_order_relaxed) == nullptr) chunk.store(new HandleSlot[kChunkSlots], std::memory_order_release);
      HandleSlot& slot = chunk.load(std::memory_order_relaxed)[index % kChunkSlots];
      if (slot.value.load(std::memory_order_relaxed) != 0) continue;
      // A lookup of an older value may still hold a pin; it reads nothing once it sees the value.
      slot.object = std::move(object);
      slot.value.store(value, std::memory_order_seq_cst);
      ++table.live;
      return reinterpret_cast<HANDLE>(value);
    }
  }
  const std::uintptr_t value = table.next;
  table.next += 4;
  table.overflow.emplace(value, std::move(object));
  table.hasOverflow.store(true, std::memory_order_release);
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE handle) {
  if (handle == kCurrentThread) return CurrentThreadObject();
  HandleTable& table = Handles();
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  std::shared_ptr<KernelObject> object;
  if (!WithPinned(table, value, [&](const std::shared_ptr<KernelObject>& o) { object = o; }))
    object = FindOverflow(table, value);
  if (object == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Runs `use` on the event a handle names while it is pinned; false for a handle of no event.
// `use` must not block.
template <class Use>
bool WithEvent(HANDLE handle, Use use) {
  HandleTable& table = Handles();
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  bool isEvent = false;
  if (!WithPinned(table, value, [&](const std::shared_ptr<KernelObject>& o) {
        if (EventObject* event = AsEvent(o)) {
          isEvent = true;
          use(*event, o);
        }
      })) {
    if (std::shared_ptr<KernelObject> o = FindOverflow(table, value)) {
      if (EventObject* event = AsEvent(o)) {
        isEvent = true;
        use(*event, o);
      }
    }
  }
  return isEvent;
}

DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool all,
                     DWORD milliseconds, const WaitPoll* poll) {
  for (const auto& o : objects) {
    if (!o || !o->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  std::optional<Waiter> ownWaiter;
  Waiter* waiterPtr = ThisThreadWaiter();
  if (!waiterPtr) waiterPtr = &ownWaiter.emplace();
  Waiter& waiter = *waiterPtr;
  if (waiter.fd() < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return WAIT_FAILED;
  }
  const DWORD threadId = GetCurrentThreadId();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);

  WaitRegistration registration(objects, &waiter);
  for (;;) {
    DWORD pollWait = INFINITE;
    if (poll && poll->poll) pollWait = poll->poll();
    {
      std::lock_guard<std::mutex> lock(WaitLock());
      if (auto result = TrySatisfy(objects, all, threadId)) return *result;
      if (!registration.registered()) {
        // Entered first, then looked at again: a setter that saw no waiter set it before this look.
        registration.Register();
        if (auto result = TrySatisfy(objects, all, threadId)) return *result;
      }
    }

    long long timeout = -1;
    if (milliseconds != INFINITE) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return WAIT_TIMEOUT;
      timeout = left;
    }
    if (pollWait != INFINITE && (timeout < 0 || pollWait < timeout)) timeout = pollWait;

    pollfd fds[2] = {{waiter.fd(), POLLIN, 0}, {poll ? poll->fd : -1, POLLIN, 0}};
    nfds_t count = (poll && poll->fd >= 0) ? 2 : 1;
    int rc = ::poll(fds, count, static_cast<int>(std::min<long long>(timeout, INT_MAX)));
    if (rc < 0 && errno != EINTR) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (fds[0].revents & POLLIN) waiter.Drain();
  }
}

void AbandonMutexesOfThisThread() {
  if (!t_ownedAlive) return;
  const DWORD threadId = GetCurrentThreadId();
  std::vector<std::weak_ptr<MutexObject>> owned;
  owned.swap(t_owned.list);
  std::lock_guard<std::mutex> lock(WaitLock());
  for (auto& w : owned) {
    if (auto m = w.lock()) m->Abandon(threadId);
  }
}

}  // namespace kv

// ---- last error ----

DWORD GetLastError() { return kv::t_lastError; }

void SetLastError(DWORD error) { kv::t_lastError = error; }

// ---- handles and waits ----

BOOL CloseHandle(HANDLE handle) {
  if (handle == kv::kCurrentThread || handle == kv::kCurrentProcess) return TRUE;
  std::shared_ptr<kv::KernelObject> object;  // released outside the table lock
  kv::HandleTable& table = kv::Handles();
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  {
    std::lock_guard<std::mutex> lock(table.lock);
    kv::HandleSlot* slot = kv::SlotOf(table, value);
    if (slot != nullptr && slot->value.load(std::memory_order_relaxed) == value) {
      slot->value.store(0, std::memory_order_seq_cst);
      // A lookup that saw the value live holds its pin for a few instructions.
      while (slot->pins.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
      object = std::move(slot->object);
      --table.live;
    } else {
      auto it = table.overflow.find(value);
      if (it == table.overflow.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      object = std::move(it->second);
      table.overflow.erase(it);
      table.hasOverflow.store(!table.overflow.empty(), std::memory_order_release);
    }
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // A manual-reset event answers a look without the wait lock: signalled, or not and no wait.
  DWORD quick = WAIT_FAILED;
  kv::WithEvent(handle, [&](kv::EventObject& event, const std::shared_ptr<kv::KernelObject>&) {
    if (!event.manualReset()) return;
    if (event.IsSignalledFor(0))
      quick = WAIT_OBJECT_0;
    else if (milliseconds == 0)
      quick = WAIT_TIMEOUT;
  });
  if (quick != WAIT_FAILED) return quick;
  auto object = kv::ObjectFromHandle(handle);
  if (!object) return WAIT_FAILED;
  return kv::WaitForObjects({object}, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<kv::KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = kv::ObjectFromHandle(handles[i]);
    if (!object) return WAIT_FAILED;
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  return kv::WaitForObjects(objects, waitAll != FALSE, milliseconds);
}

// ---- events and mutexes ----

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  bool existed = false;
  auto event = kv::CreateOrOpen<kv::EventObject>(
      name, [&] { return std::make_shared<kv::EventObject>(manualReset != FALSE, initialState != FALSE); },
      &existed);
  if (!event) return nullptr;
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return kv::NewHandle(std::move(event));
}

BOOL SetEvent(HANDLE handle) {
  std::shared_ptr<kv::KernelObject> waited;  // kept past the pin while its waiters are woken
  if (!kv::WithEvent(handle, [&](kv::EventObject& event, const std::shared_ptr<kv::KernelObject>& object) {
        if (event.Set()) waited = object;
      })) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (waited != nullptr) {
    std::lock_guard<std::mutex> lock(kv::WaitLock());
    static_cast<kv::EventObject*>(waited.get())->WakeAll();
  }
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  if (!kv::WithEvent(handle, [](kv::EventObject& event, const std::shared_ptr<kv::KernelObject>&) { event.Reset(); })) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  bool existed = false;
  auto mutex = kv::CreateOrOpen<kv::MutexObject>(
      name, [] { return std::make_shared<kv::MutexObject>(); }, &existed);
  if (!mutex) return nullptr;
  if (initialOwner && !existed) {
    std::lock_guard<std::mutex> lock(kv::WaitLock());
    mutex->Acquire(GetCurrentThreadId());
  }
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return kv::NewHandle(std::move(mutex));
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = kv::ObjectAs<kv::MutexObject>(handle);
  if (!mutex) return FALSE;
  std::lock_guard<std::mutex> lock(kv::WaitLock());
  if (!mutex->Release(GetCurrentThreadId())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

// ---- critical sections ----

namespace {
std::mutex* LockOf(LPCRITICAL_SECTION cs) { return std::launder(reinterpret_cast<std::mutex*>(cs->lock)); }
}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  new (cs->lock) std::mutex;
  cs->owningThread.store(0);
  cs->recursionCount = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) { LockOf(cs)->~mutex(); }

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  const DWORD me = GetCurrentThreadId();
  if (cs->owningThread.load(std::memory_order_relaxed) == me) {
    ++cs->recursionCount;
    return;
  }
  LockOf(cs)->lock();
  cs->owningThread.store(me, std::memory_order_relaxed);
  cs->recursionCount = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  const DWORD me = GetCurrentThreadId();
  if (cs->owningThread.load(std::memory_order_relaxed) == me) {
    ++cs->recursionCount;
    return TRUE;
  }
  if (!LockOf(cs)->try_lock()) return FALSE;
  cs->owningThread.store(me, std::memory_order_relaxed);
  cs->recursionCount = 1;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs->owningThread.load(std::memory_order_relaxed) != GetCurrentThreadId()) return;
  if (--cs->recursionCount > 0) return;
  cs->owningThread.store(0, std::memory_order_relaxed);
  LockOf(cs)->unlock();
}
