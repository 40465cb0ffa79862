// CMainMixer: the mixer of one virtual bus. Track inputs (pin number = track number), aux returns
// (-1 - aux bus) and preview inputs (below) are summed into one float block with each input's
// volume, pan or balance and mute from the mixer's parameter collection, the track's solo, and
// for 16-bit track inputs its trim and phase. Blocks are cut at envelope points; gain jumps are
// smoothed with the de-zipper ramp.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "audio/mix/parammixer.h"

class CMainMixer final : public CParamAudioMixer {
 public:
  // One reference on the new mixer's IBaseFilter.
  static HRESULT Create(CMixerGraph* graph, int bus, IBaseFilter** out);
  CMainMixer(CMixerGraph* graph, int bus, HRESULT* result);

  HRESULT AddInputPin(LPCWSTR baseName, int number) override;
  HRESULT MixBlock(IMediaSample** out) override;
  HRESULT CheckInputType(int number, const CMediaType* type) override;
  HRESULT CheckOutputType(const CMediaType* type) override;
  int GetInputChannelCount(int number) override { return number < 0 ? 2 : 1; }
  HRESULT Pause() override;

  HRESULT RegisterInputParams(int number);
  HRESULT AddPreviewInput(LPCWSTR baseName, int streamId);
  int NextPreviewPinNumber() const;
  HRESULT RemovePreviewInput(int streamId);
  // The input of a preview stream; null when it has none.
  CAudioMixerIPin* FindPreviewInput(int streamId) const {
    auto it = m_previews.find(streamId);
    return it != m_previews.end() ? FindInputPin(it->second) : nullptr;
  }
  HRESULT RemoveAllPreviewInputs();
  HRESULT RefreshParams();

 private:
  // An input of the block being mixed and what its segments need, looked up once per block.
  struct Active {
    CAudioMixerIPin* pin;
    const BYTE* data;
    bool stereo;
    bool isFloat;
    int inChannels;
    bool skip;       // a track input without a track
    HRESULT lookup;  // the parameter lookup's answer
    int params;      // the first parameter's index
    CMixerGraph::TrackMix track;
  };
  void PrepareInput(Active* input);
  // The input's first parameter: the pin's last answer while neither the collection's layout nor
  // the mixer's lookup epoch changed.
  HRESULT FindInputParams(CAudioMixerIPin* pin, DWORD* first);
  // Mixes one input over frames [offset, offset + seg) of the block; S_OK, or the parameter
  // lookup's answer when the input's parameters cannot be found.
  HRESULT MixInput(const Active& input, int offset, int seg, int outChannels, float* out, bool& first,
                   int rampUsec, LONG rate, const kv::audio::CAudParamCollection::BlockCall* call);
  bool IsAuxReturn(int number) const { return number < 0 && number >= -GetAux(); }
  bool IsPreview(int number) const { return number < -GetAux(); }
  int GetAux() const { return m_graph != nullptr ? m_graph->GetAuxBusCount() : 0; }

  int m_bus;
  BOOL m_noRamp = FALSE;
  // Raised when containers may have been renumbered (parameters refreshed, the transport paused).
  std::atomic<std::uint32_t> m_lookupEpoch{0};
  std::map<int, int> m_previews;
  std::vector<Active> m_active;
};
