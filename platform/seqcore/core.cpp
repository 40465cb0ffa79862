#include "platform/seqcore/core.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/win/sync.h"

namespace kv::seqcore {

namespace {
std::atomic<SeqCoreWindowPoster> g_windowPoster{nullptr};
}  // namespace

void SetWindowPoster(SeqCoreWindowPoster poster) { g_windowPoster.store(poster); }
void PostQuarterFrameNotify(HWND window, UINT message, int kind) {
  SeqCoreWindowPoster poster = g_windowPoster.load();
  if (poster != nullptr && window != nullptr) poster(window, message, static_cast<WPARAM>(kind), 0);
}

namespace {
constexpr WORD kOk = 0;
constexpr WORD kBadHandle = 5;
constexpr WORD kNoDevice = 2;
constexpr WORD kNotReady = 7;
constexpr std::size_t kMaxSysxSlots = 128;

// Handles are slot + 1, so 0 never names a port.
DWORD HandleOfSlot(int slot) { return static_cast<DWORD>(slot + 1); }
}  // namespace

CSeqCore::CSeqCore(std::unique_ptr<Backend> backend) : m_backend(std::move(backend)) {
  for (auto& slot : m_inputSlotOfDevice) slot.store(-1);
  // Allocated once, so the input thread never sees memory go away under it.
  m_sysxMemory.assign(kMaxSysxSlots * kSysxSlotBytes, 0);
  m_sysxLength.assign(kMaxSysxSlots, 0);
}

CSeqCore::~CSeqCore() {
  if (m_started) m_backend->Stop();
  StopPlaySignaller();
}

void CSeqCore::StopPlaySignaller() {
  if (!m_playSignaller.joinable()) return;
  m_playSignal.fetch_or(kSignalEnd);
  m_playSignal.notify_one();
  m_playSignaller.join();
}

std::int64_t CSeqCore::PlayedOutMicros() {
  // Only the own clock, counting real time, says in advance when the buffer is played out.
  if (!m_backend->RealTimeClock() || !m_running.load() || m_followAudio.load() || m_timingMode.load() != 0 ||
      m_playMemory.empty()) {
    return 0;
  }
  const WORD which = std::atomic_ref<WORD>(*reinterpret_cast<WORD*>(m_playMemory.data() + 16)).load(std::memory_order_acquire);
  if (which != 1 && which != 2) return 0;
  std::int32_t to;
  std::memcpy(&to, PlayBuffer(which) + 4, 4);
  return MicrosAt(to);
}

BOOL CSeqCore::WaitPlayBuffer(DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  // Counted in before the look: a waker that moves the word after it sees the waiter.
  m_playWaiters.fetch_add(1);
  std::uint32_t freed = m_playFreed.load();
  while (freed == m_playFreedSeen) {
    std::int64_t nanos = milliseconds != INFINITE
                             ? std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count()
                             : INT64_MAX;
    if (nanos <= 0) break;
    // While the clock runs on its own, the waiter wakes itself just after the playing buffer's
    // end, and the clock thread, which frees the buffer then, need not wake it.
    std::int64_t wakeAt = 0;
    if (const std::int64_t end = PlayedOutMicros(); end != 0) {
      const std::int64_t now = m_backend->NowMicros();
      const std::int64_t sleep = end + kSelfWakeAfterMicros - now;
      if (sleep > kSelfWakeAfterMicros && sleep * 1000 < nanos) {
        nanos = sleep * 1000;
        wakeAt = now + sleep;
      }
    }
    m_playWakeAt.store(wakeAt);
    // Looked at again after the store: a buffer freed before it may not have woken this thread.
    if (m_playFreed.load() != freed) break;
    timespec left{static_cast<time_t>(nanos / 1'000'000'000), static_cast<long>(nanos % 1'000'000'000)};
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_playFreed), FUTEX_WAIT_PRIVATE, freed,
            nanos != INT64_MAX ? &left : nullptr, nullptr, 0);
    freed = m_playFreed.load();
  }
  m_playWakeAt.store(0);
  freed = m_playFreed.load();
  m_playWaiters.fetch_sub(1);
  const bool woken = freed != m_playFreedSeen;
  m_playFreedSeen = freed;
  return woken ? TRUE : FALSE;
}

void CSeqCore::WakePlayWaiter() { NotePlayBufferFree(INT64_MAX); }

void CSeqCore::NotePlayBufferFree(std::int64_t atMicros) {
  m_playFreed.fetch_add(1);
  if (m_playWaiters.load() == 0) return;
  // A waiter that wakes itself soon after is left to it: a wake from here costs the clock
  // thread's period dearly.
  const std::int64_t wakeAt = m_playWakeAt.load();
  if (wakeAt != 0 && atMicros != INT64_MAX && wakeAt <= atMicros + kSelfWakeSlackMicros) return;
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_playFreed), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void CSeqCore::Signal(std::uint32_t bit) {
  // A futex wake: the real-time thread takes no lock to hand the news on.
  if ((m_playSignal.fetch_or(bit) & bit) == 0) m_playSignal.notify_one();
}

BOOL CSeqCore::Initialize(CoreCallback callback, HANDLE playEvent, HANDLE inputEvent) {
  if (m_started) return TRUE;
  m_callback = callback;
  m_playEvent = playEvent;
  m_inputEvent = inputEvent;
  if (!m_backend->Start(this)) return FALSE;
  m_started = true;
  PublishPeriodLines();
  m_originMicros = m_backend->NowMicros();
  // The play and input events are set from here, never from the back end's threads.
  m_playSignaller = std::thread([this] {
    pthread_setname_np(pthread_self(), "kvseq-signal");
    while (true) {
      m_playSignal.wait(0);
      const std::uint32_t bits = m_playSignal.exchange(0);
      if ((bits & kSignalPlay) != 0 && m_playEvent != nullptr) SetEvent(m_playEvent);
      if ((bits & kSignalInput) != 0 && m_inputEvent != nullptr) SetEvent(m_inputEvent);
      if ((bits & kSignalQuarterFrame) != 0) PostQuarterFrameNotify(m_qfWindow.load(), m_qfMessage.load(), m_qfKind.load());
      if ((bits & kSignalEnd) != 0) return;
    }
  });
  return TRUE;
}

void CSeqCore::Terminate() {
  if (m_started) {
    for (int i = 0; i < kMaxPorts; ++i) {
      const int out = m_outputs[i].device.exchange(kFree);
      if (out != kFree) m_backend->CloseOutput(out);
      m_inputs[i].started.store(false);
      const int in = m_inputs[i].device.exchange(kFree);
      if (in != kFree) m_backend->CloseInput(in);
    }
    m_backend->Stop();
    m_started = false;
  }
  StopPlaySignaller();
  delete this;
}

// ---- output ---------------------------------------------------------------------------------------

int CSeqCore::OutputDevice(DWORD handle) const {
  if (handle == 0 || handle > static_cast<DWORD>(kMaxPorts)) return kFree;
  return m_outputs[handle - 1].device.load();
}

int CSeqCore::InputSlot(DWORD handle) const {
  if (handle == 0 || handle > static_cast<DWORD>(kMaxPorts)) return -1;
  return m_inputs[handle - 1].device.load() != kFree ? static_cast<int>(handle - 1) : -1;
}

