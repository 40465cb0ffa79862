// KVDXPX1 as plug-ins meet it: factories handed over by this program and by a separately built
// plug-in module, registered, created by class id through COM and run in a graph, every slot of the
// plug-in interfaces called through the proxies.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fxproxy/kvdxpx1.h"
#include "fxproxy/tables.h"
#include "platform/com/guid.h"
#include "platform/com/runtime.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "platform/media/baseclasses.h"
#include "platform/media/filtergraph.h"
#include "platform/media/plugin/plugin.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"
#include "platform/win/config.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"
#include "testing/plugins/graphends.h"
#include "testing/plugins/pxgain/pxgain_ids.h"
#include "testing/tempdir.h"

namespace {

using kv::ComPtr;
using kv::dxpx::Tables;
using plugtest::CallExport;
using plugtest::EndFilter;
using plugtest::Loaded;
using plugtest::PinOf;
using plugtest::SinkPin;

bool KeyExists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

bool ReadString(const std::string& key, const char* name, std::string* out) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  char buffer[512] = {};
  DWORD type = 0, size = sizeof buffer;
  LONG rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  *out = buffer;
  return true;
}

bool ReadDword(const std::string& key, const char* name, DWORD* out) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof *out;
  LONG rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS && type == REG_DWORD;
}

std::vector<std::string> ValueNames(const std::string& key) {
  std::vector<std::string> names;
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD len = sizeof name;
    if (RegEnumValueA(h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  RegCloseKey(h);
  return names;
}

std::string ClassKey(const CLSID& c) { return "CLSID\\" + kv::GuidToString(c); }

HMODULE ThisProgram() { return kv::path::ModuleFromAddress(reinterpret_cast<const void*>(&ThisProgram)); }

// ---- factories of this program, with a processing object that does nothing but say yes ----

class Nothing final : public IPlugInProcessInPlace {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid != IID_IUnknown && iid != IID_IPlugInProcess) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override {
    const LONG n = --refs_;
    if (n == 0) delete this;
    return ULONG(n);
  }
  HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
  int GetPassCount() override { return 1; }
  HRESULT BeginPass(int, LONG, LONG) override { return S_OK; }
  int GetStateSize() override { return 0; }
  BOOL SaveState(BYTE*, int) override { return TRUE; }
  BOOL LoadState(const BYTE*, int) override { return TRUE; }
  BOOL AcceptsInput(const WAVEFORMATEX*) override { return TRUE; }
  BOOL SetInputFormat(const WAVEFORMATEX*) override { return TRUE; }
  BOOL BeginProcessing() override { return TRUE; }
  BOOL RenderTail(BYTE*, LONG, LONG*) override { return FALSE; }
  BOOL EndProcessing() override { return TRUE; }
  BOOL Process(BYTE*, LONG) override { return TRUE; }

 private:
  LONG refs_ = 0;
};

template <class Kind>
class TestFactory : public Kind {
 public:
  TestFactory(int n, const char* description = "Beschreibung", const char* help = "hilfe.hlp")
      : clsid_{0x5D0E0000u + DWORD(n), 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}},
        description_(description),
        help_(help) {}
  const CLSID* GetClassID() override { return &clsid_; }
  const WCHAR* GetName() override { return u"Testeffekt"; }
  IUnknown* CreateObject() override { return new Nothing; }
  const char* GetDescription() override { return description_; }
  const char* GetHelpFile() override { return help_; }
  LONG GetHelpTopic() override { return 42; }
  const CLSID& Clsid() const { return clsid_; }

 private:
  CLSID clsid_;
  const char* description_;
  const char* help_;
};

class KvdxTest : public testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir_.Path());
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
    Tables::Instance().Drop(ThisProgram());
  }
  void TearDown() override {
    Tables::Instance().Drop(ThisProgram());
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded(KV_PXGAIN_PLUGIN_PATH)) << "an object of the plug-in outlived its test";
    CoUninitialize();
    kv::SetConfigRootForTesting("");
  }

  // The table and place of clsid among this program's factories (-1 when it has none).
  std::pair<int, int> PlaceOf(const CLSID& clsid) {
    int index = 0;
    auto lib = Tables::Instance().FindClass(clsid, nullptr, &index);
    if (lib == nullptr) return {-1, -1};
    const auto& t = lib->Templates()[size_t(index)];
    return {kv::dxpx::TableOf(t.kind), t.slot};
  }

  kvtest::TempDir dir_;
};

// ---- tables ----

