#include "platform/vcl/threads.h"

#include <condition_variable>
#include <deque>
#include <memory>

#include "platform/win/msgqueue.h"
#include "platform/win/thread.h"

namespace vcl {

namespace {

// The main thread is the one that loads the program (static initialisation runs on it).
const std::thread::id gMainThread = std::this_thread::get_id();
const DWORD gMainThreadId = GetCurrentThreadId();

struct SyncCall {
  std::function<void()> call;
  bool done = false;
  std::exception_ptr error;
  bool waited = false;
};

struct SyncQueue {
  std::mutex mu;
  std::condition_variable cv;       // the main thread waits for calls (or a worker's end)
  std::condition_variable doneCv;   // workers wait for their calls
  std::deque<std::shared_ptr<SyncCall>> calls;
};

SyncQueue& Sync() {
  static auto* q = new SyncQueue();
  return *q;
}

void Enqueue(const std::shared_ptr<SyncCall>& c) {
  {
    std::lock_guard lock(Sync().mu);
    Sync().calls.push_back(c);
  }
  Sync().cv.notify_all();
  // Wakes a main thread blocked in its message loop.
  PostThreadMessageA(gMainThreadId, WM_NULL, 0, 0);
}

}  // namespace

bool TThread::IsMainThread() { return std::this_thread::get_id() == gMainThread; }

TThread::TThread(bool createSuspended) {
  if (!createSuspended) Start();
}

TThread::~TThread() {
  if (fStarted && fThread.joinable()) {
    fTerminated = true;
    if (fThread.get_id() == std::this_thread::get_id()) fThread.detach();
    else WaitFor();
  }
}

void TThread::Start() {
  if (fStarted) return;
  fStarted = true;
  fThread = std::thread([this] { Run(); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    fFatal = std::current_exception();
  }
  if (OnTerminate) {
    try {
      Synchronize(this, [this] { OnTerminate(this); });
    } catch (...) {
      if (!fFatal) fFatal = std::current_exception();
    }
  }
  bool freeIt = FreeOnTerminate;
  {
    std::lock_guard lock(Sync().mu);
    fFinished = true;
  }
  Sync().cv.notify_all();
  if (freeIt) {
    Queue(nullptr, [this] {
      if (fThread.joinable()) fThread.join();
      delete this;
    });
  }
}

int TThread::WaitFor() {
  if (!fStarted) return ReturnValue;
  if (IsMainThread()) {
    while (!fFinished) CheckSynchronize(20);
  }
  if (fThread.joinable()) fThread.join();
  return ReturnValue;
}

void TThread::Synchronize(TThread*, const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  auto c = std::make_shared<SyncCall>();
  c->call = call;
  c->waited = true;
  Enqueue(c);
  std::unique_lock lock(Sync().mu);
  Sync().doneCv.wait(lock, [&] { return c->done; });
  if (c->error) std::rethrow_exception(c->error);
}

void TThread::Queue(TThread*, std::function<void()> call) {
  auto c = std::make_shared<SyncCall>();
  c->call = std::move(call);
  Enqueue(c);
}

bool TThread::CheckSynchronize(int timeoutMs) {
  if (!IsMainThread()) return false;
  std::deque<std::shared_ptr<SyncCall>> calls;
  {
    std::unique_lock lock(Sync().mu);
    if (Sync().calls.empty() && timeoutMs > 0)
      Sync().cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !Sync().calls.empty(); });
    calls.swap(Sync().calls);
  }
  for (auto& c : calls) {
    try {
      c->call();
    } catch (...) {
      if (c->waited) c->error = std::current_exception();
      // A queued call has nobody to tell: its error ends here.
    }
    {
      std::lock_guard lock(Sync().mu);
      c->done = true;
    }
    Sync().doneCv.notify_all();
  }
  return !calls.empty();
}

}  // namespace vcl
