#include "audio/mix/video/videograph.h"

#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/auddocument.h"
#include "audio/engine/filerenderer.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/video/videoclip.h"
#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/filtergraph.h"
#include "platform/media/seeking.h"
#include "platform/media/videowindow.h"

namespace {

template <class T>
void Drop(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

HRESULT Stored(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted, bool free = false) {
  kv::ComPtr<IEnumPins> pins;
  if (filter == nullptr || FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    kv::ComPtr<IPin> peer;
    const bool open = FAILED(pin->ConnectedTo(&peer)) || !peer;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted && (!free || open)) return pin;
    pin->Release();
  }
  return nullptr;
}

// Takes out the filters that rendering left without anything feeding them (the chain that showed
// a stream taken away for the export), so that the graph completes with what it writes.
void RemoveOrphans(IGraphBuilder* graph) {
  for (bool removed = true; removed;) {
    removed = false;
    kv::ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters))) return;
    IBaseFilter* raw = nullptr;
    while (!removed && filters->Next(1, &raw, nullptr) == S_OK) {
      kv::ComPtr<IBaseFilter> filter;
      filter.Attach(raw);
      kv::ComPtr<IPin> input;
      input.Attach(FirstPin(filter.Get(), PINDIR_INPUT));
      kv::ComPtr<IPin> open;
      open.Attach(FirstPin(filter.Get(), PINDIR_INPUT, true));
      if (input && open && input.Get() == open.Get()) {
        graph->RemoveFilter(filter.Get());
        removed = true;
      }
    }
  }
}

// The window that holds the renderer's picture lets it go before the filters are taken apart;
// otherwise it would keep a picture window whose renderer is gone.
void ReleaseVideoWindow(IBaseFilter* renderer) {
  kv::ComPtr<IVideoWindow> window;
  if (renderer == nullptr || FAILED(renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window))) ||
      !window) {
    return;
  }
  window->put_Visible(OAFALSE);
  OAHWND owner = 0;
  const kv::media::WindowServices* services = kv::media::GetWindowServices();
  if (SUCCEEDED(window->get_Owner(&owner)) && owner != 0 && services != nullptr && services->notify != nullptr) {
    services->notify(reinterpret_cast<HWND>(owner), CVideoPlayer::kMsgReleaseVideoWindow, 0, 0);
  }
  window->put_Owner(0);
}

}  // namespace

CVideoGraph::CVideoGraph(CAudDocument* document, IGraphBuilder* builder, CVideoTrack* track, HRESULT* result)
    : m_pDocument(document), m_pTrack(track), m_timeFormat(TIME_FORMAT_MEDIA_TIME) {
  if (result != nullptr && FAILED(*result)) return;
  if (m_pTrack == nullptr) m_pTrack = TheVideoPlayer().GetVideoTrack(document);
  HRESULT hr = m_pTrack == nullptr ? E_POINTER : S_OK;
  if (SUCCEEDED(hr) && builder != nullptr) {
    m_pBuilder = builder;
    m_pBuilder->AddRef();
    kv::ComPtr<IMediaSeeking> seeking;
    hr = builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (SUCCEEDED(hr)) hr = seeking->SetTimeFormat(&m_timeFormat);
  }
  if (result != nullptr) *result = hr;
}

CVideoGraph::CVideoGraph(CVideoTrack* track) : CVideoGraph(nullptr, nullptr, track, nullptr) {}

CVideoGraph::~CVideoGraph() {
  const int suspended = m_bSuspended;
  m_bSuspended = FALSE;
  Stop();
  Disconnect();
  m_bSuspended = suspended;
  ReleaseAll();
  Drop(m_pBuilder);
  Drop(m_options.pVideoCompressor);
  Drop(m_options.pAudioCompressor);
}

CVideoClipTrack* CVideoGraph::Clips() const { return dynamic_cast<CVideoClipTrack*>(m_pTrack); }

