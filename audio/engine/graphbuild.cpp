// Building the document's graph: the routing map, the filters it needs, their inputs and the
// connections from the track streams to the renderers.
#include <cstring>
#include <vector>

#include "audio/base/audenginedoc.h"
#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/engine/audiorenderer.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/filerenderer.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/loopremix.h"
#include "audio/engine/tracksource.h"
#include "audio/engine/tracksrcstream.h"
#include "audio/mix/floattype.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/mergeswitch.h"
#include "audio/mix/stereosourcemixer.h"
#include "audio/mix/submixsend.h"
#include "platform/com/runtime.h"

extern HRESULT _theAudHR;

namespace {

// An effect chain's soft synth, when it holds effects: whether any effect answers the interface.
bool ChainHasEffects(IFxChain* chain) { return chain != nullptr && chain->GetCount() > 0; }

bool ChainHasSoftSynth(IFxChain* chain) {
  if (!ChainHasEffects(chain)) return false;
  for (int i = 0; i < chain->GetCount(); ++i) {
    IUnknown* effect = nullptr;
    if (!chain->GetEffect(i, &effect) || effect == nullptr) continue;
    IUnknown* synth = nullptr;
    const bool found = SUCCEEDED(effect->QueryInterface(IID_ISoftSynth, reinterpret_cast<void**>(&synth)));
    if (synth != nullptr) synth->Release();
    effect->Release();
    if (found) return true;
  }
  return false;
}

IFxChain* InsertChain(CAudEngineDocument* doc, int track) {
  const auto& inserts = doc->GetFxInserts();
  auto it = inserts.find(track);
  return it != inserts.end() && it->second != nullptr ? it->second->GetFxChain() : nullptr;
}

// The pin of a direction (the first), with a reference; null when none.
IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION direction, int* count = nullptr) {
  IEnumPins* pins = nullptr;
  if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  int n = 0;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    ++n;
    PIN_DIRECTION dir{};
    if (found == nullptr && SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  pins->Release();
  if (count != nullptr) *count = n;
  return found;
}

// Mono to stereo or back: block align and byte rate follow.
void ToggleChannels(CMediaType* type) {
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(type->Format());
  if (wave == nullptr) return;
  if (wave->nChannels == 1) {
    wave->nChannels = 2;
    wave->nBlockAlign = static_cast<WORD>(wave->nBlockAlign * 2);
    wave->nAvgBytesPerSec *= 2;
  } else {
    wave->nChannels = 1;
    wave->nBlockAlign = static_cast<WORD>(wave->nBlockAlign / 2);
    wave->nAvgBytesPerSec /= 2;
  }
  type->SetSampleSize(wave->nBlockAlign);
}

int ChannelsOf(const CMediaType& type) {
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
  return wave != nullptr ? wave->nChannels : 0;
}

// Replaces the pin held in *out (and its reference) by another, taking a reference on it.
void HoldPin(IPin** out, IPin* pin) {
  if (pin != nullptr) pin->AddRef();
  if (*out != nullptr) (*out)->Release();
  *out = pin;
}

}  // namespace

void ClearRoutingMap(RoutingMap* map) {
  std::memset(map->tracks, 0, sizeof map->tracks);
  std::memset(map->virtualBuses, 0, sizeof map->virtualBuses);
  std::memset(map->hardwareBuses, 0, sizeof map->hardwareBuses);
  std::memset(map->virtualMains, 0, sizeof map->virtualMains);
  std::memset(map->aux, 0, sizeof map->aux);
  for (int& dest : map->auxDest) dest = -1;
}

HRESULT CAudFilterGraph::BuildRoutingMap(RoutingMap* map, CAudDocument* document) {
  if (map == nullptr || document == nullptr) return Fail(E_POINTER);
  ClearRoutingMap(map);
  CAudEngineDocument* doc = CAudEngineDocument::From(document);
  if (doc == nullptr) return S_OK;
  const bool perVirtualBus = !IsRealTime() && m_offline.IsRenderPerVirtualBus();
  const int auxCount = GetAuxBusCount();
  // Marks a bus's output: its virtual main (offline per virtual bus) or its hardware bus.
  auto markOutput = [&](int v, BYTE bits) -> HRESULT {
    BYTE* flags = perVirtualBus ? map->VirtualMain(v) : map->HardwareBus(document->GetVirtualBusHardwareDest(v));
    if (flags == nullptr) return E_INVALIDARG;
    *flags |= bits;
    return S_OK;
  };
  for (const auto& [k, track] : doc->GetTracks()) {
    if (track == nullptr || track->IsArchive() || track->GetOutputChannel() < 0) continue;
    BYTE* flags = map->Track(k);
    if (flags == nullptr) return Fail(E_INVALIDARG);
    IFxChain* chain = InsertChain(doc, k);
    bool softSynth = false;
    if (ChainHasEffects(chain)) {
      *flags |= RouteHasEffects;
      softSynth = ChainHasSoftSynth(chain);
    }
    if (track->GetLength() == 0 && track->GetInputChannel() == -1 && !softSynth) {
      *flags = 0;
      continue;
    }
    const BYTE live = softSynth || TrackEchoesInput(track) ? RouteLive : 0;
    *flags |= static_cast<BYTE>(RouteUsed | live);
    for (int a = 0; a < auxCount; ++a) {
      if (!track->GetUseAuxBus(a)) continue;
      BYTE* aux = map->Aux(a);
      if (aux == nullptr) return Fail(E_INVALIDARG);
      *flags |= RouteHasSends;
      *aux |= static_cast<BYTE>(RouteUsed | live);
    }
    const int v = track->GetOutputChannel();
    BYTE* bus = map->VirtualBus(v);
    if (bus == nullptr) return Fail(E_INVALIDARG);
    *bus |= static_cast<BYTE>(RouteUsed | live);
    if (FAILED(markOutput(v, static_cast<BYTE>(RouteUsed | live)))) return Fail(E_INVALIDARG);
  }
  for (int a = 0; a < auxCount && a < RoutingMap::kAuxBuses; ++a) {
    IFxLoop* loop = doc->GetFxLoop(a);
    if ((map->aux[a] & RouteUsed) != 0) {
      const int d = loop != nullptr ? loop->GetOutput() : -1;
      BYTE* bus = map->VirtualBus(d);
      if (bus == nullptr) return Fail(E_INVALIDARG);
      *bus |= RouteUsed;
      if (d >= 0 && FAILED(markOutput(d, RouteUsed))) return Fail(E_INVALIDARG);
      map->auxDest[a] = d;
    }
    if (loop != nullptr && ChainHasEffects(loop->GetFxChain())) map->aux[a] |= RouteHasEffects;
  }
  if (IsRealTime() && m_pTrackSource != nullptr) {
    for (int i = 0; CLoopRemixStream* stream = m_pTrackSource->GetPreviewStream(i); ++i) {
      const int v = stream->GetVirtualBus();
      BYTE* bus = map->VirtualBus(v);
      BYTE* hardware = map->HardwareBus(document->GetVirtualBusHardwareDest(v));
      if (bus == nullptr || hardware == nullptr) return Fail(E_INVALIDARG);
      *bus |= RouteUsed | RouteLive;
      *hardware |= RouteUsed | RouteLive;
    }
  }
  for (int v = 0; v < RoutingMap::kBuses; ++v) {
    if ((map->virtualBuses[v] & RouteUsed) == 0) continue;
    IFxMaster* master = doc->GetFxMaster(v);
    if (master != nullptr && ChainHasEffects(master->GetFxChain())) map->virtualBuses[v] |= RouteHasEffects;
  }
  return S_OK;
}

