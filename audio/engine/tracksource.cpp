// The track source filter (see tracksource.h).
#include "audio/engine/tracksource.h"

#include <algorithm>
#include <iterator>

#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/base/lockedmem.h"
#include "audio/base/wavefile.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/cpudiskmeters.h"
#include "audio/engine/readplan.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"
#include "audio/engine/loopremix.h"
#include "audio/engine/sourcegraph.h"
#include "audio/engine/tracksrcstream.h"
#include "audio/mix/vumeter.h"

namespace {
constexpr HRESULT kDiskReadError = static_cast<HRESULT>(0x8CA00105);
// How long a stop waits for a fill under way.
constexpr DWORD kDiskStopWaitMs = 500;
constexpr long kErrorAbort = 3;

// Deferred writes of recording files, timed as disk work.
HRESULT FlushTimed(CSourceGraph* graph) {
  CAudTimingScope timing(AudDiskTimer());
  return graph != nullptr ? graph->FlushDeferredWrites() : CRiffWaveFile::FlushAll();
}
}  // namespace

HRESULT CSourceGraph::FlushDeferredWrites() { return CRiffWaveFile::FlushAll(); }

CTrackSource::CTrackSource(CSourceGraph* graph, HRESULT* result)
    : CBaseFilter("", nullptr, &m_csFilter, CLSID_AudTrackSourceFilter), m_pGraph(graph) {
  HRESULT hr = S_OK;
  m_hWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_diskThread.SetClient(this);
  if (m_hWake == nullptr || !m_diskThread.Create()) hr = E_OUTOFMEMORY;
  m_diskThread.SetPriority(THREAD_PRIORITY_IDLE);
  if (result != nullptr) *result = hr;
}

CTrackSource::~CTrackSource() {
  StopDiskThread();
  m_diskThread.Destroy();
  if (m_hWake != nullptr) CloseHandle(m_hWake);
  ReleaseStreams();
}

int CTrackSource::GetPinCount() { return static_cast<int>(m_streams.size()); }

CBasePin* CTrackSource::GetPin(int n) {
  if (n < 0 || n >= static_cast<int>(m_order.size())) return nullptr;
  return m_order[static_cast<std::size_t>(n)];
}

void CTrackSource::Reorder() {
  m_order.clear();
  m_order.reserve(m_streams.size());
  for (const auto& [id, stream] : m_streams) m_order.push_back(stream);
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
  const auto added = m_streams.emplace(track, stream).first;
  // Tracks come in rising numbers: the last one only appends to the order.
  if (std::next(added) == m_streams.end() && m_order.size() + 1 == m_streams.size()) {
    m_order.push_back(stream);
  } else {
    Reorder();
  }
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
  Reorder();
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
  Reorder();
  return S_OK;
}

void CTrackSource::RemoveAllPreviewStreams() {
  CAutoLock lock(&m_csFilter);
  // Preview keys are the negative ones; the last first.
  while (!m_streams.empty() && m_streams.begin()->first < 0) {
    delete m_streams.begin()->second;
    m_streams.erase(m_streams.begin());
  }
  Reorder();
}

void CTrackSource::ReleaseStreams() {
  CAutoLock lock(&m_csFilter);
  for (auto& [id, stream] : m_streams) delete stream;
  m_streams.clear();
  m_order.clear();
}

