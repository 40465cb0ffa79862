// CSeqCore: the sequencer-core object over one back end.
//
// It owns the shared input block (whose ring the back end's input thread fills through OnInput,
// without lock or allocation), the play block with its two play buffers, the handle tables of open
// ports, the received system-exclusive messages, and a clock: milliseconds since Initialize while
// stopped, ticks of the tempo from the start tick while started, counted on the back end's clock
// or, under the audio clock, on the audio engine's count.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include "platform/seqcore/backend.h"
#include "platform/win/streamgate.h"

namespace kv::seqcore {

// The poster the library's entry point was given, and a post through it.
void SetWindowPoster(SeqCoreWindowPoster poster);
void PostQuarterFrameNotify(HWND window, UINT message, int kind);

class CSeqCore final : public ISeqCore, public InputSink {
 public:
  explicit CSeqCore(std::unique_ptr<Backend> backend);
  ~CSeqCore();

  Backend* GetBackend() { return m_backend.get(); }

  BOOL Initialize(CoreCallback callback, HANDLE playEvent, HANDLE inputEvent) override;
  void Terminate() override;
  DWORD GetPlayInstance() override { return kPlayInstance; }
  DWORD GetInputInstance() override { return kInputInstance; }

  WORD OpenOutput(DWORD* handle, WORD device) override;
  WORD CloseOutput(DWORD handle) override;
  WORD SendShort(DWORD handle, DWORD message) override;
  WORD ResetOutput(DWORD handle) override;
  WORD CachePatches(DWORD handle, UINT bank, WORD* table, UINT flags) override;
  WORD CacheDrumPatches(DWORD handle, UINT patch, WORD* table, UINT flags) override;

  WORD OpenInput(DWORD* handle, WORD device) override;
  WORD CloseInput(DWORD handle) override;
  WORD StartInput(DWORD handle) override;
  WORD StopInput(DWORD handle) override;
  DWORD GetActivity(DWORD value) override;

  void SetTimingMode(int kind, const void* sync) override;
  void Locate(LONG tick) override;
  void Start(LONG tick) override;
  void Stop() override;
  void AckChase() override { m_chasePending.store(false); }
  BOOL GetChasePosition(LONG* tick) override;
  // Timing mode 1 follows a MIDI clock arriving on any started input: locked from its start or
  // continue, finished at its stop.
  BOOL IsLocked() override;
  BOOL IsFinished() override;
  DWORD GetSmptePosition() override { return m_smpte.load(); }
  BOOL IsPlayDone() override { return TRUE; }
  void EnableInput(BOOL flag) override { m_inputEnabled.store(flag != 0); }

  void NotifyMute(WORD trackId, BYTE muted, BYTE notMuted) override;
  void NotifyKeyOffsetNow(WORD trackId, BYTE value) override;
  void NotifyKeyOffset(WORD, BYTE) override {}
  void NotifyVelocityOffsetNow(WORD trackId, BYTE value) override;
  void NotifyVelocityOffset(WORD, BYTE) override {}

  void SetTempo(LONG tempo100) override;
  // The descriptor: kMetronomeValues values (see there); clicks on the beats from the start tick,
  // which lies `clocksIntoMeasure` MIDI clocks after its measure's downbeat.
  void StartMetronome(const void* descriptor, LONG clocksIntoMeasure) override;
  void StopMetronome() override {
    m_metronome.store(false);
    SettingsChanged();
  }
  void SetCountIn(LONG ticks) override { m_countIn.store(ticks); }
  LONG GetCountInLeft() override { return 0; }

  DWORD GetClockCount() override;
  DWORD GetClockPeriod() override { return m_clockPeriod.load(); }
  DWORD GetClocksPerSecond() override { return m_clocksPerSecond.load(); }
  void SetAudioRunning(BOOL flag) override { m_audioRunning.store(flag != 0); }
  DWORD GetTimeMasterValue() override { return static_cast<DWORD>(CurrentTime()); }
  DWORD GetTimeAdviseValue() override { return 0; }
  void SetSampleRate(DWORD rate) override { m_sampleRate.store(rate); }
  void SetCoreAdvise(IUnknown* advise) override { m_advise.store(advise); }
  void BeginAudioClock() override;
  void SetClockCount(DWORD value) override;
  void SetClockPeriod(DWORD value) override;
  void SetSmptePosition(DWORD value) override;
  void SetClocksPerSecond(DWORD value) override;
  void EndAudioClockSetup() override { m_audioSetup.store(false); }

