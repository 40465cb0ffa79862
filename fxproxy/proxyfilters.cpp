#include "fxproxy/proxyfilters.h"

#include <xmmintrin.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/win/clock.h"

namespace kv::dxpx {

namespace {

const REGPINTYPES kAudioAny{&MEDIATYPE_Audio, &GUID_NULL};
const REGFILTERPINS kPins[2] = {{u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &kAudioAny},
                                {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &kAudioAny}};

LONGLONG Counter() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}  // namespace

const REGFILTERPINS* SetupPins() { return kPins; }
REGFILTER2 SetupRecord() { return REGFILTER2{1, kProxyMerit, 2, kPins}; }

void MaskFloatExceptions() {
  // Writing the control word stalls the pipeline; it is nearly always masked already.
  const unsigned csr = _mm_getcsr();
  if ((csr & _MM_MASK_MASK) != _MM_MASK_MASK) _mm_setcsr(csr | _MM_MASK_MASK);
}

// ---- what every proxy shares ----

ProxyCore::~ProxyCore() {
  if (process_ != nullptr) process_->Release();
}

HRESULT ProxyCore::MakeProcess() {
  IUnknown* object = factory_->CreateObject();
  if (object == nullptr) return E_OUTOFMEMORY;
  object->AddRef();
  HRESULT hr = object->QueryInterface(IID_IPlugInProcess, reinterpret_cast<void**>(&process_));
  if (FAILED(hr)) process_ = nullptr;
  object->Release();
  return hr;
}

HRESULT ProxyCore::QueryProxy(REFIID iid, void** ppv, HRESULT (*base)(void*, REFIID, void**), void* self) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IUnknown* mine = nullptr;
  if (iid == IID_ISpecifyPropertyPages) mine = static_cast<ISpecifyPropertyPages*>(this);
  else if (iid == IID_IPersistStream) mine = static_cast<IPersistStream*>(this);
  else if (iid == IID_IPlugInTiming) mine = static_cast<IPlugInTiming*>(this);
  else if (iid == IID_IAMovieSetup) mine = static_cast<IAMovieSetup*>(this);
  if (mine != nullptr) {
    mine->AddRef();
    *ppv = mine;
    return S_OK;
  }
  HRESULT hr = base(self, iid, ppv);
  if (hr != E_NOINTERFACE || process_ == nullptr) return hr;
  return process_->QueryInterface(iid, ppv);
}

HRESULT ProxyCore::GetPages(CAUUID* pages) {
  if (process_ == nullptr) return E_UNEXPECTED;
  return process_->GetPages(pages);
}

BOOL ProxyCore::EnableTiming(BOOL on) {
  const LONG want = on ? 1 : 0;
  if (want == (timing_ != 0 ? 1 : 0)) return timing_ != 0;
  if (!on) {
    timing_ = 0;
    return FALSE;
  }
  LARGE_INTEGER frequency{};
  timing_ = QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 ? 1 : 0;
  frequency_ = frequency.QuadPart;
  return timing_ != 0;
}

void ProxyCore::ResetTiming() {
  ticks_ = 0;
  frames_ = 0;
}

double ProxyCore::GetLoad() {
  if (frames_ == 0 || rate_ == 0 || frequency_ == 0) return 0.0;
  return (double(ticks_) / double(frequency_)) / (double(frames_) / double(rate_));
}

LONGLONG ProxyCore::TimingStart() const { return timing_ != 0 ? Counter() : 0; }

void ProxyCore::TimingEnd(LONGLONG started, LONG frames) {
  if (timing_ == 0) return;
  ticks_ += Counter() - started;
  frames_ += frames;
}

HRESULT ProxyCore::Register() {
  IFilterMapper* mapper = nullptr;
  HRESULT hr = CreateFilterMapper(&mapper);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper2 = nullptr;
  hr = mapper->QueryInterface(IID_IFilterMapper2, reinterpret_cast<void**>(&mapper2));
  mapper->Release();
  if (FAILED(hr)) return hr;
  const REGFILTER2 rf2 = SetupRecord();
  hr = mapper2->RegisterFilter(*factory_->GetClassID(), factory_->GetName(), nullptr, nullptr, nullptr, &rf2);
  mapper2->Release();
  return hr;
}

