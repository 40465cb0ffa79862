// The track source filter (see tracksource.h).
#include "audio/engine/tracksource.h"

#include <algorithm>
#include <iterator>

#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/loopremix.h"
#include "audio/engine/sourcegraph.h"
#include "audio/engine/tracksrcstream.h"

CTrackSource::CTrackSource(CSourceGraph* graph, HRESULT* result)
    : CBaseFilter("", nullptr, &m_csFilter, CLSID_AudTrackSourceFilter), m_pGraph(graph) {
  if (result != nullptr) *result = S_OK;
}

CTrackSource::~CTrackSource() { ReleaseStreams(); }

int CTrackSource::GetPinCount() { return static_cast<int>(m_streams.size()); }

CBasePin* CTrackSource::GetPin(int n) {
  if (n < 0 || n >= static_cast<int>(m_streams.size())) return nullptr;
  return std::next(m_streams.begin(), n)->second;
}

HRESULT CTrackSource::SetDocument(CAudDocument* document) {
  if (document == nullptr) return E_POINTER;
  CAutoLock lock(&m_csFilter);
  m_pDocument = document;
  m_lLongest = 0;
  CAudEngineDocument* doc = CAudEngineDocument::From(document);
  for (const auto& [id, stream] : m_streams) {
    CAudEngineTrack* track = doc != nullptr && id >= 0 ? doc->GetTrack(id, FALSE) : nullptr;
    if (track != nullptr) m_lLongest = std::max(m_lLongest, track->GetDuration());
  }
  return S_OK;
}

HRESULT CTrackSource::AddStream(int track) {
  CAutoLock lock(&m_csFilter);
  if (m_streams.count(track) != 0) return S_FALSE;
  HRESULT hr = S_OK;
  auto* stream = new (std::nothrow) CTrackSrcStream(this, track, &hr);
  if (stream == nullptr) return _theAudHR = E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete stream;
    return _theAudHR = hr;
  }
  m_streams[track] = stream;
  return S_OK;
}

CTrackSrcStream* CTrackSource::GetStream(int track) const {
  if (track < 0) return nullptr;
  const auto it = m_streams.find(track);
  return it != m_streams.end() ? static_cast<CTrackSrcStream*>(it->second) : nullptr;
}

CBaseSourceStream* CTrackSource::FindStream(int id) const {
  const auto it = m_streams.find(id);
  return it != m_streams.end() ? it->second : nullptr;
}

HRESULT CTrackSource::AddPreviewStream(int virtualBus, int* id) {
  if (id == nullptr) return E_POINTER;
  CAutoLock lock(&m_csFilter);
  const int next = !m_streams.empty() && m_streams.begin()->first < 0 ? m_streams.begin()->first - 1 : -1;
  HRESULT hr = S_OK;
  auto* stream = new (std::nothrow) CLoopRemixStream(this, next, virtualBus, &hr);
  if (stream == nullptr) return _theAudHR = E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete stream;
    return _theAudHR = hr;
  }
  m_streams[next] = stream;
  *id = next;
  return S_OK;
}

CLoopRemixStream* CTrackSource::GetPreviewStream(int position) const {
  if (position < 0 || position >= static_cast<int>(m_streams.size())) return nullptr;
  const auto it = std::next(m_streams.begin(), position);
  return it->first < 0 ? static_cast<CLoopRemixStream*>(it->second) : nullptr;
}

int CTrackSource::CountPreviewStreams(int kind) const {
  int count = 0;
  for (const auto& [id, stream] : m_streams) {
    if (id >= 0) break;
    const auto* preview = static_cast<const CLoopRemixStream*>(stream);
    if (kind == 0 || (preview->IsEnabled() && !preview->GetFileName().empty())) ++count;
  }
  return count;
}

HRESULT CTrackSource::RemoveStream(int id) {
  CAutoLock lock(&m_csFilter);
  const auto it = m_streams.find(id);
  if (it == m_streams.end()) return S_FALSE;
  delete it->second;
  m_streams.erase(it);
  return S_OK;
}

void CTrackSource::RemoveAllPreviewStreams() {
  CAutoLock lock(&m_csFilter);
  // Preview keys are the negative ones; the last first.
  while (!m_streams.empty() && m_streams.begin()->first < 0) {
    delete m_streams.begin()->second;
    m_streams.erase(m_streams.begin());
  }
}

void CTrackSource::ReleaseStreams() {
  CAutoLock lock(&m_csFilter);
  for (auto& [id, stream] : m_streams) delete stream;
  m_streams.clear();
}

void CTrackSource::SetTransportPlaying(BOOL playing) {
  CAutoLock lock(&m_csFilter);
  m_bTransportPlaying = playing;
  m_bDiscontinuity = playing;
}

BOOL CTrackSource::IsLooping() const {
  if (!m_bTransportPlaying || m_pGraph == nullptr || m_pGraph->IsScrubbing()) return FALSE;
  LONG from = -1;
  LONG thru = -1;
  return m_pGraph->GetLoopRange(&from, &thru) && from >= 0 && thru > from ? TRUE : FALSE;
}

HRESULT CTrackSource::SetPosition(LONG sample) {
  for (auto& [id, stream] : m_streams) stream->SetStartSample(sample);
  m_lStreamPos = sample;
  return S_OK;
}
