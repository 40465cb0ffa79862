// Test plug-in: a gain as an in-place filter. One parameter "Gain" 0...2 (neutral 1, jump and
// linear envelopes), state through IPersistStream, an editor callback, property pages (served by
// the pages' library beside it) and a count of its changes. Six classes: any channel count, mono only, a two-pass one that is silent in
// pass 0, a two-pass one that delivers nothing in pass 0, one with three pages and one without a
// stored state.
#include <atomic>
#include <cstring>

#include "edit/audio/fxprops/changecounter.h"
#include "platform/com/server.h"
#include "platform/com/taskmem.h"
#include "platform/media/plugin/plugin_base.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/plugins/gain/gain_kernel.h"
#include "testing/plugins/gain/gain_param.h"

namespace {

kv::ComModule& Module();

constexpr DWORD kStateVersion = 1;


class CGain final : public kv::plugin::CInPlaceTransformFilter,
                    public IMediaParams,
                    public IMediaParamInfo,
                    public IPersistStream,
                    public IMediaParamsUIRegister,
                    public IOfflinePasses,
                    public ISpecifyPropertyPages,
                    public IEffectChangeCounter {
 public:
  CGain(IUnknown* outer, REFCLSID clsid) : CInPlaceTransformFilter("gain", outer, clsid, &Module()), params_({kv::testplugin::GainInfo()}) {}
  ~CGain() override {
    if (callback_ != nullptr) callback_->Release();
  }
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IMediaParams) return GetInterface(static_cast<IMediaParams*>(this), ppv);
    if (iid == IID_IMediaParamInfo) return GetInterface(static_cast<IMediaParamInfo*>(this), ppv);
    if (iid == IID_IPersistStream && m_clsid != CLSID_TestGainStateless) return GetInterface(static_cast<IPersistStream*>(this), ppv);
    if (iid == IID_IMediaParamsUIRegister) return GetInterface(static_cast<IMediaParamsUIRegister*>(this), ppv);
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (iid == IID_IEffectChangeCounter) return GetInterface(static_cast<IEffectChangeCounter*>(this), ppv);
    if (iid == IID_IOfflinePasses && (m_clsid == CLSID_TestGainTwoPass || m_clsid == CLSID_TestGainTwoPassQuiet))
      return GetInterface(static_cast<IOfflinePasses*>(this), ppv);
    return CInPlaceTransformFilter::NonDelegatingQueryInterface(iid, ppv);
  }

  // ---- filter ----
  HRESULT CheckInputType(const CMediaType* type) override {
    WORD ch = 0;
    if (!kv::plugin::IsFloatAudio(type, &ch)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (m_clsid == CLSID_TestGainMono && ch != 1) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  HRESULT SetInputType(const CMediaType* type) override {
    if (type != nullptr) kv::plugin::IsFloatAudio(type, &channels_, &rate_);
    return S_OK;
  }
  HRESULT Transform(IMediaSample* sample) override {
    // The usual block: one gain over every sample, read without the lock (and without a division
    // into frames, which a block of whole frames does not need). Read before the sample's calls,
    // so the gain is at hand when the samples are.
    float flat = 0.0f;
    const bool usual = !silent_.load(std::memory_order_acquire) && params_.FlatValue(0, &flat);
    BYTE* p = nullptr;
    HRESULT hr = sample->GetPointer(&p);
    if (FAILED(hr)) return hr;
    float* f = reinterpret_cast<float*>(p);
    const LONG length = sample->GetActualDataLength();
    if (usual) [[likely]] {
      const LONG n = length >> 2;  // a negative length gives no samples either way
      kv::testplugin::ApplyGain(f, n, flat);
      return S_OK;
    }
    return TransformLocked(sample, f, length);
  }

  // ---- parameters ----  // ---- parameters ----
  HRESULT GetParam(DWORD i, MP_DATA* v) override { CAutoLock l(&paramLock_); return params_.GetParam(i, v); }
  HRESULT SetParam(DWORD i, MP_DATA v) override {
    CAutoLock l(&paramLock_);
    HRESULT hr = params_.SetParam(i, v);
    if (SUCCEEDED(hr)) {
      dirty_ = true;
      ++changes_;
    }
    return hr;
  }
  HRESULT AddEnvelope(DWORD i, DWORD n, MP_ENVELOPE_SEGMENT* s) override { CAutoLock l(&paramLock_); return params_.AddEnvelope(i, n, s); }
  HRESULT FlushEnvelope(DWORD i, REFERENCE_TIME a, REFERENCE_TIME b) override { CAutoLock l(&paramLock_); return params_.FlushEnvelope(i, a, b); }
  HRESULT SetTimeFormat(GUID g, MP_TIMEDATA d) override { return params_.SetTimeFormat(g, d); }
  HRESULT GetParamCount(DWORD* n) override { return params_.GetParamCount(n); }
  HRESULT GetParamInfo(DWORD i, MP_PARAMINFO* info) override { return params_.GetParamInfo(i, info); }
  HRESULT GetParamText(DWORD i, WCHAR** t) override { return params_.GetParamText(i, t); }
  HRESULT GetNumTimeFormats(DWORD* n) override { return params_.GetNumTimeFormats(n); }
  HRESULT GetSupportedTimeFormat(DWORD i, GUID* g) override { return params_.GetSupportedTimeFormat(i, g); }
  HRESULT GetCurrentTimeFormat(GUID* g, MP_TIMEDATA* d) override { return params_.GetCurrentTimeFormat(g, d); }

  // ---- state: version, gain ----
  HRESULT GetClassID(CLSID* clsid) override { return CInPlaceTransformFilter::GetClassID(clsid); }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override {
    if (stream == nullptr) return E_POINTER;
    BYTE data[8];
    ULONG read = 0;
    HRESULT hr = stream->Read(data, sizeof data, &read);
    if (FAILED(hr)) return hr;
    if (read != sizeof data) return E_FAIL;
    DWORD version;
    float gain;
    std::memcpy(&version, data, 4);
    std::memcpy(&gain, data + 4, 4);
    if (version != kStateVersion || !(gain >= 0.0f && gain <= 2.0f)) return E_FAIL;
    CAutoLock l(&paramLock_);
    params_.SetParam(0, gain);
    dirty_ = false;
    ++changes_;
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (stream == nullptr) return E_POINTER;
    BYTE data[8];
    float gain = 0;
    {
      CAutoLock l(&paramLock_);
      params_.GetParam(0, &gain);
    }
    std::memcpy(data, &kStateVersion, 4);
    std::memcpy(data + 4, &gain, 4);
    HRESULT hr = stream->Write(data, sizeof data, nullptr);
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    if (size == nullptr) return E_POINTER;
    size->QuadPart = 8;
    return S_OK;
  }

  // ---- editor callback: the editor would call it when its control moves ----
  HRESULT RegisterUICallback(IMediaParamsUICallback* callback) override {
    if (callback != nullptr) callback->AddRef();
    if (callback_ != nullptr) callback_->Release();
    callback_ = callback;
    return S_OK;
  }

  // ---- pages: the gain's own, with channels and information for the paged class ----
  HRESULT GetPages(CAUUID* pages) override {
    if (pages == nullptr) return E_POINTER;
    const bool three = m_clsid == CLSID_TestGainPaged;
    const ULONG count = three ? 3 : 1;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * count));
    if (pages->pElems == nullptr) {
      pages->cElems = 0;
      return E_OUTOFMEMORY;
    }
    pages->cElems = count;
    pages->pElems[0] = CLSID_TestGainPage;
    if (three) {
      pages->pElems[1] = CLSID_TestGainChannelsPage;
      pages->pElems[2] = CLSID_TestGainInfoPage;
    }
    return S_OK;
  }
  HRESULT GetChangeCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    *count = changes_.load();
    return S_OK;
  }

  // ---- passes ----
  int GetPassCount() override { return 2; }
  HRESULT BeginPass(int pass, LONG, LONG) override {
    CAutoLock l(&paramLock_);
    silent_ = pass == 0;
    return S_OK;
  }

 private:
  // A silent pass or an envelope: under the parameter lock. Out of line, so the usual block's
  // path stays short.
  __attribute__((noinline)) HRESULT TransformLocked(IMediaSample* sample, float* f, LONG length) {
    const LONG frames = length / LONG(channels_ * 4);
    REFERENCE_TIME start = 0, end = 0;
    if (FAILED(sample->GetTime(&start, &end))) start = 0;
    CAutoLock lock(&paramLock_);
    if (silent_ && m_clsid == CLSID_TestGainTwoPassQuiet) return S_FALSE;
    if (silent_ || !params_.HasEnvelope(0)) {
      // One gain for the whole block.
      const float g = silent_ ? 0.0f : params_.ValueAt(0, start);
      const LONG n = frames * LONG(channels_);
      for (LONG i = 0; i < n; ++i) f[i] *= g;
      return S_OK;
    }
    for (LONG i = 0; i < frames; ++i) {
      float g = silent_ ? 0.0f : params_.ValueAt(0, start + REFERENCE_TIME(i) * kUnitsPerSecond / rate_);
      for (WORD c = 0; c < channels_; ++c) f[i * channels_ + c] *= g;
    }
    return S_OK;
  }

  CCritSec paramLock_;
  kv::plugin::ParamSet params_;
  WORD channels_ = 1;
  DWORD rate_ = 48000;
  bool dirty_ = false;
  std::atomic<bool> silent_{false};
  std::atomic<LONG> changes_{0};
  IMediaParamsUICallback* callback_ = nullptr;
};