int CVideoGraph::GetClipCount() const {
  const CVideoClipTrack* clips = Clips();
  return clips != nullptr ? clips->GetClipCount(TRUE) : 0;
}

int CVideoGraph::IsCaptureGraph() const { return m_capture != GUID_NULL ? TRUE : FALSE; }

IBaseFilter* CVideoGraph::GetVideoRenderer() const {
  if (m_pVideoRenderer != nullptr) m_pVideoRenderer->AddRef();
  return m_pVideoRenderer;
}

int CVideoGraph::IsFullScreenVideo() const {
  if (m_pVideoRenderer == nullptr) return FALSE;
  kv::ComPtr<IVideoWindow> window;
  if (FAILED(m_pVideoRenderer->QueryInterface(IID_IVideoWindow, window.AsOut())) || !window) return FALSE;
  long on = OAFALSE;
  return SUCCEEDED(window->get_FullScreenMode(&on)) && on == OATRUE ? TRUE : FALSE;
}

IBaseFilter* CVideoGraph::GetMuxer() const {
  if (m_pMuxer != nullptr) m_pMuxer->AddRef();
  return m_pMuxer;
}

IBaseFilter* CVideoGraph::GetDecoder() const {
  if (m_pBuilder == nullptr) return nullptr;
  IBaseFilter* decoder = nullptr;
  if (FAILED(m_pBuilder->FindFilterByName(u"FFmpeg Video Decoder", &decoder))) return nullptr;
  return decoder;
}

IMediaSeeking* CVideoGraph::GetMediaSeeking() const {
  if (m_pSeeking != nullptr) m_pSeeking->AddRef();
  return m_pSeeking;
}

HRESULT CVideoGraph::GetMediaEvent(IMediaEvent** out) const {
  if (out == nullptr) return Stored(E_POINTER);
  *out = nullptr;
  if (m_pBuilder == nullptr) return Stored(E_NOINTERFACE);
  return Stored(m_pBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(out)));
}

HRESULT CVideoGraph::RefreshVideo() {
  if (m_bSuspended || !IsBuilt() || m_pBuilder == nullptr || m_state != State_Stopped) return S_OK;
  if (m_pControl == nullptr) return Stored(E_UNEXPECTED);
  HRESULT hr = SetPosition(m_position, &m_timeFormat);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = m_pControl->Pause())) return Stored(hr);
  m_state = State_Paused;
  LONG settled = 0;
  m_pControl->GetState(10000, &settled);
  if (m_bCutList) return S_OK;
  // Stopped before the picture arrived, the renderer would show nothing.
  if (m_pVideoRenderer != nullptr) AwaitVideoPicture(m_pVideoRenderer, 5000);
  if (FAILED(hr = m_pControl->Stop())) return Stored(hr);
  m_state = State_Stopped;
  return S_OK;
}

HRESULT CVideoGraph::SetCaptureParams(const GUID& captureType, const char* aviName, const char* wavName,
                                      const CVideoPlayer::COMPRESSION_OPTIONS& options) {
  // A name cut to fit would name another file.
  if ((aviName != nullptr && std::strlen(aviName) > 259) || (wavName != nullptr && std::strlen(wavName) > 259)) {
    return Stored(E_INVALIDARG);
  }
  HRESULT hr = Disconnect();
  if (FAILED(hr)) return hr;
  m_avi = aviName != nullptr ? aviName : "";
  m_wav = wavName != nullptr ? wavName : "";
  m_capture = captureType;
  Drop(m_options.pVideoCompressor);
  Drop(m_options.pAudioCompressor);
  m_options = options;
  return S_OK;
}

HRESULT CVideoGraph::CreateGraphBuilder() {
  if (m_pBuilder != nullptr) return S_OK;
  if (GetClipCount() == 0) return S_FALSE;
  HRESULT hr = CoCreateGraphBuilder(&m_pBuilder);
  if (FAILED(hr)) return Stored(hr);
  m_bOwnBuilder = true;
  return S_OK;
}

