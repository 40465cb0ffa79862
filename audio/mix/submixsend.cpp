#include "audio/mix/submixsend.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "audio/base/auddocument.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/basemixer.h"
#include "audio/mix/floatmix.h"
#include "audio/mix/floattype.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"

using kv::audio::CAudParamCollection;

namespace {

constexpr double kUnityPos = 101.0 / 127.0;
constexpr REFERENCE_TIME kUnits = 10000000;

constexpr auto Stored = kv::audio::StoreAudError;

// Clears a flag on every way out of a check.
class CheckGuard {
 public:
  explicit CheckGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  ~CheckGuard() { m_flag = false; }

 private:
  bool& m_flag;
};

}  // namespace

// ---- filter -------------------------------------------------------------------------------

HRESULT CSubmixSend::Create(CMixerGraph* graph, int track, IBaseFilter** out) {
  if (graph == nullptr || out == nullptr) return Stored(E_POINTER);
  *out = nullptr;
  HRESULT hr = S_OK;
  auto* send = new (std::nothrow) CSubmixSend(graph, track, &hr);
  if (send == nullptr) hr = E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete send;
    return Stored(hr);
  }
  send->NonDelegatingAddRef();
  *out = send;
  return S_OK;
}

CSubmixSend::CSubmixSend(CMixerGraph* graph, int track, HRESULT* result)
    : CBaseFilter("submix send", nullptr, this, CLSID_AudSubmixSend),
      m_track(track),
      m_input(this, result),
      m_graph(graph) {
  HRESULT hr = S_OK;
  auto* pass = new (std::nothrow) CSubmixSendOutputPin(this, u"SubmixSend_PassThruPin", true, 0, -1, &hr);
  if (pass == nullptr || FAILED(hr)) {
    delete pass;
    // Without its pass-through the send could deliver nothing.
    if (result != nullptr) *result = Stored(pass == nullptr ? E_OUTOFMEMORY : hr);
    return;
  }
  m_outputs.emplace(-1, pass);
}

CSubmixSend::~CSubmixSend() {
  for (auto& [key, pin] : m_outputs) delete pin;
  m_outputs.clear();
  SetNotifiedAllocator(nullptr);
}

void CSubmixSend::SetNotifiedAllocator(IMemAllocator* allocator) {
  if (allocator != nullptr) allocator->AddRef();
  if (m_notified != nullptr) m_notified->Release();
  m_notified = allocator;
}

HRESULT CSubmixSend::AddSendOutput(int auxBus) {
  CAutoLock lock(this);
  if (m_outputs.count(auxBus) != 0) return S_FALSE;
  std::u16string name = u"SubmixSend_OPin";
  for (char c : std::to_string(auxBus)) name.push_back(static_cast<char16_t>(c));
  HRESULT hr = S_OK;
  auto* pin = new (std::nothrow) CSubmixSendOutputPin(this, name.c_str(), false, 2, auxBus, &hr);
  if (pin == nullptr) return Stored(E_OUTOFMEMORY);
  if (FAILED(hr)) {
    delete pin;
    return Stored(hr);
  }
  try {
    m_outputs.emplace(auxBus, pin);
  } catch (const std::bad_alloc&) {
    delete pin;
    return Stored(E_FAIL);
  }
  return Stored(pin->RegisterParams());
}

CSubmixSendOutputPin* CSubmixSend::FindOutputPin(int auxBus) const {
  auto it = m_outputs.find(auxBus);
  return it != m_outputs.end() ? it->second : nullptr;
}

void CSubmixSend::SetChannelCount(int channels) {
  m_inputChannels = channels;
  if (PassThrough() != nullptr) PassThrough()->SetChannels(channels);
}

void CSubmixSend::SetPosition(LONG sample) {
  for (auto& [key, pin] : m_outputs) pin->SetPosition(sample);
}

HRESULT CSubmixSend::RefreshParams() {
  for (auto& [key, pin] : m_outputs) {
    if (pin->IsPassThrough()) continue;
    const HRESULT hr = pin->RefreshParams();
    if (FAILED(hr)) return Stored(hr);
  }
  return S_OK;
}