TEST_F(KvdxTest, InPlaceAndSynthShareOneTableAndAreMadeByTheInPlaceProxy) {
  TestFactory<IInPlaceFactory> effect(1);
  TestFactory<ISynthFactory> synth(2);
  ASSERT_EQ(CActiveMovieManager::AddFactory(&effect), S_OK);
  ASSERT_EQ(CActiveMovieManager::AddFactory(&synth), S_OK);
  EXPECT_EQ(PlaceOf(effect.Clsid()), std::make_pair(int(kv::dxpx::kInPlaceTable), 0));
  EXPECT_EQ(PlaceOf(synth.Clsid()), std::make_pair(int(kv::dxpx::kInPlaceTable), 1));
  for (const CLSID* c : {&effect.Clsid(), &synth.Clsid()}) {
    ComPtr<IClassFactory> cf;
    ASSERT_EQ(CActiveMovieManager::GetClassObject(*c, IID_IClassFactory, cf.AsOut()), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(cf->CreateInstance(nullptr, IID_IBaseFilter, filter.AsOut()), S_OK);
    // Only an in-place proxy takes the input's own type on its output.
    ComPtr<IPlugInTiming> timing;
    EXPECT_EQ(filter->QueryInterface(IID_IPlugInTiming, timing.AsOut()), S_OK);
    CLSID id{};
    filter->GetClassID(&id);
    EXPECT_EQ(id, *c);
  }
  EXPECT_EQ(CActiveMovieManager::CanUnloadNow(), S_OK);
}

TEST_F(KvdxTest, AKindHoldsThirtyTwoAndNullIsRefused) {
  EXPECT_EQ(CActiveMovieManager::AddFactory(static_cast<IInPlaceFactory*>(nullptr)), E_POINTER);
  EXPECT_EQ(CActiveMovieManager::AddFactory(static_cast<IPropPageFactory*>(nullptr)), E_POINTER);
  std::vector<std::unique_ptr<TestFactory<IInPlaceFactory>>> effects;
  std::vector<std::unique_ptr<TestFactory<ISynthFactory>>> synths;
  for (int i = 0; i < 16; ++i) {
    effects.push_back(std::make_unique<TestFactory<IInPlaceFactory>>(100 + i));
    synths.push_back(std::make_unique<TestFactory<ISynthFactory>>(200 + i));
    ASSERT_EQ(CActiveMovieManager::AddFactory(effects.back().get()), S_OK);
    ASSERT_EQ(CActiveMovieManager::AddFactory(synths.back().get()), S_OK);
  }
  // In-place and synth count as one kind; another kind still has room.
  TestFactory<ISynthFactory> extra(300);
  EXPECT_EQ(CActiveMovieManager::AddFactory(&extra), E_UNEXPECTED);
  EXPECT_EQ(PlaceOf(extra.Clsid()).first, -1);
  TestFactory<IBufToBufFactory> other(301);
  EXPECT_EQ(CActiveMovieManager::AddFactory(&other), S_OK);
  EXPECT_EQ(PlaceOf(other.Clsid()), std::make_pair(int(kv::dxpx::kBufToBufTable), 0));
}

TEST_F(KvdxTest, ClassObjectsOfUnknownClassesAreNotAvailable) {
  ComPtr<IClassFactory> cf;
  EXPECT_EQ(CActiveMovieManager::GetClassObject(CLSID_PxGain, IID_IClassFactory, cf.AsOut()),
            CLASS_E_CLASSNOTAVAILABLE);
}

// ---- registration ----

TEST_F(KvdxTest, RegistrationWritesClassCategoryAndMapperEntries) {
  TestFactory<IInPlaceFactory> effect(1);
  TestFactory<ISynthFactory> synth(2);
  TestFactory<IBufToBufFactory> plain(3, nullptr, nullptr);
  class Pages final : public IPropPageFactory {
   public:
    const CLSID* GetClassID() override { return &clsid; }
    const WCHAR* GetName() override { return u"Seite"; }
    IUnknown* CreateObject() override { return nullptr; }
    HINSTANCE GetInstance() override { return nullptr; }
    UINT GetTemplateId() override { return 1; }
    CLSID clsid{0x5D0E0100, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
  } page;
  for (HRESULT hr : {CActiveMovieManager::AddFactory(&effect), CActiveMovieManager::AddFactory(&synth),
                     CActiveMovieManager::AddFactory(&plain), CActiveMovieManager::AddFactory(&page)})
    ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(CActiveMovieManager::RegisterServer(ThisProgram()), S_OK);

  char path[300] = {};
  GetModuleFileNameA(ThisProgram(), path, sizeof path);
  for (const CLSID* c : std::vector<const CLSID*>{&effect.Clsid(), &synth.Clsid(), &plain.Clsid(), &page.clsid}) {
    std::string server, model;
    EXPECT_TRUE(ReadString(ClassKey(*c) + "\\InprocServer32", nullptr, &server));
    EXPECT_EQ(server, path);
    EXPECT_TRUE(ReadString(ClassKey(*c) + "\\InprocServer32", "ThreadingModel", &model));
    EXPECT_EQ(model, "Both");
  }
  std::string name;
  EXPECT_TRUE(ReadString(ClassKey(effect.Clsid()), nullptr, &name));
  EXPECT_EQ(name, "Testeffekt");

  const std::string effectKey = "KorvantaPlugIns\\" + kv::GuidToString(effect.Clsid());
  std::string text;
  DWORD topic = 0;
  EXPECT_TRUE(ReadString(effectKey, "Description", &text));
  EXPECT_EQ(text, "Beschreibung");
  EXPECT_TRUE(ReadString(effectKey, "HelpFilePath", &text));
  EXPECT_EQ(text, "hilfe.hlp");
  EXPECT_TRUE(ReadDword(effectKey, "HelpFileTopic", &topic));
  EXPECT_EQ(topic, 42u);
  EXPECT_TRUE(KeyExists("MvxSoftSynths\\" + kv::GuidToString(synth.Clsid())));
  EXPECT_FALSE(KeyExists("KorvantaPlugIns\\" + kv::GuidToString(synth.Clsid())));
  EXPECT_EQ(ValueNames("KorvantaPlugIns\\" + kv::GuidToString(plain.Clsid())), std::vector<std::string>{"HelpFileTopic"});
  EXPECT_FALSE(KeyExists("KorvantaPlugIns\\" + kv::GuidToString(page.clsid)));

  // The mapper knows the effects, at the merit the proxies register with, and not the page.
  DWORD merit = 0;
  EXPECT_TRUE(ReadDword(ClassKey(effect.Clsid()), "Merit", &merit));
  EXPECT_EQ(merit, MERIT_DO_NOT_USE);
  EXPECT_TRUE(KeyExists(ClassKey(effect.Clsid()) + "\\Pins\\Input"));
  EXPECT_TRUE(KeyExists(ClassKey(effect.Clsid()) + "\\Pins\\Output"));
  EXPECT_FALSE(KeyExists(ClassKey(page.clsid) + "\\Pins"));

  ASSERT_EQ(CActiveMovieManager::UnregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(ClassKey(effect.Clsid())));
  EXPECT_FALSE(KeyExists(effectKey));
  EXPECT_FALSE(KeyExists("MvxSoftSynths\\" + kv::GuidToString(synth.Clsid())));
  EXPECT_TRUE(KeyExists(ClassKey(page.clsid) + "\\InprocServer32")) << "a page keeps its class key";
}

// ---- a plug-in module of its own ----

PxCalls* CallsOf(const char* path) {
  void* h = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return nullptr;
  auto fn = reinterpret_cast<PxCallsFunction>(::dlsym(h, "PxCallsOf"));
  ::dlclose(h);
  return fn != nullptr ? fn() : nullptr;
}

TEST_F(KvdxTest, RegisterAXRegistersAModuleAndForgetsItsFactoriesWhenItLeaves) {
  ASSERT_EQ(RegisterAX(KV_PXGAIN_PLUGIN_PATH), 1);
  // Its set-up step made objects through COM, which keeps the module (and so its factories) until
  // it agrees to go.
  EXPECT_EQ(PlaceOf(CLSID_PxGain).first, int(kv::dxpx::kInPlaceTable));
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(KV_PXGAIN_PLUGIN_PATH));
  EXPECT_EQ(PlaceOf(CLSID_PxGain).first, -1);
  std::string server;
  EXPECT_TRUE(ReadString(ClassKey(CLSID_PxGain) + "\\InprocServer32", nullptr, &server));
  EXPECT_EQ(kv::path::FileNameOf(server), kv::path::FileNameOf(KV_PXGAIN_PLUGIN_PATH));
  EXPECT_TRUE(KeyExists("KorvantaPlugIns\\" + kv::GuidToString(CLSID_PxGain)));
  EXPECT_TRUE(KeyExists("MvxSoftSynths\\" + kv::GuidToString(CLSID_PxSynth)));
  EXPECT_TRUE(KeyExists(ClassKey(CLSID_PxGainPage) + "\\InprocServer32"));
  EXPECT_EQ(RegisterAX("/nonexistent/library.so"), 0);

  // Loaded again through COM: its tables start at place 0.
  {
    ComPtr<IBaseFilter> gain;
    ASSERT_EQ(CoCreateInstance(CLSID_PxGain, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, gain.AsOut()), S_OK);
    EXPECT_EQ(PlaceOf(CLSID_PxGain), std::make_pair(int(kv::dxpx::kInPlaceTable), 0));
    EXPECT_EQ(PlaceOf(CLSID_PxSynth), std::make_pair(int(kv::dxpx::kInPlaceTable), 1));
    EXPECT_EQ(PlaceOf(CLSID_PxMono), std::make_pair(int(kv::dxpx::kBufToBufTable), 0));
    EXPECT_EQ(PlaceOf(CLSID_PxGainPage), std::make_pair(int(kv::dxpx::kPageTable), 0));
    // The module, and KVDXPX1, are kept while its filter lives.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(Loaded(KV_PXGAIN_PLUGIN_PATH));
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  }
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(KV_PXGAIN_PLUGIN_PATH));
  EXPECT_EQ(PlaceOf(CLSID_PxGain).first, -1) << "an unloaded module left its factories behind";
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(KvdxTest, EachLibraryRegistersOnlyItsOwnClasses) {
  ASSERT_EQ(RegisterAX(KV_PXGAIN_PLUGIN_PATH), 1);
  ComPtr<IBaseFilter> gain;
  ASSERT_EQ(CoCreateInstance(CLSID_PxGain, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, gain.AsOut()), S_OK);
  std::string before;
  ASSERT_TRUE(ReadString(ClassKey(CLSID_PxGain) + "\\InprocServer32", nullptr, &before));

  TestFactory<IInPlaceFactory> mine(1);
  ASSERT_EQ(CActiveMovieManager::AddFactory(&mine), S_OK);
  ASSERT_EQ(CActiveMovieManager::RegisterServer(ThisProgram()), S_OK);
  std::string after;
  ASSERT_TRUE(ReadString(ClassKey(CLSID_PxGain) + "\\InprocServer32", nullptr, &after));
  EXPECT_EQ(after, before) << "another library's class was written under this program's path";
  // This program's unload test counts its own objects only.
  EXPECT_EQ(CActiveMovieManager::CanUnloadNow(), S_OK);
  ASSERT_EQ(CActiveMovieManager::UnregisterServer(), S_OK);
  EXPECT_TRUE(KeyExists("KorvantaPlugIns\\" + kv::GuidToString(CLSID_PxGain)));
  EXPECT_FALSE(KeyExists("KorvantaPlugIns\\" + kv::GuidToString(mine.Clsid())));
}

// ---- the proxies in a graph ----

CMediaType AudioType(WORD tag, WORD channels, DWORD rate, WORD bits, ULONG formatBytes = sizeof(WAVEFORMATEX)) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfx{tag, channels, rate, rate * channels * (bits / 8u), WORD(channels * bits / 8), bits, 0};
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), formatBytes);
  return mt;
}