HRESULT CVideoGraph::Connect(BOOL allStreams) {
  if (m_bSuspended) return S_OK;
  if (IsDirty()) {
    HRESULT hr = Disconnect();
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = CreateGraphBuilder();
  if (hr != S_OK) return hr;
  hr = DoConnect(allStreams);
  if (FAILED(hr)) {
    Disconnect();
    return Stored(hr);
  }
  return S_OK;
}

HRESULT CVideoGraph::DoConnect(BOOL allStreams) {
  CVideoClipTrack* clips = Clips();
  if (m_pBuilder == nullptr || clips == nullptr) return E_UNEXPECTED;
  if (IsBuilt() || clips->GetClipCount(TRUE) == 0) return S_OK;
  const CVideoClip* first = clips->GetClip(0);
  LONGLONG start = 0, end = 0;
  first->GetTrim(&start, &end);
  const bool whole = clips->GetClipCount(TRUE) == 1 && !first->IsNull() && start == 0 &&
                     (end == first->GetDuration(TRUE) || end == kVideoUnmeasured);
  HRESULT hr = whole ? ConnectSingleVideoClip(kv::Utf8ToUtf16(first->GetClipFileName()), allStreams)
                     : CreateVideoCutlist();
  if (FAILED(hr)) return hr;
  hr = m_pBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl));
  if (FAILED(hr)) return hr;
  // The graph's position is the source's, reached through the renderer that ends it.
  IBaseFilter* end0 = m_pVideoRenderer != nullptr ? m_pVideoRenderer : m_pWavRenderer;
  if (end0 != nullptr && SUCCEEDED(end0->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking)))) {
    m_pSeeking->SetTimeFormat(&m_timeFormat);
  }
  m_flags = (m_flags & ~1u) | 2u;
  return S_OK;
}

HRESULT CVideoGraph::ConnectSingleVideoClip(const std::u16string& file, BOOL allStreams) {
  if (m_pBuilder == nullptr || m_pTrack == nullptr) return E_UNEXPECTED;
  auto* manager = static_cast<CFilterGraphManager*>(m_pBuilder);
  HRESULT hr;
  if (!allStreams && !IsCaptureGraph()) {
    // Straight from the file to a new renderer: only the pictures play here.
    Drop(m_pVideoRenderer);
    hr = CreateVideoRenderer(&m_pVideoRenderer);
    if (FAILED(hr)) return hr;
    hr = m_pBuilder->AddFilter(m_pVideoRenderer, u"Video Renderer");
    if (FAILED(hr)) return hr;
    hr = m_pBuilder->AddSourceFilter(file.c_str(), file.c_str(), &m_pSource);
    if (FAILED(hr)) return hr;
    kv::ComPtr<IPin> out;
    out.Attach(FirstPin(m_pSource, PINDIR_OUTPUT));
    kv::ComPtr<IPin> in;
    in.Attach(FirstPin(m_pVideoRenderer, PINDIR_INPUT));
    if (!out || !in) return VFW_E_CANNOT_CONNECT;
    hr = m_pBuilder->Connect(out.Get(), in.Get());
    if (FAILED(hr)) return hr;
  } else {
    hr = m_pBuilder->RenderFile(file.c_str(), nullptr);
    if (FAILED(hr)) return hr;
    kv::ComPtr<IBaseFilter> source;
    hr = m_pBuilder->FindFilterByName(file.c_str(), &source);
    if (FAILED(hr)) return hr;
    kv::ComPtr<IBaseFilter> splitter;
    CGraphUtils::FindSplitterFilter(source.Get(), &splitter);
    if (IsCaptureGraph()) {
      kv::ComPtr<IPin> pin;
      if (splitter) CGraphUtils::SelectOutputStream(m_pBuilder, m_capture, splitter.Get(), &pin);
      if (!pin) return VFW_E_CANNOT_CONNECT;
      RemoveOrphans(m_pBuilder);
      if (m_capture == MEDIATYPE_Video) {
        hr = ConnectExport(pin.Get());
      } else if (m_capture == MEDIATYPE_Audio) {
        hr = ConnectAudioCapture(pin.Get());
      } else {
        hr = E_UNEXPECTED;
      }
      if (FAILED(hr)) return hr;
      // Written as fast as the filters allow.
      return manager->SetSyncSource(nullptr);
    }
    if (!allStreams && splitter) CGraphUtils::SelectOutputStream(m_pBuilder, MEDIATYPE_Video, splitter.Get(), nullptr);
    kv::ComPtr<IBaseFilter> renderer;
    if (SUCCEEDED(m_pBuilder->FindFilterByName(u"Video Renderer", &renderer))) m_pVideoRenderer = renderer.Detach();
  }
  // The pictures keep the audio engine's time.
  kv::ComPtr<IReferenceClock> clock;
  hr = CGraphUtils::GetReferenceClock(&clock);
  if (FAILED(hr)) return hr;
  return manager->SetSyncSource(clock.Get());
}

