// CDXDeviceSet: the engine's one device set (open devices, stream state, position, rate
// correction). The scrubbing flag and the stream figures are read from any thread without a lock;
// the output devices, their maps and the delivery of mixed blocks into their wave buffers live in
// the one object that Get returns.
//
// Locks: the first section guards delivery and the device choice; opening and closing take the
// first, then the second.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/base/lockedmem.h"
#include "audio/engine/wavedevices.h"
#include "platform/win/types.h"

struct IMediaSample;
class CRecorder;
struct CDeviceProfile;

// The sequencer's timing callbacks (its time sink and its time master).
class CAudTimeAdvise {
 public:
  virtual void OnStart(LONG position) = 0;
  virtual void OnStop() = 0;
  virtual void OnNewTime(LONG position, LONG offset, DWORD msec) = 0;

 protected:
  ~CAudTimeAdvise() = default;
};
class CAudTimeMaster {
 public:
  virtual DWORD GetClockCount() = 0;
  virtual DWORD GetClocksPerSec() = 0;

 protected:
  ~CAudTimeMaster() = default;
};

class CDXDeviceSet {
 public:
  // TRUE while the engine scrubs. Read from the audio and disk threads without a lock.
  static BOOL IsScrubbing();
  static void SetScrubbing(BOOL on);

  // The stream state (2 while the devices stream), the sample rate, the bits per sample and the
  // buffer length in frames. Read by the meters from any thread without a lock; 0 until the set
  // opens its devices.
  static int GetStreamState();
  static LONG GetSampleRate();
  static int GetBitsPerSample();
  static LONG GetBufferLength();
  // Set as the devices open, prepare and stop.
  static void SetStreamFigures(int state, LONG sampleRate, int bits, LONG bufferLength);

  // The process's device set.
  static CDXDeviceSet& Get();

  // Opens the set from the configuration: devices enumerated and paired, the profiler's first
  // run, the configured format checked (the user may disable refusing devices) and applied with
  // its fall-back to 44.1 kHz / 16 bits, buffers sized from the latency. Without an Fs key the
  // devices' own rate (a JACK server's) is the configured one. 0x8CA00006 without devices or
  // without a configured playback device.
  HRESULT Open();
  // Every device's block back to the core, the scratch buffers freed.
  HRESULT Close();
  // Streaming stopped, devices closed and freed.
  void Terminate();
  // Opens and closes every mapped device with the format; a stereo device that refuses may
  // switch to mono when allowed (*switched). The last refusal: 0x8CA00020 for a bad format.
  HRESULT TestFormat(LONG rate, int bits, BOOL monoFallback, BOOL* switched);
  // The configured format tested with the mono fall-back. Refusing devices are listed in the
  // bad-format dialog: "Deaktivieren" clears their use flags and answers 1 (enumerate again).
  HRESULT CheckFormats();
  HRESULT OpenDefaultDevices();
  // Re-formats every device when the format changes (stopping and restarting a streaming set);
  // the test's result.
  HRESULT ApplyFormat(LONG rate, int bits);
  void SetFormat(LONG rate, int bits);
  // Buffer bytes and the minimum buffer count for the configured latency over every card.
  void ComputeBufferSize(LONG* bytes, int* minimumBuffers);
  // Blocks of every device for the current format and latency, and the scratch buffers.
  HRESULT AllocateBuffers();
  // Frames per buffer: the latency rounded down to the card's granularity, at least one granule,
  // below a sixth of the file system's cache buffer.
  void ComputePeriod();
  LONG GetLatencyMsec(int output) const;
  // The configuration was saved: buffers, formats and the play document follow it. E_UNEXPECTED
  // unless idle.
  HRESULT ApplyConfiguration();

  // Makes `count` output devices (closing and freeing the old ones), all disabled.
  HRESULT CreateOutputs(int count);
  int GetOutputCount() const { return static_cast<int>(m_outputs.size()); }
  CWaveOutDev* GetOutput(int i) const { return m_outputs[static_cast<std::size_t>(i)].get(); }

  HRESULT SetOutputEnabled(int output, BOOL enabled);

