// IDXWaveCore: a hardware core of the engine (kernel streaming, the 16-bit wave path or the wave
// API). The root selects one when it is built (CAudExtension::SelectCore) and publishes it in a
// process-wide slot; every part of the engine that touches hardware goes through it.
//
// A core allocates one WaveCoreBlock per opened device: the device's wave headers, its buffers on
// page boundaries of locked memory, its counts and flags. The core's two records (CoreSyncRecord,
// CoreDoneRecord) are shared with the device set's clock synchronisation and the audio thread.
//
// Counts that the completion accounting and the audio thread both change are atomics; the rest of a
// block belongs to the thread that streams it.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"
#include "platform/media/waveapi.h"
#include "platform/win/types.h"

// The clock synchronisation's memory and the start request of the sequencer core.
struct CoreSyncRecord {
  DWORD ring[8];
  DWORD ringSum;
  DWORD running[3];
  DWORD syncValue;  // stored by CAudCoreAdvise::SetSyncValue; the engine never reads it
  DWORD lastClock;
  WORD writeIndex;
  WORD readIndex;
  WORD perPeriod;
  WORD counted;
  std::atomic<WORD> startRequest;  // set by RequestStart, cleared by the audio thread
};

struct CoreDoneRecord {
  DWORD sessionValue;  // the driver's answer when a driver session begins
  DWORD lastDoneMs;    // the last completed output buffer of the timing device
  WORD firstOpen;      // cleared when the first user opens the core
  // Completed output buffers of the timing device not yet refilled by the audio thread.
  std::atomic<WORD> doneCount;
};

class IDXWaveCore;

// One opened device's buffers and state.
struct WaveCoreBlock {
  void* ksPair = nullptr;
  void* ksPin = nullptr;
  IDXWaveCore* core = nullptr;  // the core that allocated the block (its callbacks' way back)
  CoreSyncRecord* sync = nullptr;
  CoreDoneRecord* done = nullptr;
  DWORD* values = nullptr;  // per buffer: frames of the buffer, or completion times when profiling
  BYTE** data = nullptr;
  WAVEFORMATEX format{};
  void* handle = nullptr;  // null while closed
  DWORD openFlags = 0;
  LONG positionBase = 0;
  LONG consumed = 0;
  DWORD consumeMs = 0;
  DWORD lastDoneMs = 0;
  DWORD prepareMs = 0;
  DWORD ksBytes = 0;
  SHORT doneIndex = 0;
  SHORT fillIndex = 0;
  std::atomic<SHORT> queued{0};
  SHORT timingSink = 0;
  SHORT externalClock = 0;
  SHORT running = 0;
  WORD recBufFill = 0;
  SHORT prepareCleared = 0;
  SHORT storeTimes = 0;
  SHORT armed = 0;
  SHORT backToBack = 0;
  SHORT engineFlag = 0;
  std::atomic<SHORT> reentry{0};
  SHORT count = 0;
  std::atomic<SHORT> submitted{0};
  std::atomic<SHORT> completed{0};
  SHORT active = 0;
  WAVEHDR* headers = nullptr;  // `count` headers
};

// What the device manager learns of a device.
struct WaveDevCaps {
  DWORD kind = 0;  // 1 wave API
  char name[256] = {};
  DWORD support = 0;
  WORD manufacturer = 0;
  WORD product = 0;
  DWORD version = 0;
  DWORD granularity = 0;  // frames the device moves at a time when its driver fixes it; 0 unknown
  char devicePath[260] = {};  // the kernel-streaming filter's device path; empty for other cores
};

KV_GUID(IID_IAudCoreAdvise, 0x6A1F3C20, 0x41B7, 0x4C0E, 0x9D, 0x52, 0x3E, 0x71, 0xA8, 0x0B, 0x44, 0x19);

// The core's advise object for the outside sequencer core, which takes it as an IUnknown and asks
// for IID_IAudCoreAdvise. It lives as long as its core; the count is kept for the caller's pairing.
class CAudCoreAdvise : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_cRef); }
  ULONG Release() override { return static_cast<ULONG>(--m_cRef); }

  virtual void Reserved0(DWORD, DWORD) {}
  // Sets the start request and opens the run gate; the result of setting the event.
  virtual BOOL RequestStart() = 0;
  virtual void Reserved2() {}
  // Stores the value in the sync record and returns the record.
  virtual CoreSyncRecord* SetSyncValue(DWORD value) = 0;

  long References() const { return m_cRef.load(); }

 protected:
  ~CAudCoreAdvise() = default;

 private:
  std::atomic<long> m_cRef{0};
};
KV_DEFINE_IID(CAudCoreAdvise, IID_IAudCoreAdvise)

class IDXWaveCore {
 public:
  virtual ~IDXWaveCore() = default;
  // TRUE when the core can be used.
  virtual BOOL Initialize() = 0;
  virtual int GetOutputDeviceCount() = 0;
  virtual int GetInputDeviceCount() = 0;
  // The name of a device into the buffer: 0 done, 2 no such device, 6 failed, 7 out of memory.
  virtual int GetOutputDeviceName(int device, char* buffer, int size) = 0;
  virtual int GetInputDeviceName(int device, char* buffer, int size) = 0;