HRESULT ProxyCore::Unregister() {
  IFilterMapper* mapper = nullptr;
  HRESULT hr = CreateFilterMapper(&mapper);
  if (FAILED(hr)) return hr;
  hr = mapper->UnregisterFilter(*factory_->GetClassID());
  mapper->Release();
  return hr;
}

HRESULT ProxyCore::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = *factory_->GetClassID();
  return S_OK;
}

ULONG ProxyCore::SizeMax() {
  if (process_ == nullptr) return 0;
  const int size = process_->GetStateSize();
  return size > 0 ? ULONG(size) : 0;
}

HRESULT ProxyCore::WriteToStream(IStream* stream) {
  if (process_ == nullptr) return E_UNEXPECTED;
  const int size = process_->GetStateSize();
  if (size <= 0) return S_OK;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size_t(size)]);
  if (buffer == nullptr) return E_OUTOFMEMORY;
  if (!process_->SaveState(buffer.get(), size)) return E_FAIL;
  ULONG written = 0;
  HRESULT hr = stream->Write(buffer.get(), ULONG(size), &written);
  if (FAILED(hr)) return hr;
  return written == ULONG(size) ? S_OK : STG_E_CANTSAVE;
}

HRESULT ProxyCore::ReadFromStream(IStream* stream) {
  if (process_ == nullptr) return E_UNEXPECTED;
  const int size = process_->GetStateSize();
  // The stored form has no length of its own: a stream whose rest is not the size the plug-in
  // wants now holds another version's state, which the plug-in never gets to read.
  STATSTG stat{};
  ULARGE_INTEGER at{};
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at)) &&
      stat.cbSize.QuadPart >= at.QuadPart) {
    if (stat.cbSize.QuadPart - at.QuadPart != ULONGLONG(size > 0 ? size : 0)) return E_FAIL;
  }
  if (size <= 0) return S_OK;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size_t(size)]);
  if (buffer == nullptr) return E_OUTOFMEMORY;
  ULONG read = 0;
  HRESULT hr = stream->Read(buffer.get(), ULONG(size), &read);
  if (FAILED(hr)) return hr;
  if (read != ULONG(size)) return E_FAIL;
  return process_->LoadState(buffer.get(), size) ? S_OK : E_FAIL;
}

bool ProxyCore::FormatOf(const CMediaType* type, WAVEFORMATEX* format) {
  if (type == nullptr || *type->Type() != MEDIATYPE_Audio || type->Format() == nullptr || type->FormatLength() < 16)
    return false;
  // A 16-byte block has no extra size: the plug-in reads a whole record all the same.
  *format = WAVEFORMATEX{};
  std::memcpy(format, type->Format(), std::min<size_t>(type->FormatLength(), sizeof *format));
  if (type->FormatLength() < sizeof *format) format->cbSize = 0;
  return true;
}

HRESULT ProxyCore::CheckInput(const CMediaType* type) {
  WAVEFORMATEX format;
  if (type->IsTemporalCompressed() || !FormatOf(type, &format) || process_ == nullptr) return E_INVALIDARG;
  return process_->AcceptsInput(&format) ? S_OK : E_INVALIDARG;
}

HRESULT ProxyCore::SetInput(const CMediaType* type) {
  if (type == nullptr) return S_OK;  // the connection went
  WAVEFORMATEX format;
  if (!FormatOf(type, &format) || process_ == nullptr || !process_->SetInputFormat(&format)) return E_INVALIDARG;
  RecordFormat(format);
  return S_OK;
}

HRESULT ProxyCore::Begin() {
  MaskFloatExceptions();
  if (process_->BeginProcessing()) return S_OK;
  Abort(E_FAIL);
  return E_FAIL;
}

HRESULT ProxyCore::End() {
  if (process_->EndProcessing()) return S_OK;
  Abort(E_FAIL);
  return E_FAIL;
}

// ---- in-place ----