HRESULT CSubmixSend::ReleaseParams() {
  for (auto& [key, pin] : m_outputs) {
    const HRESULT hr = pin->ReleaseParams();
    if (FAILED(hr)) return Stored(hr);
  }
  return S_OK;
}

CBasePin* CSubmixSend::GetPin(int n) {
  if (n == 0) return &m_input;
  if (n < 1 || n > static_cast<int>(m_outputs.size())) return nullptr;
  auto it = m_outputs.begin();
  std::advance(it, n - 1);
  return it->second;
}

HRESULT CSubmixSend::Stop() {
  CBaseFilter::Stop();
  m_State = State_Stopped;
  return S_OK;
}

HRESULT CSubmixSend::Pause() {
  CAutoLock lock(this);
  if (m_State == State_Paused) return S_OK;
  const HRESULT hr = CBaseFilter::Pause();
  // An unconnected input ends every output at once: the mixers behind do not wait for it.
  if (!m_input.IsConnected()) m_input.EndOfStream();
  return hr;
}

HRESULT CSubmixSend::Run(REFERENCE_TIME start) {
  CAutoLock lock(this);
  CBaseFilter::Run(start);
  if (!m_input.IsConnected()) m_input.EndOfStream();
  return S_OK;
}

// ---- input pin ----------------------------------------------------------------------------

CSubmixSendInputPin::CSubmixSendInputPin(CSubmixSend* filter, HRESULT* result)
    : CBaseInputPin("submix send input", filter, filter, result, u"SubmixSend_IPin"), m_send(filter) {}

HRESULT CSubmixSendInputPin::CheckMediaType(const CMediaType* type) {
  CAutoLock lock(m_pLock);
  if (m_checking) return S_OK;
  CheckGuard guard(m_checking);
  HRESULT hr = IsValidMediaType(type, 3, 0);
  if (FAILED(hr)) hr = IsValidMediaType(type, 1, 0);
  if (FAILED(hr)) return Stored(hr);
  const WAVEFORMATEX* wave = CBaseAudioMixer::WaveOf(*type);
  CAudDocument* document = m_send->Graph() != nullptr ? m_send->Graph()->GetDocument() : nullptr;
  const int rate = document != nullptr ? document->GetSampleRate() : static_cast<int>(wave->nSamplesPerSec);
  for (const auto& [key, pin] : m_send->Outputs()) {
    if (!pin->IsConnected()) continue;
    CMediaType proposed;
    const int channels = pin->IsPassThrough() ? wave->nChannels : 2;
    if (pin->IsPassThrough()) {
      proposed = *type;
    } else {
      hr = FillFloatMediaType(&proposed, channels, rate);
      if (FAILED(hr)) return Stored(hr);
    }
    if (pin->GetConnected()->QueryAccept(&proposed) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CSubmixSendInputPin::SetMediaType(const CMediaType* type) {
  CAutoLock lock(m_pLock);
  const HRESULT hr = CBaseInputPin::SetMediaType(type);
  if (SUCCEEDED(hr)) {
    const WAVEFORMATEX* wave = CBaseAudioMixer::WaveOf(*type);
    if (wave != nullptr) m_send->SetChannelCount(wave->nChannels);
  }
  return hr;
}

HRESULT CSubmixSendInputPin::BreakConnect() {
  m_send->SetNotifiedAllocator(nullptr);
  return CBaseInputPin::BreakConnect();
}

HRESULT CSubmixSendInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_pAllocator == nullptr) {
    if (m_send->Graph() == nullptr) return Stored(E_OUTOFMEMORY);
    IMemAllocator* shared = nullptr;
    const HRESULT hr = m_send->Graph()->GetAllocator(&shared);
    if (FAILED(hr)) return Stored(hr);
    if (shared == nullptr) return Stored(E_OUTOFMEMORY);
    m_pAllocator = shared;
  }
  m_pAllocator->AddRef();
  *allocator = m_pAllocator;
  return S_OK;
}

HRESULT CSubmixSendInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (allocator == nullptr) return E_FAIL;
  CAutoLock lock(m_pLock);
  m_send->SetNotifiedAllocator(allocator);
  return CBaseInputPin::NotifyAllocator(allocator, readOnly);
}

