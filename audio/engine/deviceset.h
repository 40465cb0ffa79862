// CDXDeviceSet: the engine's one device set (open devices, stream state, position, rate
// correction). The scrubbing flag and the stream figures are read from any thread without a lock;
// the output devices, their maps and the delivery of mixed blocks into their wave buffers live in
// the one object that Get returns.
//
// Locks: the first section guards delivery and the device choice; opening and closing take the
// first, then the second.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "audio/engine/wavedevices.h"
#include "platform/win/types.h"

struct IMediaSample;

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

  // Makes `count` output devices (closing and freeing the old ones), all disabled.
  HRESULT CreateOutputs(int count);
  int GetOutputCount() const { return static_cast<int>(m_outputs.size()); }
  CWaveOutDev* GetOutput(int i) const { return m_outputs[static_cast<std::size_t>(i)].get(); }

  HRESULT SetOutputEnabled(int output, BOOL enabled);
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

  // Blocks (or their parts) dropped because their buffer was still at the driver.
  LONG GetDroppedBlocks() const { return m_nDropped; }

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
  BOOL m_bTimeAdviseSink = FALSE;
  BOOL m_bTimeMaster = FALSE;
  BOOL m_bSyncFlag = FALSE;
  int m_nSmpteMode = 0;
  double m_dScrubSpeed = 1.0;
  std::vector<float> m_scratch;

 private:
  bool StretchMode() const;
  HRESULT Submit(int output, CWaveOutDev* device, WaveCoreBlock* block, LONG frames);
  std::vector<std::unique_ptr<CWaveOutDev>> m_outputs;
  std::recursive_mutex m_first;
  std::recursive_mutex m_second;
  LONG m_nDropped = 0;
};
