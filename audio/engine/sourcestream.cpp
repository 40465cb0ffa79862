// The source stream base (see sourcestream.h).
#include "audio/engine/sourcestream.h"

#include <algorithm>
#include <cstring>

#include "audio/base/audevent.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/graphutils.h"
#include "audio/engine/sourcegraph.h"
#include "audio/engine/tracksource.h"

CBaseSourceStream::CBaseSourceStream(const char* objectName, CTrackSource* filter, int kind, HRESULT* result)
    : CBaseOutputPin(objectName, filter, &m_csPin, result, u"TrackSrc"), m_pSource(filter), m_nKind(kind) {}

REFERENCE_TIME CBaseSourceStream::SampleToTime(LONG sample) const {
  if (m_wfx.nSamplesPerSec == 0) return 0;
  return static_cast<REFERENCE_TIME>(sample) * 10000000 / static_cast<REFERENCE_TIME>(m_wfx.nSamplesPerSec);
}

HRESULT CBaseSourceStream::SetStartSample(LONG sample) {
  m_lStartSample = sample;
  m_rtStart = SampleToTime(sample);
  return S_OK;
}

HRESULT CBaseSourceStream::CheckMediaType(const CMediaType* type) {
  return IsValidMediaType(type, m_bFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, IsConnected() ? GetChannelCount() : 0);
}

HRESULT CBaseSourceStream::SetMediaType(const CMediaType* type) {
  HRESULT hr = CBaseOutputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  if (type->Format() == nullptr || type->FormatLength() < sizeof(WAVEFORMATEX)) return E_FAIL;
  std::memcpy(&m_wfx, type->Format(), sizeof(WAVEFORMATEX));
  m_rtStart = SampleToTime(m_lStartSample);
  return S_OK;
}

HRESULT CBaseSourceStream::GetMediaType(int position, CMediaType* type) {
  CAutoLock lock(m_pSource->FilterLock());
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  CAudDocument* document = m_pSource->Graph() != nullptr ? m_pSource->Graph()->GetDocument() : nullptr;
  return FillMediaType(type, document, m_bFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, GetChannelCount(),
                       static_cast<int>(m_wfx.nSamplesPerSec), 0);
}

HRESULT CBaseSourceStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (allocator == nullptr || request == nullptr) return _theAudHR = E_POINTER;
  CAutoLock lock(m_pSource->FilterLock());
  CSourceGraph* graph = m_pSource->Graph();
  const LONG bytes = graph != nullptr ? graph->GetDeviceBufferBytes() : 8192;
  const LONG minimum = graph != nullptr ? std::max<LONG>(graph->GetDeviceMinBuffers(), 1) : 1;
  ALLOCATOR_PROPERTIES want{1, bytes / minimum * 8 + 4 * static_cast<LONG>(m_wfx.nBlockAlign), 16, 0};
  *request = want;
  ALLOCATOR_PROPERTIES actual{};
  CAudMemAllocator* engine = nullptr;
  const HRESULT hr = IsAudMemAllocator(allocator, &engine)
                         ? engine->SetPropertiesFor(CLSID_AudTrackSourceFilter, &want, &actual)
                         : allocator->SetProperties(&want, &actual);
  if (FAILED(hr)) return _theAudHR = hr;
  if (actual.cbBuffer < want.cbBuffer) return _theAudHR = E_FAIL;
  return S_OK;
}

HRESULT CBaseSourceStream::InitAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  CSourceGraph* graph = m_pSource->Graph();
  if (graph == nullptr) return E_OUTOFMEMORY;
  return graph->GetAllocator(allocator);
}