HRESULT CSubmixSendInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  CSubmixSendOutputPin* pass = m_send->PassThrough();
  if (pass != nullptr && pass->IsConnected()) {
    const HRESULT hr = pass->Deliver(sample);
    if (FAILED(hr)) return Stored(hr);
  }
  const WAVEFORMATEX* wave = CBaseAudioMixer::WaveOf(m_mt);
  const bool pcm16 = wave != nullptr && wave->wFormatTag == 1;
  for (const auto& [key, pin] : m_send->Outputs()) {
    if (pin->IsPassThrough() || !pin->IsConnected()) continue;
    IMediaSample* out = nullptr;
    HRESULT hr = pin->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) hr = pin->MixSend(sample, out, pcm16);
    if (SUCCEEDED(hr)) hr = pin->Deliver(out);
    if (out != nullptr) out->Release();
    if (FAILED(hr)) return Stored(hr);
  }
  return S_OK;
}

HRESULT CSubmixSendInputPin::EndOfStream() {
  CAutoLock lock(m_pLock);
  for (const auto& [key, pin] : m_send->Outputs()) {
    const HRESULT hr = pin->DeliverEndOfStream();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CSubmixSendInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  for (const auto& [key, pin] : m_send->Outputs()) {
    const HRESULT hr = pin->DeliverBeginFlush();
    if (FAILED(hr)) return hr;
  }
  return CBaseInputPin::BeginFlush();
}

HRESULT CSubmixSendInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  for (const auto& [key, pin] : m_send->Outputs()) {
    const HRESULT hr = pin->DeliverEndFlush();
    if (FAILED(hr)) return hr;
  }
  return CBaseInputPin::EndFlush();
}

HRESULT CSubmixSendInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock lock(m_pLock);
  for (const auto& [key, pin] : m_send->Outputs()) {
    const HRESULT hr = pin->DeliverNewSegment(start, stop, rate);
    if (FAILED(hr)) return hr;
  }
  return CBaseInputPin::NewSegment(start, stop, rate);
}

// ---- output pin ---------------------------------------------------------------------------

CSubmixSendOutputPin::CSubmixSendOutputPin(CSubmixSend* filter, LPCWSTR name, bool passThrough, int channels,
                                           int auxBus, HRESULT* result)
    : CBaseOutputPin("submix send output", filter, filter, result, name),
      m_send(filter),
      m_passThrough(passThrough),
      m_channels(channels),
      m_auxBus(auxBus) {
  IAudParamCollection* face = nullptr;
  CMixerGraph* graph = filter->Graph();
  const HRESULT hr = CAudParamCollection::Create(static_cast<IPin*>(this),
                                                 graph != nullptr ? graph->GetDocument() : nullptr, &face);
  if (FAILED(hr) || face == nullptr) {
    if (result != nullptr) *result = E_OUTOFMEMORY;
    return;
  }
  m_params = static_cast<CAudParamCollection*>(face);
  m_params->FollowGraphDocument(graph);
}

CSubmixSendOutputPin::~CSubmixSendOutputPin() {
  if (m_params != nullptr) m_params->GetInner()->Release();
}

HRESULT CSubmixSendOutputPin::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  const HRESULT hr = CBaseOutputPin::NonDelegatingQueryInterface(iid, ppv);
  if (SUCCEEDED(hr) || m_params == nullptr) return hr;
  return m_params->GetInner()->QueryInterface(iid, ppv);
}

int CSubmixSendOutputPin::GetBus() { return m_passThrough ? m_send->GetTrackOutputBus() : m_auxBus; }

HRESULT CSubmixSendOutputPin::CheckMediaType(const CMediaType* type) {
  CAutoLock lock(m_pLock);
  if (m_checking) return S_OK;
  CheckGuard guard(m_checking);
  CSubmixSendInputPin* input = m_send->InputPin();
  const WAVEFORMATEX* inWave = CBaseAudioMixer::WaveOf(input->CurrentMediaType());
  const int streamTag = inWave != nullptr && inWave->wFormatTag == 1 ? 1 : 3;
  const HRESULT hr = IsValidMediaType(type, m_passThrough ? streamTag : 3, m_channels);
  if (FAILED(hr)) return Stored(hr);
  if (!input->IsConnected()) return VFW_E_NOT_CONNECTED;
  return S_OK;
}

