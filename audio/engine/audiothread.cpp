#include "audio/engine/audiothread.h"

#include <pthread.h>
#include <sched.h>

#include <cmath>
#include <cstdio>

#include "audio/base/audapi.h"
#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/engine/cpudiskmeters.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/wavecore.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {
std::atomic<int> g_parkCount{0};
std::atomic<bool> g_firstPassRun{false};
std::atomic<BOOL> g_realtimeRefused{FALSE};
// The priority the worker is to take on its next pass (it can only change its own scheduling).
std::atomic<int> g_wantedPriority{THREAD_PRIORITY_IDLE};
thread_local int t_appliedPriority = THREAD_PRIORITY_IDLE - 1;

IDXWaveCore* Core() { return CAudExtension::GetCore(); }

// The timing output while one is chosen.
CWaveOutDev* TimingOutput() {
  CDXDeviceSet& set = CDXDeviceSet::Get();
  const int out = set.GetOutputIndex();
  return out >= 0 && out < set.GetOutputCount() ? set.GetOutput(out) : nullptr;
}

// The chosen record device, which times the passes while no output is open.
CWaveInDev* TimingInput() {
  CDXDeviceSet& set = CDXDeviceSet::Get();
  const int in = set.GetInputIndex();
  return in >= 0 && in < set.GetInputDeviceCount() ? set.GetInputDevice(in) : nullptr;
}

bool IsOpen(const WaveCoreBlock* block) { return block != nullptr && block->handle != nullptr; }

// What a pass waits on: the wave-API cores answer their one buffer event whatever the block; the
// kernel-streaming core answers the event of the timing device's next buffer at its pin: the
// output's, or the record device's while no output is open (a recording without playback).
// *byInput tells which of the two it is.
HANDLE CoreWaitEvent(IDXWaveCore* core, bool* byInput = nullptr) {
  if (byInput != nullptr) *byInput = false;
  if (core == nullptr) return nullptr;
  CWaveOutDev* timing = TimingOutput();
  if (timing != nullptr && IsOpen(timing->GetBlock())) return core->GetBufferEvent(timing->GetBlock());
  CWaveInDev* input = TimingInput();
  WaveCoreBlock* block = input != nullptr && IsOpen(input->GetBlock()) ? input->GetBlock() : nullptr;
  HANDLE event = core->GetBufferEvent(block);
  if (byInput != nullptr) *byInput = block != nullptr && event != nullptr && block->ksPin != nullptr;
  return event;
}

// Whether a buffer came back: the output's next expected one, or else the record device's.
bool BufferCameBack() {
  CWaveOutDev* timing = TimingOutput();
  if (timing != nullptr) {
    WaveCoreBlock* block = timing->GetBlock();
    if (IsOpen(block) && timing->IsOutBufferPending(block->doneIndex) == 0) return true;
  }
  CWaveInDev* input = TimingInput();
  if (input == nullptr) return false;
  WaveCoreBlock* block = input->GetBlock();
  return IsOpen(block) && block->queued.load() > 0 && input->IsInBufferReady(block->doneIndex) == 1;
}

// Real-time scheduling for the running priorities, the normal policy otherwise. A refusal (no
// rights) is logged; the pass runs at normal scheduling.
void ApplySchedulingHere(int priority) {
  if (priority == t_appliedPriority) return;
  t_appliedPriority = priority;
  sched_param param{};
  int policy = SCHED_OTHER;
  if (priority >= THREAD_PRIORITY_HIGHEST) {
    policy = SCHED_FIFO;
    const int top = sched_get_priority_max(SCHED_FIFO);
    param.sched_priority = priority >= THREAD_PRIORITY_TIME_CRITICAL ? top - 10 : top - 20;
  }
  const int rc = pthread_setschedparam(pthread_self(), policy, &param);
  if (rc != 0 && policy == SCHED_FIFO) {
    g_realtimeRefused.store(TRUE);
    std::fprintf(stderr, "audio thread: real-time scheduling refused (%d); running at normal priority\n", rc);
  } else if (policy == SCHED_FIFO) {
    g_realtimeRefused.store(FALSE);
  }
}
}  // namespace

CAudioThread::CAudioThread(HRESULT* result) {
  HRESULT hr = S_OK;
  m_hPassEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hParkWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (m_hPassEvent == nullptr || m_hParkWake == nullptr) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    m_thread.SetClient(this);
    if (!m_thread.Create()) hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) m_thread.SetPriority(THREAD_PRIORITY_IDLE);
  if (result != nullptr) *result = hr;
}

CAudioThread::~CAudioThread() {
  // The worker may be waiting on the run gate: open it and ask for a park so the pass ends.
  m_bParkRequest.store(TRUE);
  if (IDXWaveCore* core = Core()) {
    if (HANDLE gate = core->GetRunGate()) SetEvent(gate);
  }
  m_thread.Destroy();
  if (m_hPassEvent != nullptr) CloseHandle(m_hPassEvent);
  if (m_hParkWake != nullptr) CloseHandle(m_hParkWake);
}

