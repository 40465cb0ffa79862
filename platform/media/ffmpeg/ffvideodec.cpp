// The video decoder: packets in, bottom-up 32-bit pictures out through the scaler.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <new>

#include "platform/media/ffmpeg/ffdecoder.h"
#include "platform/media/ffmpeg/ffscale.h"

namespace {

using kv::media::FFmpegStreamFormat;

bool TakesVideo(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Video) return false;
  const FFmpegStreamFormat* f = kv::media::StreamFormatOf(type);
  return f != nullptr && f->width > 0 && f->height > 0 && f->width <= 16384 && f->height <= 16384 &&
         avcodec_find_decoder(static_cast<AVCodecID>(f->codecId)) != nullptr;
}

class CFFmpegVideoDecoder final : public kv::media::CFFmpegDecoder {
 public:
  CFFmpegVideoDecoder() : CFFmpegDecoder("FFmpeg video decoder", CLSID_FFmpegVideoDecoder) {}
  ~CFFmpegVideoDecoder() override = default;

 protected:
  bool Takes(const AM_MEDIA_TYPE& type) const override { return TakesVideo(type); }
  void Prepare(AVCodecContext* codec, const FFmpegStreamFormat& f) override {
    codec->width = f.width;
    codec->height = f.height;
    codec->pix_fmt = static_cast<AVPixelFormat>(f.format);
    // Pictures on the machine's cores, as the library's own tools decode them: they still leave
    // in order, a flush drops the ones on their way and the end of the stream drains them.
    codec->thread_count = 0;
    m_rtFrame = f.frameRateNum > 0 && f.frameRateDen > 0 ? 10000000LL * f.frameRateDen / f.frameRateNum : 400000;
  }
  HRESULT CheckOutput(const CMediaType* type) override;
  HRESULT GetOutput(int position, CMediaType* type) override;
  long OutputBufferSize() const override {
    const FFmpegStreamFormat* in = Input();
    return in != nullptr ? static_cast<long>(in->width) * in->height * 4 : 0;
  }

  HRESULT Output(const AVFrame* frame) override {
    const FFmpegStreamFormat* f = Input();
    if (f == nullptr || frame->width <= 0 || frame->height <= 0) return S_OK;
    // A compressor that takes planar pictures gets them in one conversion (often a plain copy);
    // everything else gets 32-bit ones.
    const bool planar = m_out.CurrentMediaType().subtype == MEDIASUBTYPE_I420;
    SwsContext* scaler = m_scaler.Get(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), f->width,
                                      f->height, planar ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA);
    if (scaler == nullptr) return S_OK;
    IMediaSample* sample = nullptr;
    HRESULT hr = m_out.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    if (planar) {
      const std::ptrdiff_t luma = static_cast<std::ptrdiff_t>(f->width) * f->height;
      uint8_t* planes[3] = {buffer, buffer + luma, buffer + luma + luma / 4};
      const int strides[3] = {f->width, f->width / 2, f->width / 2};
      if (frame->format == AV_PIX_FMT_YUV420P && frame->width == f->width && frame->height == f->height) {
        // The decoder's own planes, row by row: the converter would copy them too, but wakes all
        // its threads for it.
        const int widths[3] = {f->width, f->width / 2, f->width / 2};
        const int heights[3] = {f->height, f->height / 2, f->height / 2};
        for (int i = 0; i < 3; ++i) {
          av_image_copy_plane(planes[i], strides[i], frame->data[i], frame->linesize[i], widths[i], heights[i]);
        }
      } else {
        m_scaler.Convert(frame, planes, strides, 3);
      }
      sample->SetActualDataLength(static_cast<long>(luma + luma / 2));
    } else {
      const int stride = f->width * 4;
      // Bottom-up: the first row goes last.
      uint8_t* planes[1] = {buffer + static_cast<std::ptrdiff_t>(f->height - 1) * stride};
      const int strides[1] = {-stride};
      m_scaler.Convert(frame, planes, strides, 1);
      sample->SetActualDataLength(stride * f->height);
    }
    const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    REFERENCE_TIME begin = pts != AV_NOPTS_VALUE ? pts : 0;
    REFERENCE_TIME end = begin + m_rtFrame;
    sample->SetTime(&begin, &end);
    sample->SetSyncPoint(TRUE);
    hr = m_out.Deliver(sample);
    sample->Release();
    return hr;
  }


 private:
  kv::media::CPictureScaler m_scaler;
  REFERENCE_TIME m_rtFrame = 400000;
};

