// CSubmixSend: splits one track's signal. The pass-through output hands every input sample on
// unchanged to the track's main mixer input; each send output (one per aux bus the track uses)
// delivers its own float stereo copy scaled by the send's level and pan, the track's mute and,
// after the fader, the track's volume, following automation inside the block.
//
// Everything runs under the filter lock; a send output's mixing state also under its mix lock.
#pragma once

#include <map>

#include "audio/engine/audmemalloc.h"
#include "audio/engine/mixergraph.h"
#include "audio/mix/paramcollection.h"
#include "platform/media/baseclasses.h"

class CSubmixSend;

class CSubmixSendInputPin final : public CBaseInputPin {
 public:
  CSubmixSendInputPin(CSubmixSend* filter, HRESULT* result);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT BreakConnect() override;
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  CSubmixSend* m_send;
  bool m_checking = false;
};

class CSubmixSendOutputPin final : public CBaseOutputPin {
 public:
  CSubmixSendOutputPin(CSubmixSend* filter, LPCWSTR name, bool passThrough, int channels, int auxBus,
                       HRESULT* result);
  ~CSubmixSendOutputPin() override;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  // VFW_E_NOT_CONNECTED before the send's input is connected; a mono output offers the types of
  // the pin that feeds the send.
  HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
  // Position 0: the current type once set, else the type the input's stream gives this output.
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT InitAllocator(IMemAllocator** allocator) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Notify(IBaseFilter* self, Quality q) override;

  int GetBus();
  bool IsPassThrough() const { return m_passThrough; }
  void SetChannels(int channels) { m_channels = channels; }
  void SetPostFader(BOOL post) { m_postFader = post; }
  void SetPosition(LONG sample) { m_position = sample; }
  kv::audio::CAudParamCollection* Params() const { return m_params; }

  HRESULT RegisterParams();
  HRESULT RefreshParams();
  HRESULT ReleaseParams();
  HRESULT MixSend(IMediaSample* in, IMediaSample* out, bool pcm16);

 private:
  CSubmixSend* m_send;
  bool m_passThrough;
  bool m_checking = false;
  int m_channels;
  int m_auxBus;
  BOOL m_postFader = FALSE;
  LONG m_position = 0;
  CCritSec m_mixLock;
  double m_prev[2] = {0.0, 0.0};
  BOOL m_noRamp = FALSE;
  kv::audio::CAudParamCollection* m_params = nullptr;
  bool m_paramsReleased = false;
  int m_bound[5] = {-1, -1, -1, -1, -1};
};

class CSubmixSend final : public CCritSec, public CBaseFilter {
 public:
  static HRESULT Create(CMixerGraph* graph, int track, IBaseFilter** out);
  CSubmixSend(CMixerGraph* graph, int track, HRESULT* result);
  ~CSubmixSend() override;

  HRESULT AddSendOutput(int auxBus);
  CSubmixSendOutputPin* FindOutputPin(int auxBus) const;
  CSubmixSendOutputPin* PassThrough() const { return FindOutputPin(-1); }
  CSubmixSendInputPin* InputPin() { return &m_input; }
  void SetChannelCount(int channels);
  void SetPosition(LONG sample);
  int GetTrackOutputBus() { return -1; }
  HRESULT RefreshParams();
  HRESULT ReleaseParams();

  int GetPinCount() override { return static_cast<int>(m_outputs.size()) + 1; }
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  int GetTrack() const { return m_track; }
  int GetInputChannels() const { return m_inputChannels; }
  CMixerGraph* Graph() const { return m_graph; }
  const std::map<int, CSubmixSendOutputPin*>& Outputs() const { return m_outputs; }
  void SetNotifiedAllocator(IMemAllocator* allocator);

 private:
  int m_track;
  CSubmixSendInputPin m_input;
  int m_inputChannels = 0;
  std::map<int, CSubmixSendOutputPin*> m_outputs;
  IMemAllocator* m_notified = nullptr;
  CMixerGraph* m_graph;
};
