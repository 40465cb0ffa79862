// Run control of the document's graph: pre-roll, run, start, the stops, seeks, the effect chains'
// merge switches and the streams' switching.
#include "audio/base/audenginedoc.h"
#include "audio/base/filesys.h"
#include "audio/engine/audiorenderer.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/graphutils.h"
#include "audio/engine/loopremix.h"
#include "audio/engine/readplan.h"
#include "audio/engine/tracksource.h"
#include "audio/engine/tracksrcstream.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/mergeswitch.h"
#include "audio/mix/stereosourcemixer.h"
#include "audio/mix/submixsend.h"
#include "audio/mix/vumeter.h"
#include "platform/media/filtergraph.h"

HRESULT CAudFilterGraph::PauseGraph(int mode) {
  CAutoLock lock(&m_lock);
  if (m_pControl == nullptr) return Fail(E_UNEXPECTED);
  IGraphDevices& devices = GraphDevices();
  // The period the devices are prepared with stays below a share of the disk cache: its size first.
  if (m_pDocument != nullptr) CDosFileSys::SetCacheSize(CalcCacheSize(m_pDocument));
  if (devices.GetState() == 0) {
    HRESULT hr = devices.Prepare((mode == 1 || mode == 2) && IsRealTime() ? TRUE : FALSE);
    if (FAILED(hr)) return Fail(hr);
  }
  m_nRunState = 1;
  m_bStartedByPreview = FALSE;
  HRESULT hr = Seek(m_lPlayPosition, mode == 2 ? TRUE : FALSE);
  if (FAILED(hr)) return Fail(hr);
  if (mode == 2 && IsRealTime() && m_pRecorder != nullptr) {
    CRecorder::SetActive(m_pRecorder);
    hr = m_pRecorder->Prepare();
    if (FAILED(hr)) return Fail(hr);
  }
  return Fail(m_pControl->Pause());
}

HRESULT CAudFilterGraph::StopGraph() {
  CAutoLock lock(&m_lock);
  if (m_nRunState == 0) return S_OK;
  if (m_bStarved.load()) GraphDevices().StopStreaming();
  PauseStreaming();
  if (m_pControl == nullptr) return Fail(E_UNEXPECTED);
  m_nRunState = 0;
  if (m_pTrackSource != nullptr) m_pTrackSource->StopDiskThread();
  return Fail(m_pControl->Stop());
}

HRESULT CAudFilterGraph::FinalStop() {
  m_bFinalStop = TRUE;
  HRESULT hr = StopGraph();
  m_bFinalStop = FALSE;
  return hr;
}

HRESULT CAudFilterGraph::StopNow() {
  GraphDevices().StopStreaming();
  return FinalStop();
}

HRESULT CAudFilterGraph::RunGraph() {
  {
    CAutoLock lock(&m_lock);
    if (m_nRunState == 2) return S_OK;
    if (m_pControl == nullptr) return Fail(E_UNEXPECTED);
    m_nRunState = 2;
    m_bStartedByPreview = FALSE;
    SetStarved(FALSE);
    HRESULT hr = m_pControl->Run();
    if (FAILED(hr)) return Fail(hr);
  }
  if (IsRealTime() && GraphDevices().HasOpenPlayback() && m_pTrackSource != nullptr) {
    HRESULT hr = m_pTrackSource->StartDiskThread();
    if (FAILED(hr)) return Fail(hr);
  }
  return S_OK;
}

