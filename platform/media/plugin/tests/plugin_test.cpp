// Plug-ins as the engine meets them: registered by their own libraries, found through the
// filter mapper and the media-object list, created by class id (the library loaded from its
// registration), run in a graph and compared with their formulas.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/filtergraph.h"
#include "platform/media/plugin/plugin_base.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/plugins/delay/delay_ids.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/plugins/graphends.h"
#include "testing/tempdir.h"

namespace {

using kv::ComPtr;
using plugtest::CallExport;
using plugtest::EndFilter;
using plugtest::Loaded;
using plugtest::PinOf;

constexpr DWORD kRate = 48000;

// source → plug-in → sink in a graph; blocks pushed with their times, then end of stream.
class Rig {
 public:
  Rig(IBaseFilter* plugin, WORD channels)
      : type_(kv::plugin::FloatAudioType(channels, kRate)), channels_(channels), plugin_(plugin) {
    EXPECT_EQ(CreateFilterGraphManager(&graph_), S_OK);
    source_ = new EndFilter(true, &type_, 4096 * 8);
    sink_ = new EndFilter(false, &type_);
    graph_->AddFilter(source_, u"source");
    graph_->AddFilter(plugin, u"plugin");
    graph_->AddFilter(sink_, u"sink");
  }
  ~Rig() {
    if (control_) control_->Stop();
    graph_->RemoveFilter(source_);
    graph_->RemoveFilter(plugin_);
    graph_->RemoveFilter(sink_);
  }
  HRESULT Connect() {
    ComPtr<IPin> in;
    in.Attach(PinOf(plugin_, PINDIR_INPUT));
    ComPtr<IPin> out;
    out.Attach(PinOf(plugin_, PINDIR_OUTPUT));
    if (!in || !out) return E_FAIL;
    HRESULT hr = graph_->ConnectDirect(source_->out, in.Get(), nullptr);
    if (FAILED(hr)) return hr;
    return graph_->ConnectDirect(out.Get(), sink_->in, nullptr);
  }
  HRESULT Run() {
    HRESULT hr = graph_->QueryInterface(IID_IMediaControl, control_.AsOut());
    return SUCCEEDED(hr) ? control_->Run() : hr;
  }
  // Pushes frames (interleaved) starting at frame `at`.
  // after, when given, receives the pushed buffer as it is once delivered.
  HRESULT Push(const std::vector<float>& block, LONGLONG at, std::vector<float>* after = nullptr) {
    IMediaSample* s = nullptr;
    HRESULT hr = source_->out->GetDeliveryBuffer(&s, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    std::memcpy(p, block.data(), block.size() * 4);
    s->SetActualDataLength(LONG(block.size() * 4));
    REFERENCE_TIME a = at * kUnitsPerSecond / kRate;
    REFERENCE_TIME b = (at + LONGLONG(block.size() / channels_)) * kUnitsPerSecond / kRate;
    s->SetTime(&a, &b);
    hr = source_->out->Deliver(s);
    if (after != nullptr) after->assign(reinterpret_cast<float*>(p), reinterpret_cast<float*>(p) + block.size());
    s->Release();
    return hr;
  }
  HRESULT End() { return source_->out->DeliverEndOfStream(); }
  // Tells the plug-in that upstream buffers must not be written.
  HRESULT MakeReadOnly() {
    ComPtr<IPin> in;
    in.Attach(PinOf(plugin_, PINDIR_INPUT));
    ComPtr<IMemInputPin> mem;
    HRESULT hr = in->QueryInterface(IID_IMemInputPin, mem.AsOut());
    return SUCCEEDED(hr) ? mem->NotifyAllocator(source_->out->GetAllocatorPtr(), TRUE) : hr;
  }
  std::vector<float> Out() const { return sink_->in->Floats(); }
  bool Ended() const { return sink_->in->ended > 0; }

 private:
  CMediaType type_;
  WORD channels_;
  IBaseFilter* plugin_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  EndFilter* source_;
  EndFilter* sink_;
};

std::vector<float> Ramp(size_t samples) {
  std::vector<float> v(samples);
  for (size_t i = 0; i < samples; ++i) v[i] = float(std::sin(0.01 * double(i)) * 0.8);
  return v;
}

class PlugIns : public testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir_.Path());
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
    ASSERT_EQ(CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"), S_OK);
    ASSERT_EQ(CallExport(KV_DELAY_PLUGIN_PATH, "DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded(KV_GAIN_PLUGIN_PATH)) << "a gain object outlived its test";
    EXPECT_FALSE(Loaded(KV_DELAY_PLUGIN_PATH)) << "a delay object outlived its test";
    CoUninitialize();
    kv::SetConfigRootForTesting("");
  }

  ComPtr<IBaseFilter> Gain(const CLSID& clsid) {
    ComPtr<IBaseFilter> f;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.AsOut()), S_OK);
    return f;
  }
  // As the host does for a media object: the wrapper filter, initialised with its class.
  ComPtr<IBaseFilter> Wrapped(const CLSID& clsid, HRESULT* init) {
    ComPtr<IBaseFilter> f;
    EXPECT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                               IID_IBaseFilter, f.AsOut()),
              S_OK);
    ComPtr<IDMOWrapperFilter> w;
    EXPECT_EQ(f->QueryInterface(IID_IDMOWrapperFilter, w.AsOut()), S_OK);
    *init = w->Init(clsid, DMOCATEGORY_AUDIO_EFFECT);
    return f;
  }

  std::vector<std::pair<CLSID, std::string>> Mapped(const GUID& inMajor) {
    ComPtr<IFilterMapper> mapper;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper, mapper.AsOut()),
              S_OK);
    std::vector<std::pair<CLSID, std::string>> out;
    if (!mapper) return out;
    ComPtr<IEnumRegFilters> e;
    EXPECT_EQ(mapper->EnumMatchingFilters(&e, MERIT_DO_NOT_USE, TRUE, inMajor, GUID_NULL, FALSE, TRUE,
                                          MEDIATYPE_Audio, MEDIASUBTYPE_PCM),
              S_OK);
    REGFILTER* rf = nullptr;
    while (e->Next(1, &rf, nullptr) == S_OK) {
      out.emplace_back(rf->Clsid, kv::Utf16ToUtf8(rf->Name));
      CoTaskMemFree(rf);
    }
    return out;
  }

  std::vector<std::pair<CLSID, std::string>> MediaObjects(const GUID& category, const GUID& inMajor) {
    DMO_PARTIAL_MEDIATYPE in{inMajor, GUID_NULL};
    ComPtr<IEnumDMO> e;
    EXPECT_EQ(DMOEnum(category, 0, 1, &in, 0, nullptr, &e), S_OK);
    std::vector<std::pair<CLSID, std::string>> out;
    CLSID c;
    WCHAR* name = nullptr;
    while (e && e->Next(1, &c, &name, nullptr) == S_OK) {
      out.emplace_back(c, kv::Utf16ToUtf8(name));
      CoTaskMemFree(name);
    }
    return out;
  }

  kvtest::TempDir dir_;
};

