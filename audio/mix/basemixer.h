// CBaseAudioMixer: the common base of the engine's mixing filters. Numbered input pins queue what
// they receive (16 places each); once no enabled input waits, the derived class mixes the head
// sample of every input into one block from the shared allocator, the block is stamped with the
// filter's stream time and delivered through the one output pin.
//
// Everything (state changes, Receive, end of stream, flushing, the mixing of a block) runs under
// the one filter lock. Samples arrive on the audio thread; nothing is allocated per block.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <vector>
#include <memory>

#include "audio/engine/mixergraph.h"
#include "audio/mix/vumeter.h"
#include "platform/media/baseclasses.h"

class CBaseAudioMixer;

extern HRESULT _theAudHR;

namespace kv::audio {
// Records a failure as the engine's last error; returns what it was given.
inline HRESULT StoreAudError(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}
}  // namespace kv::audio

// Frames of de-zipper ramp for a jump from the previous gains (k = rate x DezipperUsec / 10^6):
// |log10| of the larger gain ratio x k x 20, a previous gain below 2^-23 counting as 2^-23;
// 0 when neither channel moved more than 2^-23.
int DezipperRampFrames(double previousLeft, double previousRight, double left, double right, double k);

// A fixed ring of queued samples, each holding one reference.
class CMediaSampleFifo {
 public:
  static constexpr int kPlaces = 16;
  virtual ~CMediaSampleFifo();
  int Count() const { return m_count; }
  IMediaSample* Peek() const { return m_count > 0 ? m_places[static_cast<size_t>(m_head)] : nullptr; }
  // Takes over the caller's reference; false when full.
  bool Push(IMediaSample* sample);
  // Releases the head sample.
  void Pop();

 private:
  std::array<IMediaSample*, kPlaces> m_places{};
  int m_head = 0;
  int m_tail = 0;
  int m_count = 0;
};

class CAudioMixerIPin : public CBaseInputPin {
 public:
  CAudioMixerIPin(CBaseAudioMixer* filter, LPCWSTR name, int number, HRESULT* result);
  ~CAudioMixerIPin() override;

  int GetPinNumber() const { return m_number; }
  BOOL IsEnabled() const { return m_enabled; }
  void SetEnabled(BOOL enabled) { m_enabled = enabled; }
  BOOL HasEnded() const { return m_endOfStream; }
  IMediaSample* PeekSample() const { return m_queue.Peek(); }
  int QueuedCount() const { return m_queue.Count(); }
  // Releases the head sample; after end of stream an emptied queue ends the input.
  void PopSample();
  void FlushQueue();
  BOOL IsFloatInput() const { return m_floatInput; }
  void SetFloatInput(BOOL f) { m_floatInput = f; }
  BOOL IsMonoSource() const { return m_monoSource; }
  void SetMonoSource(BOOL m) { m_monoSource = m; }
  float* Scratch() { return m_scratch.get(); }
  // The post-gain meter has clients and a type: the input's gains are metered this block.
  bool PostGainMetered() const;
  void SetSilentThisBlock(BOOL s) { m_silentThisBlock = s; }
  CVUMeterServer* InputMeter() const { return m_inputMeter; }
  CVUMeterServer* PostGainMeter() const { return m_postGainMeter; }
  HRESULT AllocScratch(LONG bytes);
  void FreeScratch() { m_scratch.reset(); }

  double prevLeftGain = 0.0;
  double prevRightGain = 0.0;
  // A mixer's last lookup of this input's first parameter, good while the key it was made under
  // stays the same.
  std::uint64_t paramKey = ~std::uint64_t{0};
  DWORD paramFirst = 0;

  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT Active() override;
  HRESULT Disconnect() override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;

 private:
  CBaseAudioMixer* m_mixer;
  int m_number;
  CMediaSampleFifo m_queue;
  BOOL m_endOfStream = FALSE;
  BOOL m_enabled = TRUE;
  CVUMeterServer* m_inputMeter = nullptr;
  CVUMeterServer* m_postGainMeter = nullptr;
  std::unique_ptr<float[]> m_scratch;
  BOOL m_silentThisBlock = FALSE;
  BOOL m_floatInput = TRUE;
  BOOL m_monoSource = FALSE;
};