HRESULT CFFmpegVideoDecoder::CheckOutput(const CMediaType* type) {
  const FFmpegStreamFormat* in = Input();
  const bool planar = type->subtype == MEDIASUBTYPE_I420;
  if (!kv::media::IsPictureType(*type, planar)) return S_FALSE;
  const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type->Format());
  return v->bmiHeader.biWidth == in->width && v->bmiHeader.biHeight == in->height ? S_OK : S_FALSE;
}

// Planar pictures first: the renderer and the multiplexer refuse them and take the 32-bit ones.
HRESULT CFFmpegVideoDecoder::GetOutput(int position, CMediaType* type) {
  const FFmpegStreamFormat* in = Input();
  const bool even = in->width % 2 == 0 && in->height % 2 == 0;
  if (position > (even ? 1 : 0)) return VFW_S_NO_MORE_ITEMS;
  const REFERENCE_TIME frame =
      in->frameRateNum > 0 && in->frameRateDen > 0 ? 10000000LL * in->frameRateDen / in->frameRateNum : 0;
  if (even && position == 0) return kv::media::MakePlanarPictureType(in->width, in->height, frame, type);
  return kv::media::MakePictureType(in->width, in->height, frame, type);
}

}  // namespace

namespace kv::media {

HRESULT MakePictureType(int width, int height, REFERENCE_TIME frame, CMediaType* type) {
  VIDEOINFOHEADER v{};
  v.rcSource = {0, 0, width, height};
  v.rcTarget = v.rcSource;
  v.AvgTimePerFrame = frame;
  v.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  v.bmiHeader.biWidth = width;
  v.bmiHeader.biHeight = height;
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biBitCount = 32;
  v.bmiHeader.biCompression = BI_RGB;
  v.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 4);
  v.dwBitRate = static_cast<DWORD>(frame > 0 ? v.bmiHeader.biSizeImage * 8LL * 10000000 / frame : 0);
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB32);
  mt.SetFormatType(&FORMAT_VideoInfo);
  if (!mt.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v)) return E_OUTOFMEMORY;
  mt.SetSampleSize(v.bmiHeader.biSizeImage);
  *type = mt;
  return S_OK;
}

HRESULT MakePlanarPictureType(int width, int height, REFERENCE_TIME frame, CMediaType* type) {
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) return E_INVALIDARG;
  HRESULT hr = MakePictureType(width, height, frame, type);
  if (FAILED(hr)) return hr;
  auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type->Format());
  v->bmiHeader.biBitCount = 12;
  v->bmiHeader.biCompression = MEDIASUBTYPE_I420.Data1;
  v->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 3 / 2);
  v->dwBitRate = static_cast<DWORD>(frame > 0 ? v->bmiHeader.biSizeImage * 8LL * 10000000 / frame : 0);
  type->SetSubtype(&MEDIASUBTYPE_I420);
  type->SetSampleSize(v->bmiHeader.biSizeImage);
  return S_OK;
}

bool IsPictureType(const CMediaType& type, bool planar) {
  if (type.majortype != MEDIATYPE_Video || type.subtype != (planar ? MEDIASUBTYPE_I420 : MEDIASUBTYPE_RGB32) ||
      type.formattype != FORMAT_VideoInfo || type.FormatLength() < sizeof(VIDEOINFOHEADER)) {
    return false;
  }
  const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type.Format());
  const long w = v->bmiHeader.biWidth, h = v->bmiHeader.biHeight;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  return planar ? v->bmiHeader.biBitCount == 12 && w % 2 == 0 && h % 2 == 0 : v->bmiHeader.biBitCount == 32;
}

}  // namespace kv::media

HRESULT CreateFFmpegVideoDecoder(IBaseFilter** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* decoder = new (std::nothrow) CFFmpegVideoDecoder();
  if (decoder == nullptr) return E_OUTOFMEMORY;
  decoder->NonDelegatingAddRef();
  *out = decoder;
  return S_OK;
}