HRESULT CAudFilterGraph::Prepare() {
  CAutoLock lock(&m_lock);
  if (m_nBuildState == GraphConnected) return S_OK;
  if (m_pDocument == nullptr) return Fail(E_UNEXPECTED);
  TearDown();
  HRESULT hr = BuildRoutingMap(&m_map, m_pDocument);
  if (FAILED(hr)) return Fail(hr);
  hr = CreateBusFilters();
  if (FAILED(hr)) return Fail(hr);
  hr = AddMixerInputs();
  if (FAILED(hr)) return Fail(hr);
  if (m_pTrackSource != nullptr) {
    hr = m_pTrackSource->SetDocument(m_pDocument);
    if (FAILED(hr)) return Fail(hr);
  }
  for (auto& [key, filter] : m_fileRenderers) static_cast<CAudioFileRenderer*>(filter)->SetDocument(m_pDocument);
  return S_OK;
}

// ---- filters ----

HRESULT CAudFilterGraph::GetOrCreateFilter(Dict& dict, int key, Factory factory, IBaseFilter** out) {
  auto it = dict.find(key);
  if (it != dict.end() && it->second != nullptr) {
    if (out != nullptr) *out = it->second;
    return S_OK;
  }
  IBaseFilter* filter = nullptr;
  HRESULT hr = factory(this, key, &filter);
  if (FAILED(hr)) return Fail(hr);
  try {
    dict[key] = filter;
  } catch (...) {
    filter->Release();
    return Fail(E_FAIL);
  }
  if (out != nullptr) *out = filter;
  return S_OK;
}

HRESULT CAudFilterGraph::GetOrCreateInsert(Dict& dict, int key, IBaseFilter** out) {
  auto it = dict.find(key);
  if (it != dict.end() && it->second != nullptr) {
    if (out != nullptr) *out = it->second;
    return S_OK;
  }
  IBaseFilter* filter = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_BufMatch, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&filter));
  if (FAILED(hr) || filter == nullptr) return FAILED(hr) ? hr : E_FAIL;
  try {
    dict[key] = filter;
  } catch (...) {
    filter->Release();
    return Fail(E_FAIL);
  }
  if (out != nullptr) *out = filter;
  return S_OK;
}

HRESULT CAudFilterGraph::GetOrCreateFileRenderer(int destination) {
  auto it = m_fileRenderers.find(destination);
  if (it != m_fileRenderers.end() && it->second != nullptr) return S_OK;
  IBaseFilter* filter = nullptr;
  HRESULT hr = m_offline.MakeFileRenderer(destination, this, m_pAllocator, &filter);
  if (FAILED(hr)) return Fail(hr);
  m_fileRenderers[destination] = filter;
  return S_OK;
}

namespace {
HRESULT MakeMainMixer(CMixerGraph* graph, int key, IBaseFilter** out) { return CMainMixer::Create(graph, key, out); }
HRESULT MakeBusMixer(CMixerGraph* graph, int key, IBaseFilter** out) { return CMainBusMixer::Create(graph, key, out); }
HRESULT MakeAuxMixer(CMixerGraph* graph, int key, IBaseFilter** out) { return CAuxMixer::Create(graph, key, out); }
HRESULT MakeSend(CMixerGraph* graph, int key, IBaseFilter** out) { return CSubmixSend::Create(graph, key, out); }
}  // namespace