  // a: MIDI clock on the sync port; b: MIDI time code quarter frames there.
  void SetOutputProps(DWORD a, DWORD b, DWORD syncHandle) override;
  void SetInputProps(DWORD, DWORD) override {}
  // A loop's wraps put a record-pass marker (at the loop end) into the input ring.
  void SetLoop(BOOL looping, LONG startTick, LONG endTick) override;
  BOOL PollInput(DWORD* message) override;
  // Arriving time code is told to the window once when it starts (again after a quarter of a
  // second without it), with its frame-rate kind 0 to 3 as the first parameter.
  void SetQuarterFrameNotify(HWND window, UINT message) override;

  BOOL SendLong(DWORD handle, const BYTE* bytes, DWORD length) override;
  void* MapBlock(DWORD instance, DWORD size, DWORD flag) override;
  DWORD GetDirectContext() override { return 0; }
  void* GetDirectGetEntry() override { return nullptr; }
  void* GetDirectSetEntry() override { return nullptr; }

  int GetOutputDeviceCount() override { return m_backend->OutputCount(); }
  BOOL GetOutputCaps(int device, OutputCaps* caps) override;
  int GetInputDeviceCount() override { return m_backend->InputCount(); }
  BOOL GetInputCaps(int device, InputCaps* caps) override;

  BOOL PrepareSysxInput(int totalBuffers) override;
  void AddSysxInputDevice(int, DWORD, int) override {}
  void RemoveSysxInputDevice(DWORD) override {}
  BOOL TakeSysxInput(BYTE* buffer, DWORD capacity, WORD* length, int flag) override;
  void ReleaseSysxInput() override;
  BOOL PrepareSysxEcho(int, int) override { return TRUE; }
  int AddSysxEchoDevice(int buffers, DWORD, int) override { return buffers > 0 ? buffers : 1; }
  void EndSysxEcho() override {}
  void SetMidiEcho(int, DWORD, int, int, int, DWORD, DWORD) override {}

  void SetTimebase(LONG ticksPerQuarter) override;
  void SetTempoPosition(DWORD time) override;
  void SetMeter(LONG beatsPerMeasure, LONG clocksPerBeat) override;
  void SendImmediate(const void* entries, int count) override;
  BOOL WaitPlayBuffer(DWORD milliseconds) override;
  void WakePlayWaiter() override;

  // Back-end input thread.
  void OnInput(int device, std::int64_t micros, const BYTE* bytes, std::size_t length) override;
  // Back-end clock thread: plays the entries of the play buffers that fell due.
  void OnPeriod(std::int64_t fromMicros, std::int64_t toMicros) override;
  bool OnQuietPeriod(std::int64_t fromMicros, std::int64_t toMicros) override;

  static constexpr DWORD kPlayInstance = 0x5051;
  static constexpr DWORD kInputInstance = 0x4951;
  static constexpr int kMaxPorts = 64;
  // Room for one received system-exclusive message; a longer one is kept cut (without its F7).
  static constexpr std::size_t kSysxSlotBytes = 4096;

 private:
  // What the clock thread reads each period, kept together: after its sleep every further line it
  // touches costs a cache and often a TLB miss.
  // The clock thread's periods against locate, start, stop and followed clocks: the clock thread
  // passes with plain stores and loads, the others close it.
  alignas(64) CStreamGate m_playGate;
  std::atomic<bool> m_running{false};
  bool m_anchorPending = false;
  // Nothing of the playing buffer, the pending note-offs, the sync clock or the metronome falls
  // due before m_quietTick: a period that ends before it only moves the play position (up to the
  // buffer's end, m_quietTo). It holds while the same buffer (m_quietBuffer, filled, from
  // m_quietFrom) plays and no sync, metronome or timing setting changed (m_settingsSerial);
  // locate, start, stop and the metronome's start drop it.
  bool m_quiet = false;
  WORD m_quietBuffer = 0;
  std::atomic<int> m_timingMode{0};
  std::atomic<std::uint32_t> m_settingsSerial{0};
  std::uint32_t m_quietSerial = 0;
  int m_quietFlags = 0;  // bit 0 sync clock, 1 time code, 2 metronome clicks
  std::int32_t m_quietTick = 0;
  std::int32_t m_quietTo = 0;
  std::int32_t m_quietFrom = 0;
  std::atomic<std::int32_t> m_startTick{0};
  std::atomic<std::int64_t> m_startMicros{0};
  std::atomic<std::int32_t> m_tempo100{12000};
  std::int64_t m_nextQuarterFrameMicros = 0;
  std::vector<BYTE> m_playMemory;  // play block then buffers A and B
  // Names to the back end the lines OnPeriod reads first: the gate and the quiet stretch's fields,
  // then the play block's and both buffers' headers once the block exists.
  void PublishPeriodLines();
  // The clock thread, passing the play gate: the quiet stretch goes on through the period ending
  // at `toMicros`, whose position it wrote; else nothing is written.
  bool PlayQuietPeriod(std::int64_t toMicros);
  enum class PeriodStep { kDone, kPlay };
  // The period's first step inside the gate: done when nothing runs or the stretch went on.
  PeriodStep PassPeriod(std::int64_t toMicros);
  // The settings the quiet stretch depends on changed (after the change).
  void SettingsChanged() { m_settingsSerial.fetch_add(1, std::memory_order_release); }

