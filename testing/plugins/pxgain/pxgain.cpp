// Test plug-ins built against KVDXPX1: an in-place gain "PX Gain" with a Media Params parameter
// "Gain" and a page, a buffer-to-buffer stereo-to-mono, an async echo and a synth. Each counts the
// slots it is called at, so a test can call every slot through the proxies.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "fxproxy/kvdxpx1.h"
#include "platform/com/taskmem.h"
#include "platform/media/plugin/plugin_base.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "platform/win/path.h"
#include "testing/plugins/gain/gain_kernel.h"
#include "testing/plugins/gain/gain_param.h"
#include "testing/plugins/pxgain/pxgain_ids.h"

namespace {

PxCalls g_calls{};

// The reference count and IUnknown of every processing object here.
template <class Base>
class Counted : public Base {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPlugInProcess) *ppv = static_cast<IPlugInProcess*>(this);
    else *ppv = More(iid);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override {
    const LONG n = --refs_;
    if (n == 0) delete this;
    return ULONG(n);
  }
  virtual ~Counted() = default;

  // Common slots, counted.
  HRESULT GetPages(CAUUID* pages) override {
    ++g_calls.slot[3];
    if (pages == nullptr) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    return S_OK;
  }
  int GetPassCount() override { ++g_calls.slot[4]; return 1; }
  HRESULT BeginPass(int, LONG, LONG) override { ++g_calls.slot[5]; return S_OK; }
  BOOL BeginProcessing() override { ++g_calls.slot[11]; return g_calls.process == 0; }
  BOOL RenderTail(BYTE* buffer, LONG capacity, LONG* written) override {
    ++g_calls.slot[12];
    if (g_calls.tailLeft <= 0) return FALSE;
    --g_calls.tailLeft;
    std::memset(buffer, 0, size_t(capacity) * Align());
    *written = capacity;
    return TRUE;
  }
  BOOL EndProcessing() override { ++g_calls.slot[13]; return TRUE; }

 protected:
  virtual void* More(REFIID) { return nullptr; }
  virtual size_t Align() const = 0;

 private:
  std::atomic<LONG> refs_{0};
};

bool IsFloat(const WAVEFORMATEX* f) { return f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f->wBitsPerSample == 32 && f->nChannels > 0; }


// ---- PX Gain ----

