#include "audio/engine/wavedev.h"

#include "audio/engine/ksdevice.h"
#include "audio/engine/waveprof.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audstrings.h"
#include "audio/base/dxconfig.h"
#include "audio/base/audext.h"
#include "audio/base/fileref.h"
#include "audio/engine/audiorenderer.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/cpudiskmeters.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/tracksource.h"
#include "audio/engine/tracksrcstream.h"
#include "audio/engine/wavecore.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/stereosourcemixer.h"
#include "audio/mix/vumeter.h"

CDXWave* CDXWave::s_pDevice = nullptr;

namespace {

HRESULT Fail(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

int ConfiguredAuxBuses() {
  CDXConfig* config = CAudExtension::GetConfig();
  return config != nullptr ? config->m_nNumAuxBusses : 0;
}

int ConfiguredVirtualMains() {
  CDXConfig* config = CAudExtension::GetConfig();
  return config != nullptr ? config->m_nNumVirtualMains : 0;
}

}  // namespace

CDXWave::CDXWave(IUnknown* root)
    : m_pRoot(root), m_fxFactory(&m_plugIns, ConfiguredAuxBuses, ConfiguredVirtualMains) {
  s_pDevice = this;
}

CDXWave::~CDXWave() {
  if (s_pDevice == this) s_pDevice = nullptr;
}

HRESULT CDXWave::Open() { return CDXDeviceSet::Get().Open(); }

HRESULT CDXWave::GetInterface(REFIID iid, void** part) {
  if (part == nullptr) return Fail(E_POINTER);
  // The effect factory needs no hardware: without it no track could hold an insert, and a project
  // with inserts would lose them on load.
  if (iid == IID_AudFxFactoryPart) {
    *part = static_cast<IFxFactory*>(&m_fxFactory);
    return S_OK;
  }
  // Without usable hardware the device has no other parts to give (the pointer null); an id it
  // does not know leaves the pointer untouched.
  if (GetOutputCount() == 0) {
    *part = nullptr;
    return Fail(E_NOINTERFACE);
  }
  if (iid == IID_IMidiController) {
    *part = static_cast<IMidiController*>(this);
  } else if (iid == IID_IScrub) {
    *part = static_cast<IScrub*>(this);
  } else if (iid == IID_IVUMeterManager) {
    *part = static_cast<IVUMeterManager*>(this);
  } else if (iid == IID_IOfflineMixdown) {
    *part = static_cast<IOfflineMixdown*>(&m_mixdown);
  } else {
    return Fail(E_NOINTERFACE);
  }
  return S_OK;
}

CAudCoreAdvise* CDXWave::GetCoreAdvise() {
  IDXWaveCore* core = CAudExtension::GetCore();
  return core != nullptr ? core->GetCoreAdvise() : nullptr;
}

BOOL CDXWave::IsSampleRateSupported(LONG rate) {
  return std::find(std::begin(kAudSampleRates), std::end(kAudSampleRates), rate) != std::end(kAudSampleRates) ? TRUE
                                                                                                              : FALSE;
}

LONG CDXWave::GetDefaultSampleRate() {
  LONG rate = kAudSampleRates[2];
  if (CDXConfig* config = CAudExtension::GetConfig()) config->GetSampleRate(&rate);
  return rate;
}

int CDXWave::GetOutputCount() { return CDXDeviceSet::Get().GetOutputCount(); }
int CDXWave::GetInputCount() { return CDXDeviceSet::Get().m_table.GetInputCount(); }
int CDXWave::GetOutputInterleave(int port) {
  return GetOutputCount() > 0 ? CDXDeviceSet::Get().m_table.GetOutputInterleave(port) : 0;
}
int CDXWave::GetInputInterleave(int port) {
  return GetInputCount() > 0 ? CDXDeviceSet::Get().m_table.GetInputInterleave(port) : 0;
}

HRESULT CDXWave::GetOutputDescription(int port, char* buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  if (GetOutputCount() == 0) return E_INVALIDARG;
  return CDXDeviceSet::Get().m_table.GetOutputDescription(CAudExtension::GetCore(), port, buffer, size);
}

HRESULT CDXWave::GetInputDescription(int port, char* buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  if (GetInputCount() == 0) return E_INVALIDARG;
  return CDXDeviceSet::Get().m_table.GetInputDescription(CAudExtension::GetCore(), port, buffer, size);
}


int CDXWave::GetFileBitDepth() {
  int bits = 16;
  if (CDXConfig* config = CAudExtension::GetConfig()) config->GetFileBitDepth(&bits);
  return bits;
}

// ---- the play document's graph -----------------------------------------------------------

CAudFilterGraph* CDXWave::PlayGraph(KVComPtr<IAudFilterGraph>* hold) {
  CAudDocument* document = CAudTransport::GetPlayDocument();
  if (document == nullptr) return nullptr;
  *hold = document->GetFilterGraph();
  return dynamic_cast<CAudFilterGraph*>(hold->Get());
}

HRESULT CDXWave::GetRecordEvents(int port, CAudTrack* track) {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  CRecorder* recorder = graph != nullptr ? graph->GetRecorder() : nullptr;
  return recorder != nullptr ? Fail(recorder->GetRecordEvents(port, track)) : S_OK;
}

HRESULT CDXWave::ApplySampleRate(LONG rate, int /*bits*/) {
  int bits = 16;
  if (CDXConfig* config = CAudExtension::GetConfig()) config->GetBitsPerSample(&bits);
  return Fail(CDXDeviceSet::Get().ApplyFormat(rate, bits));
}

HRESULT CDXWave::SetTimingCallbacks(CAudTimeAdvise* advise, DWORD adviseCompanion, CAudTimeMaster* master,
                                    DWORD masterCompanion, BOOL sync) {
  CDXDeviceSet::Get().SetTimingCallbacks(advise, adviseCompanion, master, masterCompanion, sync);
  return S_OK;
}

HRESULT CDXWave::SetPosition(LONG position, int /*flag*/) {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr) return Fail(E_UNEXPECTED);
  if (graph->GetRunState() == 0) {
    const HRESULT hr = graph->Connect();
    if (FAILED(hr)) return Fail(hr);
  }
  return Fail(graph->SetGraphPosition(position));
}