class Rig {
 public:
  Rig(IBaseFilter* plugin, const CMediaType& type) : type_(type), plugin_(plugin) {
    EXPECT_EQ(CreateFilterGraphManager(&graph_), S_OK);
    source_ = new EndFilter(true, &type_);
    sink_ = new EndFilter(false, nullptr);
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
    ComPtr<IPin> in, out;
    in.Attach(PinOf(plugin_, PINDIR_INPUT));
    out.Attach(PinOf(plugin_, PINDIR_OUTPUT));
    HRESULT hr = graph_->ConnectDirect(source_->out, in.Get(), nullptr);
    if (FAILED(hr)) return hr;
    return graph_->ConnectDirect(out.Get(), sink_->in, nullptr);
  }
  HRESULT Run() {
    HRESULT hr = graph_->QueryInterface(IID_IMediaControl, control_.AsOut());
    return SUCCEEDED(hr) ? control_->Run() : hr;
  }
  HRESULT Stop() { return control_->Stop(); }
  HRESULT Push(const void* data, LONG bytes, REFERENCE_TIME* start = nullptr) {
    IMediaSample* s = nullptr;
    HRESULT hr = source_->out->GetDeliveryBuffer(&s, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    std::memcpy(p, data, size_t(bytes));
    s->SetActualDataLength(bytes);
    if (start != nullptr) {
      REFERENCE_TIME end = *start + 1;
      s->SetTime(start, &end);
    }
    hr = source_->out->Deliver(s);
    s->Release();
    return hr;
  }
  HRESULT End() { return source_->out->DeliverEndOfStream(); }
  // The next event of the graph (false when none).
  bool Event(LONG* code, LONG_PTR* p1) {
    ComPtr<IMediaEvent> events;
    if (FAILED(graph_->QueryInterface(IID_IMediaEvent, events.AsOut()))) return false;
    LONG_PTR p2 = 0;
    return events->GetEvent(code, p1, &p2, 0) == S_OK;
  }
  SinkPin* Sink() { return sink_->in; }

 private:
  CMediaType type_;
  IBaseFilter* plugin_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  EndFilter* source_;
  EndFilter* sink_;
};

class ProxyTest : public KvdxTest {
 protected:
  void SetUp() override {
    KvdxTest::SetUp();
    ASSERT_EQ(RegisterAX(KV_PXGAIN_PLUGIN_PATH), 1);
  }
  ComPtr<IBaseFilter> Make(const CLSID& clsid) {
    ComPtr<IBaseFilter> f;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.AsOut()), S_OK);
    calls_ = CallsOf(KV_PXGAIN_PLUGIN_PATH);
    if (calls_ != nullptr) *calls_ = PxCalls{};
    return f;
  }
  PxCalls* calls_ = nullptr;
};

