#include "audio/engine/enginetransport.h"

#include "audio/base/audchannels.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/videoobjects.h"
#include "audio/engine/filtergraph.h"
#include "base/threadmsg.h"

namespace {

CAudEngineDocument* EngineDocument(CAudDocument* document) { return CAudEngineDocument::From(document); }

// The graph's run control; null for a graph that is not the engine's.
CAudFilterGraph* RunControl(IAudFilterGraph* graph) { return dynamic_cast<CAudFilterGraph*>(graph); }

bool HasVideoClips(CAudDocument* document) {
  if (document == nullptr) return false;
  const auto* clips = dynamic_cast<const CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(document));
  return clips != nullptr && clips->GetClipCount(TRUE) != 0;
}

}  // namespace

CAudEngineTransport::~CAudEngineTransport() { Uninstall(); }

void CAudEngineTransport::Install() {
  kv::audio::SetAudPlayState(this);
  kv::audio::SetAudLoopState(this);
  kv::audio::SetAudClockState(this);
}

void CAudEngineTransport::Uninstall() {
  if (kv::audio::detail::g_audPlayState.load() == this) kv::audio::SetAudPlayState(nullptr);
  if (kv::audio::detail::g_audLoopState.load() == this) kv::audio::SetAudLoopState(nullptr);
  if (kv::audio::detail::g_audClockState.load() == this) kv::audio::SetAudClockState(nullptr);
}

void CAudEngineTransport::SetTimingCallbacks(CAudTimeAdvise* advise, DWORD adviseCompanion, CAudTimeMaster* master,
                                             DWORD masterCompanion, int sync) {
  m_timeAdvise.store(advise);
  m_timeMaster.store(master);
  if (IWaveTransport* device = m_device.load())
    device->SetTimingCallbacks(advise, adviseCompanion, master, masterCompanion, sync);
}

int CAudEngineTransport::IsRenderingToFile() const { return CAudChannels::IsOfflineMixdownEnabled() ? TRUE : FALSE; }

LONG CAudEngineTransport::GetVideoDuration() const {
  CAudDocument* document = m_playDoc.load();
  if (document == nullptr) return 0;
  CVideoTrack* track = TheVideoPlayer().GetVideoTrack(document);
  if (track == nullptr) return 0;
  return static_cast<LONG>(track->GetDuration(0) * document->GetSampleRate() / 10'000'000LL);
}

void CAudEngineTransport::RefreshDurations(CAudDocument* document) {
  CAudEngineDocument* engineDoc = EngineDocument(document);
  m_audDuration.store(engineDoc != nullptr ? engineDoc->CalcDuration() : 0);
  m_vidDuration.store(GetVideoDuration());
}

int CAudEngineTransport::SetPlayDocument(CAudDocument* document, int flag) {
  if (CAudEngineDocument* engineDoc = EngineDocument(document)) engineDoc->SetStarved(FALSE);

  CAudDocument* current = m_playDoc.load();
  KVComPtr<IAudFilterGraph> graph = document != nullptr ? document->GetFilterGraph() : KVComPtr<IAudFilterGraph>();
  KVComPtr<IAudFilterGraph> currentGraph = current != nullptr ? current->GetFilterGraph() : KVComPtr<IAudFilterGraph>();
  const bool sameGraph = current != nullptr && document != nullptr && graph.Get() == currentGraph.Get();
  if (!sameGraph) {
    if (CAudFilterGraph* run = RunControl(graph.Get())) run->TearDown();
    if (CAudFilterGraph* run = RunControl(currentGraph.Get())) run->TearDown();
  }
  if (graph) {
    CAudDocument* owner = nullptr;
    if (FAILED(graph->GetDocument(&owner))) return FALSE;
    if (owner != document && FAILED(graph->SetDocument(document))) return FALSE;
  }
  if (current != nullptr && document == nullptr) {
    if (CAudFilterGraph* run = RunControl(currentGraph.Get())) run->Activate(FALSE, flag);
  }
  m_playDoc.store(document);

  if (IWaveTransport* device = m_device.load()) {
    if (document == nullptr) return TRUE;
    device->ApplySampleRate(document->GetSampleRate(), document->GetBitDepth());
  }
  if (document == nullptr) return TRUE;
  document->ScanForSoloTracks();
  if (CAudFilterGraph* run = RunControl(graph.Get())) run->Activate(TRUE, flag);
  if (CAudEngineDocument* engineDoc = EngineDocument(document); engineDoc != nullptr && engineDoc->GetVideoGraph())
    engineDoc->GetVideoGraph()->Connect(FALSE);
  RefreshDurations(document);
  // The document's clock becomes the automation's; a document without one leaves the clock the
  // automation has (without any, no parameter group could be made).
  if (CAudEngineDocument* engineDoc = EngineDocument(document)) {
    KVComPtr<IAutomationDoc> automation = engineDoc->GetAutomationDocument();
    if (automation && engineDoc->GetTimeConverter() != nullptr) automation->SetTimeServer(engineDoc->GetTimeConverter());
  }
  return TRUE;
}