template <const CLSID& Clsid>
HRESULT Create(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  auto* g = new (std::nothrow) CGain(outer, Clsid);
  if (g == nullptr) return E_OUTOFMEMORY;
  g->NonDelegatingAddRef();
  HRESULT hr = g->NonDelegatingQueryInterface(iid, ppv);
  g->NonDelegatingRelease();
  return hr;
}

const kv::ServerClass kClasses[] = {
    {&CLSID_TestGain, &Create<CLSID_TestGain>, "Test Gain", nullptr, nullptr, "Both", nullptr},
    {&CLSID_TestGainMono, &Create<CLSID_TestGainMono>, "Test Gain Mono", nullptr, nullptr, "Both", nullptr},
    {&CLSID_TestGainTwoPass, &Create<CLSID_TestGainTwoPass>, "Test Gain Two Pass", nullptr, nullptr, "Both", nullptr},
    {&CLSID_TestGainTwoPassQuiet, &Create<CLSID_TestGainTwoPassQuiet>, "Test Gain Two Pass Quiet", nullptr, nullptr,
     "Both", nullptr},
    {&CLSID_TestGainPaged, &Create<CLSID_TestGainPaged>, "Test Gain Paged", nullptr, nullptr, "Both", nullptr},
    {&CLSID_TestGainStateless, &Create<CLSID_TestGainStateless>, "Test Gain Stateless", nullptr, nullptr, "Both", nullptr},
};

