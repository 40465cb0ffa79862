#include "audio/mix/basemixer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "audio/base/auddocument.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/floattype.h"

namespace {

// Meter frames of 40 ms, in 100 ns units.
constexpr DWORD kMeterPeriod = 40 * 10000;
constexpr REFERENCE_TIME kUnits = 10000000;

constexpr auto Stored = kv::audio::StoreAudError;

CVUMeterServer* NewMeter() {
  HRESULT hr = S_OK;
  auto* meter = new (std::nothrow) CVUMeterServer(kMeterPeriod, 0, TIME_FORMAT_MEDIA_TIME, nullptr, &hr);
  if (meter == nullptr) return nullptr;
  meter->NonDelegatingAddRef();
  if (FAILED(hr)) {
    meter->NonDelegatingRelease();
    return nullptr;
  }
  return meter;
}

void DropMeter(CVUMeterServer*& meter) {
  if (meter != nullptr) meter->NonDelegatingRelease();
  meter = nullptr;
}

const WAVEFORMATEX* Wave(const CMediaType& type) {
  return type.Format() != nullptr ? reinterpret_cast<const WAVEFORMATEX*>(type.Format()) : nullptr;
}

}  // namespace

int DezipperRampFrames(double previousLeft, double previousRight, double left, double right, double k) {
  constexpr double kTiny = 1.1920928955078125e-07;  // 2^-23
  if (std::fabs(left - previousLeft) <= kTiny && std::fabs(right - previousRight) <= kTiny) return 0;
  const double rl = left / (previousLeft > kTiny ? previousLeft : kTiny);
  const double rr = right / (previousRight > kTiny ? previousRight : kTiny);
  const double frames = std::fabs(std::log10(std::max(std::fabs(rl), std::fabs(rr)))) * k * 20.0;
  // A jump to silence has an infinite ratio: no ramp.
  if (!std::isfinite(frames)) return 0;
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int64_t>(frames)));
}

// ---- queue --------------------------------------------------------------------------------

CMediaSampleFifo::~CMediaSampleFifo() {
  while (m_count > 0) Pop();
}

bool CMediaSampleFifo::Push(IMediaSample* sample) {
  if (m_count == kPlaces) return false;
  m_places[static_cast<size_t>(m_tail)] = sample;
  m_tail = (m_tail + 1) % kPlaces;
  ++m_count;
  return true;
}

void CMediaSampleFifo::Pop() {
  if (m_count == 0) return;
  IMediaSample*& head = m_places[static_cast<size_t>(m_head)];
  head->Release();
  head = nullptr;
  m_head = (m_head + 1) % kPlaces;
  --m_count;
}

// ---- input pin ----------------------------------------------------------------------------

CAudioMixerIPin::CAudioMixerIPin(CBaseAudioMixer* filter, LPCWSTR name, int number, HRESULT* result)
    : CBaseInputPin("mixer input", filter, filter, result, name), m_mixer(filter), m_number(number) {
  m_inputMeter = NewMeter();
  m_postGainMeter = NewMeter();
}

CAudioMixerIPin::~CAudioMixerIPin() {
  DropMeter(m_inputMeter);
  DropMeter(m_postGainMeter);
}

void CAudioMixerIPin::PopSample() {
  if (m_queue.Count() == 0) return;
  m_queue.Pop();
  if (m_endOfStream && m_queue.Count() == 0) m_mixer->OnInputEndOfStream(m_number);
}

void CAudioMixerIPin::FlushQueue() {
  while (m_queue.Count() > 0) m_queue.Pop();
}

bool CAudioMixerIPin::PostGainMetered() const {
  return m_postGainMeter != nullptr && m_postGainMeter->GetModes() != 0 && m_postGainMeter->GetMediaType().IsValid();
}

HRESULT CAudioMixerIPin::AllocScratch(LONG bytes) {
  m_scratch.reset(new (std::nothrow) float[static_cast<size_t>(bytes + 32) / sizeof(float) + 1]);
  return m_scratch ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAudioMixerIPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_pAllocator == nullptr) {
    if (m_mixer->Graph() == nullptr) return Stored(E_OUTOFMEMORY);
    IMemAllocator* shared = nullptr;
    if (FAILED(m_mixer->Graph()->GetAllocator(&shared)) || shared == nullptr) return Stored(E_OUTOFMEMORY);
    m_pAllocator = shared;
  }
  m_pAllocator->AddRef();
  *allocator = m_pAllocator;
  return S_OK;
}