class PxGain final : public Counted<IPlugInProcessTimed>, public IMediaParams, public IMediaParamInfo {
 public:
  PxGain() : params_({kv::testplugin::GainInfo()}) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return Counted::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return Counted::AddRef(); }
  ULONG Release() override { return Counted::Release(); }

  // Its one page.
  HRESULT GetPages(CAUUID* pages) override {
    ++g_calls.slot[3];
    if (pages == nullptr) return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    pages->cElems = pages->pElems != nullptr ? 1 : 0;
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_PxGainPage;
    return S_OK;
  }
  int GetStateSize() override { ++g_calls.slot[6]; return 4; }
  BOOL SaveState(BYTE* buffer, int size) override {
    ++g_calls.slot[7];
    if (size != 4) return FALSE;
    float g = 0;
    {
      CAutoLock l(&lock_);
      params_.GetParam(0, &g);
    }
    std::memcpy(buffer, &g, 4);
    return TRUE;
  }
  BOOL LoadState(const BYTE* buffer, int size) override {
    ++g_calls.slot[8];
    float g = 0;
    if (size != 4) return FALSE;
    std::memcpy(&g, buffer, 4);
    if (!(g >= 0.0f && g <= 2.0f)) return FALSE;
    CAutoLock l(&lock_);
    params_.SetParam(0, g);
    return TRUE;
  }
  BOOL AcceptsInput(const WAVEFORMATEX* f) override { ++g_calls.slot[9]; return IsFloat(f); }
  BOOL SetInputFormat(const WAVEFORMATEX* f) override {
    ++g_calls.slot[10];
    if (!IsFloat(f)) return FALSE;
    channels_ = f->nChannels;
    rate_ = f->nSamplesPerSec;
    return TRUE;
  }
  BOOL Process(BYTE* buffer, LONG frames) override {
    ++g_calls.slot[14];
    g_calls.lastFrames = frames;
    if (g_calls.process != 0) return FALSE;
    float flat = 0;
    if (params_.FlatValue(0, &flat)) {
      kv::testplugin::ApplyGain(reinterpret_cast<float*>(buffer), long(frames) * channels_, flat);
      return TRUE;
    }
    return Ramp(0, buffer, frames);
  }
  BOOL ProcessTimed(LONGLONG position, BYTE* buffer, LONG frames) override {
    ++g_calls.slot[15];
    g_calls.lastPosition = position;
    g_calls.lastFrames = frames;
    if (g_calls.process != 0) return FALSE;
    float flat = 0;
    if (params_.FlatValue(0, &flat)) {
      kv::testplugin::ApplyGain(reinterpret_cast<float*>(buffer), long(frames) * channels_, flat);
      return TRUE;
    }
    return Ramp(position, buffer, frames);
  }

  // ---- parameters ----
  HRESULT GetParam(DWORD i, MP_DATA* v) override { CAutoLock l(&lock_); return params_.GetParam(i, v); }
  HRESULT SetParam(DWORD i, MP_DATA v) override { CAutoLock l(&lock_); return params_.SetParam(i, v); }
  HRESULT AddEnvelope(DWORD i, DWORD n, MP_ENVELOPE_SEGMENT* s) override { CAutoLock l(&lock_); return params_.AddEnvelope(i, n, s); }
  HRESULT FlushEnvelope(DWORD i, REFERENCE_TIME a, REFERENCE_TIME b) override { CAutoLock l(&lock_); return params_.FlushEnvelope(i, a, b); }
  HRESULT SetTimeFormat(GUID g, MP_TIMEDATA d) override { return params_.SetTimeFormat(g, d); }
  HRESULT GetParamCount(DWORD* n) override { return params_.GetParamCount(n); }
  HRESULT GetParamInfo(DWORD i, MP_PARAMINFO* info) override { return params_.GetParamInfo(i, info); }
  HRESULT GetParamText(DWORD i, WCHAR** t) override { return params_.GetParamText(i, t); }
  HRESULT GetNumTimeFormats(DWORD* n) override { return params_.GetNumTimeFormats(n); }
  HRESULT GetSupportedTimeFormat(DWORD i, GUID* g) override { return params_.GetSupportedTimeFormat(i, g); }
  HRESULT GetCurrentTimeFormat(GUID* g, MP_TIMEDATA* d) override { return params_.GetCurrentTimeFormat(g, d); }

 protected:
  void* More(REFIID iid) override {
    if (iid == IID_IPlugInProcessTimed) return static_cast<IPlugInProcessTimed*>(this);
    if (iid == IID_IMediaParams) return static_cast<IMediaParams*>(this);
    if (iid == IID_IMediaParamInfo) return static_cast<IMediaParamInfo*>(this);
    return nullptr;
  }
  size_t Align() const override { return size_t(channels_) * 4; }

 private:
  // An envelope: the gain of each frame at its time.
  BOOL Ramp(LONGLONG position, BYTE* buffer, LONG frames) {
    float* f = reinterpret_cast<float*>(buffer);
    CAutoLock l(&lock_);
    for (LONG i = 0; i < frames; ++i) {
      const REFERENCE_TIME t = (position + i) * kUnitsPerSecond / LONGLONG(rate_ != 0 ? rate_ : 1);
      const float g = params_.ValueAt(0, t);
      for (WORD c = 0; c < channels_; ++c) f[i * channels_ + c] *= g;
    }
    return TRUE;
  }

  CCritSec lock_;
  kv::plugin::ParamSet params_;
  WORD channels_ = 1;
  DWORD rate_ = 48000;
};

