// The video compressors: bottom-up 32-bit or planar 4:2:0 pictures in, packets of the library's
// encoder out (MJPEG, MPEG-4 Part 2, FFV1), with a key frame every n frames, a data rate and a
// quality when asked, also through the compressor interfaces that the export dialog reads and sets
// and the property page that edits them.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/com/taskmem.h"
#include "platform/media/compressapi.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/ffmpeg/ffscale.h"

namespace {

using kv::media::FFmpegStreamFormat;

class CFFmpegVideoEncoder;

class CEncoderInPin final : public kv::media::CForwardingInPin<CFFmpegVideoEncoder> {
 public:
  CEncoderInPin(CBaseFilter* filter, CFFmpegVideoEncoder* encoder, CCritSec* lock, HRESULT* hr)
      : CForwardingInPin("encoder input", filter, encoder, lock, hr, u"In") {}
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT BreakConnect() override;
};

class CEncoderOutPin final : public CBaseOutputPin {
 public:
  CEncoderOutPin(CBaseFilter* filter, CFFmpegVideoEncoder* encoder, CCritSec* lock, HRESULT* hr)
      : CBaseOutputPin("encoder output", filter, lock, hr, u"Out"), m_pEncoder(encoder) {}
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  CFFmpegVideoEncoder* m_pEncoder;
};

class CFFmpegVideoEncoder final : public CBaseFilter,
                                  public IAMStreamConfig,
                                  public IAMVideoCompression,
                                  public ISpecifyPropertyPages {
 public:
  CFFmpegVideoEncoder(int codecId, const CLSID& clsid)
      : CBaseFilter("FFmpeg video encoder", nullptr, &m_lock, clsid),
        m_codecId(codecId),
        m_in(this, this, &m_lock, &m_hr),
        m_out(this, this, &m_lock, &m_hr) {}
  ~CFFmpegVideoEncoder() override { Close(); }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    if (iid == IID_IAMVideoCompression) return GetInterface(static_cast<IAMVideoCompression*>(this), ppv);
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(iid, ppv);
  }