HRESULT CAudioMixerIPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_endOfStream || m_mixer->IsStopped()) return S_FALSE;
  // A full queue refuses the sample: nothing queued is overwritten, the caller keeps its reference.
  sample->AddRef();
  if (!m_queue.Push(sample)) {
    sample->Release();
    return Stored(VFW_E_SAMPLE_REJECTED);
  }
  if (m_inputMeter != nullptr) m_inputMeter->Feed(sample);
  return m_mixer->ProcessBlock();
}

HRESULT CAudioMixerIPin::EndOfStream() {
  CAutoLock lock(m_pLock);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  m_endOfStream = TRUE;
  if (m_queue.Count() == 0) m_mixer->OnInputEndOfStream(m_number);
  return S_OK;
}

HRESULT CAudioMixerIPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  CBaseInputPin::BeginFlush();
  return m_mixer->BeginFlushInputs();
}

HRESULT CAudioMixerIPin::EndFlush() {
  CAutoLock lock(m_pLock);
  HRESULT hr = m_mixer->EndFlushInputs();
  m_endOfStream = FALSE;
  const HRESULT base = CBaseInputPin::EndFlush();
  return FAILED(hr) ? hr : base;
}

HRESULT CAudioMixerIPin::Active() {
  m_endOfStream = FALSE;
  HRESULT hr = AttachMeterClock(m_mixer, m_inputMeter);
  if (SUCCEEDED(hr)) hr = AttachMeterClock(m_mixer, m_postGainMeter);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::Active();
}

HRESULT CAudioMixerIPin::Disconnect() {
  CAutoLock lock(m_pLock);
  FreeScratch();
  return CBaseInputPin::Disconnect();
}

HRESULT CAudioMixerIPin::CheckConnect(IPin* pin) {
  if (pin == static_cast<IPin*>(m_mixer->OutputPin())) return E_FAIL;
  return CBaseInputPin::CheckConnect(pin);
}

HRESULT CAudioMixerIPin::BreakConnect() {
  m_mt.SetType(&GUID_NULL);
  return CBaseInputPin::BreakConnect();
}

HRESULT CAudioMixerIPin::CheckMediaType(const CMediaType* type) { return m_mixer->AcceptInputType(m_number, type); }

HRESULT CAudioMixerIPin::SetMediaType(const CMediaType* type) {
  CAutoLock lock(m_pLock);
  HRESULT hr = CBaseInputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  if (m_inputMeter != nullptr) m_inputMeter->SetMediaType(type);
  return hr;
}

// ---- output pin ---------------------------------------------------------------------------

CAudioMixerOPin::CAudioMixerOPin(CBaseAudioMixer* filter, HRESULT* result)
    : CBaseOutputPin("mixer output", filter, filter, result, u"MixerOutput"), m_mixer(filter) {
  m_meter = NewMeter();
}

CAudioMixerOPin::~CAudioMixerOPin() { DropMeter(m_meter); }

HRESULT CAudioMixerOPin::Disconnect() {
  CAutoLock lock(m_pLock);
  return CBaseOutputPin::Disconnect();
}

HRESULT CAudioMixerOPin::CheckConnect(IPin* pin) {
  for (const auto& [number, input] : m_mixer->Inputs()) {
    if (pin == static_cast<IPin*>(input)) return E_FAIL;
  }
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CAudioMixerOPin::BreakConnect() {
  m_mt.SetType(&GUID_NULL);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CAudioMixerOPin::CheckMediaType(const CMediaType* type) { return m_mixer->AcceptOutputType(type); }

HRESULT CAudioMixerOPin::SetMediaType(const CMediaType* type) {
  const CMediaType previous = m_mt;
  HRESULT hr = CBaseOutputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  m_previous = previous;
  hr = m_mixer->OnOutputTypeSet(type);
  if (FAILED(hr)) return hr;
  if (m_meter != nullptr) m_meter->SetMediaType(type);
  return S_OK;
}

HRESULT CAudioMixerOPin::GetMediaType(int position, CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 1) return VFW_S_NO_MORE_ITEMS;
  CAudDocument* document = m_mixer->Graph() != nullptr ? m_mixer->Graph()->GetDocument() : nullptr;
  const int rate = document != nullptr ? document->GetSampleRate() : 44100;
  const int channels = position == 0 ? 2 : 1;
  HRESULT hr = FillFloatMediaType(type, channels, rate);
  if (FAILED(hr)) return hr;
  if (m_mixer->CheckOutputType(type) == S_OK) return S_OK;
  if (position == 1) return VFW_S_NO_MORE_ITEMS;
  hr = FillFloatMediaType(type, 1, rate);
  if (FAILED(hr)) return hr;
  return m_mixer->CheckOutputType(type) == S_OK ? S_OK : VFW_S_NO_MORE_ITEMS;
}

HRESULT CAudioMixerOPin::Active() {
  const HRESULT hr = AttachMeterClock(m_mixer, m_meter);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::Active();
}

HRESULT CAudioMixerOPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  return m_mixer->DecideOutputBufferSize(allocator, request);
}