CInPlaceProxyFilter::CInPlaceProxyFilter(IPlugInFactory* factory, Library* library, IUnknown* outer, HRESULT* hr)
    : CInPlaceTransformFilter("Plug-In Filter", outer, *factory->GetClassID(), library->Locks()),
      ProxyCore(factory, this) {
  *hr = MakeProcess();
}

CInPlaceProxyFilter::~CInPlaceProxyFilter() {
  if (timed_ != nullptr) timed_->Release();
}

IUnknown* CInPlaceProxyFilter::CreateInstance(int slot, Library* library, IUnknown* outer, HRESULT* hr) {
  IPlugInFactory* factory = library->Factory(kInPlaceTable, slot);
  if (factory == nullptr) {
    *hr = E_UNEXPECTED;
    return nullptr;
  }
  *hr = S_OK;
  return FinishCreation(new (std::nothrow) CInPlaceProxyFilter(factory, library, outer, hr), hr);
}

HRESULT CInPlaceProxyFilter::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  return QueryProxy(
      iid, ppv,
      [](void* self, REFIID i, void** p) {
        return static_cast<CInPlaceProxyFilter*>(self)->CInPlaceTransformFilter::NonDelegatingQueryInterface(i, p);
      },
      this);
}

HRESULT CInPlaceProxyFilter::StartStreaming() {
  if (timed_ == nullptr &&
      FAILED(process_->QueryInterface(IID_IPlugInProcessTimed, reinterpret_cast<void**>(&timed_))))
    timed_ = nullptr;
  return Begin();
}

HRESULT CInPlaceProxyFilter::StopStreaming() {
  const HRESULT hr = End();
  if (timed_ != nullptr) timed_->Release();
  timed_ = nullptr;
  return hr;
}

HRESULT CInPlaceProxyFilter::BeginFlush() {
  StopStreaming();
  return CInPlaceTransformFilter::BeginFlush();
}

HRESULT CInPlaceProxyFilter::EndFlush() {
  StartStreaming();
  return CInPlaceTransformFilter::EndFlush();
}

LONGLONG ProxyCore::SamplePosition(REFERENCE_TIME start) const {
  // Rounded to the nearest sample; the wide form only for times beyond any project's.
  LONGLONG scaled = 0;
  if (!__builtin_mul_overflow(LONGLONG(rate_), start, &scaled) && scaled <= INT64_MAX - 5000000)
    return (scaled + 5000000) / 10000000;
  return LONGLONG((static_cast<__int128>(rate_) * start + 5000000) / 10000000);
}

HRESULT CInPlaceProxyFilter::Transform(IMediaSample* sample) {
  const LONG frames = Frames(sample->GetActualDataLength());
  BYTE* buffer = nullptr;
  HRESULT hr = sample->GetPointer(&buffer);
  if (FAILED(hr)) return hr;
  const LONGLONG started = TimingStart();
  MaskFloatExceptions();
  REFERENCE_TIME start = 0, end = 0;
  BOOL ok;
  if (timed_ != nullptr && SUCCEEDED(sample->GetTime(&start, &end))) {
    ok = timed_->ProcessTimed(SamplePosition(start), buffer, frames);
  } else {
    ok = InPlace()->Process(buffer, frames);
  }
  TimingEnd(started, frames);
  if (!ok) {
    Abort(E_FAIL);
    return E_FAIL;
  }
  return S_OK;
}

namespace {

// Draws the plug-in's tail into output buffers until it says it is done, then ends the stream.
template <class TailFn>
HRESULT DrawTail(CBaseOutputPin* output, DWORD blockAlign, TailFn tail) {
  HRESULT hr = S_OK;
  for (;;) {
    IMediaSample* sample = nullptr;
    hr = output->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) break;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    const LONG capacity = blockAlign != 0 ? sample->GetSize() / LONG(blockAlign) : 0;
    LONG written = capacity;
    const bool filled = tail(buffer, capacity, &written) != FALSE;
    if (filled) {
      if (written < 0 || written > capacity) written = capacity;
      sample->SetActualDataLength(written * LONG(blockAlign));
      hr = output->Deliver(sample);
    }
    sample->Release();
    if (!filled || FAILED(hr)) break;
  }
  const HRESULT ended = output->DeliverEndOfStream();
  return FAILED(hr) ? hr : ended;
}

}  // namespace