kv::ComModule& Module() {
  static kv::ComModule module(kClasses);
  return module;
}

// The mapper entry: one audio input, one audio output.
HRESULT RegisterFilter(IFilterMapper2* m, const CLSID& clsid, const char16_t* name) {
  static const REGPINTYPES kAudio{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
  static const REGFILTERPINS kPins[2] = {{u"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAudio},
                                         {u"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kAudio}};
  const REGFILTER2 rf2{1, MERIT_NORMAL, 2, kPins};
  return m->RegisterFilter(clsid, name, nullptr, nullptr, nullptr, &rf2);
}

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return Module().GetClassObject(clsid, iid, ppv);
}
extern "C" HRESULT DllCanUnloadNow() { return Module().CanUnloadNow(); }
extern "C" HRESULT DllRegisterServer() {
  HRESULT hr = Module().RegisterServer();
  if (FAILED(hr)) return hr;
  IFilterMapper* m = nullptr;
  hr = CreateFilterMapper(&m);
  if (FAILED(hr)) return hr;
  IFilterMapper2* m2 = nullptr;
  hr = m->QueryInterface(IID_IFilterMapper2, reinterpret_cast<void**>(&m2));
  m->Release();
  if (FAILED(hr)) return hr;
  hr = RegisterFilter(m2, CLSID_TestGain, u"Test Gain");
  if (SUCCEEDED(hr)) hr = RegisterFilter(m2, CLSID_TestGainMono, u"Test Gain Mono");
  if (SUCCEEDED(hr)) hr = RegisterFilter(m2, CLSID_TestGainTwoPass, u"Test Gain Two Pass");
  // The quiet two-pass, paged and stateless classes are made by class id only; the filter list
  // keeps its three gains. Every class is an effect the host may load from a project.
  m2->Release();
  for (const auto& c : kClasses) {
    if (SUCCEEDED(hr)) hr = RegisterPlugInEntry(*c.clsid, false, nullptr, nullptr, DWORD(-1));
  }
  return hr;
}
extern "C" HRESULT DllUnregisterServer() {
  IFilterMapper* m = nullptr;
  if (SUCCEEDED(CreateFilterMapper(&m))) {
    for (const auto& c : kClasses) m->UnregisterFilter(*c.clsid);
    m->Release();
  }
  for (const auto& c : kClasses) UnregisterPlugInEntry(*c.clsid, false);
  return Module().UnregisterServer();
}