  // IAMStreamConfig: the output's data rate, as the dwBitRate of a video format; until one is
  // set, the library's default rate.
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override {
    if (type == nullptr) return E_POINTER;
    VIDEOINFOHEADER info{};
    info.dwBitRate = static_cast<DWORD>(m_bitRate > 0 ? m_bitRate : Defaults().bitRate);
    CMediaType made(&MEDIATYPE_Video);
    made.SetFormatType(&FORMAT_VideoInfo);
    if (!made.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
    *type = CreateMediaType(&made);
    return *type != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetFormat(AM_MEDIA_TYPE* type) override {
    if (type == nullptr) return E_POINTER;
    if (type->formattype != FORMAT_VideoInfo || type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER))
      return VFW_E_INVALIDMEDIATYPE;
    const DWORD rate = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->dwBitRate;
    if (rate > 0x7FFFFFFF) return E_INVALIDARG;
    m_bitRate = static_cast<long>(rate);
    return S_OK;
  }

  // ISpecifyPropertyPages: the one page of the compressor interfaces.
  HRESULT GetPages(CAUUID* pages) override {
    if (pages == nullptr) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_VideoCompressorPage;
    pages->cElems = 1;
    return S_OK;
  }

  // IAMVideoCompression: key frames and quality; until they are set, the library's defaults.
  HRESULT put_KeyFrameRate(long rate) override {
    m_keyFrames = rate;
    return S_OK;
  }
  HRESULT get_KeyFrameRate(long* rate) override {
    if (rate == nullptr) return E_POINTER;
    *rate = m_keyFrames > 0 ? m_keyFrames : Defaults().keyFrames;
    return S_OK;
  }
  HRESULT put_Quality(double quality) override {
    if (quality > 1.0) return E_INVALIDARG;
    m_quality = quality;
    return S_OK;
  }
  HRESULT get_Quality(double* quality) override {
    if (quality == nullptr) return E_POINTER;
    *quality = m_quality;
    return S_OK;
  }
  HRESULT GetInfo(char* version, int* versionLength, char* description, int* descriptionLength, long* defaultKeyFrames,
                  long* defaultPFrames, double* defaultQuality, long* capabilities) override {
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(m_codecId));
    const char* name = codec != nullptr && codec->long_name != nullptr ? codec->long_name : "";
    const auto give = [](char* to, int* length, const char* text) {
      if (length == nullptr) return;
      const int n = static_cast<int>(std::strlen(text));
      if (to != nullptr && *length > 0) {
        const int copied = std::min(n, *length - 1);
        std::memcpy(to, text, static_cast<std::size_t>(copied));
        to[copied] = '\0';
      }
      *length = n + 1;
    };
    give(version, versionLength, LIBAVCODEC_IDENT);
    give(description, descriptionLength, name);
    if (defaultKeyFrames != nullptr) *defaultKeyFrames = Defaults().keyFrames;
    if (defaultPFrames != nullptr) *defaultPFrames = 0;
    if (defaultQuality != nullptr) *defaultQuality = -1.0;
    if (capabilities != nullptr) *capabilities = CompressionCaps_CanQuality | CompressionCaps_CanKeyFrame;
    return S_OK;
  }
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }
  HRESULT Stop() override {
    HRESULT hr = CBaseFilter::Stop();
    std::lock_guard<std::mutex> lock(m_receive);
    Close();
    return hr;
  }

  // The codec's own pictures are planar 4:2:0: such input needs no conversion through 32 bits.
  bool TakesPlanar() const { return m_codecId != AV_CODEC_ID_FFV1; }
  void SetKeyFrameRate(long n) { m_keyFrames = n; }
  void SetQuality(double q) { m_quality = q; }
  void SetDataRate(long bitsPerSecond) { m_bitRate = bitsPerSecond; }

  // The codec opened for the input's size: it gives the output's type (with its extra data).
  HRESULT EnsureOpen() {
    if (m_pCodec != nullptr) return S_OK;
    if (!m_in.IsConnected()) return VFW_E_NOT_CONNECTED;
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(m_in.CurrentMediaType().Format());
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(m_codecId));
    if (codec == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    m_pCodec = avcodec_alloc_context3(codec);
    if (m_pCodec == nullptr) return E_OUTOFMEMORY;
    m_pCodec->width = v->bmiHeader.biWidth;
    m_pCodec->height = v->bmiHeader.biHeight;
    const REFERENCE_TIME frame = v->AvgTimePerFrame > 0 ? v->AvgTimePerFrame : 400000;
    m_pCodec->time_base = AVRational{static_cast<int>(frame), 10000000};
    m_pCodec->framerate = AVRational{10000000, static_cast<int>(frame)};
    m_pCodec->pix_fmt = m_codecId == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P
                        : m_codecId == AV_CODEC_ID_FFV1 ? AV_PIX_FMT_BGR0
                                                        : AV_PIX_FMT_YUV420P;
    if (m_keyFrames > 0) m_pCodec->gop_size = static_cast<int>(m_keyFrames);
    if (m_bitRate > 0) m_pCodec->bit_rate = m_bitRate;
    if (m_quality >= 0) {
      m_pCodec->flags |= AV_CODEC_FLAG_QSCALE;
      m_pCodec->global_quality = static_cast<int>(FF_QP2LAMBDA * (31.0 - 30.0 * m_quality));
    }
    m_pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Pictures on the machine's cores, as the library's own tools encode them: the packets still
    // leave in order, and the end of the stream drains the ones still on their way.
    m_pCodec->thread_count = 0;
    if (avcodec_open2(m_pCodec, codec, nullptr) < 0) {
      avcodec_free_context(&m_pCodec);
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (m_pFrame == nullptr || m_pPacket == nullptr) return E_OUTOFMEMORY;
    m_pFrame->format = m_pCodec->pix_fmt;
    m_pFrame->width = m_pCodec->width;
    m_pFrame->height = m_pCodec->height;
    if (av_frame_get_buffer(m_pFrame, 0) < 0) return E_OUTOFMEMORY;
    m_rtFrame = frame;
    m_count = 0;
    return S_OK;
  }

  HRESULT OutputType(CMediaType* type) {
    HRESULT hr = EnsureOpen();
    if (FAILED(hr)) return hr;
    FFmpegStreamFormat f{};
    f.codecType = AVMEDIA_TYPE_VIDEO;
    f.codecId = m_codecId;
    f.format = m_pCodec->pix_fmt;
    f.width = m_pCodec->width;
    f.height = m_pCodec->height;
    f.timeBaseNum = m_pCodec->time_base.num;
    f.timeBaseDen = m_pCodec->time_base.den;
    f.frameRateNum = m_pCodec->framerate.num;
    f.frameRateDen = m_pCodec->framerate.den;
    f.bitRate = m_pCodec->bit_rate;
    f.extradataSize = m_pCodec->extradata != nullptr ? m_pCodec->extradata_size : 0;
    CMediaType mt(&MEDIATYPE_Video);
    const GUID sub = kv::media::FFmpegSubtype(m_codecId);
    mt.SetSubtype(&sub);
    mt.SetFormatType(&FORMAT_FFmpegStream);
    mt.SetVariableSize();
    mt.SetTemporalCompression(TRUE);
    BYTE* block = mt.AllocFormatBuffer(static_cast<ULONG>(sizeof f + f.extradataSize));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, &f, sizeof f);
    if (f.extradataSize > 0) {
      std::memcpy(block + sizeof f, m_pCodec->extradata, static_cast<std::size_t>(f.extradataSize));
    }
    *type = mt;
    return S_OK;
  }
  long BufferSize() const {
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(m_in.CurrentMediaType().Format());
    return 4L * v->bmiHeader.biWidth * v->bmiHeader.biHeight + 65536;
  }

  HRESULT Receive(IMediaSample* sample) {
    std::lock_guard<std::mutex> lock(m_receive);
    HRESULT hr = EnsureOpen();
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const int w = m_pCodec->width, h = m_pCodec->height;
    const bool planar = m_in.CurrentMediaType().subtype == MEDIASUBTYPE_I420;
    const std::ptrdiff_t luma = static_cast<std::ptrdiff_t>(w) * h;
    if (sample->GetActualDataLength() < (planar ? luma + luma / 2 : 4 * luma)) return S_OK;
    SwsContext* scaler = m_scaler.Get(w, h, planar ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA, w, h, m_pCodec->pix_fmt);
    if (scaler == nullptr || !WritableFrame()) return E_FAIL;
    bool converted = false;
    if (planar) {
      const uint8_t* planes[3] = {data, data + luma, data + luma + luma / 4};
      const int strides[3] = {w, w / 2, w / 2};
      converted = m_scaler.Convert(planes, strides, 3, m_pFrame);
    } else {
      // Bottom-up: the last row in memory is the top one.
      const uint8_t* rows[1] = {data + static_cast<std::ptrdiff_t>(h - 1) * 4 * w};
      const int strides[1] = {-4 * w};
      converted = m_scaler.Convert(rows, strides, 1, m_pFrame);
    }
    if (!converted) return E_FAIL;
    REFERENCE_TIME start = 0, end = 0;
    m_pFrame->pts = SUCCEEDED(sample->GetTime(&start, &end)) ? start / m_rtFrame : m_count;
    ++m_count;
    if (avcodec_send_frame(m_pCodec, m_pFrame) < 0) return E_FAIL;
    return Drain();
  }
  HRESULT EndOfStream() {
    {
      std::lock_guard<std::mutex> lock(m_receive);
      if (m_pCodec != nullptr) {
        avcodec_send_frame(m_pCodec, nullptr);
        Drain();
      }
    }
    return m_out.DeliverEndOfStream();
  }
  // The picture to convert into: the encoder may still hold the last one, which is then left
  // to it instead of being copied for a picture that overwrites it whole.
  bool WritableFrame() {
    if (av_frame_is_writable(m_pFrame)) return true;
    av_frame_unref(m_pFrame);
    m_pFrame->format = m_pCodec->pix_fmt;
    m_pFrame->width = m_pCodec->width;
    m_pFrame->height = m_pCodec->height;
    return av_frame_get_buffer(m_pFrame, 0) >= 0;
  }
  void Close() {
    avcodec_free_context(&m_pCodec);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    m_scaler.Reset();
  }

  HRESULT m_hr = S_OK;

 private:
  HRESULT Drain() {
    while (avcodec_receive_packet(m_pCodec, m_pPacket) == 0) {
      IMediaSample* out = nullptr;
      HRESULT hr = m_out.GetDeliveryBuffer(&out, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        av_packet_unref(m_pPacket);
        return hr;
      }
      BYTE* buffer = nullptr;
      out->GetPointer(&buffer);
      if (m_pPacket->size > out->GetSize()) {
        out->Release();
        av_packet_unref(m_pPacket);
        return E_FAIL;
      }
      std::memcpy(buffer, m_pPacket->data, static_cast<std::size_t>(m_pPacket->size));
      out->SetActualDataLength(m_pPacket->size);
      REFERENCE_TIME begin = m_pPacket->pts * m_rtFrame;
      REFERENCE_TIME finish = begin + m_rtFrame;
      out->SetTime(&begin, &finish);
      out->SetSyncPoint((m_pPacket->flags & AV_PKT_FLAG_KEY) != 0 ? TRUE : FALSE);
      av_packet_unref(m_pPacket);
      hr = m_out.Deliver(out);
      out->Release();
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // What the library's encoder does unless told otherwise.
  struct CodecDefaults {
    long bitRate = 0;
    long keyFrames = 0;
  };
  CodecDefaults Defaults() const {
    CodecDefaults d;
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(m_codecId));
    if (AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr) {
      d.bitRate = static_cast<long>(context->bit_rate);
      d.keyFrames = context->gop_size;
      avcodec_free_context(&context);
    }
    return d;
  }

  CCritSec m_lock;
  std::mutex m_receive;
  int m_codecId;
  CEncoderInPin m_in;
  CEncoderOutPin m_out;
  AVCodecContext* m_pCodec = nullptr;
  AVFrame* m_pFrame = nullptr;
  AVPacket* m_pPacket = nullptr;
  kv::media::CPictureScaler m_scaler;
  REFERENCE_TIME m_rtFrame = 400000;
  long m_keyFrames = -1;
  double m_quality = -1.0;
  long m_bitRate = -1;
  int64_t m_count = 0;
};