HRESULT CDXWave::GetPosition(LONG* position) {
  if (position == nullptr) return Fail(E_INVALIDARG);
  *position = CDXDeviceSet::Get().GetPosition();
  return S_OK;
}

BOOL CDXWave::IsPlaying() {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr) return hold ? !hold->IsStopped() : FALSE;
  return graph->IsStopped() ? FALSE : TRUE;
}

BOOL CDXWave::IsRecording() {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  return graph != nullptr && graph->GetRunState() == 2 && graph->IsRecording() ? TRUE : FALSE;
}

HRESULT CDXWave::PreRoll(LONG position, BOOL flag) {
  // Files closed since the last play (a save, a clean-up) open again under their names.
  for (CFileRef* ref = CFileRef::GetFirst(); ref != nullptr; ref = ref->GetNext()) {
    if (ref->IsOpen()) continue;
    const HRESULT hr = ref->Open();
    if (FAILED(hr)) return Fail(hr);
  }
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr) return Fail(E_UNEXPECTED);
  return Fail(graph->PreRollGraph(position, flag));
}

HRESULT CDXWave::Start() {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr) return Fail(E_UNEXPECTED);
  return Fail(graph->StartGraph());
}

HRESULT CDXWave::Stop(BOOL flag) {
  ResetAudTimers();
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr || graph->GetRunState() == 0) return S_OK;
  if (!graph->IsRealTime()) return Fail(graph->FinalStop());
  if (flag) return Fail(graph->StopNow());
  BOOL flush = FALSE;
  if (CDXConfig* config = CAudExtension::GetConfig()) config->GetFlushOnStop(&flush);
  if (!flush) return Fail(graph->PauseStreaming());
  // The devices go on with silence, so that effect tails and buffers run out.
  HRESULT hr = graph->StopNow();
  if (SUCCEEDED(hr)) hr = graph->SetMergeSwitches(TRUE);
  if (SUCCEEDED(hr)) hr = graph->PauseGraph(1);
  if (SUCCEEDED(hr)) hr = graph->RunGraph();
  if (SUCCEEDED(hr)) hr = GraphDevices().StartStreaming(FALSE);
  return Fail(hr);
}