int CAudEngineTransport::IsPlaying() const { return IsPlayingAudio() || IsPlayingVideo() ? TRUE : FALSE; }

int CAudEngineTransport::IsPlayingVideo() const { return TheVideoPlayer().IsPlaying(nullptr); }

int CAudEngineTransport::IsMoreVideoRemaining() const {
  return TheVideoPlayer().IsMoreVideoRemaining(nullptr, nullptr);
}

int CAudEngineTransport::IsPlayingAudio() const {
  IWaveTransport* device = m_device.load();
  return device != nullptr && device->IsPlaying() ? TRUE : FALSE;
}

int CAudEngineTransport::IsRecording() const {
  IWaveTransport* device = m_device.load();
  return device != nullptr && device->IsRecording() ? TRUE : FALSE;
}

int CAudEngineTransport::SetPosition(LONG position) {
  if (position < 0) return FALSE;
  if (m_loopEnabled.load() && position > m_loopThru.load()) position = m_loopFrom.load();
  // The video seeks first; the device follows only a video that could.
  if (FAILED(TheVideoPlayer().SetVideoPosition(m_playDoc.load(), position, &TIME_FORMAT_SAMPLE))) return FALSE;
  IWaveTransport* device = m_device.load();
  if (device == nullptr) return TRUE;
  return SUCCEEDED(device->SetPosition(position, 0)) ? TRUE : FALSE;
}

LONG CAudEngineTransport::GetPosition() const {
  LONG position = 0;
  if (IWaveTransport* device = m_device.load()) {
    if (FAILED(device->GetPosition(&position))) position = -1;
  }
  // A document of pictures only: the video is the clock.
  if (m_vidDuration.load() != 0 && m_audDuration.load() == 0 && position <= 0 && !m_enableRecord.load()) {
    LONGLONG video = 0;
    if (FAILED(TheVideoPlayer().GetVideoPosition(m_playDoc.load(), &video, &TIME_FORMAT_SAMPLE))) return -1;
    position = static_cast<LONG>(video);
  }
  if (position == -1 || !m_loopEnabled.load() || m_scrubbing.load()) return position;
  const LONG from = m_loopFrom.load();
  const LONG thru = m_loopThru.load();
  if (position <= thru) return position;
  // A range read while it changes can come out empty or reversed: no pass length to wrap by.
  if (thru <= from) return from;
  return from + (position - thru) % (thru - from);
}

int CAudEngineTransport::PreRoll(LONG position, int flag) {
  CAudDocument* document = m_playDoc.load();
  if (document == nullptr) return FALSE;
  if (!TheVideoPlayerState().IsScrubbing()) RefreshDurations(document);
  TheVideoPlayer().PreRoll(document, position);
  IWaveTransport* device = m_device.load();
  if (device == nullptr) return TRUE;
  return SUCCEEDED(device->PreRoll(position, flag)) ? TRUE : FALSE;
}

