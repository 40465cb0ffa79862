// CCore32: the hardware core over the wave interface of platform/media. A thin layer: it allocates
// the blocks, opens devices with the block's format and a callback (function or the buffer event),
// passes the interface's codes through unchanged, and does the completion accounting that the audio
// thread reads (done count, back-to-back test, completion times).
//
// The completion operations are called on the interface's callback thread or by the audio thread
// for every buffer it finds done; they allocate nothing and read only the clock.
#pragma once

#include <atomic>

#include "audio/engine/wavecore.h"

class CCore32 final : public IDXWaveCore {
 public:
  CCore32();
  ~CCore32() override;
  CCore32(const CCore32&) = delete;
  CCore32& operator=(const CCore32&) = delete;

  // Makes the core's own buffer event and run gate (until the root hands it others).
  BOOL Initialize() override;
  int GetOutputDeviceCount() override { return static_cast<int>(WaveOutGetNumDevs()); }
  int GetInputDeviceCount() override { return static_cast<int>(WaveInGetNumDevs()); }
  int GetOutputDeviceName(int device, char* buffer, int size) override;
  int GetInputDeviceName(int device, char* buffer, int size) override;

  BOOL AddOpenRef() override;
  BOOL ReleaseOpenRef() override;
  WaveCoreBlock* AllocWaveBuffers(int count, SHORT active, DWORD bytes) override;
  void FreeWaveBuffers(WaveCoreBlock* block) override;
  CoreSyncRecord* GetSyncRecord() override { return &m_sync; }
  CoreDoneRecord* GetDoneRecord() override { return &m_done; }
  CAudCoreAdvise* GetCoreAdvise() override { return &m_advise; }
  BOOL SetBufferEvents(HANDLE bufferEvent, HANDLE runGate) override;
  HANDLE GetBufferEvent(WaveCoreBlock*) override { return m_hBufferEvent; }
  HANDLE GetRunGate() override { return m_hRunGate; }
  void ResetDoneCount(DWORD) override { m_done.doneCount.store(0); }
  DWORD MeasureDmaBlockSize(WaveCoreBlock* block) override;

  UINT WaveOutGetNumDevs() override;
  MMRESULT WaveOutGetDevCaps(UINT device, WaveDevCaps* caps) override;
  MMRESULT WaveOutOpen(WaveCoreBlock* block, UINT device, DWORD flags) override;
  MMRESULT WaveOutClose(WaveCoreBlock* block) override;
  MMRESULT WaveOutPrepareHeader(WaveCoreBlock* block, int index) override;
  MMRESULT WaveOutUnprepareHeader(WaveCoreBlock* block, int index) override;
  MMRESULT WaveOutWrite(WaveCoreBlock* block, int index) override;
  MMRESULT WaveOutPause(WaveCoreBlock* block) override;
  MMRESULT WaveOutRestart(WaveCoreBlock* block) override;
  MMRESULT WaveOutReset(WaveCoreBlock* block) override;
  DWORD WaveOutGetPosition(WaveCoreBlock* block) override;
  void OnWaveOutDone(UINT message, WaveCoreBlock* block, WAVEHDR* header) override;

  UINT WaveInGetNumDevs() override;
  MMRESULT WaveInGetDevCaps(UINT device, WaveDevCaps* caps) override;
  MMRESULT WaveInOpen(WaveCoreBlock* block, UINT device, DWORD flags) override;
  MMRESULT WaveInClose(WaveCoreBlock* block) override;
  MMRESULT WaveInPrepareHeader(WaveCoreBlock* block, int index) override;
  MMRESULT WaveInUnprepareHeader(WaveCoreBlock* block, int index) override;
  MMRESULT WaveInAddBuffer(WaveCoreBlock* block, int index) override;
  MMRESULT WaveInPause(WaveCoreBlock*) override { return MMSYSERR_NOERROR; }
  MMRESULT WaveInStart(WaveCoreBlock* block) override;
  MMRESULT WaveInStop(WaveCoreBlock* block) override;
  MMRESULT WaveInReset(WaveCoreBlock* block) override;
  DWORD WaveInGetPosition(WaveCoreBlock* block) override;
  void OnWaveInData(UINT message, WaveCoreBlock* block, WAVEHDR* header) override;

  int GetOpenCount() const { return m_nOpen; }

  // The most frequent of the measurements, the smallest among equals; 0 for none.
  static DWORD MostFrequent(DWORD* values, int count);

 private:
  class Advise final : public CAudCoreAdvise {
   public:
    explicit Advise(CCore32* core) : m_pCore(core) {}
    BOOL RequestStart() override;
    CoreSyncRecord* SetSyncValue(DWORD value) override;

   private:
    CCore32* m_pCore;
  };

  MMRESULT Open(bool output, WaveCoreBlock* block, UINT device, DWORD flags);
  MMRESULT Close(bool output, WaveCoreBlock* block);

  CoreSyncRecord m_sync{};
  CoreDoneRecord m_done{};
  HANDLE m_hBufferEvent = nullptr;
  // The run gate that the advise object opens.
  HANDLE m_hRunGate = nullptr;
  int m_nOpen = 0;
  HANDLE m_hOwnBufferEvent = nullptr;
  HANDLE m_hOwnRunGate = nullptr;
  Advise m_advise{this};
};