// The host's entry of a plug-in: its values, and whether it is there.
struct PlugInEntry {
  bool present = false;
  DWORD topicType = 0;
  DWORD topic = 0;
  bool description = false;
  bool helpFile = false;
};
PlugInEntry ReadPlugInEntry(const CLSID& clsid) {
  PlugInEntry e;
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ("KorvantaPlugIns\\" + kv::GuidToString(clsid)).c_str(), 0, KEY_READ, &h) !=
      ERROR_SUCCESS)
    return e;
  e.present = true;
  DWORD size = sizeof e.topic;
  RegQueryValueExA(h, "HelpFileTopic", nullptr, &e.topicType, reinterpret_cast<BYTE*>(&e.topic), &size);
  e.description = RegQueryValueExA(h, "Description", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  e.helpFile = RegQueryValueExA(h, "HelpFilePath", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(h);
  return e;
}

TEST_F(PlugIns, FoundThroughMapperAndMediaObjectListAndGoneAfterUnregistering) {
  // Each effect's own registration writes the host's entry: no description or help file, the
  // topic "none".
  for (const CLSID& c : {CLSID_TestGain, CLSID_TestGainMono, CLSID_TestGainTwoPass, CLSID_TestGainPaged,
                         CLSID_TestGainStateless, CLSID_TestDelay}) {
    const PlugInEntry e = ReadPlugInEntry(c);
    EXPECT_TRUE(e.present) << kv::GuidToString(c);
    EXPECT_EQ(e.topicType, DWORD(REG_DWORD));
    EXPECT_EQ(e.topic, DWORD(-1));
    EXPECT_FALSE(e.description);
    EXPECT_FALSE(e.helpFile);
  }
  // The server's own audio decoder takes any sound and gives PCM too.
  const auto decoder = std::make_pair(CLSID_FFmpegAudioDecoder, std::string("FFmpeg Audio Decoder"));
  auto filters = Mapped(MEDIATYPE_Audio);
  ASSERT_EQ(filters.size(), 4u);
  EXPECT_EQ(filters[0], decoder);
  EXPECT_EQ(filters[1], std::make_pair(CLSID_TestGain, std::string("Test Gain")));
  EXPECT_EQ(filters[2], std::make_pair(CLSID_TestGainMono, std::string("Test Gain Mono")));
  EXPECT_EQ(filters[3], std::make_pair(CLSID_TestGainTwoPass, std::string("Test Gain Two Pass")));
  EXPECT_TRUE(Mapped(MEDIATYPE_Video).empty());

  // The second mapper face: type pairs, monikers that name and create the filter.
  {
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.AsOut()),
              S_OK);
    const GUID types[4] = {MEDIATYPE_Video, GUID_NULL, MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    ComPtr<IEnumMoniker> e;
    ASSERT_EQ(mapper->EnumMatchingFilters(&e, 0, TRUE, MERIT_NORMAL, TRUE, 2, types, nullptr, nullptr, FALSE, TRUE, 1,
                                          types + 2, nullptr, nullptr),
              S_OK);
    std::vector<std::string> names;
    IMoniker* m = nullptr;
    while (e->Next(1, &m, nullptr) == S_OK) {
      ComPtr<IPropertyBag> bag;
      EXPECT_EQ(m->BindToStorage(IID_IPropertyBag, bag.AsOut()), S_OK);
      char text[128];
      EXPECT_EQ(bag->ReadText("FriendlyName", text, sizeof text), S_OK);
      names.emplace_back(text);
      if (names.size() == 1) {
        ComPtr<IBaseFilter> f;
        EXPECT_EQ(m->BindToObject(IID_IBaseFilter, f.AsOut()), S_OK);
        CLSID c{};
        if (f) f->GetClassID(&c);
        EXPECT_EQ(c, CLSID_TestGain);
      }
      m->Release();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Test Gain", "Test Gain Mono", "Test Gain Two Pass"}));
    // Above their merit, or asking for a pin category nobody registers: nothing.
    for (DWORD merit : {MERIT_PREFERRED, MERIT_NORMAL}) {
      const CLSID category = MEDIATYPE_Audio;
      ComPtr<IEnumMoniker> none;
      ASSERT_EQ(mapper->EnumMatchingFilters(&none, 0, FALSE, merit, TRUE, 1, types + 2, nullptr,
                                            merit == MERIT_NORMAL ? &category : nullptr, FALSE, FALSE, 0, nullptr,
                                            nullptr, nullptr),
                S_OK);
      EXPECT_EQ(none->Next(1, &m, nullptr), S_FALSE);
    }
  }

  for (const GUID& category : {DMOCATEGORY_AUDIO_EFFECT, GUID_NULL}) {
    auto objects = MediaObjects(category, MEDIATYPE_Audio);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0], std::make_pair(CLSID_TestDelay, std::string("Test Delay")));
  }
  EXPECT_TRUE(MediaObjects(DMOCATEGORY_AUDIO_EFFECT, MEDIATYPE_Video).empty());
  WCHAR name[80];
  EXPECT_EQ(DMOGetName(CLSID_TestDelay, name), S_OK);
  EXPECT_EQ(kv::Utf16ToUtf8(name), "Test Delay");

  // A media object is no filter: the host goes through the wrapper.
  ComPtr<IBaseFilter> direct;
  EXPECT_EQ(CoCreateInstance(CLSID_TestDelay, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, direct.AsOut()),
            E_NOINTERFACE);
  HRESULT init = E_FAIL;
  ComPtr<IBaseFilter> wrapped = Wrapped(CLSID_TestGain, &init);
  EXPECT_EQ(init, E_NOINTERFACE) << "a filter is no media object";
  wrapped.Reset();

  ASSERT_EQ(CallExport(KV_GAIN_PLUGIN_PATH, "DllUnregisterServer"), S_OK);
  ASSERT_EQ(CallExport(KV_DELAY_PLUGIN_PATH, "DllUnregisterServer"), S_OK);
  EXPECT_EQ(Mapped(MEDIATYPE_Audio), (std::vector<std::pair<CLSID, std::string>>{decoder}));
  EXPECT_TRUE(MediaObjects(GUID_NULL, MEDIATYPE_Audio).empty());
  EXPECT_EQ(DMOGetName(CLSID_TestDelay, name), REGDB_E_CLASSNOTREG);
  for (const CLSID& c : {CLSID_TestGain, CLSID_TestDelay}) {
    EXPECT_FALSE(ReadPlugInEntry(c).present);
    ComPtr<IUnknown> u;
    EXPECT_EQ(CoCreateInstance(c, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, u.AsOut()), REGDB_E_CLASSNOTREG);
  }
  wrapped = Wrapped(CLSID_TestDelay, &init);
  EXPECT_EQ(init, REGDB_E_CLASSNOTREG);
}