int CAudEngineTransport::Start() {
  const int video = SUCCEEDED(TheVideoPlayer().Start(m_playDoc.load())) ? TRUE : FALSE;
  IWaveTransport* device = m_device.load();
  if (device == nullptr) return video;
  return SUCCEEDED(device->Start()) ? TRUE : FALSE;
}

int CAudEngineTransport::Stop(int flag, int keepTakes) {
  IWaveTransport* device = m_device.load();
  int result = TRUE;
  CAudDocument* document = m_playDoc.load();
  if (device != nullptr && document != nullptr) {
    if (!keepTakes && device->IsRecording()) device->StopRecord();
    if (FAILED(device->Stop(flag)) || (!keepTakes && FAILED(device->MakeRecordedClips()))) {
      result = FALSE;
    } else {
      // A cut list shows its last picture paused.
      CAudEngineDocument* engineDoc = EngineDocument(document);
      CVideoGraph* graph = engineDoc != nullptr ? engineDoc->GetVideoGraph() : nullptr;
      const HRESULT hr = graph != nullptr && graph->IsUsingVideoCutlist() ? TheVideoPlayer().Pause(document)
                                                                          : TheVideoPlayer().Stop(document);
      if (FAILED(hr)) result = FALSE;
    }
  }
  m_enableRecord.store(FALSE);
  return result;
}

int CAudEngineTransport::EnableLoopPlay(LONG from, LONG thru) {
  if (IWaveTransport* device = m_device.load()) {
    if (SUCCEEDED(device->EnableLoopPlay(from, thru))) {
      m_loopFrom.store(from);
      m_loopThru.store(thru);
      m_loopEnabled.store(TRUE);
    }
  }
  if (HasVideoClips(m_playDoc.load())) {
    const LONGLONG rate = GetSampleRate(m_playDoc.load());
    m_loopEnabled.store(SUCCEEDED(TheVideoPlayer().SetLoop(from * 10'000'000LL / rate, thru * 10'000'000LL / rate))
                            ? TRUE
                            : FALSE);
  }
  m_loopBack.store(FALSE);
  m_rtLoopDelta.store(0);
  return m_loopEnabled.load();
}

int CAudEngineTransport::DisableLoopPlay() {
  m_loopEnabled.store(FALSE);
  int result = TRUE;
  if (IWaveTransport* device = m_device.load()) result = SUCCEEDED(device->DisableLoopPlay()) ? TRUE : FALSE;
  if (HasVideoClips(m_playDoc.load())) result = SUCCEEDED(TheVideoPlayer().ResetLoop()) ? TRUE : FALSE;
  m_loopBack.store(FALSE);
  m_rtLoopDelta.store(0);
  m_loopFrom.store(-1);
  m_loopThru.store(-1);
  return result;
}

int CAudEngineTransport::LoopBack(LONGLONG delta) {
  m_msecLoopNotify.store(GetPerfCounterMsec());
  m_rtLoopDelta.store(delta);
  m_loopBack.store(TRUE);
  return TRUE;
}