HRESULT CVideoGraph::CreateVideoCutlist() {
  CVideoClipTrack* clips = Clips();
  if (m_pBuilder == nullptr || clips == nullptr || m_bCutList) return E_UNEXPECTED;
  std::vector<kv::media::CutElement> elements;
  for (int i = 0; i < clips->GetClipCount(TRUE); ++i) {
    const CVideoClip* clip = clips->GetClip(i);
    // Only AVI clips have cut-list elements.
    if (clip->GetClipType() != 1) return E_NOTIMPL;
    kv::media::CutElement e;
    if (!clip->IsNull()) e.file = clip->GetClipFileName();
    clip->GetTrim(&e.trimStart, &e.trimEnd);
    elements.push_back(e);
  }
  HRESULT hr = CreateCutListSource(elements, &m_pSource);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = m_pBuilder->AddFilter(m_pSource, u"Cut List Source"))) return hr;
  m_bCutList = TRUE;
  kv::ComPtr<IPin> out;
  out.Attach(FirstPin(m_pSource, PINDIR_OUTPUT));
  auto* manager = static_cast<CFilterGraphManager*>(m_pBuilder);
  if (IsCaptureGraph()) {
    if (m_capture != MEDIATYPE_Video) return E_UNEXPECTED;
    if (FAILED(hr = ConnectExport(out.Get()))) return hr;
    return manager->SetSyncSource(nullptr);
  }
  Drop(m_pVideoRenderer);
  if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer))) return hr;
  if (FAILED(hr = m_pBuilder->AddFilter(m_pVideoRenderer, u"Video Renderer"))) return hr;
  kv::ComPtr<IPin> in;
  in.Attach(FirstPin(m_pVideoRenderer, PINDIR_INPUT));
  if (FAILED(hr = m_pBuilder->Connect(out.Get(), in.Get()))) return hr;
  kv::ComPtr<IReferenceClock> clock;
  if (FAILED(hr = CGraphUtils::GetReferenceClock(&clock))) return hr;
  return manager->SetSyncSource(clock.Get());
}

