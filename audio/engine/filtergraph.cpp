#include "audio/engine/filtergraph.h"

#include <algorithm>
#include <cfenv>
#include <cstring>
#include <new>

#include "audio/base/audconfig.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/base/pitchmarkers.h"
#include "audio/engine/audiorenderer.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/graphutils.h"
#include "audio/engine/loopremix.h"
#include "audio/engine/tracksource.h"
#include "audio/engine/tracksrcstream.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/stereosourcemixer.h"
#include "audio/mix/submixsend.h"
#include "automation/timeconvert.h"
#include "platform/media/filtergraph.h"

extern HRESULT _theAudHR;

namespace {

std::atomic<CAudFilterGraph*> g_current{nullptr};

// The engine's devices: the device set and the root object's audio thread.
class EngineDevices final : public IGraphDevices {
 public:
  int GetState() override { return CDXDeviceSet::Get().GetState(); }
  HRESULT Prepare(BOOL withRecord) override { return CDXDeviceSet::Get().Prepare(withRecord); }
  HRESULT StartStreaming(BOOL notify) override { return CDXDeviceSet::Get().StartStreaming(notify); }
  HRESULT StopStreaming() override { return CDXDeviceSet::Get().StopStreaming(); }
  HRESULT StopNotify() override { return CDXDeviceSet::Get().StopNotify(); }
  void SetPosition(LONG position) override { CDXDeviceSet::Get().SetPosition(position); }
  int GetOutputCount() override { return CDXDeviceSet::Get().GetOutputCount(); }
  // The channels of the output's wave format; stereo until the device has one.
  int GetOutputChannels(int output) override {
    CDXDeviceSet& set = CDXDeviceSet::Get();
    if (output < 0 || output >= set.GetOutputCount()) return 2;
    const WaveCoreBlock* block = set.GetOutput(output)->GetBlock();
    return block != nullptr && block->format.nChannels > 0 ? block->format.nChannels : 2;
  }
  int GetInputCount() override { return CDXDeviceSet::Get().GetInputDeviceCount(); }
  HRESULT SetInputUsed(int input, BOOL used) override { return CDXDeviceSet::Get().SetInputUsed(input, used); }
  int GetInputPortCount() override { return CDXDeviceSet::Get().m_table.GetInputCount(); }
  int InputPortDevice(int port) override { return CDXDeviceSet::Get().m_table.InputPortToDevice(port, nullptr); }
  HRESULT SetOutputUsed(int output, BOOL used) override {
    return CDXDeviceSet::Get().SetOutputEnabled(output, used);
  }
  BOOL HasOpenPlayback() override {
    const CDXDeviceSet& set = CDXDeviceSet::Get();
    return set.m_nOpened > 0 || set.m_nOpenedInputs > 0 ? TRUE : FALSE;
  }
  BOOL IsScrubbing() override { return CDXDeviceSet::IsScrubbing(); }
  // The configuration enables record devices, not ports: the port's device, or with a single
  // driver the configured one.
  BOOL IsInputEnabled(int port) override {
    CDXConfig* config = CAudExtension::GetConfig();
    if (config == nullptr || port < 0) return FALSE;
    CDXDeviceSet& set = CDXDeviceSet::Get();
    const int device = set.m_bSingleDriver ? set.m_nWaveInId : set.m_table.InputPortToDevice(port, nullptr);
    BOOL enabled = FALSE;
    if (FAILED(config->GetInputEnabled(device, &enabled))) return FALSE;
    return enabled;
  }
  HRESULT SetPassGraph(IAudPassGraph* graph) override {
    CAudioThread* thread = Thread();
    return thread != nullptr ? thread->SetGraph(graph) : S_OK;
  }
  IAudPassGraph* GetPassGraph() override {
    CAudioThread* thread = Thread();
    return thread != nullptr ? thread->GetGraph() : nullptr;
  }
  BOOL IsAudioThreadParked() override {
    CAudioThread* thread = Thread();
    return thread == nullptr || thread->GetWrapper().IsSuspended() ? TRUE : FALSE;
  }
  HRESULT ParkAudioThread() override {
    CAudioThread* thread = Thread();
    return thread != nullptr ? thread->Park() : S_OK;
  }
  HANDLE GetPassEvent() override {
    CAudioThread* thread = Thread();
    return thread != nullptr ? thread->GetPassEvent() : nullptr;
  }

 private:
  static CAudioThread* Thread() {
    CAudExtension* root = CAudExtension::GetRoot();
    return root != nullptr ? root->GetAudioThread() : nullptr;
  }
};

EngineDevices g_engineDevices;
std::atomic<IGraphDevices*> g_devices{nullptr};

}  // namespace

