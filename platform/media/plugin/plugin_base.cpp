#include "platform/media/plugin/plugin_base.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"

namespace kv::plugin {

bool IsFloatAudio(const AM_MEDIA_TYPE* type, WORD* channels, DWORD* rate) {
  if (type == nullptr || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx ||
      type->pbFormat == nullptr || type->cbFormat < sizeof(WAVEFORMATEX))
    return false;
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, type->pbFormat, sizeof wfx);
  if (wfx.wFormatTag != WAVE_FORMAT_IEEE_FLOAT || wfx.wBitsPerSample != 32 || wfx.nChannels == 0 ||
      wfx.nBlockAlign != wfx.nChannels * 4 || wfx.nSamplesPerSec == 0)
    return false;
  if (type->subtype != MEDIASUBTYPE_PCM && type->subtype != MEDIASUBTYPE_IEEE_FLOAT) return false;
  if (channels != nullptr) *channels = wfx.nChannels;
  if (rate != nullptr) *rate = wfx.nSamplesPerSec;
  return true;
}

CMediaType FloatAudioType(WORD channels, DWORD rate) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfx{WAVE_FORMAT_IEEE_FLOAT, channels, rate, rate * channels * 4u, WORD(channels * 4), 32, 0};
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
  mt.SetSampleSize(channels * 4);
  return mt;
}

// ---- pins ----

namespace {

// This copy of the base's code: a stage that names it is a CTransformInputPin made here.
constexpr char kStageModule = 0;

}  // namespace

CTransformInputPin::CTransformInputPin(CTransformBase* filter, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin("transform input", filter, lock, hr, u"In"), IInPlaceStage(&kStageModule), owner_(filter) {}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type) { return owner_->CheckInputType(type); }

inline HRESULT CTransformInputPin::Forward(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return owner_->Receive(sample);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
  CStreamGate* gate = owner_->StreamGate();
  if (!gate->TryPass()) return ReceiveWaiting(sample);
  const HRESULT hr = Forward(sample);
  gate->EndPass();
  return hr;
}

HRESULT CTransformInputPin::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IInPlaceStage && inPlace_ != nullptr) return GetInterface(static_cast<IInPlaceStage*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(iid, ppv);
}

InPlaceStep CTransformInputPin::PassInPlace(IMediaSample* sample, CStreamGate* joint) {
  CTransformInputPin* pin = this;
  for (;;) {
    const InPlaceStep step = pin->PassOne(sample, joint);
    if (step.gate == nullptr || step.next->Module() != &kStageModule) [[unlikely]] return step;
    // A stage of this module: its pin as this code made it, called directly.
    pin = static_cast<CTransformInputPin*>(step.next);
    joint = step.gate;
  }
}

// Inline in PassInPlace's loop: a stage's registers are then saved once per run, not per stage.
// The usual way through falls straight on to the transform and the return.
__attribute__((always_inline)) inline InPlaceStep CTransformInputPin::PassOne(IMediaSample* sample,
                                                                              CStreamGate* joint) {
  CStreamGate* gate = owner_->StreamGate();
  if (!gate->TryPass()) [[unlikely]] {
    const HRESULT hr = ReceiveWaiting(sample);
    joint->EndPass();
    return InPlaceStep::Done(hr);
  }
  joint->EndPass();
  // CBaseInputPin::Receive, its checks known to be the base's on this final class.
  HRESULT hr = sample != nullptr ? CheckStreaming() : E_POINTER;
  if (hr != S_OK) [[unlikely]] {
    gate->EndPass();
    return InPlaceStep::Done(hr);
  }
  // The next joint's Receive as far as its route, before the transform rather than after: the
  // next stage is then found while the effect works on the block, not after it. A read-only block
  // goes on as a copy delivered inside the transform, so it leaves the joint alone.
  CTransformOutputPin* out = inPlace_->Output();
  InPlaceRoute* route = out->Route();
  IInPlaceStage* next = nullptr;
  if (route != nullptr && !IsReadOnly() && route->gate->TryPass()) [[likely]] {
    next = route->stage.load(std::memory_order_acquire);
    if (next == nullptr) [[unlikely]] route->gate->EndPass();
  }
  bool deliver = false;
  hr = inPlace_->Pass(sample, &deliver);
  if (next != nullptr && deliver) [[likely]] {
    gate->EndPass();
    return InPlaceStep::Go(route->gate, next);
  }
  if (next != nullptr) route->gate->EndPass();
  if (deliver) hr = out->Deliver(sample);
  gate->EndPass();
  return InPlaceStep::Done(hr);
}

