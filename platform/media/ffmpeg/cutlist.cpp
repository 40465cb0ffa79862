// The cut-list source: the elements of a list played one after the other as one stream of
// pictures, each file element from its trim start to its trim end, each gap as black pictures.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/ffmpeg/ffscale.h"
#include "platform/media/ffmpeg/seekingpin.h"

namespace {

using kv::media::CutElement;

class CCutListSource;

class CCutListPin final : public kv::media::CSourcePositionPin<CCutListSource> {
 public:
  CCutListPin(CBaseFilter* filter, CCutListSource* source, CCritSec* lock, HRESULT* hr)
      : CSourcePositionPin("cut list output", filter, source, lock, hr, u"Output") {}
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  double FrameRate() const override;
};

// One file's pictures, decoded in order.
class CPictureReader {
 public:
  ~CPictureReader() {
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    avcodec_free_context(&m_pCodec);
    avformat_close_input(&m_pFormat);
  }
  bool Open(const std::string& file) {
    if (avformat_open_input(&m_pFormat, file.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(m_pFormat, nullptr) < 0) return false;
    m_stream = av_find_best_stream(m_pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_stream < 0) return false;
    const AVCodecParameters* p = m_pFormat->streams[m_stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    if (codec == nullptr || (m_pCodec = avcodec_alloc_context3(codec)) == nullptr) return false;
    if (avcodec_parameters_to_context(m_pCodec, p) < 0) return false;
    m_pCodec->thread_count = 1;
    if (avcodec_open2(m_pCodec, codec, nullptr) < 0) return false;
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    return m_pFrame != nullptr && m_pPacket != nullptr;
  }
  // Reading goes on from the key picture at or before the time (from the file's start).
  void Seek(REFERENCE_TIME time) {
    av_seek_frame(m_pFormat, -1, av_rescale(time, AV_TIME_BASE, 10000000), AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(m_pCodec);
    m_bEnded = false;
  }
  // The next picture and its time from the file's start; false at the end.
  bool Next(REFERENCE_TIME* time) {
    for (;;) {
      if (avcodec_receive_frame(m_pCodec, m_pFrame) == 0) {
        const AVStream* s = m_pFormat->streams[m_stream];
        const int64_t pts = m_pFrame->best_effort_timestamp != AV_NOPTS_VALUE ? m_pFrame->best_effort_timestamp : 0;
        const int64_t origin = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        *time = av_rescale_q(pts - origin, s->time_base, AVRational{1, 10000000});
        return true;
      }
      if (m_bEnded) return false;
      if (av_read_frame(m_pFormat, m_pPacket) < 0) {
        m_bEnded = true;
        avcodec_send_packet(m_pCodec, nullptr);
        continue;
      }
      if (m_pPacket->stream_index == m_stream) avcodec_send_packet(m_pCodec, m_pPacket);
      av_packet_unref(m_pPacket);
    }
  }
  // The current picture into a bottom-up 32-bit picture of width x height.
  void Draw(BYTE* out, int width, int height) {
    SwsContext* scaler = m_scaler.Get(m_pFrame->width, m_pFrame->height, static_cast<AVPixelFormat>(m_pFrame->format),
                                      width, height, AV_PIX_FMT_BGRA);
    if (scaler == nullptr) return;
    uint8_t* planes[1] = {out + static_cast<std::ptrdiff_t>(height - 1) * width * 4};
    const int strides[1] = {-width * 4};
    m_scaler.Convert(m_pFrame, planes, strides, 1);
  }

 private:
  AVFormatContext* m_pFormat = nullptr;
  AVCodecContext* m_pCodec = nullptr;
  AVFrame* m_pFrame = nullptr;
  AVPacket* m_pPacket = nullptr;
  kv::media::CPictureScaler m_scaler;
  int m_stream = -1;
  bool m_bEnded = false;
};

class CCutListSource final : public CBaseFilter {
 public:
  explicit CCutListSource(std::vector<CutElement> elements)
      : CBaseFilter("cut list source", nullptr, &m_lock, CLSID_CutListSource),
        m_elements(std::move(elements)),
        m_pin(this, this, &m_lock, &m_hr) {}
  ~CCutListSource() override { StopThread(); }

  // The pictures' size and rate: those of the first file element.
  HRESULT Measure() {
    for (const CutElement& e : m_elements) {
      if (e.file.empty()) continue;
      AVFormatContext* f = nullptr;
      if (avformat_open_input(&f, e.file.c_str(), nullptr, nullptr) < 0) return VFW_E_NOT_FOUND_FILE;
      HRESULT hr = VFW_E_UNKNOWN_FILE_TYPE;
      if (avformat_find_stream_info(f, nullptr) >= 0) {
        const int s = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (s >= 0) {
          const AVStream* st = f->streams[s];
          m_width = st->codecpar->width;
          m_height = st->codecpar->height;
          const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
          if (rate.num > 0 && rate.den > 0) m_rtFrame = 10000000LL * rate.den / rate.num;
          hr = m_width > 0 && m_height > 0 ? S_OK : VFW_E_UNKNOWN_FILE_TYPE;
        }
      }
      avformat_close_input(&f);
      return hr;
    }
    return VFW_E_NOT_FOUND;
  }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  HRESULT Pause() override {
    const bool wasStopped = IsStopped();
    HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && wasStopped && m_pin.IsConnected()) {
      m_bStopping = false;
      m_thread = std::thread([this] { Stream(); });
    }
    return hr;
  }
  HRESULT Stop() override {
    m_bStopping = true;
    HRESULT hr = CBaseFilter::Stop();
    StopThread();
    return hr;
  }

  // Positions on the list's time line.
  REFERENCE_TIME Duration() const {
    REFERENCE_TIME total = 0;
    for (const CutElement& e : m_elements) total += e.trimEnd - e.trimStart;
    return total;
  }
  REFERENCE_TIME StartPos() const { return m_rtStart; }
  REFERENCE_TIME StopPos() const { return m_rtStop < 0 ? Duration() : m_rtStop; }
  REFERENCE_TIME CurrentPos() const { return m_rtCurrent.load(); }
  HRESULT Seek(const LONGLONG* start, const LONGLONG* stop) {
    CAutoLock lock(&m_lock);
    const bool running = m_thread.joinable();
    if (running) {
      m_bStopping = true;
      m_pin.DeliverBeginFlush();
      StopThread();
      m_pin.DeliverEndFlush();
    }
    if (start != nullptr) m_rtStart = std::max<LONGLONG>(0, *start);
    if (stop != nullptr) m_rtStop = *stop;
    m_rtCurrent = m_rtStart;
    if (running) {
      m_bStopping = false;
      m_thread = std::thread([this] { Stream(); });
    }
    return S_OK;
  }

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  REFERENCE_TIME FrameTime() const { return m_rtFrame; }
  HRESULT m_hr = S_OK;

 private:
  void StopThread() {
    m_bStopping = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // One picture at the time; draw fills it (black when null).
  HRESULT Deliver(REFERENCE_TIME at, CPictureReader* picture) {
    IMediaSample* sample = nullptr;
    HRESULT hr = m_pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const int bytes = m_width * m_height * 4;
    if (picture != nullptr) {
      picture->Draw(data, m_width, m_height);
    } else {
      std::memset(data, 0, static_cast<std::size_t>(bytes));
    }
    sample->SetActualDataLength(bytes);
    REFERENCE_TIME end = at + m_rtFrame;
    sample->SetTime(&at, &end);
    sample->SetSyncPoint(TRUE);
    hr = m_pin.Deliver(sample);
    sample->Release();
    return hr;
  }
  // A picture at the list's time `at` when it lies between start and stop: its time then counts
  // from the start. S_FALSE once the stop is reached.
  HRESULT DeliverAt(REFERENCE_TIME at, REFERENCE_TIME start, REFERENCE_TIME stop, CPictureReader* picture) {
    if (at >= stop) return S_FALSE;
    if (at + m_rtFrame <= start) return S_OK;
    // The picture that covers the start began before it; the position stays where it was sought.
    m_rtCurrent = std::max(at, start);
    return Deliver(at - start, picture);
  }
  void Stream() {
    const REFERENCE_TIME start = m_rtStart;
    const REFERENCE_TIME stop = StopPos();
    m_pin.DeliverNewSegment(start, stop, 1.0);
    REFERENCE_TIME offset = 0;
    HRESULT hr = S_OK;
    for (const CutElement& e : m_elements) {
      const REFERENCE_TIME length = e.trimEnd - e.trimStart;
      if (offset + length <= start) {
        offset += length;
        continue;
      }
      if (e.file.empty()) {
        for (REFERENCE_TIME t = 0; t < length && hr == S_OK && !m_bStopping; t += m_rtFrame) {
          hr = DeliverAt(offset + t, start, stop, nullptr);
        }
      } else {
        CPictureReader reader;
        if (!reader.Open(e.file)) {
          hr = VFW_E_NOT_FOUND_FILE;
        } else {
          if (start > offset) reader.Seek(e.trimStart + (start - offset));
          REFERENCE_TIME time = 0;
          while (hr == S_OK && !m_bStopping && reader.Next(&time)) {
            if (time + m_rtFrame / 2 < e.trimStart) continue;
            if (time + m_rtFrame / 2 >= e.trimEnd) break;
            hr = DeliverAt(offset + time - e.trimStart, start, stop, &reader);
          }
        }
      }
      if (hr != S_OK || m_bStopping) break;
      offset += length;
    }
    if (m_bStopping) return;
    if (FAILED(hr)) {
      NotifyEvent(EC_ERRORABORT, hr, 0);
      return;
    }
    m_pin.DeliverEndOfStream();
  }

  CCritSec m_lock;
  std::vector<CutElement> m_elements;
  CCutListPin m_pin;
  int m_width = 0;
  int m_height = 0;
  REFERENCE_TIME m_rtFrame = 400000;
  REFERENCE_TIME m_rtStart = 0;
  REFERENCE_TIME m_rtStop = -1;  // the end
  std::atomic<REFERENCE_TIME> m_rtCurrent{0};
  std::atomic<bool> m_bStopping{false};
  std::thread m_thread;
};

HRESULT CCutListPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return kv::media::MakePictureType(m_pSource->Width(), m_pSource->Height(), m_pSource->FrameTime(), type);
}
HRESULT CCutListPin::CheckMediaType(const CMediaType* type) {
  CMediaType own;
  HRESULT hr = GetMediaType(0, &own);
  if (FAILED(hr)) return hr;
  return *type == own ? S_OK : S_FALSE;
}
double CCutListPin::FrameRate() const {
  return m_pSource->FrameTime() > 0 ? 10000000.0 / static_cast<double>(m_pSource->FrameTime()) : 0.0;
}
HRESULT CCutListPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return kv::media::SizeBuffers(allocator, request, 2, static_cast<long>(m_pSource->Width()) * m_pSource->Height() * 4);
}

}  // namespace

HRESULT CreateCutListSource(const std::vector<CutElement>& elements, IBaseFilter** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const CutElement& e : elements)
    if (e.trimStart < 0 || e.trimEnd < e.trimStart) return E_INVALIDARG;
  auto* source = new (std::nothrow) CCutListSource(elements);
  if (source == nullptr) return E_OUTOFMEMORY;
  source->NonDelegatingAddRef();
  const HRESULT hr = source->Measure();
  if (FAILED(hr)) {
    source->NonDelegatingRelease();
    return hr;
  }
  *out = source;
  return S_OK;
}