IGraphDevices& GraphDevices() {
  IGraphDevices* devices = g_devices.load(std::memory_order_acquire);
  return devices != nullptr ? *devices : g_engineDevices;
}

void SetGraphDevices(IGraphDevices* devices) { g_devices.store(devices, std::memory_order_release); }

// ---- the graph object ----

HRESULT CAudFilterGraphFactory::Create(IAudFilterGraph** graph) {
  if (graph == nullptr) return E_POINTER;
  auto* made = new (std::nothrow) CAudFilterGraph();
  if (made == nullptr) return E_FAIL;
  made->AddRef();
  made->Initialize();
  *graph = made;
  return S_OK;
}

HRESULT CreateAudFilterGraph(IAudFilterGraph** graph) { return CAudFilterGraphFactory::Create(graph); }

CAudFilterGraph::CAudFilterGraph() : CUnknown("CFilterGraph", nullptr) { ClearRoutingMap(&m_map); }

CAudFilterGraph::~CAudFilterGraph() { Terminate(); }

HRESULT CAudFilterGraph::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IAudFilterGraph) return GetInterface(static_cast<IAudFilterGraph*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

CAudFilterGraph* CAudFilterGraph::GetCurrent() { return g_current.load(); }

HRESULT CAudFilterGraph::Fail(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

CAudEngineDocument* CAudFilterGraph::Doc() const { return CAudEngineDocument::From(m_pDocument); }

HRESULT CAudFilterGraph::Initialize() {
  HRESULT hr = CreateAudMemAllocator(&m_pAllocator);
  if (FAILED(hr)) return Fail(hr);
  hr = CoCreateGraphBuilder(&m_pBuilder);
  if (FAILED(hr)) return Fail(hr);
  hr = m_pBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl));
  if (FAILED(hr)) return Fail(hr);
  hr = CGraphUtils::GetReferenceClock(&m_pClock);
  if (FAILED(hr)) return Fail(hr);
  if (auto* manager = dynamic_cast<CFilterGraphManager*>(m_pBuilder)) {
    hr = manager->SetSyncSource(m_pClock);
    if (FAILED(hr)) return Fail(hr);
  }
  hr = S_OK;
  auto* source = new (std::nothrow) CTrackSource(this, &hr);
  if (source == nullptr) return Fail(E_OUTOFMEMORY);
  source->NonDelegatingAddRef();
  m_pTrackSource = source;
  if (FAILED(hr)) return Fail(hr);
  auto* renderer = new (std::nothrow) CAudioRenderer(this, &hr);
  if (renderer == nullptr) return Fail(E_OUTOFMEMORY);
  renderer->NonDelegatingAddRef();
  m_pRenderer = renderer;
  if (FAILED(hr)) return Fail(hr);
  m_pRecorder = new (std::nothrow) CRecorder(this);
  if (m_pRecorder == nullptr) return Fail(E_OUTOFMEMORY);
  // One take slot a record port: a stereo device's left, right and stereo ports write apart.
  return Fail(m_pRecorder->Initialize(GraphDevices().GetInputPortCount()));
}

namespace {
template <class T>
void ReleaseFilter(T*& filter) {
  if (filter != nullptr) filter->NonDelegatingRelease();
  filter = nullptr;
}
template <class T>
void ReleaseInterface(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}
}  // namespace

HRESULT CAudFilterGraph::Terminate() {
  if (m_pBuilder == nullptr) {
    m_offline.ReleaseFileRenderers();
    ReleaseInterface(m_pAllocator);
    delete m_pRecorder;
    m_pRecorder = nullptr;
    ReleaseFilter(m_pTrackSource);
    ReleaseFilter(m_pRenderer);
    ReleaseInterface(m_pClock);
    return S_OK;
  }
  IGraphDevices& devices = GraphDevices();
  const bool runsIt = devices.GetPassGraph() == static_cast<IAudPassGraph*>(this);
  if (runsIt) devices.ParkAudioThread();
  CAutoLock lock(&m_lock);
  if (runsIt) {
    devices.SetPassGraph(nullptr);
    devices.StopStreaming();
  }
  CAudFilterGraph* self = this;
  g_current.compare_exchange_strong(self, nullptr);
  if (m_pRecorder != nullptr && CRecorder::GetActive() == m_pRecorder) CRecorder::SetActive(nullptr);
  HRESULT hr = StopGraph();
  if (FAILED(hr)) return Fail(hr);
  CGraphUtils::DisconnectAndRemoveAllFilters(m_pBuilder);
  ReleaseMixerParams();
  for (Dict* dict : {&m_fileRenderers, &m_mainMixers, &m_hardwareBusMixers, &m_virtualMainBusMixers, &m_auxMixers,
                     &m_submixSends, &m_trackInserts, &m_virtualBusInserts, &m_auxInserts}) {
    for (auto& [key, filter] : *dict) {
      if (filter != nullptr) filter->Release();
    }
    dict->clear();
  }
  m_offline.ReleaseFileRenderers();
  delete m_pRecorder;
  m_pRecorder = nullptr;
  if (auto* manager = dynamic_cast<CFilterGraphManager*>(m_pBuilder)) manager->SetSyncSource(nullptr);
  if (m_pTrackSource != nullptr) m_pTrackSource->ReleaseStreams();
  ReleaseFilter(m_pRenderer);
  ReleaseFilter(m_pTrackSource);
  ReleaseInterface(m_pClock);
  ReleaseInterface(m_pControl);
  ReleaseInterface(m_pBuilder);
  if (m_pAllocator != nullptr) m_pAllocator->FreeSamples();
  ReleaseInterface(m_pAllocator);
  m_nBuildState = 0;
  return S_OK;
}