HRESULT CAudFilterGraph::CreateBusFilters() {
  m_nBuildState = GraphCreatingFilters;
  const bool offline = !IsRealTime();
  HRESULT hr = S_OK;
  // A buffer-matching insert that cannot be made is left out; the chain goes on without it.
  for (int v = 0; v < RoutingMap::kBuses; ++v) {
    if ((m_map.virtualBuses[v] & RouteUsed) == 0) continue;
    hr = GetOrCreateFilter(m_mainMixers, v, MakeMainMixer, nullptr);
    if (FAILED(hr)) return hr;
    if ((m_map.virtualBuses[v] & RouteHasEffects) != 0) GetOrCreateInsert(m_virtualBusInserts, v, nullptr);
  }
  const int outputs = GraphDevices().GetOutputCount();
  for (int h = 0; h < outputs && h < RoutingMap::kBuses; ++h) {
    if ((m_map.hardwareBuses[h] & RouteUsed) == 0) continue;
    hr = GetOrCreateFilter(m_hardwareBusMixers, h, MakeBusMixer, nullptr);
    if (FAILED(hr)) return hr;
    if (offline && !m_offline.IsRenderPerVirtualBus()) {
      hr = GetOrCreateFileRenderer(h);
      if (FAILED(hr)) return hr;
    }
  }
  hr = GetOrCreateFilter(m_hardwareBusMixers, -1, MakeBusMixer, nullptr);
  if (FAILED(hr)) return hr;
  for (int v = 0; v < RoutingMap::kBuses; ++v) {
    if ((m_map.virtualMains[v] & RouteUsed) == 0) continue;
    hr = GetOrCreateFilter(m_virtualMainBusMixers, v, MakeBusMixer, nullptr);
    if (FAILED(hr)) return hr;
    if (offline && m_offline.IsRenderPerVirtualBus()) {
      hr = GetOrCreateFileRenderer(v);
      if (FAILED(hr)) return hr;
    }
  }
  for (int a = 0; a < RoutingMap::kAuxBuses; ++a) {
    if ((m_map.aux[a] & RouteUsed) == 0) continue;
    IBaseFilter* filter = nullptr;
    hr = GetOrCreateFilter(m_auxMixers, a, MakeAuxMixer, &filter);
    if (FAILED(hr)) return hr;
    auto* mixer = dynamic_cast<CAuxMixer*>(filter);
    if (mixer == nullptr) return Fail(E_POINTER);
    const int dest = m_map.auxDest[a];
    if (dest < 0 || dest >= RoutingMap::kBuses) return Fail(E_UNEXPECTED);
    mixer->destination = dest;
    if ((m_map.aux[a] & RouteHasEffects) != 0) GetOrCreateInsert(m_auxInserts, a, nullptr);
  }
  for (int k = 0; k < RoutingMap::kTracks; ++k) {
    const BYTE flags = m_map.tracks[k];
    if ((flags & RouteHasSends) != 0) {
      hr = GetOrCreateFilter(m_submixSends, k, MakeSend, nullptr);
      if (FAILED(hr)) return hr;
    }
    if ((flags & RouteUsed) != 0 && (flags & RouteHasEffects) != 0) GetOrCreateInsert(m_trackInserts, k, nullptr);
  }
  m_nBuildState = GraphFiltersCreated;
  return S_OK;
}

HRESULT CAudFilterGraph::AddMixerInputs() {
  CAudEngineDocument* doc = Doc();
  if (doc == nullptr) return Fail(E_UNEXPECTED);
  HRESULT hr = S_OK;
  for (int a = 0; a < RoutingMap::kAuxBuses; ++a) {
    if ((m_map.aux[a] & RouteUsed) == 0) continue;
    const int dest = m_map.auxDest[a];
    if (dest >= 0) {
      CMainMixer* main = GetMainMixer(dest);
      if (main == nullptr) return Fail(E_POINTER);
      hr = main->AddInputPin(u"MainMixAuxIn", -1 - a);
      if (FAILED(hr)) return Fail(hr);
    }
    CAuxMixer* aux = GetAuxMixer(a);
    if (aux == nullptr) return Fail(E_POINTER);
    for (const auto& [k, track] : doc->GetTracks()) {
      if (track == nullptr || !track->GetUseAuxBus(a) || (m_map.TrackFlags(k) & RouteUsed) == 0) continue;
      hr = aux->AddInputPin(u"AuxMixIn", k);
      if (FAILED(hr)) return Fail(hr);
    }
  }
  for (const auto& [k, track] : doc->GetTracks()) {
    const BYTE flags = m_map.TrackFlags(k);
    if (track == nullptr || (flags & RouteUsed) == 0) continue;
    if (m_pTrackSource != nullptr) {
      hr = m_pTrackSource->AddStream(k);
      if (FAILED(hr)) return Fail(hr);
    }
    CMainMixer* main = GetMainMixer(track->GetOutputChannel());
    if (main == nullptr) return Fail(E_POINTER);
    hr = main->AddInputPin(u"MainMixTrkIn", k);
    if (FAILED(hr)) return Fail(hr);
    if ((flags & RouteHasSends) == 0) continue;
    CSubmixSend* send = GetSubmixSend(k);
    if (send == nullptr) return Fail(E_FAIL);
    for (int a = 0; a < RoutingMap::kAuxBuses; ++a) {
      if (!track->GetUseAuxBus(a) || (m_map.aux[a] & RouteUsed) == 0) continue;
      if (send->FindOutputPin(a) == nullptr) {
        hr = send->AddSendOutput(a);
        if (FAILED(hr)) return Fail(hr);
      }
      if (CSubmixSendOutputPin* pin = send->FindOutputPin(a)) pin->SetPostFader(track->GetPostFaderSend(a));
    }
  }
  if (IsRealTime() && m_pTrackSource != nullptr) {
    for (int i = 0; CLoopRemixStream* stream = m_pTrackSource->GetPreviewStream(i); ++i) {
      CMainMixer* main = GetMainMixer(stream->GetVirtualBus());
      if (main == nullptr) return Fail(E_FAIL);
      hr = main->AddPreviewInput(u"MainMixPreviewIn", stream->GetId());
      if (FAILED(hr)) return Fail(hr);
    }
  }
  const bool perVirtualBus = !IsRealTime() && m_offline.IsRenderPerVirtualBus();
  const int busCount = doc->GetVirtualBusCount();
  for (auto& [v, filter] : m_mainMixers) {
    if ((m_map.VirtualBusFlags(v) & RouteUsed) == 0) continue;
    if (!perVirtualBus) {
      // Every virtual bus gets its input, so that a changed destination needs no new pins.
      CMainBusMixer* bus = GetHardwareBusMixer(doc->GetVirtualBusHardwareDest(v));
      if (bus == nullptr) return Fail(E_POINTER);
      for (int u = 0; u < busCount; ++u) {
        hr = bus->AddInputPin(u"HardwareBusVirtualIn ", u);
        if (FAILED(hr)) return Fail(hr);
        if (CAudioMixerIPin* pin = bus->FindInputPin(u)) pin->SetMonoSource(doc->GetVirtualBusInterleave(u) == 1);
      }
    } else {
      CMainBusMixer* bus = GetVirtualMainBusMixer(v);
      if (bus == nullptr) return Fail(E_POINTER);
      hr = bus->AddInputPin(u"VirtualBusIn ", v);
      if (FAILED(hr)) return Fail(hr);
      if (CAudioMixerIPin* pin = bus->FindInputPin(v)) pin->SetMonoSource(doc->GetVirtualBusInterleave(v) == 1);
    }
  }
  for (Dict* dict : {&m_mainMixers, &m_hardwareBusMixers, &m_virtualMainBusMixers, &m_auxMixers}) {
    for (auto& [key, filter] : *dict) {
      if (CBaseAudioMixer* mixer = AnyMixer(filter)) mixer->SetInputsEnabled(FALSE);
    }
  }
  if (m_pTrackSource != nullptr) {
    for (int i = 0; CLoopRemixStream* stream = m_pTrackSource->GetPreviewStream(i); ++i) {
      if (!IsRealTime()) {
        stream->SetEnabled(FALSE);
        continue;
      }
      if (stream->GetId() != m_lReservedPreview) m_savedPreviewStates[stream->GetId()] = stream->IsEnabled();
      EnablePreviewStream(stream->GetId(), TRUE, FALSE);
    }
  }
  return S_OK;
}

