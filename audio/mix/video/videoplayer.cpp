// The engine's video player, installed while the library is loaded: the documents' video track
// holds real clips (projects keep their clip lists), and the play document's video graph follows
// the transport.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

#include "audio/base/audenginedoc.h"
#include "audio/base/audevent.h"
#include "audio/base/audprogress.h"
#include "audio/base/audstrings.h"
#include "audio/base/inifile.h"
#include "audio/base/wavefile.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/video/videoclip.h"
#include "audio/mix/video/videograph.h"
#include "base/collections.h"
#include "base/threadmsg.h"
#include "platform/com/comobject.h"
#include "platform/media/seeking.h"
#include "platform/media/videowindow.h"
#include "platform/mfc/cstring.h"
#include "platform/win/sync.h"

extern HRESULT _theAudHR;

namespace {

constexpr long kSettleMs = 10000;
constexpr LONGLONG kReferencePerSecond = 10'000'000;

// Two scrub steps, or two loop-backs, never overlap.
std::mutex g_scrubLock;
std::mutex g_loopLock;
std::atomic<long> g_lastScrubPosition{2147483647};

HRESULT Recorded(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

CAudDocument* OrPlayDocument(CAudDocument* document) {
  return document != nullptr ? document : CAudTransport::GetPlayDocument();
}

LONGLONG SampleRate(CAudDocument* document) {
  const LONGLONG rate = document != nullptr ? document->GetSampleRate() : 0;
  return rate > 0 ? rate : 44100;
}

void Settle(CVideoGraph* graph) {
  FILTER_STATE state;
  graph->GetState(kSettleMs, &state);
}

// Positions in frames of the track's trimmed pictures; 0 for a track without pictures or length.
LONGLONG ToFrames(const CVideoClipTrack* track, LONGLONG reference) {
  const LONGLONG frames = track != nullptr ? track->GetFrameCount(FALSE) : 0;
  const LONGLONG duration = track != nullptr ? track->GetDuration(FALSE) : 0;
  if (frames <= 0 || duration <= 0) return 0;
  return reference * frames / duration;
}

class CEngineVideoPlayer final : public CVideoPlayer {
 public:
  CVideoTrack* GetVideoTrack(CAudDocument*) override { return &m_track; }

 private:
  CVideoClipTrack m_track;
};

CEngineVideoPlayer g_theVideoPlayer;

// The document (or the play document) gives its video graph.
HRESULT VideoGraphOf(CAudDocument* document, CVideoGraph** graph) {
  CAudEngineDocument* doc = CAudEngineDocument::From(OrPlayDocument(document));
  if (doc == nullptr || doc->GetVideoGraph() == nullptr) return E_POINTER;
  *graph = doc->GetVideoGraph();
  return S_OK;
}

struct Installation {
  Installation() {
    kv::audio::detail::g_videoGraphOf.store(&VideoGraphOf, std::memory_order_release);
    kv::audio::SetVideoPlayer(&g_theVideoPlayer);
  }
  ~Installation() {
    kv::audio::SetVideoPlayer(nullptr);
    kv::audio::detail::g_videoGraphOf.store(nullptr, std::memory_order_release);
  }
} g_installation;

}  // namespace

// ---- looking up --------------------------------------------------------------------------------

namespace {

CVideoClipTrack* ClipsOf(CVideoPlayer& player, CAudDocument* document) {
  CAudDocument* doc = OrPlayDocument(document);
  return doc != nullptr ? dynamic_cast<CVideoClipTrack*>(player.GetVideoTrack(doc)) : nullptr;
}

bool NoVideo(CVideoPlayer& player, CAudDocument* document) {
  CVideoClipTrack* clips = ClipsOf(player, document);
  return clips == nullptr || clips->GetClipCount(TRUE) == 0;
}

}  // namespace

HRESULT CVideoPlayer::GetCapability(const GUID&, void** out) {
  if (out != nullptr) *out = nullptr;
  return Recorded(E_NOINTERFACE);
}

void CVideoPlayer::SetAnimate(CAudDocument* document, BOOL on) {
  CVideoGraph* graph = nullptr;
  if (SUCCEEDED(getVideoGraph(document, &graph))) graph->SetAnimate(on);
}

BOOL CVideoPlayer::GetAnimate(CAudDocument* document) {
  CVideoGraph* graph = nullptr;
  return SUCCEEDED(getVideoGraph(document, &graph)) ? graph->GetAnimate() : TRUE;
}

BOOL CVideoPlayer::IsUsingCutList(CAudDocument* document) {
  CVideoGraph* graph = nullptr;
  return SUCCEEDED(getVideoGraph(document, &graph)) ? graph->IsUsingVideoCutlist() : FALSE;
}

HRESULT CVideoPlayer::GetMediaEventInterface(CAudDocument* document, IMediaEventEx** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  if (FAILED(hr = graph->Connect(FALSE))) return Recorded(hr);
  kv::ComPtr<IMediaEvent> events;
  if (FAILED(hr = graph->GetMediaEvent(&events))) return Recorded(hr);
  return Recorded(events->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(out)));
}

