#include "midi/inputthread.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "base/threadmsg.h"
#include "core/sysxbank.h"
#include "midi/inputmonitor.h"
#include "core/mvxqueue.h"
#include "midi/playthread.h"
#include "midi/recordpass.h"
#include "midi/seqengine.h"
#include "midi/timing.h"
#include "midi/transport.h"
#include "platform/win/clock.h"
#include "platform/win/thread.h"

namespace kv::midi {
namespace {
std::atomic<IMidiInputRoute*> g_route{nullptr};
}  // namespace
void SetMidiInputRoute(IMidiInputRoute* route) { g_route.store(route, std::memory_order_release); }
void InstallMidiInputRoute(IMidiInputRoute* route) {
  IMidiInputRoute* none = nullptr;
  g_route.compare_exchange_strong(none, route);
}
void RemoveMidiInputRoute(IMidiInputRoute* route) {
  IMidiInputRoute* ours = route;
  g_route.compare_exchange_strong(ours, nullptr);
}
}  // namespace kv::midi

namespace {

constexpr int kPulseMsec = 500;

// The input thread's record; one for the process.
struct InputThread {
  HANDLE thread = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> suspended{true};
  CHeapCriticalSection lock;
  int priority = THREAD_PRIORITY_HIGHEST;
  std::int64_t nextPulse = 0;
};

InputThread& Thread() {
  static InputThread thread;
  return thread;
}

std::atomic<LONG> g_pulseClients{0};
std::atomic<LONG> g_pulses{0};
std::atomic<LONG> g_markers{0};
std::atomic<BOOL> g_inputEnabled{TRUE};

std::int64_t HighResMsec() {
  LARGE_INTEGER count{};
  LARGE_INTEGER frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return count.QuadPart * 1000 / frequency.QuadPart;
}

kv::midi::IMidiInputRoute* Route() { return kv::midi::g_route.load(std::memory_order_acquire); }

void Pulse() {
  g_pulses.fetch_add(1);
  if (kv::midi::IMidiInputRoute* route = Route()) {
    CMidiDataQueue empty;
    route->ProcessInput(&empty, 0);
  }
}

DWORD InputThreadProc(LPVOID) {
  InputThread& t = Thread();
  while (!t.stop.load()) {
    DWORD timeout = INFINITE;
    if (g_pulseClients.load() > 0) {
      const std::int64_t now = HighResMsec();
      if (t.nextPulse < now) t.nextPulse = now;
      timeout = static_cast<DWORD>(t.nextPulse - now);
    }
    const DWORD result = WaitForSingleObject(GetMidiInputEvent(), timeout);
    if (t.stop.load()) break;
    if (t.suspended.load()) continue;
    if (result == WAIT_OBJECT_0) {
      EnterCriticalSection(t.lock);
      kv::seqcore::InputBlock* block = CTransport::GetInputBlock();
      if (block != nullptr && std::atomic_ref<std::uint16_t>(block->writeIndex).load(std::memory_order_acquire) !=
                                  std::atomic_ref<std::uint16_t>(block->readIndex).load()) {
        DrainMidiInput(block);
      }
      LeaveCriticalSection(t.lock);
    } else if (result == WAIT_TIMEOUT && g_pulseClients.load() > 0 && HighResMsec() >= t.nextPulse) {
      // Waits run in real time; the pulse follows the clock, so an early wake only waits again.
      EnterCriticalSection(t.lock);
      Pulse();
      t.nextPulse += kPulseMsec;
      LeaveCriticalSection(t.lock);
    }
  }
  return 0;
}

}  // namespace

BOOL CreateInputThread() {
  InputThread& t = Thread();
  if (t.thread != nullptr) return TRUE;
  t.stop.store(false);
  t.suspended.store(true);
  t.nextPulse = 0;
  // Suspension is the thread's own: it runs from the start and drains nothing while suspended.
  t.thread = CreateThread(nullptr, 0, InputThreadProc, nullptr, CREATE_SUSPENDED, nullptr);
  if (t.thread == nullptr) return FALSE;
  SetThreadPriority(t.thread, THREAD_PRIORITY_IDLE);
  switch (ReadSeqOptionInt("InputThreadPriority", -1)) {
    case 1:
      t.priority = THREAD_PRIORITY_ABOVE_NORMAL;
      break;
    case 3:
      t.priority = THREAD_PRIORITY_TIME_CRITICAL;
      break;
    default:
      t.priority = THREAD_PRIORITY_HIGHEST;
      break;
  }
  if (GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS) t.priority = THREAD_PRIORITY_IDLE;
  ResumeThread(t.thread);
  return TRUE;
}

void StopInputThread() {
  InputThread& t = Thread();
  if (t.thread == nullptr) return;
  t.stop.store(true);
  t.suspended.store(false);
  SetEvent(GetMidiInputEvent());
  WaitForSingleObject(t.thread, 3000);
  CloseHandle(t.thread);
  t.thread = nullptr;
}

void ResumeInputThread() {
  InputThread& t = Thread();
  if (t.thread == nullptr || !t.suspended.load()) return;
  SetThreadPriority(t.thread, t.priority);
  t.suspended.store(false);
  SetEvent(GetMidiInputEvent());  // input that came while suspended is drained now
}