HRESULT CTransformInputPin::ReceiveWaiting(IMediaSample* sample) {
  CStreamGatePass pass(owner_->StreamGate());
  return Forward(sample);
}

HRESULT CTransformInputPin::EndOfStream() {
  CStreamGatePass pass(owner_->StreamGate());
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return owner_->EndOfStream();
}

HRESULT CTransformInputPin::BeginFlush() {
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return owner_->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  HRESULT hr = owner_->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return owner_->Output()->IsConnected() ? owner_->Output()->DeliverNewSegment(start, stop, rate) : S_OK;
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
  return SUCCEEDED(hr) ? owner_->SetInputType(&m_mt) : hr;
}

HRESULT CTransformInputPin::BreakConnect() {
  owner_->SetInputType(nullptr);
  return CBaseInputPin::BreakConnect();
}

CTransformOutputPin::CTransformOutputPin(CTransformBase* filter, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("transform output", filter, lock, hr, u"Out"), owner_(filter) {}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type) {
  if (!owner_->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return owner_->CheckOutputType(type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type) {
  if (!owner_->Input()->IsConnected()) return E_UNEXPECTED;
  return owner_->GetOutputType(position, type);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return owner_->DecideBufferSize(allocator, request);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type) {
  HRESULT hr = CBaseOutputPin::SetMediaType(type);
  return SUCCEEDED(hr) ? owner_->SetOutputType(type) : hr;
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
  if (FAILED(hr)) return hr;
  // Connections change only while the filter is stopped, so no block reads joint_ meanwhile.
  IInPlaceJoint* joint = nullptr;
  if (FAILED(receivePin->QueryInterface(IID_IInPlaceJoint, reinterpret_cast<void**>(&joint)))) joint = nullptr;
  if (joint_ != nullptr) joint_->Release();
  joint_ = joint;
  route_ = joint != nullptr ? joint->Route() : nullptr;
  return S_OK;
}

HRESULT CTransformOutputPin::BreakConnect() {
  route_ = nullptr;
  if (joint_ != nullptr) {
    joint_->Release();
    joint_ = nullptr;
  }
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformBase::CheckOutputType(const CMediaType* type) {
  return *type == input_.CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTransformBase::GetOutputType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = input_.CurrentMediaType();
  return S_OK;
}

HRESULT CTransformBase::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // Buffers as large as the upstream ones, so a copied sample always fits.
  ALLOCATOR_PROPERTIES up{};
  IMemAllocator* in = nullptr;
  if (SUCCEEDED(input_.GetAllocator(&in)) && in != nullptr) {
    in->GetProperties(&up);
    in->Release();
  }
  request->cBuffers = std::max<LONG>({request->cBuffers, up.cBuffers, 1});
  request->cbBuffer = std::max<LONG>({request->cbBuffer, up.cbBuffer, 4096});
  if (request->cbAlign <= 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// ---- filters ----

CTransformBase::CTransformBase(const char* name, IUnknown* outer, REFCLSID clsid, kv::ModuleLockCount* module)
    : CBaseFilter(name, outer, &filterLock_, clsid),
      module_(module),
      input_(this, &filterLock_, &pinResult_),
      output_(this, &filterLock_, &pinResult_) {}

CTransformBase::~CTransformBase() = default;

CBasePin* CTransformBase::GetPin(int n) {
  if (n == 0) return &input_;
  if (n == 1) return &output_;
  return nullptr;
}

HRESULT CTransformBase::Pause() {
  CAutoLock lock(&filterLock_);
  if (m_State == State_Stopped) {
    CStreamGateClosed stream(&stream_);
    HRESULT hr = StartStreaming();
    if (FAILED(hr)) return hr;
  }
  return CBaseFilter::Pause();
}

HRESULT CTransformBase::Stop() {
  CAutoLock lock(&filterLock_);
  HRESULT hr = CBaseFilter::Stop();
  CStreamGateClosed stream(&stream_);
  StopStreaming();
  return hr;
}

HRESULT CTransformBase::BeginFlush() { return output_.IsConnected() ? output_.DeliverBeginFlush() : S_OK; }
HRESULT CTransformBase::EndFlush() { return output_.IsConnected() ? output_.DeliverEndFlush() : S_OK; }

CInPlaceTransformFilter::CInPlaceTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid,
                                                 kv::ModuleLockCount* module)
    : CTransformBase(name, outer, clsid, module) {
  Input()->inPlace_ = this;
}

inline HRESULT CInPlaceTransformFilter::Pass(IMediaSample* sample, bool* deliver) {
  if (Input()->IsReadOnly()) return ReceiveCopy(sample);
  HRESULT hr = Transform(sample);
  if (FAILED(hr)) return hr;
  // S_FALSE: the filter keeps this sample back.
  if (hr == S_FALSE) return S_OK;
  *deliver = true;
  return S_OK;
}

HRESULT CInPlaceTransformFilter::Receive(IMediaSample* sample) {
  bool deliver = false;
  const HRESULT hr = Pass(sample, &deliver);
  return deliver ? Output()->Deliver(sample) : hr;
}

HRESULT CInPlaceTransformFilter::ReceiveCopy(IMediaSample* sample) {
  IMediaSample* out = nullptr;
  HRESULT hr = Output()->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  LONG len = sample->GetActualDataLength();
  sample->GetPointer(&src);
  out->GetPointer(&dst);
  if (len > out->GetSize()) {
    out->Release();
    return VFW_E_BUFFER_OVERFLOW;
  }
  std::memcpy(dst, src, size_t(len));
  out->SetActualDataLength(len);
  REFERENCE_TIME s = 0, e = 0;
  if (SUCCEEDED(sample->GetTime(&s, &e))) out->SetTime(&s, &e);
  out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  hr = Transform(out);
  if (hr == S_OK) hr = Output()->Deliver(out);
  if (hr == S_FALSE) hr = S_OK;
  out->Release();
  return hr;
}

HRESULT CCopyTransformFilter::CheckOutputType(const CMediaType* type) {
  return CheckTransform(&Input()->CurrentMediaType(), type);
}

HRESULT CCopyTransformFilter::Receive(IMediaSample* sample) {
  IMediaSample* out = nullptr;
  HRESULT hr = Output()->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  REFERENCE_TIME s = 0, e = 0;
  if (SUCCEEDED(sample->GetTime(&s, &e))) out->SetTime(&s, &e);
  out->SetSyncPoint(sample->IsSyncPoint() == S_OK);
  out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  out->SetPreroll(sample->IsPreroll() == S_OK);
  hr = Transform(sample, out);
  if (hr == S_OK) hr = Output()->Deliver(out);
  if (hr == S_FALSE) hr = S_OK;
  out->Release();
  return hr;
}

// ---- stored state ----

HRESULT CPersistStream::WriteVersion(IStream* stream, DWORD version) {
  char digits[13];
  std::snprintf(digits, sizeof digits, "%011u ", unsigned(version % 100000000000ull));
  char16_t wide[12];
  for (int i = 0; i < 12; ++i) wide[i] = char16_t(digits[i]);
  ULONG written = 0;
  HRESULT hr = stream->Write(wide, sizeof wide, &written);
  if (FAILED(hr)) return hr;
  return written == sizeof wide ? S_OK : STG_E_CANTSAVE;
}

HRESULT CPersistStream::ReadVersion(IStream* stream, DWORD* version) {
  char16_t wide[12];
  ULONG read = 0;
  HRESULT hr = stream->Read(wide, sizeof wide, &read);
  if (FAILED(hr)) return hr;
  if (read != sizeof wide || wide[11] != u' ') return E_FAIL;
  unsigned long long v = 0;
  for (int i = 0; i < 11; ++i) {
    if (wide[i] < u'0' || wide[i] > u'9') return E_FAIL;
    v = v * 10 + unsigned(wide[i] - u'0');
  }
  if (v > 0xFFFFFFFFull) return E_FAIL;
  *version = DWORD(v);
  return S_OK;
}

HRESULT CPersistStream::Load(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  HRESULT hr = ReadVersion(stream, &fileVersion_);
  if (FAILED(hr)) return hr;
  hr = ReadFromStream(stream);
  if (SUCCEEDED(hr)) dirty_ = false;
  return hr;
}

HRESULT CPersistStream::Save(IStream* stream, BOOL clearDirty) {
  if (stream == nullptr) return E_POINTER;
  HRESULT hr = WriteVersion(stream, GetSoftwareVersion());
  if (FAILED(hr)) return hr;
  hr = WriteToStream(stream);
  if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
  return hr;
}

HRESULT CPersistStream::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  size->QuadPart = kVersionBytes + SizeMax();
  return S_OK;
}

// ---- media object ----

CMediaObjectBase::~CMediaObjectBase() {
  if (pending_ != nullptr) pending_->Release();
}

HRESULT CMediaObjectBase::GetStreamCount(DWORD* inputs, DWORD* outputs) {
  if (inputs == nullptr || outputs == nullptr) return E_POINTER;
  *inputs = *outputs = 1;
  return S_OK;
}

HRESULT CMediaObjectBase::GetInputStreamInfo(DWORD stream, DWORD* flags) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (flags == nullptr) return E_POINTER;
  *flags = DMO_INPUT_STREAMF_WHOLE_SAMPLES | DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE;
  return S_OK;
}

HRESULT CMediaObjectBase::GetOutputStreamInfo(DWORD stream, DWORD* flags) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (flags == nullptr) return E_POINTER;
  *flags = DMO_OUTPUT_STREAMF_WHOLE_SAMPLES | DMO_OUTPUT_STREAMF_FIXED_SAMPLE_SIZE;
  return S_OK;
}

