// The filters a host gets for an effect: one processing object of the plug-in presented as an
// audio transform filter with stored state, property pages and a processing-load meter.
#pragma once

#include <array>

#include "fxproxy/kvdxpx1.h"
#include "fxproxy/tables.h"
#include "platform/media/plugin/plugin_base.h"

namespace kv::dxpx {

constexpr DWORD kProxyMerit = MERIT_DO_NOT_USE;
// The one set-up record of every effect: "Input" and "Output", each of any audio.
const REGFILTERPINS* SetupPins();
REGFILTER2 SetupRecord();

// What the three proxies share besides their base filter.
class ProxyCore : public kv::plugin::CPersistStream, public ISpecifyPropertyPages, public IPlugInTiming, public IAMovieSetup {
 public:
  ProxyCore(IPlugInFactory* factory, CBaseFilter* filter) : factory_(factory), filter_(filter) {}
  ProxyCore(const ProxyCore&) = delete;
  ProxyCore& operator=(const ProxyCore&) = delete;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;
  // IPlugInTiming
  BOOL EnableTiming(BOOL on) override;
  void ResetTiming() override;
  double GetLoad() override;
  // IAMovieSetup: the set-up record with the filter's class id and name.
  HRESULT Register() override;
  HRESULT Unregister() override;
  // IPersist
  HRESULT GetClassID(CLSID* clsid) override;

 protected:
  ~ProxyCore();
  // Step 2 of construction: the plug-in's object and its IPlugInProcess.
  HRESULT MakeProcess();
  // The proxy's own interfaces, then the base filter's (through `base`), then the plug-in's.
  HRESULT QueryProxy(REFIID iid, void** ppv, HRESULT (*base)(void*, REFIID, void**), void* self);

  // CPersistStream
  HRESULT WriteToStream(IStream* stream) override;
  HRESULT ReadFromStream(IStream* stream) override;
  ULONG SizeMax() override;

  // A wave format block of a type, when the type is audio with at least 16 bytes of it.
  static bool FormatOf(const CMediaType* type, WAVEFORMATEX* format);
  // Streaming start and stop as the plug-in sees them; failures are told to the graph.
  HRESULT Begin();
  HRESULT End();
  void Abort(HRESULT hr) { filter_->NotifyEvent(EC_ERRORABORT, LONG_PTR(hr), 0); }
  void RecordFormat(const WAVEFORMATEX& format) {
    SetBlockAlign(format.nBlockAlign);
    rate_ = format.nSamplesPerSec;
  }
  void SetBlockAlign(DWORD align) {
    blockAlign_ = align;
    alignShift_ = align != 0 && (align & (align - 1)) == 0 ? __builtin_ctz(align) : -1;
  }
  // Whole frames in `bytes` of the recorded format (a division only for odd frame sizes: it is on
  // every block's way).
  LONG Frames(LONG bytes) const {
    if (alignShift_ >= 0) return bytes >> alignShift_;
    return blockAlign_ != 0 ? bytes / LONG(blockAlign_) : 0;
  }
  // A start time in samples of the recorded rate.
  LONGLONG SamplePosition(REFERENCE_TIME start) const;
  HRESULT CheckInput(const CMediaType* type);
  HRESULT SetInput(const CMediaType* type);

  // Timing around one call: the ticks spent and the frames counted while timing is on.
  LONGLONG TimingStart() const;
  void TimingEnd(LONGLONG started, LONG frames);

  IPlugInFactory* factory_;
  CBaseFilter* filter_;
  IPlugInProcess* process_ = nullptr;
  DWORD blockAlign_ = 0;
  DWORD rate_ = 0;
  int alignShift_ = -1;
  LONG timing_ = 0;
  LONGLONG frequency_ = 0;
  LONGLONG ticks_ = 0;
  LONGLONG frames_ = 0;
};

// In-place and synth effects: the plug-in processes each sample where it lies.
class CInPlaceProxyFilter final : public kv::plugin::CInPlaceTransformFilter, public ProxyCore {
 public:
  static IUnknown* CreateInstance(int slot, Library* library, IUnknown* outer, HRESULT* hr);
  ~CInPlaceProxyFilter() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  HRESULT GetClassID(CLSID* clsid) override { return ProxyCore::GetClassID(clsid); }

  HRESULT CheckInputType(const CMediaType* type) override { return CheckInput(type); }
  HRESULT SetInputType(const CMediaType* type) override { return SetInput(type); }
  HRESULT Transform(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CInPlaceProxyFilter(IPlugInFactory* factory, Library* library, IUnknown* outer, HRESULT* hr);
  IPlugInProcessInPlace* InPlace() const { return static_cast<IPlugInProcessInPlace*>(process_); }

  IPlugInProcessTimed* timed_ = nullptr;
};

// What the buffer-to-buffer and async proxies share: the plug-in's own output formats.
class CConvertProxyFilter : public kv::plugin::CCopyTransformFilter, public ProxyCore {
 public:
  static constexpr int kCandidates = 16;
  // The wave format of candidate n.
  static WAVEFORMATEX Candidate(int n);

  ~CConvertProxyFilter() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  HRESULT GetClassID(CLSID* clsid) override { return ProxyCore::GetClassID(clsid); }

  HRESULT CheckInputType(const CMediaType* type) override { return CheckInput(type); }
  HRESULT SetInputType(const CMediaType* type) override { return SetInput(type); }
  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
  HRESULT GetOutputType(int position, CMediaType* type) override;
  HRESULT SetOutputType(const CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 protected:
  CConvertProxyFilter(IPlugInFactory* factory, Library* library, IUnknown* outer, HRESULT* hr, LONG buffers);
  IPlugInProcessFormats* Formats() const { return static_cast<IPlugInProcessFormats*>(process_); }
  virtual HRESULT StartStep() = 0;
  virtual HRESULT StopStep() = 0;

  DWORD inputAlign_ = 1;

 private:
  LONG buffers_;
  std::array<int, kCandidates> accepted_;
  bool listed_ = false;
};

class CBufToBufProxyFilter final : public CConvertProxyFilter {
 public:
  static IUnknown* CreateInstance(int slot, Library* library, IUnknown* outer, HRESULT* hr);
  HRESULT Transform(IMediaSample* input, IMediaSample* output) override;
  HRESULT EndOfStream() override;
  HRESULT StartStreaming() override { return StartStep(); }
  HRESULT StopStreaming() override { return StopStep(); }

 private:
  using CConvertProxyFilter::CConvertProxyFilter;
  HRESULT StartStep() override;
  HRESULT StopStep() override;
  IPlugInProcessBufToBuf* Buffers() const { return static_cast<IPlugInProcessBufToBuf*>(process_); }
};

class CAsyncProxyFilter final : public CConvertProxyFilter, private IPlugInOutputPin {
 public:
  static IUnknown* CreateInstance(int slot, Library* library, IUnknown* outer, HRESULT* hr);
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
  HRESULT EndOfStream() override;
  HRESULT StartStreaming() override { return StartStep(); }
  HRESULT StopStreaming() override { return StopStep(); }

 private:
  using CConvertProxyFilter::CConvertProxyFilter;
  HRESULT StartStep() override;
  HRESULT StopStep() override;
  IPlugInProcessAsync* Async() const { return static_cast<IPlugInProcessAsync*>(process_); }
  // IPlugInOutputPin
  HRESULT GetDeliveryBuffer(IMediaSample** sample) override;
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverEndOfStream() override;
};

// Masks every floating-point exception before a plug-in computes.
void MaskFloatExceptions();

}  // namespace kv::dxpx