HRESULT CAudFilterGraph::Invalidate() {
  if (m_nBuildState == GraphInvalid) return S_OK;
  TearDown();
  m_nBuildState = GraphInvalid;
  return S_OK;
}

BOOL CAudFilterGraph::IsDisconnected() { return m_nBuildState != GraphConnected ? TRUE : FALSE; }

BOOL CAudFilterGraph::IsIdle() {
  IGraphDevices& devices = GraphDevices();
  const bool busy = m_nBuildState == GraphConnected && m_nRunState == 2 && devices.GetState() == 2 &&
                    !devices.IsAudioThreadParked();
  return busy ? FALSE : TRUE;
}

BOOL CAudFilterGraph::IsStopped() {
  if (m_nRunState != 2) return TRUE;
  return m_pTrackSource != nullptr && m_pTrackSource->IsTransportPlaying() ? FALSE : TRUE;
}

BOOL CAudFilterGraph::TrackEchoesInput(CAudEngineTrack* track) {
  const int port = track->GetInputChannel();
  return track->GetArm() && port != -1 && GraphDevices().IsInputEnabled(port) && track->GetInputMonitorEnabled() &&
                 !IsScrubbing()
             ? TRUE
             : FALSE;
}

BOOL CAudFilterGraph::HasNoLiveInput() {
  CAudEngineDocument* doc = Doc();
  if (doc == nullptr) return TRUE;
  for (const auto& [number, track] : doc->GetTracks()) {
    if (track == nullptr) continue;
    if ((m_map.TrackFlags(number) & RouteUsed) != 0 && TrackEchoesInput(track)) return FALSE;
  }
  return TRUE;
}

HRESULT CAudFilterGraph::Connect() {
  if (m_nBuildState == GraphConnected) return S_OK;
  // Plug-in filters are made and connected on this thread; none may trap.
  std::fenv_t env;
  std::feholdexcept(&env);
  HRESULT hr = GetCurrent() == this ? Activate(TRUE, FALSE) : BuildAndConnect();
  if (FAILED(hr)) {
    TearDown();
    SetStarved(TRUE);
    return Fail(hr);
  }
  return hr;
}

HRESULT CAudFilterGraph::TearDown() {
  CAutoLock lock(&m_lock);
  if (m_nBuildState == GraphInvalid) return S_OK;
  if (GetCurrent() == this) {
    StopWithDevices();
    GraphDevices().SetPassGraph(nullptr);
    IGraphDevices& devices = GraphDevices();
    for (int i = 0; i < devices.GetInputCount(); ++i) devices.SetInputUsed(i, FALSE);
    for (int i = 0; i < devices.GetOutputCount(); ++i) devices.SetOutputUsed(i, FALSE);
  }
  m_bStopping = TRUE;
  StopGraph();
  m_bStopping = FALSE;
  if (m_pBuilder != nullptr) {
    HRESULT hr = CGraphUtils::DisconnectAndRemoveAllFilters(m_pBuilder);
    if (FAILED(hr)) return Fail(hr);
  }
  HRESULT hr = m_pAllocator != nullptr ? m_pAllocator->FreeSamples() : S_OK;
  if (SUCCEEDED(hr)) m_nBuildState = GraphInvalid;
  return Fail(hr);
}

HRESULT CAudFilterGraph::SetDocument(CAudDocument* document) {
  CAutoLock lock(&m_lock);
  m_pDocument = document;
  Invalidate();
  return S_OK;
}

HRESULT CAudFilterGraph::GetDocument(CAudDocument** out) {
  if (out == nullptr) return Fail(E_POINTER);
  *out = m_pDocument;
  return S_OK;
}

HRESULT CAudFilterGraph::SetParamRefreshSuppressed(int value) {
  CAutoLock lock(&m_lock);
  m_nParamRefreshSuppressed = value;
  return Invalidate();
}

