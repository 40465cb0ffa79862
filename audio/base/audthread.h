// CAudThread: the engine's worker thread. It parks on an auto-reset event and calls its client's
// Run when it is woken by nothing but its interval: every interval while running, not at all
// while suspended. The audio thread, the disk read-ahead and the waveform-picture renderer each
// own one.
//
// Create, Resume, Suspend and Destroy run on the owner's thread and only set flags and signal the
// event; the worker reads the flags after each wake. Destroy waits until the thread has ended.
#pragma once

#include <atomic>

#include "base/threadmsg.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

class IAudThreadClient {
 public:
  // Called on the worker thread. The last result becomes the thread's exit code.
  virtual int Run() = 0;

 protected:
  ~IAudThreadClient() = default;
};

class CAudThread {
 public:
  CAudThread();
  ~CAudThread();
  CAudThread(const CAudThread&) = delete;
  CAudThread& operator=(const CAudThread&) = delete;

  // Starts the thread parked, at idle priority. FALSE when a thread exists already or the event
  // or thread cannot be made. The client must be set before.
  BOOL Create();
  // Ends the thread and waits for it; nothing without a thread.
  void Destroy();
  void Resume();
  void Suspend();
  // Waits until the client is out of Run (after Suspend no call begins then), at most limitMs;
  // FALSE when it is still inside. TRUE at once on the thread itself.
  BOOL WaitWhileRunning(DWORD limitMs);
  void SetPriority(int priority);
  // 0 without a thread.
  int GetPriority() const;
  BOOL IsAlive() const { return m_hThread != nullptr ? TRUE : FALSE; }
  BOOL IsSuspended() const { return m_bSuspended.load() ? TRUE : FALSE; }
  HANDLE GetThreadHandle() const { return m_hThread; }
  // The exit code of the thread that ended last (the client's last Run result).
  DWORD GetExitCode() const { return m_dwExitCode; }
  void SetInterval(DWORD msec) { m_dwInterval = msec; }
  DWORD GetInterval() const { return m_dwInterval; }
  void SetClient(IAudThreadClient* client) { m_pClient = client; }
  // For the users of the thread.
  CHeapCriticalSection& GetLock() { return m_lock; }

 private:
  static DWORD ThreadProc(LPVOID self);
  DWORD Loop();

  HANDLE m_hEvent = nullptr;
  HANDLE m_hThread = nullptr;
  CHeapCriticalSection m_lock;
  std::atomic<int> m_bExit{FALSE};
  std::atomic<int> m_bSuspended{TRUE};
  std::atomic<DWORD> m_dwInterval{20};
  std::atomic<int> m_bInRun{FALSE};
  std::atomic<DWORD> m_dwWorker{0};
  IAudThreadClient* m_pClient = nullptr;
  DWORD m_dwExitCode = 0;
};

// The base of the engine's class factories: it makes no aggregated objects and is never deleted
// by its count, which also counts server locks.
class CBaseClassFactory : public IClassFactory {
 public:
  virtual ~CBaseClassFactory() = default;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_cRef); }
  ULONG Release() override { return static_cast<ULONG>(--m_cRef); }
  // CLASS_E_NOAGGREGATION for an outer object; the object's failure (also in _theAudHR); or
  // E_NOINTERFACE, after DestroyObject, when the object lacks the interface.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override;
  HRESULT LockServer(BOOL lock) override;
  // S_FALSE while the count is not 0.
  HRESULT DllCanUnloadNow() const { return m_cRef.load() != 0 ? S_FALSE : S_OK; }

 protected:
  // Makes the object; its IUnknown through `object`.
  virtual HRESULT CreateObject(IUnknown** object) = 0;
  // Disposes of an object that did not hand out the interface asked for.
  virtual void DestroyObject(IUnknown* object) = 0;

 private:
  std::atomic<long> m_cRef{0};
};
