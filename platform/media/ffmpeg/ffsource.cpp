// The file source and splitter: one thread reads the file's packets and hands each to the pin of
// its stream; pins that are not connected drop theirs.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/com/olestr.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/ffmpeg/seekingpin.h"

namespace kv::media {

namespace {
constexpr GUID kSubtypeBase = {0x00000000, 0x7A3C, 0x4F61, {0x9E, 0x04, 0x5D, 0x21, 0x8B, 0x46, 0xF0, 0x3E}};
}

GUID FFmpegSubtype(int codecId) {
  GUID g = kSubtypeBase;
  g.Data1 = static_cast<unsigned long>(codecId);
  return g;
}

bool FFmpegCodecOf(const GUID& subtype, int* codecId) {
  GUID base = subtype;
  base.Data1 = 0;
  if (base != kSubtypeBase) return false;
  if (codecId != nullptr) *codecId = static_cast<int>(subtype.Data1);
  return true;
}

const FFmpegStreamFormat* StreamFormatOf(const AM_MEDIA_TYPE& type) {
  if (type.formattype != FORMAT_FFmpegStream || type.pbFormat == nullptr ||
      type.cbFormat < sizeof(FFmpegStreamFormat)) {
    return nullptr;
  }
  const auto* f = reinterpret_cast<const FFmpegStreamFormat*>(type.pbFormat);
  if (f->extradataSize < 0 || type.cbFormat - sizeof(FFmpegStreamFormat) < static_cast<ULONG>(f->extradataSize)) {
    return nullptr;
  }
  return f;
}

}  // namespace kv::media

namespace {

using kv::media::FFmpegStreamFormat;

REFERENCE_TIME ToRefTime(int64_t t, AVRational base) {
  return av_rescale_q(t, base, AVRational{1, 10000000});
}

class CFFmpegSource;

class CFFmpegStreamPin final : public kv::media::CSourcePositionPin<CFFmpegSource> {
 public:
  CFFmpegStreamPin(CBaseFilter* filter, CFFmpegSource* source, CCritSec* lock, HRESULT* hr, const std::u16string& name,
                   int stream, const CMediaType& type, long bufferSize)
      : CSourcePositionPin("stream pin", filter, source, lock, hr, name.c_str()),
        m_nStream(stream), m_type(type), m_lBufferSize(bufferSize) {}

  HRESULT CheckMediaType(const CMediaType* type) override { return *type == m_type ? S_OK : S_FALSE; }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    return kv::media::SizeBuffers(allocator, request, 4, m_lBufferSize);
  }

  int Stream() const { return m_nStream; }
  bool IsVideo() const { return m_type.majortype == MEDIATYPE_Video; }
  // Frames per second of a video stream; 0 for others.
  double FrameRate() const override {
    const auto* f = reinterpret_cast<const FFmpegStreamFormat*>(m_type.pbFormat);
    return IsVideo() && f->frameRateDen > 0 ? static_cast<double>(f->frameRateNum) / f->frameRateDen : 0.0;
  }
  bool m_bDone = false;  // streaming: the stop was reached

 private:
  int m_nStream;
  CMediaType m_type;
  long m_lBufferSize;
};

class CFFmpegSource final : public CBaseFilter {
 public:
  CFFmpegSource() : CBaseFilter("FFmpeg source", nullptr, &m_lock, CLSID_FFmpegSource) {}
  ~CFFmpegSource() override {
    StopThread();
    for (CFFmpegStreamPin* p : m_pins) delete p;
    avformat_close_input(&m_pFormat);
  }