HRESULT CInPlaceProxyFilter::EndOfStream() {
  return DrawTail(Output(), blockAlign_, [this](BYTE* b, LONG c, LONG* w) { return process_->RenderTail(b, c, w); });
}

// ---- buffer-to-buffer and async ----

WAVEFORMATEX CConvertProxyFilter::Candidate(int n) {
  static constexpr DWORD kRates[4] = {11025, 22050, 44100, 48000};
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = (n % 8) < 4 ? 2 : 1;
  f.nSamplesPerSec = kRates[n % 4];
  f.wBitsPerSample = 16;
  f.nBlockAlign = WORD(f.wBitsPerSample / 8 * f.nChannels);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  f.cbSize = 0;
  return f;
}

CConvertProxyFilter::CConvertProxyFilter(IPlugInFactory* factory, Library* library, IUnknown* outer, HRESULT* hr,
                                         LONG buffers)
    : CCopyTransformFilter("Plug-In Filter", outer, *factory->GetClassID(), library->Locks()),
      ProxyCore(factory, this),
      buffers_(buffers) {
  accepted_.fill(-1);
  *hr = MakeProcess();
}

CConvertProxyFilter::~CConvertProxyFilter() = default;

HRESULT CConvertProxyFilter::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  return QueryProxy(
      iid, ppv,
      [](void* self, REFIID i, void** p) {
        return static_cast<CConvertProxyFilter*>(self)->CCopyTransformFilter::NonDelegatingQueryInterface(i, p);
      },
      this);
}

HRESULT CConvertProxyFilter::CheckTransform(const CMediaType* input, const CMediaType* output) {
  WAVEFORMATEX in, out;
  if (!FormatOf(input, &in) || !FormatOf(output, &out) || !Formats()->AcceptsPair(&in, &out)) return E_INVALIDARG;
  inputAlign_ = in.nBlockAlign;
  SetBlockAlign(out.nBlockAlign);
  return S_OK;
}

HRESULT CConvertProxyFilter::GetOutputType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position >= kCandidates) return VFW_S_NO_MORE_ITEMS;
  if (!listed_) {
    int n = 0;
    for (int c = 0; c < kCandidates; ++c) {
      WAVEFORMATEX f = Candidate(c);
      if (Formats()->AcceptsOutput(&f)) accepted_[size_t(n++)] = c;
    }
    listed_ = true;
  }
  if (accepted_[size_t(position)] < 0) return VFW_S_NO_MORE_ITEMS;
  const WAVEFORMATEX f = Candidate(accepted_[size_t(position)]);
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&GUID_NULL);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetTemporalCompression(FALSE);
  if (!mt.SetFormat(reinterpret_cast<const BYTE*>(&f), sizeof f)) return E_OUTOFMEMORY;
  *type = mt;
  return S_OK;
}

HRESULT CConvertProxyFilter::SetOutputType(const CMediaType* type) {
  WAVEFORMATEX format;
  if (!FormatOf(type, &format)) return E_INVALIDARG;
  RecordFormat(format);
  const CMediaType& in = Input()->CurrentMediaType();
  if (Input()->IsConnected() && Output()->IsConnected() && !(in == *type)) {
    if (IFilterGraph* graph = GetFilterGraph(); graph != nullptr) graph->Reconnect(Input());
  }
  return Formats()->SetOutputFormat(&format) ? S_OK : E_INVALIDARG;
}

HRESULT CConvertProxyFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!Input()->IsConnected() || allocator == nullptr || request == nullptr) return E_UNEXPECTED;
  IMemAllocator* in = nullptr;
  HRESULT hr = Input()->GetAllocator(&in);
  if (FAILED(hr) || in == nullptr) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES up{};
  in->GetProperties(&up);
  in->Release();
  const LONG inputFrames = inputAlign_ != 0 ? up.cbBuffer / LONG(inputAlign_) : 0;
  LONG outputFrames = 0;
  if (!Formats()->OutputFrames(inputFrames, &outputFrames) || outputFrames < 0) return E_FAIL;
  request->cbBuffer = LONG(blockAlign_) * outputFrames;
  request->cBuffers = buffers_;
  ALLOCATOR_PROPERTIES actual{};
  hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer >= request->cbBuffer && actual.cBuffers >= request->cBuffers ? S_OK : E_INVALIDARG;
}

