// The video renderer: pictures are held until their time on the graph's clock comes, and a
// paused graph keeps the first picture that arrived as the one shown.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/videowindow.h"

namespace {

using kv::media::VideoFrame;

class CVideoRenderer;

class CVideoRendererPin final : public CBaseInputPin {
 public:
  CVideoRendererPin(CBaseFilter* filter, CVideoRenderer* renderer, CCritSec* lock, HRESULT* hr)
      : CBaseInputPin("video renderer input", filter, lock, hr, u"Input"), m_pRenderer(renderer) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    if (type->majortype != MEDIATYPE_Video || type->subtype != MEDIASUBTYPE_RGB32 ||
        type->formattype != FORMAT_VideoInfo || type->FormatLength() < sizeof(VIDEOINFOHEADER)) {
      return S_FALSE;
    }
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type->Format());
    return v->bmiHeader.biWidth > 0 && v->bmiHeader.biHeight > 0 && v->bmiHeader.biBitCount == 32 ? S_OK : S_FALSE;
  }
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CVideoRenderer* m_pRenderer;
};

class CVideoRenderer final : public CBaseFilter {
 public:
  CVideoRenderer()
      : CBaseFilter("video renderer", nullptr, &m_lock, CLSID_VideoRenderer), m_pin(this, this, &m_lock, &m_hr) {}
  ~CVideoRenderer() override {
    if (m_pPosition != nullptr) m_pPosition->NonDelegatingRelease();
    if (kv::media::IRendererWindow* window = m_pWindow.exchange(nullptr)) {
      window->RendererGone();
      window->Unknown()->Release();
    }
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  // IMediaSeeking is the source's, upstream through the input pin.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IMediaSeeking) {
      CAutoLock lock(&m_lock);
      if (m_pPosition == nullptr) {
        HRESULT hr = S_OK;
        auto* pass = new (std::nothrow) CPosPassThru("video renderer position", GetOwner(), &hr, &m_pin);
        if (pass == nullptr) return E_OUTOFMEMORY;
        pass->NonDelegatingAddRef();
        m_pPosition = pass;
      }
      return m_pPosition->NonDelegatingQueryInterface(iid, ppv);
    }
    if (iid == IID_IVideoWindow || iid == IID_IBasicVideo || iid == IID_IFullScreenVideo) {
      *ppv = nullptr;
      kv::media::IRendererWindow* window = Window();
      return window != nullptr ? window->Unknown()->QueryInterface(iid, ppv) : E_NOINTERFACE;
    }
    return CBaseFilter::NonDelegatingQueryInterface(iid, ppv);
  }

  HRESULT Stop() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStopped = true;
      m_bHaveFrame = false;
      m_bEos = false;
      m_wake.notify_all();
    }
    return CBaseFilter::Stop();
  }
  HRESULT Pause() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (IsStopped()) {
        // A new stream: the end of the last one, which may have come in after its stop, is not
        // this one's, and a wait for the first picture would end before it.
        m_bHaveFrame = false;
        m_bEos = false;
        m_bEosSent = false;
      }
      m_bStopped = false;
      m_bRunning = false;
      m_wake.notify_all();
    }
    return CBaseFilter::Pause();
  }
  HRESULT Run(REFERENCE_TIME start) override {
    HRESULT hr = CBaseFilter::Run(start);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopped = false;
    m_bRunning = true;
    m_rtRunStart = start;
    m_wake.notify_all();
    if (m_bEos && !m_bEosSent) SendComplete();
    return hr;
  }

  HRESULT Render(IMediaSample* sample) {
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(m_pin.CurrentMediaType().Format());
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start = 0, end = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
    // Pictures before the position only lead the decoder up to it.
    if (timed && end <= 0) return S_OK;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      if (m_bStopped || m_bFlushing) return S_FALSE;
      if (!m_bRunning) {
        if (!m_bHaveFrame) Show(v, data, sample->GetActualDataLength(), start);
        m_wake.wait(lock, [&] { return m_bRunning || m_bStopped || m_bFlushing; });
        continue;
      }
      REFERENCE_TIME now = 0;
      if (timed && m_pClock != nullptr && SUCCEEDED(m_pClock->GetTime(&now)) && now < m_rtRunStart + start) {
        // Until the picture's time, woken by a pause, a stop or a flush.
        m_wake.wait_for(lock, std::chrono::microseconds((m_rtRunStart + start - now) / 10 + 1));
        continue;
      }
      Show(v, data, sample->GetActualDataLength(), start);
      return S_OK;
    }
  }
  HRESULT EndOfStream() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bEos = true;
    m_wake.notify_all();
    if (m_bRunning) SendComplete();
    return S_OK;
  }
  void SetFlushing(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFlushing = on;
    if (on) {
      m_bHaveFrame = false;
      m_bEos = false;
      m_bEosSent = false;
    }
    m_wake.notify_all();
  }
  bool Size(long* width, long* height) {
    CAutoLock lock(&m_lock);
    if (!m_pin.IsConnected()) return false;
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(m_pin.CurrentMediaType().Format());
    *width = v->bmiHeader.biWidth;
    *height = v->bmiHeader.biHeight;
    return true;
  }
  // Until a paused renderer holds its picture (or its stream ended, or it left the pause).
  bool AwaitPicture(long milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [&] { return m_bHaveFrame || m_bEos || m_bStopped || m_bRunning; }) &&
           m_bHaveFrame;
  }
  bool Read(const std::function<void(const VideoFrame&)>& read) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_frame.pixels.empty()) return false;
    read(m_frame);
    return true;
  }

  HRESULT m_hr = S_OK;

 private:
  // Made on first demand; the window layer may not be there.
  kv::media::IRendererWindow* Window() {
    CAutoLock lock(&m_lock);
    if (m_pWindow.load() == nullptr) {
      const kv::media::WindowServices* services = kv::media::GetWindowServices();
      if (services == nullptr || services->makeWindow == nullptr) return nullptr;
      m_pWindow.store(services->makeWindow(this));
    }
    return m_pWindow.load();
  }
  void SendComplete() {
    m_bEosSent = true;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
  void Show(const VIDEOINFOHEADER* v, const BYTE* data, LONG length, REFERENCE_TIME start) {
    const std::size_t bytes = static_cast<std::size_t>(v->bmiHeader.biWidth) * v->bmiHeader.biHeight * 4;
    if (static_cast<std::size_t>(length) < bytes) return;
    m_frame.width = v->bmiHeader.biWidth;
    m_frame.height = v->bmiHeader.biHeight;
    m_frame.start = start;
    m_frame.pixels.assign(data, data + bytes);
    m_bHaveFrame = true;
    m_wake.notify_all();
    if (kv::media::IRendererWindow* window = m_pWindow.load()) window->PictureChanged();
  }

  CCritSec m_lock;
  CVideoRendererPin m_pin;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_bStopped = true;
  bool m_bRunning = false;
  bool m_bFlushing = false;
  bool m_bHaveFrame = false;
  bool m_bEos = false;
  bool m_bEosSent = false;
  REFERENCE_TIME m_rtRunStart = 0;
  VideoFrame m_frame;
  CUnknown* m_pPosition = nullptr;
  std::atomic<kv::media::IRendererWindow*> m_pWindow{nullptr};
};