HRESULT CAudFilterGraph::PreRollGraph(LONG position, BOOL withoutRecord) {
  CAutoLock lock(&m_lock);
  m_bPreRolled = FALSE;
  HRESULT hr = m_nBuildState == GraphConnected ? StopNow() : BuildAndConnect();
  if (FAILED(hr)) return Fail(hr);
  if (m_pTrackSource != nullptr) m_pTrackSource->SetTransportPlaying(TRUE);
  m_bPlaying = TRUE;
  if (IsRealTime() && !withoutRecord && m_pRecorder != nullptr) {
    hr = m_pRecorder->PreRoll();
    if (FAILED(hr)) return Fail(hr);
  }
  m_lPlayPosition = position;
  SetMergeSwitches(FALSE);
  if (m_bRecordPending) {
    if (m_pRecorder != nullptr) {
      hr = m_pRecorder->Start();
      if (FAILED(hr)) return Fail(hr);
    }
    m_bRecordPending = FALSE;
  }
  SetMergeSwitches(FALSE);
  hr = PauseGraph(IsRealTime() ? 2 : 0);
  if (FAILED(hr)) return hr;
  hr = RunGraph();
  if (FAILED(hr)) return hr;
  m_bPreRolled = TRUE;
  return S_OK;
}

HRESULT CAudFilterGraph::StartGraph() {
  if (!m_bPreRolled) return Fail(E_FAIL);
  SetMergeSwitches(FALSE);
  if (!IsRealTime()) return S_OK;
  if (m_pRecorder != nullptr) {
    HRESULT hr = m_pRecorder->StartClock();
    if (FAILED(hr)) return Fail(hr);
  }
  return Fail(GraphDevices().StartStreaming(TRUE));
}

HRESULT CAudFilterGraph::PauseStreaming() {
  if (m_pTrackSource != nullptr) m_pTrackSource->SetTransportPlaying(FALSE);
  m_bPlaying = FALSE;
  GraphDevices().StopNotify();
  m_bPreRolled = FALSE;
  return S_OK;
}

HRESULT CAudFilterGraph::StartRecording() {
  if (m_bPreRolled) {
    m_bRecordPending = FALSE;
    return m_pRecorder != nullptr ? Fail(m_pRecorder->Start()) : S_OK;
  }
  m_bRecordPending = TRUE;
  return S_OK;
}

HRESULT CAudFilterGraph::StopRecording() {
  m_bRecordPending = FALSE;
  return m_pRecorder != nullptr ? Fail(m_pRecorder->Stop()) : S_OK;
}

HRESULT CAudFilterGraph::SetGraphPosition(LONG position) {
  m_lPlayPosition = position;
  HRESULT hr = Seek(position, TRUE);
  if (FAILED(hr)) return hr;
  if (m_nRunState == 1) {
    if (m_pTrackSource != nullptr) return Fail(m_pTrackSource->SetReadPosition(position));
  } else if (m_nRunState == 2) {
    SetMergeSwitches(FALSE);
    return RunGraph();
  }
  return S_OK;
}

HRESULT CAudFilterGraph::Seek(LONG position, BOOL withRecorder) {
  if (withRecorder && m_pRecorder != nullptr) m_pRecorder->SetPosition(position);
  return SeekAll(position);
}

HRESULT CAudFilterGraph::SeekAll(LONG position) {
  const LONG rate = m_pDocument != nullptr && m_pDocument->GetSampleRate() > 0 ? m_pDocument->GetSampleRate() : 44100;
  const REFERENCE_TIME time = static_cast<REFERENCE_TIME>(position) * 10000000 / rate;
  GraphDevices().SetPosition(position);
  if (m_pTrackSource != nullptr) {
    HRESULT hr = m_pTrackSource->SetPosition(position);
    if (FAILED(hr)) return Fail(hr);
  }
  for (auto& [k, filter] : m_submixSends) {
    auto* send = dynamic_cast<CSubmixSend*>(filter);
    if (send == nullptr) return Fail(E_POINTER);
    send->SetPosition(position);
  }
  for (Dict* dict : {&m_mainMixers, &m_hardwareBusMixers, &m_virtualMainBusMixers, &m_auxMixers}) {
    for (auto& [key, filter] : *dict) {
      CBaseAudioMixer* mixer = AnyMixer(filter);
      if (mixer == nullptr) return Fail(E_POINTER);
      CAutoLock mixerLock(mixer);
      mixer->SetStreamTime(time);
    }
  }
  return S_OK;
}

