#include "audio/mix/parammixer.h"

using kv::audio::CAudParamCollection;

CParamAudioMixer::CParamAudioMixer(const char* name, CMixerGraph* graph, REFCLSID clsid, HRESULT* result)
    : CBaseAudioMixer(name, graph, clsid) {
  IAudParamCollection* face = nullptr;
  const HRESULT hr = CAudParamCollection::Create(GetOwner(), graph != nullptr ? graph->GetDocument() : nullptr, &face);
  if (FAILED(hr) || face == nullptr) {
    if (result != nullptr) *result = E_OUTOFMEMORY;
    return;
  }
  m_params = static_cast<CAudParamCollection*>(face);
  m_params->FollowGraphDocument(graph);
}

CParamAudioMixer::~CParamAudioMixer() {
  // The inner object's own reference; the one through its face went with ReleaseParams.
  if (m_params != nullptr) m_params->GetInner()->Release();
}

HRESULT CParamAudioMixer::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  HRESULT hr = CBaseAudioMixer::NonDelegatingQueryInterface(iid, ppv);
  if (SUCCEEDED(hr) || m_params == nullptr) return hr;
  return m_params->GetInner()->QueryInterface(iid, ppv);
}

HRESULT CParamAudioMixer::ReleaseParams() {
  if (m_params == nullptr || m_paramsReleased) return S_OK;
  const HRESULT hr = m_params->RemoveAllParams();
  m_paramsReleased = true;
  Release();
  return hr;
}