TEST_F(ProxyTest, InPlaceProcessesWholeFramesAndCountsThemOnlyWhileTiming) {
  ComPtr<IBaseFilter> gain = Make(CLSID_PxGain);
  ASSERT_NE(calls_, nullptr);
  Rig rig(gain.Get(), AudioType(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32));
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  ComPtr<IPlugInTiming> timing;
  ASSERT_EQ(gain->QueryInterface(IID_IPlugInTiming, timing.AsOut()), S_OK);
  std::vector<float> block(250, 0.5f);
  ASSERT_EQ(rig.Push(block.data(), 1000), S_OK);
  EXPECT_EQ(calls_->lastFrames, 250);
  EXPECT_EQ(calls_->slot[14], 1) << "a block without a time goes to the plain process";
  EXPECT_EQ(timing->GetLoad(), 0.0) << "counted without timing";
  EXPECT_TRUE(timing->EnableTiming(TRUE));
  EXPECT_TRUE(timing->EnableTiming(TRUE));
  REFERENCE_TIME second = 10000000;
  ASSERT_EQ(rig.Push(block.data(), 1000, &second), S_OK);
  EXPECT_EQ(calls_->lastPosition, 44100);
  EXPECT_EQ(calls_->slot[15], 1);
  EXPECT_GT(timing->GetLoad(), 0.0);
  timing->ResetTiming();
  EXPECT_EQ(timing->GetLoad(), 0.0);
  EXPECT_FALSE(timing->EnableTiming(FALSE));
  ASSERT_EQ(rig.Sink()->blocks.size(), 2u);
  float first = 0;
  std::memcpy(&first, rig.Sink()->blocks[0].data(), 4);
  EXPECT_FLOAT_EQ(first, 0.5f) << "PX Gain at its neutral gain";
}