HRESULT CVideoPlayer::GetVideoWindowInterface(CAudDocument* document, IVideoWindow** window, IBasicVideo** basic,
                                              IFullScreenVideo** fullScreen) {
  for (void** slot : {reinterpret_cast<void**>(window), reinterpret_cast<void**>(basic),
                      reinterpret_cast<void**>(fullScreen)}) {
    if (slot != nullptr) *slot = nullptr;
  }
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  if (FAILED(hr = graph->Connect(FALSE))) return Recorded(hr);
  kv::ComPtr<IBaseFilter> renderer;
  renderer.Attach(graph->GetVideoRenderer());
  if (!renderer) return Recorded(E_NOINTERFACE);
  kv::ComPtr<IVideoWindow> w;
  kv::ComPtr<IBasicVideo> b;
  kv::ComPtr<IFullScreenVideo> f;
  if ((window != nullptr && FAILED(hr = renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&w)))) ||
      (basic != nullptr && FAILED(hr = renderer->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&b)))) ||
      (fullScreen != nullptr &&
       FAILED(hr = renderer->QueryInterface(IID_IFullScreenVideo, reinterpret_cast<void**>(&f))))) {
    return Recorded(E_NOINTERFACE);
  }
  if (window != nullptr) *window = w.Detach();
  if (basic != nullptr) *basic = b.Detach();
  if (fullScreen != nullptr) *fullScreen = f.Detach();
  return S_OK;
}

HRESULT CVideoPlayer::DisplayProperties(CAudDocument* document, HWND parent, DISPLAY_PROPS_ENUM which,
                                        const char* caption, UINT x, UINT y, BOOL flag) {
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  kv::ComPtr<IBaseFilter> filter;
  switch (which) {
    case DISPLAY_PROPS_DECODER: filter.Attach(graph->GetDecoder()); break;
    case DISPLAY_PROPS_MUXER: filter.Attach(graph->GetMuxer()); break;
    case DISPLAY_PROPS_RENDERER: filter.Attach(graph->GetVideoRenderer()); break;
  }
  if (!filter) return E_NOINTERFACE;
  return DisplayFilterPropSheet(filter.Get(), parent, caption, x, y, flag);
}

HRESULT CVideoPlayer::RefreshWindow(CAudDocument* document) {
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  return graph->RefreshVideo();
}

// ---- positions ---------------------------------------------------------------------------------

HRESULT CVideoPlayer::SetVideoPosition(CAudDocument* document, LONGLONG position, const GUID* timeFormat) {
  const LONGLONG noted = GetPerfCounterMsec();
  if (NoVideo(*this, document)) return S_OK;
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  if (graph->GetState() == State_Stopped && FAILED(hr = graph->Connect(FALSE))) return Recorded(hr);
  if (timeFormat != nullptr && *timeFormat == TIME_FORMAT_SAMPLE) {
    hr = graph->SetPosition(position * kReferencePerSecond / SampleRate(OrPlayDocument(document)), &TIME_FORMAT_MEDIA_TIME);
  } else {
    hr = graph->SetPosition(position, timeFormat);
  }
  m_seekMs.store(GetPerfCounterMsec() - noted);
  return hr;
}

