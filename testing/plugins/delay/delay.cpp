// Test plug-in: a feedback delay as a media object. Parameters "Time" (ms, 1...2000, 250),
// "Feedback" (0...0.95, 0.5), "Mix" (wet share 0...1, 0.5):
//   w[n] = x[n] + feedback * w[n - d],  y[n] = (1 - mix) * x[n] + mix * w[n - d]
// After the input ends it gives its tail: until the echoes fall below -96 dB (at most 10 s).
// State through IPersistStream: a version and the three values.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/com/server.h"
#include "platform/com/stream.h"
#include "platform/media/plugin/plugin_base.h"
#include "testing/plugins/delay/delay_ids.h"

namespace {

kv::ComModule& Module();

MP_PARAMINFO Info(const char16_t* label, const char16_t* unit, float lo, float hi, float neutral) {
  MP_PARAMINFO i{};
  i.mpType = MPT_FLOAT;
  i.mopCaps = MP_CAPS_CURVE_JUMP;
  i.mpdMinValue = lo;
  i.mpdMaxValue = hi;
  i.mpdNeutralValue = neutral;
  std::memcpy(i.szLabel, label, (std::char_traits<char16_t>::length(label) + 1) * 2);
  std::memcpy(i.szUnitText, unit, (std::char_traits<char16_t>::length(unit) + 1) * 2);
  return i;
}

enum { kTime, kFeedback, kMix };
constexpr DWORD kStateVersion = 1;
constexpr ULONG kStateBytes = 16;

class CDelay final : public kv::plugin::CMediaObjectBase,
                     public IMediaParams,
                     public IMediaParamInfo,
                     public IPersistStream {
 public:
  explicit CDelay(IUnknown* outer)
      : CMediaObjectBase(outer, &Module()),
        params_({Info(u"Time", u"ms", 1.0f, 2000.0f, 250.0f), Info(u"Feedback", u"", 0.0f, 0.95f, 0.5f),
                 Info(u"Mix", u"", 0.0f, 1.0f, 0.5f)}) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CMediaObjectBase::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CMediaObjectBase::AddRef(); }
  ULONG Release() override { return CMediaObjectBase::Release(); }

  HRESULT GetParam(DWORD i, MP_DATA* v) override { CAutoLock l(ObjectLock()); return params_.GetParam(i, v); }
  HRESULT SetParam(DWORD i, MP_DATA v) override {
    CAutoLock l(ObjectLock());
    HRESULT hr = params_.SetParam(i, v);
    if (SUCCEEDED(hr)) dirty_ = true;
    // A new time takes effect with the next stream.
    return hr;
  }
  HRESULT AddEnvelope(DWORD i, DWORD n, MP_ENVELOPE_SEGMENT* s) override { CAutoLock l(ObjectLock()); return params_.AddEnvelope(i, n, s); }
  HRESULT FlushEnvelope(DWORD i, REFERENCE_TIME a, REFERENCE_TIME b) override { CAutoLock l(ObjectLock()); return params_.FlushEnvelope(i, a, b); }
  HRESULT SetTimeFormat(GUID g, MP_TIMEDATA d) override { return params_.SetTimeFormat(g, d); }
  HRESULT GetParamCount(DWORD* n) override { return params_.GetParamCount(n); }
  HRESULT GetParamInfo(DWORD i, MP_PARAMINFO* info) override { return params_.GetParamInfo(i, info); }
  HRESULT GetParamText(DWORD i, WCHAR** t) override { return params_.GetParamText(i, t); }
  HRESULT GetNumTimeFormats(DWORD* n) override { return params_.GetNumTimeFormats(n); }
  HRESULT GetSupportedTimeFormat(DWORD i, GUID* g) override { return params_.GetSupportedTimeFormat(i, g); }
  HRESULT GetCurrentTimeFormat(GUID* g, MP_TIMEDATA* d) override { return params_.GetCurrentTimeFormat(g, d); }