TEST_F(PlugIns, GainFollowsItsValueAndEnvelopes) {
  ComPtr<IBaseFilter> gain = Gain(CLSID_TestGain);
  ComPtr<IMediaParams> params;
  ComPtr<IMediaParamInfo> info;
  ASSERT_EQ(gain->QueryInterface(IID_IMediaParams, params.AsOut()), S_OK);
  ASSERT_EQ(gain->QueryInterface(IID_IMediaParamInfo, info.AsOut()), S_OK);
  MP_PARAMINFO pi{};
  ASSERT_EQ(info->GetParamInfo(0, &pi), S_OK);
  EXPECT_EQ(kv::Utf16ToUtf8(pi.szLabel), "Gain");
  EXPECT_EQ(pi.mpdMinValue, 0.0f);
  EXPECT_EQ(pi.mpdMaxValue, 2.0f);
  EXPECT_EQ(pi.mpdNeutralValue, 1.0f);
  EXPECT_EQ(pi.mopCaps, DWORD(MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR));
  EXPECT_EQ(info->GetParamInfo(1, &pi), E_INVALIDARG);

  Rig rig(gain.Get(), 2);
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  const LONGLONG frames = 1024;
  std::vector<float> x = Ramp(size_t(frames * 2));
  ASSERT_EQ(rig.Push(x, 0), S_OK);  // neutral
  ASSERT_EQ(params->SetParam(0, 0.5f), S_OK);
  ASSERT_EQ(rig.Push(x, frames), S_OK);
  ASSERT_EQ(params->SetParam(0, 7.0f), S_OK);  // held at the top of the range
  ASSERT_EQ(rig.Push(x, 2 * frames), S_OK);
  // A linear ramp 0 → 2 over the fourth block, then a jump to 0.25 from the fifth on.
  const REFERENCE_TIME t3 = 3 * frames * kUnitsPerSecond / kRate, t4 = 4 * frames * kUnitsPerSecond / kRate;
  MP_ENVELOPE_SEGMENT seg[2] = {{t3, t4, 0.0f, 2.0f, MP_CURVE_LINEAR, 0}, {t4, t4 + 1, 0.25f, 0.25f, MP_CURVE_JUMP, 0}};
  ASSERT_EQ(params->AddEnvelope(0, 2, seg), S_OK);
  MP_ENVELOPE_SEGMENT square{0, 1, 0, 1, MP_CURVE_SQUARE, 0};
  EXPECT_EQ(params->AddEnvelope(0, 1, &square), E_INVALIDARG) << "a curve the parameter does not take";
  ASSERT_EQ(rig.Push(x, 3 * frames), S_OK);
  ASSERT_EQ(rig.Push(x, 4 * frames), S_OK);
  // A value set under an envelope holds once the envelope is flushed.
  ASSERT_EQ(params->SetParam(0, 0.75f), S_OK);
  ASSERT_EQ(params->FlushEnvelope(0, 0, t4 + 1), S_OK);
  ASSERT_EQ(rig.Push(x, 5 * frames), S_OK);
  ASSERT_EQ(rig.End(), S_OK);
  EXPECT_TRUE(rig.Ended());

  const auto& y = rig.Out();
  ASSERT_EQ(y.size(), size_t(6 * frames * 2));
  for (LONGLONG b = 0; b < 6; ++b)
    for (LONGLONG i = 0; i < frames; ++i)
      for (int c = 0; c < 2; ++c) {
        // The ramp is read at each frame's reference time (whole 100 ns units).
        REFERENCE_TIME t = t3 + REFERENCE_TIME(i) * kUnitsPerSecond / kRate;
        double g = b == 0   ? 1.0
                   : b == 1 ? 0.5
                   : b == 2 ? 2.0
                   : b == 4 ? 0.25
                   : b == 5 ? 0.75
                            : 2.0 * double(t - t3) / double(t4 - t3);
        size_t k = size_t(i * 2 + c);
        ASSERT_NEAR(y[size_t(b * frames * 2) + k], x[k] * g, 1e-6) << "block " << b << " frame " << i;
      }
}

