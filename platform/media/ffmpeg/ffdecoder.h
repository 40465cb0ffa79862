// What the audio and the video decoder share: an input pin of the source's packets and an output
// pin of what the codec makes, the codec opened from the stream's record, and the streaming calls
// under one receive lock (the filter lock stays free, so that a stop never waits for a block).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <mutex>

#include "platform/media/ffmpeg/ffmpegfilters.h"

namespace kv::media {

class CFFmpegDecoder;

class CDecoderInPin final : public CForwardingInPin<CFFmpegDecoder> {
 public:
  CDecoderInPin(CFFmpegDecoder* decoder, CCritSec* lock, HRESULT* hr);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
};

class CDecoderOutPin final : public CBaseOutputPin {
 public:
  CDecoderOutPin(CFFmpegDecoder* decoder, CCritSec* lock, HRESULT* hr);
  ~CDecoderOutPin() override;
  // IMediaSeeking is the source's, through the input pin.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  CFFmpegDecoder* m_pDecoder;
  CUnknown* m_pPosition = nullptr;
};

class CFFmpegDecoder : public CBaseFilter {
 public:
  CFFmpegDecoder(const char* name, REFCLSID clsid);
  ~CFFmpegDecoder() override;
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;

  // The input's stream once it is connected.
  const FFmpegStreamFormat* Input() const;
  HRESULT m_hrInit = S_OK;

 protected:
  friend class CDecoderInPin;
  friend class CDecoderOutPin;

  virtual bool Takes(const AM_MEDIA_TYPE& type) const = 0;
  // The codec's own fields beyond the shared ones, before it opens.
  virtual void Prepare(AVCodecContext* codec, const FFmpegStreamFormat& format) = 0;
  // Under the receive lock: a decoded frame, the end of the stream, a reset of what is held.
  virtual HRESULT Output(const AVFrame* frame) = 0;
  virtual HRESULT Finish() { return S_OK; }
  virtual void Reset() {}
  virtual void Connecting(IPin* /*receivePin*/) {}
  virtual HRESULT CheckOutput(const CMediaType* type) = 0;
  virtual HRESULT GetOutput(int position, CMediaType* type) = 0;
  // Buffers of at least this many bytes.
  virtual long OutputBufferSize() const = 0;
  virtual void Closing() {}

  HRESULT Open(const CMediaType& type);
  void Close();
  HRESULT EndFlush();

 public:
  HRESULT Receive(IMediaSample* sample);
  HRESULT EndOfStream();

 protected:

  CCritSec m_lock;
  std::mutex m_receive;
  CDecoderInPin m_in;
  CDecoderOutPin m_out;
  AVCodecContext* m_pCodec = nullptr;
  AVFrame* m_pFrame = nullptr;
  AVPacket* m_pPacket = nullptr;

 private:
  HRESULT Drain();
};

}  // namespace kv::media
