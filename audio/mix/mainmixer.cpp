#include "audio/mix/mainmixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>

#include "audio/base/auddocument.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/floatmix.h"
#include "audio/mix/sampleconv.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"

using kv::audio::CAudParamCollection;

namespace {

constexpr double kTiny = 1.1920928955078125e-07;  // 2^-23
// The previous gain of an input that was silent: none to ramp from.
constexpr double kSilentGain = std::numeric_limits<double>::quiet_NaN();
constexpr double kUnityPos = 101.0 / 127.0;
constexpr REFERENCE_TIME kUnits = 10000000;

constexpr auto Stored = kv::audio::StoreAudError;

// An input sample's payload, or S_FALSE while it waits for its deferred zero fill: the sample is
// asked once for its zero-fill face instead of once for each question.
HRESULT PayloadUnlessDeferred(IMediaSample* sample, BYTE** data) {
  if (IDeferZeroFill* own = OwnDeferZeroFill(sample)) {
    return own->IsZeroFillPending() ? S_FALSE : own->GetPointerNoFill(data);
  }
  IDeferZeroFill* defer = nullptr;
  if (FAILED(sample->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) || defer == nullptr) {
    return sample->GetPointer(data);
  }
  const HRESULT hr = defer->IsZeroFillPending() ? S_FALSE : defer->GetPointerNoFill(data);
  defer->Release();
  return hr;
}

}  // namespace

HRESULT CMainMixer::Create(CMixerGraph* graph, int bus, IBaseFilter** out) {
  CMainMixer* mixer = nullptr;
  return CreateMixerFilter(graph, bus, out, &mixer);
}

CMainMixer::CMainMixer(CMixerGraph* graph, int bus, HRESULT* result)
    : CParamAudioMixer("main mixer", graph, CLSID_AudMainMixer, result), m_bus(bus) {}




HRESULT CMainMixer::AddInputPin(LPCWSTR baseName, int number) {
  CAutoLock lock(this);
  const HRESULT hr = CBaseAudioMixer::AddInputPin(baseName, number);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  return RegisterInputParams(number);
}

HRESULT CMainMixer::RegisterInputParams(int number) {
  if (FindInputPin(number) == nullptr) return E_POINTER;
  if (IsPreview(number) || m_params == nullptr) return S_FALSE;
  CAudDocument* document = m_graph != nullptr ? m_graph->GetDocument() : nullptr;
  KVComPtr<IAutomationDoc> automation = document != nullptr ? document->GetAutomationDocument() : nullptr;
  if (!automation) return S_FALSE;
  const bool track = number >= 0;
  GUID kind = track ? CONTAINER_TRACK : CONTAINER_AUX;
  const int container = track ? number : -1 - number;
  INT handle = 0;
  if (automation->GetContainerHandle(&kind, container, &handle) != S_OK) return S_FALSE;
  DWORD first = 0;
  if (m_params->FindContainerParams(&kind, container, &first) == S_OK) return S_OK;
  char name[64];
  if (track) {
    std::snprintf(name, sizeof name, "MainMixer%d.Track%d", m_bus, number);
  } else {
    std::snprintf(name, sizeof name, "AuxMixer%d", container);
  }
  struct Param {
    const char* label;
    const GUID* type;
    double neutral;
  };
  const Param trackParams[] = {{"Laut", &GUID_ParamGain, kUnityPos}, {"Pan", &GUID_ParamPan, 0.5},
                               {"Mute", &GUID_ParamAutoMute, 0.0}};
  const Param auxParams[] = {{"Return-Laut", &GUID_ParamGain, kUnityPos}, {"Return-Pan", &GUID_ParamPan, 0.5}};
  const Param* params = track ? trackParams : auxParams;
  const int count = track ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    const HRESULT hr = m_params->AddParam(name, params[i].neutral, &CONNTYPE_FILTER, &kind, container, &GUID_NULL,
                                          &CATEGORY_MIXER, &CLSID_AudMainMixer, params[i].type, params[i].label,
                                          0xFFFFFFFFu);
    if (FAILED(hr)) return Stored(hr);
  }
  return S_OK;
}