  static constexpr int kFree = -32768;  // a port slot without a device
  struct Port {
    std::atomic<int> device{kFree};
    std::atomic<bool> started{false};
  };
  // The device of an open handle, or kFree.
  int OutputDevice(DWORD handle) const;
  int InputSlot(DWORD handle) const;
  // The clock value for a time of the back end (see above).
  std::int32_t TimeAt(std::int64_t micros) const;
  std::int32_t CurrentTime() { return TimeAt(m_backend->NowMicros()); }
  void PushEntry(std::int32_t time, std::uint32_t data);
  static constexpr std::uint32_t kSignalPlay = 1, kSignalInput = 2, kSignalEnd = 4, kSignalQuarterFrame = 8;
  // The back end's thread: a quarter frame arrived (piece and value in `data`).
  void NoteQuarterFrame(std::int64_t micros, BYTE data);
  void Signal(std::uint32_t bit);
  void StopPlaySignaller();

  // ---- play side (clock thread; Locate, Start and Stop on engine threads) ----
  BYTE* PlayBuffer(int which) { return m_playMemory.data() + kPlayBlockSize + (which - 1) * kPlayBufferSize; }
  // The back end's time at which the running clock reaches a tick.
  std::int64_t MicrosAt(std::int32_t tick) const;
  // The clock goes on from `tick`, reached at `micros`.
  void Anchor(std::int32_t tick, std::int64_t micros);
  void PlayEntry(const BYTE* entry);
  // Muted by its own mute or by the automated mute.
  bool IsTrackMuted(WORD track) const {
    return m_trackMuted[track].load(std::memory_order_relaxed) != 0 ||
           m_trackSwitchMuted[track].load(std::memory_order_relaxed) != 0;
  }
  void Send3(DWORD handle, BYTE status, BYTE data1, BYTE data2);
  void SendSync(BYTE status);
  // The due time of what the clock thread sends now, on the back end's clock.
  std::int64_t EmitMicros() const;
  void SendNoteOffsDue(std::int32_t tick, bool all);
  void SendSyncDue(std::int32_t tick);
  void SendClicksDue(std::int32_t tick);
  // A system real-time or song-position message while following a MIDI clock; false when it is
  // no clock message.
  bool FollowClock(std::int64_t micros, const BYTE* bytes, std::size_t length);
  // A time code quarter frame while following time code (timing mode 2).
  void FollowTimeCode(std::int64_t micros, BYTE data);
  // A full-frame time code message (F0 7F id 01 01 hh mm ss ff F7) while following time code.
  void FollowFullFrame(std::int64_t micros, const BYTE* bytes);
  // The code has named a frame: the chase point is armed, or the run locks once the code reaches
  // it.
  void CodeReached(std::int64_t micros, std::int32_t frame, int fps);