HRESULT CVideoPlayer::GetVideoPosition(CAudDocument* document, LONGLONG* position, const GUID* timeFormat) {
  if (position == nullptr) return Recorded(E_POINTER);
  *position = 0;
  if (NoVideo(*this, document)) return S_OK;
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  if (timeFormat != nullptr && *timeFormat == TIME_FORMAT_SAMPLE) {
    LONGLONG reference = 0;
    if (FAILED(hr = graph->GetPosition(&reference, &TIME_FORMAT_MEDIA_TIME))) return hr;
    *position = reference * SampleRate(OrPlayDocument(document)) / kReferencePerSecond;
    return S_OK;
  }
  if (timeFormat != nullptr && *timeFormat == TIME_FORMAT_FRAME) {
    // While the video moves on its own the graph's frame count would lag behind the clock.
    if (IsLoopPlayEnabled() || graph->GetState() == State_Running || graph->IsUsingVideoCutlist() ||
        IsScrubbing() || graph->IsFullScreenVideo()) {
      LONGLONG reference = 0;
      if (FAILED(hr = graph->GetPosition(&reference, &TIME_FORMAT_MEDIA_TIME))) return hr;
      *position = ToFrames(ClipsOf(*this, document), reference);
      return S_OK;
    }
  }
  if (FAILED(hr = graph->GetPosition(position, timeFormat))) return hr;
  return S_OK;
}

// ---- the transport -----------------------------------------------------------------------------

HRESULT CVideoPlayer::PreRoll(CAudDocument* document, long samplePosition) {
  if (NoVideo(*this, document)) return S_OK;
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  if (FAILED(hr = graph->Connect(FALSE))) return Recorded(hr);
  if (graph->GetState() == State_Running) return Recorded(E_FAIL);
  if (graph->GetState() == State_Paused && FAILED(hr = Stop(document))) return hr;
  if (FAILED(hr = Pause(document))) return hr;
  return SetVideoPosition(document, samplePosition, &TIME_FORMAT_SAMPLE);
}

HRESULT CVideoPlayer::Start(CAudDocument* document) {
  const LONGLONG noted = GetPerfCounterMsec();
  if (NoVideo(*this, document) || !GetAnimate(document)) return S_OK;
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  if (graph->GetState() == State_Running) return S_OK;
  // The transport always pre-rolls first: a stopped graph would start from wherever it was.
  if (graph->GetState() == State_Stopped) return Recorded(E_FAIL);
  if (FAILED(hr = graph->Run())) return Recorded(hr);
  Settle(graph);
  m_startMs.store(GetPerfCounterMsec() - noted);
  return S_OK;
}

HRESULT CVideoPlayer::Stop(CAudDocument* document) {
  if (NoVideo(*this, document)) return S_OK;
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  if (graph->GetState() == State_Stopped) return S_OK;
  // A full-screen picture stays.
  if (graph->IsFullScreenVideo() && !graph->IsUsingVideoCutlist()) return Pause(document);
  if (FAILED(hr = graph->Stop())) return Recorded(hr);
  Settle(graph);
  return S_OK;
}

HRESULT CVideoPlayer::Pause(CAudDocument* document) {
  const LONGLONG noted = GetPerfCounterMsec();
  if (NoVideo(*this, document)) return S_OK;
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  if (graph->GetState() == State_Paused) return S_OK;
  if (FAILED(hr = graph->Pause())) return Recorded(hr);
  Settle(graph);
  m_pauseMs.store(GetPerfCounterMsec() - noted);
  return S_OK;
}

int CVideoPlayer::GraphState(CAudDocument* document) {
  if (NoVideo(*this, document)) return State_Stopped;
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr), State_Stopped;
  return graph->GetState();
}

BOOL CVideoPlayer::IsPlaying(CAudDocument* document) {
  return GraphState(document) == State_Running ? TRUE : FALSE;
}

BOOL CVideoPlayer::IsPaused(CAudDocument* document) {
  return GraphState(document) == State_Paused ? TRUE : FALSE;
}

BOOL CVideoPlayer::IsStopped(CAudDocument* document) {
  return GraphState(document) == State_Stopped ? TRUE : FALSE;
}

BOOL CVideoPlayer::IsFullScreenVideo(CAudDocument* document) {
  if (NoVideo(*this, document)) return FALSE;
  CVideoGraph* graph = nullptr;
  return SUCCEEDED(getVideoGraph(document, &graph)) ? graph->IsFullScreenVideo() : FALSE;
}

