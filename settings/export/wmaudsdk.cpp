// The Windows Media audio writer module: WMA version 2 in an ASF file, encoded by libavcodec. The
// input samples are converted to the output's rate and channels as they arrive; the descriptive
// attributes become the file's tags.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/olestr.h"
#include "settings/export/wmaudsdk.h"

namespace {

using kv::wma::IWMAudioWriter;

// The text up to its first NUL within `length`, as UTF-8.
std::string Utf8(const char16_t* text, std::size_t length) {
  std::u16string_view view(text, length);
  return kv::Utf16ToUtf8(view.substr(0, view.find(u'\0')));
}

// The tag each attribute name becomes.
std::string TagOf(const std::string& name) {
  static const std::map<std::string, std::string> tags = {
      {"Title", "title"}, {"Author", "author"}, {"Description", "comment"}, {"Rating", "rating"}, {"Copyright", "copyright"}};
  auto it = tags.find(name);
  return it != tags.end() ? it->second : name;
}

constexpr HRESULT kRefused = E_INVALIDARG;

class Writer final : public IWMAudioWriter {
 public:
  explicit Writer(std::string target) : m_target(std::move(target)) {}

  HRESULT QueryInterface(REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override {
    const long left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT SetAttribute(const char16_t* name, DWORD type, const BYTE* value, DWORD length) override {
    if (name == nullptr || (value == nullptr && length != 0)) return E_INVALIDARG;
    std::string text;
    if (type == kv::wma::kAttributeText) {
      text = Utf8(reinterpret_cast<const char16_t*>(value), length / 2);
    } else if (type == kv::wma::kAttributeNumber) {
      if (length != 4) return E_INVALIDARG;
      std::int32_t number = 0;
      std::memcpy(&number, value, 4);
      text = std::to_string(number);
    } else {
      text.assign(reinterpret_cast<const char*>(value), length);
    }
    m_tags[TagOf(Utf8(name, kv::OleStrLen(name)))] = text;
    return S_OK;
  }

  HRESULT SetInputFormat(const tWAVEFORMATEX* format) override {
    if (format == nullptr || format->nChannels == 0 || format->nSamplesPerSec == 0) return E_INVALIDARG;
    WORD tag = format->wFormatTag;
    if (tag == 0xFFFE && format->cbSize >= 22) {
      std::memcpy(&tag, reinterpret_cast<const BYTE*>(format) + 24, 2);
    }
    const int bits = format->wBitsPerSample;
    if (tag == 1 && bits == 8) m_inFormat = AV_SAMPLE_FMT_U8;
    else if (tag == 1 && bits == 16) m_inFormat = AV_SAMPLE_FMT_S16;
    else if (tag == 1 && bits == 32) m_inFormat = AV_SAMPLE_FMT_S32;
    else if (tag == 1 && bits == 24) m_inFormat = AV_SAMPLE_FMT_S32;  // widened on arrival
    else if (tag == 3 && bits == 32) m_inFormat = AV_SAMPLE_FMT_FLT;
    else return kRefused;
    m_inBits = bits;
    m_inChannels = format->nChannels;
    m_inRate = static_cast<int>(format->nSamplesPerSec);
    m_frameBytes = static_cast<std::size_t>(bits / 8) * m_inChannels;
    return S_OK;
  }

  HRESULT SetOutputFormat(DWORD bitRate, DWORD sampleRate, DWORD channels, DWORD) override {
    if (m_inChannels == 0 || m_format != nullptr || channels < 1 || channels > 2) return E_INVALIDARG;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (codec == nullptr) return E_FAIL;
    if (avformat_alloc_output_context2(&m_format, nullptr, "asf", m_target.c_str()) < 0 || m_format == nullptr) return E_FAIL;
    AVStream* stream = avformat_new_stream(m_format, nullptr);
    m_codec = avcodec_alloc_context3(codec);
    if (stream == nullptr || m_codec == nullptr) return Fail(E_OUTOFMEMORY);
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->sample_rate = static_cast<int>(sampleRate);
    av_channel_layout_default(&m_codec->ch_layout, static_cast<int>(channels));
    m_codec->bit_rate = bitRate;
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER) m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_codec, codec, nullptr) < 0) return Fail(kRefused);
    if (avcodec_parameters_from_context(stream->codecpar, m_codec) < 0) return Fail(E_FAIL);
    stream->time_base = AVRational{1, m_codec->sample_rate};
    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, m_inChannels);
    const int made = swr_alloc_set_opts2(&m_resampler, &m_codec->ch_layout, m_codec->sample_fmt, m_codec->sample_rate, &inLayout,
                                         m_inFormat, m_inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (made < 0 || swr_init(m_resampler) < 0) return Fail(kRefused);
    m_fifo = av_audio_fifo_alloc(m_codec->sample_fmt, m_codec->ch_layout.nb_channels, m_codec->frame_size * 2);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_fifo == nullptr || m_frame == nullptr || m_packet == nullptr) return Fail(E_OUTOFMEMORY);
    if (avio_open(&m_format->pb, m_target.c_str(), AVIO_FLAG_WRITE) < 0) return Fail(E_ACCESSDENIED);
    m_open = true;
    return S_OK;
  }

  // The header goes out with the first samples: the attributes come after the formats.
  HRESULT Start() {
    if (m_started) return S_OK;
    for (const auto& [tag, text] : m_tags) av_dict_set(&m_format->metadata, tag.c_str(), text.c_str(), 0);
    if (avformat_write_header(m_format, nullptr) < 0) return E_FAIL;
    m_started = true;
    return S_OK;
  }

  HRESULT Reserved() override { return E_NOTIMPL; }

  HRESULT WriteSamples(const BYTE* data, DWORD length) override {
    if (!m_open) return E_UNEXPECTED;
    if (data == nullptr && length != 0) return E_INVALIDARG;
    if (const HRESULT started = Start(); FAILED(started)) return started;
    m_pending.insert(m_pending.end(), data, data + length);
    const std::size_t frames = m_pending.size() / m_frameBytes;
    if (frames == 0) return S_OK;
    const HRESULT hr = Convert(m_pending.data(), static_cast<int>(frames));
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(frames * m_frameBytes));
    return FAILED(hr) ? hr : EncodeFull(false);
  }

  HRESULT Flush() override {
    if (!m_open) return m_format == nullptr ? S_OK : E_UNEXPECTED;
    HRESULT hr = Start();
    if (SUCCEEDED(hr)) hr = Convert(nullptr, 0);
    if (SUCCEEDED(hr)) hr = EncodeFull(true);
    if (SUCCEEDED(hr)) hr = Send(nullptr);
    if (SUCCEEDED(hr) && av_write_trailer(m_format) < 0) hr = E_FAIL;
    Close();
    return hr;
  }

 private:
  ~Writer() { Close(); }

  HRESULT Fail(HRESULT hr) {
    Close();
    return hr;
  }

  void Close() {
    if (m_format != nullptr && m_format->pb != nullptr) avio_closep(&m_format->pb);
    if (m_format != nullptr) avformat_free_context(m_format);
    m_format = nullptr;
    avcodec_free_context(&m_codec);
    swr_free(&m_resampler);
    if (m_fifo != nullptr) av_audio_fifo_free(m_fifo);
    m_fifo = nullptr;
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    m_open = false;
    m_started = false;
  }

  // Whole input frames (null: what the converter still holds) into the queue.
  HRESULT Convert(const BYTE* data, int frames) {
    std::vector<BYTE> widened;
    if (data != nullptr && m_inBits == 24) {
      widened.resize(static_cast<std::size_t>(frames) * m_inChannels * 4);
      for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * m_inChannels; ++i) {
        widened[i * 4] = 0;
        std::memcpy(&widened[i * 4 + 1], data + i * 3, 3);
      }
      data = widened.data();
    }
    const int room = swr_get_out_samples(m_resampler, frames);
    if (room < 0) return E_FAIL;
    if (room == 0) return S_OK;
    std::vector<float> planes(static_cast<std::size_t>(room) * m_codec->ch_layout.nb_channels);
    std::vector<uint8_t*> out(static_cast<std::size_t>(m_codec->ch_layout.nb_channels));
    for (std::size_t c = 0; c < out.size(); ++c) out[c] = reinterpret_cast<uint8_t*>(planes.data() + c * room);
    const uint8_t* in[1] = {data};
    const int got = swr_convert(m_resampler, out.data(), room, data != nullptr ? in : nullptr, frames);
    if (got < 0) return E_FAIL;
    if (got > 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out.data()), got) < got) return E_OUTOFMEMORY;
    return S_OK;
  }

  // Frames of the encoder's size from the queue; at the end the rest, padded with silence.
  HRESULT EncodeFull(bool last) {
    const int size = m_codec->frame_size;
    while (av_audio_fifo_size(m_fifo) >= size || (last && av_audio_fifo_size(m_fifo) > 0)) {
      av_frame_unref(m_frame);
      m_frame->nb_samples = size;
      m_frame->format = m_codec->sample_fmt;
      m_frame->sample_rate = m_codec->sample_rate;
      if (av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout) < 0 || av_frame_get_buffer(m_frame, 0) < 0) {
        return E_OUTOFMEMORY;
      }
      av_samples_set_silence(m_frame->data, 0, size, m_codec->ch_layout.nb_channels, m_codec->sample_fmt);
      const int got = av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), size);
      if (got <= 0) return E_FAIL;
      m_frame->pts = m_pts;
      m_pts += size;
      const HRESULT hr = Send(m_frame);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT Send(AVFrame* frame) {
    if (avcodec_send_frame(m_codec, frame) < 0) return E_FAIL;
    for (;;) {
      const int r = avcodec_receive_packet(m_codec, m_packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
      if (r < 0) return E_FAIL;
      av_packet_rescale_ts(m_packet, AVRational{1, m_codec->sample_rate}, m_format->streams[0]->time_base);
      m_packet->stream_index = 0;
      if (av_interleaved_write_frame(m_format, m_packet) < 0) return E_FAIL;
    }
  }

  std::atomic<long> m_refs{1};
  std::string m_target;
  std::map<std::string, std::string> m_tags;
  AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
  int m_inBits = 0, m_inChannels = 0, m_inRate = 0;
  std::size_t m_frameBytes = 0;
  std::vector<BYTE> m_pending;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_codec = nullptr;
  SwrContext* m_resampler = nullptr;
  AVAudioFifo* m_fifo = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  std::int64_t m_pts = 0;
  bool m_open = false;
  bool m_started = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT WMAudioCreateWriter(const char16_t* target, IWMAudioWriter** writer) {
  if (writer == nullptr) return E_POINTER;
  *writer = nullptr;
  if (target == nullptr || *target == 0) return E_INVALIDARG;
  av_log_set_level(AV_LOG_QUIET);
  *writer = new Writer(Utf8(target, kv::OleStrLen(target)));
  return S_OK;
}
