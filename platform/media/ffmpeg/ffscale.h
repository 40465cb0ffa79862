// A picture converter kept from picture to picture and made afresh when a size or a format
// changes. The conversion is split over the machine's cores, as the library's own tools split it:
// turning HD pictures into 32 bits costs more than decoding them.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kv::media {

class CPictureScaler {
 public:
  CPictureScaler() = default;
  ~CPictureScaler() { sws_freeContext(m_pContext); }
  CPictureScaler(const CPictureScaler&) = delete;
  CPictureScaler& operator=(const CPictureScaler&) = delete;

  // The converter for these sizes and formats (bilinear); null when the library has none.
  SwsContext* Get(int srcWidth, int srcHeight, AVPixelFormat src, int dstWidth, int dstHeight, AVPixelFormat dst) {
    const int key[6] = {srcWidth, srcHeight, src, dstWidth, dstHeight, dst};
    bool same = m_pContext != nullptr;
    for (int i = 0; same && i < 6; ++i) same = key[i] == m_key[i];
    if (same) return m_pContext;
    sws_freeContext(m_pContext);
    m_pContext = sws_alloc_context();
    if (m_pContext == nullptr) return nullptr;
    av_opt_set_int(m_pContext, "srcw", srcWidth, 0);
    av_opt_set_int(m_pContext, "srch", srcHeight, 0);
    av_opt_set_int(m_pContext, "src_format", src, 0);
    av_opt_set_int(m_pContext, "dstw", dstWidth, 0);
    av_opt_set_int(m_pContext, "dsth", dstHeight, 0);
    av_opt_set_int(m_pContext, "dst_format", dst, 0);
    av_opt_set_int(m_pContext, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(m_pContext, "threads", 0, 0);
    if (sws_init_context(m_pContext, nullptr, nullptr) < 0) {
      sws_freeContext(m_pContext);
      m_pContext = nullptr;
      return nullptr;
    }
    for (int i = 0; i < 6; ++i) m_key[i] = key[i];
    return m_pContext;
  }
  // A decoded picture into planes of the last converter's destination (a negative stride writes
  // bottom-up); only this way does the library split the work over its threads.
  bool Convert(const AVFrame* src, uint8_t* const planes[], const int strides[], int planeCount) {
    if (m_pContext == nullptr || src == nullptr || src->buf[0] == nullptr) return false;
    AVFrame* dst = Borrowed(m_key[3], m_key[4], m_key[5], planes, strides, planeCount);
    const bool done = dst != nullptr && sws_scale_frame(m_pContext, dst, src) >= 0;
    av_frame_free(&dst);
    return done;
  }
  // Planes of the last converter's source (a negative stride reads bottom-up) into a frame of its
  // destination's format and size, split over the threads as above.
  bool Convert(const uint8_t* const planes[], const int strides[], int planeCount, AVFrame* dst) {
    if (m_pContext == nullptr || dst == nullptr) return false;
    // The library only reads the source.
    AVFrame* src = Borrowed(m_key[0], m_key[1], m_key[2], const_cast<uint8_t* const*>(planes), strides, planeCount);
    const bool done = src != nullptr && sws_scale_frame(m_pContext, dst, src) >= 0;
    av_frame_free(&src);
    return done;
  }
  void Reset() {
    sws_freeContext(m_pContext);
    m_pContext = nullptr;
  }

 private:
  // A frame over the caller's planes, with a reference that frees nothing.
  static AVFrame* Borrowed(int width, int height, int format, uint8_t* const planes[], const int strides[],
                           int planeCount) {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return nullptr;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    for (int i = 0; i < planeCount && i < AV_NUM_DATA_POINTERS; ++i) {
      frame->data[i] = planes[i];
      frame->linesize[i] = strides[i];
    }
    frame->buf[0] = av_buffer_create(planes[0], 1, [](void*, uint8_t*) {}, nullptr, 0);
    if (frame->buf[0] == nullptr) av_frame_free(&frame);
    return frame;
  }

  SwsContext* m_pContext = nullptr;
  int m_key[6] = {};
};

}  // namespace kv::media
