// ISeqCore: the object of the sequencer-core library, which owns the MIDI ports and the MIDI clock.
//
// The library is a shared object loaded by name at run time; its one entry point, SeqCoreGetObject,
// answers the core object (a new one after the previous object's Terminate). Behind the object a
// back end drives the ports: JACK MIDI, the ALSA sequencer or an in-process loopback; the option
// "SeqCoreDriver" of [Options] in QVSSEQ.INI chooses ("jack", "alsa", "loopback"; anything else
// tries them in that order).
//
// Device results are 16-bit with 0 for success. Threads: the engine calls from its main, play and
// input threads; received MIDI arrives on the back end's own thread (the JACK process callback, the
// ALSA reader), which only writes the input ring of the shared input block and sets the input event.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

class IUnknown;

namespace kv::seqcore {

// The shared input block: a ring of 4096 entries (time, data) and its two 16-bit indexes. The core
// alone moves the write index, the engine's input thread alone the read index.
struct InputEntry {
  std::int32_t time;
  std::uint32_t data;
};
constexpr int kInputRingEntries = 4096;
struct InputBlock {
  InputEntry ring[kInputRingEntries];
  std::uint16_t writeIndex;
  std::uint16_t readIndex;
};
static_assert(sizeof(InputBlock) == 32772);
constexpr DWORD kInputBlockSize = sizeof(InputBlock);

// The kind of an input entry: its data's top four bits.
constexpr std::uint32_t kEntryKindMask = 0xF0000000u;
constexpr std::uint32_t kEntryRecordPass = 0x10000000u;
constexpr std::uint32_t kEntrySysx = 0x20000000u;

// The automated mute's bit of a track's mute state (see NotifyMute).
constexpr BYTE kMuteSwitchBit = 0x02;

// The play block and its two play buffers.
constexpr DWORD kPlayBlockSize = 26;
constexpr DWORD kPlayBufferSize = 64532;
// A play buffer: a 20-byte header, then entries of 18 bytes (time, message word with the kind in
// bits 28-31, device value, extra value, track id).
constexpr DWORD kPlayHeaderBytes = 20;
constexpr DWORD kPlayEntryBytes = 18;
constexpr DWORD kPlayEntryKindShift = 28;

// Device technologies and the support bit the engine looks at.
constexpr WORD kTechMidiPort = 1;
constexpr WORD kTechSynth = 2;
constexpr WORD kTechFmSynth = 4;
constexpr WORD kTechMapper = 5;
constexpr WORD kTechSoftSynth = 7;
constexpr DWORD kSupportsCaching = 4;

// Where a port lives: the sound card of its client (-1 for software clients) and, when that card is
// a USB device, its vendor and product ids (0 otherwise). Ports carry no maker record of their own.
struct PortOrigin {
  int card = -1;
  WORD usbVendor = 0;
  WORD usbProduct = 0;
};

struct OutputCaps {
  char name[32];
  WORD technology;
  WORD voices;
  WORD notes;
  DWORD support;
  PortOrigin origin{};
};
struct InputCaps {
  char name[32];
  PortOrigin origin{};
};

// What SetTimingMode receives: frames per second, the drop-frame flag, the SMPTE offset (frames)
// and the MIDI time code rate bits.
struct SyncDescriptor {
  LONG fps;
  LONG dropFrame;
  LONG offset;
  LONG rateBits;
};

// The metronome descriptor: eleven 32-bit values.
enum MetronomeValue {
  kClickAccent = 0,      // non-zero: beat 1 takes the first-beat key and velocity
  kClickPcSpeaker = 1,
  kClickMidiNote = 2,    // non-zero: clicks are notes
  kClickHandle = 3,      // the output handle the clicks go to
  kClickChannel = 4,     // 0-based
  kClickFirstKey = 5,
  kClickOtherKey = 6,
  kClickFirstVelocity = 7,
  kClickOtherVelocity = 8,
  kClickDuration = 9,    // ticks
  kClickCountIn = 10,
  kMetronomeValues = 11,
};

// seq16CallbackProc: kind 1 asks the engine for a chase point (a and b in-out).
using CoreCallback = LONG (*)(LONG kind, LONG* a, LONG* b);

}  // namespace kv::seqcore

class ISeqCore {
 public:
  // Non-zero when ready. The events are the engine's: the play event (may be null) is set when a
  // play buffer is free, the input event when input arrived.
  virtual BOOL Initialize(kv::seqcore::CoreCallback callback, HANDLE playEvent, HANDLE inputEvent) = 0;
  // The last call: closes every port and frees the object.
  virtual void Terminate() = 0;