HRESULT CAudFilterGraph::AddFiltersToGraph() {
  auto add = [this](IBaseFilter* filter, const char16_t* name) -> HRESULT {
    if (filter == nullptr) return E_POINTER;
    return m_pBuilder->AddFilter(filter, name);
  };
  HRESULT hr = add(m_pTrackSource, u"TrackSource");
  if (SUCCEEDED(hr)) hr = add(m_pRenderer, u"Renderer");
  if (FAILED(hr)) return Fail(hr);
  for (auto& [v, filter] : m_mainMixers) {
    if ((m_map.VirtualBusFlags(v) & RouteUsed) == 0) continue;
    if (FAILED(hr = add(filter, u"MainMixer"))) return Fail(hr);
  }
  for (auto& [h, filter] : m_hardwareBusMixers) {
    if ((m_map.HardwareBusFlags(h) & RouteUsed) == 0) continue;
    if (FAILED(hr = add(filter, u"HardwareBusMixer"))) return Fail(hr);
  }
  for (auto& [v, filter] : m_virtualMainBusMixers) {
    if ((m_map.VirtualMainFlags(v) & RouteUsed) == 0) continue;
    if (FAILED(hr = add(filter, u"VirtualMainBusMixer"))) return Fail(hr);
  }
  for (auto& [a, filter] : m_auxMixers) {
    if ((m_map.AuxFlags(a) & RouteUsed) == 0) continue;
    if (FAILED(hr = add(filter, u"AuxMixer"))) return Fail(hr);
  }
  for (auto& [k, filter] : m_submixSends) {
    const BYTE flags = m_map.TrackFlags(k);
    if ((flags & RouteUsed) == 0 || (flags & RouteHasSends) == 0) continue;
    if (FAILED(hr = add(filter, u"SubmixSend"))) return Fail(hr);
  }
  if (!IsRealTime()) {
    const std::set<int>& rendered = m_offline.GetRenderSet();
    for (auto& [d, filter] : m_fileRenderers) {
      if (rendered.count(d) == 0) continue;
      static_cast<CAudioFileRenderer*>(filter)->SetAllocator(m_pAllocator);
      if (FAILED(hr = add(filter, u"FileRenderer"))) return Fail(hr);
    }
  }
  return S_OK;
}

HRESULT CAudFilterGraph::MakeBusType(CMediaType* type, int channels, LONG rate) {
  return FillFloatMediaType(type, channels, static_cast<int>(rate));
}

HRESULT CAudFilterGraph::ConnectPins(IPin* out, IPin* in, const CMediaType* type) {
  if (out == nullptr || in == nullptr) return E_POINTER;
  return m_pBuilder->ConnectDirect(out, in, type);
}

BOOL CAudFilterGraph::TrackNeedsFloat(CAudEngineTrack* track) {
  if (track == nullptr) return FALSE;
  if (m_pDocument != nullptr && m_pDocument->GetBitDepth() > 16) return TRUE;
  if (!IsRealTime() || track->HasAutomation()) return TRUE;
  if (!IsScrubbing() && (m_map.TrackFlags(track->GetTrackNumber()) & RouteHasEffects) != 0) return TRUE;
  const int port = track->GetInputChannel();
  if (port != -1 && GraphDevices().IsInputEnabled(port) && track->GetInputMonitorEnabled()) return TRUE;
  if (track->GetArm()) return TRUE;
  return track->HasLoopRemix() > 0 ? TRUE : FALSE;
}