int CMainMixer::NextPreviewPinNumber() const {
  int lowest = -1 - GetAux();
  for (const auto& [id, pin] : m_previews) lowest = std::min(lowest, pin);
  return lowest - 1;
}

HRESULT CMainMixer::AddPreviewInput(LPCWSTR baseName, int streamId) {
  CAutoLock lock(this);
  if (m_previews.count(streamId) != 0) return S_FALSE;
  const int number = NextPreviewPinNumber();
  HRESULT hr = CBaseAudioMixer::AddInputPin(baseName, number);
  if (FAILED(hr)) return hr;
  try {
    m_previews.emplace(streamId, number);
  } catch (const std::bad_alloc&) {
    return Stored(E_FAIL);
  }
  return S_OK;
}

HRESULT CMainMixer::RemovePreviewInput(int streamId) {
  CAutoLock lock(this);
  auto it = m_previews.find(streamId);
  if (it == m_previews.end()) return S_OK;
  if (CAudioMixerIPin* pin = FindInputPin(it->second)) pin->SetEnabled(FALSE);
  m_previews.erase(it);
  return S_OK;
}

HRESULT CMainMixer::RemoveAllPreviewInputs() {
  while (!m_previews.empty()) RemovePreviewInput(std::prev(m_previews.end())->first);
  return S_OK;
}