  HRESULT Open(const char* file) {
    struct stat st{};
    if (::stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return VFW_E_NOT_FOUND_FILE;
    if (avformat_open_input(&m_pFormat, file, nullptr, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    if (avformat_find_stream_info(m_pFormat, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    if (m_pFormat->duration > 0) m_rtDuration = ToRefTime(m_pFormat->duration, AVRational{1, AV_TIME_BASE});
    int videos = 0, audios = 0;
    for (unsigned i = 0; i < m_pFormat->nb_streams; ++i) {
      const AVStream* s = m_pFormat->streams[i];
      const AVCodecParameters* p = s->codecpar;
      const bool video = p->codec_type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
      const bool audio = p->codec_type == AVMEDIA_TYPE_AUDIO;
      if (!video && !audio) continue;
      if (audio && p->ch_layout.nb_channels <= 0) continue;
      if (video && (p->width <= 0 || p->height <= 0)) continue;
      FFmpegStreamFormat f{};
      f.codecType = p->codec_type;
      f.codecId = p->codec_id;
      f.codecTag = p->codec_tag;
      f.format = p->format;
      f.bitRate = p->bit_rate;
      f.bitsPerCodedSample = p->bits_per_coded_sample;
      f.bitsPerRawSample = p->bits_per_raw_sample;
      f.profile = p->profile;
      f.level = p->level;
      f.width = p->width;
      f.height = p->height;
      f.channels = p->ch_layout.nb_channels;
      f.sampleRate = p->sample_rate;
      f.blockAlign = p->block_align;
      f.frameSize = p->frame_size;
      f.timeBaseNum = s->time_base.num;
      f.timeBaseDen = s->time_base.den;
      const AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
      f.frameRateNum = rate.num;
      f.frameRateDen = rate.den;
      f.duration = s->duration > 0 ? ToRefTime(s->duration, s->time_base) : m_rtDuration;
      f.extradataSize = p->extradata != nullptr ? p->extradata_size : 0;
      CMediaType mt(video ? &MEDIATYPE_Video : &MEDIATYPE_Audio);
      const GUID sub = kv::media::FFmpegSubtype(p->codec_id);
      mt.SetSubtype(&sub);
      mt.SetFormatType(&FORMAT_FFmpegStream);
      mt.SetVariableSize();
      mt.SetTemporalCompression(video ? TRUE : FALSE);
      BYTE* block = mt.AllocFormatBuffer(static_cast<ULONG>(sizeof f + f.extradataSize));
      if (block == nullptr) return E_OUTOFMEMORY;
      std::memcpy(block, &f, sizeof f);
      if (f.extradataSize > 0) std::memcpy(block + sizeof f, p->extradata, static_cast<std::size_t>(f.extradataSize));
      std::u16string name = video ? u"Video" : u"Audio";
      const int n = video ? ++videos : ++audios;
      if (n > 1) name += kv::Utf8ToUtf16(std::to_string(n));
      // A packet is at most a raw picture (or a second of raw sound) with room to spare.
      const long size = video ? std::max<long>(1 << 20, 4L * p->width * p->height + 65536) : 1 << 19;
      HRESULT hr = S_OK;
      auto* pin = new (std::nothrow) CFFmpegStreamPin(this, this, &m_lock, &hr, name, static_cast<int>(i), mt, size);
      if (pin == nullptr) return E_OUTOFMEMORY;
      m_pins.push_back(pin);
      if (FAILED(hr)) return hr;
    }
    return m_pins.empty() ? VFW_E_UNKNOWN_FILE_TYPE : S_OK;
  }

  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override {
    return n >= 0 && n < static_cast<int>(m_pins.size()) ? m_pins[static_cast<std::size_t>(n)] : nullptr;
  }

  HRESULT Pause() override {
    const bool wasStopped = IsStopped();
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) || !wasStopped) return hr;
    StartThread();
    return S_OK;
  }
  HRESULT Stop() override {
    m_bStopping = true;
    // Inactive pins refuse buffers, so the thread cannot stay waiting for one.
    HRESULT hr = CBaseFilter::Stop();
    StopThread();
    return hr;
  }

  // Positions in media time.
  REFERENCE_TIME Duration() const { return m_rtDuration; }
  REFERENCE_TIME StartPos() const { return m_rtStart; }
  REFERENCE_TIME StopPos() const { return m_rtStop < 0 ? m_rtDuration : m_rtStop; }
  REFERENCE_TIME CurrentPos() const { return m_rtCurrent.load(); }
  HRESULT Seek(const LONGLONG* start, const LONGLONG* stop) {
    CAutoLock lock(&m_lock);
    const bool running = m_thread.joinable();
    if (running) {
      m_bStopping = true;
      for (CFFmpegStreamPin* p : m_pins)
        if (p->IsConnected()) p->DeliverBeginFlush();
      StopThread();
      for (CFFmpegStreamPin* p : m_pins)
        if (p->IsConnected()) p->DeliverEndFlush();
    }
    if (start != nullptr) m_rtStart = std::max<LONGLONG>(0, *start);
    if (stop != nullptr) m_rtStop = *stop;
    m_rtCurrent = m_rtStart;
    if (running) StartThread();
    return S_OK;
  }

 private:
  void StartThread() {
    StopThread();
    m_bStopping = false;
    m_thread = std::thread([this] { Stream(); });
  }
  void StopThread() {
    m_bStopping = true;
    if (m_thread.joinable()) m_thread.join();
  }

  CFFmpegStreamPin* PinOf(int stream) {
    for (CFFmpegStreamPin* p : m_pins)
      if (p->Stream() == stream) return p;
    return nullptr;
  }

  void Stream() {
    const REFERENCE_TIME start = m_rtStart;
    const REFERENCE_TIME stop = StopPos();
    if (start > 0) {
      av_seek_frame(m_pFormat, -1, av_rescale(start, AV_TIME_BASE, 10000000), AVSEEK_FLAG_BACKWARD);
    } else {
      av_seek_frame(m_pFormat, -1, 0, AVSEEK_FLAG_BACKWARD);
    }
    int live = 0;
    for (CFFmpegStreamPin* p : m_pins) {
      p->m_bDone = !p->IsConnected();
      if (p->IsConnected()) {
        ++live;
        p->DeliverNewSegment(start, stop, 1.0);
      }
    }
    AVPacket* packet = av_packet_alloc();
    HRESULT failure = S_OK;
    bool first = true;
    while (!m_bStopping && live > 0 && packet != nullptr) {
      const int rc = av_read_frame(m_pFormat, packet);
      if (rc < 0) break;
      CFFmpegStreamPin* pin = PinOf(packet->stream_index);
      if (pin == nullptr || pin->m_bDone) {
        av_packet_unref(packet);
        continue;
      }
      const AVStream* s = m_pFormat->streams[packet->stream_index];
      const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      bool timed = pts != AV_NOPTS_VALUE;
      const int64_t origin = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
      REFERENCE_TIME t = timed ? ToRefTime(pts - origin, s->time_base) : 0;
      if (timed && stop >= 0 && t >= stop) {
        pin->m_bDone = true;
        --live;
        av_packet_unref(packet);
        continue;
      }
      IMediaSample* sample = nullptr;
      HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        failure = hr;
        av_packet_unref(packet);
        break;
      }
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      if (packet->size > sample->GetSize()) {
        // A packet no buffer holds is damage: it is left out.
        sample->Release();
        av_packet_unref(packet);
        continue;
      }
      std::memcpy(data, packet->data, static_cast<std::size_t>(packet->size));
      sample->SetActualDataLength(packet->size);
      if (timed) {
        REFERENCE_TIME begin = t - start;
        REFERENCE_TIME end = begin + (packet->duration > 0 ? ToRefTime(packet->duration, s->time_base) : 1);
        sample->SetTime(&begin, &end);
        // A seek lands on the packet before the start: the position stays where it was sought.
        m_rtCurrent = std::max(t, start);
      } else {
        sample->SetTime(nullptr, nullptr);
      }
      sample->SetSyncPoint((packet->flags & AV_PKT_FLAG_KEY) != 0 ? TRUE : FALSE);
      sample->SetDiscontinuity(first ? TRUE : FALSE);
      first = false;
      av_packet_unref(packet);
      hr = pin->Deliver(sample);
      sample->Release();
      if (hr != S_OK) {
        if (FAILED(hr)) failure = hr;
        // S_FALSE: that stream wants no more.
        pin->m_bDone = true;
        --live;
        if (FAILED(hr)) break;
      }
    }
    av_packet_free(&packet);
    if (m_bStopping) return;
    if (FAILED(failure)) {
      NotifyEvent(EC_ERRORABORT, failure, 0);
      return;
    }
    for (CFFmpegStreamPin* p : m_pins)
      if (p->IsConnected()) p->DeliverEndOfStream();
  }

  CCritSec m_lock;
  AVFormatContext* m_pFormat = nullptr;
  std::vector<CFFmpegStreamPin*> m_pins;
  REFERENCE_TIME m_rtDuration = 0;
  REFERENCE_TIME m_rtStart = 0;
  REFERENCE_TIME m_rtStop = -1;  // the end
  std::atomic<REFERENCE_TIME> m_rtCurrent{0};
  std::atomic<bool> m_bStopping{false};
  std::thread m_thread;
};


}  // namespace

HRESULT CreateFFmpegSource(const char* file, IBaseFilter** out) {
  if (out == nullptr || file == nullptr) return E_POINTER;
  // Damaged files are answered with results; the library's own messages would only be noise.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  *out = nullptr;
  auto* source = new (std::nothrow) CFFmpegSource();
  if (source == nullptr) return E_OUTOFMEMORY;
  source->NonDelegatingAddRef();
  const HRESULT hr = source->Open(file);
  if (FAILED(hr)) {
    source->NonDelegatingRelease();
    return hr;
  }
  *out = source;
  return S_OK;
}