  // Record devices, one per input map entry (one with a single driver), all unused.
  HRESULT CreateInputs(int count);
  int GetInputDeviceCount() const { return static_cast<int>(m_inputDevs.size()); }
  CWaveInDev* GetInputDevice(int i) const { return m_inputDevs[static_cast<std::size_t>(i)].get(); }
  // The record path marks the inputs it records or monitors; only those open.
  HRESULT SetInputUsed(int input, BOOL used);
  // Opens every used input paused; ChooseDevices primes their buffers once the period is known.
  // *last: the last input opened.
  HRESULT OpenInputs(int* last);
  HRESULT CloseInputs();
  // The record side: the recorder of the running graph (null: the engine's active one), the
  // inputs enabled by index (E_INVALIDARG outside them) and their count.
  void SetRecorder(CRecorder* recorder) { m_pRecorder = recorder; }
  CRecorder* GetRecorder() const;
  HRESULT EnableInputDevice(int index, BOOL on);
  int GetEnabledInputCount() const;
  // One filled buffer of an input device, cut to the recorder's stretches and written; nothing
  // unless streaming with a started recorder.
  HRESULT ProcessInputBuffer(int device, int buffer);
  // Every filled input buffer (the oldest first, at most the record buffer count a device) is
  // processed and handed back to its device while that runs; the pass and the stop call it.
  // failIfStopped: E_FAIL, nothing processed, when a device still takes buffers back while the
  // set does not stream.
  HRESULT ServiceInputs(BOOL failIfStopped = FALSE);
  // Every opened input's ring reset, its position at the set's, its buffers sized, prepared and
  // queued.
  HRESULT PrimeInputBuffers();
  // The profile of a configured device (index modulo their number); the default profile for a
  // negative index or none configured.
  const CDeviceProfile& GetDeviceConfig(int index) const;
  // The running input position of a device (timeline samples; the loop followed).
  LONG GetInputPosition(int device) const;
  // Opens every enabled output paused; the timing output with the buffer event. *last: the last
  // output opened.
  HRESULT OpenOutputs(int* last);
  // Counters reset, headers sized to the frames per buffer and prepared, running flags set.
  HRESULT PrepareOutputs();
  // Converts one float block into output i's current buffer and submits the buffer once full.
  HRESULT DeliverOutputBlock(int output, IMediaSample* sample);
  HRESULT DeliverOutputBlock(int output, float* data, LONG samples, BOOL silence);
  // Reset, unprepare, close; stops at the first failure.
  HRESULT CloseOutputs();

  // Streaming: idle (0), prepared (1), streaming (2).
  HRESULT Prepare(BOOL withRecord = FALSE);
  // Opens both sides (record first with OpenInputFirst), chooses the devices that drive the
  // position (with both chosen the period is computed again) and then prepares both sides' buffers
  // to that period; S_FALSE unless both a playback and a record device were chosen.
  HRESULT ChooseDevices();
  HRESULT StartStreaming(BOOL notify);
  // The sequencer hears the stop.
  HRESULT StopNotify();
  HRESULT StopStreaming();
  int GetState() const { return m_nState; }

  HRESULT SetLoop(LONG from, LONG thru);
  HRESULT GetLoop(LONG* from, LONG* thru) const;
  // The sync flag is stored with every call, also when the objects stay the same.
  void SetTimingCallbacks(CAudTimeAdvise* advise, DWORD adviseCompanion, CAudTimeMaster* master,
                          DWORD masterCompanion, BOOL sync);
  void SetPosition(LONG position);
  LONG GetPosition();

  // Passes per measurement from the rate and the buffer length (clamped to 1 .. 8).
  void PrepareSync();
  int GetPassesPerMeasurement() const { return m_nPassesPerMeasurement; }
  int GetPassesPerQuarter() const { return m_nPassesPerQuarter; }
  // The audio pass's two calls: the returned buffers are serviced; the position moves on and
  // the sequencer hears the time about four times a second.
  void PassBegin();
  void PassEnd();
  // Extra samples to render this block (scrubbing or following a time master) and the drift.
  void GetRateCorrection(LONG blockLength, LONG* extra, LONG* drift, BOOL perPass);
  void AddDriftSample(LONG samples);
  void SetScrubTarget(LONG target) { m_nScrubTarget = target; }
  double GetScrubSpeed() const { return m_dScrubSpeed; }
  // The playback device that drives the position (-1: none chosen).
  int GetOutputIndex() const { return m_nOutputIndex; }
  int GetInputIndex() const { return m_nInputIndex; }