HRESULT CAudioThread::SetGraph(IAudPassGraph* graph) {
  if (graph == nullptr) {
    const HRESULT hr = Park();
    if (FAILED(hr)) _theAudHR = hr;
    m_pGraph = nullptr;
    return S_OK;
  }
  if (graph != m_pGraph) m_pGraph = graph;
  return S_OK;
}

HRESULT CAudioThread::Park() {
  // The first request finds the thread parked as it was made, unless a resume came before it:
  // then the thread runs and must be parked like any other time, or its passes would take the
  // signals of the devices opened next.
  if (g_parkCount.fetch_add(1) + 1 == 1 && m_thread.IsSuspended()) return S_OK;
  if (!m_thread.IsSuspended()) {
    IDXWaveCore* core = Core();
    if (core != nullptr && core->GetRunGate() != nullptr) SetEvent(core->GetRunGate());
    m_thread.SetInterval(10);
    m_bParkRequest.store(TRUE);
    bool byInput = false;
    if (HANDLE wait = CoreWaitEvent(core, &byInput); wait != nullptr) {
      SetEvent(byInput ? m_hParkWake : wait);
      Sleep(1);
    }
    ApplyPriority(THREAD_PRIORITY_IDLE);
    m_thread.Suspend();
    m_bParkRequest.store(FALSE);
  }
  g_parkCount.fetch_sub(1);
  return S_OK;
}

int CAudioThread::RunningPriority(int coreKind, int latencyMsec, int timeCriticalLimit) {
  if (coreKind == 0) return THREAD_PRIORITY_TIME_CRITICAL;
  return latencyMsec < timeCriticalLimit ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_HIGHEST;
}

BOOL CAudioThread::WasRealtimeRefused() { return g_realtimeRefused.load(); }

void CAudioThread::ApplyPriority(int priority) {
  m_thread.SetPriority(priority);
  g_wantedPriority.store(priority);
}

HRESULT CAudioThread::Resume() {
  CDXDeviceSet& set = CDXDeviceSet::Get();
  if (m_pGraph == nullptr || (set.m_nOpened == 0 && set.m_nOpenedInputs == 0)) return _theAudHR = E_FAIL;
  IDXWaveCore* core = Core();
  if (core != nullptr && core->GetRunGate() != nullptr) ResetEvent(core->GetRunGate());
  int latency = 100;
  int limit = 0;
  if (CDXConfig* config = CAudExtension::GetConfig()) {
    config->GetLatencyMsec(0, &latency);
    config->GetTimeCriticalLatency(&limit);
  }
  const int kind = CAudExtension::GetRoot() != nullptr ? CAudExtension::GetRoot()->GetCoreKind() : 1;
  // Only the 16-bit driver's pass notices follow it; read with the other pass settings.
  m_nMixScheme = static_cast<int>(GetPrivateProfileIntA("Wave", "MixScheme", 0, kAudIniName));
  m_thread.SetInterval(0);
  ApplyPriority(RunningPriority(kind, latency, limit));
  if (m_thread.IsSuspended()) m_thread.Resume();
  return S_OK;
}

HRESULT CAudioThread::NotifyGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IAudPassGraph* const graph = m_pGraph.load();
  if (graph == nullptr) return S_OK;
  return graph->NotifyEvent(code, param1, param2);
}

void CAudioThread::EndPass(bool abort) {
  CDXDeviceSet& set = CDXDeviceSet::Get();
  if (abort) {
    IAudPassGraph* const graph = m_pGraph.load();
    if (graph != nullptr) graph->CloseRecordInterval(set.GetPosition());
    NotifyGraphEvent(EC_ERRORABORT_CODE, E_FAIL, 0);
    if (graph != nullptr && !graph->IsStarved()) graph->SetStarved(TRUE);
  }
  SetEvent(m_hPassEvent);
}