HRESULT CMediaObjectBase::GetInputType(DWORD stream, DWORD, DMO_MEDIA_TYPE*) {
  // Any float layout: the object offers no preferred type.
  return stream != 0 ? DMO_E_INVALIDSTREAMINDEX : DMO_E_NO_MORE_ITEMS;
}

HRESULT CMediaObjectBase::GetOutputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  CAutoLock lock(&lock_);
  if (inType_ == nullptr || index > 0) return DMO_E_NO_MORE_ITEMS;
  if (type == nullptr) return S_OK;
  return CopyMediaType(type, inType_.get());
}

HRESULT CMediaObjectBase::SetInputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  CAutoLock lock(&lock_);
  if (flags & DMO_SET_TYPEF_CLEAR) {
    inType_.reset();
    prepared_ = false;
    return S_OK;
  }
  WORD ch = 0;
  DWORD rate = 0;
  if (!IsFloatAudio(type, &ch, &rate) || !AcceptsChannels(ch)) return DMO_E_TYPE_NOT_ACCEPTED;
  if (outType_ != nullptr && !(*outType_ == CMediaType(*type))) return DMO_E_TYPE_NOT_ACCEPTED;
  if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
  inType_ = std::make_unique<CMediaType>(*type);
  channels_ = ch;
  rate_ = rate;
  prepared_ = false;
  return S_OK;
}