// ---- the synth: 0.25 into every sample; no state ----

class PxSynth final : public Counted<IPlugInProcessInPlace> {
 public:
  int GetStateSize() override { ++g_calls.slot[6]; return 0; }
  BOOL SaveState(BYTE*, int) override { ++g_calls.slot[7]; return TRUE; }
  BOOL LoadState(const BYTE*, int) override { ++g_calls.slot[8]; return TRUE; }
  BOOL AcceptsInput(const WAVEFORMATEX* f) override { ++g_calls.slot[9]; return IsFloat(f); }
  BOOL SetInputFormat(const WAVEFORMATEX* f) override { ++g_calls.slot[10]; channels_ = f->nChannels; return TRUE; }
  BOOL Process(BYTE* buffer, LONG frames) override {
    ++g_calls.slot[14];
    g_calls.lastFrames = frames;
    float* f = reinterpret_cast<float*>(buffer);
    for (long i = 0; i < long(frames) * channels_; ++i) f[i] = 0.25f;
    return g_calls.process == 0;
  }

 protected:
  size_t Align() const override { return size_t(channels_) * 4; }

 private:
  WORD channels_ = 1;
};

// ---- formats of the two converting kinds: 16-bit PCM ----

bool Is16(const WAVEFORMATEX* f, WORD channels, DWORD rate) {
  return f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16 && f->nChannels == channels &&
         f->nSamplesPerSec == rate;
}

template <class Base>
class Converting : public Counted<Base> {
 public:
  int GetStateSize() override { ++g_calls.slot[6]; return 2; }
  BOOL SaveState(BYTE* b, int) override { ++g_calls.slot[7]; b[0] = 'o'; b[1] = 'k'; return TRUE; }
  BOOL LoadState(const BYTE* b, int) override { ++g_calls.slot[8]; return b[0] == 'o' && b[1] == 'k'; }
  BOOL AcceptsInput(const WAVEFORMATEX* f) override { ++g_calls.slot[9]; return Is16(f, 2, 44100); }
  BOOL SetInputFormat(const WAVEFORMATEX* f) override { ++g_calls.slot[10]; return Is16(f, 2, 44100); }
  BOOL AcceptsPair(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override {
    ++g_calls.slot[15];
    return Is16(in, 2, 44100) && Is16(out, OutChannels(), 44100);
  }
  BOOL SetOutputFormat(const WAVEFORMATEX* f) override { ++g_calls.slot[16]; return Is16(f, OutChannels(), 44100); }
  BOOL OutputFrames(LONG in, LONG* out) override {
    ++g_calls.slot[17];
    *out = in;
    return TRUE;
  }

 protected:
  virtual WORD OutChannels() const = 0;
  size_t Align() const override { return size_t(OutChannels()) * 2; }
};

// Among candidates 0 to 15 only 16-bit mono at 44100 Hz (candidate 6).
class PxMono final : public Converting<IPlugInProcessBufToBuf> {
 public:
  BOOL AcceptsOutput(const WAVEFORMATEX* f) override { ++g_calls.slot[14]; return Is16(f, 1, 44100); }
  BOOL ProcessBuffers(const BYTE* in, LONG inFrames, BYTE* out, LONG capacity, LONG* written) override {
    ++g_calls.slot[18];
    g_calls.lastFrames = inFrames;
    if (g_calls.process != 0) return FALSE;
    const LONG n = inFrames < capacity ? inFrames : capacity;
    const auto* s = reinterpret_cast<const std::int16_t*>(in);
    auto* d = reinterpret_cast<std::int16_t*>(out);
    for (LONG i = 0; i < n; ++i) d[i] = std::int16_t((int(s[2 * i]) + int(s[2 * i + 1])) / 2);
    *written = n;
    return TRUE;
  }