BOOL CVideoPlayer::IsMoreVideoRemaining(LONGLONG* duration, LONGLONG* position) {
  if (!IsPlaying(nullptr)) return FALSE;
  CVideoGraph* graph = nullptr;
  if (FAILED(getVideoGraph(nullptr, &graph))) return FALSE;
  kv::ComPtr<IMediaSeeking> seeking;
  seeking.Attach(graph->GetMediaSeeking());
  if (!seeking) return FALSE;
  LONGLONG length = 0, now = 0;
  GUID format = TIME_FORMAT_MEDIA_TIME;
  seeking->GetTimeFormat(&format);
  seeking->GetDuration(&length);
  seeking->GetCurrentPosition(&now);
  if (format != TIME_FORMAT_MEDIA_TIME) {
    seeking->ConvertTimeFormat(&length, &TIME_FORMAT_MEDIA_TIME, length, &format);
    seeking->ConvertTimeFormat(&now, &TIME_FORMAT_MEDIA_TIME, now, &format);
  }
  seeking.Reset();
  if (duration != nullptr) *duration = length;
  if (position != nullptr) *position = now;
  // One frame before the end; a track without pictures has no frame to wait for.
  const CVideoClipTrack* clips = ClipsOf(*this, nullptr);
  const LONGLONG frames = clips != nullptr ? clips->GetFrameCount(FALSE) : 0;
  const LONGLONG end = length != 0 && frames > 0 ? length - length / frames : 0;
  return now < end ? TRUE : FALSE;
}

// ---- scrubbing ---------------------------------------------------------------------------------

HRESULT CVideoPlayer::EnableScrubbing(BOOL on, long samplePosition) {
  if (NoVideo(*this, nullptr) || !GetAnimate(nullptr)) return S_FALSE;
  if (on) {
    m_bScrubbing.store(TRUE);
    g_lastScrubPosition.store(samplePosition);
    int viaPause = 1;
    const int byDefault = 1;
    theAudCfg.Transfer(FALSE, "Video", "ScrubViaPause", INI_INT, &viaPause, &byDefault);
    // Without sound nothing else shows where the scrub is.
    if (CAudTransport::GetAudioDuration() == 0) viaPause = TRUE;
    m_bScrubViaPause.store(viaPause != 0 ? TRUE : FALSE);
    return S_OK;
  }
  HRESULT hr = Stop(nullptr);
  if (FAILED(hr)) return Recorded(hr);
  m_bScrubbing.store(FALSE);
  CVideoGraph* graph = nullptr;
  CAudEngineDocument* doc = CAudEngineDocument::From(CAudTransport::GetPlayDocument());
  if (SUCCEEDED(getVideoGraph(nullptr, &graph)) && graph->IsUsingVideoCutlist() && doc != nullptr &&
      !doc->IsSharedVideoGraph()) {
    // The next use builds it afresh.
    graph->Disconnect();
  }
  return S_OK;
}

HRESULT CVideoPlayer::ScrubTo(long samplePosition) {
  if (NoVideo(*this, nullptr) || !GetAnimate(nullptr)) return S_FALSE;
  std::lock_guard<std::mutex> lock(g_scrubLock);
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(nullptr, &graph);
  if (FAILED(hr)) return Recorded(hr);
  const auto* clips = dynamic_cast<const CVideoClipTrack*>(graph->GetTrack());
  if (clips == nullptr || clips->GetClipCount(TRUE) == 0) return S_OK;
  if (!IsScrubbing()) return Recorded(E_FAIL);
  BOOL pauseMode = m_bScrubViaPause.load();
  if (!pauseMode) pauseMode = samplePosition < g_lastScrubPosition.load() ? TRUE : FALSE;
  g_lastScrubPosition.store(samplePosition);
  if (pauseMode) {
    if (graph->IsUsingVideoCutlist() && FAILED(hr = graph->Stop())) return Recorded(hr);
    if (FAILED(hr = graph->Pause())) return Recorded(hr);
    Settle(graph);
    if (FAILED(hr = SetVideoPosition(nullptr, samplePosition, &TIME_FORMAT_SAMPLE))) return Recorded(hr);
    return S_OK;
  }
  if (graph->GetState() == State_Running) return S_OK;
  if (FAILED(hr = graph->Pause())) return Recorded(hr);
  if (FAILED(hr = SetVideoPosition(nullptr, samplePosition, &TIME_FORMAT_SAMPLE))) return Recorded(hr);
  if (FAILED(hr = graph->Run())) return Recorded(hr);
  return S_OK;
}

// ---- the loop ----------------------------------------------------------------------------------

HRESULT CVideoPlayer::SetLoop(LONGLONG from, LONGLONG thru) {
  if (from > thru) return Recorded(E_INVALIDARG);
  m_loopFrom.store(from);
  m_loopThru.store(thru);
  return S_OK;
}