TEST_F(ProxyTest, InputTypesNeedAudioWithAWholeFormatBlock) {
  ComPtr<IBaseFilter> gain = Make(CLSID_PxGain);
  ComPtr<IPin> in;
  in.Attach(PinOf(gain.Get(), PINDIR_INPUT));
  struct Case {
    CMediaType type;
    HRESULT want;
  };
  CMediaType compressed = AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  compressed.SetTemporalCompression(TRUE);
  CMediaType video = AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  video.SetType(&MEDIATYPE_Video);
  const Case cases[] = {
      {AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32), S_OK},
      {AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 16), S_OK},
      {AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 14), S_FALSE},
      {AudioType(WAVE_FORMAT_PCM, 2, 48000, 16), S_FALSE},  // the plug-in's refusal
      {compressed, S_FALSE},
      {video, S_FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(in->QueryAccept(&c.type), c.want) << c.type.FormatLength();
}

TEST_F(ProxyTest, AFailedProcessAbortsTheGraph) {
  ComPtr<IBaseFilter> gain = Make(CLSID_PxGain);
  Rig rig(gain.Get(), AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32));
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  calls_->process = 1;
  std::vector<float> block(64, 0.5f);
  EXPECT_EQ(rig.Push(block.data(), 256), E_FAIL);
  LONG code = 0;
  LONG_PTR p1 = 0;
  bool aborted = false;
  while (rig.Event(&code, &p1))
    if (code == EC_ERRORABORT && HRESULT(p1) == E_FAIL) aborted = true;
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(rig.Sink()->blocks.empty());
}

TEST_F(ProxyTest, EndOfStreamDrawsTheTailThenEndsOnce) {
  ComPtr<IBaseFilter> gain = Make(CLSID_PxGain);
  Rig rig(gain.Get(), AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32));
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  calls_->tailLeft = 2;
  ASSERT_EQ(rig.End(), S_OK);
  EXPECT_EQ(calls_->slot[12], 3);
  EXPECT_EQ(rig.Sink()->blocks.size(), 2u) << "the buffer of the false answer is dropped";
  EXPECT_EQ(rig.Sink()->ended, 1);
}

TEST_F(ProxyTest, StateIsTheVersionAndThePlugInsBytesAndAWrongSizeIsRefused) {
  ComPtr<IBaseFilter> gain = Make(CLSID_PxGain);
  ComPtr<IMediaParams> params;
  ASSERT_EQ(gain->QueryInterface(IID_IMediaParams, params.AsOut()), S_OK) << "the plug-in's own interface";
  ASSERT_EQ(params->SetParam(0, 0.5f), S_OK);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(gain->QueryInterface(IID_IPersistStream, persist.AsOut()), S_OK);
  ULARGE_INTEGER max{};
  ASSERT_EQ(persist->GetSizeMax(&max), S_OK);
  EXPECT_EQ(max.QuadPart, 28u);
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  ASSERT_EQ(stat.cbSize.QuadPart, 28u);
  char16_t version[12];
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  stream->Read(version, sizeof version, nullptr);
  EXPECT_EQ(std::u16string(version, 12), u"00000000000 ");

  ComPtr<IBaseFilter> fresh = Make(CLSID_PxGain);
  ComPtr<IPersistStream> loader;
  ASSERT_EQ(fresh->QueryInterface(IID_IPersistStream, loader.AsOut()), S_OK);
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(loader->Load(stream.Get()), S_OK);
  ComPtr<IMediaParams> freshParams;
  fresh->QueryInterface(IID_IMediaParams, freshParams.AsOut());
  float g = 0;
  freshParams->GetParam(0, &g);
  EXPECT_FLOAT_EQ(g, 0.5f);

  // A state of another size (an older plug-in's, longer or shorter) never reaches the plug-in.
  for (ULONG size : {26u, 32u}) {
    ComPtr<IBaseFilter> other = Make(CLSID_PxGain);
    ComPtr<IPersistStream> p;
    other->QueryInterface(IID_IPersistStream, p.AsOut());
    ComPtr<IStream> s;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    std::vector<BYTE> bytes(size, 0);
    std::memcpy(bytes.data(), u"00000000000 ", 24);
    s->Write(bytes.data(), size, nullptr);
    s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(p->Load(s.Get()), E_FAIL) << size;
    EXPECT_EQ(calls_->slot[8], 0) << size;
    ComPtr<IMediaParams> mp;
    other->QueryInterface(IID_IMediaParams, mp.AsOut());
    mp->GetParam(0, &g);
    EXPECT_FLOAT_EQ(g, 1.0f) << "defaults kept";
  }

  // A plug-in without state saves the version alone.
  ComPtr<IBaseFilter> synth = Make(CLSID_PxSynth);
  ComPtr<IPersistStream> sp;
  ASSERT_EQ(synth->QueryInterface(IID_IPersistStream, sp.AsOut()), S_OK);
  ComPtr<IStream> empty;
  CreateStreamOnHGlobal(nullptr, TRUE, &empty);
  ASSERT_EQ(sp->Save(empty.Get(), TRUE), S_OK);
  empty->Stat(&stat, STATFLAG_NONAME);
  EXPECT_EQ(stat.cbSize.QuadPart, 24u);
}

