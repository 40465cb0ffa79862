#include "audio/mix/stereosourcemixer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

#include "audio/base/auddocument.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/sampleconv.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "base/threadmsg.h"

using kv::audio::CAudParamCollection;

namespace {

constexpr double kUnityPos = 101.0 / 127.0;
constexpr REFERENCE_TIME kUnits = 10000000;

constexpr auto Stored = kv::audio::StoreAudError;

bool AllZero(const FloatMixParams& p) {
  return p.gain[0] == 0.0 && p.gain[1] == 0.0 && p.slope[0] == 0.0 && p.slope[1] == 0.0 && p.curve[0] == 0.0 &&
         p.curve[1] == 0.0;
}

bool IsUnity(const FloatMixParams& p) {
  return p.gain[0] == 1.0 && p.gain[1] == 1.0 && p.slope[0] == 0.0 && p.slope[1] == 0.0 && p.curve[0] == 0.0 &&
         p.curve[1] == 0.0;
}

// Copies or adds count single float samples at gain 1.
void CopyOrAdd(float* destination, const float* source, int count, bool add) {
  FloatMixParams p;
  p.destination = destination;
  p.source = source;
  p.frames = static_cast<DWORD>(count);
  p.gain[0] = p.gain[1] = 1.0;
  GetFloatMixKernel(32, 1, 1, add ? 0 : 1, 0)(p);
}

// Switch values reach a mixer on the thread that set them, inside the automation's locks; the
// document's change tears the graph down, so it runs later on the user-interface thread.
class CInterleaveRelay final : public CThreadMsg {
 public:
  CInterleaveRelay() : CThreadMsg("KvBusInterleave") {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, so that posts to it land
  }
  // FALSE when nothing can be posted: the caller applies the change itself.
  BOOL Queue(CMainBusMixer* mixer, int bus, int interleave) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_pending.push_back({mixer, bus, interleave});
    }
    if (Post(0, 0)) return TRUE;
    Forget(mixer, bus);
    return FALSE;
  }
  void Forget(CMainBusMixer* mixer, int bus = -2) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_pending, [&](const Pending& p) { return p.mixer == mixer && (bus == -2 || p.bus == bus); });
  }
  void OnMessage(WPARAM, LPARAM) override {
    std::vector<Pending> due;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      due.swap(m_pending);
    }
    for (const Pending& p : due) p.mixer->ApplyInterleave(p.bus, p.interleave);
  }

 private:
  struct Pending {
    CMainBusMixer* mixer;
    int bus;
    int interleave;
  };
  std::mutex m_lock;
  std::vector<Pending> m_pending;
};

// Made on the user-interface thread by the first main bus mixer built there; lives with the process.
std::atomic<CInterleaveRelay*> g_relay{nullptr};

CInterleaveRelay* InterleaveRelay(bool create) {
  CInterleaveRelay* relay = g_relay.load(std::memory_order_acquire);
  if (relay == nullptr && create && IsUserInterfaceThread()) {
    relay = new CInterleaveRelay;
    g_relay.store(relay, std::memory_order_release);
  }
  return relay;
}

}  // namespace

// ---- stereo source mixer ------------------------------------------------------------------

CStereoSourceMixer::CStereoSourceMixer(const char* name, REFCLSID clsid, CMixerGraph* graph, HRESULT* result)
    : CParamAudioMixer(name, graph, clsid, result) {
  m_active.reserve(kMaxActive);
}




HRESULT CStereoSourceMixer::AddInputPin(LPCWSTR baseName, int number) {
  CAutoLock lock(this);
  HRESULT hr = CBaseAudioMixer::AddInputPin(baseName, number);
  if (hr != S_OK) return hr;
  try {
    m_activeInputs.assign(Inputs().size(), -1);
    m_byPosition.clear();
    for (const auto& [n, pin] : Inputs()) m_byPosition.push_back(pin);
  } catch (const std::bad_alloc&) {
    return Stored(E_OUTOFMEMORY);
  }
  return S_OK;
}

HRESULT CStereoSourceMixer::CheckInputType(int, const CMediaType* type) { return IsValidMediaType(type, 3, 2); }
HRESULT CStereoSourceMixer::CheckOutputType(const CMediaType* type) { return IsValidMediaType(type, 3, 0); }