HRESULT CMediaObjectBase::SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  CAutoLock lock(&lock_);
  if (flags & DMO_SET_TYPEF_CLEAR) {
    outType_.reset();
    prepared_ = false;
    return S_OK;
  }
  WORD ch = 0;
  if (!IsFloatAudio(type, &ch, nullptr) || !AcceptsChannels(ch)) return DMO_E_TYPE_NOT_ACCEPTED;
  if (inType_ != nullptr && !(*inType_ == CMediaType(*type))) return DMO_E_TYPE_NOT_ACCEPTED;
  if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
  outType_ = std::make_unique<CMediaType>(*type);
  prepared_ = false;
  return S_OK;
}

HRESULT CMediaObjectBase::GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (type == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  return inType_ == nullptr ? DMO_E_TYPE_NOT_SET : CopyMediaType(type, inType_.get());
}

HRESULT CMediaObjectBase::GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (type == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  return outType_ == nullptr ? DMO_E_TYPE_NOT_SET : CopyMediaType(type, outType_.get());
}

HRESULT CMediaObjectBase::GetInputSizeInfo(DWORD stream, DWORD* size, DWORD* maxLookahead, DWORD* alignment) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (size == nullptr || maxLookahead == nullptr || alignment == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  if (inType_ == nullptr) return DMO_E_TYPE_NOT_SET;
  *size = channels_ * 4u;
  *maxLookahead = 0;
  *alignment = 1;
  return S_OK;
}

