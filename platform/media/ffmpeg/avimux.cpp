// The AVI multiplexer and file writer in one: each input pin takes a stream (the packets of a
// compressor or a source, or PCM sound) and the file is written through the library's AVI
// muxer. The header is written when the graph pauses, the index when every input has ended (the
// graph then completes) or when it stops.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/media/ffmpeg/ffmpegfilters.h"

namespace {

using kv::media::FFmpegStreamFormat;

class CAviMux;

class CMuxInPin final : public CBaseInputPin {
 public:
  CMuxInPin(CBaseFilter* filter, CAviMux* mux, CCritSec* lock, HRESULT* hr, const std::u16string& name)
      : CBaseInputPin("mux input", filter, lock, hr, name.c_str()), m_pMux(mux) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    if (kv::media::StreamFormatOf(*type) != nullptr) return S_OK;
    if (type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_RGB32 &&
        type->formattype == FORMAT_VideoInfo && type->FormatLength() >= sizeof(VIDEOINFOHEADER)) {
      return S_OK;
    }
    if (type->majortype == MEDIATYPE_Audio && type->formattype == FORMAT_WaveFormatEx &&
        type->FormatLength() >= sizeof(WAVEFORMATEX)) {
      const auto* w = reinterpret_cast<const WAVEFORMATEX*>(type->Format());
      return w->wFormatTag == WAVE_FORMAT_PCM && w->wBitsPerSample == 16 && w->nChannels > 0 ? S_OK : S_FALSE;
    }
    return S_FALSE;
  }
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

  int m_stream = -1;  // while writing
  bool m_ended = false;
  int64_t m_samples = 0;

 private:
  CAviMux* m_pMux;
};

class CAviMux final : public CBaseFilter {
 public:
  CAviMux() : CBaseFilter("AVI writer", nullptr, &m_lock, CLSID_AviMux) { AddPin(); }
  ~CAviMux() override {
    Finish();
    for (CMuxInPin* p : m_pins) delete p;
  }
  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override {
    return n >= 0 && n < static_cast<int>(m_pins.size()) ? m_pins[static_cast<std::size_t>(n)] : nullptr;
  }

  HRESULT SetFileName(const char* name) {
    if (name == nullptr || name[0] == 0) return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    m_file = name;
    return S_OK;
  }
  // A connected pin leaves a free one for the next stream.
  void PinConnected() {
    bool free = false;
    for (CMuxInPin* p : m_pins) free = free || !p->IsConnected();
    if (!free) AddPin();
  }