HRESULT CAudioMixerOPin::InitAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  if (m_mixer->Graph() == nullptr) return E_OUTOFMEMORY;
  return m_mixer->Graph()->GetAllocator(allocator);
}

// ---- filter -------------------------------------------------------------------------------

CBaseAudioMixer::CBaseAudioMixer(const char* name, CMixerGraph* graph, REFCLSID clsid)
    : CBaseFilter(name, nullptr, this, clsid), m_graph(graph), m_clsid(clsid), m_output(this, nullptr) {}

CBaseAudioMixer::~CBaseAudioMixer() {
  for (auto& [number, pin] : m_inputs) delete pin;
  m_inputs.clear();
  m_inputList.clear();
}

CBasePin* CBaseAudioMixer::GetPin(int n) {
  if (n == static_cast<int>(m_inputs.size())) return &m_output;
  if (n < 0 || n > static_cast<int>(m_inputs.size())) return nullptr;
  return m_inputList[static_cast<std::size_t>(n)];
}

HRESULT CBaseAudioMixer::CheckConnectionTypes() {
  for (const auto& [number, pin] : m_inputs) {
    if (pin == nullptr) return E_FAIL;
    if (pin->IsEnabled() && !pin->CurrentMediaType().IsValid()) return E_FAIL;
  }
  return m_output.CurrentMediaType().IsValid() ? S_OK : E_FAIL;
}

HRESULT CBaseAudioMixer::AddInputPin(LPCWSTR baseName, int number) {
  CAutoLock lock(this);
  if (m_inputs.count(number) != 0) return S_FALSE;
  std::u16string name(baseName != nullptr ? baseName : u"");
  if (name.size() > 10) name.resize(10);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "_IPin%d", number);
  for (const char* c = suffix; *c != 0; ++c) name.push_back(static_cast<char16_t>(*c));
  HRESULT hr = S_OK;
  auto* pin = new (std::nothrow) CAudioMixerIPin(this, name.c_str(), number, &hr);
  if (pin == nullptr) return Stored(E_OUTOFMEMORY);
  if (FAILED(hr)) {
    delete pin;
    return Stored(hr);
  }
  try {
    m_inputList.reserve(m_inputs.size() + 1);
    m_inputs.emplace(number, pin);
  } catch (const std::bad_alloc&) {
    delete pin;
    return Stored(E_OUTOFMEMORY);
  }
  // The list keeps the map's order; pins mostly come in rising numbers and append.
  auto at = std::lower_bound(m_inputList.begin(), m_inputList.end(), number,
                             [](const CAudioMixerIPin* p, int n) { return p->GetPinNumber() < n; });
  m_inputList.insert(at, pin);
  return S_OK;
}

HRESULT CBaseAudioMixer::IsInputWaiting(int position) const {
  if (position < 0 || position >= static_cast<int>(m_inputs.size())) return E_INVALIDARG;
  const CAudioMixerIPin* pin = m_inputList[static_cast<std::size_t>(position)];
  if (pin->QueuedCount() > 0 || pin->HasEnded()) return FALSE;
  return pin->IsEnabled();
}

HRESULT CBaseAudioMixer::GetOutputBlock(IMediaSample** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The readiness test of IsInputWaiting. The walk starts at the input found waiting last time
  // and wraps around: inputs deliver in turn, so a block's receives cost one step each.
  auto waiting = [](const CAudioMixerIPin* pin) {
    return pin->IsEnabled() && pin->QueuedCount() == 0 && !pin->HasEnded();
  };
  const std::size_t count = m_inputList.size();
  const std::size_t hint = m_waitHint < count ? m_waitHint : 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = hint + k < count ? hint + k : hint + k - count;
    if (waiting(m_inputList[i])) {
      m_waitHint = i;
      return S_FALSE;
    }
  }
  if (!HasEnabledInput()) return S_FALSE;
  HRESULT hr = MixBlock(out);
  if (FAILED(hr)) return hr;
  if (*out != nullptr) {
    REFERENCE_TIME start = m_streamTime;
    (*out)->SetTime(&start, nullptr);
    (*out)->SetSyncPoint(FALSE);
  }
  return hr;
}