WORD CSeqCore::OpenOutput(DWORD* handle, WORD device) {
  if (handle == nullptr) return kBadHandle;
  *handle = 0;
  if (!m_started) return kNotReady;
  const int number = static_cast<SHORT>(device);
  OutputCaps caps{};
  if (!m_backend->GetOutputCaps(number, &caps)) return kNoDevice;
  std::lock_guard lock(m_portLock);
  for (int i = 0; i < kMaxPorts; ++i) {
    if (m_outputs[i].device.load() != kFree) continue;
    if (!m_backend->OpenOutput(number)) return kNoDevice;
    m_outputs[i].device.store(number);
    *handle = HandleOfSlot(i);
    return kOk;
  }
  return kNoDevice;
}

WORD CSeqCore::CloseOutput(DWORD handle) {
  std::lock_guard lock(m_portLock);
  const int device = OutputDevice(handle);
  if (device == kFree) return kBadHandle;
  m_outputs[handle - 1].device.store(kFree);
  m_backend->CloseOutput(device);
  return kOk;
}

WORD CSeqCore::SendShort(DWORD handle, DWORD message) {
  const int device = OutputDevice(handle);
  if (device == kFree) return kBadHandle;
  const BYTE bytes[3] = {static_cast<BYTE>(message), static_cast<BYTE>(message >> 8),
                         static_cast<BYTE>(message >> 16)};
  const std::size_t length = ShortMessageLength(bytes[0]);
  if (length == 0) return kBadHandle;
  // The mark stands until it is read: a set one is not written again, which keeps the line shared.
  if ((m_activity.load(std::memory_order_relaxed) & 2) == 0) m_activity.fetch_or(2);
  if (OnClock()) return m_backend->WriteAt(device, EmitMicros(), bytes, length) ? kOk : kNotReady;
  return m_backend->Write(device, bytes, length) ? kOk : kNotReady;
}

BOOL CSeqCore::SendLong(DWORD handle, const BYTE* bytes, DWORD length) {
  const int device = OutputDevice(handle);
  if (device == kFree || bytes == nullptr || length == 0) return FALSE;
  m_activity.fetch_or(2);
  return m_backend->Write(device, bytes, length) ? TRUE : FALSE;
}

WORD CSeqCore::ResetOutput(DWORD handle) {
  const int device = OutputDevice(handle);
  if (device == kFree) return kBadHandle;
  // All notes off on every channel: what is still sounding stops.
  for (int channel = 0; channel < 16; ++channel) {
    const BYTE off[3] = {static_cast<BYTE>(0xB0 + channel), 123, 0};
    if (!m_backend->Write(device, off, 3)) return kNotReady;
  }
  return kOk;
}

WORD CSeqCore::CachePatches(DWORD handle, UINT bank, WORD* table, UINT flags) {
  const int device = OutputDevice(handle);
  if (device == kFree || table == nullptr) return kBadHandle;
  return m_backend->CachePatches(device, false, bank, table, flags);
}

WORD CSeqCore::CacheDrumPatches(DWORD handle, UINT patch, WORD* table, UINT flags) {
  const int device = OutputDevice(handle);
  if (device == kFree || table == nullptr) return kBadHandle;
  return m_backend->CachePatches(device, true, patch, table, flags);
}

BOOL CSeqCore::GetOutputCaps(int device, OutputCaps* caps) {
  if (caps == nullptr) return FALSE;
  *caps = OutputCaps{};
  return m_backend->GetOutputCaps(device, caps) ? TRUE : FALSE;
}

// ---- input ----------------------------------------------------------------------------------------

BOOL CSeqCore::GetInputCaps(int device, InputCaps* caps) {
  if (caps == nullptr) return FALSE;
  *caps = InputCaps{};
  return m_backend->GetInputCaps(device, caps) ? TRUE : FALSE;
}

WORD CSeqCore::OpenInput(DWORD* handle, WORD device) {
  if (handle == nullptr) return kBadHandle;
  *handle = 0;
  if (!m_started) return kNotReady;
  const int number = device;
  InputCaps caps{};
  if (number >= kMaxPorts || number < 0 || !m_backend->GetInputCaps(number, &caps)) return kNoDevice;
  std::lock_guard lock(m_portLock);
  if (m_inputSlotOfDevice[number].load() >= 0) return kNoDevice;  // one opening a device
  for (int i = 0; i < kMaxPorts; ++i) {
    if (m_inputs[i].device.load() != kFree) continue;
    if (!m_backend->OpenInput(number)) return kNoDevice;
    m_inputs[i].started.store(false);
    m_inputs[i].device.store(number);
    m_inputSlotOfDevice[number].store(i);
    *handle = HandleOfSlot(i);
    return kOk;
  }
  return kNoDevice;
}

WORD CSeqCore::CloseInput(DWORD handle) {
  std::lock_guard lock(m_portLock);
  const int slot = InputSlot(handle);
  if (slot < 0) return kBadHandle;
  const int device = m_inputs[slot].device.load();
  m_inputs[slot].started.store(false);
  m_inputSlotOfDevice[device].store(-1);
  m_inputs[slot].device.store(kFree);
  m_backend->CloseInput(device);
  return kOk;
}

WORD CSeqCore::StartInput(DWORD handle) {
  const int slot = InputSlot(handle);
  if (slot < 0) return kBadHandle;
  m_inputs[slot].started.store(true);
  return kOk;
}

WORD CSeqCore::StopInput(DWORD handle) {
  const int slot = InputSlot(handle);
  if (slot < 0) return kBadHandle;
  m_inputs[slot].started.store(false);
  return kOk;
}

DWORD CSeqCore::GetActivity(DWORD /*value*/) { return m_activity.exchange(0) & 3; }

BOOL CSeqCore::PollInput(DWORD* message) {
  if (message == nullptr) {
    m_captured.store(false);
    m_captureArmed.store(true);
    return FALSE;
  }
  if (!m_captured.load(std::memory_order_acquire)) return FALSE;
  *message = m_capturedMessage.load();
  m_captured.store(false);
  return TRUE;
}

void CSeqCore::PushEntry(std::int32_t time, std::uint32_t data) {
  std::atomic_ref<std::uint16_t> write(m_inputBlock.writeIndex);
  std::atomic_ref<std::uint16_t> read(m_inputBlock.readIndex);
  const std::uint16_t w = write.load(std::memory_order_relaxed);
  const std::uint16_t next = static_cast<std::uint16_t>((w + 1) % kInputRingEntries);
  if (next == read.load(std::memory_order_acquire)) return;  // full: the message is lost
  m_inputBlock.ring[w].time = time;
  m_inputBlock.ring[w].data = data;
  write.store(next, std::memory_order_release);
  Signal(kSignalInput);
}

