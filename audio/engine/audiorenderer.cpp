#include "audio/engine/audiorenderer.h"

#include <string>

#include "audio/base/audapi.h"
#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/vumeter.h"

namespace {

std::u16string PinName(int index) {
  const std::string text = "In" + std::to_string(index);
  return std::u16string(text.begin(), text.end());
}

}  // namespace

CAudioRenderPin::CAudioRenderPin(CAudioRenderer* renderer, int index, BOOL extra, HRESULT* result)
    : CBaseInputPin("audio renderer input", renderer, &renderer->m_lock, result, PinName(index).c_str()),
      m_pRenderer(renderer),
      m_nIndex(index),
      m_bExtra(extra) {
  int frameMs = 40;
  if (CDXConfig* config = CAudExtension::GetConfig()) frameMs = config->m_nMeterFrameSizeMS;
  HRESULT hr = S_OK;
  m_pMeter = new (std::nothrow) CVUMeterServer(static_cast<DWORD>(frameMs * 10000), 0, TIME_FORMAT_MEDIA_TIME, nullptr, &hr);
  if (m_pMeter == nullptr) hr = E_OUTOFMEMORY;
  if (m_pMeter != nullptr) m_pMeter->NonDelegatingAddRef();
  if (FAILED(hr) && result != nullptr) *result = hr;
}

CAudioRenderPin::~CAudioRenderPin() {
  if (m_pMeter != nullptr) m_pMeter->NonDelegatingRelease();
}

HRESULT CAudioRenderPin::CheckMediaType(const CMediaType* type) {
  if (type == nullptr || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx ||
      type->pbFormat == nullptr || type->cbFormat < sizeof(WAVEFORMATEX) || !type->bFixedSizeSamples ||
      type->bTemporalCompression) {
    return E_INVALIDARG;
  }
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
  if (wave->wFormatTag != WAVE_FORMAT_IEEE_FLOAT || wave->wBitsPerSample != 32) return E_INVALIDARG;
  return S_OK;
}

HRESULT CAudioRenderPin::Active() { return AttachMeterClock(m_pRenderer, m_pMeter); }

HRESULT CAudioRenderPin::SetMediaType(const CMediaType* type) {
  CAutoLock lock(&m_pRenderer->m_lock);
  const HRESULT hr = CBaseInputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  return m_pMeter != nullptr ? m_pMeter->SetMediaType(type) : S_OK;
}

HRESULT CAudioRenderPin::CompleteConnect(IPin* pin) {
  const HRESULT hr = CBaseInputPin::CompleteConnect(pin);
  if (FAILED(hr)) return hr;
  if (!m_bExtra) CDXDeviceSet::Get().SetOutputEnabled(m_nIndex, TRUE);
  return S_OK;
}

HRESULT CAudioRenderPin::BreakConnect() {
  if (IsConnected()) {
    if (!m_pRenderer->IsStopped()) return VFW_E_NOT_STOPPED;
    m_pRenderer->m_bEndOfStream = FALSE;
    m_pRenderer->m_bEndOfStreamSent = FALSE;
  }
  const HRESULT hr = CBaseInputPin::BreakConnect();
  if (!m_bExtra && (m_pRenderer->m_pGraph == nullptr || !m_pRenderer->m_pGraph->IsInactive())) {
    CDXDeviceSet::Get().SetOutputEnabled(m_nIndex, FALSE);
  }
  return hr;
}

HRESULT CAudioRenderPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  CAutoLock lock(&m_pRenderer->m_lock);
  if (m_pAllocator == nullptr) {
    if (m_pRenderer->m_pGraph == nullptr || FAILED(m_pRenderer->m_pGraph->GetAllocator(&m_pAllocator)) ||
        m_pAllocator == nullptr) {
      *allocator = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  m_pAllocator->AddRef();
  *allocator = m_pAllocator;
  return S_OK;
}

HRESULT CAudioRenderPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  if (m_pMeter != nullptr) m_pMeter->Feed(sample);
  HRESULT hr = S_OK;
  {
    CAutoLock lock(&m_pRenderer->m_lock);
    if (CheckStreaming() != S_OK || m_pRenderer->m_bEndOfStream) return _theAudHR = E_UNEXPECTED;
    if (!m_bExtra) {
      sample->AddRef();
      hr = CDXDeviceSet::Get().DeliverOutputBlock(m_nIndex, sample);
      sample->Release();
      if (FAILED(hr)) _theAudHR = hr;
    }
    if (SUCCEEDED(hr)) {
      if (m_bExpected && !m_bReceived) --m_pRenderer->m_nPending;
      m_bReceived = TRUE;
    }
  }
  return hr;
}