BOOL CAudFilterGraph::IsParamRefreshEnabled() {
  CAutoLock lock(&m_lock);
  return m_nParamRefreshSuppressed == 0 ? TRUE : FALSE;
}

HRESULT CAudFilterGraph::StopWithDevices() {
  HRESULT hr = GraphDevices().StopStreaming();
  HRESULT stop = StopGraph();
  return FAILED(stop) ? stop : hr;
}

HRESULT CAudFilterGraph::RunAndWait(int mode) {
  HRESULT hr = PauseGraph(mode);
  if (FAILED(hr)) return hr;
  hr = RunGraph();
  if (FAILED(hr)) return hr;
  LONG state = 0;
  if (m_pControl != nullptr) m_pControl->GetState(2000, &state);
  return S_OK;
}

HRESULT CAudFilterGraph::Activate(BOOL activate, BOOL noStart) {
  CAudFilterGraph* current = GetCurrent();
  if (activate && current == this && m_nBuildState == GraphConnected) return S_OK;
  if (!activate && current != this) return S_OK;
  if (current != nullptr) {
    HRESULT hr = current->StopGraph();
    if (FAILED(hr)) return Fail(hr);
  }
  IGraphDevices& devices = GraphDevices();
  if (!activate) {
    devices.SetPassGraph(nullptr);
    g_current.store(nullptr);
    return S_OK;
  }
  HRESULT hr = Prepare();
  if (FAILED(hr)) return Fail(hr);
  g_current.store(this);
  hr = BuildAndConnect();
  if (FAILED(hr)) return Fail(hr);
  if (IsRealTime()) {
    devices.SetPassGraph(this);
    if (!noStart) {
      SetMergeSwitches(TRUE);
      hr = RunAndWait(2);
      if (FAILED(hr)) return Fail(hr);
      if (devices.GetState() == 1) {
        hr = devices.StartStreaming(FALSE);
        if (FAILED(hr)) return Fail(hr);
      }
    }
  }
  return hr;
}

BOOL CAudFilterGraph::IsInactive() { return GetCurrent() != this ? TRUE : FALSE; }

void CAudFilterGraph::ReleaseVirtualMainBusMixer(int bus) {
  CAutoLock lock(&m_lock);
  auto it = m_virtualMainBusMixers.find(bus);
  if (it == m_virtualMainBusMixers.end()) return;
  if (it->second != nullptr) {
    it->second->Stop();
    // Its parameters hold the mixer through the automation document.
    if (auto* mixer = dynamic_cast<CParamAudioMixer*>(it->second)) mixer->ReleaseParams();
    it->second->Release();
  }
  m_virtualMainBusMixers.erase(it);
}

HRESULT CAudFilterGraph::FindRoutedVirtualBus(CAudDocument* document, int* bus) {
  if (document == nullptr || bus == nullptr) return Fail(E_POINTER);
  if (!IsRealTime()) return Fail(E_ACCESSDENIED);
  RoutingMap map{};
  HRESULT hr = BuildRoutingMap(&map, document);
  if (FAILED(hr)) return Fail(hr);
  CAudEngineDocument* doc = CAudEngineDocument::From(document);
  bool found = false;
  const int count = document->GetVirtualBusCount();
  for (int v = 0; v < count; ++v) {
    if ((map.VirtualBusFlags(v) & RouteUsed) == 0) continue;
    int dest = -1;
    if (doc != nullptr) {
      hr = doc->GetVirtualBusHardwareDest(v, &dest);
      if (FAILED(hr)) return Fail(hr);
    } else {
      dest = document->GetVirtualBusHardwareDest(v);
    }
    if (dest != -1) {
      *bus = v;
      found = true;
    }
  }
  return found ? S_OK : S_FALSE;
}

HRESULT CAudFilterGraph::GetUsedVirtualBus(int* bus) {
  if (bus == nullptr) return Fail(E_POINTER);
  *bus = -1;
  if (m_pDocument == nullptr || !IsRealTime()) return S_FALSE;
  return FindRoutedVirtualBus(m_pDocument, bus);
}

// ---- preview streams ----

HRESULT CAudFilterGraph::AddPreviewStream(int bus, long* id) {
  CAutoLock lock(&m_lock);
  if (m_pTrackSource == nullptr || m_pDocument == nullptr) return Fail(E_UNEXPECTED);
  if (id == nullptr || bus < 0 || bus >= m_pDocument->GetVirtualBusCount()) return Fail(E_INVALIDARG);
  if (m_nRunState == 2) StopWithDevices();
  Invalidate();
  int made = 0;
  HRESULT hr = S_OK;
  if (m_pTrackSource->CountPreviewStreams(0) == 0) {
    hr = m_pTrackSource->AddPreviewStream(bus, &made);
    if (FAILED(hr)) return Fail(hr);
    m_lReservedPreview = made;
  }
  hr = m_pTrackSource->AddPreviewStream(bus, &made);
  if (FAILED(hr)) return Fail(hr);
  *id = made;
  if (CBaseSourceStream* stream = m_pTrackSource->FindStream(made)) stream->SetEnabled(FALSE);
  return S_OK;
}

