#include "automation/automation_transport.h"

#include "platform/com/runtime.h"

namespace {

constexpr DWORD kStopWaitMs = 1000;
// PUNCH_NOW | PUNCH_OVERWRITE: overwrite recording's punches count at the current time.
constexpr auto kOverwritePunch = static_cast<PUNCH_TYPE>(PUNCH_NOW | PUNCH_OVERWRITE);

template <class I>
void ReleaseAndClear(I*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

HRESULT CAutomationTransport::FinalConstruct() {
  HRESULT hr = CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler);
  if (FAILED(hr)) return hr;
  m_hRun = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_hDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_hGate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!m_hRun || !m_hDone || !m_hGate) return E_FAIL;
  DWORD id = 0;
  m_hThread = CreateThread(nullptr, 0, &CAutomationTransport::ThreadMain, this, CREATE_SUSPENDED, &id);
  if (m_hThread == nullptr) return E_FAIL;
  (void)SetThreadPriority(m_hThread, THREAD_PRIORITY_HIGHEST);  // as far as the system allows
  m_state.store(kReady);
  return S_OK;
}

void CAutomationTransport::FinalRelease() {
  {
    CCritSecLock lock(m_cs);
    m_state.store(kShutDown);
    if (m_hThread) {
      if (!m_bThreadStarted) (void)ResumeThread(m_hThread);
      m_bThreadStarted = true;
      SetEvent(m_hGate);
      SetEvent(m_hRun);
    }
  }
  if (m_hThread) {
    // Whatever the thread is doing, it ends before the object goes.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
  for (HANDLE* event : {&m_hRun, &m_hDone, &m_hGate}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
  ReleaseAndClear(m_pRecordEnum);
  Detach();
  ReleaseAndClear(m_pMarshaler);
}

HRESULT CAutomationTransport::QueryExtraInterface(REFIID iid, void** ppv) {
  if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
  return ComObject::QueryExtraInterface(iid, ppv);
}

void CAutomationTransport::Detach() {
  ReleaseAndClear(m_pTimeServer);
  ReleaseAndClear(m_pRenderer);
  ReleaseAndClear(m_pDoc);
}

// ---- the document ----------------------------------------------------------------------------

HRESULT CAutomationTransport::SetDocument(IAutomationDoc* pAutomationDoc) {
  CCritSecLock lock(m_cs);
  if (m_state.load() != kReady) return E_UNEXPECTED;
  if (pAutomationDoc == nullptr) {
    Detach();
    return S_OK;
  }
  IAutomationRenderer* renderer = nullptr;
  if (FAILED(pAutomationDoc->QueryInterface(IID_IAutomationRenderer, reinterpret_cast<void**>(&renderer))))
    return E_INVALIDARG;
  ITimeConvert* server = nullptr;
  if (FAILED(pAutomationDoc->GetTimeServer(&server))) {
    renderer->Release();
    return E_INVALIDARG;
  }
  pAutomationDoc->AddRef();
  Detach();
  m_pDoc = pAutomationDoc;
  m_pRenderer = renderer;
  m_pTimeServer = server;
  return S_OK;
}

HRESULT CAutomationTransport::GetDocument(IAutomationDoc** ppAutomationDoc) {
  if (ppAutomationDoc == nullptr) return E_POINTER;
  CCritSecLock lock(m_cs);
  *ppAutomationDoc = m_pDoc;
  if (m_pDoc == nullptr) return E_UNEXPECTED;
  m_pDoc->AddRef();
  return S_OK;
}

HRESULT CAutomationTransport::GetRecordedCount(INT* pnRecordedCount) {
  if (pnRecordedCount == nullptr) return E_POINTER;
  CCritSecLock lock(m_cs);
  *pnRecordedCount = m_nRecorded;
  return S_OK;
}

// ---- preroll, start, stop --------------------------------------------------------------------

HRESULT CAutomationTransport::Preroll(LONGLONG rtPosition, LONGLONG rtPreroll, LONGLONG rtBuffer) {
  CCritSecLock lock(m_cs);
  if (m_state.load() != kReady || m_pDoc == nullptr || m_pRenderer == nullptr || m_pTimeServer == nullptr)
    return E_UNEXPECTED;
  m_rtMark = rtPosition;
  m_rtPreroll = rtPreroll;
  m_rtBuffer = rtBuffer;

  HRESULT hr = m_pDoc->GetRecordMode(&m_eRecordMode);
  if (FAILED(hr)) return hr;
  if (m_eRecordMode == AUTOMATION_RECORDMODE_AUTOPUNCH) {
    hr = m_pDoc->GetPunchIn(&m_rtPunchIn);
    if (SUCCEEDED(hr)) hr = m_pDoc->GetPunchOut(&m_rtPunchOut);
    if (FAILED(hr)) return hr;
    if (m_rtPunchIn > m_rtPunchOut) return E_INVALIDARG;
  }
  hr = m_pDoc->GetLoopProperties(&m_bLoop, &m_rtLoopStart, &m_rtLoopEnd);
  if (FAILED(hr)) return hr;

  hr = m_pRenderer->Begin(rtPosition);
  if (FAILED(hr)) return hr;
  hr = PrerollLocked(rtPosition);
  if (FAILED(hr)) {
    // The attempt is over: the groups are disarmed and the document stops rendering.
    DisarmGroups();
    (void)m_pRenderer->End();
    return hr;
  }
  m_state.store(kPrerolled);
  return S_OK;
}

HRESULT CAutomationTransport::PrerollLocked(LONGLONG rtPosition) {
  m_nRecorded = 0;
  HRESULT hr = ArmGroups(rtPosition);
  if (FAILED(hr)) return hr;

  m_rtStart = rtPosition;
  m_rtEnd = rtPosition + m_rtPreroll + m_rtBuffer;
  m_loopPhase.store(0);
  m_bWrapped = false;
  if (!m_bLoop) return m_pRenderer->Send(m_rtStart, m_rtEnd, SEND);

  const LONGLONG m = m_rtLoopStart < rtPosition ? m_rtLoopStart : rtPosition;
  if (m + 2 * m_rtPreroll >= m_rtLoopEnd) {
    // The whole loop fits into the first window: nothing is left to pump.
    m_rtStart = m;
    m_rtEnd = m_rtLoopEnd;
    m_loopPhase.store(2);
    hr = m_pRenderer->Send(m_rtStart, m_rtEnd, LOOP);
  } else if (m_rtEnd < m_rtLoopEnd) {
    hr = m_pRenderer->Send(m_rtStart, m_rtEnd, LOOP);
  } else {
    hr = m_pRenderer->Send(m_rtStart, m_rtLoopEnd, PREROLL);
    if (FAILED(hr)) return hr;
    m_rtStart = m_rtLoopStart;
    m_rtEnd = m_rtLoopStart + m_rtPreroll + m_rtBuffer;
    m_bWrapped = true;
    hr = m_pRenderer->Send(m_rtStart, m_rtEnd, LOOP);
  }
  if (FAILED(hr)) return hr;
  if (m_loopPhase.load() != 2 && m_rtLoopStart + 2 * m_rtPreroll >= m_rtLoopEnd) m_loopPhase.store(1);
  return S_OK;
}

HRESULT CAutomationTransport::ArmGroups(LONGLONG rtPosition) {
  if (m_eRecordMode == AUTOMATION_RECORDMODE_DISABLED) return S_OK;
  kv::ComPtr<IParamConnectionGroups> groups;
  HRESULT hr = m_pDoc->QueryInterface(IID_IParamConnectionGroups, groups.AsOut());
  if (FAILED(hr)) return hr;
  ReleaseAndClear(m_pRecordEnum);
  hr = groups->EnumRecordEnabled(&m_pRecordEnum);
  if (FAILED(hr)) return hr;
  if (m_pRecordEnum == nullptr) return S_OK;
  for (;;) {
    kv::ComPtr<IParamConnectionGroup> group;
    if (m_pRecordEnum->Next(1, &group, nullptr) != S_OK || !group) break;
    if (group->InitRecord() != S_OK) continue;
    if (m_eRecordMode == AUTOMATION_RECORDMODE_OVERWRITE) {
      (void)group->PunchIn(nullptr, rtPosition, kOverwritePunch);
    } else if (m_eRecordMode == AUTOMATION_RECORDMODE_AUTOPUNCH) {
      if (SUCCEEDED(group->PunchIn(nullptr, m_rtPunchIn, PUNCH_REFTIME)))
        (void)group->PunchOut(nullptr, m_rtPunchOut, PUNCH_REFTIME);
    }
  }
  return S_OK;
}

void CAutomationTransport::DisarmGroups() {
  if (m_pRecordEnum == nullptr) return;
  if (m_eRecordMode != AUTOMATION_RECORDMODE_DISABLED && SUCCEEDED(m_pRecordEnum->Reset())) {
    for (;;) {
      kv::ComPtr<IParamConnectionGroup> group;
      if (m_pRecordEnum->Next(1, &group, nullptr) != S_OK || !group) break;
      if (m_eRecordMode == AUTOMATION_RECORDMODE_OVERWRITE) (void)group->PunchOut(nullptr, 0, kOverwritePunch);
      if (group->EndRecord() == S_OK) ++m_nRecorded;
    }
  }
  ReleaseAndClear(m_pRecordEnum);
}

HRESULT CAutomationTransport::Start() {
  CCritSecLock lock(m_cs);
  if (m_state.load() != kPrerolled) return E_UNEXPECTED;
  m_state.store(kRunning);
  if (!m_bThreadStarted) {
    m_bThreadStarted = true;
    (void)ResumeThread(m_hThread);
  } else {
    SetEvent(m_hGate);
  }
  return S_OK;
}

HRESULT CAutomationTransport::Stop() {
  CCritSecLock lock(m_cs);
  const int state = m_state.load();
  if (state != kPrerolled && state != kRunning) return E_UNEXPECTED;
  m_state.store(kReady);
  if (state == kRunning) {
    // The thread finishes its step (a step waiting for this lock finds the state ready and does
    // nothing) and parks itself.
    ResetEvent(m_hDone);
    SetEvent(m_hRun);
    WaitForSingleObject(m_hDone, kStopWaitMs);
  }
  DisarmGroups();
  const HRESULT hr = m_pRenderer ? m_pRenderer->End() : E_UNEXPECTED;
  Detach();  // a new take needs SetDocument again
  return hr;
}

// ---- pumping ---------------------------------------------------------------------------------

HRESULT CAutomationTransport::PumpData() {
  if (m_loopPhase.load() == 2) return S_OK;
  kv::ComPtr<ITimeConvert> server;
  LONGLONG mark = 0, loopStart = 0, buffer = 0;
  bool wrapped = false;
  {
    CCritSecLock lock(m_cs);
    if (m_loopPhase.load() == 2) return S_OK;
    if (m_state.load() != kRunning || m_pTimeServer == nullptr) return E_UNEXPECTED;
    server = kv::ComPtr<ITimeConvert>(m_pTimeServer);
    mark = m_rtMark;
    loopStart = m_rtLoopStart;
    buffer = m_rtBuffer;
    wrapped = m_bWrapped;
  }
  LONGLONG now = 0;
  HRESULT hr = server->GetMidiRefTime(&now);
  if (FAILED(hr)) return hr;
  const bool due = wrapped ? (now < mark && now >= loopStart + buffer) : now >= mark + buffer;
  if (due) SetEvent(m_hRun);
  return S_OK;
}

HRESULT CAutomationTransport::PumpStep() {
  CCritSecLock lock(m_cs);
  if (m_loopPhase.load() == 2) return S_OK;
  if (m_state.load() != kRunning || m_pTimeServer == nullptr || m_pRenderer == nullptr) return E_UNEXPECTED;
  LONGLONG now = 0;
  HRESULT hr = m_pTimeServer->GetMidiRefTime(&now);
  if (FAILED(hr)) return hr;
  const bool forward = now > m_rtMark;
  // Gone back means the play position jumped to the loop start.
  const LONGLONG advance = forward ? now - m_rtMark : now + m_rtBuffer - m_rtLoopStart;
  if (m_bLoop && m_rtEnd + advance >= m_rtLoopEnd) {
    (void)m_pRenderer->Send(m_rtEnd, m_rtLoopEnd, SEND);
    m_rtStart = m_rtLoopStart;
    if (m_loopPhase.load() == 1) {
      m_rtEnd = m_rtLoopEnd;
      m_loopPhase.store(2);
    } else {
      m_rtEnd = m_rtLoopStart + m_rtBuffer + m_rtPreroll;
    }
    hr = m_pRenderer->Send(m_rtStart, m_rtEnd, LOOP);
    m_bWrapped = true;
  } else {
    hr = m_pRenderer->Send(m_rtEnd, m_rtEnd + advance, SEND);
    m_rtStart = m_rtEnd;
    m_rtEnd += advance;
    m_bWrapped = false;
  }
  m_rtMark = forward ? m_rtMark + m_rtBuffer : m_rtLoopStart + m_rtBuffer;
  return hr;
}

DWORD CAutomationTransport::ThreadMain(LPVOID self) { return static_cast<CAutomationTransport*>(self)->Run(); }

void CAutomationTransport::Park() {
  for (;;) {
    const int state = m_state.load();
    if (state == kRunning || state == kShutDown) return;
    WaitForSingleObject(m_hGate, INFINITE);
    ResetEvent(m_hGate);
  }
}

DWORD CAutomationTransport::Run() {
  for (;;) {
    if (m_state.load() == kShutDown) break;
    WaitForSingleObject(m_hRun, INFINITE);
    ResetEvent(m_hRun);
    const int state = m_state.load();
    if (state == kShutDown) break;
    if (state == kRunning) {
      (void)PumpStep();
      continue;
    }
    // Between takes: tell Stop, then wait at the gate for the next Start.
    ResetEvent(m_hGate);
    SetEvent(m_hDone);
    Park();
  }
  SetEvent(m_hDone);
  return 0;
}