HRESULT CDXWave::StartRecord() {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr) return Fail(E_UNEXPECTED);
  return Fail(graph->StartRecording());
}

HRESULT CDXWave::StopRecord() {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr) return Fail(E_UNEXPECTED);
  return Fail(graph->StopRecording());
}

HRESULT CDXWave::MakeRecordedClips() {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  CRecorder* recorder = graph != nullptr ? graph->GetRecorder() : nullptr;
  return recorder != nullptr ? Fail(recorder->MakeRecordedClips()) : S_OK;
}

HRESULT CDXWave::EnableLoopPlay(LONG from, LONG thru) {
  if (from != -1 && thru != -1 && from >= thru) return Fail(E_INVALIDARG);
  return Fail(CDXDeviceSet::Get().SetLoop(from, thru));
}

HRESULT CDXWave::DisableLoopPlay() { return Fail(CDXDeviceSet::Get().SetLoop(-1, -1)); }

HRESULT CDXWave::GetLoopCount(LONG* count) {
  if (count == nullptr) return Fail(E_POINTER);
  IDXWaveCore* core = CAudExtension::GetCore();
  CoreSyncRecord* sync = core != nullptr ? core->GetSyncRecord() : nullptr;
  *count = sync != nullptr ? static_cast<LONG>(sync->syncValue) : 0;
  return S_OK;
}

LONG CDXWave::GetLoopCount() {
  LONG count = 0;
  GetLoopCount(&count);
  return count;
}

HRESULT CDXWave::EnableAutoPunch(LONG from, LONG thru) {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr || !graph->IsStopped()) return Fail(E_FAIL);
  CRecorder* recorder = graph->GetRecorder();
  return recorder != nullptr ? Fail(recorder->SetAutoPunch(from, thru)) : Fail(E_FAIL);
}

HRESULT CDXWave::DisableAutoPunch() {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr || !graph->IsStopped()) return Fail(E_FAIL);
  CRecorder* recorder = graph->GetRecorder();
  return recorder != nullptr ? Fail(recorder->ClearAutoPunch()) : Fail(E_FAIL);
}

// ---- scrubbing ------------------------------------------------------------------------------

void CDXWave::SwitchScrubbing(CAudFilterGraph* graph, BOOL on, LONG position, BOOL rebuild) {
  CDXDeviceSet& set = CDXDeviceSet::Get();
  if (!on) {
    CDXDeviceSet::SetScrubbing(FALSE);
    set.SetScrubTarget(0);
    graph->StopNow();
    if (CTrackSource* source = graph->GetTrackSource()) source->SetReadPosition(0);
    if (rebuild) graph->TearDown();
    return;
  }
  if (rebuild) graph->TearDown();
  CDXDeviceSet::SetScrubbing(TRUE);
  set.SetScrubTarget(position);
  if (FAILED(graph->Connect())) return;
  graph->StopNow();
  if (SUCCEEDED(graph->PreRollGraph(position, FALSE))) graph->StartGraph();
}

HRESULT CDXWave::EnableScrubbing(BOOL on, LONG position) {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr) {
    CDXDeviceSet::SetScrubbing(on);
    return S_OK;
  }
  SwitchScrubbing(graph, on, position, TRUE);
  return S_OK;
}

HRESULT CDXWave::ScrubTo(LONG position) {
  std::lock_guard lock(m_scrubLock);
  if (!CDXDeviceSet::IsScrubbing()) return Fail(E_FAIL);
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  if (graph == nullptr) return Fail(E_FAIL);
  if (graph->IsStarved()) {
    SwitchScrubbing(graph, FALSE, position, FALSE);
    SwitchScrubbing(graph, TRUE, position, FALSE);
  } else if (graph->GetRunState() != 2) {
    SwitchScrubbing(graph, TRUE, position, TRUE);
  } else {
    CDXDeviceSet::Get().SetScrubTarget(position);
  }
  return S_OK;
}

// ---- meters ---------------------------------------------------------------------------------