HRESULT CAudFilterGraph::SetStreamFile(long id, const char* file) {
  CAutoLock lock(&m_lock);
  if (m_pTrackSource == nullptr) return Fail(E_UNEXPECTED);
  auto* stream = dynamic_cast<CLoopRemixStream*>(m_pTrackSource->FindStream(static_cast<int>(id)));
  if (stream == nullptr) return Fail(E_INVALIDARG);
  // A name of MAX_PATH characters or more does not fit the file layer's name buffer.
  if (file != nullptr && std::strlen(file) >= 260) return Fail(E_INVALIDARG);
  EnablePreviewStream(id, FALSE, FALSE);
  HRESULT hr = stream->SetFile(file != nullptr ? file : "");
  EnablePreviewStream(id, TRUE, TRUE);
  return Fail(hr);
}

HRESULT CAudFilterGraph::SetStreamEvents(long id, const std::vector<CAudClip*>& clips) {
  CAutoLock lock(&m_lock);
  if (m_pTrackSource == nullptr) return Fail(E_UNEXPECTED);
  auto* stream = dynamic_cast<CLoopRemixStream*>(m_pTrackSource->FindStream(static_cast<int>(id)));
  if (stream == nullptr) return Fail(E_INVALIDARG);
  EnablePreviewStream(id, FALSE, FALSE);
  HRESULT hr = stream->SetEvents(clips);
  EnablePreviewStream(id, TRUE, TRUE);
  return Fail(hr);
}

HRESULT CAudFilterGraph::GetStreamName(long id, CString& name) {
  CAutoLock lock(&m_lock);
  name = "";
  if (m_pTrackSource == nullptr) return Fail(E_UNEXPECTED);
  auto* stream = dynamic_cast<CLoopRemixStream*>(m_pTrackSource->FindStream(static_cast<int>(id)));
  if (stream == nullptr) return Fail(E_INVALIDARG);
  name = stream->GetFileName().c_str();
  return name.IsEmpty() ? S_FALSE : S_OK;
}

HRESULT CAudFilterGraph::MuteStream(long id, BOOL mute) {
  CAutoLock lock(&m_lock);
  if (m_pTrackSource == nullptr) return Fail(E_UNEXPECTED);
  if (m_pTrackSource->FindStream(static_cast<int>(id)) == nullptr) return Fail(E_INVALIDARG);
  return EnablePreviewStream(id, mute ? FALSE : TRUE, TRUE);
}

HRESULT CAudFilterGraph::EnablePreviewStream(long id, BOOL enable, BOOL check) {
  if (m_pTrackSource == nullptr) return Fail(E_UNEXPECTED);
  auto* stream = dynamic_cast<CLoopRemixStream*>(m_pTrackSource->FindStream(static_cast<int>(id)));
  if (stream == nullptr) return Fail(E_INVALIDARG);
  const bool reserved = id == m_lReservedPreview;
  if (reserved && !enable) return S_OK;
  if (check && enable && !reserved && stream->GetFileName().empty()) enable = FALSE;
  stream->SetEnabled(enable);
  if (auto* mixer = GetMainMixer(stream->GetVirtualBus())) {
    if (CAudioMixerIPin* pin = mixer->FindPreviewInput(static_cast<int>(id))) pin->SetEnabled(enable);
    PropagateBusActivity(mixer, mixer->HasEnabledInput());
  }
  return S_OK;
}

HRESULT CAudFilterGraph::RemoveStream(long id) {
  CAutoLock lock(&m_lock);
  if (m_pTrackSource == nullptr) return Fail(E_UNEXPECTED);
  if (m_nRunState == 2) StopWithDevices();
  auto* stream = dynamic_cast<CLoopRemixStream*>(m_pTrackSource->FindStream(static_cast<int>(id)));
  if (stream == nullptr) return Fail(E_INVALIDARG);
  Invalidate();
  if (auto* mixer = GetMainMixer(stream->GetVirtualBus())) mixer->RemovePreviewInput(static_cast<int>(id));
  m_pTrackSource->RemoveStream(static_cast<int>(id));
  m_savedPreviewStates.erase(static_cast<int>(id));
  if (id == m_lReservedPreview) {
    m_lReservedPreview = 0;
  } else if (m_pTrackSource->CountPreviewStreams(0) == 1 && m_lReservedPreview != 0) {
    return RemoveStream(m_lReservedPreview);
  }
  return S_OK;
}

