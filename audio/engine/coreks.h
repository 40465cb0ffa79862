// CCoreKS: the hardware core over kernel streaming (ksdevice.h). Its devices are stereo pairs of
// the render and capture filters' channels; all pairs of one filter share the filter's pin, which
// submits a buffer once every pair opened on it has written it. Completion is polled: the audio
// thread waits on the pin buffer's event and calls the done operations itself.
#pragma once

#include "audio/engine/ksdevice.h"
#include "audio/engine/wavecore.h"
#include "base/collections.h"

struct KsStereoPair {
  CKsFilter* filter;
  int firstChannel;
  int channels;
};

// The pair of a stereo block on a pin of more than two channels: the block's frames are then the
// pin's, of which it owns two channels. Null for any other block.
const KsStereoPair* WideKsPair(const WaveCoreBlock* block);

class CCoreKS final : public IDXWaveCore {
 public:
  CCoreKS();
  ~CCoreKS() override;
  CCoreKS(const CCoreKS&) = delete;
  CCoreKS& operator=(const CCoreKS&) = delete;

  // Builds the pair lists; a system without kernel streaming leaves them empty and still succeeds.
  BOOL Initialize() override;
  HRESULT Start();
  int GetOutputDeviceCount() override { return static_cast<int>(WaveOutGetNumDevs()); }
  int GetInputDeviceCount() override { return static_cast<int>(WaveInGetNumDevs()); }
  int GetOutputDeviceName(int device, char* buffer, int size) override;
  int GetInputDeviceName(int device, char* buffer, int size) override;

  BOOL AddOpenRef() override { return TRUE; }
  BOOL ReleaseOpenRef() override { return FALSE; }
  WaveCoreBlock* AllocWaveBuffers(int count, SHORT active, DWORD bytes) override;
  void FreeWaveBuffers(WaveCoreBlock* block) override;
  CoreSyncRecord* GetSyncRecord() override { return &m_sync; }
  CoreDoneRecord* GetDoneRecord() override { return &m_done; }
  CAudCoreAdvise* GetCoreAdvise() override { return &m_advise; }
  BOOL SetBufferEvents(HANDLE, HANDLE) override { return TRUE; }
  HANDLE GetBufferEvent(WaveCoreBlock* block) override;
  HANDLE GetRunGate() override { return m_hRunGate; }
  void ResetDoneCount(DWORD) override { m_done.doneCount.store(0); }
  DWORD MeasureDmaBlockSize(WaveCoreBlock* block) override;

  UINT WaveOutGetNumDevs() override { return static_cast<UINT>(m_renderPairs.GetCount()); }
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

  UINT WaveInGetNumDevs() override { return static_cast<UINT>(m_capturePairs.GetCount()); }
  MMRESULT WaveInGetDevCaps(UINT device, WaveDevCaps* caps) override;
  MMRESULT WaveInOpen(WaveCoreBlock* block, UINT device, DWORD flags) override;
  MMRESULT WaveInClose(WaveCoreBlock* block) override;
  MMRESULT WaveInPrepareHeader(WaveCoreBlock* block, int index) override;
  MMRESULT WaveInUnprepareHeader(WaveCoreBlock* block, int index) override;
  MMRESULT WaveInAddBuffer(WaveCoreBlock* block, int index) override;
  MMRESULT WaveInPause(WaveCoreBlock* block) override;
  MMRESULT WaveInStart(WaveCoreBlock* block) override;
  MMRESULT WaveInStop(WaveCoreBlock* block) override;
  MMRESULT WaveInReset(WaveCoreBlock*) override { return MMSYSERR_NOERROR; }
  DWORD WaveInGetPosition(WaveCoreBlock* block) override;
  void OnWaveInData(UINT message, WaveCoreBlock* block, WAVEHDR* header) override;

  // The channel count of a record device's pin; 2 for a device beyond the list.
  int CaptureChannels(UINT device);


 private:
  class CCoreKSAdvise final : public CAudCoreAdvise {
   public:
    explicit CCoreKSAdvise(CCoreKS* core) : m_pCore(core) {}
    BOOL RequestStart() override;
    CoreSyncRecord* SetSyncValue(DWORD value) override;

   private:
    CCoreKS* m_pCore;
  };

  HRESULT AddPairs(KVArray<CKsPin*>& pins, CKsFilter* filter, KVArray<KsStereoPair*>& pairs);
  void FreePairs();
  MMRESULT GetCaps(KVArray<KsStereoPair*>& pairs, UINT device, WaveDevCaps* caps, DWORD support);
  MMRESULT Open(bool output, WaveCoreBlock* block, UINT device);
  MMRESULT Close(bool output, WaveCoreBlock* block);
  MMRESULT Write(bool output, WaveCoreBlock* block, int index);
  MMRESULT Pause(WaveCoreBlock* block);
  MMRESULT Run(WaveCoreBlock* block);
  DWORD Position(WaveCoreBlock* block);

  KVArray<KsStereoPair*> m_renderPairs{16};
  KVArray<KsStereoPair*> m_capturePairs{16};
  CoreSyncRecord m_sync{};
  CoreDoneRecord m_done{};
  HANDLE m_hRunGate = nullptr;
  CCoreKSAdvise m_advise{this};
};