  // ---- the audio clock ----
  // The audio engine's threads publish each count with the back end's time of its arrival, under
  // a sequence number (odd while written); the clock thread reads them without waiting.
  enum class AudioCount { kCount, kJump, kStart };
  void PublishAudioClock(DWORD count, AudioCount kind);
  // Inside the audio clock's set-up a value of the period or rate setter is the start count.
  bool TakeAudioStart(DWORD value);
  struct AudioSnapshot {
    std::uint32_t seq;
    DWORD count;
    std::int64_t micros;
    std::uint32_t jumps;
    std::uint32_t starts;
    DWORD startCount;
    std::int64_t startMicros;
  };
  bool ReadAudioClock(AudioSnapshot* out) const;
  std::atomic<std::uint32_t> m_audSeq{0};
  std::atomic_flag m_audWriting = ATOMIC_FLAG_INIT;
  std::atomic<DWORD> m_pubCount{0};
  std::atomic<std::int64_t> m_pubMicros{0};
  std::atomic<std::uint32_t> m_pubJumps{0};
  std::atomic<std::uint32_t> m_pubStarts{0};
  std::atomic<DWORD> m_pubStartCount{0};
  std::atomic<std::int64_t> m_pubStartMicros{0};
  // The starts published before the run's BeginAudioClock: a later one begins the run.
  std::atomic<std::uint32_t> m_audStartsAtBegin{0};
  std::atomic<bool> m_audioSetup{false};
  // What the clock thread (and the engine threads with the play gate closed) made of the counts: the
  // last points of the count, unwrapped to 64 bits and continued across jumps, with their times.
  struct AudioFollow {
    static constexpr int kPoints = 8;
    std::uint32_t seq = UINT32_MAX;  // never a published (even) number
    std::uint32_t jumps = 0;
    std::uint32_t starts = 0;
    DWORD lastCount = 0;
    std::array<std::int64_t, kPoints> clock{};
    std::array<std::int64_t, kPoints> micros{};
    int points = 0;
    int newest = -1;
    std::int64_t startClock = 0;
    std::int64_t handed = 0;  // the clock last handed out: it never runs back
  };
  AudioFollow m_audFollow;
  std::atomic<bool> m_followAudio{false};  // this run's clock is the audio clock
  void ResetAudioFollow();
  void FollowAudioClock();
  void AddAudioPoint(std::int64_t clock, std::int64_t micros);
  // The audio clock carried on to a time of the back end, and a clock value back to that time.
  std::int64_t ExtrapolateAudio(std::int64_t micros) const;
  double AudioRate() const;
  std::int64_t AudioClockAt(std::int64_t micros);
  std::int64_t BackendMicrosOf(std::int64_t clock) const;
  // The run's clock now (backend time or the audio clock); with the play gate closed.
  std::int64_t ClockNowLocked();

  struct NoteOff {
    std::int32_t tick;
    DWORD handle;
    BYTE status;
    BYTE key;
  };
  static constexpr int kMaxNoteOffs = 1024;
  std::array<NoteOff, kMaxNoteOffs> m_noteOffs{};
  int m_noteOffCount = 0;
  std::int32_t m_firstNoteOff = INT32_MAX;  // the earliest pending note-off
  void AddNoteOff(const NoteOff& off);
  std::int64_t m_emitMicros = 0;  // the due time of what the clock thread sends next
  int m_playIndex = 0;       // the next entry of the playing buffer
  bool m_bufferBegun = false;
  std::int32_t m_lastWindowEnd = 0;
  bool m_haveWindowEnd = false;
  std::int32_t m_nextClockTick = 0;
  int m_quarterFrame = 0;
  // A started run on the own clock that the clock thread has not begun yet, and the sync start
  // message (0: none) it sends when it does.
  // The back end's clock thread while it plays a period (sends from it are timed), else none. A
  // member, not thread-local storage: the library is loaded at run time, where such storage costs
  // a lookup on each use.
  std::atomic<pthread_t> m_clockThread{};
  bool OnClock() const {
    const pthread_t clock = m_clockThread.load(std::memory_order_relaxed);
    return clock != pthread_t{} && pthread_equal(clock, pthread_self()) != 0;
  }
  BYTE m_pendingSync = 0;
  std::atomic<DWORD> m_syncClock{0};
  std::atomic<DWORD> m_syncTimeCode{0};
  std::atomic<DWORD> m_syncHandle{0};
  std::atomic<LONG> m_fps{30};
  std::atomic<bool> m_extRunning{false};
  std::atomic<bool> m_extFinished{false};
  std::atomic<bool> m_chasePending{false};
  std::atomic<std::int32_t> m_chaseTick{0};
  std::int32_t m_extTick = 0;
  std::int64_t m_lastClockMicros = -1;
  CoreCallback m_callback = nullptr;
  std::array<int, 8> m_mtcNibbles{};
  int m_mtcMask = 0;
  bool m_chaseArmed = false;
  std::int32_t m_chaseFrame = 0;
  std::atomic<std::int64_t> m_lastQuarterFrameMicros{0};
  std::array<std::int32_t, kMetronomeValues> m_click{};
  std::int32_t m_measureStart = 0;
  std::int32_t m_nextBeat = 0;

  std::unique_ptr<Backend> m_backend;
  // The play gate closed for a followed clock's input, as a try-lock: nothing is taken while
  // another thread holds it closed, so the input thread never waits on an engine thread.
  class InputPlayGate {
   public:
    explicit InputPlayGate(CSeqCore* core)
        : m_gate(core->m_playGate),
          m_closed(core->m_backend->InputBetweenPeriods() ? m_gate.TryCloseBetweenPasses() : m_gate.TryClose()) {}
    ~InputPlayGate() {
      if (m_closed) m_gate.Open();
    }
    InputPlayGate(const InputPlayGate&) = delete;
    InputPlayGate& operator=(const InputPlayGate&) = delete;
    bool Closed() const { return m_closed; }