HRESULT CMediaObjectBase::GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (size == nullptr || alignment == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  if (outType_ == nullptr) return DMO_E_TYPE_NOT_SET;
  *size = channels_ * 4u;
  *alignment = 1;
  return S_OK;
}

HRESULT CMediaObjectBase::GetInputMaxLatency(DWORD, REFERENCE_TIME*) { return E_NOTIMPL; }
HRESULT CMediaObjectBase::SetInputMaxLatency(DWORD, REFERENCE_TIME) { return E_NOTIMPL; }

HRESULT CMediaObjectBase::Flush() {
  CAutoLock lock(&lock_);
  if (pending_ != nullptr) pending_->Release();
  pending_ = nullptr;
  pendingUsed_ = 0;
  draining_ = false;
  tailLeft_ = 0;
  if (TypesSet()) {
    HRESULT hr = Prepare(channels_, rate_);
    prepared_ = SUCCEEDED(hr);
    return hr;
  }
  return S_OK;
}

HRESULT CMediaObjectBase::Discontinuity(DWORD stream) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  CAutoLock lock(&lock_);
  if (!TypesSet()) return DMO_E_TYPE_NOT_SET;
  if (!draining_) {
    draining_ = true;
    tailLeft_ = TailFrames();
  }
  return S_OK;
}

HRESULT CMediaObjectBase::AllocateStreamingResources() {
  CAutoLock lock(&lock_);
  if (!TypesSet()) return DMO_E_TYPE_NOT_SET;
  if (prepared_) return S_OK;
  HRESULT hr = Prepare(channels_, rate_);
  prepared_ = SUCCEEDED(hr);
  return hr;
}

HRESULT CMediaObjectBase::FreeStreamingResources() {
  CAutoLock lock(&lock_);
  if (pending_ != nullptr) pending_->Release();
  pending_ = nullptr;
  draining_ = false;
  tailLeft_ = 0;
  prepared_ = false;
  return S_OK;
}

HRESULT CMediaObjectBase::GetInputStatus(DWORD stream, DWORD* flags) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (flags == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  *flags = (pending_ == nullptr && !(draining_ && tailLeft_ > 0)) ? DMO_INPUT_STATUSF_ACCEPT_DATA : 0;
  return S_OK;
}

HRESULT CMediaObjectBase::ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME timestamp,
                                       REFERENCE_TIME) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (buffer == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  if (!TypesSet()) return DMO_E_TYPE_NOT_SET;
  if (pending_ != nullptr || (draining_ && tailLeft_ > 0)) return DMO_E_NOTACCEPTING;
  if (!prepared_) {
    HRESULT hr = Prepare(channels_, rate_);
    if (FAILED(hr)) return hr;
    prepared_ = true;
  }
  BYTE* data = nullptr;
  DWORD len = 0;
  HRESULT hr = buffer->GetBufferAndLength(&data, &len);
  if (FAILED(hr)) return hr;
  if (len == 0) return S_FALSE;
  draining_ = false;
  pending_ = buffer;
  pending_->AddRef();
  pendingUsed_ = 0;
  if (flags & DMO_INPUT_DATA_BUFFERF_TIME) nextTime_ = timestamp;
  pendingTime_ = nextTime_;
  return S_OK;
}