class CAudioMixerOPin : public CBaseOutputPin {
 public:
  CAudioMixerOPin(CBaseAudioMixer* filter, HRESULT* result);
  ~CAudioMixerOPin() override;

  CVUMeterServer* OutputMeter() const { return m_meter; }
  // The type the pin had before the last SetMediaType (no major type at first).
  const CMediaType& PreviousMediaType() const { return m_previous; }

  HRESULT Disconnect() override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT Active() override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT InitAllocator(IMemAllocator** allocator) override;

 private:
  CBaseAudioMixer* m_mixer;
  CVUMeterServer* m_meter = nullptr;
  CMediaType m_previous;
};

class CBaseAudioMixer : public CCritSec, public CBaseFilter {
 public:
  CBaseAudioMixer(const char* name, CMixerGraph* graph, REFCLSID clsid);
  ~CBaseAudioMixer() override;

  int GetPinCount() override { return static_cast<int>(m_inputs.size()) + 1; }
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  virtual HRESULT CheckConnectionTypes();
  // S_FALSE when the number is taken; the pin is named after the base name's first 10 characters.
  virtual HRESULT AddInputPin(LPCWSTR baseName, int number);
  virtual HRESULT MixBlock(IMediaSample** out) = 0;
  virtual HRESULT CheckInputType(int number, const CMediaType* type) = 0;
  virtual HRESULT CheckOutputType(const CMediaType* type) = 0;
  virtual int GetInputChannelCount(int number) = 0;
  virtual HRESULT GetOutputBlock(IMediaSample** out);
  virtual HRESULT SyncToTransport();
  virtual HRESULT FlushInputsLocked();
  virtual HRESULT ProcessBlock();
  virtual HRESULT AcceptInputType(int number, const CMediaType* type);
  virtual HRESULT AcceptOutputType(const CMediaType* type);
  virtual HRESULT OnOutputTypeSet(const CMediaType* type);
  virtual HRESULT BeginFlushInputs();
  virtual HRESULT EndFlushInputs();
  virtual HRESULT FlushInputs();
  virtual HRESULT OnInputEndOfStream(int number);
  virtual HRESULT DecideOutputBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);

  void SetStreamTime(REFERENCE_TIME t) { m_streamTime = t; }
  REFERENCE_TIME GetStreamTime() const { return m_streamTime; }
  void SetInputsEnabled(BOOL enabled);
  BOOL HasEnabledInput() const;
  HRESULT IsInputWaiting(int position) const;
  CAudioMixerIPin* FindInputPin(int number) const;
  HRESULT ResetMeters();
  CAudioMixerOPin* OutputPin() { return &m_output; }
  CMixerGraph* Graph() const { return m_graph; }
  REFCLSID ClassId() const { return m_clsid; }
  const std::map<int, CAudioMixerIPin*>& Inputs() const { return m_inputs; }
  // The same pins in number order, for the walks of every block.
  const std::vector<CAudioMixerIPin*>& InputList() const { return m_inputList; }
  // The wave format of a pin's type; null without one.
  static const WAVEFORMATEX* WaveOf(const CMediaType& type) {
    return type.Format() != nullptr ? reinterpret_cast<const WAVEFORMATEX*>(type.Format()) : nullptr;
  }

 protected:
  // Adds the output format's block to the stream time.
  void AdvanceStreamTime(LONG bytes);
  // Not while scrubbing: a start at or past the loop end moves back by whole loop lengths, and the
  // stream time follows.
  void WrapAtLoop(LONGLONG* start, LONG rate);

  CMixerGraph* m_graph;
  CLSID m_clsid;
  std::map<int, CAudioMixerIPin*> m_inputs;
  std::vector<CAudioMixerIPin*> m_inputList;
  CAudioMixerOPin m_output;
  BOOL m_endOfStreamSent = FALSE;
  REFERENCE_TIME m_streamTime = 0;
  REFERENCE_TIME m_runStart = 0;
  // An input that ended inside a block passes end of stream on only after the block left.
  bool m_inBlock = false;
  bool m_endPending = false;
  // Where the last waiting input stood in the list.
  std::size_t m_waitHint = 0;
};