void CTrackSource::SetTransportPlaying(BOOL playing) {
  CAutoLock lock(&m_csFilter);
  m_bTransportPlaying = playing;
  m_bDiscontinuity = playing;
  m_lReadPos = 0;
  m_bFilling = 0;
  m_bSwapPending = 0;
  m_bLoopWrapped = FALSE;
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

HRESULT CTrackSource::SetReadPosition(LONG sample) {
  for (auto& [id, stream] : m_streams) {
    if (id >= 0) static_cast<CTrackSrcStream*>(stream)->SetReadPosition(sample);
  }
  return S_OK;
}

HRESULT CTrackSource::Pause() {
  CAutoLock lock(&m_csFilter);
  if (m_hWake == nullptr) return E_UNEXPECTED;
  if (m_State == State_Paused) return S_OK;
  const bool wasStopped = m_State == State_Stopped;
  AudDiskTimer().Reset();
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  if (m_bTransportPlaying && (wasStopped || m_State == State_Paused)) {
    const bool scrubbing = m_pGraph != nullptr && m_pGraph->IsScrubbing();
    const LONG block = m_pGraph != nullptr ? m_pGraph->GetBlockSize() : 2048;
    m_lFillPos = scrubbing ? m_lStreamPos : m_lStreamPos + block;
    m_lSwapTrigger = scrubbing ? m_lStreamPos : 0;
    m_lWindowEnd = m_lSwapTrigger.load();
    SetReadPosition(m_lStreamPos);
    m_lReadPos = 0;
    m_bSwapPending = 0;
    m_bFilling = 0;
    m_bLoopWrapped = FALSE;
    m_cFillRequests = 0;
    m_dLastScrubRate = 1.0;
    CDosFileSys::ResetCache();
    for (int i = 0; i < 2; ++i) {
      m_cFillRequests = 1;
      hr = FillCache();
      if (FAILED(hr)) return hr;
      if (i == 0) {
        CDosFileSys::SwapCacheBuffers();
        ++m_cSwaps;
      }
    }
  }
  hr = Prefill();
  if (FAILED(hr)) return hr;
  ResetEvent(m_hWake);
  return S_OK;
}

HRESULT CTrackSource::Run(REFERENCE_TIME start) {
  CAutoLock lock(&m_csFilter);
  if (m_hWake == nullptr) return E_UNEXPECTED;
  const HRESULT hr = CBaseFilter::Run(start);
  SetEvent(m_hWake);
  return hr;
}

HRESULT CTrackSource::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_hWake == nullptr) return E_UNEXPECTED;
  const HRESULT hr = CBaseFilter::Stop();
  ResetEvent(m_hWake);
  for (auto& [id, stream] : m_streams) {
    if (id >= 0 && stream->IsConnected()) static_cast<CTrackSrcStream*>(stream)->ResetMeters();
  }
  return hr;
}