TEST_F(ProxyTest, ConvertingProxiesOfferTheAcceptedCandidatesOnce) {
  ComPtr<IBaseFilter> echo = Make(CLSID_PxEcho);
  Rig rig(echo.Get(), AudioType(WAVE_FORMAT_PCM, 2, 44100, 16));
  ComPtr<IPin> in, out;
  in.Attach(PinOf(echo.Get(), PINDIR_INPUT));
  out.Attach(PinOf(echo.Get(), PINDIR_OUTPUT));
  ASSERT_EQ(rig.Connect(), S_OK);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
  std::vector<WAVEFORMATEX> offered;
  AM_MEDIA_TYPE* mt = nullptr;
  while (types->Next(1, &mt, nullptr) == S_OK) {
    WAVEFORMATEX f{};
    std::memcpy(&f, mt->pbFormat, sizeof f);
    offered.push_back(f);
    DeleteMediaType(mt);
  }
  // Stereo 16-bit at 44100 Hz is candidate 2 (and its copy 10).
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].nChannels, 2);
  EXPECT_EQ(offered[0].nSamplesPerSec, 44100u);
  EXPECT_EQ(offered[0].wBitsPerSample, 16);
  EXPECT_EQ(offered[0].nBlockAlign, 4);
  EXPECT_EQ(calls_->slot[14], 16) << "the list is built once";
}

// Every slot of the plug-in interfaces, by index, through the proxies of the plug-in module.
TEST_F(ProxyTest, EverySlotIsReachedThroughTheProxies) {
  PxCalls total{};
  auto add = [&] {
    for (int i = 3; i <= 20; ++i) total.slot[i] += calls_->slot[i];
  };
  {
    ComPtr<IBaseFilter> gain = Make(CLSID_PxGain);
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(gain->QueryInterface(IID_ISpecifyPropertyPages, pages.AsOut()), S_OK);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_PxGainPage);
    CoTaskMemFree(list.pElems);
    ComPtr<IOfflinePasses> passes;
    ASSERT_EQ(gain->QueryInterface(IID_IOfflinePasses, passes.AsOut()), S_OK);
    EXPECT_EQ(passes->GetPassCount(), 1);
    EXPECT_EQ(passes->BeginPass(0, 0, 10), S_OK);
    ComPtr<IPersistStream> persist;
    gain->QueryInterface(IID_IPersistStream, persist.AsOut());
    ComPtr<IStream> s;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    persist->Save(s.Get(), TRUE);
    s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    persist->Load(s.Get());
    Rig rig(gain.Get(), AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32));
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    std::vector<float> block(64, 0.5f);
    REFERENCE_TIME at = 0;
    rig.Push(block.data(), 256);
    rig.Push(block.data(), 256, &at);
    rig.End();
    rig.Stop();
    add();
  }
  {
    ComPtr<IBaseFilter> mono = Make(CLSID_PxMono);
    Rig rig(mono.Get(), AudioType(WAVE_FORMAT_PCM, 2, 44100, 16));
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    std::vector<std::int16_t> block = {100, 300, -50, 50};
    ASSERT_EQ(rig.Push(block.data(), 8), S_OK);
    ASSERT_EQ(rig.Sink()->blocks.size(), 1u);
    ASSERT_EQ(rig.Sink()->blocks[0].size(), 4u);
    std::int16_t mixed[2];
    std::memcpy(mixed, rig.Sink()->blocks[0].data(), 4);
    EXPECT_EQ(mixed[0], 200);
    EXPECT_EQ(mixed[1], 0);
    rig.End();
    rig.Stop();
    add();
  }
  {
    ComPtr<IBaseFilter> echo = Make(CLSID_PxEcho);
    Rig rig(echo.Get(), AudioType(WAVE_FORMAT_PCM, 2, 44100, 16));
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    std::vector<std::int16_t> block = {100, 300};
    ASSERT_EQ(rig.Push(block.data(), 4), S_OK);
    ASSERT_EQ(rig.Sink()->blocks.size(), 1u);
    std::int16_t half[2];
    std::memcpy(half, rig.Sink()->blocks[0].data(), 4);
    EXPECT_EQ(half[1], 150);
    ASSERT_EQ(rig.End(), S_OK);
    EXPECT_EQ(rig.Sink()->ended, 1) << "the async plug-in ends the stream itself";
    rig.Stop();
    add();
  }
  for (int i = 3; i <= 20; ++i) EXPECT_GT(total.slot[i], 0) << "slot " << i;
}

// ---- the property-page proxy ----

class Site final : public IPropertyPageSite {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = iid == IID_IUnknown || iid == IID_IPropertyPageSite ? this : nullptr;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override { return ULONG(--refs); }
  HRESULT OnStatusChange(DWORD flags) override {
    last = flags;
    return S_OK;
  }
  HRESULT GetLocaleID(DWORD*) override { return E_NOTIMPL; }
  HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
  LONG refs = 0;
  DWORD last = 0;
};

// A page that makes its window itself (or fails to), and says what it is told to.
class FakePage final : public IPlugInPageWindow {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = iid == IID_IUnknown || iid == IID_IPlugInPage || iid == IID_IPlugInPageWindow ? this : nullptr;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override {
    const LONG n = --refs;
    if (n == 0) delete this;
    return ULONG(n);
  }
  BOOL SetObject(IUnknown*) override { return TRUE; }
  BOOL ClearObject() override { return TRUE; }
  INT_PTR DialogProc(HWND, UINT, WPARAM, LPARAM) override { return FALSE; }
  void Activated() override {}
  BOOL MayDeactivate() override { return *mayDeactivate; }
  BOOL Shown(UINT) override { return TRUE; }
  BOOL Apply() override { return TRUE; }
  BOOL ObjectSet() override { return TRUE; }
  void SetDirtyCallback(IPlugInPageDirty* callback) override { *dirty = callback; }
  HWND CreatePageWindow(HWND parent) override {
    if (!*windows) return nullptr;
    return ::CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 240, 80, parent, nullptr, nullptr, nullptr);
  }
  void DestroyPageWindow(HWND window) override { ::DestroyWindow(window); }
  LONG refs = 0;
  bool* windows;
  bool* mayDeactivate;
  IPlugInPageDirty** dirty;
};