 protected:
  WORD OutChannels() const override { return 1; }
};

// Stereo through, each block delivered by the plug-in itself at half level.
class PxEcho final : public Converting<IPlugInProcessAsync> {
 public:
  BOOL AcceptsOutput(const WAVEFORMATEX* f) override { ++g_calls.slot[14]; return Is16(f, 2, 44100); }
  void SetOutputPin(IPlugInOutputPin* pin) override { ++g_calls.slot[18]; pin_ = pin; }
  BOOL Receive(IMediaSample* sample) override {
    ++g_calls.slot[19];
    if (pin_ == nullptr || g_calls.process != 0) return FALSE;
    IMediaSample* out = nullptr;
    if (FAILED(pin_->GetDeliveryBuffer(&out))) return FALSE;
    BYTE* s = nullptr;
    BYTE* d = nullptr;
    sample->GetPointer(&s);
    out->GetPointer(&d);
    const LONG n = std::min(sample->GetActualDataLength(), out->GetSize()) / 2;
    for (LONG i = 0; i < n; ++i) reinterpret_cast<std::int16_t*>(d)[i] = std::int16_t(reinterpret_cast<std::int16_t*>(s)[i] / 2);
    out->SetActualDataLength(n * 2);
    const HRESULT hr = pin_->Deliver(out);
    out->Release();
    return SUCCEEDED(hr);
  }
  BOOL EndOfStream() override {
    ++g_calls.slot[20];
    return pin_ != nullptr && SUCCEEDED(pin_->DeliverEndOfStream());
  }

 protected:
  WORD OutChannels() const override { return 2; }

 private:
  IPlugInOutputPin* pin_ = nullptr;
};

// ---- PX Gain's page: a dialog of the module's template with a slider for the gain ----

class PxGainPage final : public IPlugInPage {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPlugInPage) *ppv = static_cast<IPlugInPage*>(this);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override {
    const LONG n = --refs_;
    if (n == 0) delete this;
    return ULONG(n);
  }
  virtual ~PxGainPage() {
    if (params_ != nullptr) params_->Release();
  }

  BOOL SetObject(IUnknown* object) override {
    ClearObject();
    return SUCCEEDED(object->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params_)));
  }
  BOOL ClearObject() override {
    if (params_ != nullptr) params_->Release();
    params_ = nullptr;
    return TRUE;
  }
  // The slider runs 0...200 for gains 0...2.
  INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) override {
    HWND slider = ::GetDlgItem(window, kPxGainSliderId);
    if (message == WM_INITDIALOG) {
      ::SetScrollRange(slider, SB_CTL, 0, 200, FALSE);
      Show(slider);
      return TRUE;
    }
    if (message != WM_HSCROLL || params_ == nullptr) return FALSE;
    int pos = ::GetScrollPos(slider, SB_CTL);
    switch (LOWORD(wParam)) {
      case SB_THUMBPOSITION:
      case SB_THUMBTRACK: pos = int(short(HIWORD(wParam))); break;
      case SB_LINELEFT: --pos; break;
      case SB_LINERIGHT: ++pos; break;
      case SB_PAGELEFT: pos -= 10; break;
      case SB_PAGERIGHT: pos += 10; break;
      default: return TRUE;
    }
    pos = std::clamp(pos, 0, 200);
    ::SetScrollPos(slider, SB_CTL, pos, TRUE);
    if (SUCCEEDED(params_->SetParam(0, float(pos) / 100.0f)) && dirty_ != nullptr) dirty_->SetDirty();
    return TRUE;
  }
  void Activated() override {}
  BOOL MayDeactivate() override { return TRUE; }
  BOOL Shown(UINT) override { return TRUE; }
  BOOL Apply() override { return params_ != nullptr; }
  BOOL ObjectSet() override { return params_ != nullptr; }
  void SetDirtyCallback(IPlugInPageDirty* callback) override { dirty_ = callback; }

 private:
  void Show(HWND slider) {
    float gain = 1.0f;
    if (params_ != nullptr) params_->GetParam(0, &gain);
    ::SetScrollPos(slider, SB_CTL, int(std::lround(gain * 100.0f)), TRUE);
  }

  std::atomic<LONG> refs_{0};
  IMediaParams* params_ = nullptr;
  IPlugInPageDirty* dirty_ = nullptr;
};