HRESULT CEncoderInPin::CheckMediaType(const CMediaType* type) {
  if (kv::media::IsPictureType(*type, false)) return S_OK;
  return m_pOwner->TakesPlanar() && kv::media::IsPictureType(*type, true) ? S_OK : S_FALSE;
}
HRESULT CEncoderInPin::BreakConnect() {
  m_pOwner->Close();
  return CBaseInputPin::BreakConnect();
}
HRESULT CEncoderOutPin::CheckMediaType(const CMediaType* type) {
  CMediaType own;
  HRESULT hr = m_pEncoder->OutputType(&own);
  if (FAILED(hr)) return hr;
  return *type == own ? S_OK : S_FALSE;
}
HRESULT CEncoderOutPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return m_pEncoder->OutputType(type);
}
HRESULT CEncoderOutPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return kv::media::SizeBuffers(allocator, request, 2, m_pEncoder->BufferSize());
}

}  // namespace

HRESULT CreateFFmpegVideoEncoder(int codecId, IBaseFilter** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (avcodec_find_encoder(static_cast<AVCodecID>(codecId)) == nullptr) return REGDB_E_CLASSNOTREG;
  GUID clsid = CLSID_FFmpegVideoEncoder;
  clsid.Data1 += static_cast<unsigned long>(codecId);
  auto* encoder = new (std::nothrow) CFFmpegVideoEncoder(codecId, clsid);
  if (encoder == nullptr) return E_OUTOFMEMORY;
  encoder->NonDelegatingAddRef();
  *out = encoder;
  return S_OK;
}

HRESULT SetVideoEncoderOptions(IBaseFilter* encoder, long keyFrameRate, long dataRate, double quality) {
  CLSID clsid{};
  if (encoder == nullptr || FAILED(encoder->GetClassID(&clsid))) return E_POINTER;
  GUID base = clsid;
  base.Data1 = CLSID_FFmpegVideoEncoder.Data1;
  if (base != CLSID_FFmpegVideoEncoder) return E_NOINTERFACE;
  auto* e = static_cast<CFFmpegVideoEncoder*>(encoder);
  e->SetKeyFrameRate(keyFrameRate);
  e->SetQuality(quality);
  e->SetDataRate(dataRate);
  return S_OK;
}