int CAudEngineTransport::PumpData() {
  if (m_device.load() == nullptr || m_vidDuration.load() == 0) return TRUE;
  CVideoPlayer& player = TheVideoPlayer();
  CAudDocument* document = m_playDoc.load();
  int result = TRUE;
  // A pre-rolled video starts with the audio.
  CAudEngineDocument* engineDoc = EngineDocument(document);
  CVideoGraph* graph = engineDoc != nullptr ? engineDoc->GetVideoGraph() : nullptr;
  if (!player.IsScrubbing() && graph != nullptr && graph->IsPaused())
    result = SUCCEEDED(player.Start(document)) ? TRUE : FALSE;
  if (!player.IsLoopPlayEnabled() || !m_loopBack.exchange(FALSE)) return result;
  const LONGLONG elapsed = GetPerfCounterMsec() - m_msecLoopNotify.load();
  const HRESULT hr = player.Loop(TRUE, m_rtLoopDelta.load() - elapsed * 10'000);
  m_rtLoopDelta.store(0);
  return SUCCEEDED(hr) ? TRUE : FALSE;
}

int CAudEngineTransport::IsMoreAudioRemaining() const {
  IWaveTransport* device = m_device.load();
  CAudDocument* document = m_playDoc.load();
  if (device == nullptr || document == nullptr) return FALSE;
  if (CAudEngineDocument* engineDoc = EngineDocument(document); engineDoc != nullptr && engineDoc->IsStarved())
    return FALSE;
  if (device->IsRecording()) return TRUE;
  if (!device->IsPlaying()) return FALSE;
  CAudRefTimeSource* source = m_refTimeSource.load();
  const LONG position = source != nullptr ? source->GetSampleTime() : GetPosition();
  return position < m_audDuration.load() ? TRUE : FALSE;
}

int CAudEngineTransport::EnableAutoPunch(LONG from, LONG thru) {
  IWaveTransport* device = m_device.load();
  return device == nullptr || SUCCEEDED(device->EnableAutoPunch(from, thru)) ? TRUE : FALSE;
}

int CAudEngineTransport::DisableAutoPunch() {
  IWaveTransport* device = m_device.load();
  return device == nullptr || SUCCEEDED(device->DisableAutoPunch()) ? TRUE : FALSE;
}

int CAudEngineTransport::StartRecord() {
  IWaveTransport* device = m_device.load();
  return device == nullptr || SUCCEEDED(device->StartRecord()) ? TRUE : FALSE;
}

int CAudEngineTransport::StopRecord() {
  IWaveTransport* device = m_device.load();
  return device == nullptr || SUCCEEDED(device->StopRecord()) ? TRUE : FALSE;
}

namespace {
bool FitsDevice(LONGLONG position) { return position >= -0x80000000LL && position <= 0x7FFFFFFFLL; }
}  // namespace

int CAudEngineTransport::EnableScrubbing(int on, LONGLONG wide) {
  if (on && !FitsDevice(wide)) return FALSE;
  const LONG position = on ? static_cast<LONG>(wide) : 0;
  if (on) {
    if (CAudDocument* document = m_playDoc.load())
      RefreshDurations(document);
    else
      m_vidDuration.store(0);
  }
  IScrub* scrub = m_scrub.load();
  if (scrub == nullptr || FAILED(scrub->EnableScrubbing(on, position))) return FALSE;
  if (FAILED(TheVideoPlayer().EnableScrubbing(on, position))) return FALSE;
  m_scrubbing.store(on);
  return TRUE;
}

int CAudEngineTransport::ScrubTo(LONGLONG wide) {
  if (!FitsDevice(wide)) return FALSE;
  const LONG position = static_cast<LONG>(wide);
  IScrub* scrub = m_scrub.load();
  if (scrub == nullptr || FAILED(scrub->ScrubTo(position))) return FALSE;
  return SUCCEEDED(TheVideoPlayer().ScrubTo(position)) ? TRUE : FALSE;
}

LONG CAudEngineTransport::GetDocumentLoopFrom(const CAudDocument* document) const {
  const CAudEngineDocument* engineDoc = CAudEngineDocument::From(document);
  return engineDoc != nullptr ? engineDoc->GetLoopFrom() : 0;
}

LONG CAudEngineTransport::GetDocumentLoopThru(const CAudDocument* document) const {
  const CAudEngineDocument* engineDoc = CAudEngineDocument::From(document);
  return engineDoc != nullptr ? engineDoc->GetLoopThru() : 0;
}

LONG CAudEngineTransport::GetSampleRate(CAudDocument* document) {
  return document != nullptr ? document->GetSampleRate() : 44100;
}

LONG CAudEngineTransport::GetLoopCount() {
  IWaveTransport* device = m_device.load();
  return device != nullptr ? device->GetLoopCount() : 0;
}

LONG CAudEngineTransport::GetPosition() {
  IWaveTransport* device = m_device.load();
  LONG position = 0;
  if (device == nullptr || FAILED(device->GetPosition(&position))) return 0;
  return position;
}
