// Worker threads with calls synchronised onto the main thread.
//
// Synchronize runs a call on the main thread and waits for it; Queue runs it there later without
// waiting. The main thread runs them from its message loop (TApplication), from modal loops and
// from WaitFor: a main thread that waits for a worker keeps running the worker's synchronised
// calls, so a worker that synchronises while the main thread waits for it cannot deadlock.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/vcl/classes.h"

namespace vcl {

class TThread : public TObject {
 public:
  // A suspended thread waits for Start.
  explicit TThread(bool createSuspended);
  // Terminates and waits for a running thread.
  ~TThread() override;

  void Start();
  void Resume() { Start(); }
  void Terminate() { fTerminated = true; }
  bool Terminated() const { return fTerminated; }
  bool Finished() const { return fFinished; }
  // Waits for the end of Execute; on the main thread it runs synchronised calls meanwhile.
  // Returns ReturnValue.
  int WaitFor();
  // Frees the thread on the main thread once it has ended (then nobody may wait for it).
  bool FreeOnTerminate = false;
  // Runs on the main thread after Execute.
  TNotifyEvent OnTerminate;
  // What Execute threw (null when it returned normally).
  std::exception_ptr FatalException() const { return fFatal; }

  // Runs `call` on the main thread and returns when it has run (what it throws comes back
  // here). On the main thread it runs at once. The thread may be null.
  static void Synchronize(TThread* thread, const std::function<void()>& call);
  void Synchronize(const std::function<void()>& call) { Synchronize(this, call); }
  // Runs `call` on the main thread later; on the main thread too it waits for the next loop.
  static void Queue(TThread* thread, std::function<void()> call);
  void Queue(std::function<void()> call) { Queue(this, std::move(call)); }
  // Main thread only: runs the waiting calls, first waiting up to `timeoutMs` for one; true when
  // any ran.
  static bool CheckSynchronize(int timeoutMs = 0);
  static bool IsMainThread();

 protected:
  virtual void Execute() = 0;
  int ReturnValue = 0;

 private:
  void Run();
  std::thread fThread;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  bool fStarted = false;
  std::exception_ptr fFatal;
};

}  // namespace vcl