// The flat path works in steps of several samples: blocks of any length get the gain on every
// sample, the last ones included.
TEST_F(PlugIns, GainReachesEverySampleOfBlocksOfAnyLength) {
  ComPtr<IBaseFilter> gain = Gain(CLSID_TestGain);
  ComPtr<IMediaParams> params;
  ASSERT_EQ(gain->QueryInterface(IID_IMediaParams, params.AsOut()), S_OK);
  ASSERT_EQ(params->SetParam(0, 0.5f), S_OK);
  Rig rig(gain.Get(), 1);
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  const std::vector<size_t> lengths = {1, 3, 15, 16, 17, 31, 33, 64, 100};
  std::vector<float> sent;
  LONGLONG at = 0;
  for (size_t n : lengths) {
    std::vector<float> x = Ramp(n);
    ASSERT_EQ(rig.Push(x, at), S_OK) << n;
    sent.insert(sent.end(), x.begin(), x.end());
    at += LONGLONG(n);
  }
  const auto& y = rig.Out();
  ASSERT_EQ(y.size(), sent.size());
  for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], sent[i] * 0.5f) << i;
}

TEST_F(PlugIns, MonoGainRefusesStereoAndTwoPassGainIsSilentInPassZero) {
  {
    ComPtr<IBaseFilter> mono = Gain(CLSID_TestGainMono);
    Rig stereo(mono.Get(), 2);
    EXPECT_TRUE(FAILED(stereo.Connect()));
  }
  {
    ComPtr<IBaseFilter> mono = Gain(CLSID_TestGainMono);
    Rig rig(mono.Get(), 1);
    EXPECT_EQ(rig.Connect(), S_OK);
    ComPtr<IOfflinePasses> passes;
    EXPECT_EQ(mono->QueryInterface(IID_IOfflinePasses, passes.AsOut()), E_NOINTERFACE);
  }
  ComPtr<IBaseFilter> twoPass = Gain(CLSID_TestGainTwoPass);
  ComPtr<IOfflinePasses> passes;
  ASSERT_EQ(twoPass->QueryInterface(IID_IOfflinePasses, passes.AsOut()), S_OK);
  EXPECT_EQ(passes->GetPassCount(), 2);
  ComPtr<IMediaParams> params;
  ASSERT_EQ(twoPass->QueryInterface(IID_IMediaParams, params.AsOut()), S_OK);
  params->SetParam(0, 1.5f);
  Rig rig(twoPass.Get(), 2);
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  std::vector<float> x = Ramp(512);
  ASSERT_EQ(passes->BeginPass(0, 0, 256), S_OK);
  ASSERT_EQ(rig.Push(x, 0), S_OK);
  ASSERT_EQ(passes->BeginPass(1, 0, 256), S_OK);
  ASSERT_EQ(rig.Push(x, 0), S_OK);
  const auto& y = rig.Out();
  ASSERT_EQ(y.size(), 1024u);
  for (size_t i = 0; i < 512; ++i) {
    ASSERT_EQ(y[i], 0.0f) << i;
    ASSERT_NEAR(y[512 + i], x[i] * 1.5f, 1e-6) << i;
  }
}