HRESULT CAudFilterGraph::BuildAndConnect() {
  CAutoLock lock(&m_lock);
  if (m_nBuildState == GraphConnected) return S_OK;
  CAudEngineDocument* doc = Doc();
  if (m_pDocument == nullptr) return S_OK;
  if (!IsRealTime() && m_offline.GetRenderSet().empty()) return S_FALSE;
  HRESULT hr = S_OK;
  if (m_nBuildState != GraphFiltersCreated) {
    hr = Prepare();
    if (FAILED(hr)) return Fail(hr);
  }
  if (m_pBuilder == nullptr || doc == nullptr) return Fail(E_UNEXPECTED);
  m_nBuildState = GraphConnecting;
  LONG extra = 0;
  if (CDXConfig* config = CAudExtension::GetConfig()) extra = config->m_nExtraStreamBufs;
  if (m_pAllocator != nullptr) m_pAllocator->ResetRequests(extra);
  IGraphDevices& devices = GraphDevices();
  for (int i = 0; i < devices.GetInputCount(); ++i) devices.SetInputUsed(i, FALSE);
  if (m_pRecorder != nullptr) {
    for (int port = 0; port < devices.GetInputPortCount(); ++port) m_pRecorder->DropTake(port);
  }
  CMediaType busType;
  hr = MakeBusType(&busType, 2, m_pDocument->GetSampleRate());
  if (FAILED(hr)) return Fail(hr);
  hr = AddFiltersToGraph();
  if (FAILED(hr)) return Fail(hr);
  const bool scrubbing = IsScrubbing() != 0;
  for (const auto& [k, track] : doc->GetTracks()) {
    const BYTE flags = m_map.TrackFlags(k);
    if (track == nullptr || (flags & RouteUsed) == 0) continue;
    const int port = track->GetInputChannel();
    if (port != -1 && (track->GetArm() || TrackEchoesInput(track))) {
      devices.SetInputUsed(devices.InputPortDevice(port), TRUE);
      if (m_pRecorder != nullptr) {
        if (m_pRecorder->HasTake(port) || track->GetArm()) {
          m_pRecorder->KeepTake(port, TRUE);
        } else {
          m_pRecorder->DropTake(port);
        }
      }
    }
    CTrackSrcStream* stream = GetTrackStream(k);
    if (stream == nullptr) return Fail(E_FAIL);
    stream->SetFloatOutput(TrackNeedsFloat(track));
    CMediaType trackType;
    hr = stream->GetMediaType(0, &trackType);
    if (FAILED(hr)) return Fail(hr);
    IPin* out = nullptr;
    HoldPin(&out, stream);
    if (!scrubbing && (flags & RouteHasEffects) != 0) {
      hr = InsertEffectChain(InsertChain(doc, k), &out, &trackType, track->GetPlaybackInterleaveMode() == 0);
      if (FAILED(hr)) {
        HoldPin(&out, nullptr);
        return Fail(hr);
      }
      track->SetPlaybackInterleave(ChannelsOf(trackType));
      auto it = m_trackInserts.find(k);
      if (it != m_trackInserts.end() && it->second != nullptr) {
        InsertBufMatch(&out, it->second, &trackType);
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(trackType.Format());
        if (wave != nullptr) stream->SetInsertBlockAlign(wave->nBlockAlign);
      }
    }
    hr = ConnectSends(k, &out, &trackType, &busType);
    CMainMixer* main = GetMainMixer(track->GetOutputChannel());
    CAudioMixerIPin* pin = main != nullptr ? main->FindInputPin(k) : nullptr;
    if (SUCCEEDED(hr) && pin == nullptr) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
      pin->SetEnabled(TRUE);
      pin->SetFloatInput(stream->IsFloatOutput());
      hr = ConnectPins(out, pin, &trackType);
    }
    HoldPin(&out, nullptr);
    if (FAILED(hr)) return Fail(hr);
  }
  if (IsRealTime()) {
    hr = ConnectPreviewStreams(&busType);
    if (FAILED(hr)) return Fail(hr);
    if (m_pTrackSource != nullptr) m_pTrackSource->SetPassEvent(devices.GetPassEvent());
  }
  hr = ConnectAuxBuses(&busType);
  if (SUCCEEDED(hr)) hr = ConnectVirtualBuses(&busType);
  if (SUCCEEDED(hr)) hr = ConnectBusOutputs();
  if (FAILED(hr)) return Fail(hr);
  if (IsRealTime()) {
    for (auto& [id, enabled] : m_savedPreviewStates) EnablePreviewStream(id, enabled, FALSE);
    m_savedPreviewStates.clear();
  }
  hr = RefreshMixerParams();
  if (FAILED(hr)) return Fail(hr);
  if (m_pAllocator != nullptr) {
    hr = m_pAllocator->AllocSamples();
    if (FAILED(hr)) return Fail(hr);
  }
  m_nBuildState = GraphConnected;
  return S_OK;
}

// ---- inserts ----

HRESULT CAudFilterGraph::InsertMergeSwitch(IPin** out, const CMediaType* type, CMergeSwitch* merge, BOOL second) {
  if (out == nullptr || merge == nullptr) return Fail(E_POINTER);
  merge->SetGraph(this);
  HRESULT hr = m_pBuilder->AddFilter(merge, u"MergeSwitchInsert");
  if (FAILED(hr)) return Fail(hr);
  merge->SetActiveOutput(second ? 1 : 0);
  hr = ConnectPins(*out, merge->GetInputPin(0), type);
  if (FAILED(hr)) return Fail(hr);
  HoldPin(out, merge->GetOutputPin(0));
  return S_OK;
}