class FakePageFactory final : public IPropPageFactory {
 public:
  const CLSID* GetClassID() override { return &clsid; }
  const WCHAR* GetName() override { return u"Seite"; }
  IUnknown* CreateObject() override {
    auto* p = new FakePage;
    p->windows = &windows;
    p->mayDeactivate = &mayDeactivate;
    p->dirty = &dirty;
    return p;
  }
  HINSTANCE GetInstance() override { return nullptr; }
  UINT GetTemplateId() override { return 0; }
  CLSID clsid{0x5D0E0200, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
  bool windows = true;
  bool mayDeactivate = true;
  IPlugInPageDirty* dirty = nullptr;
};

class PageTest : public KvdxTest {
 protected:
  void SetUp() override {
    KvdxTest::SetUp();
    ASSERT_EQ(CActiveMovieManager::AddFactory(&factory_), S_OK);
    ComPtr<IClassFactory> cf;
    ASSERT_EQ(CActiveMovieManager::GetClassObject(factory_.clsid, IID_IClassFactory, cf.AsOut()), S_OK);
    ASSERT_EQ(cf->CreateInstance(nullptr, IID_IPropertyPage, page_.AsOut()), S_OK);
    parent_ = ::CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    page_.Reset();
    ::DestroyWindow(parent_);
    KvdxTest::TearDown();
  }
  FakePageFactory factory_;
  ComPtr<IPropertyPage> page_;
  HWND parent_ = nullptr;
};

TEST_F(PageTest, StatesAreCheckedBeforeThePageIsAsked) {
  EXPECT_EQ(page_->IsPageDirty(), S_OK) << "a new page counts as dirty";
  EXPECT_EQ(page_->Apply(), E_UNEXPECTED);
  EXPECT_EQ(page_->Show(SW_SHOW), E_UNEXPECTED);
  EXPECT_EQ(page_->Deactivate(), E_UNEXPECTED);
  EXPECT_EQ(page_->Help(nullptr), E_NOTIMPL);
  EXPECT_EQ(page_->SetPageSite(nullptr), E_UNEXPECTED);
  Site site;
  EXPECT_EQ(page_->SetPageSite(&site), S_OK);
  EXPECT_EQ(page_->SetPageSite(&site), E_UNEXPECTED);
  EXPECT_EQ(page_->SetObjects(2, nullptr), E_UNEXPECTED);
  EXPECT_EQ(page_->SetObjects(1, nullptr), E_POINTER);
  EXPECT_EQ(page_->Activate(parent_, nullptr, FALSE), E_POINTER);
  RECT r{10, 10, 250, 90};
  ASSERT_EQ(page_->Activate(parent_, &r, FALSE), S_OK);
  EXPECT_EQ(page_->Activate(parent_, &r, FALSE), E_UNEXPECTED);
  EXPECT_EQ(page_->Show(SW_SHOWNA), E_INVALIDARG);
  EXPECT_EQ(page_->Show(SW_HIDE), S_OK);
  ASSERT_NE(factory_.dirty, nullptr);
  EXPECT_EQ(factory_.dirty->SetDirty(), S_OK);
  EXPECT_EQ(site.last, PROPPAGESTATUS_DIRTY);
  EXPECT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
  factory_.mayDeactivate = false;
  EXPECT_EQ(page_->Deactivate(), E_FAIL);
  EXPECT_EQ(page_->Show(SW_SHOW), S_OK) << "a refused deactivation keeps the page";
  factory_.mayDeactivate = true;
  EXPECT_EQ(page_->Deactivate(), S_OK);
  EXPECT_EQ(factory_.dirty, nullptr);
  EXPECT_EQ(page_->SetPageSite(nullptr), S_OK);
  EXPECT_EQ(site.refs, 0);
}

TEST_F(PageTest, PageInfoMeasuresTheWindowOrKeepsAHundred) {
  PROPPAGEINFO info{};
  ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.cb, 28u);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Seite");
  EXPECT_EQ(info.size.cx, 240);
  EXPECT_EQ(info.size.cy, 80);
  CoTaskMemFree(info.pszTitle);
  factory_.windows = false;
  ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.size.cx, 100);
  EXPECT_EQ(info.size.cy, 100);
  CoTaskMemFree(info.pszTitle);
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(page_->Activate(parent_, &r, FALSE), E_OUTOFMEMORY);
}