int CAudioThread::Run() {
  // Named, so that a look at the process's threads tells which one runs the passes.
  static thread_local bool named = false;
  if (!named) named = pthread_setname_np(pthread_self(), "kvaudio") == 0;
  ApplySchedulingHere(g_wantedPriority.load());
  IDXWaveCore* core = Core();
  if (core != nullptr && core->GetRunGate() != nullptr) WaitForSingleObject(core->GetRunGate(), INFINITE);
  if (m_bParkRequest.load()) {
    SetEvent(m_hPassEvent);
    Sleep(20);
    return S_OK;
  }
  if (core != nullptr) {
    CoreSyncRecord* sync = core->GetSyncRecord();
    if (sync != nullptr && sync->startRequest.load() != 0) {
      sync->startRequest.store(0);
      if (IAudPassGraph* const graph = m_pGraph.load(); graph != nullptr) {
        const HRESULT hr = graph->StartPrerolled();
        if (FAILED(hr)) return _theAudHR = hr;
      }
    }
  }
  CDXDeviceSet& set = CDXDeviceSet::Get();
  const LONG rate = set.m_nSampleRate > 0 ? set.m_nSampleRate : 44100;
  const DWORD timeout = static_cast<DWORD>(2 * std::lround(static_cast<double>(set.m_nBufferLength) * 1000 / rate));
  g_firstPassRun.store(true);
  if (m_bParkRequest.load()) {
    EndPass(false);
    Sleep(20);
    return S_OK;
  }
  if (HANDLE wait = CoreWaitEvent(core); wait != nullptr) {
    const HANDLE events[2] = {wait, m_hParkWake};
    WaitForMultipleObjects(2, events, FALSE, timeout);
  }
  // A park during the wait: the devices' buffers are the stop's now.
  if (m_bParkRequest.load()) {
    EndPass(false);
    Sleep(20);
    return S_OK;
  }

  if (!BufferCameBack()) return S_OK;
  CWaveOutDev* const timing = TimingOutput();
  WaveCoreBlock* const block = timing != nullptr ? timing->GetBlock() : nullptr;
  set.PassBegin();
  IAudPassGraph* const graph = m_pGraph.load();
  if (m_bParkRequest.load() || graph == nullptr || graph->IsStarved()) {
    EndPass(false);
    Sleep(20);
    return S_OK;
  }
  HANDLE disk = graph->GetDiskThread();
  const int diskPriority = disk != nullptr ? GetThreadPriority(disk) : 0;
  if (disk != nullptr) SetThreadPriority(disk, 14);
  auto restore = [&] {
    if (disk != nullptr) SetThreadPriority(disk, diskPriority);
  };

  HRESULT hr = S_OK;
  if (IsOpen(block) && block->running != 0) {
    CoreDoneRecord* done = core->GetDoneRecord();
    if (done != nullptr && done->doneCount.load() != 0) {
      graph->Lock();
      // Let go while this pass waited for the lock: it has nothing left to fill.
      if (m_pGraph.load() != graph) {
        graph->Unlock();
        EndPass(false);
        restore();
        return S_OK;
      }
      // A late pass: every buffer came back before it could fill one (also the last one handed
      // over, which the pass begin has not counted yet), and the device plays silence meanwhile.
      // The period is counted as a dropout, for the meter and for the dropout check, and the fill
      // goes on; only a device that takes no buffer any more ends playback (below). Tested under
      // the lock, so that a pass that waited for it counts too. The last buffers' end at the end
      // of the data is none.
      const int last = (block->fillIndex + block->count - 1) % block->count;
      const bool allBack = block->queued.load() == 0 || timing->IsOutBufferPending(last) == 0;
      const bool dry = allBack && block->backToBack == 0 && !CDXDeviceSet::IsScrubbing() && !graph->IsEndOfData();
      if (dry) {
        CountAudDropout();
        graph->CountDropout();
      }
      const int n = block->active;
      int counter = 2 * n;
      bool ended = false;
      do {
        --counter;
        // Past the end of the data there is nothing to fill: once the last buffers have played,
        // the device plays silence while the play goes on, which is neither a dropout nor a
        // starvation.
        if (graph->IsEndOfData()) {
          if (block->queued.load() == 0) {
            EndPass(false);
            ended = true;
          }
          break;
        }
        if (block->queued.load() >= n + 2) {
          done->doneCount.fetch_sub(1);
        } else {
          hr = graph->FillNextBuffer();
          if (SUCCEEDED(hr)) done->doneCount.fetch_sub(1);
        }
        if (hr != S_OK || graph->GetRunState() != 2 || done->doneCount.load() == 0) break;
      } while (counter > 0);
      // Held after the check above (a slow read, the processor taken away): the device played
      // silence before this pass's first buffer reached it. One stall is one dropout.
      if (!dry && set.RanDrySincePassBegin()) {
        CountAudDropout();
        graph->CountDropout();
      }
      if (!ended && (counter == 0 || (dry && FAILED(hr) && block->queued.load() == 0))) {
        EndPass(true);
        ended = true;
      }
      if (ended) {
        graph->Unlock();
        restore();
        return S_OK;
      }
      if (hr == S_OK && graph->GetRunState() == 2 && graph->HasReadPending()) SetEvent(m_hPassEvent);
      graph->Unlock();
    }
  }
  set.PassEnd();
  graph->Lock();
  if (m_pGraph.load() == graph && FAILED(graph->ProcessRecordedInput())) EndPass(true);
  graph->Unlock();
  restore();
  return hr;
}