   private:
    CStreamGate& m_gate;
    bool m_closed;
  };
  bool m_started = false;
  HANDLE m_playEvent = nullptr;
  // Bits of what the signaller is to do (kSignal...).
  std::atomic<std::uint32_t> m_playSignal{0};
  // Play buffers freed (and wakes asked for), the waiter's futex word; how many wait on it; the
  // count the waiter returned on last.
  std::atomic<std::uint32_t> m_playFreed{0};
  std::atomic<int> m_playWaiters{0};
  std::uint32_t m_playFreedSeen = 0;
  // The back end's time at which the waiter wakes by itself (0: it waits to be woken): just after
  // the playing buffer's end. A buffer freed no more than the slack before it wakes nobody.
  std::atomic<std::int64_t> m_playWakeAt{0};
  static constexpr std::int64_t kSelfWakeAfterMicros = 2'000;
  static constexpr std::int64_t kSelfWakeSlackMicros = 30'000;
  // When the playing buffer is played out on the back end's clock; 0 when the clock cannot tell.
  std::int64_t PlayedOutMicros();
  // A play buffer is free (the clock thread, at the end of the period that freed it; any time
  // for a wake from another thread).
  void NotePlayBufferFree(std::int64_t atMicros);
  std::thread m_playSignaller;
  HANDLE m_inputEvent = nullptr;


  std::array<Port, kMaxPorts> m_outputs;
  std::array<Port, kMaxPorts> m_inputs;
  // Which input slot a device's messages go to (-1: not open).
  std::array<std::atomic<int>, kMaxPorts> m_inputSlotOfDevice;
  std::mutex m_portLock;  // opening and closing only

  std::atomic<DWORD> m_activity{0};
  std::atomic<bool> m_inputEnabled{true};
  std::atomic<bool> m_captureArmed{false};
  std::atomic<bool> m_captured{false};
  std::atomic<DWORD> m_capturedMessage{0};

  std::int64_t m_originMicros = 0;
  std::atomic<bool> m_metronome{false};
  std::atomic<HWND> m_qfWindow{nullptr};
  std::atomic<UINT> m_qfMessage{0};
  std::atomic<int> m_qfKind{0};
  std::atomic<std::int64_t> m_qfLastMicros{-1};
  bool m_qfStarting = false;  // the back end's input thread only
  std::atomic<bool> m_looping{false};
  std::atomic<std::int32_t> m_loopStart{0};
  std::atomic<std::int32_t> m_loopEnd{0};
  std::atomic<std::int32_t> m_countIn{0};
  std::atomic<bool> m_audioRunning{false};
  std::atomic<bool> m_audioClock{false};
  std::atomic<DWORD> m_sampleRate{48000};
  std::atomic<IUnknown*> m_advise{nullptr};
  std::atomic<DWORD> m_clockCount{0};
  std::atomic<DWORD> m_clockPeriod{1};
  // In millions, as the time master and the audio clock read it: the own clock counts microseconds.
  std::atomic<DWORD> m_clocksPerSecond{1};
  std::atomic<DWORD> m_smpte{0};
  std::atomic<std::int32_t> m_timebase{960};
  std::atomic<DWORD> m_tempoPosition{0};
  std::atomic<std::int32_t> m_beatsPerMeasure{4};
  std::atomic<std::int32_t> m_clocksPerBeat{24};

  // Received system-exclusive messages: a single-producer ring of slots.
  std::vector<BYTE> m_sysxMemory;
  std::vector<WORD> m_sysxLength;
  std::atomic<std::size_t> m_sysxSlots{0};
  std::atomic<std::uint64_t> m_sysxWrite{0};
  std::atomic<std::uint64_t> m_sysxRead{0};
  std::mutex m_sysxLock;  // prepare and release against take

  // Last: the input block and the per-track tables span over 200 KB. Before them they would spread
  // what the clock thread reads each period over dozens of pages, each a cache and TLB miss after
  // the thread's sleep.
  InputBlock m_inputBlock{};
  // The track's own mute (user, solo), as notified.
  std::array<std::atomic<BYTE>, 65536> m_trackMuted{};
  // The automated mute: the state notified at a start (or a live change), then moved by the play
  // buffer's switch entries, which come only where the automated state changes. One state for
  // both, so a run that starts muted is released by the first off switch.
  std::array<std::atomic<BYTE>, 65536> m_trackSwitchMuted{};
  std::array<std::atomic<signed char>, 65536> m_trackKeyOffset{};
  std::array<std::atomic<signed char>, 65536> m_trackVelocityOffset{};
};

}  // namespace kv::seqcore