HRESULT CStereoSourceMixer::Pause() {
  CAutoLock lock(this);
  if (m_params != nullptr) m_params->RebuildChangeIndex();
  m_prevMaster[0] = m_prevMaster[1] = 0.0;
  for (const auto& [number, pin] : Inputs()) pin->prevLeftGain = pin->prevRightGain = 0.0;
  m_noRamp = TRUE;
  return CBaseAudioMixer::Pause();
}

int CStereoSourceMixer::LayoutCount(int layout) {
  static const int counts[] = {0, 1, 2, 2, 2, 3, 3};
  return layout >= 0 && layout <= 6 ? counts[layout] : 0;
}

FloatMixParams CStereoSourceMixer::SetGains(int layout, int first, int frames) {
  FloatMixParams p;
  if (layout == 0) {
    p.gain[0] = p.gain[1] = 1.0;
    return p;
  }
  if (m_params == nullptr || layout < 0 || layout > 6) return p;
  auto read = [&](int vol, int pan, int mute, int channel) {
    kv::audio::CAudParamCollection::GainRamp r;
    m_params->GetChannelGainRamp(vol, pan, mute, TRUE, frames, &r);
    for (int ch = 0; ch < 2; ++ch) {
      if (channel >= 0 && ch != channel) continue;
      p.gain[ch] = r.gain[ch];
      p.slope[ch] = r.slope[ch];
      p.curve[ch] = r.curve[ch];
    }
  };
  switch (layout) {
    case 1: read(first, -1, -1, -1); break;
    case 2: read(first, first + 1, -1, -1); break;
    case 3: read(first, -1, -1, 0); read(first + 1, -1, -1, 1); break;
    case 4: read(first, -1, first + 1, -1); break;
    case 5: read(first, first + 1, first + 2, -1); break;
    case 6: read(first, -1, first + 2, 0); read(first + 1, -1, first + 2, 1); break;
    default: break;
  }
  return p;
}

FloatMixParams CStereoSourceMixer::GetMasterGains(int frames) { return SetGains(m_masterLayout, 0, frames); }

FloatMixParams CStereoSourceMixer::GetInputGains(int position, int frames) {
  const int stride = LayoutCount(m_inputLayout) + m_inputExtraParams;
  return SetGains(m_inputLayout, LayoutCount(m_masterLayout) + stride * position, frames);
}