HRESULT CAudFilterGraph::RemoveAllStreams() {
  CAutoLock lock(&m_lock);
  if (m_pTrackSource == nullptr) return Fail(E_UNEXPECTED);
  if (m_nRunState == 2) StopWithDevices();
  for (int i = 0; CLoopRemixStream* stream = m_pTrackSource->GetPreviewStream(i); ++i) stream->SetEnabled(FALSE);
  Invalidate();
  m_pTrackSource->RemoveAllPreviewStreams();
  m_lReservedPreview = 0;
  m_savedPreviewStates.clear();
  for (auto& [bus, filter] : m_mainMixers) {
    if (auto* mixer = dynamic_cast<CMainMixer*>(filter)) mixer->RemoveAllPreviewInputs();
  }
  return S_OK;
}

HRESULT CAudFilterGraph::GetStreamCount(int kind, long* count) {
  if (count == nullptr) return Fail(E_INVALIDARG);
  *count = m_pTrackSource != nullptr ? m_pTrackSource->CountPreviewStreams(kind) : 0;
  return S_OK;
}

HRESULT CAudFilterGraph::BeginPreview() {
  CAutoLock lock(&m_lock);
  if (IsRecording()) {
    ++m_nPreviewNesting;
    return Fail(E_ACCESSDENIED);
  }
  const BOOL wasOpen = m_bPreviewOpen;
  m_bPreviewOpen = TRUE;
  HRESULT hr = S_OK;
  if (m_nBuildState != GraphConnected) {
    hr = BuildAndConnect();
    if (FAILED(hr)) return Fail(hr);
  }
  if (m_nRunState == 2) {
    if (IsStopped() && !wasOpen && HasNoLiveInput() && !IsRecording()) {
      // The graph streamed for live input only; previews need the whole graph.
      StopWithDevices();
      SeekAll(0);
      hr = RunAndWait(2);
      if (FAILED(hr)) return Fail(hr);
    }
  } else {
    SetMergeSwitches(FALSE);
    SeekAll(0);
    hr = RunAndWait(2);
    if (FAILED(hr)) return Fail(hr);
    m_bStartedByPreview = TRUE;
  }
  ++m_nPreviewNesting;
  return Fail(GraphDevices().StartStreaming(TRUE));
}

HRESULT CAudFilterGraph::EndPreview() {
  CAutoLock lock(&m_lock);
  --m_nPreviewNesting;
  if (m_nPreviewNesting >= 1) return S_OK;
  m_nPreviewNesting = 0;
  if (m_bStartedByPreview) {
    m_bStartedByPreview = FALSE;
    HRESULT hr = StopWithDevices();
    if (FAILED(hr)) return Fail(hr);
  }
  m_bPreviewOpen = FALSE;
  if (m_pTrackSource != nullptr) {
    for (int i = 0; CLoopRemixStream* stream = m_pTrackSource->GetPreviewStream(i); ++i) {
      EnablePreviewStream(stream->GetId(), FALSE, FALSE);
    }
  }
  return S_OK;
}

BOOL CAudFilterGraph::IsPreviewIdle() {
  if (m_pTrackSource == nullptr || !m_bPreviewOpen || m_nRunState != 2) return TRUE;
  return m_pTrackSource->CountPreviewStreams(1) > 0 ? FALSE : TRUE;
}

// ---- services of the filters ----

HRESULT CAudFilterGraph::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return Fail(E_POINTER);
  *allocator = nullptr;
  if (m_pAllocator == nullptr) return S_OK;
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CAudFilterGraph::GetDeliveryBuffer(IMediaSample** sample) {
  if (sample == nullptr) return Fail(E_POINTER);
  if (m_pAllocator == nullptr) return Fail(E_OUTOFMEMORY);
  return Fail(m_pAllocator->GetBuffer(sample, nullptr, nullptr, 0));
}

CTrackSrcStream* CAudFilterGraph::GetTrackStream(int track) {
  return m_pTrackSource != nullptr ? m_pTrackSource->GetStream(track) : nullptr;
}

void CAudFilterGraph::SetStarved(BOOL starved) {
  m_bStarved.store(starved ? TRUE : FALSE);
  if (CAudEngineDocument* doc = Doc()) doc->SetStarved(starved);
}

BOOL CAudFilterGraph::IsStarved() {
  CAudEngineDocument* doc = Doc();
  if (doc == nullptr || !doc->IsStarved()) return m_bStarved.load();
  if (!m_bStarved.load()) SetStarved(TRUE);
  return TRUE;
}

BOOL CAudFilterGraph::IsScrubbing() { return GraphDevices().IsScrubbing(); }