void CSeqCore::OnInput(int device, std::int64_t micros, const BYTE* bytes, std::size_t length) {
  if (device < 0 || device >= kMaxPorts || bytes == nullptr || length == 0) return;
  const int slot = m_inputSlotOfDevice[device].load(std::memory_order_acquire);
  if (slot < 0 || !m_inputs[slot].started.load(std::memory_order_acquire)) return;
  if (m_timingMode.load(std::memory_order_relaxed) == 1 && bytes[0] >= 0xF2 && bytes[0] != 0xF7 && FollowClock(micros, bytes, length)) {
    return;
  }
  if (bytes[0] == 0xF1 && length >= 2) NoteQuarterFrame(micros, bytes[1]);
  if (m_timingMode.load(std::memory_order_relaxed) == 2 && bytes[0] == 0xF1) {
    if (length >= 2) FollowTimeCode(micros, bytes[1]);
    return;
  }
  if (m_timingMode.load(std::memory_order_relaxed) == 2 && length == 10 && bytes[0] == 0xF0 && bytes[1] == 0x7F &&
      bytes[3] == 0x01 && bytes[4] == 0x01 && bytes[9] == 0xF7) {
    FollowFullFrame(micros, bytes);
    return;
  }
  if (!m_inputEnabled.load(std::memory_order_relaxed)) return;
  m_activity.fetch_or(1, std::memory_order_relaxed);
  const std::int32_t time = TimeAt(micros);
  if (bytes[0] == 0xF0) {
    const std::size_t slots = m_sysxSlots.load(std::memory_order_acquire);
    if (slots == 0) return;
    const std::uint64_t w = m_sysxWrite.load(std::memory_order_relaxed);
    if (w - m_sysxRead.load(std::memory_order_acquire) >= slots) return;  // no free buffer
    const std::size_t index = static_cast<std::size_t>(w % slots);
    const std::size_t kept = std::min(length, kSysxSlotBytes);
    std::memcpy(&m_sysxMemory[index * kSysxSlotBytes], bytes, kept);
    m_sysxLength[index] = static_cast<WORD>(kept);
    m_sysxWrite.store(w + 1, std::memory_order_release);
    PushEntry(time, kEntrySysx);
    return;
  }
  const std::size_t expected = ShortMessageLength(bytes[0]);
  if (expected == 0) return;
  DWORD message = bytes[0];
  if (expected > 1 && length > 1) message |= static_cast<DWORD>(bytes[1] & 0x7F) << 8;
  if (expected > 2 && length > 2) message |= static_cast<DWORD>(bytes[2] & 0x7F) << 16;
  if (m_captureArmed.load(std::memory_order_relaxed) && bytes[0] < 0xF0) {
    m_capturedMessage.store(message);
    m_captured.store(true, std::memory_order_release);
  }
  PushEntry(time, message);
}

// ---- system-exclusive input -----------------------------------------------------------------------

BOOL CSeqCore::PrepareSysxInput(int totalBuffers) {
  if (totalBuffers <= 0) return FALSE;
  std::lock_guard lock(m_sysxLock);
  m_sysxSlots.store(0, std::memory_order_release);
  m_sysxRead.store(m_sysxWrite.load());
  m_sysxSlots.store(std::min<std::size_t>(static_cast<std::size_t>(totalBuffers), kMaxSysxSlots),
                    std::memory_order_release);
  return TRUE;
}

void CSeqCore::ReleaseSysxInput() {
  std::lock_guard lock(m_sysxLock);
  m_sysxSlots.store(0, std::memory_order_release);
  m_sysxRead.store(m_sysxWrite.load());
}

BOOL CSeqCore::TakeSysxInput(BYTE* buffer, DWORD capacity, WORD* length, int /*flag*/) {
  if (length != nullptr) *length = 0;
  std::lock_guard lock(m_sysxLock);
  const std::size_t slots = m_sysxSlots.load();
  const std::uint64_t r = m_sysxRead.load();
  if (slots == 0 || r == m_sysxWrite.load(std::memory_order_acquire)) return FALSE;
  const std::size_t index = static_cast<std::size_t>(r % slots);
  const std::size_t n = std::min<std::size_t>(m_sysxLength[index], capacity);
  if (buffer != nullptr && n > 0) std::memcpy(buffer, &m_sysxMemory[index * kSysxSlotBytes], n);
  if (length != nullptr) *length = static_cast<WORD>(n);
  m_sysxRead.store(r + 1, std::memory_order_release);
  return TRUE;
}

// ---- blocks and clock -----------------------------------------------------------------------------

void* CSeqCore::MapBlock(DWORD instance, DWORD size, DWORD /*flag*/) {
  if (instance == kInputInstance && size <= kInputBlockSize) return &m_inputBlock;
  if (instance == kPlayInstance && size <= kPlayBlockSize) {
    if (m_playMemory.empty()) {
      m_playMemory.assign(kPlayBlockSize + 2 * kPlayBufferSize, 0);
      PublishPeriodLines();
    }
    return m_playMemory.data();
  }
  return nullptr;
}

void CSeqCore::SetTimingMode(int kind, const void* sync) {
  m_timingMode.store(kind);
  SettingsChanged();
  // A source that wants the audio clock begins it at each start.
  m_audioClock.store(false);
  m_chaseArmed = false;
  m_mtcMask = 0;
  m_extRunning.store(false);
  m_extFinished.store(false);
  m_chasePending.store(false);
  if (sync == nullptr) return;
  SyncDescriptor d{};
  std::memcpy(&d, sync, sizeof d);
  if (d.fps > 0) m_fps.store(d.fps);
}

void CSeqCore::Locate(LONG tick) {
  CStreamGateClosed closed(&m_playGate);
  m_startTick.store(tick);
  m_extTick = tick;
  m_startMicros.store(ClockNowLocked());
  m_playIndex = 0;
  m_bufferBegun = false;
  m_haveWindowEnd = false;
  m_quiet = false;
  m_nextClockTick = (tick + 39) / 40 * 40;
}

void CSeqCore::Start(LONG tick) {
  Locate(tick);
  CStreamGateClosed closed(&m_playGate);
  const int mode = m_timingMode.load();
  // Until the clock thread plays its first period, the position is reckoned from where output can
  // still be on time.
  if (mode != 1) m_startMicros.store(m_backend->NextOutputMicros());
  m_nextQuarterFrameMicros = m_startMicros.load();
  m_quarterFrame = 0;
  const BYTE start = m_syncClock.load() != 0 ? (tick == 0 ? 0xFA : 0xFB) : 0;
  // On the own clock the run begins at the start of the first period the clock thread plays, and
  // the start message goes out there ahead of the first clock: a period that passes between this
  // call and the clock thread (a busy machine, or this lock held) moves the whole run, never only
  // its first events.
  m_anchorPending = mode != 1 && mode != 2;
  m_pendingSync = m_anchorPending ? start : 0;
  m_followAudio.store(mode == 3 && m_audioClock.load());
  ResetAudioFollow();
  m_running.store(true);
  m_backend->SetPlaying(true);
  if (!m_anchorPending && start != 0) SendSync(start);
}

void CSeqCore::Stop() {
  CStreamGateClosed closed(&m_playGate);
  const bool was = m_running.exchange(false);
  m_quiet = false;
  if (m_timingMode.load() == 2) {
    m_extRunning.store(false);
    m_chaseArmed = false;
  }
  // A run the clock never began has sent no start: it sends no stop either.
  const bool begun = was && !m_anchorPending;
  m_anchorPending = false;
  m_pendingSync = 0;
  m_followAudio.store(false);
  SendNoteOffsDue(0, true);
  if (begun && m_syncClock.load() != 0) SendSync(0xFC);
  m_backend->SetPlaying(false);
}

void CSeqCore::SetQuarterFrameNotify(HWND window, UINT message) {
  m_qfMessage.store(message);
  m_qfWindow.store(window);
  m_qfLastMicros.store(-1);
}