  HRESULT Pause() override {
    CAutoLock lock(&m_lock);
    const bool wasStopped = IsStopped();
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) || !wasStopped) return hr;
    hr = Begin();
    if (FAILED(hr)) {
      Finish();
      CBaseFilter::Stop();
    }
    return hr;
  }
  HRESULT Stop() override {
    HRESULT hr = CBaseFilter::Stop();
    std::lock_guard<std::mutex> lock(m_write);
    Finish();
    return hr;
  }

  HRESULT Write(CMuxInPin* pin, IMediaSample* sample) {
    std::lock_guard<std::mutex> lock(m_write);
    if (m_pFormat == nullptr || pin->m_stream < 0) return VFW_E_WRONG_STATE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, length) < 0) {
      av_packet_free(&packet);
      return E_OUTOFMEMORY;
    }
    std::memcpy(packet->data, data, static_cast<std::size_t>(length));
    AVStream* s = m_pFormat->streams[pin->m_stream];
    packet->stream_index = pin->m_stream;
    const CMediaType& mt = pin->CurrentMediaType();
    REFERENCE_TIME start = 0, end = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
    if (mt.formattype == FORMAT_WaveFormatEx) {
      const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
      packet->pts = pin->m_samples;
      packet->duration = length / w->nBlockAlign;
      pin->m_samples += packet->duration;
      av_packet_rescale_ts(packet, AVRational{1, static_cast<int>(w->nSamplesPerSec)}, s->time_base);
    } else if (timed) {
      packet->pts = av_rescale_q(start, AVRational{1, 10000000}, s->time_base);
      packet->duration = av_rescale_q(end - start, AVRational{1, 10000000}, s->time_base);
    }
    packet->dts = packet->pts;
    if (sample->IsSyncPoint() == S_OK) packet->flags |= AV_PKT_FLAG_KEY;
    const int rc = av_interleaved_write_frame(m_pFormat, packet);
    av_packet_free(&packet);
    return rc < 0 ? E_FAIL : S_OK;
  }
  HRESULT Ended(CMuxInPin* pin) {
    bool all = true;
    {
      std::lock_guard<std::mutex> lock(m_write);
      pin->m_ended = true;
      for (CMuxInPin* p : m_pins) all = all && (!p->IsConnected() || p->m_ended);
      if (all) Finish();
    }
    if (all) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
  }

 private:
  void AddPin() {
    HRESULT hr = S_OK;
    const int n = static_cast<int>(m_pins.size());
    std::string digits = std::to_string(n + 1);
    const std::u16string name = u"Input " + std::u16string(digits.begin(), digits.end());
    auto* pin = new (std::nothrow) CMuxInPin(this, this, &m_lock, &hr, name);
    if (pin != nullptr) m_pins.push_back(pin);
  }

  HRESULT Begin() {
    std::lock_guard<std::mutex> lock(m_write);
    if (m_file.empty()) return E_UNEXPECTED;
    if (avformat_alloc_output_context2(&m_pFormat, nullptr, "avi", m_file.c_str()) < 0) return E_OUTOFMEMORY;
    for (CMuxInPin* pin : m_pins) {
      pin->m_stream = -1;
      pin->m_ended = false;
      pin->m_samples = 0;
      if (!pin->IsConnected()) continue;
      AVStream* s = avformat_new_stream(m_pFormat, nullptr);
      if (s == nullptr) return E_OUTOFMEMORY;
      AVCodecParameters* p = s->codecpar;
      const CMediaType& mt = pin->CurrentMediaType();
      if (const FFmpegStreamFormat* f = kv::media::StreamFormatOf(mt)) {
        p->codec_type = static_cast<AVMediaType>(f->codecType);
        p->codec_id = static_cast<AVCodecID>(f->codecId);
        p->format = f->format;
        p->bit_rate = f->bitRate;
        p->width = f->width;
        p->height = f->height;
        p->sample_rate = f->sampleRate;
        p->block_align = f->blockAlign;
        p->frame_size = f->frameSize;
        p->bits_per_coded_sample = f->bitsPerCodedSample;
        if (f->channels > 0) av_channel_layout_default(&p->ch_layout, f->channels);
        if (f->frameRateNum > 0 && f->frameRateDen > 0) {
          s->time_base = AVRational{f->frameRateDen, f->frameRateNum};
          s->avg_frame_rate = AVRational{f->frameRateNum, f->frameRateDen};
        }
        if (f->extradataSize > 0) {
          p->extradata = static_cast<uint8_t*>(
              av_mallocz(static_cast<std::size_t>(f->extradataSize) + AV_INPUT_BUFFER_PADDING_SIZE));
          if (p->extradata == nullptr) return E_OUTOFMEMORY;
          std::memcpy(p->extradata, reinterpret_cast<const BYTE*>(f) + sizeof *f,
                      static_cast<std::size_t>(f->extradataSize));
          p->extradata_size = f->extradataSize;
        }
      } else if (mt.formattype == FORMAT_VideoInfo) {
        // Bottom-up 32-bit pictures, as AVI keeps uncompressed ones.
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AV_CODEC_ID_RAWVIDEO;
        p->format = AV_PIX_FMT_BGRA;
        p->width = v->bmiHeader.biWidth;
        p->height = v->bmiHeader.biHeight;
        p->bits_per_coded_sample = 32;
        const REFERENCE_TIME frame = v->AvgTimePerFrame > 0 ? v->AvgTimePerFrame : 400000;
        s->time_base = AVRational{static_cast<int>(frame), 10000000};
        s->avg_frame_rate = AVRational{10000000, static_cast<int>(frame)};
      } else {
        const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = AV_CODEC_ID_PCM_S16LE;
        p->sample_rate = static_cast<int>(w->nSamplesPerSec);
        av_channel_layout_default(&p->ch_layout, w->nChannels);
        p->block_align = w->nBlockAlign;
        p->bits_per_coded_sample = 16;
        p->bit_rate = static_cast<int64_t>(w->nAvgBytesPerSec) * 8;
        s->time_base = AVRational{1, static_cast<int>(w->nSamplesPerSec)};
      }
      p->codec_tag = 0;
      pin->m_stream = s->index;
    }
    if (m_pFormat->nb_streams == 0) return VFW_E_NOT_CONNECTED;
    if (avio_open(&m_pFormat->pb, m_file.c_str(), AVIO_FLAG_WRITE) < 0) return E_FAIL;
    if (avformat_write_header(m_pFormat, nullptr) < 0) return E_FAIL;
    m_bHeader = true;
    return S_OK;
  }

  // The index and the file's end; nothing when no file is open.
  void Finish() {
    if (m_pFormat == nullptr) return;
    if (m_bHeader) av_write_trailer(m_pFormat);
    if (m_pFormat->pb != nullptr) avio_closep(&m_pFormat->pb);
    avformat_free_context(m_pFormat);
    m_pFormat = nullptr;
    m_bHeader = false;
    for (CMuxInPin* p : m_pins) p->m_stream = -1;
  }

  CCritSec m_lock;
  std::mutex m_write;
  std::vector<CMuxInPin*> m_pins;
  std::string m_file;
  AVFormatContext* m_pFormat = nullptr;
  bool m_bHeader = false;
};

HRESULT CMuxInPin::CompleteConnect(IPin* pin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pin);
  if (SUCCEEDED(hr)) m_pMux->PinConnected();
  return hr;
}
HRESULT CMuxInPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  return hr != S_OK ? hr : m_pMux->Write(this, sample);
}
HRESULT CMuxInPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  return hr != S_OK ? hr : m_pMux->Ended(this);
}

}  // namespace

HRESULT CreateAviWriter(IBaseFilter** out) {
  if (out == nullptr) return E_POINTER;
  auto* mux = new (std::nothrow) CAviMux();
  if (mux == nullptr) return E_OUTOFMEMORY;
  mux->NonDelegatingAddRef();
  *out = mux;
  return S_OK;
}

HRESULT SetAviWriterFile(IBaseFilter* writer, const char* file) {
  CLSID clsid{};
  if (writer == nullptr || FAILED(writer->GetClassID(&clsid))) return E_POINTER;
  if (clsid != CLSID_AviMux) return E_NOINTERFACE;
  return static_cast<CAviMux*>(writer)->SetFileName(file);
}