HRESULT CMediaObjectBase::ProcessOutput(DWORD, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* status) {
  if (count != 1 || buffers == nullptr) return E_INVALIDARG;
  if (status != nullptr) *status = 0;
  CAutoLock lock(&lock_);
  DMO_OUTPUT_DATA_BUFFER& ob = buffers[0];
  ob.dwStatus = 0;
  if (!TypesSet()) return DMO_E_TYPE_NOT_SET;
  if (pending_ == nullptr && !(draining_ && tailLeft_ > 0)) return S_FALSE;
  if (ob.pBuffer == nullptr) return E_POINTER;
  BYTE* out = nullptr;
  DWORD outLen = 0, outMax = 0;
  HRESULT hr = ob.pBuffer->GetBufferAndLength(&out, &outLen);
  if (SUCCEEDED(hr)) hr = ob.pBuffer->GetMaxLength(&outMax);
  if (FAILED(hr)) return hr;
  DWORD block = channels_ * 4u;
  DWORD room = (outMax - std::min(outLen, outMax)) / block;
  if (room == 0) {
    ob.dwStatus = DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    return S_OK;
  }
  float* dst = reinterpret_cast<float*>(out + outLen);
  REFERENCE_TIME start = nextTime_;
  DWORD frames = 0;
  if (pending_ != nullptr) {
    BYTE* in = nullptr;
    DWORD inLen = 0;
    pending_->GetBufferAndLength(&in, &inLen);
    frames = std::min(room, (inLen - pendingUsed_) / block);
    Process(reinterpret_cast<const float*>(in + pendingUsed_), dst, frames, start);
    pendingUsed_ += frames * block;
    if ((inLen - pendingUsed_) < block) {
      pending_->Release();
      pending_ = nullptr;
    }
  } else {
    frames = std::min(room, tailLeft_);
    Process(nullptr, dst, frames, start);
    tailLeft_ -= frames;
  }
  nextTime_ += REFERENCE_TIME(frames) * kUnitsPerSecond / rate_;
  ob.pBuffer->SetLength(outLen + frames * block);
  ob.dwStatus = DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
  ob.rtTimestamp = start;
  ob.rtTimelength = nextTime_ - start;
  if (pending_ != nullptr || (draining_ && tailLeft_ > 0)) ob.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
  return S_OK;
}

HRESULT CMediaObjectBase::Lock(LONG lock) {
  if (lock)
    lock_.Lock();
  else
    lock_.Unlock();
  return S_OK;
}

// ---- parameters ----

ParamSet::ParamSet(std::vector<MP_PARAMINFO> infos)
    : infos_(std::move(infos)), envelopes_(infos_.size()), flat_(new std::atomic<std::uint64_t>[infos_.size()]) {
  for (const auto& i : infos_) values_.push_back(i.mpdNeutralValue);
  for (DWORD i = 0; i < Count(); ++i) Publish(i);
}

void ParamSet::Publish(DWORD i) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &values_[i], sizeof bits);
  const std::uint64_t word = bits | (envelopes_[i].empty() ? 0 : std::uint64_t{1} << 32);
  flat_[i].store(word, std::memory_order_release);
}

float ParamSet::ValueAt(DWORD i, REFERENCE_TIME t) const {
  const auto& env = envelopes_[i];
  const MP_ENVELOPE_SEGMENT* before = nullptr;
  for (const auto& s : env) {
    if (t >= s.rtStart && t < s.rtEnd) {
      if (s.iCurve == MP_CURVE_LINEAR && s.rtEnd > s.rtStart)
        return s.valStart + float(double(s.valEnd - s.valStart) * double(t - s.rtStart) / double(s.rtEnd - s.rtStart));
      return s.iCurve == MP_CURVE_JUMP ? s.valEnd : s.valStart;
    }
    if (s.rtEnd <= t && (before == nullptr || s.rtEnd >= before->rtEnd)) before = &s;
  }
  return before != nullptr ? before->valEnd : values_[i];
}

HRESULT ParamSet::GetParam(DWORD i, MP_DATA* v) {
  if (v == nullptr) return E_POINTER;
  if (i >= Count()) return E_INVALIDARG;
  *v = values_[i];
  return S_OK;
}