  // ---- state: version, time, feedback, mix ----
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_TestDelay;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override {
    if (stream == nullptr) return E_POINTER;
    BYTE data[kStateBytes];
    ULONG read = 0;
    HRESULT hr = stream->Read(data, sizeof data, &read);
    if (FAILED(hr)) return hr;
    if (read != sizeof data) return E_FAIL;
    DWORD version;
    std::memcpy(&version, data, 4);
    if (version != kStateVersion) return E_FAIL;
    float values[3];
    std::memcpy(values, data + 4, sizeof values);
    CAutoLock l(ObjectLock());
    for (DWORD i = 0; i < 3; ++i) {
      MP_PARAMINFO info{};
      params_.GetParamInfo(i, &info);
      if (!(values[i] >= info.mpdMinValue && values[i] <= info.mpdMaxValue)) return E_FAIL;
    }
    for (DWORD i = 0; i < 3; ++i) params_.SetParam(i, values[i]);
    dirty_ = false;
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (stream == nullptr) return E_POINTER;
    BYTE data[kStateBytes];
    float values[3] = {};
    {
      CAutoLock l(ObjectLock());
      for (DWORD i = 0; i < 3; ++i) params_.GetParam(i, &values[i]);
    }
    std::memcpy(data, &kStateVersion, 4);
    std::memcpy(data + 4, values, sizeof values);
    HRESULT hr = stream->Write(data, sizeof data, nullptr);
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    if (size == nullptr) return E_POINTER;
    size->QuadPart = kStateBytes;
    return S_OK;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IPersistStream || iid == IID_IPersist) return Hand(static_cast<IPersistStream*>(this), ppv);
    if (iid == IID_IMediaParams) return Hand(static_cast<IMediaParams*>(this), ppv);
    if (iid == IID_IMediaParamInfo) return Hand(static_cast<IMediaParamInfo*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT Prepare(WORD channels, DWORD rate) override {
    MP_DATA ms = 250;
    params_.GetParam(kTime, &ms);
    delay_ = std::max<size_t>(1, size_t(std::lround(double(ms) * rate / 1000.0)));
    line_.assign(delay_ * channels, 0.0f);
    pos_ = 0;
    return S_OK;
  }

  void Process(const float* in, float* out, DWORD frames, REFERENCE_TIME start) override {
    WORD ch = Channels();
    for (DWORD i = 0; i < frames; ++i) {
      REFERENCE_TIME t = start + REFERENCE_TIME(i) * kUnitsPerSecond / Rate();
      float fb = params_.ValueAt(kFeedback, t), mix = params_.ValueAt(kMix, t);
      for (WORD c = 0; c < ch; ++c) {
        float x = in != nullptr ? in[i * ch + c] : 0.0f;
        float& cell = line_[pos_ * ch + c];
        float delayed = cell;
        out[i * ch + c] = (1.0f - mix) * x + mix * delayed;
        cell = x + fb * delayed;
      }
      pos_ = (pos_ + 1) % delay_;
    }
  }

  DWORD TailFrames() override {
    MP_DATA fb = 0.5f;
    params_.GetParam(kFeedback, &fb);
    // Echo k is fb^(k-1) of the input: enough delays to fall below 1e-5 (about -100 dB).
    double echoes = fb <= 0.0f ? 1.0 : std::ceil(1.0 + std::log(1e-5) / std::log(double(fb)));
    double frames = std::min(echoes * double(delay_), 10.0 * Rate());
    return DWORD(frames);
  }

 private:
  kv::plugin::ParamSet params_;
  bool dirty_ = false;
  std::vector<float> line_;
  size_t delay_ = 1;
  size_t pos_ = 0;
};

const kv::ServerClass kClasses[] = {
    {&CLSID_TestDelay, &kv::CreateComInstance<CDelay>, "Test Delay", nullptr, nullptr, "Both", nullptr},
};

kv::ComModule& Module() {
  static kv::ComModule module(kClasses);
  return module;
}

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return Module().GetClassObject(clsid, iid, ppv);
}
extern "C" HRESULT DllCanUnloadNow() { return Module().CanUnloadNow(); }
extern "C" HRESULT DllRegisterServer() {
  HRESULT hr = Module().RegisterServer();
  if (FAILED(hr)) return hr;
  const DMO_PARTIAL_MEDIATYPE audio{MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
  hr = DMORegister(u"Test Delay", CLSID_TestDelay, DMOCATEGORY_AUDIO_EFFECT, 0, 1, &audio, 1, &audio);
  return SUCCEEDED(hr) ? RegisterPlugInEntry(CLSID_TestDelay, false, nullptr, nullptr, DWORD(-1)) : hr;
}
extern "C" HRESULT DllUnregisterServer() {
  DMOUnregister(CLSID_TestDelay, DMOCATEGORY_AUDIO_EFFECT);
  UnregisterPlugInEntry(CLSID_TestDelay, false);
  return Module().UnregisterServer();
}