int CAudFilterGraph::GetAuxBusCount() {
  IFxFactory* factory = nullptr;
  if (!AudGetFxFactory(&factory)) return 0;
  return factory->GetAuxBusCount();
}

IUnknown* CAudFilterGraph::GetTrackInsert(int track) {
  if ((m_map.TrackFlags(track) & RouteHasEffects) == 0) return nullptr;
  auto it = m_trackInserts.find(track);
  if (it == m_trackInserts.end() || it->second == nullptr) return nullptr;
  IUnknown* notify = nullptr;
  if (FAILED(it->second->QueryInterface(IID_IBufMatchNotify, reinterpret_cast<void**>(&notify)))) return nullptr;
  return notify;
}

void CAudFilterGraph::NotifyBusInserts(LONG frames) {
  if (IsScrubbing()) return;
  auto tell = [frames](IBaseFilter* filter) {
    IBufMatchNotify* notify = nullptr;
    if (filter == nullptr ||
        FAILED(filter->QueryInterface(IID_IBufMatchNotify, reinterpret_cast<void**>(&notify)))) {
      return;
    }
    notify->SetNextBlockBytes(frames * 8);
    notify->Release();
  };
  constexpr BYTE kPlays = RouteUsed | RouteHasEffects;
  for (auto& [aux, filter] : m_auxInserts) {
    if ((m_map.AuxFlags(aux) & kPlays) == kPlays) tell(filter);
  }
  for (auto& [bus, filter] : m_virtualBusInserts) {
    if ((m_map.VirtualBusFlags(bus) & kPlays) == kPlays) tell(filter);
  }
}

// ---- what the filters read of the engine ----

LONG CAudFilterGraph::GetTransportPosition() { return CDXDeviceSet::Get().GetPosition(); }

LONG CAudFilterGraph::GetDeviceBufferBytes() {
  const LONG bytes = CDXDeviceSet::Get().m_nBufferBytes;
  return bytes > 0 ? bytes : 8192;
}

LONG CAudFilterGraph::GetDeviceMinBuffers() { return std::max(CDXDeviceSet::Get().m_nMinimumBuffers, 1); }

BOOL CAudFilterGraph::GetTrackMix(int track, TrackMix* out) {
  CAudEngineDocument* doc = Doc();
  if (doc == nullptr || out == nullptr) return FALSE;
  const auto& tracks = doc->GetTracks();
  auto it = tracks.find(track);
  if (it == tracks.end() || it->second == nullptr) return FALSE;
  out->muteBecauseSolo = it->second->IsMuteBecauseSolo() ? TRUE : FALSE;
  out->trim = it->second->GetTrim();
  out->inPhase = it->second->GetInPhase() ? TRUE : FALSE;
  return TRUE;
}

BOOL CAudFilterGraph::GetLoopRange(LONG* from, LONG* thru) {
  if (from == nullptr || thru == nullptr) return FALSE;
  CDXDeviceSet::Get().GetLoop(from, thru);
  return *from >= 0 ? TRUE : FALSE;
}

void CAudFilterGraph::SetLoopEnd(LONG thru) {
  LONG from = -1;
  LONG old = -1;
  CDXDeviceSet::Get().GetLoop(&from, &old);
  CDXDeviceSet::Get().SetLoop(from, thru);
}

int CAudFilterGraph::GetDezipperUsec() {
  CDXConfig* config = CAudExtension::GetConfig();
  return config != nullptr ? config->m_nDezipperUsec : 1000;
}

BOOL CAudFilterGraph::GetLinkSendPan() {
  CDXConfig* config = CAudExtension::GetConfig();
  return config != nullptr && config->m_bLinkSendPan ? TRUE : FALSE;
}

double CAudFilterGraph::GetScrubRate() {
  return IsScrubbing() ? CDXDeviceSet::Get().GetScrubSpeed() : 1.0;
}

int CAudFilterGraph::GetPitchAt(LONG sample) {
  CAudEngineDocument* doc = Doc();
  if (doc == nullptr || doc->GetPitchMarkers() == nullptr || doc->GetTimeConverter() == nullptr) return -1;
  const int rate = doc->GetSampleRate() > 0 ? doc->GetSampleRate() : 44100;
  const LONGLONG uticks = doc->GetTimeConverter()->ToUTicks(static_cast<double>(sample) / rate, 0.0);
  int pitch = -1;
  if (FAILED(doc->GetPitchMarkers()->GetPitchAt(static_cast<TIME>(uticks / kUTicksPerTick), &pitch))) return -1;
  return pitch;
}

LONG CAudFilterGraph::GetBlockSize() {
  const LONG frames = CDXDeviceSet::Get().m_nFramesPerBuffer;
  return frames > 0 ? frames : 2048;
}