HRESULT CVideoGraph::ConnectExport(IPin* video) {
  HRESULT hr = CreateAviWriter(&m_pMuxer);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = SetAviWriterFile(m_pMuxer, m_avi.c_str()))) return hr;
  if (FAILED(hr = m_pBuilder->AddFilter(m_pMuxer, u"AVI Mux"))) return hr;
  kv::ComPtr<IPin> muxIn;
  muxIn.Attach(FirstPin(m_pMuxer, PINDIR_INPUT, true));
  if (IBaseFilter* compressor = m_options.pVideoCompressor) {
    SetVideoEncoderOptions(compressor, m_options.lKeyFrameRate, m_options.lDataRate, m_options.dQuality);
    if (FAILED(hr = m_pBuilder->AddFilter(compressor, nullptr))) return hr;
    kv::ComPtr<IPin> in, out;
    in.Attach(FirstPin(compressor, PINDIR_INPUT));
    out.Attach(FirstPin(compressor, PINDIR_OUTPUT));
    if (FAILED(hr = m_pBuilder->Connect(video, in.Get()))) return hr;
    if (FAILED(hr = m_pBuilder->Connect(out.Get(), muxIn.Get()))) return hr;
  } else if (FAILED(hr = m_pBuilder->Connect(video, muxIn.Get()))) {
    return hr;
  }
  if (m_wav.empty()) return S_OK;
  const std::u16string wav = kv::Utf8ToUtf16(m_wav);
  hr = m_pBuilder->AddSourceFilter(wav.c_str(), u"Audio source", &m_pAudioSource);
  if (FAILED(hr)) return hr;
  kv::ComPtr<IPin> sound, free;
  sound.Attach(FirstPin(m_pAudioSource, PINDIR_OUTPUT));
  free.Attach(FirstPin(m_pMuxer, PINDIR_INPUT, true));
  if (!sound || !free) return VFW_E_CANNOT_CONNECT;
  return m_pBuilder->Connect(sound.Get(), free.Get());
}

HRESULT CVideoGraph::ConnectAudioCapture(IPin* audio) {
  kv::ComPtr<IBaseFilter> filter;
  HRESULT hr = CAudioFileRenderer::Create(nullptr, 0, &filter);
  if (FAILED(hr)) return hr;
  m_pWavRenderer = static_cast<CAudioFileRenderer*>(filter.Detach());
  m_pWavRenderer->SetDocument(m_pDocument);
  CMediaType format;
  hr = FillMediaType(&format, m_pDocument, WAVE_FORMAT_PCM, 0,
                     m_pDocument != nullptr ? m_pDocument->GetSampleRate() : 44100,
                     static_cast<unsigned short>(m_pDocument != nullptr ? m_pDocument->GetBitDepth() : 16));
  if (FAILED(hr)) return hr;
  hr = m_pWavRenderer->SetOutputFormat(reinterpret_cast<const WAVEFORMATEX*>(format.Format()), m_bSplit);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = m_pBuilder->AddFilter(m_pWavRenderer, u"WAVFileWriter"))) return hr;
  kv::ComPtr<IPin> in;
  in.Attach(FirstPin(m_pWavRenderer, PINDIR_INPUT));
  return m_pBuilder->Connect(audio, in.Get());
}

void CVideoGraph::ReleaseAll() {
  Drop(m_pSource);
  Drop(m_pAudioSource);
  Drop(m_pVideoRenderer);
  Drop(m_pMuxer);
  Drop(m_pControl);
  Drop(m_pSeeking);
  if (m_pWavRenderer != nullptr) m_pWavRenderer->Release();
  m_pWavRenderer = nullptr;
}

HRESULT CVideoGraph::Disconnect() {
  if (m_pBuilder == nullptr || m_bSuspended || !IsBuilt()) {
    // A failed connection leaves nothing of itself behind.
    if (m_pBuilder != nullptr && !m_bSuspended && m_bOwnBuilder) {
      ReleaseAll();
      m_bCutList = FALSE;
      CGraphUtils::DisconnectAndRemoveAllFilters(m_pBuilder);
      Drop(m_pBuilder);
      m_bOwnBuilder = false;
    }
    return S_OK;
  }
  if (m_pTrack == nullptr || m_state != State_Stopped) return Stored(E_UNEXPECTED);
  if (m_pControl != nullptr) {
    LONG settled = 0;
    m_pControl->GetState(10000, &settled);
  }
  ReleaseVideoWindow(m_pVideoRenderer);
  if (m_pAudioSource != nullptr) m_pBuilder->RemoveFilter(m_pAudioSource);
  if (m_pWavRenderer != nullptr) m_pBuilder->RemoveFilter(m_pWavRenderer);
  ReleaseAll();
  m_bCutList = FALSE;
  if (m_bOwnBuilder) {
    HRESULT hr = CGraphUtils::DisconnectAndRemoveAllFilters(m_pBuilder);
    if (FAILED(hr)) return Stored(hr);
    Drop(m_pBuilder);
    m_bOwnBuilder = false;
  }
  m_position = 0;
  m_flags &= ~3u;
  return S_OK;
}