HRESULT ParamSet::SetParam(DWORD i, MP_DATA v) {
  if (i >= Count()) return E_INVALIDARG;
  values_[i] = std::clamp(v, infos_[i].mpdMinValue, infos_[i].mpdMaxValue);
  Publish(i);
  return S_OK;
}

HRESULT ParamSet::AddEnvelope(DWORD i, DWORD count, MP_ENVELOPE_SEGMENT* segments) {
  if (i >= Count() && i != kMpAllParams) return E_INVALIDARG;
  if (count != 0 && segments == nullptr) return E_POINTER;
  for (DWORD k = 0; k < count; ++k) {
    if (segments[k].rtEnd < segments[k].rtStart) return E_INVALIDARG;
    if (i != kMpAllParams && (DWORD(segments[k].iCurve) & infos_[i].mopCaps) == 0) return E_INVALIDARG;
  }
  for (DWORD p = 0; p < Count(); ++p) {
    if (i != kMpAllParams && p != i) continue;
    for (DWORD k = 0; k < count; ++k) {
      MP_ENVELOPE_SEGMENT s = segments[k];
      s.valStart = std::clamp(s.valStart, infos_[p].mpdMinValue, infos_[p].mpdMaxValue);
      s.valEnd = std::clamp(s.valEnd, infos_[p].mpdMinValue, infos_[p].mpdMaxValue);
      envelopes_[p].push_back(s);
    }
    Publish(p);
  }
  return S_OK;
}

HRESULT ParamSet::FlushEnvelope(DWORD i, REFERENCE_TIME start, REFERENCE_TIME end) {
  if (i >= Count() && i != kMpAllParams) return E_INVALIDARG;
  for (DWORD p = 0; p < Count(); ++p) {
    if (i != kMpAllParams && p != i) continue;
    auto& env = envelopes_[p];
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const MP_ENVELOPE_SEGMENT& s) { return s.rtStart < end && s.rtEnd > start; }),
              env.end());
    Publish(p);
  }
  return S_OK;
}

HRESULT ParamSet::SetTimeFormat(GUID format, MP_TIMEDATA) {
  return format == GUID_TIME_REFERENCE ? S_OK : E_INVALIDARG;
}

HRESULT ParamSet::GetParamCount(DWORD* n) {
  if (n == nullptr) return E_POINTER;
  *n = Count();
  return S_OK;
}

HRESULT ParamSet::GetParamInfo(DWORD i, MP_PARAMINFO* info) {
  if (info == nullptr) return E_POINTER;
  if (i >= Count()) return E_INVALIDARG;
  *info = infos_[i];
  return S_OK;
}

HRESULT ParamSet::GetParamText(DWORD i, WCHAR** text) {
  if (text == nullptr) return E_POINTER;
  if (i >= Count()) return E_INVALIDARG;
  // Label, unit, then (for enumerations) nothing more: two terminated strings and a final zero.
  std::u16string label(infos_[i].szLabel), unit(infos_[i].szUnitText);
  size_t n = label.size() + 1 + unit.size() + 1 + 1;
  auto* out = static_cast<WCHAR*>(CoTaskMemAlloc(n * sizeof(WCHAR)));
  if (out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(out, label.c_str(), (label.size() + 1) * sizeof(WCHAR));
  std::memcpy(out + label.size() + 1, unit.c_str(), (unit.size() + 1) * sizeof(WCHAR));
  out[n - 1] = 0;
  *text = out;
  return S_OK;
}

HRESULT ParamSet::GetNumTimeFormats(DWORD* n) {
  if (n == nullptr) return E_POINTER;
  *n = 1;
  return S_OK;
}

HRESULT ParamSet::GetSupportedTimeFormat(DWORD i, GUID* format) {
  if (format == nullptr) return E_POINTER;
  if (i != 0) return E_INVALIDARG;
  *format = GUID_TIME_REFERENCE;
  return S_OK;
}

HRESULT ParamSet::GetCurrentTimeFormat(GUID* format, MP_TIMEDATA* data) {
  if (format == nullptr || data == nullptr) return E_POINTER;
  *format = GUID_TIME_REFERENCE;
  *data = 0;
  return S_OK;
}

}  // namespace kv::plugin