HRESULT CMainMixer::RefreshParams() {
  if (m_params == nullptr) return S_OK;
  m_lookupEpoch.fetch_add(1, std::memory_order_acq_rel);
  // The containers do not change during the walk: once the orphans are unbound, a later call
  // would find none (an orphan does not bind again), so the first input's call serves them all.
  bool orphansUnbound = false;
  for (const auto& [number, pin] : Inputs()) {
    HRESULT hr = RegisterInputParams(number);
    if (FAILED(hr)) return hr;
    if (!orphansUnbound) {
      hr = m_params->UnbindOrphanedParams();
      if (FAILED(hr)) return hr;
      orphansUnbound = true;
    }
    if (IsPreview(number)) continue;
    GUID kind = number >= 0 ? CONTAINER_TRACK : CONTAINER_AUX;
    DWORD first = 0;
    if (m_params->FindContainerParams(&kind, number >= 0 ? number : -1 - number, &first) != S_OK) continue;
    const DWORD count = number >= 0 ? 3 : 2;
    for (DWORD i = 0; i < count; ++i) {
      hr = pin->IsEnabled() ? m_params->BindParam(first + i) : m_params->UnbindParam(first + i);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT CMainMixer::CheckInputType(int number, const CMediaType* type) {
  CAudioMixerIPin* pin = FindInputPin(number);
  if (pin != nullptr && number >= 0) {
    return pin->IsFloatInput() ? IsValidMediaType(type, 3, 0) : IsValidMediaType(type, 1, 0);
  }
  return IsValidMediaType(type, 3, 2);
}

HRESULT CMainMixer::CheckOutputType(const CMediaType* type) { return IsValidMediaType(type, 3, 0); }

HRESULT CMainMixer::Pause() {
  CAutoLock lock(this);
  if (m_params != nullptr) m_params->RebuildChangeIndex();
  m_lookupEpoch.fetch_add(1, std::memory_order_acq_rel);
  // No gains yet: an input takes its gains at once in its first sounding block, also when it
  // stays silent in the first blocks (a track whose clip starts later keeps its attack).
  for (const auto& [number, pin] : Inputs()) {
    pin->prevLeftGain = kSilentGain;
    pin->prevRightGain = kSilentGain;
  }
  m_noRamp = TRUE;
  return CBaseAudioMixer::Pause();
}

HRESULT CMainMixer::MixBlock(IMediaSample** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CAudDocument* document = m_graph != nullptr ? m_graph->GetDocument() : nullptr;
  const LONG rate = document != nullptr ? document->GetSampleRate() : 44100;
  const int usec = m_graph != nullptr ? m_graph->GetDezipperUsec() : 1000;
  const WAVEFORMATEX* outWave = WaveOf(m_output.CurrentMediaType());
  const int outChannels = outWave != nullptr && outWave->nChannels == 1 ? 1 : 2;

  CAudioMixerIPin* firstPin = nullptr;
  for (CAudioMixerIPin* pin : InputList()) {
    if (!pin->IsEnabled()) continue;
    if (pin->PeekSample() == nullptr) return Stored(VFW_E_SAMPLE_REJECTED);
    if (firstPin == nullptr) firstPin = pin;
  }
  if (firstPin == nullptr) return S_FALSE;
  const WAVEFORMATEX* inWave = WaveOf(firstPin->CurrentMediaType());
  const int inChannels = inWave != nullptr && inWave->nChannels > 0 ? inWave->nChannels : 1;
  const int width = firstPin->IsFloatInput() || firstPin->GetPinNumber() < 0 ? 4 : 2;
  const int frames = firstPin->PeekSample()->GetActualDataLength() / (width * inChannels);

  // Rounded to the nearest sample.
  LONGLONG start = (m_streamTime * rate + kUnits / 2) / kUnits;
  WrapAtLoop(&start, rate);
  const LONGLONG end = start + frames;

  HRESULT hr = m_output.GetDeliveryBuffer(out, nullptr, nullptr, 0);
  if (FAILED(hr) || *out == nullptr) return Stored(FAILED(hr) ? hr : E_OUTOFMEMORY);

  m_active.clear();
  bool discontinuity = false;
  bool postGain = false;
  for (CAudioMixerIPin* pin : InputList()) {
    if (!pin->IsEnabled()) continue;
    IMediaSample* sample = pin->PeekSample();
    pin->SetSilentThisBlock(FALSE);
    BYTE* data = nullptr;
    hr = PayloadUnlessDeferred(sample, &data);
    if (hr == S_FALSE) {
      if (pin->PostGainMetered()) pin->SetSilentThisBlock(TRUE);
      // Nothing sounded: the input's first sound starts at its gain, without a ramp from before.
      pin->prevLeftGain = pin->prevRightGain = kSilentGain;
      continue;
    }
    if (FAILED(hr)) return Stored(hr);
    if (sample->IsDiscontinuity() == S_OK) discontinuity = true;
    if (pin->PostGainMetered() && pin->Scratch() != nullptr) postGain = true;
    Active input{};
    input.pin = pin;
    input.data = data;
    PrepareInput(&input);
    m_active.push_back(input);
  }
  hr = (*out)->SetActualDataLength(outChannels * frames * 4);
  if (FAILED(hr)) return Stored(hr);
  if (discontinuity) (*out)->SetDiscontinuity(TRUE);
  if (m_active.empty()) {
    hr = DeferZeroFill(*out);
    return FAILED(hr) ? Stored(hr) : S_OK;
  }
  BYTE* outBytes = nullptr;
  hr = GetMediaSamplePointer(*out, &outBytes);
  if (FAILED(hr)) return Stored(hr);
  auto* output = reinterpret_cast<float*>(outBytes);
  if (outChannels == 1 || postGain) ZeroFillFloatBuf(output, outChannels * frames);

  HRESULT result = m_params != nullptr ? m_params->SetSampleTime(start, FALSE) : S_OK;
  result = S_OK;
  // One call for all gain reads of the block, not one per input and segment.
  std::optional<kv::audio::CAudParamCollection::BlockCall> call;
  if (m_params != nullptr) call.emplace(m_params);
  LONGLONG cur = start;
  while (cur < end) {
    const LONGLONG next = m_params != nullptr ? m_params->GetNextChangeTime() : 0x7fffffff;
    const LONGLONG a = next - cur;
    const LONGLONG b = end - cur;
    LONGLONG seg = std::min(a, b);
    if (seg < 0) seg = std::max(a, b);
    if (seg <= 0) break;
    bool first = true;
    const int offset = static_cast<int>(cur - start);
    for (const Active& input : m_active) {
      const HRESULT r = MixInput(input, offset, static_cast<int>(seg), outChannels, output, first, usec, rate,
                                 call ? &*call : nullptr);
      if (r != S_OK) {
        result = r;
        break;
      }
    }
    m_noRamp = FALSE;
    if (first && !postGain) ZeroFillFloatBuf(output + offset * outChannels, static_cast<int>(seg) * outChannels);
    if (m_params != nullptr) m_params->SetSampleTime(seg, TRUE);
    cur += seg;
  }
  return FAILED(result) ? Stored(result) : result;
}

HRESULT CMainMixer::FindInputParams(CAudioMixerIPin* pin, DWORD* first) {
  // The key is read before the lookup: a change while it runs makes the next block look again.
  const std::uint64_t key = (std::uint64_t{m_params->GetLayoutVersion()} << 32) |
                            m_lookupEpoch.load(std::memory_order_acquire);
  if (pin->paramKey == key) {
    *first = pin->paramFirst;
    return S_OK;
  }
  const int number = pin->GetPinNumber();
  GUID kind = number >= 0 ? CONTAINER_TRACK : CONTAINER_AUX;
  const HRESULT hr = m_params->FindContainerParams(&kind, number >= 0 ? number : -1 - number, first);
  if (hr == S_OK) {
    pin->paramKey = key;
    pin->paramFirst = *first;
  }
  return hr;
}

void CMainMixer::PrepareInput(Active* input) {
  CAudioMixerIPin* pin = input->pin;
  const int number = pin->GetPinNumber();
  const WAVEFORMATEX* wave = WaveOf(pin->CurrentMediaType());
  const bool aux = IsAuxReturn(number);
  const bool preview = IsPreview(number);
  input->stereo = aux || preview || (wave != nullptr && wave->nChannels == 2);
  input->isFloat = aux || preview || pin->IsFloatInput();
  input->inChannels = input->stereo ? 2 : (wave != nullptr && wave->nChannels > 0 ? wave->nChannels : 1);
  input->skip = false;
  input->lookup = S_OK;
  input->params = 0;
  input->track = CMixerGraph::TrackMix{};
  if (preview) return;
  if (m_params == nullptr || (!aux && (m_graph == nullptr || !m_graph->GetTrackMix(number, &input->track)))) {
    input->skip = true;
    return;
  }
  DWORD first = 0;
  input->lookup = FindInputParams(pin, &first);
  input->params = static_cast<int>(first);
}

HRESULT CMainMixer::MixInput(const Active& input, int offset, int seg, int outChannels, float* out, bool& first,
                             int usec, LONG rate, const kv::audio::CAudParamCollection::BlockCall* call) {
  if (input.skip) return S_OK;
  if (input.lookup != S_OK) return input.lookup;
  CAudioMixerIPin* pin = input.pin;
  const int number = pin->GetPinNumber();
  const bool aux = IsAuxReturn(number);
  const bool stereo = input.stereo;
  const bool isFloat = input.isFloat;
  const int inChannels = input.inChannels;
  double g[2] = {0, 0}, d[2] = {0, 0}, dd[2] = {0, 0};
  if (IsPreview(number)) {
    g[0] = g[1] = 1.0;
  } else if (aux || !input.track.muteBecauseSolo) {
    const int vol = input.params;
    CAudParamCollection::GainRamp r;
    if (call != nullptr) {
      m_params->GetChannelGainRamp(*call, vol, vol + 1, aux ? -1 : vol + 2, stereo, seg, &r);
    } else {
      m_params->GetChannelGainRamp(vol, vol + 1, aux ? -1 : vol + 2, stereo, seg, &r);
    }
    for (int c = 0; c < 2; ++c) {
      g[c] = r.gain[c];
      d[c] = r.slope[c];
      dd[c] = r.curve[c];
    }
    if (!aux && !isFloat) {
      const double factor = input.track.inPhase ? input.track.trim : -input.track.trim;
      for (double* v : {&g[0], &g[1], &d[0], &d[1], &dd[0], &dd[1]}) *v *= factor;
    }
  }
  if (!isFloat) {
    for (double* v : {&g[0], &g[1], &d[0], &d[1], &dd[0], &dd[1]}) *v *= 1.0 / 32768.0;
  }
  const bool known = !std::isnan(pin->prevLeftGain) && !std::isnan(pin->prevRightGain);
  const bool changed = !m_noRamp && known &&
                       (std::fabs(g[0] - pin->prevLeftGain) > kTiny || std::fabs(g[1] - pin->prevRightGain) > kTiny);
  const bool moving = d[0] != 0.0 || d[1] != 0.0 || dd[0] != 0.0 || dd[1] != 0.0;
  if (g[0] == 0.0 && g[1] == 0.0 && !moving && !changed) {
    if (pin->PostGainMeter() != nullptr) pin->SetSilentThisBlock(TRUE);
    pin->prevLeftGain = g[0];
    pin->prevRightGain = g[1];
    return S_OK;
  }
  const bool toScratch = pin->PostGainMetered() && pin->Scratch() != nullptr;
  float* target = toScratch ? pin->Scratch() : out;
  const int width = isFloat ? 4 : 2;
  const auto* source = input.data + static_cast<size_t>(offset) * inChannels * width;
  float* dest = target + static_cast<size_t>(offset) * outChannels;
  const bool overwrite = toScratch || first;
  int ramp = 0;
  if (changed) {
    const double k = static_cast<double>(static_cast<LONG>(static_cast<LONGLONG>(rate) * usec / 1000000));
    ramp = std::min(DezipperRampFrames(pin->prevLeftGain, pin->prevRightGain, g[0], g[1], k), seg);
  }
  const int bits = isFloat ? 32 : 16;
  const int srcCh = stereo ? 2 : 1;
  FloatMixParams rest;
  rest.gain[0] = g[0];
  rest.gain[1] = g[1];
  if (ramp > 0) {
    FloatMixParams first_{};
    first_.destination = dest;
    first_.source = source;
    first_.frames = static_cast<DWORD>(ramp);
    first_.gain[0] = pin->prevLeftGain;
    first_.gain[1] = pin->prevRightGain;
    first_.slope[0] = (g[0] - pin->prevLeftGain) / ramp;
    first_.slope[1] = (g[1] - pin->prevRightGain) / ramp;
    GetFloatMixKernel(bits, srcCh, outChannels, overwrite, 1)(first_);
  }
  if (seg - ramp > 0) {
    rest.destination = dest + static_cast<size_t>(ramp) * outChannels;
    rest.source = source + static_cast<size_t>(ramp) * inChannels * width;
    rest.frames = static_cast<DWORD>(seg - ramp);
    rest.slope[0] = d[0];
    rest.slope[1] = d[1];
    rest.curve[0] = dd[0];
    rest.curve[1] = dd[1];
    GetFloatMixKernel(bits, srcCh, outChannels, overwrite, moving ? 1 : 0)(rest);
  }
  if (toScratch) {
    FloatMixParams copy{};
    copy.destination = out + static_cast<size_t>(offset) * outChannels;
    copy.source = dest;
    copy.frames = static_cast<DWORD>(seg);
    copy.gain[0] = copy.gain[1] = 1.0;
    // Interleaved output frames copied as mono samples of the same count.
    copy.frames = static_cast<DWORD>(seg * outChannels);
    GetFloatMixKernel(32, 1, 1, first, 0)(copy);
  }
  first = false;
  pin->prevLeftGain = rest.gain[0];
  pin->prevRightGain = rest.gain[1];
  return S_OK;
}