HRESULT CStereoSourceMixer::RefreshParams() {
  if (m_params == nullptr) return S_OK;
  const int masterCount = LayoutCount(m_masterLayout);
  const int inputCount = LayoutCount(m_inputLayout);
  const int stride = inputCount + m_inputExtraParams;
  for (size_t i = 0; i < m_byPosition.size(); ++i) {
    for (int k = 0; k < inputCount; ++k) {
      const auto index = static_cast<DWORD>(masterCount + stride * static_cast<int>(i) + k);
      const HRESULT hr = m_byPosition[i]->IsEnabled() ? m_params->BindParam(index) : m_params->UnbindParam(index);
      if (FAILED(hr)) return hr;
    }
  }
  for (int k = 0; k < masterCount; ++k) {
    const HRESULT hr = m_output.IsConnected() ? m_params->BindParam(static_cast<DWORD>(k))
                                              : m_params->UnbindParam(static_cast<DWORD>(k));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CStereoSourceMixer::MixBlock(IMediaSample** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CAudDocument* document = m_graph != nullptr ? m_graph->GetDocument() : nullptr;
  const LONG rate = document != nullptr ? document->GetSampleRate() : 44100;
  const WAVEFORMATEX* outWave = WaveOf(m_output.CurrentMediaType());
  const int outChannels = outWave != nullptr && outWave->nChannels == 1 ? 1 : 2;

  CAudioMixerIPin* firstPin = nullptr;
  for (CAudioMixerIPin* pin : m_byPosition) {
    if (!pin->IsEnabled()) continue;
    if (pin->PeekSample() == nullptr) return Stored(VFW_E_SAMPLE_REJECTED);
    if (firstPin == nullptr) firstPin = pin;
  }
  if (firstPin == nullptr) return S_FALSE;
  const WAVEFORMATEX* firstWave = WaveOf(firstPin->CurrentMediaType());
  const int firstChannels = firstWave != nullptr && firstWave->nChannels > 0 ? firstWave->nChannels : 2;
  const int frames = firstPin->PeekSample()->GetActualDataLength() / (4 * firstChannels);

  // Truncated to the sample.
  LONGLONG start = m_streamTime * rate / kUnits;
  WrapAtLoop(&start, rate);
  const LONGLONG end = start + frames;
  if (m_params != nullptr) m_params->SetSampleTime(start, FALSE);

  m_active.clear();
  IMediaSample* output = nullptr;
  bool allZero = true;
  bool discontinuity = false;
  bool anyAudible = false;
  for (size_t i = 0; i < m_byPosition.size(); ++i) {
    CAudioMixerIPin* pin = m_byPosition[i];
    if (!pin->IsEnabled()) continue;
    IMediaSample* sample = pin->PeekSample();
    if (IsDeferredZerofill(sample)) {
      if (pin->PostGainMetered()) pin->SetSilentThisBlock(TRUE);
      continue;
    }
    anyAudible = true;
    if (static_cast<int>(m_active.size()) == kMaxActive) {
      if (output != nullptr) output->Release();
      return Stored(E_FAIL);
    }
    const FloatMixParams gains = GetInputGains(static_cast<int>(i), frames);
    if (!AllZero(gains)) allZero = false;
    if (sample->IsDiscontinuity() == S_OK) discontinuity = true;
    if (output == nullptr) {
      output = sample;
      output->AddRef();
    }
    BYTE* data = nullptr;
    const HRESULT hr = GetMediaSamplePointer(sample, &data);
    if (FAILED(hr)) {
      output->Release();
      return Stored(hr);
    }
    m_active.push_back(Active{static_cast<int>(i), pin, data});
  }
  if (output == nullptr) {
    output = firstPin->PeekSample();
    output->AddRef();
  }
  *out = output;
  HRESULT hr = output->SetActualDataLength(outChannels * frames * 4);
  if (FAILED(hr)) return Stored(hr);
  if (discontinuity) output->SetDiscontinuity(TRUE);
  auto silence = [&]() -> HRESULT {
    const HRESULT r = DeferZeroFill(output);
    for (CAudioMixerIPin* pin : m_byPosition) {
      if (pin->PostGainMetered()) pin->SetSilentThisBlock(TRUE);
    }
    return FAILED(r) ? Stored(r) : S_OK;
  };
  if (m_active.empty() || allZero) {
    if (anyAudible) {
      for (CAudioMixerIPin* pin : m_byPosition) pin->prevLeftGain = pin->prevRightGain = 0.0;
    }
    return silence();
  }
  BYTE* outBytes = nullptr;
  hr = GetMediaSamplePointer(output, &outBytes);
  if (FAILED(hr)) return Stored(hr);
  auto* outFloat = reinterpret_cast<float*>(outBytes);
  if (m_temp.size() < static_cast<size_t>(frames) * 2) m_temp.resize(static_cast<size_t>(frames) * 2);

  LONGLONG cur = start;
  LONGLONG nextChange = start;
  while (cur < end) {
    if (cur >= nextChange && m_params != nullptr) nextChange = m_params->GetNextChangeTime();
    LONGLONG seg = std::min(nextChange - cur, end - cur);
    if (nextChange <= cur) seg = end - cur;
    const int offset = static_cast<int>(cur - start);
    const int segFrames = static_cast<int>(seg);
    float* outSeg = outFloat + static_cast<size_t>(offset) * outChannels;
    FloatMixParams master = GetMasterGains(segFrames);
    if (AllZero(master) && cur == start && seg == end - start) {
      m_prevMaster[0] = m_prevMaster[1] = 0.0;
      return silence();
    }
    const bool masterUnity = IsUnity(master);
    bool written = false;
    for (const Active& input : m_active) {
      CAudioMixerIPin* pin = input.pin;
      const bool postGain = pin->PostGainMetered() && pin->Scratch() != nullptr;
      pin->SetSilentThisBlock(FALSE);
      FloatMixParams rec = pin->IsEnabled() ? GetInputGains(input.position, segFrames) : FloatMixParams{};
      const WAVEFORMATEX* wave = WaveOf(pin->CurrentMediaType());
      const int inChannels = wave != nullptr && wave->nChannels > 0 ? wave->nChannels : 2;
      rec.destination = outSeg;
      rec.source = input.data + static_cast<size_t>(offset) * inChannels * 4;
      rec.frames = static_cast<DWORD>(segFrames);
      rec.sourceWidth = 4;
      rec.sourceChannels = inChannels;
      rec.destinationChannels = outChannels;
      if (AllZero(rec)) {
        if (pin->PostGainMeter() != nullptr) pin->SetSilentThisBlock(TRUE);
        pin->prevLeftGain = pin->prevRightGain = 0.0;
        continue;
      }
      const bool intermediate = pin->IsMonoSource() || postGain;
      if (intermediate) rec.destination = postGain ? pin->Scratch() : m_temp.data();
      const bool accumulate = written && !intermediate;
      if (!m_noRamp) {
        FloatMixParams ramp = MakeDezipperRamp(rec, pin->prevLeftGain, pin->prevRightGain, rate);
        if (ramp.frames > 0) MixIntoFloatBuf(ramp, 4, inChannels, outChannels, accumulate, nullptr);
        if (rec.frames == 0) {
          rec.gain[0] = ramp.gain[0];
          rec.gain[1] = ramp.gain[1];
        }
      }
      if (rec.frames > 0) MixIntoFloatBuf(rec, 4, inChannels, outChannels, accumulate, nullptr);
      float* buffer = postGain ? pin->Scratch() : m_temp.data();
      if (pin->IsMonoSource() && outChannels == 2) AverageStereoFloat(buffer, segFrames);
      if (intermediate) CopyOrAdd(outSeg, buffer, segFrames * outChannels, written);
      written = true;
      pin->prevLeftGain = rec.gain[0];
      pin->prevRightGain = rec.gain[1];
    }
    if (!(masterUnity && written)) {
      if (!written) {
        ZeroFillFloatBuf(outSeg, segFrames * outChannels);
        master.gain[0] = master.gain[1] = 0.0;
      } else {
        master.destination = outSeg;
        master.source = outSeg;
        master.frames = static_cast<DWORD>(segFrames);
        master.sourceWidth = 4;
        master.sourceChannels = outChannels;
        master.destinationChannels = outChannels;
        if (!m_noRamp && !masterUnity) {
          FloatMixParams ramp = MakeDezipperRamp(master, m_prevMaster[0], m_prevMaster[1], rate);
          if (ramp.frames > 0) MixIntoFloatBuf(ramp, 4, outChannels, outChannels, 0, nullptr);
          if (master.frames == 0) {
            master.gain[0] = ramp.gain[0];
            master.gain[1] = ramp.gain[1];
          }
        }
        if (master.frames > 0) MixIntoFloatBuf(master, 4, outChannels, outChannels, 0, nullptr);
      }
    }
    m_prevMaster[0] = master.gain[0];
    m_prevMaster[1] = master.gain[1];
    if (m_params != nullptr) m_params->SetSampleTime(seg, TRUE);
    cur += seg;
    m_noRamp = FALSE;
  }
  return S_OK;
}

// ---- aux mixer ----------------------------------------------------------------------------

HRESULT CAuxMixer::Create(CMixerGraph* graph, int auxBus, IBaseFilter** out) {
  CAuxMixer* mixer = nullptr;
  HRESULT hr = CreateMixerFilter(graph, auxBus, out, &mixer);
  if (FAILED(hr)) return hr;
  return mixer->RegisterParams();
}

CAuxMixer::CAuxMixer(CMixerGraph* graph, int auxBus, HRESULT* result)
    : CStereoSourceMixer("aux mixer", CLSID_AudAuxMixer, graph, result), m_auxBus(auxBus) {}

HRESULT CAuxMixer::RegisterParams() {
  if (m_params == nullptr) return E_POINTER;
  char name[32];
  std::snprintf(name, sizeof name, "AuxMixer%d", m_auxBus);
  const HRESULT hr = m_params->AddParam(name, kUnityPos, &CONNTYPE_FILTER, &CONTAINER_AUX, m_auxBus, &GUID_NULL,
                                        &CATEGORY_MIXER, &GUID_NULL, &GUID_ParamInputGain, "Send-Laut");
  if (FAILED(hr)) return hr;
  const HRESULT pan = m_params->AddParam(name, 0.5, &CONNTYPE_FILTER, &CONTAINER_AUX, m_auxBus, &GUID_NULL,
                                         &CATEGORY_MIXER, &GUID_NULL, &GUID_ParamInputPan, "Send-Pan");
  if (FAILED(pan)) return pan;
  m_masterLayout = 2;
  return S_OK;
}

// ---- main bus mixer -----------------------------------------------------------------------

HRESULT CMainBusMixer::Create(CMixerGraph* graph, int bus, IBaseFilter** out) {
  CMainBusMixer* mixer = nullptr;
  return CreateMixerFilter(graph, bus, out, &mixer);
}

CMainBusMixer::CMainBusMixer(CMixerGraph* graph, int bus, HRESULT* result)
    : CStereoSourceMixer("main bus mixer", CLSID_AudMainBusMixer, graph, result), m_bus(bus) {
  m_inputLayout = 2;
  m_inputExtraParams = 1;
  InterleaveRelay(true);
  if (m_params != nullptr) m_params->SetValueObserver([this](DWORD index, double value) { OnParamValue(index, value); });
}

CMainBusMixer::~CMainBusMixer() {
  if (CInterleaveRelay* relay = InterleaveRelay(false)) relay->Forget(this);
}

HRESULT CMainBusMixer::AddInputPin(LPCWSTR baseName, int number) {
  CAutoLock lock(this);
  const HRESULT hr = CStereoSourceMixer::AddInputPin(baseName, number);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  return RegisterInputParams(number);
}

HRESULT CMainBusMixer::RegisterInputParams(int number) {
  if (m_params == nullptr) return E_POINTER;
  const HRESULT hr = m_params->AddParam("Laut", kUnityPos, &CONNTYPE_FILTER, &CONTAINER_MAIN, number, &GUID_NULL,
                                        &CATEGORY_MIXER, &GUID_NULL, &GUID_ParamGain, "Laut", 0xFFFFFFFFu);
  if (FAILED(hr)) return hr;
  const HRESULT pan = m_params->AddParam("Balance", 0.5, &CONNTYPE_FILTER, &CONTAINER_MAIN, number, &GUID_NULL,
                                         &CATEGORY_MIXER, &GUID_NULL, &GUID_ParamPan, "Balance", 0xFFFFFFFFu);
  if (FAILED(pan)) return pan;
  // The switch starts where the document stands; the value it is bound with changes nothing.
  CAudDocument* document = m_graph != nullptr ? m_graph->GetDocument() : nullptr;
  const double stereo = document == nullptr || document->GetVirtualBusInterleave(number) != 1 ? 1.0 : 0.0;
  const auto index = static_cast<DWORD>(m_params->GetParamCount());
  {
    std::lock_guard<std::mutex> lock(m_switchLock);
    m_switches[index] = number;
    m_registering = true;
  }
  const HRESULT added = m_params->AddParam("Stereo/Mono", stereo, &CONNTYPE_FILTER, &CONTAINER_MAIN, number, &GUID_NULL,
                                           &CATEGORY_MIXER, &GUID_NULL, &GUID_ParamMonoSwitch, "Stereo/Mono",
                                           0xFFFFFFFFu);
  {
    std::lock_guard<std::mutex> lock(m_switchLock);
    m_registering = false;
    if (FAILED(added)) m_switches.erase(index);
  }
  if (FAILED(added)) return added;
  // A group made before (a control bound first) may hold another value: the bus's own goes to
  // its controls.
  IParamConnection* connection = m_params->GetConnection(static_cast<int>(index));
  IParamConnectionGroup* group = nullptr;
  double current = stereo;
  if (connection != nullptr && connection->GetCurrentValue(&current) == S_OK && (current >= 0.5) != (stereo >= 0.5) &&
      connection->GetConnectionGroup(&group) == S_OK && group != nullptr) {
    group->Notify(connection, stereo);
    group->Release();
  }
  return added;
}

HRESULT CMainBusMixer::ReleaseParams() {
  {
    std::lock_guard<std::mutex> lock(m_switchLock);
    m_switches.clear();
  }
  if (CInterleaveRelay* relay = InterleaveRelay(false)) relay->Forget(this);
  return CStereoSourceMixer::ReleaseParams();
}

void CMainBusMixer::OnParamValue(DWORD index, double value) {
  int bus = -1;
  {
    std::lock_guard<std::mutex> lock(m_switchLock);
    auto it = m_switches.find(index);
    if (it == m_switches.end() || m_registering) return;
    bus = it->second;
  }
  const int interleave = value >= 0.5 ? 2 : 1;
  CInterleaveRelay* relay = InterleaveRelay(false);
  if (relay == nullptr || !relay->Queue(this, bus, interleave)) ApplyInterleave(bus, interleave);
}

void CMainBusMixer::ApplyInterleave(int virtualBus, int interleave) {
  CAudDocument* document = m_graph != nullptr ? m_graph->GetDocument() : nullptr;
  if (document == nullptr || document->GetVirtualBusInterleave(virtualBus) == interleave) return;
  document->SetVirtualBusInterleave(virtualBus, interleave);
}