HRESULT CBaseAudioMixer::SyncToTransport() {
  CAudDocument* document = m_graph != nullptr ? m_graph->GetDocument() : nullptr;
  const LONGLONG rate = document != nullptr ? document->GetSampleRate() : 0;
  m_streamTime = rate > 0 ? static_cast<LONGLONG>(m_graph->GetTransportPosition()) * kUnits / rate : 0;
  m_endOfStreamSent = FALSE;
  return S_OK;
}

HRESULT CBaseAudioMixer::FlushInputsLocked() {
  CAutoLock lock(this);
  return FlushInputs();
}

HRESULT CBaseAudioMixer::FlushInputs() {
  for (auto& [number, pin] : m_inputs) pin->FlushQueue();
  return S_OK;
}

void CBaseAudioMixer::AdvanceStreamTime(LONG bytes) {
  const WAVEFORMATEX* wave = Wave(m_output.CurrentMediaType());
  if (wave == nullptr || wave->nBlockAlign == 0 || wave->nSamplesPerSec == 0) return;
  m_streamTime += static_cast<LONGLONG>(bytes / wave->nBlockAlign) * kUnits / wave->nSamplesPerSec;
}

void CBaseAudioMixer::WrapAtLoop(LONGLONG* start, LONG rate) {
  LONG from = 0, thru = 0;
  if (m_graph == nullptr || m_graph->IsScrubbing() || !m_graph->GetLoopRange(&from, &thru)) return;
  if (from < 0 || thru <= from || *start < thru) return;
  while (*start >= thru) *start -= thru - from;
  m_streamTime = rate > 0 ? *start * kUnits / rate : 0;
}

HRESULT CBaseAudioMixer::ProcessBlock() {
  CAutoLock lock(this);
  IMediaSample* block = nullptr;
  HRESULT hr = GetOutputBlock(&block);
  // S_FALSE without a block: an input still waits. With one, the block was mixed though an
  // input's parameters were missing; it goes out, or the inputs' queues would fill and stall.
  if (hr == S_FALSE && block == nullptr) return S_OK;
  if (FAILED(hr)) {
    if (block != nullptr) block->Release();
    return Stored(hr);
  }
  if (block == nullptr) return S_OK;
  const LONG bytes = block->GetActualDataLength();
  AdvanceStreamTime(bytes);
  m_inBlock = true;
  for (CAudioMixerIPin* pin : m_inputList) pin->PopSample();
  m_inBlock = false;
  if (m_output.OutputMeter() != nullptr) m_output.OutputMeter()->Feed(block);
  const WAVEFORMATEX* wave = Wave(m_output.CurrentMediaType());
  const LONG frames = wave != nullptr && wave->nChannels > 0 ? bytes / (wave->nChannels * 4) : 0;
  REFERENCE_TIME start = 0, end = 0;
  block->GetTime(&start, &end);
  for (CAudioMixerIPin* pin : m_inputList) {
    if (pin->IsEnabled() && pin->PostGainMeter() != nullptr && pin->Scratch() != nullptr) {
      pin->PostGainMeter()->FeedBuffer(pin->Scratch(), frames, start, start);
    }
  }
  hr = m_output.Deliver(block);
  block->Release();
  if (m_endPending) {
    m_endPending = false;
    OnInputEndOfStream(0);
  }
  return FAILED(hr) ? Stored(hr) : S_OK;
}