HRESULT CConvertProxyFilter::BeginFlush() {
  StopStep();
  return CCopyTransformFilter::BeginFlush();
}

HRESULT CConvertProxyFilter::EndFlush() {
  StartStep();
  return CCopyTransformFilter::EndFlush();
}

IUnknown* CBufToBufProxyFilter::CreateInstance(int slot, Library* library, IUnknown* outer, HRESULT* hr) {
  IPlugInFactory* factory = library->Factory(kBufToBufTable, slot);
  if (factory == nullptr) {
    *hr = E_UNEXPECTED;
    return nullptr;
  }
  *hr = S_OK;
  return FinishCreation(new (std::nothrow) CBufToBufProxyFilter(factory, library, outer, hr, 1), hr);
}

HRESULT CBufToBufProxyFilter::StartStep() { return Begin(); }
HRESULT CBufToBufProxyFilter::StopStep() { return End(); }

HRESULT CBufToBufProxyFilter::Transform(IMediaSample* input, IMediaSample* output) {
  const LONG inputFrames = inputAlign_ != 0 ? input->GetActualDataLength() / LONG(inputAlign_) : 0;
  const LONG capacity = Frames(output->GetSize());
  BYTE* in = nullptr;
  BYTE* out = nullptr;
  input->GetPointer(&in);
  output->GetPointer(&out);
  const LONGLONG started = TimingStart();
  MaskFloatExceptions();
  LONG written = capacity;
  const BOOL ok = Buffers()->ProcessBuffers(in, inputFrames, out, capacity, &written);
  TimingEnd(started, inputFrames);
  if (!ok) {
    Abort(E_FAIL);
    return E_FAIL;
  }
  if (written < 0 || written > capacity) written = capacity;
  output->SetActualDataLength(written * LONG(blockAlign_));
  return S_OK;
}

HRESULT CBufToBufProxyFilter::EndOfStream() {
  return DrawTail(Output(), blockAlign_, [this](BYTE* b, LONG c, LONG* w) { return process_->RenderTail(b, c, w); });
}

IUnknown* CAsyncProxyFilter::CreateInstance(int slot, Library* library, IUnknown* outer, HRESULT* hr) {
  IPlugInFactory* factory = library->Factory(kAsyncTable, slot);
  if (factory == nullptr) {
    *hr = E_UNEXPECTED;
    return nullptr;
  }
  *hr = S_OK;
  return FinishCreation(new (std::nothrow) CAsyncProxyFilter(factory, library, outer, hr, 2), hr);
}

HRESULT CAsyncProxyFilter::StartStep() {
  Async()->SetOutputPin(this);
  return Begin();
}
HRESULT CAsyncProxyFilter::StopStep() { return End(); }

HRESULT CAsyncProxyFilter::Receive(IMediaSample* sample) {
  const LONGLONG started = TimingStart();
  const BOOL ok = Async()->Receive(sample);
  TimingEnd(started, Frames(sample->GetActualDataLength()));
  return ok ? S_OK : E_FAIL;
}

HRESULT CAsyncProxyFilter::EndOfStream() { return Async()->EndOfStream() ? S_OK : E_FAIL; }

HRESULT CAsyncProxyFilter::GetDeliveryBuffer(IMediaSample** sample) {
  if (sample == nullptr) return E_POINTER;
  return Output()->GetDeliveryBuffer(sample, nullptr, nullptr, 0);
}
HRESULT CAsyncProxyFilter::Deliver(IMediaSample* sample) { return Output()->Deliver(sample); }
HRESULT CAsyncProxyFilter::DeliverEndOfStream() { return Output()->DeliverEndOfStream(); }

}  // namespace kv::dxpx