HRESULT CAudFilterGraph::SetMergeSwitches(BOOL flush) {
  CAudEngineDocument* doc = Doc();
  if (doc == nullptr) return S_OK;
  const BYTE keep = flush ? RouteLive : RouteUsed;
  auto apply = [keep](IFxChain* chain, BYTE flags) {
    auto* filters = dynamic_cast<CFxChainFilters*>(chain);
    if (filters == nullptr || filters->GetInputSwitch() == nullptr) return;
    filters->GetInputSwitch()->SetActiveOutput((flags & keep) != 0 ? filters->GetSwitchValue() : 1);
  };
  for (const auto& [k, insert] : doc->GetFxInserts()) {
    if (insert != nullptr) apply(insert->GetFxChain(), m_map.TrackFlags(k));
  }
  const int auxCount = GetAuxBusCount();
  for (int a = 0; a < auxCount; ++a) {
    if (IFxLoop* loop = doc->GetFxLoop(a)) apply(loop->GetFxChain(), m_map.AuxFlags(a));
  }
  for (int v = 0; v < RoutingMap::kBuses; ++v) {
    IFxMaster* master = doc->GetFxMaster(v);
    if (master == nullptr) continue;
    apply(master->GetFxChain(), m_map.VirtualBusFlags(v));
  }
  return S_OK;
}

HRESULT CAudFilterGraph::BuildStreamMap() {
  m_streamMap.clear();
  if (m_pTrackSource == nullptr) return S_OK;
  CAudEngineDocument* doc = Doc();
  if (doc == nullptr) return S_OK;
  for (const auto& [k, track] : doc->GetTracks()) {
    if (track == nullptr || m_pTrackSource->GetStream(k) == nullptr) continue;
    if (!m_streamMap.emplace(k, track->GetOutputChannel()).second) return Fail(E_FAIL);
  }
  for (int i = 0; CLoopRemixStream* stream = m_pTrackSource->GetPreviewStream(i); ++i) {
    if (stream->GetId() == m_lReservedPreview) continue;
    if (!m_streamMap.emplace(stream->GetId(), stream->GetVirtualBus()).second) return Fail(E_FAIL);
  }
  return S_OK;
}

HRESULT CAudFilterGraph::ApplyStreamStates() {
  if (m_pTrackSource == nullptr) return S_OK;
  for (auto& [id, bus] : m_streamMap) {
    CBaseSourceStream* stream = m_pTrackSource->FindStream(static_cast<int>(id));
    CMainMixer* mixer = GetMainMixer(bus);
    if (stream == nullptr) continue;
    if (mixer != nullptr) {
      CAudioMixerIPin* pin = id < 0 ? mixer->FindPreviewInput(static_cast<int>(id)) : mixer->FindInputPin(id);
      if (pin != nullptr) pin->SetEnabled(stream->IsEnabled());
    }
  }
  for (auto& [v, filter] : m_mainMixers) {
    if ((m_map.VirtualBusFlags(v) & RouteUsed) == 0) continue;
    if (auto* mixer = dynamic_cast<CMainMixer*>(filter)) PropagateBusActivity(mixer, mixer->HasEnabledInput());
  }
  return S_OK;
}