LONG CAudFilterGraph::GetBlockAdjustment(LONG count) {
  // Scrubbing, or following a time master while the transport plays; the set answers 0 for
  // anything else.
  if (!IsRealTime()) return 0;
  if (!IsScrubbing() && (m_pTrackSource == nullptr || !m_pTrackSource->IsTransportPlaying())) return 0;
  LONG extra = 0;
  LONG drift = 0;
  CDXDeviceSet& set = CDXDeviceSet::Get();
  set.GetRateCorrection(count, &extra, &drift, TRUE);
  set.AddDriftSample(drift);
  return extra;
}

int CAudFilterGraph::GetInputPortOffset(int port) {
  CDXDeviceSet& set = CDXDeviceSet::Get();
  if (port < 0 || port >= set.m_table.GetInputCount()) return 0;
  int first = 0;
  set.m_table.InputPortToDevice(port, &first);
  return port - first;
}

BOOL CAudFilterGraph::GetLiveInput(int port, LiveInputDevice* out) {
  CDXDeviceSet& set = CDXDeviceSet::Get();
  if (out == nullptr || port < 0 || port >= set.m_table.GetInputCount()) return FALSE;
  int first = 0;
  const int device = set.m_table.InputPortToDevice(port, &first);
  // With a single driver the one input device serves every port.
  const int index = set.m_bSingleDriver ? 0 : device;
  if (index < 0 || index >= set.GetInputDeviceCount()) return FALSE;
  CWaveInDev* input = set.GetInputDevice(index);
  *out = LiveInputDevice{};
  out->block = input->GetBlock();
  out->monitor = &input->m_monitor;
  out->device = index;
  out->portOffset = port - first;
  out->bits = set.m_nBits;
  out->channels = set.m_table.GetInputPortCount(device) == 3 ? 2 : 1;
  if (out->block != nullptr && out->block->format.nChannels > 0) {
    const WAVEFORMATEX& format = out->block->format;
    out->channels = format.nChannels;
    if (out->bits > 16 && format.nBlockAlign / format.nChannels == 4) out->wordKind = set.m_nPacking != 0 ? set.m_nPacking : 1;
  }
  return TRUE;
}

BOOL CAudFilterGraph::IsInputEnabled(int port) { return GraphDevices().IsInputEnabled(port); }

void CAudFilterGraph::AdvanceInputReads(BOOL advance) {
  CDXDeviceSet& set = CDXDeviceSet::Get();
  for (int i = 0; i < set.GetInputDeviceCount(); ++i) {
    CWaveInDev* input = set.GetInputDevice(i);
    WaveCoreBlock* block = input->GetBlock();
    if (block != nullptr && block->handle != nullptr) input->m_monitor.Advance(advance, block->count);
  }
}

HRESULT CAudFilterGraph::FlushDeferredWrites() {
  return m_pRecorder != nullptr ? m_pRecorder->FlushDeferredWrites() : CSourceGraph::FlushDeferredWrites();
}

void CAudFilterGraph::PrepareRenderer() {
  if (m_pRenderer != nullptr) m_pRenderer->ResetPendingInputs();
}

BOOL CAudFilterGraph::RendererWantsData() {
  return m_pRenderer != nullptr && m_pRenderer->GetPendingInputs() > 0 ? TRUE : FALSE;
}

int CAudFilterGraph::GetOpenOutputCount() { return CDXDeviceSet::Get().m_nOpened; }

// ---- the audio pass ----

BOOL CAudFilterGraph::IsEndOfData() {
  // Only a play or a recording has an end: the devices that stream for monitoring while the
  // transport stands run on past the document's data, which is no dropout.
  if (m_pTrackSource != nullptr && !m_pTrackSource->IsTransportPlaying() && !IsRecording()) return FALSE;
  LONG position = 0;
  LONG end = 0;
  return m_pTrackSource == nullptr || !m_pTrackSource->IsBeforeEnd(&position, &end) ? TRUE : FALSE;
}

void CAudFilterGraph::CountDropout() {
  if (CAudEngineDocument* doc = Doc()) doc->CountDropout();
}

HRESULT CAudFilterGraph::FillNextBuffer() {
  return m_pTrackSource != nullptr ? m_pTrackSource->Pump(TRUE, -1) : E_UNEXPECTED;
}

BOOL CAudFilterGraph::HasReadPending() {
  return m_pTrackSource != nullptr && m_pTrackSource->GetFillRequests() > 0 ? TRUE : FALSE;
}

HRESULT CAudFilterGraph::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = nullptr;
  if (m_pBuilder == nullptr ||
      FAILED(m_pBuilder->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
    return E_UNEXPECTED;
  }
  HRESULT hr = sink->Notify(code, param1, param2);
  sink->Release();
  return hr;
}