HRESULT CTrackSource::Prefill() {
  if (m_streams.empty() || m_pGraph == nullptr) return S_OK;
  const bool realTime = m_pGraph->IsRealTime() != 0;
  if (realTime && m_pGraph->GetOpenOutputCount() == 0) return S_OK;
  for (auto& [id, stream] : m_streams) {
    if (id < 0 || !stream->IsConnected()) continue;
    if (CAudEngineTrack* track = static_cast<CTrackSrcStream*>(stream)->GetTrack()) track->RecalcDuration();
  }
  if (!realTime) return S_OK;
  for (int i = 0; i < m_pGraph->GetPrefillPasses(); ++i) {
    HRESULT hr = Pump(FALSE, -1);
    if (FAILED(hr)) return hr;
    while (m_cFillRequests.load() > 0) {
      hr = FillCache();
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT CTrackSource::Pump(BOOL advanceInputs, LONG n) {
  if (m_pGraph == nullptr) return E_UNEXPECTED;
  if (n < 0) n = m_pGraph->GetBlockSize();
  if (!m_pGraph->IsRealTime()) return ProduceBlock(n);
  m_pGraph->PrepareRenderer();
  while (m_pGraph->RendererWantsData()) {
    const HRESULT hr = ProduceBlock(n);
    if (FAILED(hr)) return hr;
    if (hr == 1) break;
  }
  // Monitoring reads the next input buffers in the next pass; a prefill starts them over.
  m_pGraph->AdvanceInputReads(advanceInputs);
  return S_OK;
}

void CTrackSource::AdvanceCounters(LONG frames) {
  m_lReadPos += frames;
  if (m_pGraph != nullptr) m_pGraph->NotifyBusInserts(frames);
}

HRESULT CTrackSource::ProduceBlock(LONG count) {
  if (m_pGraph == nullptr) return E_UNEXPECTED;
  const LONG adjustment = m_pGraph->GetBlockAdjustment(count);
  const LONG n = count + adjustment;
  for (CBaseSourceStream* stream : m_order) {
    if (stream->IsConnected() && stream->IsEnabled() && stream->IsEnableChanged()) {
      stream->SetStartSample(m_lStreamPos);
      stream->SetEnableChanged(FALSE);
    }
  }
  if (m_lStreamPos + n < 0) {
    SetPosition(0);
    m_bDiscontinuity = TRUE;
  }
  // Passes: the whole block, or the part up to the loop end and the rest from the loop start.
  LONG passes[2] = {n, 0};
  if (IsLooping()) {
    LONG from = -1;
    LONG thru = -1;
    m_pGraph->GetLoopRange(&from, &thru);
    if (m_lStreamPos + n > from && thru - from <= n) {
      if (n > thru - from) {
        thru = from + n;
        m_pGraph->SetLoopEnd(thru);
      }
      m_lStreamPos = thru;
    }
    if (m_lStreamPos + n > thru) {
      if (m_lStreamPos < thru) {
        passes[0] = thru - m_lStreamPos;
        passes[1] = n - passes[0];
      } else {
        SetPosition(from);
        m_bDiscontinuity = TRUE;
      }
    }
  }
  const bool scrubbing = m_pGraph->IsScrubbing() != 0;
  bool delivered = false;
  for (int pass = 0; pass < 2 && passes[pass] > 0; ++pass) {
    if (pass == 1) {
      LONG from = -1;
      LONG thru = -1;
      m_pGraph->GetLoopRange(&from, &thru);
      SetPosition(from);
      m_bDiscontinuity = TRUE;
      // The rest of the block reads its input from where the first part ended.
      m_pGraph->AdvanceInputReads(TRUE);
    }
    // The adjustment rides on the last pass.
    const LONG frames = pass == 0 && passes[1] > 0 ? passes[0] : passes[pass] - adjustment;
    const LONG extra = pass == 0 && passes[1] > 0 ? 0 : adjustment;
    bool first = true;
    for (CBaseSourceStream* stream : m_order) {
      if (!stream->IsConnected() || !stream->IsEnabled()) continue;
      IMediaSample* sample = nullptr;
      HRESULT hr = stream->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (SUCCEEDED(hr)) hr = stream->FillSample(sample, static_cast<int>(frames), static_cast<int>(extra));
      if (FAILED(hr)) {
        if (sample != nullptr) sample->Release();
        m_pGraph->SetStarved(TRUE);
        m_pGraph->NotifyEvent(kErrorAbort, hr);
        return _theAudHR = hr;
      }
      if (first) {
        first = false;
        if (scrubbing) {
          m_lReadPos = stream->GetStartSample();
          m_pGraph->NotifyBusInserts(frames + extra);
        } else {
          const int width = stream->IsFloatOutput() ? 4 : 2;
          const int channels = std::max<int>(stream->GetFormat().nChannels, 1);
          AdvanceCounters(sample->GetActualDataLength() / (width * channels));
        }
      }
      if (CVUMeterServer* meter = stream->GetLevelMeter()) meter->Feed(sample);
      sample->SetDiscontinuity(m_bDiscontinuity);
      hr = stream->Deliver(sample);
      sample->Release();
      delivered = true;
      if (hr == S_FALSE) hr = VFW_E_WRONG_STATE;
      if (hr != S_OK) {
        m_pGraph->NotifyEvent(kErrorAbort, hr);
        if (FAILED(hr)) return _theAudHR = hr;
      }
    }
    m_lStreamPos += frames + extra;
  }
  m_bDiscontinuity = FALSE;
  if (!m_bTransportPlaying) {
    // The disk meter sees an idle pass.
    CAudTimingScope idle(AudDiskTimer());
    return delivered ? S_OK : 1;
  }
  if (!delivered) return 1;
  if (!scrubbing) {
    if (m_lReadPos >= m_lSwapTrigger) RequestFill();
    return S_OK;
  }
  if (m_bFilling.load()) return S_OK;
  CAudDocument* document = m_pDocument != nullptr ? m_pDocument : m_pGraph->GetDocument();
  const int bytes = document != nullptr ? (document->GetBitDepth() + 7) / 8 : 2;
  const LONG quarter = GetPlanCacheBufSize() / std::max(bytes, 1) / 4;
  const double rate = m_pGraph->GetScrubRate();
  if ((rate < 0) != (m_dLastScrubRate < 0)) {
    // The direction turned: the window is refilled around the swap trigger, without a swap.
    m_dLastScrubRate = rate;
    const LONG trigger = m_lSwapTrigger.load();
    m_lFillPos = rate >= 0 ? trigger : trigger - GetPlanCacheBufSize() / std::max(bytes, 1);
    m_lWindowEnd = m_lSwapTrigger.load();
    ++m_cFillRequests;
    return S_OK;
  }
  if ((rate >= 0 && m_lReadPos >= m_lSwapTrigger - quarter) || (rate < 0 && m_lReadPos < m_lSwapTrigger - 3 * quarter)) {
    RequestFill();
  }
  return S_OK;
}

void CTrackSource::RequestFill() {
  if (m_bFilling.load()) {
    m_bSwapPending = 1;
  } else if (m_cFillRequests.load() == 0) {
    CDosFileSys::SwapCacheBuffers();
    ++m_cSwaps;
    ++m_cFillRequests;
  }
}

HRESULT CTrackSource::FillCache() {
  CAudDocument* document = m_pDocument != nullptr ? m_pDocument : (m_pGraph != nullptr ? m_pGraph->GetDocument() : nullptr);
  if (document == nullptr) {
    if (m_cFillRequests.load() > 0) --m_cFillRequests;
    return S_OK;
  }
  const int bytes = (document->GetBitDepth() + 7) / 8;
  const LONG window = GetPlanCacheBufSize() / std::max(bytes, 1);
  const bool scrubbing = m_pGraph != nullptr && m_pGraph->IsScrubbing();
  const bool backwards = scrubbing && m_pGraph->GetScrubRate() < 0;
  const LONG step = scrubbing ? window / 2 : (m_pGraph != nullptr ? m_pGraph->GetBlockSize() : 2048);
  CAudTimingScope timing(AudDiskTimer());
  m_bFilling = 1;
  if (m_cFillRequests.load() > 0) --m_cFillRequests;
  // A failed flush is the recorder's write error; the reads go on.
  const auto flush = [this] {
    if (CRiffWaveFile::ReadyToFlush()) FlushTimed(m_pGraph);
  };
  if (theAudCfg.m_bFlushWriteBeforeRead) flush();
  const LONG end = m_lWindowEnd.load();
  m_lSwapTrigger = end;
  m_lWindowEnd = backwards ? end - window + step : end - step + window;
  LONG start = m_lFillPos - step;
  LONG loopFrom = -1;
  LONG loopThru = -1;
  if (m_bLoopWrapped && m_pGraph != nullptr && m_pGraph->GetLoopRange(&loopFrom, &loopThru) && start < loopFrom) {
    start += loopThru - loopFrom;
  }
  LONG next = start + window;
  BOOL wrapped = FALSE;
  CRiffWaveFile* plan = GetReadPlan(document, start, window, step, &next, &wrapped);
  if (wrapped) m_bLoopWrapped = TRUE;
  int reads = 0;
  const HRESULT hr = ReadPlanIntoCache(plan, &reads, flush);
  m_cReads += reads;
  if (FAILED(hr)) {
    m_bFilling = 0;
    return _theAudHR = kDiskReadError;
  }
  m_lFillPos = scrubbing ? (backwards ? m_lFillPos - step : m_lFillPos + step) : next;
  if (m_bSwapPending.exchange(0)) {
    CDosFileSys::SwapCacheBuffers();
    ++m_cSwaps;
    ++m_cFillRequests;
  }
  m_bFilling = 0;
  return S_OK;
}

DWORD CTrackSource::GetDiskWaitMsec() const {
  CAudDocument* document = m_pDocument != nullptr ? m_pDocument : (m_pGraph != nullptr ? m_pGraph->GetDocument() : nullptr);
  const int bytes = document != nullptr ? std::max((document->GetBitDepth() + 7) / 8, 1) : 2;
  const LONG rate = document != nullptr && document->GetSampleRate() > 0 ? document->GetSampleRate() : 44100;
  auto playMsec = [rate](LONGLONG samples) { return static_cast<DWORD>((1000 * samples + rate / 2) / rate); };
  if (m_pGraph != nullptr && m_pGraph->IsRecording()) {
    const LONG page = static_cast<LONG>(CVirtualPages::CalcPageSize());
    const LONGLONG recBytes = (static_cast<LONGLONG>(std::max(theAudCfg.m_nDiskRecBufSize, 1)) * 1024 + page - 1) / page * page;
    return std::min<DWORD>(playMsec(recBytes / bytes), 100);
  }
  return playMsec(GetPlanCacheBufSize() / bytes);
}

int CTrackSource::Run() {
  if (m_State != State_Running || m_bStopRequest.load()) return 0;
  while (m_cFillRequests.load() > 0 || CRiffWaveFile::ReadyToFlush()) {
    if (m_pGraph != nullptr && m_pGraph->IsStarved()) break;
    if (m_cFillRequests.load() > 0 && FAILED(FillCache())) {
      if (m_pGraph != nullptr) m_pGraph->SetStarved(TRUE);
      return 0;
    }
    if (CRiffWaveFile::ReadyToFlush()) FlushTimed(m_pGraph);
    if (m_bStopRequest.load()) return 0;
  }
  if (m_hPassEvent != nullptr) {
    WaitForSingleObject(m_hPassEvent, GetDiskWaitMsec());
  } else {
    Sleep(GetDiskWaitMsec());
  }
  return 0;
}

HRESULT CTrackSource::StartDiskThread() {
  m_diskThread.SetInterval(0);
  m_diskThread.SetPriority(THREAD_PRIORITY_ABOVE_NORMAL);
  if (m_diskThread.IsSuspended()) m_diskThread.Resume();
  return S_OK;
}

HRESULT CTrackSource::StopDiskThread() {
  if (!m_diskThread.IsAlive() || m_diskThread.IsSuspended()) return S_OK;
  m_diskThread.SetInterval(10);
  m_bStopRequest = 1;
  if (m_hPassEvent != nullptr) SetEvent(m_hPassEvent);
  m_diskThread.Suspend();
  // A fill under way walks the clips and their regions, which the edits that follow a stop
  // change: the stop lasts until it has ended (bounded, should the fill wait for the stopper).
  m_diskThread.WaitWhileRunning(kDiskStopWaitMs);
  m_diskThread.SetPriority(THREAD_PRIORITY_IDLE);
  m_bStopRequest = 0;
  return S_OK;
}

BOOL CTrackSource::IsBeforeEnd(LONG* position, LONG* end) {
  if (position == nullptr || end == nullptr) return FALSE;
  if (m_pGraph != nullptr && m_pGraph->IsRecording()) return TRUE;
  if (m_State != State_Running) return FALSE;
  if (*end < m_lLongest) *end = m_lLongest;
  *position = *end;
  for (auto& [id, stream] : m_streams) {
    if (id >= 0 && stream->IsConnected() && stream->GetStartSample() < *end) {
      *position = stream->GetStartSample();
      return TRUE;
    }
  }
  return FALSE;
}

HRESULT CTrackSource::EndAllStreams() {
  for (auto& [id, stream] : m_streams) {
    if (stream->IsConnected()) stream->DeliverEndOfStream();
  }
  return S_OK;
}

HRESULT CTrackSource::SetDiskThreadPriority(int priority) {
  if (m_diskThread.IsSuspended()) return E_UNEXPECTED;
  m_diskThread.SetPriority(priority);
  return S_OK;
}