HRESULT CAudFilterGraph::SetStreamEnabled(long id, BOOL on, BOOL onlyWithData) {
  if (m_pTrackSource == nullptr) return Fail(E_UNEXPECTED);
  // The reserved preview stream keeps the preview path open.
  if (!on && id == m_lReservedPreview && id != 0) return S_OK;
  CBaseSourceStream* stream = m_pTrackSource->FindStream(static_cast<int>(id));
  if (stream == nullptr) return Fail(E_INVALIDARG);
  if (onlyWithData && id != m_lReservedPreview) {
    if (auto* preview = dynamic_cast<CLoopRemixStream*>(stream)) {
      if (preview->GetFileName().empty() && preview->GetSliceCount() == 0) on = FALSE;
    } else if (auto* track = dynamic_cast<CTrackSrcStream*>(stream)) {
      if (track->GetTrack() == nullptr || track->GetTrack()->GetLength() == 0) on = FALSE;
    }
  }
  stream->SetEnabled(on);
  auto* preview = dynamic_cast<CLoopRemixStream*>(stream);
  auto* track = dynamic_cast<CTrackSrcStream*>(stream);
  CMainMixer* mixer = nullptr;
  CAudioMixerIPin* pin = nullptr;
  if (preview != nullptr) {
    mixer = GetMainMixer(preview->GetVirtualBus());
    if (mixer != nullptr) pin = mixer->FindPreviewInput(static_cast<int>(id));
  } else if (track != nullptr && track->GetTrack() != nullptr) {
    mixer = GetMainMixer(track->GetTrack()->GetOutputChannel());
    if (mixer != nullptr) pin = mixer->FindInputPin(static_cast<int>(id));
  }
  if (pin != nullptr) pin->SetEnabled(on);
  if (mixer != nullptr) PropagateBusActivity(mixer, mixer->HasEnabledInput());
  return S_OK;
}

HRESULT CAudFilterGraph::SetStreamsEnabled(BOOL on, BOOL onlyWithData) {
  if (m_pTrackSource == nullptr) return S_OK;
  HRESULT hr = S_OK;
  for (int i = 0; CLoopRemixStream* stream = m_pTrackSource->GetPreviewStream(i); ++i) {
    HRESULT one = SetStreamEnabled(stream->GetId(), on, onlyWithData);
    if (FAILED(one) && SUCCEEDED(hr)) hr = one;
  }
  if (CAudEngineDocument* doc = Doc()) {
    for (const auto& [k, track] : doc->GetTracks()) {
      if (m_pTrackSource->GetStream(k) == nullptr) continue;
      HRESULT one = SetStreamEnabled(k, on, onlyWithData);
      if (FAILED(one) && SUCCEEDED(hr)) hr = one;
    }
  }
  return hr;
}

HRESULT CAudFilterGraph::PropagateBusActivity(CMainMixer* mixer, BOOL active) {
  if (mixer == nullptr || m_pDocument == nullptr) return S_FALSE;
  int bus = -1;
  for (auto& [v, filter] : m_mainMixers) {
    if (filter == mixer) bus = v;
  }
  const int dest = m_pDocument->GetVirtualBusHardwareDest(bus);
  CMainBusMixer* hardware = GetHardwareBusMixer(dest);
  if (hardware == nullptr) return S_FALSE;
  if (CAudioMixerIPin* pin = hardware->FindInputPin(bus)) pin->SetEnabled(active);
  if (IsParamRefreshEnabled()) hardware->RefreshParams();
  IPin* peer = nullptr;
  if (SUCCEEDED(hardware->OutputPin()->ConnectedTo(&peer)) && peer != nullptr) {
    if (auto* pin = dynamic_cast<CAudioRenderPin*>(peer)) pin->m_bExpected = hardware->HasEnabledInput();
    peer->Release();
  }
  return S_OK;
}

HRESULT CAudFilterGraph::AttachMeterClock(CVUMeterServer* server) {
  if (server == nullptr) return S_OK;
  server->Reset();
  if (m_pBuilder == nullptr) return Fail(E_FAIL);
  auto* manager = dynamic_cast<CFilterGraphManager*>(m_pBuilder);
  if (manager == nullptr || server->HasClock()) return S_OK;
  IReferenceClock* clock = nullptr;
  if (SUCCEEDED(manager->GetSyncSource(&clock)) && clock != nullptr) {
    server->SetClock(clock);
    clock->Release();
  }
  return S_OK;
}