HRESULT CAudFilterGraph::InsertEffectChain(IFxChain* chain, IPin** out, CMediaType* type, BOOL allowChange) {
  auto* filters = dynamic_cast<CFxChainFilters*>(chain);
  if (chain == nullptr || out == nullptr || *out == nullptr || type == nullptr || filters == nullptr) {
    return Fail(E_POINTER);
  }
  const int count = chain->GetCount();
  if (count <= 0) return S_OK;
  HRESULT hr = filters->CreateSwitches();
  if (FAILED(hr)) return Fail(hr);
  CMergeSwitch* input = filters->GetInputSwitch();
  CMergeSwitch* output = filters->GetOutputSwitch();
  if (input == nullptr || output == nullptr) return Fail(E_POINTER);
  IPin* start = nullptr;
  HoldPin(&start, *out);
  auto done = [&](HRESULT result) {
    HoldPin(&start, nullptr);
    return Fail(result);
  };
  hr = InsertMergeSwitch(out, type, input, filters->IsBypassed());
  if (FAILED(hr)) return done(hr);
  CMergeSwitch* previous = nullptr;
  for (int i = 0; i < count; ++i) {
    CMergeSwitch* merge = filters->GetEffectSwitch(i);
    IBaseFilter* plugIn = filters->GetEffectFilter(i);
    if (merge == nullptr || plugIn == nullptr) return done(E_POINTER);
    hr = InsertMergeSwitch(out, type, merge, filters->IsEffectBypassed(i));
    if (FAILED(hr)) return done(hr);
    if (previous != nullptr) {
      hr = ConnectPins(previous->GetOutputPin(1), merge->GetInputPin(1), type);
      if (FAILED(hr)) return done(hr);
    }
    hr = m_pBuilder->AddFilter(plugIn, u"XformInsert");
    if (FAILED(hr)) return done(hr);
    IPin* plugInput = FindPin(plugIn, PINDIR_INPUT);
    hr = ConnectPins(*out, plugInput, type);
    if (FAILED(hr) && i == 0 && allowChange) {
      // The plug-in may take only the other channel count: the chain restarts with it.
      ToggleChannels(type);
      hr = ConnectPins(*out, plugInput, type);
      if (FAILED(hr)) {
        m_pBuilder->Disconnect(start);
        m_pBuilder->Disconnect(input->GetInputPin(0));
        m_pBuilder->Disconnect(input->GetOutputPin(0));
        m_pBuilder->Disconnect(merge->GetInputPin(0));
        m_pBuilder->Disconnect(merge->GetOutputPin(0));
        hr = ConnectPins(start, input->GetInputPin(0), type);
        if (SUCCEEDED(hr)) hr = ConnectPins(input->GetOutputPin(0), merge->GetInputPin(0), type);
        if (SUCCEEDED(hr)) hr = ConnectPins(merge->GetOutputPin(0), plugInput, type);
      }
    }
    if (plugInput != nullptr) plugInput->Release();
    if (FAILED(hr)) return done(hr);
    IPin* plugOutput = FindPin(plugIn, PINDIR_OUTPUT);
    HoldPin(out, plugOutput);
    if (plugOutput != nullptr) plugOutput->Release();
    previous = merge;
  }
  hr = InsertMergeSwitch(out, type, output, FALSE);
  if (SUCCEEDED(hr) && previous != nullptr) hr = ConnectPins(previous->GetOutputPin(1), output->GetInputPin(1), type);
  if (SUCCEEDED(hr)) hr = ConnectPins(input->GetOutputPin(1), output->GetInputPin(2), type);
  return done(hr);
}

HRESULT CAudFilterGraph::InsertBufMatch(IPin** out, IBaseFilter* filter, CMediaType* type) {
  if (out == nullptr || filter == nullptr) return Fail(E_POINTER);
  HRESULT hr = m_pBuilder->AddFilter(filter, u"BufMatch");
  if (FAILED(hr)) return Fail(hr);
  int count = 0;
  IPin* input = FindPin(filter, PINDIR_INPUT, &count);
  IPin* output = FindPin(filter, PINDIR_OUTPUT);
  if (count != 2 || input == nullptr || output == nullptr) {
    hr = E_UNEXPECTED;
  } else {
    hr = ConnectPins(*out, input, type);
    if (FAILED(hr)) {
      ToggleChannels(type);
      hr = ConnectPins(*out, input, type);
    }
  }
  if (input != nullptr) input->Release();
  if (SUCCEEDED(hr)) HoldPin(out, output);
  if (output != nullptr) output->Release();
  if (FAILED(hr)) m_pBuilder->RemoveFilter(filter);
  return Fail(hr);
}

// ---- connections ----

HRESULT CAudFilterGraph::ConnectSends(int track, IPin** out, const CMediaType* trackType, const CMediaType* busType) {
  if (out == nullptr) return Fail(E_POINTER);
  CAudEngineDocument* doc = Doc();
  if (doc == nullptr || doc->GetFxLoops() == nullptr || (m_map.TrackFlags(track) & RouteHasSends) == 0) return S_FALSE;
  CSubmixSend* send = GetSubmixSend(track);
  CTrackSrcStream* stream = GetTrackStream(track);
  if (send == nullptr || stream == nullptr) return Fail(E_FAIL);
  send->SetChannelCount(stream->GetChannelCount());
  HRESULT hr = ConnectPins(*out, send->InputPin(), trackType);
  if (FAILED(hr)) return Fail(hr);
  CAudEngineTrack* owner = stream->GetTrack();
  for (const auto& [a, pin] : send->Outputs()) {
    if (pin == nullptr || pin->IsPassThrough()) continue;
    if ((m_map.AuxFlags(a) & RouteUsed) == 0 || owner == nullptr || !owner->GetUseAuxBus(a)) continue;
    CAuxMixer* aux = GetAuxMixer(a);
    CAudioMixerIPin* in = aux != nullptr ? aux->FindInputPin(track) : nullptr;
    if (in == nullptr) return Fail(E_POINTER);
    in->SetEnabled(TRUE);
    hr = ConnectPins(pin, in, busType);
    if (FAILED(hr)) return Fail(hr);
  }
  HoldPin(out, send->PassThrough());
  return S_OK;
}