  virtual DWORD GetPlayInstance() = 0;
  virtual DWORD GetInputInstance() = 0;

  // ---- output ports ----
  virtual WORD OpenOutput(DWORD* handle, WORD device) = 0;
  virtual WORD CloseOutput(DWORD handle) = 0;
  virtual WORD SendShort(DWORD handle, DWORD message) = 0;
  virtual WORD ResetOutput(DWORD handle) = 0;
  // 128-word tables; the flags are query 3, uncache 4, cache all 1, best fit 2.
  virtual WORD CachePatches(DWORD handle, UINT bank, WORD* table, UINT flags) = 0;
  virtual WORD CacheDrumPatches(DWORD handle, UINT patch, WORD* table, UINT flags) = 0;

  // ---- input ports ----
  virtual WORD OpenInput(DWORD* handle, WORD device) = 0;
  virtual WORD CloseInput(DWORD handle) = 0;
  virtual WORD StartInput(DWORD handle) = 0;
  virtual WORD StopInput(DWORD handle) = 0;

  // Low 16 bits 0..3: bit 0 input seen, bit 1 output sent since the last query.
  virtual DWORD GetActivity(DWORD value) = 0;

  // ---- transport ----
  virtual void SetTimingMode(int kind, const void* sync) = 0;
  virtual void Locate(LONG tick) = 0;
  virtual void Start(LONG tick) = 0;
  virtual void Stop() = 0;
  virtual void AckChase() = 0;
  virtual BOOL GetChasePosition(LONG* tick) = 0;
  virtual BOOL IsLocked() = 0;
  virtual BOOL IsFinished() = 0;
  virtual DWORD GetSmptePosition() = 0;
  virtual BOOL IsPlayDone() = 0;
  virtual void EnableInput(BOOL flag) = 0;

  // ---- per-track notifications ----
  // The bits of `muted` are set, those of `notMuted` cleared; a track is muted while any is set.
  // Bit 1 (kMuteSwitchBit) is the automated mute, which the play buffer's switch entries also set
  // and clear; the other bits are the track's own mute.
  virtual void NotifyMute(WORD trackId, BYTE muted, BYTE notMuted) = 0;
  virtual void NotifyKeyOffsetNow(WORD trackId, BYTE value) = 0;
  virtual void NotifyKeyOffset(WORD trackId, BYTE value) = 0;
  virtual void NotifyVelocityOffsetNow(WORD trackId, BYTE value) = 0;
  virtual void NotifyVelocityOffset(WORD trackId, BYTE value) = 0;

  // ---- tempo and metronome ----
  // Beats per minute x 100.
  virtual void SetTempo(LONG tempo100) = 0;
  virtual void StartMetronome(const void* descriptor, LONG clocksIntoMeasure) = 0;
  virtual void StopMetronome() = 0;
  virtual void SetCountIn(LONG ticks) = 0;
  virtual LONG GetCountInLeft() = 0;

  // ---- the clock ----
  // The count runs in microseconds (wrapping) unless an audio clock sets it; clocks per second
  // are given in millions.
  //
  // The audio clock (timing mode 3): BeginAudioClock makes the audio engine's count the run's
  // clock. Inside the set-up (BeginAudioClock .. EndAudioClockSetup) the period and rate setters
  // hand the count at which the audio starts, where the started tick plays; they leave the period
  // and rate alone. While it runs, SetClockCount gives the audio's count (about four times a second)
  // and SetSmptePosition the count after a jump back (a loop). The play position follows that
  // count, carried on between its settings at the rate it showed, never back, and no further
  // than two of its intervals past the last count.
  virtual DWORD GetClockCount() = 0;
  virtual DWORD GetClockPeriod() = 0;
  virtual DWORD GetClocksPerSecond() = 0;
  virtual void SetAudioRunning(BOOL flag) = 0;
  virtual DWORD GetTimeMasterValue() = 0;
  virtual DWORD GetTimeAdviseValue() = 0;
  virtual void SetSampleRate(DWORD rate) = 0;
  virtual void SetCoreAdvise(IUnknown* advise) = 0;
  virtual void BeginAudioClock() = 0;
  virtual void SetClockCount(DWORD value) = 0;
  virtual void SetClockPeriod(DWORD value) = 0;
  virtual void SetSmptePosition(DWORD value) = 0;
  virtual void SetClocksPerSecond(DWORD value) = 0;
  virtual void EndAudioClockSetup() = 0;