HRESULT CDXWave::GetVUMeter(CAudDocument* document, VUMeterLocation location, int index, IVUMeter** meter) {
  if (document == nullptr) document = CAudTransport::GetPlayDocument();
  KVComPtr<IAudFilterGraph> hold;
  if (document != nullptr) hold = document->GetFilterGraph();
  auto* graph = dynamic_cast<CAudFilterGraph*>(hold.Get());
  if (meter == nullptr) return Fail(E_POINTER);
  CAudDocument* graphDoc = graph != nullptr ? graph->GetDocument() : nullptr;
  if (graphDoc == nullptr) return Fail(E_ACCESSDENIED);
  *meter = nullptr;
  if (location < 0 || location > kVUAuxReturn) return Fail(E_NOTIMPL);
  CAudEngineDocument* doc = CAudEngineDocument::From(graphDoc);

  CVUMeterServer* server = nullptr;
  auto trackPin = [&]() -> CAudioMixerIPin* {
    if (doc == nullptr) return nullptr;
    auto it = doc->GetTracks().find(index);
    if (it == doc->GetTracks().end() || it->second == nullptr) return nullptr;
    CMainMixer* main = graph->GetMainMixer(it->second->GetOutputChannel());
    return main != nullptr ? main->FindInputPin(index) : nullptr;
  };
  auto busPin = [&]() -> CAudioMixerIPin* {
    if (doc == nullptr) return nullptr;
    CMainBusMixer* bus = graph->GetHardwareBusMixer(doc->GetVirtualBusHardwareDest(index));
    return bus != nullptr ? bus->FindInputPin(index) : nullptr;
  };
  switch (location) {
    case kVUTrackSource:
    case kVUTrackSource2:
      if (CTrackSrcStream* stream = graph->GetTrackStream(index))
        server = location == kVUTrackSource ? stream->GetLevelMeter() : stream->GetInputMeter();
      break;
    case kVUTrackInput:
    case kVUTrackPostFader:
      if (CAudioMixerIPin* pin = trackPin()) server = location == kVUTrackInput ? pin->InputMeter() : pin->PostGainMeter();
      break;
    case kVUBusOutput:
      if (CMainMixer* main = graph->GetMainMixer(index)) server = main->OutputPin()->OutputMeter();
      break;
    case kVUBusInput:
    case kVUBusPostFader:
      if (CAudioMixerIPin* pin = busPin()) server = location == kVUBusInput ? pin->InputMeter() : pin->PostGainMeter();
      break;
    case kVURendererInput:
      if (CAudioRenderer* renderer = graph->GetRenderer(); renderer != nullptr && index >= 0 &&
                                                          index < renderer->GetPinCount()) {
        if (auto* pin = dynamic_cast<CAudioRenderPin*>(renderer->GetPin(index))) server = pin->GetMeterServer();
      }
      break;
    case kVUAuxOutput:
      if (CAuxMixer* aux = graph->GetAuxMixer(index)) server = aux->OutputPin()->OutputMeter();
      break;
    case kVUAuxReturn: {
      const int dest = graph->GetRoutingMap().AuxDest(index);
      CMainMixer* main = dest >= 0 ? graph->GetMainMixer(dest) : nullptr;
      if (CAudioMixerIPin* pin = main != nullptr ? main->FindInputPin(-1 - index) : nullptr) server = pin->PostGainMeter();
      break;
    }
  }
  if (server == nullptr) return Fail(E_FAIL);
  return Fail(server->CreateClient(meter));
}

// ---- the offline mixdown's host -------------------------------------------------------------

CAudDocument* CDXWave::GetPlayDocument() { return CAudTransport::GetPlayDocument(); }

LONG CDXWave::GetTransportPosition() { return CAudTransport::GetPosition(); }

LONG CDXWave::GetBufferLength() {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  return graph != nullptr ? graph->GetBlockSize() : CDXDeviceSet::GetBufferLength();
}

CTrackSource* CDXWave::GetTrackSource() {
  KVComPtr<IAudFilterGraph> hold;
  CAudFilterGraph* graph = PlayGraph(&hold);
  return graph != nullptr ? graph->GetTrackSource() : nullptr;
}

void CloseWaveDevices() { CDXDeviceSet::Get().Terminate(); }

HRESULT ApplyDeviceSetup() { return CDXDeviceSet::Get().ApplyConfiguration(); }


BOOL KsCheckAvailable() { return StartKs(); }

HRESULT KsBuildFilterLists() { return GetKsFilterLists(nullptr, nullptr); }

void KsFreeFilterLists() { StopKs(); }