HRESULT CSubmixSendOutputPin::SetMediaType(const CMediaType* type) {
  CAutoLock lock(m_pLock);
  if (!m_send->InputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseOutputPin::SetMediaType(type);
}

HRESULT CSubmixSendOutputPin::EnumMediaTypes(IEnumMediaTypes** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CAutoLock lock(m_pLock);
  IPin* upstream = m_send->InputPin()->GetConnected();
  if (upstream == nullptr) return VFW_E_NOT_CONNECTED;
  if (m_channels == 1) return upstream->EnumMediaTypes(out);
  return CBaseOutputPin::EnumMediaTypes(out);
}

HRESULT CSubmixSendOutputPin::GetMediaType(int position, CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  if (m_mt.majortype != GUID_NULL) {
    *type = m_mt;
    return S_OK;
  }
  const CMediaType& input = m_send->InputPin()->CurrentMediaType();
  if (m_passThrough) {
    *type = input;
    return S_OK;
  }
  const WAVEFORMATEX* wave = CBaseAudioMixer::WaveOf(input);
  return FillFloatMediaType(type, 2, wave != nullptr ? static_cast<int>(wave->nSamplesPerSec) : 44100);
}

HRESULT CSubmixSendOutputPin::InitAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  if (m_send->Graph() == nullptr) return E_OUTOFMEMORY;
  return m_send->Graph()->GetAllocator(allocator);
}

HRESULT CSubmixSendOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  IMemAllocator* upstream = nullptr;
  HRESULT hr = m_send->InputPin()->GetAllocator(&upstream);
  if (FAILED(hr)) return Stored(hr);
  hr = upstream->GetProperties(request);
  upstream->Release();
  if (FAILED(hr)) return Stored(hr);
  CMixerGraph* graph = m_send->Graph();
  const LONG minBuffers = graph != nullptr ? std::max<LONG>(graph->GetDeviceMinBuffers(), 1) : 1;
  request->cBuffers = m_passThrough ? 0 : 1;
  request->cbBuffer = (graph != nullptr ? graph->GetDeviceBufferBytes() : 8192) / minBuffers * 8;
  request->cbAlign = 16;
  ALLOCATOR_PROPERTIES actual{};
  CAudMemAllocator* engine = nullptr;
  hr = IsAudMemAllocator(allocator, &engine) ? engine->SetPropertiesFor(CLSID_AudSubmixSend, request, &actual)
                                             : allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return Stored(hr);
  if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CSubmixSendOutputPin::Active() {
  CAutoLock lock(m_pLock);
  if (IsConnected()) {
    if (m_params != nullptr) m_params->RebuildChangeIndex();
    CAutoLock mix(&m_mixLock);
    m_prev[0] = m_prev[1] = 0.0;
    m_noRamp = TRUE;
    CBaseOutputPin::Active();
  }
  return S_OK;
}

HRESULT CSubmixSendOutputPin::Notify(IBaseFilter*, Quality q) {
  if (!m_passThrough) return S_OK;
  IPin* upstream = m_send->InputPin()->GetConnected();
  if (upstream == nullptr) return VFW_E_NOT_FOUND;
  IQualityControl* sink = nullptr;
  if (FAILED(upstream->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&sink))) || sink == nullptr) {
    return VFW_E_NOT_FOUND;
  }
  const HRESULT hr = sink->Notify(m_send, q);
  sink->Release();
  return hr;
}