void SuspendInputThread() {
  InputThread& t = Thread();
  if (t.thread == nullptr || t.suspended.load()) return;
  EnterCriticalSection(t.lock);
  t.suspended.store(true);
  SetThreadPriority(t.thread, THREAD_PRIORITY_IDLE);
  LeaveCriticalSection(t.lock);
}

BOOL IsInputThreadRunning() {
  const InputThread& t = Thread();
  return t.thread != nullptr && !t.suspended.load() ? TRUE : FALSE;
}

void DrainMidiInput(kv::seqcore::InputBlock* block) {
  if (block == nullptr || !g_inputEnabled.load()) return;
  std::atomic_ref<std::uint16_t> write(block->writeIndex);
  std::atomic_ref<std::uint16_t> read(block->readIndex);
  kv::midi::IMidiInputRoute* route = Route();
  const bool recording = route != nullptr && route->IsRunning() && route->IsRecording();
  std::int32_t punchIn = 0;
  std::int32_t punchOut = 0;
  const bool punch = recording && route->GetPunch(&punchIn, &punchOut);
  const int echoChannel = recording ? route->GetEchoControllerChannel() : -1;

  CMidiDataQueue queue;
  std::int32_t earliest = INT_MAX;
  std::uint16_t r = read.load();
  while (r != write.load(std::memory_order_acquire)) {
    const kv::seqcore::InputEntry entry = block->ring[r % kv::seqcore::kInputRingEntries];
    r = static_cast<std::uint16_t>((r + 1) % kv::seqcore::kInputRingEntries);
    read.store(r, std::memory_order_release);
    earliest = std::min(earliest, entry.time);
    switch (entry.data & kv::seqcore::kEntryKindMask) {
      case kv::seqcore::kEntryRecordPass:
        g_markers.fetch_add(1);
        if (recording) route->CloseRecordPass(entry.time);
        break;
      case kv::seqcore::kEntrySysx:
        CSysxBank::OnSysxInput(entry.time);
        break;
      default: {
        const DWORD message = entry.data;
        queue.AddMessage(entry.time, message);
        const bool inPunch = !punch || (entry.time >= punchIn && entry.time <= punchOut);
        const bool echoController = (message & 0xF0) == 0xB0 && static_cast<int>(message & 0x0F) == echoChannel;
        if (recording && inPunch && !echoController) route->RecordMessage(entry.time, message);
        CMidiInputMonitor::NotifyMessage(message);
        break;
      }
    }
  }
  if (queue.GetCount() > 0 && route != nullptr) route->ProcessInput(&queue, earliest);
}

int GetInputPulseMsec() { return kPulseMsec; }

void BeginInputPulse() {
  g_pulseClients.fetch_add(1);
  if (HANDLE event = GetMidiInputEvent()) SetEvent(event);
}

void EndInputPulse() { g_pulseClients.fetch_sub(1); }

void SetMidiInputEnabled(BOOL enabled) {
  g_inputEnabled.store(enabled != 0 ? TRUE : FALSE);
  // What waited in the block comes through now.
  if (enabled != 0) {
    if (HANDLE event = GetMidiInputEvent()) SetEvent(event);
  }
}

BOOL IsMidiInputEnabled() { return g_inputEnabled.load(); }
LONG GetRecordPassMarkerCount() { return g_markers.load(); }
LONG GetInputPulseCount() { return g_pulses.load(); }

LONG GetInputPulseClients() { return g_pulseClients.load(); }

// ---- the transport's input side ---------------------------------------------------------------------

namespace {
std::atomic<kv::seqcore::InputBlock*> g_inputBlock{nullptr};
int g_hardwareMixerFlag = 0;
}  // namespace

BOOL CTransport::Init(int hardwareMixerFlag) {
  ISeqCore* core = GetSeqCore();
  if (core == nullptr) return FALSE;
  g_hardwareMixerFlag = hardwareMixerFlag;
  BindAudioRefTimeSource(TRUE);
  SetPumpPeriod(ReadSeqOptionInt("PumpDataMsec", 500));
  // Without the automation server the engine still opens; a start then refuses to play.
  CAutomationTransportLink::Create();
  if (!CreatePlayThread()) {
    CAutomationTransportLink::Release();
    return FALSE;
  }
  void* block = core->MapBlock(core->GetInputInstance(), kv::seqcore::kInputBlockSize, 1);
  if (block == nullptr || !CreateInputThread()) {
    StopPlayThread();
    CAutomationTransportLink::Release();
    return FALSE;
  }
  g_inputBlock.store(static_cast<kv::seqcore::InputBlock*>(block));
  InstallServices();
  InstallTransportInputRoute();
  if (hardwareMixerFlag != 0) CollectQuaxSystems();
  return TRUE;
}

void CTransport::Terminate() {
  if (IsRunning()) Stop(TRUE);
  RemoveServices();
  RemoveTransportInputRoute();
  ReleaseQuaxSystems();
  BindAudioRefTimeSource(FALSE);
  CAutomationTransportLink::Release();
  StopPlayThread();
  StopInputThread();
  if (GetTimingSource() != nullptr) SetActiveSeq(nullptr, FALSE);
  kv::midi::ForgetPlayBlock();
  g_inputBlock.store(nullptr);
}

kv::seqcore::InputBlock* CTransport::GetInputBlock() { return g_inputBlock.load(); }
int CTransport::GetHardwareMixerFlag() { return g_hardwareMixerFlag; }