HRESULT CBaseAudioMixer::AcceptInputType(int number, const CMediaType* type) {
  const HRESULT hr = CheckInputType(number, type);
  return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT CBaseAudioMixer::AcceptOutputType(const CMediaType* type) {
  HRESULT hr = CheckOutputType(type);
  if (FAILED(hr)) return hr;
  if (m_output.IsConnected()) hr = m_output.GetConnected()->QueryAccept(type);
  return hr;
}

HRESULT CBaseAudioMixer::OnOutputTypeSet(const CMediaType* type) {
  // A connected output whose type changed connects again, so that the downstream pin takes it.
  const CMediaType& before = m_output.PreviousMediaType();
  if (type != nullptr && m_output.IsConnected() && before.majortype != GUID_NULL && !(before == *type)) {
    if (IFilterGraph* graph = GetFilterGraph()) {
      const HRESULT hr = graph->Reconnect(&m_output);
      if (FAILED(hr)) return hr;
    }
  }
  for (auto& [number, pin] : m_inputs) {
    if (pin->PostGainMeter() != nullptr) pin->PostGainMeter()->SetMediaType(type);
  }
  return S_OK;
}

HRESULT CBaseAudioMixer::BeginFlushInputs() {
  HRESULT hr = CheckConnectionTypes();
  if (FAILED(hr)) return hr;
  FlushInputsLocked();
  return m_output.DeliverBeginFlush();
}

HRESULT CBaseAudioMixer::EndFlushInputs() {
  HRESULT hr = CheckConnectionTypes();
  if (FAILED(hr)) return hr;
  SetStreamTime(m_runStart);
  return m_output.DeliverEndFlush();
}

HRESULT CBaseAudioMixer::OnInputEndOfStream(int) {
  if (m_inBlock) {
    m_endPending = true;
    return S_OK;
  }
  if (!m_endOfStreamSent) {
    m_output.DeliverEndOfStream();
    m_endOfStreamSent = TRUE;
  }
  return S_OK;
}

HRESULT CBaseAudioMixer::DecideOutputBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CAudioMixerIPin* source = nullptr;
  for (auto& [number, pin] : m_inputs) {
    if (pin->IsEnabled() && pin->IsConnected()) {
      source = pin;
      break;
    }
  }
  ALLOCATOR_PROPERTIES want{1, m_graph != nullptr ? m_graph->GetDeviceBufferBytes() : 8192, 16, 0};
  if (source != nullptr) {
    IMemAllocator* upstream = nullptr;
    if (SUCCEEDED(source->GetAllocator(&upstream)) && upstream != nullptr) {
      upstream->GetProperties(&want);
      upstream->Release();
      want.cBuffers = 1;
      want.cbAlign = 16;
    }
  }
  *request = want;
  ALLOCATOR_PROPERTIES actual{};
  CAudMemAllocator* engine = nullptr;
  HRESULT hr = IsAudMemAllocator(allocator, &engine) ? engine->SetPropertiesFor(m_clsid, request, &actual)
                                                      : allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return Stored(hr);
  if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return Stored(E_FAIL);
  for (auto& [number, pin] : m_inputs) {
    pin->FreeScratch();
    if (pin->IsEnabled() && pin->IsConnected() && FAILED(pin->AllocScratch(actual.cbBuffer))) {
      return Stored(E_OUTOFMEMORY);
    }
  }
  return S_OK;
}

void CBaseAudioMixer::SetInputsEnabled(BOOL enabled) {
  for (auto& [number, pin] : m_inputs) pin->SetEnabled(enabled);
}

BOOL CBaseAudioMixer::HasEnabledInput() const {
  for (const auto& [number, pin] : m_inputs) {
    if (pin->IsEnabled()) return TRUE;
  }
  return FALSE;
}

CAudioMixerIPin* CBaseAudioMixer::FindInputPin(int number) const {
  auto it = m_inputs.find(number);
  return it != m_inputs.end() ? it->second : nullptr;
}

HRESULT CBaseAudioMixer::ResetMeters() {
  auto reset = [](CVUMeterServer* meter) -> HRESULT {
    if (meter == nullptr || !meter->GetMediaType().IsValid()) return S_OK;
    return meter->Reset();
  };
  HRESULT hr = reset(m_output.OutputMeter());
  if (FAILED(hr)) return hr;
  for (auto& [number, pin] : m_inputs) {
    hr = reset(pin->InputMeter());
    if (SUCCEEDED(hr)) hr = reset(pin->PostGainMeter());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CBaseAudioMixer::Stop() {
  CAutoLock lock(this);
  if (m_State == State_Stopped) return S_OK;
  for (auto& [number, pin] : m_inputs) pin->Inactive();
  m_output.Inactive();
  HRESULT hr = CheckConnectionTypes();
  if (FAILED(hr)) return Stored(hr);
  FlushInputsLocked();
  m_State = State_Stopped;
  ResetMeters();
  return S_OK;
}

HRESULT CBaseAudioMixer::Pause() {
  CAutoLock lock(this);
  if (m_State == State_Paused) return S_OK;
  HRESULT hr = CheckConnectionTypes();
  if (FAILED(hr)) {
    m_output.DeliverEndOfStream();
    return Stored(hr);
  }
  if (m_State == State_Stopped) {
    hr = SyncToTransport();
    if (FAILED(hr)) return Stored(hr);
  }
  return CBaseFilter::Pause();
}

HRESULT CBaseAudioMixer::Run(REFERENCE_TIME start) {
  CAutoLock lock(this);
  if (m_State == State_Running) return S_OK;
  HRESULT hr = CheckConnectionTypes();
  if (FAILED(hr)) return Stored(hr);
  m_runStart = start;
  return CBaseFilter::Run(start);
}