HRESULT CVideoRendererPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_pRenderer->Render(sample);
}
HRESULT CVideoRendererPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  return hr != S_OK ? hr : m_pRenderer->EndOfStream();
}
HRESULT CVideoRendererPin::BeginFlush() {
  m_pRenderer->SetFlushing(true);
  return CBaseInputPin::BeginFlush();
}
HRESULT CVideoRendererPin::EndFlush() {
  m_pRenderer->SetFlushing(false);
  return CBaseInputPin::EndFlush();
}

}  // namespace

HRESULT CreateVideoRenderer(IBaseFilter** out) {
  if (out == nullptr) return E_POINTER;
  auto* r = new (std::nothrow) CVideoRenderer();
  if (r == nullptr) return E_OUTOFMEMORY;
  r->NonDelegatingAddRef();
  *out = r;
  return S_OK;
}

bool ReadVideoFrame(IBaseFilter* renderer, const std::function<void(const VideoFrame&)>& read) {
  CLSID clsid{};
  if (renderer == nullptr || !read || FAILED(renderer->GetClassID(&clsid)) || clsid != CLSID_VideoRenderer) {
    return false;
  }
  return static_cast<CVideoRenderer*>(renderer)->Read(read);
}

bool CurrentVideoFrame(IBaseFilter* renderer, VideoFrame* out) {
  return out != nullptr && ReadVideoFrame(renderer, [out](const VideoFrame& frame) { *out = frame; });
}

bool kv::media::VideoRendererSize(IBaseFilter* renderer, long* width, long* height) {
  CLSID clsid{};
  if (renderer == nullptr || width == nullptr || height == nullptr || FAILED(renderer->GetClassID(&clsid)) ||
      clsid != CLSID_VideoRenderer) {
    return false;
  }
  return static_cast<CVideoRenderer*>(renderer)->Size(width, height);
}

bool AwaitVideoPicture(IBaseFilter* renderer, long milliseconds) {
  CLSID clsid{};
  if (renderer == nullptr || FAILED(renderer->GetClassID(&clsid)) || clsid != CLSID_VideoRenderer) return false;
  return static_cast<CVideoRenderer*>(renderer)->AwaitPicture(milliseconds);
}