HRESULT CVideoPlayer::GetLoop(LONGLONG* from, LONGLONG* thru) {
  if (from == nullptr || thru == nullptr) return Recorded(E_POINTER);
  *from = m_loopFrom.load();
  *thru = m_loopThru.load();
  return S_OK;
}

HRESULT CVideoPlayer::Loop(BOOL force, LONGLONG delta) {
  const LONGLONG noted = GetPerfCounterMsec();
  if (m_loopFrom.load() < 0 || !GetAnimate(nullptr)) return S_OK;
  std::lock_guard<std::mutex> lock(g_loopLock);
  if (NoVideo(*this, nullptr)) return S_OK;
  const LONGLONG from = m_loopFrom.load();
  const LONGLONG thru = m_loopThru.load();
  LONGLONG pos = thru;
  if (!force) {
    GetVideoPosition(nullptr, &pos, &TIME_FORMAT_MEDIA_TIME);
    const CVideoClipTrack* clips = ClipsOf(*this, nullptr);
    // At its end the video stands still and never passes the loop end.
    if (clips != nullptr && pos == clips->GetDuration(FALSE)) pos = thru;
    if (pos < thru) return S_FALSE;
  }
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(nullptr, &graph);
  if (FAILED(hr)) return Recorded(hr);
  const bool cutList = graph->IsUsingVideoCutlist() != 0;
  if (FAILED(hr = cutList ? Stop(nullptr) : Pause(nullptr))) return hr;
  LONGLONG latency = (GetPerfCounterMsec() - noted) + m_seekMs.load() + m_startMs.load();
  if (cutList) latency += m_pauseMs.load();
  LONGLONG target = from + (pos - thru) - delta + latency * 10000;
  if (target < 0) target = 0;
  if (FAILED(hr = SetVideoPosition(nullptr, target, &TIME_FORMAT_MEDIA_TIME))) return Recorded(hr);
  if (cutList && FAILED(hr = Pause(nullptr))) return hr;
  return Start(nullptr);
}

// ---- clip edits --------------------------------------------------------------------------------

HRESULT CVideoPlayer::OnModifyTrack(CAudDocument* document) {
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(document, &graph);
  if (FAILED(hr)) return Recorded(hr);
  if (FAILED(hr = graph->Stop())) return Recorded(hr);
  LONGLONG position = 0;
  if (FAILED(hr = GetVideoPosition(document, &position, &TIME_FORMAT_MEDIA_TIME))) return Recorded(hr);
  if (FAILED(hr = graph->Disconnect())) return Recorded(hr);
  if (FAILED(hr = graph->Connect(FALSE))) return Recorded(hr);
  if (FAILED(hr = SetVideoPosition(document, position, &TIME_FORMAT_MEDIA_TIME))) return Recorded(hr);
  if (graph->IsUsingVideoCutlist() && FAILED(hr = graph->Pause())) return Recorded(hr);
  return S_OK;
}

// ---- sound in, files out -----------------------------------------------------------------------

HRESULT CVideoPlayer::ImportAudio(CAudDocument* document, CVideoClip* clip, CAudEvent** event,
                                  CAudEvent** secondEvent) {
  if (clip == nullptr || event == nullptr) return S_OK;
  const AM_MEDIA_TYPE* audio = clip->GetAudioMediaType();
  if (audio == nullptr || audio->majortype == GUID_NULL) return S_OK;
  if (audio->majortype != MEDIATYPE_Audio) return E_INVALIDARG;
  CAudDocument* doc = OrPlayDocument(document);
  if (doc == nullptr) return E_POINTER;
  *event = CAudEvent::Create();
  if (*event == nullptr) return E_OUTOFMEMORY;
  CAudEvent* second = nullptr;
  if (secondEvent != nullptr) {
    *secondEvent = second = CAudEvent::Create();
    if (second == nullptr) return E_OUTOFMEMORY;
  }
  return (*event)->ImportMediaFile(doc, clip->GetClipFileName(), second, 0, 0, nullptr);
}

HRESULT CVideoPlayer::EnumerateCompressors(CDict<IMoniker*, CString*>& video, CDict<IMoniker*, CString*>& audio) {
  HRESULT hr = EnumerateDevicesByCategory(CLSID_VideoCompressorCategory, video);
  if (FAILED(hr)) return Recorded(hr);
  return EnumerateDevicesByCategory(CLSID_AudioCompressorCategory, audio);
}

