// CParamAudioMixer: a mixer that owns an aggregated parameter collection, answering its faces
// as its own. Creating the collection takes a reference on the mixer (its outer object), which
// ReleaseParams gives back before the graph lets go of the filter.
#pragma once

#include <new>

#include "audio/mix/basemixer.h"
#include "audio/mix/paramcollection.h"

class CParamAudioMixer : public CBaseAudioMixer {
 public:
  // A collection that cannot be made sets *result to E_OUTOFMEMORY.
  CParamAudioMixer(const char* name, CMixerGraph* graph, REFCLSID clsid, HRESULT* result);
  ~CParamAudioMixer() override;

  // The filter's own interfaces, then the collection's.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  // Removes every parameter and gives back the collection's reference on the mixer.
  virtual HRESULT ReleaseParams();
  kv::audio::CAudParamCollection* Params() const { return m_params; }

 protected:
  kv::audio::CAudParamCollection* m_params = nullptr;

 private:
  bool m_paramsReleased = false;
};

// Makes a mixer (constructor: graph, number, out HRESULT); *made and *out hold it with one
// reference on success. Failures are the engine's last error.
template <class Mixer>
HRESULT CreateMixerFilter(CMixerGraph* graph, int number, IBaseFilter** out, Mixer** made) {
  if (graph == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  HRESULT hr = S_OK;
  auto* mixer = new (std::nothrow) Mixer(graph, number, &hr);
  if (mixer == nullptr) hr = E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete mixer;
    return kv::audio::StoreAudError(hr);
  }
  mixer->NonDelegatingAddRef();
  *out = mixer;
  *made = mixer;
  return S_OK;
}