HRESULT CAudioRenderPin::EndOfStream() {
  CAutoLock lock(&m_pRenderer->m_lock);
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  m_pRenderer->OnEndOfStream();
  return CBaseInputPin::EndOfStream();
}

HRESULT CAudioRenderPin::BeginFlush() {
  CAutoLock lock(&m_pRenderer->m_lock);
  m_pRenderer->m_bEndOfStream = FALSE;
  m_pRenderer->m_bEndOfStreamSent = FALSE;
  return CBaseInputPin::BeginFlush();
}

HRESULT CAudioRenderPin::EndFlush() {
  CAutoLock lock(&m_pRenderer->m_lock);
  return CBaseInputPin::EndFlush();
}

CAudioRenderer::CAudioRenderer(CFilterGraph* graph, HRESULT* result)
    : CBaseFilter("audio renderer", nullptr, &m_lock, CLSID_AudioRenderer), m_pGraph(graph) {
  const int outputs = CDXDeviceSet::Get().GetOutputCount();
  for (int i = 0; i <= outputs; ++i) {
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) CAudioRenderPin(this, i, i == outputs ? TRUE : FALSE, &hr);
    if (pin == nullptr || FAILED(hr)) {
      delete pin;
      if (result != nullptr) *result = E_OUTOFMEMORY;
      return;
    }
    m_pins.push_back(pin);
  }
}

CAudioRenderer::~CAudioRenderer() {
  m_bRunning = FALSE;
  for (CAudioRenderPin* pin : m_pins) delete pin;
  m_pins.clear();
}

CBasePin* CAudioRenderer::GetPin(int n) {
  if (n < 0 || n >= GetPinCount()) return nullptr;
  return m_pins[static_cast<std::size_t>(n)];
}

CAudioRenderPin* CAudioRenderer::GetDefaultInput() {
  CAutoLock lock(&m_lock);
  const int outputs = CDXDeviceSet::Get().GetOutputCount();
  for (CAudioRenderPin* pin : m_pins) {
    if (pin->GetIndex() >= outputs && pin->IsExtra() && !pin->IsConnected()) return pin;
  }
  HRESULT hr = S_OK;
  auto* pin = new (std::nothrow) CAudioRenderPin(this, GetPinCount(), TRUE, &hr);
  if (pin == nullptr || FAILED(hr)) {
    delete pin;
    return nullptr;
  }
  m_pins.push_back(pin);
  return pin;
}

HRESULT CAudioRenderer::Pause() {
  CAutoLock lock(&m_lock);
  if (m_State == State_Paused) return S_OK;
  const bool fromStopped = m_State == State_Stopped;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  m_bRunning = FALSE;
  m_bEndOfStreamSent = FALSE;
  if (fromStopped) {
    for (CAudioRenderPin* pin : m_pins) {
      if (!pin->IsConnected() || pin->IsExtra() || pin->GetPinAllocator() == nullptr) continue;
      hr = pin->GetPinAllocator()->Commit();
      if (FAILED(hr)) return _theAudHR = hr;
    }
  }
  return S_OK;
}

HRESULT CAudioRenderer::Run(REFERENCE_TIME start) {
  {
    CAutoLock lock(&m_lock);
    if (m_State == State_Running) return S_OK;
    const HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
  }
  if (!m_bRunning) {
    m_bRunning = TRUE;
    m_bEndOfStreamSent = FALSE;
  }
  return S_OK;
}

HRESULT CAudioRenderer::Stop() {
  CAutoLock lock(&m_lock);
  if (m_State == State_Stopped) return S_OK;
  HRESULT hr = CBaseFilter::Stop();
  if (FAILED(hr)) return hr;
  for (CAudioRenderPin* pin : m_pins) {
    if (!pin->IsConnected() || pin->IsExtra() || pin->GetPinAllocator() == nullptr) continue;
    hr = pin->GetPinAllocator()->Decommit();
    if (FAILED(hr)) return _theAudHR = hr;
  }
  m_bRunning = FALSE;
  m_bEndOfStream = FALSE;
  m_bEndOfStreamSent = FALSE;
  return S_OK;
}

void CAudioRenderer::ResetPendingInputs() {
  CAutoLock lock(&m_lock);
  m_nPending = 0;
  for (CAudioRenderPin* pin : m_pins) {
    if (!pin->IsConnected() || !pin->m_bExpected) continue;
    ++m_nPending;
    pin->m_bReceived = FALSE;
  }
}

void CAudioRenderer::OnEndOfStream() {
  if (m_State == State_Stopped) return;
  m_bEndOfStream = TRUE;
  if (m_bRunning && !m_bEndOfStreamSent) {
    m_bEndOfStreamSent = TRUE;
    NotifyEvent(EC_COMPLETE, 0, 0);
  }
}