// What an editor would call; counts its references.
class UiCallback final : public IMediaParamsUICallback {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IMediaParamsUICallback) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override { return ULONG(--refs); }
  HRESULT CaptureBegin(DWORD, DWORD*) override { return S_OK; }
  HRESULT ValuesChanged(DWORD, DWORD*, float*) override { return S_OK; }
  HRESULT CaptureEnd(DWORD, DWORD*) override { return S_OK; }
  int refs = 0;
};

TEST_F(PlugIns, GainCopiesReadOnlySamplesAndHoldsItsEditorCallback) {
  ComPtr<IBaseFilter> gain = Gain(CLSID_TestGain);
  ComPtr<IMediaParams> params;
  ASSERT_EQ(gain->QueryInterface(IID_IMediaParams, params.AsOut()), S_OK);
  params->SetParam(0, 0.5f);
  {
    Rig rig(gain.Get(), 2);
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.MakeReadOnly(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    std::vector<float> x = Ramp(256), after;
    ASSERT_EQ(rig.Push(x, 0, &after), S_OK);
    EXPECT_EQ(after, x) << "the upstream buffer was written";
    const std::vector<float> out = rig.Out();
    ASSERT_EQ(out.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(out[i], x[i] * 0.5f, 1e-6) << i;
  }

  UiCallback callback;
  ComPtr<IMediaParamsUIRegister> reg;
  ASSERT_EQ(gain->QueryInterface(IID_IMediaParamsUIRegister, reg.AsOut()), S_OK);
  ASSERT_EQ(reg->RegisterUICallback(&callback), S_OK);
  EXPECT_EQ(callback.refs, 1);
  ASSERT_EQ(reg->RegisterUICallback(nullptr), S_OK);
  EXPECT_EQ(callback.refs, 0);
  // Still registered when the plug-in goes: it lets go.
  ASSERT_EQ(reg->RegisterUICallback(&callback), S_OK);
  reg.Reset();
  params.Reset();
  gain.Reset();
  EXPECT_EQ(callback.refs, 0);
}

TEST_F(PlugIns, GainStateSurvivesSaveAndLoadAndRefusesDamagedState) {
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  {
    ComPtr<IBaseFilter> gain = Gain(CLSID_TestGain);
    ComPtr<IMediaParams> params;
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(gain->QueryInterface(IID_IMediaParams, params.AsOut()), S_OK);
    ASSERT_EQ(gain->QueryInterface(IID_IPersistStream, persist.AsOut()), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    params->SetParam(0, 1.25f);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    CLSID c;
    EXPECT_EQ(persist->GetClassID(&c), S_OK);
    EXPECT_EQ(c, CLSID_TestGain);
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
  }
  LARGE_INTEGER zero{};
  ComPtr<IBaseFilter> gain = Gain(CLSID_TestGain);
  ComPtr<IMediaParams> params;
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(gain->QueryInterface(IID_IMediaParams, params.AsOut()), S_OK);
  ASSERT_EQ(gain->QueryInterface(IID_IPersistStream, persist.AsOut()), S_OK);
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(persist->Load(stream.Get()), S_OK);
  MP_DATA v = 0;
  params->GetParam(0, &v);
  EXPECT_EQ(v, 1.25f);

  // Damaged: a short stream, an unknown version, a value out of range. Nothing changes.
  const std::vector<std::vector<BYTE>> bad = {
      {1, 0, 0},
      {9, 0, 0, 0, 0, 0, 0x80, 0x3F},
      {1, 0, 0, 0, 0, 0, 0x40, 0x40},  // 3.0
  };
  for (const auto& bytes : bad) {
    ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    s->Write(bytes.data(), ULONG(bytes.size()), nullptr);
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_TRUE(FAILED(persist->Load(s.Get())));
    params->GetParam(0, &v);
    EXPECT_EQ(v, 1.25f);
  }
}

TEST_F(PlugIns, DelayThroughWrapperMatchesItsFormulaAndGivesItsTail) {
  HRESULT init = E_FAIL;
  ComPtr<IBaseFilter> filter = Wrapped(CLSID_TestDelay, &init);
  ASSERT_EQ(init, S_OK);
  // The object's parameters answer through the wrapper, as the host asks for them.
  ComPtr<IMediaParams> params;
  ASSERT_EQ(filter->QueryInterface(IID_IMediaParams, params.AsOut()), S_OK);
  ComPtr<IMediaObject> dmo;
  ASSERT_EQ(filter->QueryInterface(IID_IMediaObject, dmo.AsOut()), S_OK);
  const double timeMs = 2.0, fb = 0.5, mix = 0.75;
  ASSERT_EQ(params->SetParam(0, float(timeMs)), S_OK);
  ASSERT_EQ(params->SetParam(1, float(fb)), S_OK);
  ASSERT_EQ(params->SetParam(2, float(mix)), S_OK);
  const size_t d = size_t(timeMs * kRate / 1000);

  Rig rig(filter.Get(), 2);
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  std::vector<float> x = Ramp(2 * 1000);
  ASSERT_EQ(rig.Push(x, 0), S_OK);
  ASSERT_EQ(rig.Push(x, 1000), S_OK);
  ASSERT_EQ(rig.End(), S_OK);
  EXPECT_TRUE(rig.Ended());

  // w[n] = x[n] + fb w[n-d];  y[n] = (1 - mix) x[n] + mix w[n-d]; the tail runs until the echoes
  // fall below 1e-5 of the input.
  const size_t inFrames = 2000;
  const size_t echoes = size_t(std::ceil(1.0 + std::log(1e-5) / std::log(fb)));
  const size_t total = inFrames + echoes * d;
  const auto& y = rig.Out();
  ASSERT_EQ(y.size(), total * 2);
  std::vector<double> w(total * 2, 0.0);
  for (size_t n = 0; n < total; ++n)
    for (size_t c = 0; c < 2; ++c) {
      double xn = n < inFrames ? double(x[(n % 1000) * 2 + c]) : 0.0;
      double wd = n >= d ? w[(n - d) * 2 + c] : 0.0;
      w[n * 2 + c] = xn + fb * wd;
      ASSERT_NEAR(y[n * 2 + c], (1 - mix) * xn + mix * wd, 1e-6) << "frame " << n;
    }
  dmo.Reset();
  params.Reset();
}

}  // namespace
