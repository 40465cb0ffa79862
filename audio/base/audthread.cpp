#include "audio/base/audthread.h"

#include "audio/base/audapi.h"
#include "audio/base/audstrings.h"
#include "platform/win/clock.h"
#include "platform/win/thread.h"

CAudThread::CAudThread() = default;

CAudThread::~CAudThread() {
  if (m_hThread != nullptr) Destroy();
}

BOOL CAudThread::Create() {
  if (m_hThread != nullptr) return FALSE;
  m_bExit = FALSE;
  m_bSuspended = TRUE;
  m_hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (m_hEvent == nullptr) return FALSE;
  m_hThread = CreateThread(nullptr, 0, &CAudThread::ThreadProc, this, CREATE_SUSPENDED, nullptr);
  if (m_hThread == nullptr) {
    CloseHandle(m_hEvent);
    m_hEvent = nullptr;
    return FALSE;
  }
  SetThreadPriority(m_hThread, THREAD_PRIORITY_IDLE);
  ResumeThread(m_hThread);
  return TRUE;
}

void CAudThread::Destroy() {
  if (m_hThread == nullptr) return;
  m_bExit = TRUE;
  SetEvent(m_hEvent);
  // The thread may be inside Run: it is waited for, however long that takes, so that nothing it
  // uses goes away under it.
  WaitForSingleObject(m_hThread, INFINITE);
  DWORD code = 0;
  if (GetExitCodeThread(m_hThread, &code)) m_dwExitCode = code;
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  CloseHandle(m_hEvent);
  m_hEvent = nullptr;
}

void CAudThread::Resume() {
  if (m_bSuspended.exchange(FALSE) && m_hEvent != nullptr) SetEvent(m_hEvent);
}

void CAudThread::Suspend() {
  if (!m_bSuspended.exchange(TRUE) && m_hEvent != nullptr) SetEvent(m_hEvent);
}

BOOL CAudThread::WaitWhileRunning(DWORD limitMs) {
  if (m_hThread == nullptr || m_dwWorker.load() == GetCurrentThreadId()) return TRUE;
  const DWORD start = GetTickCount();
  while (m_bInRun.load()) {
    if (GetTickCount() - start >= limitMs) return FALSE;
    Sleep(1);
  }
  return TRUE;
}

void CAudThread::SetPriority(int priority) {
  if (m_hThread != nullptr) SetThreadPriority(m_hThread, priority);
}

int CAudThread::GetPriority() const { return m_hThread != nullptr ? GetThreadPriority(m_hThread) : 0; }

DWORD CAudThread::ThreadProc(LPVOID self) { return static_cast<CAudThread*>(self)->Loop(); }

DWORD CAudThread::Loop() {
  IAudThreadClient* const client = m_pClient;
  m_dwWorker = GetCurrentThreadId();
  int result = 0;
  while (!m_bExit) {
    DWORD wait = WAIT_TIMEOUT;
    if (m_bSuspended) {
      wait = WaitForSingleObject(m_hEvent, INFINITE);
    } else if (const DWORD interval = m_dwInterval; interval != 0) {
      wait = WaitForSingleObject(m_hEvent, interval);
    }
    if (wait == WAIT_OBJECT_0) continue;  // a signal only makes the flags be read again
    if (client == nullptr) continue;
    if (m_bExit) break;
    // Marked inside before the flag is read: a Suspend that then finds the mark clear knows
    // that no call is under way or about to begin.
    m_bInRun = TRUE;
    if (!m_bSuspended) result = client->Run();
    m_bInRun = FALSE;
  }
  return static_cast<DWORD>(result);
}

HRESULT CBaseClassFactory::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CBaseClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  IUnknown* object = nullptr;
  const HRESULT hr = CreateObject(&object);
  if (FAILED(hr) || object == nullptr) {
    _theAudHR = FAILED(hr) ? hr : E_OUTOFMEMORY;
    return _theAudHR;
  }
  if (SUCCEEDED(object->QueryInterface(iid, ppv))) return S_OK;
  DestroyObject(object);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CBaseClassFactory::LockServer(BOOL lock) {
  if (lock) ++m_cRef;
  else --m_cRef;
  return S_OK;
}

CAudProgress::CAudProgress(UINT stringId, int flag) : m_caption(kv::audio::AudString(stringId)), m_flag(flag) {
  if (m_caption.size() > 255) m_caption.resize(255);
}