// PX Gain's own page through the proxy: its template's slider shows the gain, moving it sets the
// gain and marks the page dirty at its site, and apply makes it clean.
TEST_F(ProxyTest, PxGainsPageSetsTheGainFromItsSlider) {
  ComPtr<IBaseFilter> gain = Make(CLSID_PxGain);
  ComPtr<IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(CLSID_PxGainPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.AsOut()), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"PX Gain");
  EXPECT_GT(info.size.cx, 100) << "measured from the template";
  CoTaskMemFree(info.pszTitle);
  Site site;
  ASSERT_EQ(page->SetPageSite(&site), S_OK);
  IUnknown* objects[1] = {gain.Get()};
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  HWND parent = ::CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  RECT r{0, 0, 320, 80};
  ASSERT_EQ(page->Activate(parent, &r, FALSE), S_OK);
  HWND window = ::GetWindow(parent, GW_CHILD);
  ASSERT_NE(window, nullptr);
  HWND slider = ::GetDlgItem(window, kPxGainSliderId);
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(::GetScrollPos(slider, SB_CTL), 100) << "the neutral gain";
  ::SendMessageA(window, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 50), reinterpret_cast<LPARAM>(slider));
  ComPtr<IMediaParams> params;
  ASSERT_EQ(gain->QueryInterface(IID_IMediaParams, params.AsOut()), S_OK);
  float g = 0;
  params->GetParam(0, &g);
  EXPECT_FLOAT_EQ(g, 0.5f);
  EXPECT_EQ(::GetScrollPos(slider, SB_CTL), 50);
  EXPECT_EQ(site.last, PROPPAGESTATUS_DIRTY);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Deactivate(), S_OK);
  EXPECT_EQ(::GetWindow(parent, GW_CHILD), nullptr);
  page.Reset();
  EXPECT_EQ(site.refs, 0);
  ::DestroyWindow(parent);
}

// ---- damaged input ----

// Saved states with bytes changed, cut or added, from a fixed seed: a load gives an answer and
// never takes a state the plug-in refuses.
TEST_F(ProxyTest, DamagedStatesNeverCrashALoad) {
  std::mt19937 random(97);
  for (const CLSID* clsid : {&CLSID_PxGain, &CLSID_PxMono, &CLSID_PxSynth}) {
    ComPtr<IBaseFilter> source = Make(*clsid);
    ComPtr<IPersistStream> saver;
    ASSERT_EQ(source->QueryInterface(IID_IPersistStream, saver.AsOut()), S_OK);
    ComPtr<IStream> saved;
    CreateStreamOnHGlobal(nullptr, TRUE, &saved);
    ASSERT_EQ(saver->Save(saved.Get(), TRUE), S_OK);
    STATSTG stat{};
    saved->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> good(size_t(stat.cbSize.QuadPart));
    saved->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    saved->Read(good.data(), ULONG(good.size()), nullptr);
    for (int round = 0; round < 300; ++round) {
      std::vector<BYTE> bytes = good;
      switch (random() % 3) {
        case 0:
          for (int k = 0, n = 1 + int(random() % 4); k < n; ++k) bytes[random() % bytes.size()] = BYTE(random());
          break;
        case 1: bytes.resize(random() % bytes.size()); break;
        default:
          for (int k = 0, n = 1 + int(random() % 8); k < n; ++k) bytes.push_back(BYTE(random()));
      }
      ComPtr<IBaseFilter> target = Make(*clsid);
      ComPtr<IPersistStream> loader;
      ASSERT_EQ(target->QueryInterface(IID_IPersistStream, loader.AsOut()), S_OK);
      ComPtr<IStream> stream;
      CreateStreamOnHGlobal(nullptr, TRUE, &stream);
      if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
      stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
      const HRESULT hr = loader->Load(stream.Get());
      if (bytes.size() != good.size()) EXPECT_TRUE(FAILED(hr)) << round;
      ComPtr<IMediaParams> params;
      if (SUCCEEDED(target->QueryInterface(IID_IMediaParams, params.AsOut()))) {
        float g = -1;
        params->GetParam(0, &g);
        EXPECT_TRUE(g >= 0.0f && g <= 2.0f) << round;
      }
    }
  }
}

// The plug-in's registry entries with their values replaced by others of any type and content:
// creating the effect answers, and registering again mends them.
TEST_F(ProxyTest, DamagedRegistryEntriesNeverCrashALoad) {
  std::mt19937 random(9797);
  const std::string keys[] = {ClassKey(CLSID_PxGain) + "\\InprocServer32",
                              "KorvantaPlugIns\\" + kv::GuidToString(CLSID_PxGain), ClassKey(CLSID_PxGain)};
  const char* names[] = {nullptr, "ThreadingModel", "Description", "HelpFilePath", "HelpFileTopic", "Merit"};
  for (int round = 0; round < 120; ++round) {
    const std::string& key = keys[random() % 3];
    const char* name = names[random() % 6];
    std::vector<BYTE> data(random() % 300);
    for (BYTE& b : data) b = BYTE(random() % 4 == 0 ? 0 : random());
    const DWORD types[] = {REG_SZ, REG_DWORD, REG_BINARY};
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &h), ERROR_SUCCESS);
    RegSetValueExA(h, name, 0, types[random() % 3], data.data(), DWORD(data.size()));
    RegCloseKey(h);
    ComPtr<IBaseFilter> gain;
    const HRESULT hr = CoCreateInstance(CLSID_PxGain, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, gain.AsOut());
    EXPECT_EQ(SUCCEEDED(hr), gain.Get() != nullptr) << round;
    gain.Reset();
    CoFreeUnusedLibraries();
    if (round % 10 == 9) ASSERT_EQ(RegisterAX(KV_PXGAIN_PLUGIN_PATH), 1) << round;
  }
  CoFreeUnusedLibraries();
  ASSERT_EQ(RegisterAX(KV_PXGAIN_PLUGIN_PATH), 1);
  ComPtr<IBaseFilter> mended;
  EXPECT_EQ(CoCreateInstance(CLSID_PxGain, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mended.AsOut()), S_OK);
}

}  // namespace