namespace {

// The export writes beside the target and takes its name only once it completed.
class CExportFile {
 public:
  explicit CExportFile(const char* target) : m_target(target != nullptr ? target : "") {
    std::string pattern = m_target + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      m_temp = pattern;
    }
  }
  ~CExportFile() {
    if (!m_temp.empty()) std::remove(m_temp.c_str());
  }
  CExportFile(const CExportFile&) = delete;
  CExportFile& operator=(const CExportFile&) = delete;

  bool Ready() const { return !m_temp.empty(); }
  const char* Name() const { return m_temp.c_str(); }
  HRESULT Keep() {
    if (std::rename(m_temp.c_str(), m_target.c_str()) != 0) return E_FAIL;
    m_temp.clear();
    return S_OK;
  }

 private:
  std::string m_target;
  std::string m_temp;
};

LONGLONG WaveDuration(const CString& wavName) {
  if (wavName.IsEmpty()) return 0;
  CRiffWaveFile wave(static_cast<const char*>(wavName), 1, 0, 0);
  const tWAVEFORMATEX* format = wave.GetWaveFormat();
  if (format == nullptr || format->nSamplesPerSec == 0) return 0;
  return static_cast<LONGLONG>(wave.GetDuration()) * kReferencePerSecond / format->nSamplesPerSec;
}

}  // namespace

HRESULT CVideoPlayer::ExportAVI(CAudDocument* document, const char* aviName, COMPRESSION_OPTIONS& options,
                                CSoftSynthPump*, const CString& wavName) {
  CAudDocument* doc = OrPlayDocument(document);
  if (doc == nullptr) return E_POINTER;
  CVideoGraph* graph = nullptr;
  HRESULT hr = getVideoGraph(doc, &graph);
  if (FAILED(hr)) return Recorded(hr);
  const auto* clips = dynamic_cast<const CVideoClipTrack*>(graph->GetTrack());
  if (clips == nullptr || clips->GetClipCount(TRUE) == 0) return S_OK;
  if (FAILED(hr = graph->Connect(FALSE))) return Recorded(hr);

  CAudProgress progress(IDS_AUD_EXPORT_AVI, TRUE);
  if (!progress.Update(0, 1)) return S_OK;
  CExportFile file(aviName);
  if (!file.Ready()) return Recorded(E_FAIL);

  LONG code = 0;
  bool cancelled = false;
  {
    HRESULT made = S_OK;
    CVideoGraph exporter(doc, nullptr, GetVideoTrack(doc), &made);
    if (FAILED(made)) return Recorded(made);
    if (FAILED(hr = exporter.SetCaptureParams(MEDIATYPE_Video, file.Name(),
                                              wavName.IsEmpty() ? nullptr : static_cast<const char*>(wavName),
                                              options))) {
      return hr;
    }
    // The graph owns the compressors from here on.
    options.pVideoCompressor = nullptr;
    options.pAudioCompressor = nullptr;
    if (FAILED(hr = exporter.Connect(FALSE))) return Recorded(hr);
    if (FAILED(hr = exporter.Pause()) || FAILED(hr = exporter.Run())) return Recorded(hr);
    kv::ComPtr<IMediaSeeking> seeking;
    seeking.Attach(exporter.GetMediaSeeking());
    LONGLONG duration = 0;
    if (!seeking || FAILED(seeking->GetDuration(&duration))) {
      duration = WaveDuration(wavName);
      if (duration != 0 && clips->GetDuration(FALSE) > duration) duration = clips->GetDuration(FALSE);
    }
    kv::ComPtr<IMediaEvent> events;
    if (FAILED(hr = exporter.GetMediaEvent(&events))) return hr;
    HANDLE signalled = nullptr;
    if (FAILED(hr = events->GetEventHandle(&signalled))) return Recorded(hr);
    while (code == 0) {
      LONGLONG now = 0;
      if (seeking) seeking->GetCurrentPosition(&now);
      const LONG percent = duration > 0 ? static_cast<LONG>(now * 100 / duration) : 0;
      if (!progress.Update(percent, 100)) {
        cancelled = true;
        break;
      }
      if (WaitForSingleObject(signalled, 500) == WAIT_OBJECT_0) events->WaitForCompletion(0, &code);
    }
    exporter.Stop();
    exporter.Disconnect();
  }
  if (cancelled || !progress.Update(1, 1)) return E_ABORT;
  if (code != EC_COMPLETE) return E_FAIL;
  return Recorded(file.Keep());
}