HRESULT CAudFilterGraph::ConnectAuxBuses(const CMediaType* busType) {
  CAudEngineDocument* doc = Doc();
  if (doc == nullptr || doc->GetFxLoops() == nullptr) return S_OK;
  const bool scrubbing = IsScrubbing() != 0;
  for (int a = 0; a < RoutingMap::kAuxBuses; ++a) {
    if ((m_map.aux[a] & RouteUsed) == 0) continue;
    CAuxMixer* aux = GetAuxMixer(a);
    if (aux == nullptr) return Fail(E_POINTER);
    IPin* out = nullptr;
    HoldPin(&out, aux->OutputPin());
    CMediaType type(*busType);
    HRESULT hr = S_OK;
    if (!scrubbing && (m_map.aux[a] & RouteHasEffects) != 0) {
      IFxLoop* loop = doc->GetFxLoop(a);
      hr = InsertEffectChain(loop != nullptr ? loop->GetFxChain() : nullptr, &out, &type, TRUE);
      auto it = m_auxInserts.find(a);
      if (SUCCEEDED(hr) && !aux->Inputs().empty() && it != m_auxInserts.end() && it->second != nullptr) {
        InsertBufMatch(&out, it->second, &type);
      }
    }
    CMainMixer* main = SUCCEEDED(hr) ? GetMainMixer(m_map.auxDest[a]) : nullptr;
    CAudioMixerIPin* pin = main != nullptr ? main->FindInputPin(-1 - a) : nullptr;
    if (SUCCEEDED(hr) && pin == nullptr) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
      pin->SetEnabled(TRUE);
      hr = ConnectPins(out, pin, busType);
    }
    HoldPin(&out, nullptr);
    if (FAILED(hr)) return Fail(hr);
  }
  return S_OK;
}

HRESULT CAudFilterGraph::ConnectPreviewStreams(const CMediaType* busType) {
  if (m_pTrackSource == nullptr) return S_OK;
  for (int i = 0; CLoopRemixStream* stream = m_pTrackSource->GetPreviewStream(i); ++i) {
    CMainMixer* main = GetMainMixer(stream->GetVirtualBus());
    CAudioMixerIPin* pin = main != nullptr ? main->FindPreviewInput(stream->GetId()) : nullptr;
    if (pin == nullptr) return Fail(E_FAIL);
    pin->SetFloatInput(TRUE);
    HRESULT hr = ConnectPins(stream, pin, busType);
    if (FAILED(hr)) return Fail(hr);
  }
  return S_OK;
}

HRESULT CAudFilterGraph::ConnectVirtualBuses(const CMediaType* busType) {
  CAudEngineDocument* doc = Doc();
  if (doc == nullptr) return Fail(E_UNEXPECTED);
  const bool scrubbing = IsScrubbing() != 0;
  const bool perVirtualBus = !IsRealTime() && m_offline.IsRenderPerVirtualBus();
  for (auto& [v, filter] : m_mainMixers) {
    if ((m_map.VirtualBusFlags(v) & RouteUsed) == 0) continue;
    auto* main = dynamic_cast<CMainMixer*>(filter);
    if (main == nullptr) return Fail(E_POINTER);
    IPin* out = nullptr;
    HoldPin(&out, main->OutputPin());
    CMediaType type(*busType);
    HRESULT hr = S_OK;
    if (!scrubbing && (m_map.VirtualBusFlags(v) & RouteHasEffects) != 0) {
      IFxMaster* master = doc->GetFxMaster(v);
      hr = master != nullptr ? InsertEffectChain(master->GetFxChain(), &out, &type, TRUE) : E_POINTER;
      auto it = m_virtualBusInserts.find(v);
      if (SUCCEEDED(hr) && it != m_virtualBusInserts.end() && it->second != nullptr) {
        InsertBufMatch(&out, it->second, &type);
      }
    }
    CMainBusMixer* bus = nullptr;
    if (SUCCEEDED(hr)) {
      bus = perVirtualBus ? GetVirtualMainBusMixer(v) : GetHardwareBusMixer(doc->GetVirtualBusHardwareDest(v));
    }
    CAudioMixerIPin* pin = bus != nullptr ? bus->FindInputPin(v) : nullptr;
    if (SUCCEEDED(hr) && pin == nullptr) hr = E_POINTER;
    if (SUCCEEDED(hr)) {
      pin->SetEnabled(main->HasEnabledInput());
      hr = ConnectPins(out, pin, busType);
    }
    HoldPin(&out, nullptr);
    if (FAILED(hr)) return Fail(hr);
  }
  return S_OK;
}