HMODULE ThisModule();

// The page's template: the gain's label and its slider.
UINT PageTemplate() {
  static const UINT id = [] {
    kv::ui::DialogTemplate t;
    t.style = WS_CHILD | DS_CONTROL;
    t.cx = 160;
    t.cy = 40;
    t.items.push_back(kv::ui::MakeDialogItem(0, "STATIC", "Gain", 0, 6, 6, 40, 10));
    t.items.push_back(kv::ui::MakeDialogItem(kPxGainSliderId, "SCROLLBAR", "", SBS_HORZ | WS_TABSTOP, 6, 20, 148, 12));
    kv::ui::RegisterDialogTemplate(ThisModule(), kPxGainPageTemplate, std::move(t));
    return kPxGainPageTemplate;
  }();
  return id;
}

// ---- factories ----

template <class Kind, class Object>
class Factory final : public Kind {
 public:
  Factory(const CLSID& clsid, const WCHAR* name, const char* description) : clsid_(clsid), name_(name), description_(description) {}
  const CLSID* GetClassID() override { return &clsid_; }
  const WCHAR* GetName() override { return name_; }
  IUnknown* CreateObject() override { return static_cast<IPlugInProcess*>(new Object); }
  const char* GetDescription() override { return description_; }
  const char* GetHelpFile() override { return nullptr; }
  LONG GetHelpTopic() override { return 7; }

 private:
  const CLSID& clsid_;
  const WCHAR* name_;
  const char* description_;
};

class PageFactory final : public IPropPageFactory {
 public:
  const CLSID* GetClassID() override { return &CLSID_PxGainPage; }
  const WCHAR* GetName() override { return u"PX Gain"; }
  IUnknown* CreateObject() override { return static_cast<IPlugInPage*>(new PxGainPage); }
  HINSTANCE GetInstance() override { return ThisModule(); }
  UINT GetTemplateId() override { return PageTemplate(); }
};

Factory<IInPlaceFactory, PxGain> g_gain(CLSID_PxGain, u"PX Gain", "Eine Verstärkung");
Factory<IBufToBufFactory, PxMono> g_mono(CLSID_PxMono, u"PX Mono", "Stereo zu Mono");
Factory<IAsyncFactory, PxEcho> g_echo(CLSID_PxEcho, u"PX Echo", nullptr);
Factory<ISynthFactory, PxSynth> g_synth(CLSID_PxSynth, u"PX Synth", "Ein Synthesizer");
PageFactory g_page;

// The module's start-up: each factory handed over once.
[[maybe_unused]] const bool g_added = [] {
  CActiveMovieManager::AddFactory(&g_gain);
  CActiveMovieManager::AddFactory(&g_mono);
  CActiveMovieManager::AddFactory(&g_echo);
  CActiveMovieManager::AddFactory(&g_synth);
  CActiveMovieManager::AddFactory(&g_page);
  return true;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) PxCalls* PxCallsOf() { return &g_calls; }

namespace {
HMODULE ThisModule() { return kv::path::ModuleFromAddress(reinterpret_cast<const void*>(&PxCallsOf)); }
}  // namespace
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return CActiveMovieManager::GetClassObject(clsid, iid, ppv);
}
extern "C" HRESULT DllCanUnloadNow() { return CActiveMovieManager::CanUnloadNow(); }
extern "C" HRESULT DllRegisterServer() {
  return CActiveMovieManager::RegisterServer(ThisModule());
}
extern "C" HRESULT DllUnregisterServer() { return CActiveMovieManager::UnregisterServer(); }