void CSeqCore::NoteQuarterFrame(std::int64_t micros, BYTE data) {
  if (m_qfWindow.load(std::memory_order_relaxed) == nullptr) return;
  // The code has (again) begun to arrive when nothing came for a quarter of a second; the rate
  // kind comes with the last piece of a group.
  const std::int64_t last = m_qfLastMicros.exchange(micros, std::memory_order_relaxed);
  if (last < 0 || micros - last > 250'000) m_qfStarting = true;
  if (((data >> 4) & 7) != 7 || !m_qfStarting) return;
  m_qfStarting = false;
  m_qfKind.store((data >> 1) & 3, std::memory_order_relaxed);
  Signal(kSignalQuarterFrame);
}

void CSeqCore::SetLoop(BOOL looping, LONG startTick, LONG endTick) {
  m_loopStart.store(startTick);
  m_loopEnd.store(endTick);
  m_looping.store(looping != 0 && endTick > startTick);
}

void CSeqCore::StartMetronome(const void* descriptor, LONG clocksIntoMeasure) {
  if (descriptor == nullptr) return;
  CStreamGateClosed closed(&m_playGate);
  std::memcpy(m_click.data(), descriptor, sizeof(std::int32_t) * kMetronomeValues);
  // A run that has not reached its first period yet stands at its start tick.
  const std::int32_t now = m_running.load() && !m_anchorPending
                               ? std::max(TimeAt(ClockNowLocked()), m_startTick.load())
                               : m_startTick.load();
  m_measureStart = now - clocksIntoMeasure * 40;
  const std::int32_t beat = std::max(1, m_clocksPerBeat.load() * 40);
  m_nextBeat = m_measureStart + (now - m_measureStart + beat - 1) / beat * beat;
  m_metronome.store(true);
  m_quiet = false;
}

void CSeqCore::SendClicksDue(std::int32_t tick) {
  if (!m_metronome.load(std::memory_order_relaxed) || m_click[kClickMidiNote] == 0) return;
  const std::int32_t beat = std::max(1, m_clocksPerBeat.load(std::memory_order_relaxed) * 40);
  const std::int32_t perMeasure = std::max(1, m_beatsPerMeasure.load(std::memory_order_relaxed));
  while (m_nextBeat <= tick) {
    m_emitMicros = MicrosAt(m_nextBeat);
    const bool first = (m_nextBeat - m_measureStart) / beat % perMeasure == 0 && m_click[kClickAccent] != 0;
    const DWORD handle = static_cast<DWORD>(m_click[kClickHandle]);
    const BYTE channel = static_cast<BYTE>(m_click[kClickChannel] & 0x0F);
    const BYTE key = static_cast<BYTE>(m_click[first ? kClickFirstKey : kClickOtherKey] & 0x7F);
    const BYTE velocity = static_cast<BYTE>(std::clamp(m_click[first ? kClickFirstVelocity : kClickOtherVelocity], 1, 127));
    Send3(handle, static_cast<BYTE>(0x90 | channel), key, velocity);
    AddNoteOff(NoteOff{m_nextBeat + std::max(1, m_click[kClickDuration]), handle, static_cast<BYTE>(0x80 | channel), key});
    m_nextBeat += beat;
  }
}

void CSeqCore::SetOutputProps(DWORD a, DWORD b, DWORD syncHandle) {
  m_syncClock.store(a);
  m_syncTimeCode.store(b);
  m_syncHandle.store(syncHandle);
  SettingsChanged();
}

void CSeqCore::NotifyMute(WORD trackId, BYTE muted, BYTE notMuted) {
  if ((muted & ~kMuteSwitchBit) != 0) {
    m_trackMuted[trackId].store(1);
  } else if ((notMuted & ~kMuteSwitchBit) != 0) {
    m_trackMuted[trackId].store(0);
  }
  if ((muted & kMuteSwitchBit) != 0) {
    m_trackSwitchMuted[trackId].store(1);
  } else if ((notMuted & kMuteSwitchBit) != 0) {
    m_trackSwitchMuted[trackId].store(0);
  }
}
void CSeqCore::NotifyKeyOffsetNow(WORD trackId, BYTE value) {
  m_trackKeyOffset[trackId].store(static_cast<signed char>(value));
}
void CSeqCore::NotifyVelocityOffsetNow(WORD trackId, BYTE value) {
  m_trackVelocityOffset[trackId].store(static_cast<signed char>(value));
}

std::int64_t CSeqCore::MicrosAt(std::int32_t tick) const {
  const std::int64_t tempo = std::max<std::int64_t>(1, m_tempo100.load(std::memory_order_relaxed));
  return m_startMicros.load(std::memory_order_relaxed) +
         (static_cast<std::int64_t>(tick) - m_startTick.load(std::memory_order_relaxed)) * 6'000'000'000LL / (tempo * 960);
}

void CSeqCore::Anchor(std::int32_t tick, std::int64_t micros) {
  m_startTick.store(tick, std::memory_order_relaxed);
  m_startMicros.store(micros, std::memory_order_relaxed);
}

void CSeqCore::Send3(DWORD handle, BYTE status, BYTE data1, BYTE data2) {
  SendShort(handle, status | (static_cast<DWORD>(data1) << 8) | (static_cast<DWORD>(data2) << 16));
}

void CSeqCore::SendSync(BYTE status) {
  const DWORD handle = m_syncHandle.load();
  if (handle != 0) SendShort(handle, status);
}

void CSeqCore::SendNoteOffsDue(std::int32_t tick, bool all) {
  if (!all && tick < m_firstNoteOff) return;  // nothing due yet: no scan
  int kept = 0;
  std::int32_t first = INT32_MAX;
  // Offs due together share a tick: its time is reckoned once.
  std::int32_t reckoned = INT32_MIN;
  std::int64_t micros = 0;
  for (int i = 0; i < m_noteOffCount; ++i) {
    const NoteOff& n = m_noteOffs[static_cast<std::size_t>(i)];
    if (all || n.tick <= tick) {
      if (n.tick != reckoned) {
        micros = MicrosAt(n.tick);
        reckoned = n.tick;
      }
      m_emitMicros = micros;
      Send3(n.handle, n.status, n.key, 0);
    } else {
      first = std::min(first, n.tick);
      m_noteOffs[static_cast<std::size_t>(kept++)] = n;
    }
  }
  m_noteOffCount = kept;
  m_firstNoteOff = first;
}

void CSeqCore::AddNoteOff(const NoteOff& off) {
  if (m_noteOffCount < kMaxNoteOffs) {
    m_noteOffs[static_cast<std::size_t>(m_noteOffCount++)] = off;
    m_firstNoteOff = std::min(m_firstNoteOff, off.tick);
  } else {
    Send3(off.handle, off.status, off.key, 0);  // no room to wait: ends at once
  }
}

void CSeqCore::SendSyncDue(std::int32_t tick) {
  if (m_syncClock.load(std::memory_order_relaxed) != 0) {
    while (m_nextClockTick <= tick) {
      m_emitMicros = MicrosAt(m_nextClockTick);
      SendSync(0xF8);
      m_nextClockTick += 40;
    }
  }
}

void CSeqCore::PlayEntry(const BYTE* entry) {
  std::int32_t time;
  DWORD message, handle, extra;
  WORD track;
  std::memcpy(&time, entry, 4);
  std::memcpy(&message, entry + 4, 4);
  std::memcpy(&handle, entry + 8, 4);
  std::memcpy(&extra, entry + 12, 4);
  std::memcpy(&track, entry + 16, 2);
  const DWORD kind = message >> kPlayEntryKindShift;
  const DWORD bits = message & ((1u << kPlayEntryKindShift) - 1);
  switch (kind) {
    case 1: {
      const BYTE status = static_cast<BYTE>(bits);
      int data1 = static_cast<int>((bits >> 8) & 0x7F);
      int data2 = static_cast<int>((bits >> 16) & 0x7F);
      const bool noteOn = (status & 0xF0) == 0x90 && data2 > 0;
      if (noteOn && IsTrackMuted(track)) return;
      if ((status & 0xE0) == 0x80) {
        data1 = std::clamp(data1 + m_trackKeyOffset[track].load(std::memory_order_relaxed), 0, 127);
        if (noteOn) data2 = std::clamp(data2 + m_trackVelocityOffset[track].load(std::memory_order_relaxed), 1, 127);
      }
      Send3(handle, status, static_cast<BYTE>(data1), static_cast<BYTE>(data2));
      if (noteOn && extra > 0) {
        AddNoteOff(NoteOff{time + static_cast<std::int32_t>(extra), handle, static_cast<BYTE>(0x80 | (status & 0x0F)),
                           static_cast<BYTE>(data1)});
      }
      break;
    }
    case 2:
    case 3: {
      if (IsTrackMuted(track)) return;
      const BYTE status = static_cast<BYTE>(0xB0 | ((bits >> 16) & 0x0F));
      const DWORD value = bits & 0xFFFF;
      const bool rpn = kind == 2;
      Send3(handle, status, rpn ? 101 : 99, static_cast<BYTE>((extra >> 7) & 0x7F));
      Send3(handle, status, rpn ? 100 : 98, static_cast<BYTE>(extra & 0x7F));
      Send3(handle, status, 6, static_cast<BYTE>((value >> 7) & 0x7F));
      Send3(handle, status, 38, static_cast<BYTE>(value & 0x7F));
      break;
    }
    case 4:
      if (bits > 0) {
        Anchor(time, MicrosAt(time));
        m_tempo100.store(static_cast<std::int32_t>(bits), std::memory_order_relaxed);
      }
      break;
    case 5:
      m_measureStart = time;
      m_nextBeat = std::max(m_nextBeat, time);
      if ((bits & 0xFF) != 0) m_clocksPerBeat.store(static_cast<std::int32_t>(bits & 0xFF));
      if (((bits >> 8) & 0xFF) != 0) m_beatsPerMeasure.store(static_cast<std::int32_t>((bits >> 8) & 0xFF));
      break;
    case 7:
      // A two-state switch: bit 1 of the port byte (bits 8-15) on, of the channel byte off.
      m_trackSwitchMuted[track].store((bits & (kMuteSwitchBit << 8)) != 0 ? 1 : 0, std::memory_order_relaxed);
      break;
    default:
      break;  // bus entries belong to the audio side
  }
}

void CSeqCore::PublishPeriodLines() {
  const auto* gate = reinterpret_cast<const char*>(&m_playGate);
  const void* lines[Backend::kPeriodLines] = {gate, gate + 64, gate + 128, &m_followAudio, static_cast<InputSink*>(this)};
  int count = 5;
  // The block is made once and stays as long as the core.
  if (!m_playMemory.empty()) {
    lines[count++] = m_playMemory.data() + 16;  // the playing buffer and busy words, the position
    lines[count++] = PlayBuffer(1);
    lines[count++] = PlayBuffer(2);
  }
  m_backend->SetPeriodLines(lines, count);
}

bool CSeqCore::PlayQuietPeriod(std::int64_t toMicros) {
  if (!m_quiet || m_anchorPending || m_followAudio.load(std::memory_order_relaxed) ||
      m_settingsSerial.load(std::memory_order_acquire) != m_quietSerial) {
    return false;
  }
  BYTE* block = m_playMemory.data();
  if (std::atomic_ref<WORD>(*reinterpret_cast<WORD*>(block + 16)).load(std::memory_order_acquire) != m_quietBuffer) {
    return false;
  }
  BYTE* buffer = PlayBuffer(m_quietBuffer);
  std::int32_t from;
  std::memcpy(&from, buffer, 4);
  const bool filled = std::atomic_ref<WORD>(*reinterpret_cast<WORD*>(buffer + 14)).load(std::memory_order_acquire) != 0;
  const std::int32_t now = TimeAt(toMicros);
  if (!filled || from != m_quietFrom || now >= m_quietTick ||
      ((m_quietFlags & 2) != 0 && m_nextQuarterFrameMicros <= toMicros)) {
    return false;
  }
  const std::int32_t reached = std::min(now, m_quietTo);
  std::memcpy(block + 22, &reached, 4);
  return true;
}

// What passes the play gate and needs no play: the run is not on, or nothing falls due.
CSeqCore::PeriodStep CSeqCore::PassPeriod(std::int64_t toMicros) {
  if (!m_running.load() || m_playMemory.empty()) return PeriodStep::kDone;
  // The block's header and both buffers' headers together, ahead of the loads that need them.
  __builtin_prefetch(m_playMemory.data() + 16);
  __builtin_prefetch(PlayBuffer(1));
  __builtin_prefetch(PlayBuffer(2));
  const int mode = m_timingMode.load(std::memory_order_relaxed);
  if ((mode == 1 || mode == 2) && !m_extRunning.load(std::memory_order_relaxed)) return PeriodStep::kDone;
  // Most periods fall between events: they only move the position. Under the audio clock the
  // period's times must first be carried onto that clock, so the full path reckons them.
  return PlayQuietPeriod(toMicros) ? PeriodStep::kDone : PeriodStep::kPlay;
}

bool CSeqCore::OnQuietPeriod(std::int64_t /*fromMicros*/, std::int64_t toMicros) {
  if (!m_playGate.TryPass()) return true;  // as OnPeriod: the period passes
  const bool done = PassPeriod(toMicros) == PeriodStep::kDone;
  m_playGate.EndPass();
  return done;
}

void CSeqCore::OnPeriod(std::int64_t fromMicros, std::int64_t toMicros) {
  // While a locate, start or stop is under way the period passes; the next one plays what is due.
  if (!m_playGate.TryPass()) return;
  struct PassScope {
    explicit PassScope(CStreamGate& gate) : m_gate(gate) {}
    ~PassScope() { m_gate.EndPass(); }
    CStreamGate& m_gate;
  } pass(m_playGate);
  if (PassPeriod(toMicros) == PeriodStep::kDone) return;
  BYTE* block = m_playMemory.data();
  m_quiet = false;
  struct OnClockScope {
    // Plain stores: only this thread compares its own identity with the mark.
    explicit OnClockScope(std::atomic<pthread_t>& thread) : m_thread(thread) {
      m_thread.store(pthread_self(), std::memory_order_relaxed);
    }
    ~OnClockScope() { m_thread.store(pthread_t{}, std::memory_order_relaxed); }
    std::atomic<pthread_t>& m_thread;
  } onClock(m_clockThread);
  if (m_followAudio.load(std::memory_order_relaxed)) {
    // The period is measured on the audio clock; until the audio has started nothing is due.
    FollowAudioClock();
    if (m_audFollow.points == 0) return;
    fromMicros = m_anchorPending ? m_audFollow.startClock : AudioClockAt(fromMicros);
    toMicros = std::max(fromMicros, AudioClockAt(toMicros));
  }
  if (m_anchorPending) {
    m_anchorPending = false;
    Anchor(m_startTick.load(std::memory_order_relaxed), fromMicros);
    m_nextQuarterFrameMicros = fromMicros;
    if (m_pendingSync != 0) {
      m_emitMicros = fromMicros;
      SendSync(m_pendingSync);
      m_pendingSync = 0;
    }
  }
  std::atomic_ref<WORD> playing(*reinterpret_cast<WORD*>(block + 16));
  for (int guard = 0; guard < 4; ++guard) {
    const WORD which = playing.load(std::memory_order_acquire);
    if (which != 1 && which != 2) break;
    BYTE* buffer = PlayBuffer(which);
    std::atomic_ref<WORD> filled(*reinterpret_cast<WORD*>(buffer + 14));
    if (filled.load(std::memory_order_acquire) == 0) break;  // the pump is late: wait for it
    std::int32_t from, to;
    std::memcpy(&from, buffer, 4);
    std::memcpy(&to, buffer + 4, 4);
    if (!m_bufferBegun) {
      m_bufferBegun = true;
      // A window that does not go on from the last one's end (after a loop wrap) moves the clock.
      if (m_haveWindowEnd && from != m_lastWindowEnd) {
        const std::int64_t at = MicrosAt(m_lastWindowEnd);
        for (int i = 0; i < m_noteOffCount; ++i) m_noteOffs[static_cast<std::size_t>(i)].tick += from - m_lastWindowEnd;
        if (m_noteOffCount > 0) m_firstNoteOff += from - m_lastWindowEnd;
        Anchor(from, at);
        if (m_looping.load(std::memory_order_relaxed) && from == m_loopStart.load(std::memory_order_relaxed)) {
          PushEntry(m_lastWindowEnd, kEntryRecordPass);
        }
        m_nextClockTick = (from + 39) / 40 * 40;
        const std::int32_t beat = std::max(1, m_clocksPerBeat.load() * 40);
        m_nextBeat = m_measureStart + (from - m_measureStart + beat - 1) / beat * beat;
      }
    }
    const std::int32_t now = TimeAt(toMicros);
    WORD count;
    std::memcpy(&count, buffer + 18, 2);
    std::int32_t due = now;
    // Entries at one tick come in a row: its time is reckoned once, until the tempo changes.
    std::int32_t reckoned = INT32_MIN;
    std::int64_t micros = 0;
    while (m_playIndex < count) {
      const BYTE* entry = buffer + kPlayHeaderBytes + static_cast<std::size_t>(m_playIndex) * kPlayEntryBytes;
      std::int32_t time;
      std::memcpy(&time, entry, 4);
      if (time > due) break;
      SendNoteOffsDue(time, false);
      SendSyncDue(time);
      SendClicksDue(time - 1);
      if (time != reckoned) {
        micros = MicrosAt(time);
        reckoned = time;
      }
      m_emitMicros = micros;
      PlayEntry(entry);
      ++m_playIndex;
      if ((entry[7] >> 4) == 4) {
        due = TimeAt(toMicros);  // a tempo change moves the clock
        reckoned = INT32_MIN;
      }
    }
    const std::int32_t reached = std::min(TimeAt(toMicros), to);
    SendNoteOffsDue(reached, false);
    SendSyncDue(std::min(reached, to - 1));
    SendClicksDue(std::min(reached, to - 1));
    std::memcpy(block + 22, &reached, 4);
    if (m_playIndex < count || due < to) {
      // What comes first: the next entry, the buffer's end, a note-off, a clock, a click.
      std::int32_t quiet = to;
      if (m_playIndex < count) {
        std::int32_t time;
        std::memcpy(&time, buffer + kPlayHeaderBytes + static_cast<std::size_t>(m_playIndex) * kPlayEntryBytes, 4);
        quiet = std::min(quiet, time);
      }
      // The settings' serial first: a change after it drops what is reckoned here.
      m_quietSerial = m_settingsSerial.load(std::memory_order_acquire);
      const bool clicks = m_metronome.load(std::memory_order_relaxed) && m_click[kClickMidiNote] != 0;
      m_quietFlags = (m_syncClock.load(std::memory_order_relaxed) != 0 ? 1 : 0) |
                     (m_syncTimeCode.load(std::memory_order_relaxed) != 0 ? 2 : 0) | (clicks ? 4 : 0);
      quiet = std::min(quiet, m_firstNoteOff);
      if ((m_quietFlags & 1) != 0) quiet = std::min(quiet, m_nextClockTick);
      if ((m_quietFlags & 4) != 0) quiet = std::min(quiet, m_nextBeat);
      m_quietTick = quiet;
      m_quietTo = to;
      m_quietFrom = from;
      m_quietBuffer = which;
      m_quiet = true;
      break;
    }
    // Played: the buffer goes back to the pump, the other one plays.
    m_lastWindowEnd = to;
    m_haveWindowEnd = true;
    m_playIndex = 0;
    m_bufferBegun = false;
    filled.store(0, std::memory_order_release);
    playing.store(which == 1 ? 2 : 1, std::memory_order_release);
    NotePlayBufferFree(toMicros);
    if (m_playEvent != nullptr) Signal(kSignalPlay);
  }
  // Time code: quarter frames at the frame rate, counted from the start.
  if (m_syncTimeCode.load(std::memory_order_relaxed) != 0) {
    const std::int64_t step = 1'000'000 / (4 * std::max<LONG>(1, m_fps.load(std::memory_order_relaxed)));
    while (m_nextQuarterFrameMicros <= toMicros) {
      const int piece = m_quarterFrame & 7;
      const LONG fps = std::max<LONG>(1, m_fps.load(std::memory_order_relaxed));
      const int frames = m_quarterFrame / 4;
      const int values[4] = {static_cast<int>(frames % fps), static_cast<int>(frames / fps % 60),
                             static_cast<int>(frames / fps / 60 % 60), static_cast<int>(frames / fps / 3600 % 24)};
      const int value = values[piece / 2];
      const int nibble = piece % 2 == 0 ? value & 0x0F : (value >> 4) & 0x0F;
      m_emitMicros = m_nextQuarterFrameMicros;
      if (const DWORD handle = m_syncHandle.load(); handle != 0) {
        SendShort(handle, 0xF1 | (static_cast<DWORD>((piece << 4) | nibble) << 8));
      }
      ++m_quarterFrame;
      m_nextQuarterFrameMicros += step;
    }
  }
}

BOOL CSeqCore::GetChasePosition(LONG* tick) {
  const bool pending = m_chasePending.load();
  if (tick != nullptr) *tick = pending ? m_chaseTick.load() : 0;
  return pending ? TRUE : FALSE;
}

BOOL CSeqCore::IsLocked() {
  const int mode = m_timingMode.load();
  return mode == 1 || mode == 2 ? (m_extRunning.load() ? TRUE : FALSE) : TRUE;
}

BOOL CSeqCore::IsFinished() {
  const int mode = m_timingMode.load();
  if (mode == 1) return m_extFinished.load() ? TRUE : FALSE;
  if (mode == 2) {
    // Time code that has not come for a quarter of a second has stopped.
    return m_extRunning.load() && m_backend->NowMicros() - m_lastQuarterFrameMicros.load() > 250'000 ? TRUE : FALSE;
  }
  return m_running.load() ? FALSE : TRUE;
}

void CSeqCore::FollowTimeCode(std::int64_t micros, BYTE data) {
  InputPlayGate gate(this);
  if (!gate.Closed()) return;
  const int piece = (data >> 4) & 7;
  m_mtcNibbles[static_cast<std::size_t>(piece)] = data & 0x0F;
  m_mtcMask = piece == 0 ? 1 : m_mtcMask | (1 << piece);
  m_lastQuarterFrameMicros.store(micros);
  if (piece != 7 || m_mtcMask != 0xFF) {
    if (m_extRunning.load()) m_smpte.fetch_add(1);
    return;
  }
  const auto& n = m_mtcNibbles;
  static constexpr int kRates[4] = {24, 25, 30, 30};
  const int fps = kRates[(n[7] >> 1) & 3];
  const std::int32_t frames = (((n[6] | ((n[7] & 1) << 4)) * 60 + (n[4] | (n[5] << 4))) * 60 + (n[2] | (n[3] << 4))) * fps +
                              (n[0] | (n[1] << 4));
  // The eight pieces took two frames: the code names the frame at which its first piece came.
  CodeReached(micros, frames + 2, fps);
}

void CSeqCore::FollowFullFrame(std::int64_t micros, const BYTE* bytes) {
  InputPlayGate gate(this);
  if (!gate.Closed()) return;
  static constexpr int kRates[4] = {24, 25, 30, 30};
  const int fps = kRates[(bytes[5] >> 5) & 3];
  const std::int32_t frames = (((bytes[5] & 0x1F) * 60 + (bytes[6] & 0x3F)) * 60 + (bytes[7] & 0x3F)) * fps + (bytes[8] & 0x1F);
  // The quarter frames that follow start a new group at this frame.
  m_mtcMask = 0;
  m_lastQuarterFrameMicros.store(micros);
  CodeReached(micros, frames, fps);
}

void CSeqCore::CodeReached(std::int64_t micros, std::int32_t now, int fps) {
  m_smpte.store(static_cast<DWORD>(now * 4));
  if (m_extRunning.load()) return;
  if (!m_chaseArmed) {
    // The engine names the first sixteenth at or after the code, and the frame it falls on.
    LONG chaseFrames = now;
    LONG chaseTicks = 0;
    if (m_callback != nullptr) m_callback(1, &chaseFrames, &chaseTicks);
    m_chaseFrame = chaseFrames;
    m_chaseTick.store(chaseTicks);
    m_chasePending.store(true);
    m_chaseArmed = true;
    return;
  }
  if (now >= m_chaseFrame) {
    // The code has reached the chase point: the run begins there.
    const std::int64_t late = static_cast<std::int64_t>(now - m_chaseFrame) * 1'000'000 / fps;
    Anchor(m_chaseTick.load(), micros - late);
    m_extRunning.store(true);
  }
}

bool CSeqCore::FollowClock(std::int64_t micros, const BYTE* bytes, std::size_t length) {
  // Input thread of the back end (the clock thread on JACK): no wait on engine threads.
  InputPlayGate gate(this);
  if (!gate.Closed()) return true;
  switch (bytes[0]) {
    case 0xF2:  // song position: where a start or continue will begin
      if (length < 3) return true;
      m_extTick = ((bytes[1] & 0x7F) | ((bytes[2] & 0x7F) << 7)) * 240;
      m_chaseTick.store(m_extTick);
      m_chasePending.store(true);
      return true;
    case 0xFA:
      m_extTick = 0;
      if (m_startTick.load() != 0) {
        m_chaseTick.store(0);
        m_chasePending.store(true);
      }
      [[fallthrough]];
    case 0xFB:
      Anchor(m_extTick, micros);
      m_lastClockMicros = -1;
      m_extFinished.store(false);
      m_extRunning.store(true);
      return true;
    case 0xF8: {
      if (!m_extRunning.load()) return true;
      if (m_lastClockMicros >= 0 && micros > m_lastClockMicros) {
        // 24 clocks a quarter note: the tempo the master plays at now.
        const std::int64_t tempo = 6'000'000'000LL / ((micros - m_lastClockMicros) * 24);
        m_tempo100.store(static_cast<std::int32_t>(std::clamp<std::int64_t>(tempo, 100, 100000)));
      }
      // The first clock after a start or continue is the position itself; each further one moves it.
      if (m_lastClockMicros >= 0) m_extTick += 40;
      m_lastClockMicros = micros;
      Anchor(m_extTick, micros);
      return true;
    }
    case 0xFC:
      m_extRunning.store(false);
      m_extFinished.store(true);
      return true;
    default:
      return false;  // other system messages are input
  }
}

void CSeqCore::SetTempo(LONG tempo100) {
  const std::int64_t arg = tempo100;
  m_backend->OnCoreCall("SetTempo", &arg, 1, nullptr, 0);
  if (tempo100 <= 0) return;
  // The position so far stays where it is; the new tempo counts from now.
  if (m_running.load() && m_followAudio.load()) {
    CStreamGateClosed closed(&m_playGate);
    if (!m_anchorPending) {
      const std::int64_t now = ClockNowLocked();
      Anchor(TimeAt(now), now);
    }
  } else if (m_running.load()) {
    const std::int64_t now = m_backend->NowMicros();
    m_startTick.store(TimeAt(now));
    m_startMicros.store(now);
  }
  m_tempo100.store(tempo100);
}

std::int32_t CSeqCore::TimeAt(std::int64_t micros) const {
  if (!m_running.load(std::memory_order_relaxed)) {
    return static_cast<std::int32_t>((micros - m_originMicros) / 1000);
  }
  const std::int64_t elapsed = micros - m_startMicros.load(std::memory_order_relaxed);
  // 960 ticks a quarter: ticks = micros x bpm x 960 / 60e6, with bpm x 100 given.
  std::int64_t ticks = elapsed * m_tempo100.load(std::memory_order_relaxed) * 960 / 6'000'000'000LL;
  // Following a MIDI clock the position waits for the next clock rather than running ahead.
  if (m_timingMode.load(std::memory_order_relaxed) == 1) ticks = std::clamp<std::int64_t>(ticks, 0, 39);
  return static_cast<std::int32_t>(m_startTick.load(std::memory_order_relaxed) + ticks);
}

DWORD CSeqCore::GetClockCount() {
  if (m_audioClock.load()) return m_clockCount.load();
  return static_cast<DWORD>(m_backend->NowMicros() - m_originMicros);
}

// ---- the audio clock ----------------------------------------------------------------------------

void CSeqCore::BeginAudioClock() {
  m_audStartsAtBegin.store(m_pubStarts.load());
  m_audioSetup.store(true);
  m_audioClock.store(true);
}

void CSeqCore::SetClockCount(DWORD value) {
  m_clockCount.store(value);
  if (m_audioClock.load()) PublishAudioClock(value, AudioCount::kCount);
}

void CSeqCore::SetSmptePosition(DWORD value) {
  m_smpte.store(value);
  if (!m_audioClock.load()) return;
  m_clockCount.store(value);
  PublishAudioClock(value, AudioCount::kJump);
}

bool CSeqCore::TakeAudioStart(DWORD value) {
  if (!m_audioSetup.load()) return false;
  m_clockCount.store(value);
  PublishAudioClock(value, AudioCount::kStart);
  return true;
}

void CSeqCore::SetClockPeriod(DWORD value) {
  if (!TakeAudioStart(value)) m_clockPeriod.store(value);
}

void CSeqCore::SetClocksPerSecond(DWORD value) {
  if (!TakeAudioStart(value)) m_clocksPerSecond.store(value);
}

void CSeqCore::PublishAudioClock(DWORD count, AudioCount kind) {
  const std::int64_t now = m_backend->NowMicros();
  // Writers are the audio engine's threads, one at a time in practice; the flag keeps two apart.
  while (m_audWriting.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  const std::uint32_t seq = m_audSeq.load(std::memory_order_relaxed);
  m_audSeq.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  m_pubCount.store(count, std::memory_order_relaxed);
  m_pubMicros.store(now, std::memory_order_relaxed);
  if (kind == AudioCount::kJump) m_pubJumps.fetch_add(1, std::memory_order_relaxed);
  if (kind == AudioCount::kStart) {
    m_pubStartCount.store(count, std::memory_order_relaxed);
    m_pubStartMicros.store(now, std::memory_order_relaxed);
    m_pubStarts.fetch_add(1, std::memory_order_relaxed);
  }
  m_audSeq.store(seq + 2, std::memory_order_release);
  m_audWriting.clear(std::memory_order_release);
}

bool CSeqCore::ReadAudioClock(AudioSnapshot* out) const {
  for (int tries = 0; tries < 64; ++tries) {
    const std::uint32_t seq = m_audSeq.load(std::memory_order_acquire);
    if ((seq & 1) != 0) continue;
    out->count = m_pubCount.load(std::memory_order_relaxed);
    out->micros = m_pubMicros.load(std::memory_order_relaxed);
    out->jumps = m_pubJumps.load(std::memory_order_relaxed);
    out->starts = m_pubStarts.load(std::memory_order_relaxed);
    out->startCount = m_pubStartCount.load(std::memory_order_relaxed);
    out->startMicros = m_pubStartMicros.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (m_audSeq.load(std::memory_order_relaxed) == seq) {
      out->seq = seq;
      return true;
    }
  }
  return false;  // a writer keeps writing: the next period reads it
}

void CSeqCore::ResetAudioFollow() {
  m_audFollow = AudioFollow{};
  m_audFollow.starts = m_audStartsAtBegin.load();
}

void CSeqCore::AddAudioPoint(std::int64_t clock, std::int64_t micros) {
  AudioFollow& f = m_audFollow;
  if (f.points > 0 && micros <= f.micros[static_cast<std::size_t>(f.newest)]) {
    f.clock[static_cast<std::size_t>(f.newest)] = clock;  // the same moment, told again
    return;
  }
  f.newest = (f.newest + 1) % AudioFollow::kPoints;
  f.clock[static_cast<std::size_t>(f.newest)] = clock;
  f.micros[static_cast<std::size_t>(f.newest)] = micros;
  f.points = std::min(f.points + 1, AudioFollow::kPoints);
}

void CSeqCore::FollowAudioClock() {
  AudioSnapshot s{};
  if (!ReadAudioClock(&s) || s.seq == m_audFollow.seq) return;
  AudioFollow& f = m_audFollow;
  f.seq = s.seq;
  if (s.starts != f.starts) {
    // The audio (re)started: its start count is where the started tick plays.
    f.points = 0;
    f.newest = -1;
    f.starts = s.starts;
    f.jumps = s.jumps;
    f.startClock = s.startCount;
    f.handed = s.startCount;
    f.lastCount = s.startCount;
    AddAudioPoint(s.startCount, s.startMicros);
    if (s.micros <= s.startMicros) return;
  }
  if (f.points == 0) return;  // no start of this run yet
  const std::int64_t newest = f.clock[static_cast<std::size_t>(f.newest)];
  if (s.jumps != f.jumps) {
    // A jump back (a loop): the clock goes on where it would have been; only later counts move it.
    f.jumps = s.jumps;
    f.lastCount = s.count;
    AddAudioPoint(std::max(ExtrapolateAudio(s.micros), newest), s.micros);
    return;
  }
  // Unwrapped: the 32-bit count wraps after 71 minutes of microseconds.
  const std::int64_t clock = newest + static_cast<std::int32_t>(s.count - f.lastCount);
  f.lastCount = s.count;
  AddAudioPoint(clock, s.micros);
}

double CSeqCore::AudioRate() const {
  const AudioFollow& f = m_audFollow;
  if (f.points < 2) return 1.0;
  const int oldest = (f.newest - f.points + 1 + AudioFollow::kPoints) % AudioFollow::kPoints;
  const auto n = static_cast<std::size_t>(f.newest);
  const auto o = static_cast<std::size_t>(oldest);
  const std::int64_t span = f.micros[n] - f.micros[o];
  if (span <= 0) return 1.0;
  return std::clamp(static_cast<double>(f.clock[n] - f.clock[o]) / static_cast<double>(span), 0.25, 4.0);
}

std::int64_t CSeqCore::ExtrapolateAudio(std::int64_t micros) const {
  const AudioFollow& f = m_audFollow;
  if (f.points == 0) return f.handed;
  const auto n = static_cast<std::size_t>(f.newest);
  // Carried on no further than two intervals of the count (half a second before the second
  // count): when the audio stops telling its time, the MIDI stops with it.
  std::int64_t limit = 500'000;
  if (f.points >= 2) {
    const auto previous = static_cast<std::size_t>((f.newest - 1 + AudioFollow::kPoints) % AudioFollow::kPoints);
    limit = 2 * (f.micros[n] - f.micros[previous]);
  }
  const std::int64_t elapsed = std::clamp<std::int64_t>(micros - f.micros[n], 0, limit);
  return f.clock[n] + static_cast<std::int64_t>(static_cast<double>(elapsed) * AudioRate());
}

std::int64_t CSeqCore::AudioClockAt(std::int64_t micros) {
  m_audFollow.handed = std::max(m_audFollow.handed, ExtrapolateAudio(micros));
  return m_audFollow.handed;
}

std::int64_t CSeqCore::BackendMicrosOf(std::int64_t clock) const {
  const AudioFollow& f = m_audFollow;
  if (f.points == 0) return 0;
  const auto n = static_cast<std::size_t>(f.newest);
  return f.micros[n] + static_cast<std::int64_t>(static_cast<double>(clock - f.clock[n]) / AudioRate());
}

std::int64_t CSeqCore::EmitMicros() const {
  return m_followAudio.load(std::memory_order_relaxed) ? BackendMicrosOf(m_emitMicros) : m_emitMicros;
}

std::int64_t CSeqCore::ClockNowLocked() {
  if (!m_followAudio.load()) return m_backend->NowMicros();
  FollowAudioClock();
  return AudioClockAt(m_backend->NowMicros());
}

// ---- playback set-up and immediate output ------------------------------------------------------

void CSeqCore::SetTimebase(LONG ticksPerQuarter) {
  const std::int64_t arg = ticksPerQuarter;
  m_backend->OnCoreCall("SetTimebase", &arg, 1, nullptr, 0);
  if (ticksPerQuarter > 0) m_timebase.store(ticksPerQuarter);
}

void CSeqCore::SetTempoPosition(DWORD time) {
  const std::int64_t arg = time;
  m_backend->OnCoreCall("SetTempoPosition", &arg, 1, nullptr, 0);
  m_tempoPosition.store(time);
}

void CSeqCore::SetMeter(LONG beatsPerMeasure, LONG clocksPerBeat) {
  const std::int64_t args[2] = {beatsPerMeasure, clocksPerBeat};
  m_backend->OnCoreCall("SetMeter", args, 2, nullptr, 0);
  if (beatsPerMeasure > 0) m_beatsPerMeasure.store(beatsPerMeasure);
  if (clocksPerBeat > 0) m_clocksPerBeat.store(clocksPerBeat);
}

void CSeqCore::SendImmediate(const void* entries, int count) {
  if (entries == nullptr || count <= 0) return;
  const auto* bytes = static_cast<const BYTE*>(entries);
  const std::int64_t arg = count;
  m_backend->OnCoreCall("SendImmediate", &arg, 1, bytes, static_cast<std::size_t>(count) * kPlayEntryBytes);
  struct Due {
    std::int32_t time;
    DWORD message;
    DWORD handle;
  };
  std::vector<Due> due;
  due.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const BYTE* entry = bytes + static_cast<std::size_t>(i) * kPlayEntryBytes;
    Due d{};
    std::memcpy(&d.time, entry, 4);
    std::memcpy(&d.message, entry + 4, 4);
    std::memcpy(&d.handle, entry + 8, 4);
    if ((d.message >> kPlayEntryKindShift) != 1) continue;  // only channel messages go out at once
    d.message &= (1u << kPlayEntryKindShift) - 1;
    due.push_back(d);
  }
  // The delays are a few milliseconds at most on the echo path: each message goes out now, in the
  // order of its delay.
  std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.time < b.time; });
  for (const Due& d : due) SendShort(d.handle, d.message);
}

}  // namespace kv::seqcore