HRESULT CVideoGraph::SetPosition(LONGLONG position, const GUID* timeFormat) {
  if (!Active() || !m_bOwnBuilder || IsCaptureGraph()) return S_OK;
  if (m_pSeeking == nullptr) return Stored(E_UNEXPECTED);
  HRESULT hr;
  if (timeFormat != nullptr && *timeFormat != m_timeFormat) {
    if (FAILED(hr = m_pSeeking->SetTimeFormat(timeFormat))) return Stored(hr);
    m_timeFormat = *timeFormat;
  }
  LONGLONG stop = 0;
  if (FAILED(hr = m_pSeeking->GetStopPosition(&stop))) return Stored(hr);
  if (position > stop) position = stop;
  hr = m_pSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
  if (FAILED(hr)) return Stored(hr);
  m_position = position;
  return S_OK;
}

HRESULT CVideoGraph::GetPosition(LONGLONG* position, const GUID* timeFormat) {
  if (position == nullptr) return Stored(E_POINTER);
  if (!Active() || m_pSeeking == nullptr) {
    *position = 0;
    return S_OK;
  }
  HRESULT hr = m_pSeeking->GetCurrentPosition(&m_position);
  if (FAILED(hr)) return Stored(hr);
  LONGLONG value = m_position;
  if (timeFormat != nullptr && *timeFormat != m_timeFormat) {
    hr = m_pSeeking->ConvertTimeFormat(&value, timeFormat, m_position, &m_timeFormat);
    if (FAILED(hr)) return Stored(hr);
  }
  *position = value;
  return S_OK;
}

HRESULT CVideoGraph::Pause() {
  if (!Active() || m_state == State_Paused) return S_OK;
  if (m_pControl == nullptr) return Stored(E_UNEXPECTED);
  if (m_state == State_Stopped) {
    HRESULT hr = SetPosition(m_position, &m_timeFormat);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = m_pControl->Pause();
  if (FAILED(hr)) return Stored(hr);
  m_state = State_Paused;
  m_bPaused = TRUE;
  return S_OK;
}

HRESULT CVideoGraph::Stop() {
  if (!Active() || m_state == State_Stopped) return S_OK;
  if (m_pControl == nullptr) return Stored(E_UNEXPECTED);
  HRESULT hr = m_pControl->Stop();
  if (FAILED(hr)) return Stored(hr);
  m_state = State_Stopped;
  m_bPaused = FALSE;
  return S_OK;
}

HRESULT CVideoGraph::Run() {
  if (!Active() || m_state == State_Running) return S_OK;
  if (m_pControl == nullptr) return Stored(E_UNEXPECTED);
  HRESULT hr = m_pControl->Run();
  if (FAILED(hr)) return Stored(hr);
  m_state = State_Running;
  m_bPaused = FALSE;
  return S_OK;
}

HRESULT CVideoGraph::GetState(long timeoutMs, FILTER_STATE* state) {
  if (state == nullptr) return Stored(E_POINTER);
  if (timeoutMs == 0) {
    *state = static_cast<FILTER_STATE>(m_state);
    return S_OK;
  }
  if (m_pControl == nullptr) return Stored(E_UNEXPECTED);
  LONG now = 0;
  HRESULT hr = m_pControl->GetState(timeoutMs, &now);
  *state = static_cast<FILTER_STATE>(now);
  return Stored(hr);
}
