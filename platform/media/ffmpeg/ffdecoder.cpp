#include "platform/media/ffmpeg/ffdecoder.h"

#include <cstring>
#include <new>

namespace kv::media {

CDecoderInPin::CDecoderInPin(CFFmpegDecoder* decoder, CCritSec* lock, HRESULT* hr)
    : CForwardingInPin("decoder input", decoder, decoder, lock, hr, u"In") {}

HRESULT CDecoderInPin::CheckMediaType(const CMediaType* type) { return m_pOwner->Takes(*type) ? S_OK : S_FALSE; }
HRESULT CDecoderInPin::CompleteConnect(IPin* pin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pin);
  return FAILED(hr) ? hr : m_pOwner->Open(m_mt);
}
HRESULT CDecoderInPin::BreakConnect() {
  m_pOwner->Close();
  return CBaseInputPin::BreakConnect();
}
HRESULT CDecoderInPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  return m_pOwner->m_out.DeliverBeginFlush();
}
HRESULT CDecoderInPin::EndFlush() {
  m_pOwner->EndFlush();
  return CBaseInputPin::EndFlush();
}
HRESULT CDecoderInPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return m_pOwner->m_out.IsConnected() ? m_pOwner->m_out.DeliverNewSegment(start, stop, rate) : S_OK;
}

CDecoderOutPin::CDecoderOutPin(CFFmpegDecoder* decoder, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("decoder output", decoder, lock, hr, u"Out"), m_pDecoder(decoder) {}
CDecoderOutPin::~CDecoderOutPin() {
  if (m_pPosition != nullptr) m_pPosition->NonDelegatingRelease();
}
HRESULT CDecoderOutPin::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IMediaSeeking) {
    CAutoLock lock(m_pLock);
    if (m_pPosition == nullptr) {
      HRESULT hr = S_OK;
      // The count is the filter's, like the pin's own.
      auto* pass = new (std::nothrow) CPosPassThru("decoder position", m_pDecoder->GetOwner(), &hr, &m_pDecoder->m_in);
      if (pass == nullptr) return E_OUTOFMEMORY;
      pass->NonDelegatingAddRef();
      m_pPosition = pass;
    }
    return m_pPosition->NonDelegatingQueryInterface(iid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, ppv);
}
HRESULT CDecoderOutPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  m_pDecoder->Connecting(receivePin);
  return CBaseOutputPin::Connect(receivePin, type);
}
HRESULT CDecoderOutPin::CheckMediaType(const CMediaType* type) {
  return m_pDecoder->Input() == nullptr ? VFW_E_NOT_CONNECTED : m_pDecoder->CheckOutput(type);
}
HRESULT CDecoderOutPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  return m_pDecoder->Input() == nullptr ? VFW_E_NOT_CONNECTED : m_pDecoder->GetOutput(position, type);
}
HRESULT CDecoderOutPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return SizeBuffers(allocator, request, 4, m_pDecoder->OutputBufferSize());
}

CFFmpegDecoder::CFFmpegDecoder(const char* name, REFCLSID clsid)
    : CBaseFilter(name, nullptr, &m_lock, clsid), m_in(this, &m_lock, &m_hrInit), m_out(this, &m_lock, &m_hrInit) {}

CFFmpegDecoder::~CFFmpegDecoder() { Close(); }

CBasePin* CFFmpegDecoder::GetPin(int n) {
  if (n == 0) return &m_in;
  if (n == 1) return &m_out;
  return nullptr;
}

HRESULT CFFmpegDecoder::Stop() {
  HRESULT hr = CBaseFilter::Stop();
  std::lock_guard<std::mutex> lock(m_receive);
  if (m_pCodec != nullptr) avcodec_flush_buffers(m_pCodec);
  Reset();
  return hr;
}

const FFmpegStreamFormat* CFFmpegDecoder::Input() const {
  return m_in.IsConnected() ? StreamFormatOf(m_in.CurrentMediaType()) : nullptr;
}