  // Blocks (or their parts) dropped because their buffer was still at the driver.
  LONG GetDroppedBlocks() const { return m_nDropped; }
  // Since the last PassBegin, a buffer went to the timing output after every one handed over
  // before it had come back: the device played silence until it came, wherever the pass was held.
  BOOL RanDrySincePassBegin() const { return m_bRanDry.load(std::memory_order_relaxed) ? TRUE : FALSE; }

  CWaveDeviceTable m_table;
  std::vector<BOOL> m_enabled;
  std::vector<DWORD> m_writeOffset;
  std::vector<LONG> m_devicePosition;
  int m_nEnabled = 0;
  int m_nOpened = 0;
  int m_nTimingOutput = -1;
  LONG m_nFramesPerBuffer = 0;
  LONG m_nPosition = 0;
  int m_nDriverId = 0;
  BOOL m_bSingleDriver = FALSE;
  BOOL m_bDither = FALSE;
  // Packing of deep samples in 32-bit words: 2 or 4 shift them to the top of the word.
  int m_nPacking = 0;
  WORD m_nRecBufFill = 0;
  BOOL m_bSyncFlag = FALSE;
  int m_nSmpteMode = 0;
  double m_dScrubSpeed = 1.0;
  LONG m_nSampleRate = 44100;
  LONG m_nBufferLength = 2048;
  int m_nOutputBufferCount = 4;
  float m_fTimingOffsetMsec = 0.0f;
  int m_nSyncDivisor = 8;
  int m_nSyncMaxDriftMsec = 2;
  int m_nBits = 16;
  int m_nLatencyMsec = 100;
  int m_nWaveInId = 0;
  int m_nWaveInBuffers = 8;
  BOOL m_bOpenInputFirst = FALSE;
  int m_nAuxBuses = 0;
  int m_nVirtualMains = 0;
  LONG m_nBufferBytes = 8192;
  int m_nMinimumBuffers = 2;
  std::vector<BOOL> m_inputUsed;
  int m_nOpenedInputs = 0;
  // Page-locked scratch of (buffer bytes / minimum buffers) x 8 bytes each; the first holds a
  // stretched or reversed block on its way to the device.
  CLockedMemBuf m_scratchBufs[3];
  std::vector<int> m_badOutputs;
  std::vector<int> m_badInputs;

 private:
  bool StretchMode() const;
  HRESULT Submit(int output, CWaveOutDev* device, WaveCoreBlock* block, LONG frames);
  void StartBlock(CWaveDev* device, BOOL notify, DWORD now);
  std::vector<std::unique_ptr<CWaveOutDev>> m_outputs;
  std::vector<std::unique_ptr<CWaveInDev>> m_inputDevs;
  std::vector<LONG> m_inputPosition;
  int m_nInputLoopPasses = 0;
  CRecorder* m_pRecorder = nullptr;
  WaveCoreBlock* m_pTestBlock = nullptr;
  int m_nInputIndex = -1;
  int m_nState = 0;
  int m_nOutputIndex = -1;
  LONG m_nLoopFrom = -1;
  LONG m_nLoopThru = -1;
  LONG m_nPassPosition = 0;
  CAudTimeAdvise* m_pTimeAdvise = nullptr;
  CAudTimeMaster* m_pTimeMaster = nullptr;
  DWORD m_dwAdviseCompanion = 0;
  DWORD m_dwMasterCompanion = 0;
  BOOL m_bNotifyAtStart = FALSE;
  int m_nPassesPerMeasurement = 2;
  int m_nPassesPerQuarter = 2;
  LONG m_nSyncBufferLength = 0;
  LONG m_nRateNumerator = 0;
  LONG m_nRateDenominator = 0;
  BOOL m_bBurstSeen = FALSE;
  LONG m_nLastCorrection = 0;
  LONG m_nLastDrift = 0;
  LONG m_nScrubTarget = 0;
  int m_nTicks = 0;
  std::recursive_mutex m_first;
  std::recursive_mutex m_second;
  LONG m_nDropped = 0;
  std::atomic<bool> m_bRanDry{false};
};

// The wave profiler's default format (PCM of the rate, channels and sample size); the device set
// takes rate and bits, and its frames per buffer become 64512 / block align.
void SetDefaultWaveFormat(LONG rate, int channels, int bits, int bytesPerSample);
const WAVEFORMATEX& GetDefaultWaveFormat();
