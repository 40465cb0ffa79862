// The audio decoder: packets in, interleaved PCM out through the resampler, so that the output
// has the rate its downstream pin asks for.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/media/ffmpeg/ffdecoder.h"

namespace {

using kv::media::FFmpegStreamFormat;

bool TakesAudio(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Audio) return false;
  const FFmpegStreamFormat* f = kv::media::StreamFormatOf(type);
  return f != nullptr && f->channels > 0 && f->sampleRate > 0 &&
         avcodec_find_decoder(static_cast<AVCodecID>(f->codecId)) != nullptr;
}

class CFFmpegAudioDecoder final : public kv::media::CFFmpegDecoder {
 public:
  CFFmpegAudioDecoder() : CFFmpegDecoder("FFmpeg audio decoder", CLSID_FFmpegAudioDecoder) {}
  ~CFFmpegAudioDecoder() override {
    swr_free(&m_pResampler);
    av_channel_layout_uninit(&m_inLayout);
  }

 protected:
  bool Takes(const AM_MEDIA_TYPE& type) const override { return TakesAudio(type); }
  void Prepare(AVCodecContext* codec, const FFmpegStreamFormat& f) override {
    codec->sample_rate = f.sampleRate;
    av_channel_layout_default(&codec->ch_layout, f.channels);
    codec->sample_fmt = static_cast<AVSampleFormat>(f.format);
    codec->block_align = f.blockAlign;
    codec->frame_size = f.frameSize;
  }
  HRESULT Output(const AVFrame* frame) override {
    if (!m_bTimed && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
      m_bTimed = true;
      m_rtBase = frame->best_effort_timestamp;
    }
    return Convert(frame);
  }
  HRESULT Finish() override { return Flush(); }
  void Reset() override {
    swr_free(&m_pResampler);
    m_written = 0;
    m_bTimed = false;
    m_rtBase = 0;
    m_pending.clear();
  }
  void Connecting(IPin* receivePin) override;
  HRESULT CheckOutput(const CMediaType* type) override;
  HRESULT GetOutput(int position, CMediaType* type) override;
  long OutputBufferSize() const override { return 1 << 16; }

 private:
  // Output format of the connection.
  const WAVEFORMATEX* OutFormat() const {
    return reinterpret_cast<const WAVEFORMATEX*>(m_out.CurrentMediaType().Format());
  }

  HRESULT EnsureResampler(const AVFrame* frame) {
    if (m_pResampler != nullptr && frame->sample_rate == m_inRate && frame->format == m_inFormat &&
        av_channel_layout_compare(&frame->ch_layout, &m_inLayout) == 0) {
      return S_OK;
    }
    if (m_pResampler != nullptr) {
      HRESULT hr = Flush();
      if (FAILED(hr)) return hr;
      swr_free(&m_pResampler);
    }
    const WAVEFORMATEX* out = OutFormat();
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, out->nChannels);
    AVChannelLayout inLayout{};
    if (frame->ch_layout.nb_channels > 0) {
      av_channel_layout_copy(&inLayout, &frame->ch_layout);
    } else {
      av_channel_layout_default(&inLayout, out->nChannels);
    }
    const AVSampleFormat fmt = out->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    const int rc = swr_alloc_set_opts2(&m_pResampler, &outLayout, fmt, static_cast<int>(out->nSamplesPerSec), &inLayout,
                                       static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_copy(&m_inLayout, &inLayout);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    m_inRate = frame->sample_rate;
    m_inFormat = frame->format;
    if (rc < 0 || swr_init(m_pResampler) < 0) {
      swr_free(&m_pResampler);
      return E_FAIL;
    }
    return S_OK;
  }

  HRESULT Convert(const AVFrame* frame) {
    if (frame->sample_rate <= 0) return S_OK;
    HRESULT hr = EnsureResampler(frame);
    if (FAILED(hr)) return S_OK;  // a frame the resampler cannot take is left out
    const WAVEFORMATEX* out = OutFormat();
    const int capacity = swr_get_out_samples(m_pResampler, frame->nb_samples);
    if (capacity <= 0) return S_OK;
    m_pending.resize(static_cast<std::size_t>(capacity) * out->nBlockAlign);
    uint8_t* dst = m_pending.data();
    const int made = swr_convert(m_pResampler, &dst, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
    if (made <= 0) return S_OK;
    return Deliver(m_pending.data(), static_cast<std::size_t>(made) * out->nBlockAlign);
  }

  // What the resampler still holds.
  HRESULT Flush() {
    if (m_pResampler == nullptr) return S_OK;
    const WAVEFORMATEX* out = OutFormat();
    for (;;) {
      const int capacity = std::max(swr_get_out_samples(m_pResampler, 0), 0) + 256;
      m_pending.resize(static_cast<std::size_t>(capacity) * out->nBlockAlign);
      uint8_t* dst = m_pending.data();
      const int made = swr_convert(m_pResampler, &dst, capacity, nullptr, 0);
      if (made <= 0) return S_OK;
      HRESULT hr = Deliver(m_pending.data(), static_cast<std::size_t>(made) * out->nBlockAlign);
      if (FAILED(hr)) return hr;
    }
  }

  HRESULT Deliver(const uint8_t* data, std::size_t bytes) {
    const WAVEFORMATEX* out = OutFormat();
    // Sound before the position only leads the decoder up to it.
    const REFERENCE_TIME at = m_rtBase + m_written * 10000000 / out->nSamplesPerSec;
    if (at < 0) {
      const LONGLONG early = (-at * out->nSamplesPerSec + 9999999) / 10000000;
      const std::size_t skip = std::min<std::size_t>(bytes, static_cast<std::size_t>(early) * out->nBlockAlign);
      m_written += static_cast<LONGLONG>(skip / out->nBlockAlign);
      data += skip;
      bytes -= skip;
    }
    while (bytes > 0) {
      IMediaSample* sample = nullptr;
      HRESULT hr = m_out.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) return hr;
      BYTE* buffer = nullptr;
      sample->GetPointer(&buffer);
      std::size_t n = std::min<std::size_t>(bytes, static_cast<std::size_t>(sample->GetSize()));
      n -= n % out->nBlockAlign;
      if (n == 0) {
        sample->Release();
        return E_FAIL;
      }
      std::memcpy(buffer, data, n);
      sample->SetActualDataLength(static_cast<LONG>(n));
      const LONGLONG frames = static_cast<LONGLONG>(n / out->nBlockAlign);
      REFERENCE_TIME begin = m_rtBase + m_written * 10000000 / out->nSamplesPerSec;
      REFERENCE_TIME end = m_rtBase + (m_written + frames) * 10000000 / out->nSamplesPerSec;
      sample->SetTime(&begin, &end);
      sample->SetSyncPoint(TRUE);
      m_written += frames;
      hr = m_out.Deliver(sample);
      sample->Release();
      if (hr != S_OK) return hr;
      data += n;
      bytes -= n;
    }
    return S_OK;
  }