HRESULT CFFmpegDecoder::Open(const CMediaType& type) {
  Close();
  const FFmpegStreamFormat* f = StreamFormatOf(type);
  if (f == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(f->codecId));
  if (codec == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard<std::mutex> lock(m_receive);
  m_pCodec = avcodec_alloc_context3(codec);
  if (m_pCodec == nullptr) return E_OUTOFMEMORY;
  m_pCodec->codec_tag = f->codecTag;
  m_pCodec->bit_rate = f->bitRate;
  m_pCodec->bits_per_coded_sample = f->bitsPerCodedSample;
  m_pCodec->bits_per_raw_sample = f->bitsPerRawSample;
  m_pCodec->pkt_timebase = AVRational{1, 10000000};
  if (f->extradataSize > 0) {
    m_pCodec->extradata =
        static_cast<uint8_t*>(av_mallocz(static_cast<std::size_t>(f->extradataSize) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (m_pCodec->extradata == nullptr) return E_OUTOFMEMORY;
    std::memcpy(m_pCodec->extradata, reinterpret_cast<const BYTE*>(f) + sizeof *f,
                static_cast<std::size_t>(f->extradataSize));
    m_pCodec->extradata_size = f->extradataSize;
  }
  Prepare(m_pCodec, *f);
  if (avcodec_open2(m_pCodec, codec, nullptr) < 0) {
    avcodec_free_context(&m_pCodec);
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  m_pFrame = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  return m_pFrame != nullptr && m_pPacket != nullptr ? S_OK : E_OUTOFMEMORY;
}

void CFFmpegDecoder::Close() {
  std::lock_guard<std::mutex> lock(m_receive);
  avcodec_free_context(&m_pCodec);
  av_frame_free(&m_pFrame);
  av_packet_free(&m_pPacket);
  Reset();
  Closing();
}

HRESULT CFFmpegDecoder::Receive(IMediaSample* sample) {
  std::lock_guard<std::mutex> lock(m_receive);
  if (m_pCodec == nullptr) return VFW_E_NOT_CONNECTED;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const LONG length = sample->GetActualDataLength();
  if (av_new_packet(m_pPacket, length) < 0) return E_OUTOFMEMORY;
  std::memcpy(m_pPacket->data, data, static_cast<std::size_t>(length));
  REFERENCE_TIME start = 0, end = 0;
  if (SUCCEEDED(sample->GetTime(&start, &end))) m_pPacket->pts = start;
  if (sample->IsSyncPoint() == S_OK) m_pPacket->flags |= AV_PKT_FLAG_KEY;
  const int rc = avcodec_send_packet(m_pCodec, m_pPacket);
  av_packet_unref(m_pPacket);
  // A damaged packet is left out; the stream goes on.
  if (rc < 0 && rc != AVERROR(EAGAIN)) return S_OK;
  return Drain();
}

HRESULT CFFmpegDecoder::Drain() {
  for (;;) {
    if (avcodec_receive_frame(m_pCodec, m_pFrame) < 0) return S_OK;
    HRESULT hr = Output(m_pFrame);
    av_frame_unref(m_pFrame);
    if (hr != S_OK) return hr;
  }
}

HRESULT CFFmpegDecoder::EndOfStream() {
  {
    std::lock_guard<std::mutex> lock(m_receive);
    if (m_pCodec != nullptr) {
      avcodec_send_packet(m_pCodec, nullptr);
      if (SUCCEEDED(Drain())) Finish();
      avcodec_flush_buffers(m_pCodec);
      Reset();
    }
  }
  return m_out.DeliverEndOfStream();
}

HRESULT CFFmpegDecoder::EndFlush() {
  {
    std::lock_guard<std::mutex> lock(m_receive);
    if (m_pCodec != nullptr) avcodec_flush_buffers(m_pCodec);
    Reset();
  }
  return m_out.DeliverEndFlush();
}

}  // namespace kv::media