  // ---- settings ----
  virtual void SetOutputProps(DWORD a, DWORD b, DWORD syncHandle) = 0;
  virtual void SetInputProps(DWORD a, DWORD b) = 0;
  virtual void SetLoop(BOOL looping, LONG startTick, LONG endTick) = 0;
  // Null arms the capture; afterwards non-zero when a message arrived since, written to *message.
  virtual BOOL PollInput(DWORD* message) = 0;
  virtual void SetQuarterFrameNotify(HWND window, UINT message) = 0;

  // Non-zero when the whole message went out.
  virtual BOOL SendLong(DWORD handle, const BYTE* bytes, DWORD length) = 0;
  // The address of a shared block, null on failure.
  virtual void* MapBlock(DWORD instance, DWORD size, DWORD flag) = 0;

  // Fast entry points of cores that have them; null here.
  virtual DWORD GetDirectContext() = 0;
  virtual void* GetDirectGetEntry() = 0;
  virtual void* GetDirectSetEntry() = 0;

  // ---- devices: this system's MIDI device enumeration is the core's ----
  // Device -1 is the mapper; FALSE when a device does not answer.
  virtual int GetOutputDeviceCount() = 0;
  virtual BOOL GetOutputCaps(int device, kv::seqcore::OutputCaps* caps) = 0;
  virtual int GetInputDeviceCount() = 0;
  virtual BOOL GetInputCaps(int device, kv::seqcore::InputCaps* caps) = 0;

  // ---- system-exclusive input and echo ----
  // Input: room for `totalBuffers` received messages; a device's share; one completed message
  // taken into `buffer` (FALSE when none; *length its length, cut to `capacity`).
  virtual BOOL PrepareSysxInput(int totalBuffers) = 0;
  virtual void AddSysxInputDevice(int buffers, DWORD handle, int flags) = 0;
  virtual void RemoveSysxInputDevice(DWORD handle) = 0;
  virtual BOOL TakeSysxInput(BYTE* buffer, DWORD capacity, WORD* length, int flag) = 0;
  virtual void ReleaseSysxInput() = 0;
  virtual BOOL PrepareSysxEcho(int outputCount, int buffersPerDevice) = 0;
  virtual int AddSysxEchoDevice(int buffers, DWORD handle, int flags) = 0;
  virtual void EndSysxEcho() = 0;
  // MIDI echo: mode, echo output handle, channel, key and velocity offsets, Local-On output
  // handle, channel mask.
  virtual void SetMidiEcho(int mode, DWORD echoHandle, int channel, int keyOffset, int velocityOffset,
                           DWORD localOnHandle, DWORD channelMask) = 0;

  // ---- playback set-up and immediate output ----
  // Ticks per quarter note of the play buffers' times (960 in this system).
  virtual void SetTimebase(LONG ticksPerQuarter) = 0;
  // The tempo map's time of the play position, in 1/960,000,000 s (low 32 bits).
  virtual void SetTempoPosition(DWORD time) = 0;
  // The meter in effect: beats per measure and MIDI clocks per beat.
  virtual void SetMeter(LONG beatsPerMeasure, LONG clocksPerBeat) = 0;
  // Play-buffer entries (kPlayEntryBytes each) whose time is a delay in milliseconds from now;
  // kind-1 entries go to the output of their device value, in time order.
  virtual void SendImmediate(const void* entries, int count) = 0;

  // ---- the play thread's wait ----
  // Returns once a play buffer was freed since the last return, or WakePlayWaiter came: TRUE; or
  // after `milliseconds` (INFINITE: never): FALSE. The clock thread wakes the waiter itself, so a
  // freed buffer costs one wake instead of two, the play event's included.
  virtual BOOL WaitPlayBuffer(DWORD milliseconds) = 0;
  // Any thread: the waiter returns now (or its next wait does).
  virtual void WakePlayWaiter() = 0;

 protected:
  ~ISeqCore() = default;
};

// The library's entry point, looked up by name.
using SeqCoreGetObjectProc = ISeqCore* (*)();
// The library's second entry point, "SeqCoreSetWindowPoster": how the core posts the quarter-frame
// notification (SetQuarterFrameNotify) to a window of the program, whose window layer it does not
// link. Null: nothing is posted.
using SeqCoreWindowPoster = BOOL (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using SeqCoreSetWindowPosterProc = void (*)(SeqCoreWindowPoster poster);