  SwrContext* m_pResampler = nullptr;
  AVChannelLayout m_inLayout{};
  int m_inRate = 0;
  int m_inFormat = -1;
  LONGLONG m_written = 0;
  bool m_bTimed = false;
  REFERENCE_TIME m_rtBase = 0;
  DWORD m_preferredRate = 0;
  std::vector<uint8_t> m_pending;
};

void CFFmpegAudioDecoder::Connecting(IPin* receivePin) {
  m_preferredRate = 0;
  IEnumMediaTypes* types = nullptr;
  if (receivePin != nullptr && SUCCEEDED(receivePin->EnumMediaTypes(&types)) && types != nullptr) {
    AM_MEDIA_TYPE* next = nullptr;
    ULONG fetched = 0;
    while (m_preferredRate == 0 && types->Next(1, &next, &fetched) == S_OK && fetched == 1) {
      if (next->majortype == MEDIATYPE_Audio && next->formattype == FORMAT_WaveFormatEx &&
          next->cbFormat >= sizeof(WAVEFORMATEX)) {
        m_preferredRate = reinterpret_cast<const WAVEFORMATEX*>(next->pbFormat)->nSamplesPerSec;
      }
      DeleteMediaType(next);
    }
    types->Release();
  }
}

HRESULT CFFmpegAudioDecoder::CheckOutput(const CMediaType* type) {
  const FFmpegStreamFormat* in = Input();
  if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || type->Format() == nullptr ||
      type->FormatLength() < sizeof(WAVEFORMATEX)) {
    return S_FALSE;
  }
  const auto* w = reinterpret_cast<const WAVEFORMATEX*>(type->Format());
  const bool isFloat = w->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && w->wBitsPerSample == 32 &&
                       type->subtype == MEDIASUBTYPE_IEEE_FLOAT;
  const bool isShort = w->wFormatTag == WAVE_FORMAT_PCM && w->wBitsPerSample == 16 && type->subtype == MEDIASUBTYPE_PCM;
  if (!isFloat && !isShort) return S_FALSE;
  if (w->nChannels != in->channels || w->nSamplesPerSec == 0 || w->nSamplesPerSec > 768000) return S_FALSE;
  if (w->nBlockAlign != w->nChannels * w->wBitsPerSample / 8) return S_FALSE;
  return S_OK;
}

HRESULT CFFmpegAudioDecoder::GetOutput(int position, CMediaType* type) {
  const FFmpegStreamFormat* in = Input();
  if (position > 1) return VFW_S_NO_MORE_ITEMS;
  // Integer sound stays integer first, so that it arrives unchanged.
  const AVSampleFormat own = static_cast<AVSampleFormat>(in->format);
  const bool integerFirst = own == AV_SAMPLE_FMT_S16 || own == AV_SAMPLE_FMT_S16P;
  const bool isFloat = (position == 0) != integerFirst;
  WAVEFORMATEX w{};
  w.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  w.nChannels = static_cast<WORD>(in->channels);
  w.nSamplesPerSec = m_preferredRate != 0 ? m_preferredRate : static_cast<DWORD>(in->sampleRate);
  w.wBitsPerSample = isFloat ? 32 : 16;
  w.nBlockAlign = static_cast<WORD>(w.nChannels * w.wBitsPerSample / 8);
  w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(isFloat ? &MEDIASUBTYPE_IEEE_FLOAT : &MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  if (!mt.SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof w)) return E_OUTOFMEMORY;
  mt.SetSampleSize(w.nBlockAlign);
  *type = mt;
  return S_OK;
}

}  // namespace

HRESULT CreateFFmpegAudioDecoder(IBaseFilter** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* decoder = new (std::nothrow) CFFmpegAudioDecoder();
  if (decoder == nullptr) return E_OUTOFMEMORY;
  decoder->NonDelegatingAddRef();
  if (FAILED(decoder->m_hrInit)) {
    const HRESULT hr = decoder->m_hrInit;
    decoder->NonDelegatingRelease();
    return hr;
  }
  *out = decoder;
  return S_OK;
}