HRESULT CSubmixSendOutputPin::RegisterParams() {
  if (m_params == nullptr) return E_POINTER;
  char name[48];
  std::snprintf(name, sizeof name, "Track%d.Aux%d", m_send->GetTrack(), GetBus());
  struct Row {
    const char* label;
    const GUID* type;
    double neutral;
    DWORD number;
  };
  const auto aux = static_cast<DWORD>(m_auxBus);
  const Row rows[] = {{"Send-Laut", &GUID_ParamAuxSendGain, kUnityPos, aux},
                      {"Pan", &GUID_ParamAuxSendPan, 0.5, aux},
                      {"Laut", &GUID_ParamGain, kUnityPos, 0xFFFFFFFFu},
                      {"Pan", &GUID_ParamPan, 0.5, 0xFFFFFFFFu},
                      {"Mute", &GUID_ParamAutoMute, 0.0, 0xFFFFFFFFu}};
  for (const Row& row : rows) {
    const HRESULT hr = m_params->AddParam(name, row.neutral, &CONNTYPE_FILTER, &CONTAINER_TRACK, m_send->GetTrack(),
                                          &GUID_NULL, &CATEGORY_MIXER, &CLSID_AudSubmixSend, row.type, row.label,
                                          row.number);
    if (FAILED(hr)) {
      m_params->RemoveAllParams();
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

HRESULT CSubmixSendOutputPin::RefreshParams() {
  if (m_params == nullptr) return S_OK;
  const HRESULT orphans = m_params->UnbindOrphanedParams();
  if (FAILED(orphans)) return Stored(orphans);
  if (IsConnected()) {
    for (int i = 0; i < 5; ++i) {
      m_bound[i] = i;
      HRESULT hr = m_params->MoveParamToContainer(static_cast<DWORD>(i), m_send->GetTrack());
      if (SUCCEEDED(hr)) hr = m_params->BindParam(static_cast<DWORD>(i));
      if (FAILED(hr)) return Stored(hr);
    }
    return S_OK;
  }
  if (orphans == S_FALSE) {
    for (int index : m_bound) {
      if (index < 0) continue;
      const HRESULT hr = m_params->UnbindParam(static_cast<DWORD>(index));
      if (FAILED(hr)) return Stored(hr);
    }
  }
  std::fill(std::begin(m_bound), std::end(m_bound), -1);
  return S_OK;
}

HRESULT CSubmixSendOutputPin::ReleaseParams() {
  if (m_params == nullptr || m_paramsReleased) return S_OK;
  const HRESULT hr = m_params->RemoveAllParams();
  m_paramsReleased = true;
  Release();  // the reference the collection's creation took on the pin (its filter)
  return hr;
}

HRESULT CSubmixSendOutputPin::MixSend(IMediaSample* in, IMediaSample* out, bool pcm16) {
  CMixerGraph* graph = m_send->Graph();
  CAudDocument* document = graph != nullptr ? graph->GetDocument() : nullptr;
  if (document == nullptr) return Stored(E_POINTER);
  const LONG rate = document->GetSampleRate();
  const int inChannels = std::max(m_send->GetInputChannels(), 1);
  const int width = pcm16 ? 2 : 4;
  const double k =
      static_cast<double>(static_cast<LONG>(static_cast<LONGLONG>(rate) * graph->GetDezipperUsec() / 1000000));

  REFERENCE_TIME tStart = 0, tEnd = 0;
  const bool timed = SUCCEEDED(in->GetTime(&tStart, &tEnd));
  if (timed) out->SetTime(&tStart, &tEnd);
  out->SetSyncPoint(in->IsSyncPoint() == S_OK);
  out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
  out->SetPreroll(in->IsPreroll() == S_OK);
  const int frames = in->GetActualDataLength() / (width * inChannels);
  HRESULT hr = out->SetActualDataLength(frames * 8);
  if (FAILED(hr)) return Stored(hr);

  CMixerGraph::TrackMix track;
  if (!graph->GetTrackMix(m_send->GetTrack(), &track) || track.muteBecauseSolo || IsDeferredZerofill(in)) {
    hr = DeferZeroFill(out);
    return FAILED(hr) ? Stored(hr) : S_OK;
  }

  CAutoLock mix(&m_mixLock);
  const double scale = pcm16 ? 1.0 / 32768.0 : 1.0;
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  hr = GetMediaSamplePointer(in, &src);
  if (SUCCEEDED(hr)) hr = GetMediaSamplePointer(out, &dst);
  if (FAILED(hr)) return Stored(hr);
  const LONGLONG start = timed ? tStart * rate / kUnits : m_position;
  const LONGLONG end = start + frames;
  m_position = static_cast<LONG>(end);
  const int pan = graph->GetLinkSendPan() ? 3 : 1;
  const BOOL balance = inChannels == 2;
  m_params->SetSampleTime(start, FALSE);
  bool allSilent = true;
  LONGLONG cur = start;
  while (cur < end) {
    const LONGLONG next = m_params->GetNextChangeTime();
    const int seg = static_cast<int>(std::max<LONGLONG>(std::min(next - cur, end - cur), 1));
    double g[2] = {0, 0}, d[2] = {0, 0}, dd[2] = {0, 0};
    auto gains = [&](int vol) {
      kv::audio::CAudParamCollection::GainRamp r;
      m_params->GetChannelGainRamp(vol, pan, 4, balance, seg, &r);
      for (int c = 0; c < 2; ++c) {
        g[c] = r.gain[c];
        d[c] = r.slope[c];
        dd[c] = r.curve[c];
      }
    };
    auto preFader = [&] { gains(0); };
    auto times = [&](double f) {
      for (double* v : {&g[0], &g[1], &d[0], &d[1], &dd[0], &dd[1]}) *v *= f;
    };
    if (!m_postFader) {
      preFader();
    } else {
      double vs[4] = {0, 0, 0, 0};
      if (m_params->GetChannelGainSlopes(2, -1, -1, balance, &vs[0], &vs[1], &vs[2], &vs[3], seg) == S_FALSE) {
        preFader();
        double volume = 0, unused = 0;
        m_params->GetChannelGains(2, -1, -1, FALSE, &volume, &unused);
        times(volume);
      } else {
        // The fader moves: followed along the segment, the send level held at its start.
        gains(2);
        double level = 0, unused = 0;
        m_params->GetChannelGains(0, -1, -1, FALSE, &level, &unused);
        times(level);
      }
    }
    if (pcm16) times(track.inPhase ? track.trim : -track.trim);
    const bool zero = g[0] == 0 && g[1] == 0 && d[0] == 0 && d[1] == 0 && dd[0] == 0 && dd[1] == 0;
    if (zero && allSilent && next > end) {
      hr = DeferZeroFill(out);
      return FAILED(hr) ? Stored(hr) : S_OK;
    }
    if (!zero) allSilent = false;
    times(scale);
    const int offset = static_cast<int>(cur - start);
    const int ramp = m_noRamp ? 0 : std::min(DezipperRampFrames(m_prev[0], m_prev[1], g[0], g[1], k), seg);
    auto* outFloat = reinterpret_cast<float*>(dst);
    FloatMixParams rest;
    rest.gain[0] = g[0];
    rest.gain[1] = g[1];
    if (ramp > 0) {
      FloatMixParams first;
      first.destination = outFloat + static_cast<size_t>(offset) * 2;
      first.source = src + static_cast<size_t>(offset) * width * inChannels;
      first.frames = static_cast<DWORD>(ramp);
      first.gain[0] = m_prev[0];
      first.gain[1] = m_prev[1];
      first.slope[0] = (g[0] - m_prev[0]) / ramp;
      first.slope[1] = (g[1] - m_prev[1]) / ramp;
      GetFloatMixKernel(pcm16 ? 16 : 32, inChannels, 2, 1, 1)(first);
    }
    if (seg - ramp > 0) {
      rest.destination = outFloat + static_cast<size_t>(offset + ramp) * 2;
      rest.source = src + static_cast<size_t>(offset + ramp) * width * inChannels;
      rest.frames = static_cast<DWORD>(seg - ramp);
      rest.slope[0] = d[0];
      rest.slope[1] = d[1];
      rest.curve[0] = dd[0];
      rest.curve[1] = dd[1];
      const bool moving = d[0] != 0 || d[1] != 0 || dd[0] != 0 || dd[1] != 0;
      GetFloatMixKernel(pcm16 ? 16 : 32, inChannels, 2, 1, moving ? 1 : 0)(rest);
    }
    m_prev[0] = rest.gain[0];
    m_prev[1] = rest.gain[1];
    m_noRamp = FALSE;
    m_params->SetSampleTime(seg, TRUE);
    cur += seg;
  }
  return S_OK;
}