HRESULT CAudFilterGraph::ConnectBusOutputs() {
  const bool perVirtualBus = !IsRealTime() && m_offline.IsRenderPerVirtualBus();
  Dict& mixers = perVirtualBus ? m_virtualMainBusMixers : m_hardwareBusMixers;
  const LONG rate = m_pDocument != nullptr ? m_pDocument->GetSampleRate() : 44100;
  const std::set<int>& rendered = m_offline.GetRenderSet();
  for (auto& [d, filter] : mixers) {
    const BYTE flags = perVirtualBus ? m_map.VirtualMainFlags(d) : m_map.HardwareBusFlags(d);
    if ((flags & RouteUsed) == 0) continue;
    auto* bus = dynamic_cast<CMainBusMixer*>(filter);
    if (bus == nullptr) return Fail(E_POINTER);
    CMediaType type;
    IPin* target = nullptr;
    HRESULT hr = S_OK;
    if (!IsRealTime()) {
      hr = MakeBusType(&type, m_offline.GetOfflineChannels(), m_offline.GetOfflineSampleRate());
      auto it = m_fileRenderers.find(d);
      if (rendered.count(d) != 0 && it != m_fileRenderers.end()) {
        target = static_cast<CAudioFileRenderer*>(it->second)->GetPin(0);
      } else {
        target = m_pRenderer->GetDefaultInput();
      }
    } else if (d >= 0) {
      hr = MakeBusType(&type, GraphDevices().GetOutputChannels(d), rate);
      auto* pin = d < m_pRenderer->GetPinCount() ? dynamic_cast<CAudioRenderPin*>(m_pRenderer->GetPin(d)) : nullptr;
      if (pin != nullptr) pin->m_bExpected = bus->HasEnabledInput();
      target = pin;
    } else {
      hr = MakeBusType(&type, 2, rate);
      target = m_pRenderer->GetDefaultInput();
    }
    if (SUCCEEDED(hr)) hr = target != nullptr ? ConnectPins(bus->OutputPin(), target, &type) : E_POINTER;
    if (FAILED(hr)) return Fail(hr);
  }
  return S_OK;
}

CBaseAudioMixer* CAudFilterGraph::AnyMixer(IBaseFilter* filter) { return dynamic_cast<CBaseAudioMixer*>(filter); }

HRESULT CAudFilterGraph::RefreshMixerParams() {
  if (!IsParamRefreshEnabled()) return S_FALSE;
  for (auto& [k, filter] : m_submixSends) {
    if (auto* send = dynamic_cast<CSubmixSend*>(filter)) {
      HRESULT hr = send->RefreshParams();
      if (FAILED(hr)) return Fail(hr);
    }
  }
  for (auto& [v, filter] : m_mainMixers) {
    if (auto* mixer = dynamic_cast<CMainMixer*>(filter)) {
      HRESULT hr = mixer->RefreshParams();
      if (FAILED(hr)) return Fail(hr);
    }
  }
  for (Dict* dict : {&m_hardwareBusMixers, &m_virtualMainBusMixers, &m_auxMixers}) {
    for (auto& [key, filter] : *dict) {
      if (auto* mixer = dynamic_cast<CStereoSourceMixer*>(filter)) {
        HRESULT hr = mixer->RefreshParams();
        if (FAILED(hr)) return Fail(hr);
      }
    }
  }
  return S_OK;
}

HRESULT CAudFilterGraph::ReleaseMixerParams() {
  for (auto& [k, filter] : m_submixSends) {
    if (auto* send = dynamic_cast<CSubmixSend*>(filter)) send->ReleaseParams();
  }
  for (Dict* dict : {&m_mainMixers, &m_hardwareBusMixers, &m_virtualMainBusMixers, &m_auxMixers}) {
    for (auto& [key, filter] : *dict) {
      if (auto* mixer = dynamic_cast<CParamAudioMixer*>(filter)) mixer->ReleaseParams();
    }
  }
  return S_OK;
}

// ---- lookups ----

namespace {
template <class T>
T* Lookup(const std::map<int, IBaseFilter*>& dict, int key) {
  auto it = dict.find(key);
  return it != dict.end() ? dynamic_cast<T*>(it->second) : nullptr;
}
template <class T>
T* LookupAt(const std::map<int, IBaseFilter*>& dict, int position) {
  if (position < 0 || position >= static_cast<int>(dict.size())) return nullptr;
  return dynamic_cast<T*>(std::next(dict.begin(), position)->second);
}
}  // namespace

CMainMixer* CAudFilterGraph::GetMainMixer(int bus) { return Lookup<CMainMixer>(m_mainMixers, bus); }
CMainBusMixer* CAudFilterGraph::GetHardwareBusMixer(int bus) { return Lookup<CMainBusMixer>(m_hardwareBusMixers, bus); }
CMainBusMixer* CAudFilterGraph::GetVirtualMainBusMixer(int bus) {
  return Lookup<CMainBusMixer>(m_virtualMainBusMixers, bus);
}
CAuxMixer* CAudFilterGraph::GetAuxMixer(int bus) { return Lookup<CAuxMixer>(m_auxMixers, bus); }
CSubmixSend* CAudFilterGraph::GetSubmixSend(int track) { return Lookup<CSubmixSend>(m_submixSends, track); }
IBaseFilter* CAudFilterGraph::GetFileRenderer(int destination) {
  auto it = m_fileRenderers.find(destination);
  return it != m_fileRenderers.end() ? it->second : nullptr;
}
CMainMixer* CAudFilterGraph::GetMainMixerAt(int position) { return LookupAt<CMainMixer>(m_mainMixers, position); }
CMainBusMixer* CAudFilterGraph::GetHardwareBusMixerAt(int position) {
  return LookupAt<CMainBusMixer>(m_hardwareBusMixers, position);
}
CAuxMixer* CAudFilterGraph::GetAuxMixerAt(int position) { return LookupAt<CAuxMixer>(m_auxMixers, position); }
CSubmixSend* CAudFilterGraph::GetSubmixSendAt(int position) { return LookupAt<CSubmixSend>(m_submixSends, position); }
IBaseFilter* CAudFilterGraph::GetFileRendererAt(int position) {
  if (position < 0 || position >= static_cast<int>(m_fileRenderers.size())) return nullptr;
  return std::next(m_fileRenderers.begin(), position)->second;
}