  // The operations on devices. A core without devices keeps these answers: nothing to open.
  virtual BOOL AddOpenRef() { return TRUE; }
  virtual BOOL ReleaseOpenRef() { return TRUE; }
  virtual WaveCoreBlock* AllocWaveBuffers(int, SHORT, DWORD) { return nullptr; }
  virtual void FreeWaveBuffers(WaveCoreBlock*) {}
  virtual CoreSyncRecord* GetSyncRecord() { return nullptr; }
  virtual CoreDoneRecord* GetDoneRecord() { return nullptr; }
  virtual CAudCoreAdvise* GetCoreAdvise() { return nullptr; }
  virtual BOOL SetBufferEvents(HANDLE, HANDLE) { return TRUE; }
  virtual HANDLE GetBufferEvent(WaveCoreBlock*) { return nullptr; }
  // The run gate the core was given (the audio pass waits on it); null when none.
  virtual HANDLE GetRunGate() { return nullptr; }
  virtual void ResetDoneCount(DWORD) {}
  virtual void OnStreamingStopped() {}
  virtual DWORD MeasureDmaBlockSize(WaveCoreBlock*) { return 0; }

  virtual UINT WaveOutGetNumDevs() { return 0; }
  virtual MMRESULT WaveOutGetDevCaps(UINT, WaveDevCaps*) { return MMSYSERR_BADDEVICEID; }
  virtual MMRESULT WaveOutOpen(WaveCoreBlock*, UINT, DWORD) { return MMSYSERR_BADDEVICEID; }
  virtual MMRESULT WaveOutClose(WaveCoreBlock*) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveOutPrepareHeader(WaveCoreBlock*, int) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveOutUnprepareHeader(WaveCoreBlock*, int) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveOutWrite(WaveCoreBlock*, int) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveOutPause(WaveCoreBlock*) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveOutRestart(WaveCoreBlock*) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveOutReset(WaveCoreBlock*) { return MMSYSERR_INVALHANDLE; }
  virtual DWORD WaveOutGetPosition(WaveCoreBlock*) { return 0; }
  virtual void OnWaveOutDone(UINT, WaveCoreBlock*, WAVEHDR*) {}

  virtual UINT WaveInGetNumDevs() { return 0; }
  virtual MMRESULT WaveInGetDevCaps(UINT, WaveDevCaps*) { return MMSYSERR_BADDEVICEID; }
  virtual MMRESULT WaveInOpen(WaveCoreBlock*, UINT, DWORD) { return MMSYSERR_BADDEVICEID; }
  virtual MMRESULT WaveInClose(WaveCoreBlock*) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveInPrepareHeader(WaveCoreBlock*, int) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveInUnprepareHeader(WaveCoreBlock*, int) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveInAddBuffer(WaveCoreBlock*, int) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveInPause(WaveCoreBlock*) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveInStart(WaveCoreBlock*) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveInStop(WaveCoreBlock*) { return MMSYSERR_INVALHANDLE; }
  virtual MMRESULT WaveInReset(WaveCoreBlock*) { return MMSYSERR_INVALHANDLE; }
  virtual DWORD WaveInGetPosition(WaveCoreBlock*) { return 0; }
  virtual void OnWaveInData(UINT, WaveCoreBlock*, WAVEHDR*) {}
};

// The core without devices; an unusable one refuses to initialise (a path this system lacks).
class CNullWaveCore final : public IDXWaveCore {
 public:
  explicit CNullWaveCore(BOOL usable = TRUE) : m_bUsable(usable) {}
  BOOL Initialize() override { return m_bUsable; }
  int GetOutputDeviceCount() override { return 0; }
  int GetInputDeviceCount() override { return 0; }
  int GetOutputDeviceName(int, char*, int) override { return 2; }
  int GetInputDeviceName(int, char*, int) override { return 2; }

 private:
  BOOL m_bUsable;
};

// A device's name from its caps: 0 done, 2 no such device, 6 failed, 7 no room.
int CoreDeviceName(IDXWaveCore& core, bool output, int device, char* buffer, int size);

// Takes the per-buffer value at the done index, advances the done index, notes the time and adds
// the value to the consumed frames: the engine has seen the returned output buffer.
void ConsumeOutBuffer(WaveCoreBlock* block, WAVEHDR* header);

// The wave devices that AUD.INI's [Wave] keys choose: Devices ("jack", "alsa", "null", "wavefile",
// "none"; without it devices a caller chose stay, else a JACK server that answers, else a sound
// card), DeviceOutputs and DeviceInputs (stereo devices of each direction), JackServer,
// AlsaDevice, NullInput (0 silence, 1 sine, 2 ramp, 3 loopback), WaveOutFile and WaveInFile.
void SelectConfiguredWaveDevices();

// The hardware core for an open's API mode: the wave-API core for 32 (over the devices a setting
// chose, else JACK when a server answers); for 16 a core that refuses (no 16-bit path on this
// system: the open fails); the kernel-streaming core for 2000; null for
// unknown modes.
IDXWaveCore* MakeHardwareCore(DWORD mode);
