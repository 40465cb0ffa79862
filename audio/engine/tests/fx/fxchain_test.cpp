// Effect chains over real plug-ins (the test gain and delay, loaded through their registration)
// and a few fakes registered in this process: the filter list, inserting, removing and moving
// effects with their automation connections, the buses and the channel mode.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "audio/engine/fxchain.h"
#include "audio/engine/tests/fx/testplugins.h"
#include "audio/mix/audparamconnection.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/media/plugin/plugin_base.h"
#include "platform/win/config.h"
#include "testing/plugins/delay/delay_ids.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/tempdir.h"

namespace fxtest {
IAutomationDoc* NewAutomationDoc();
}

namespace {

KV_GUID(CLSID_FakeSynth, 0x0C7E2A01, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01);
KV_GUID(CLSID_FakeNoInfo, 0x0C7E2A01, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02);
KV_GUID(CLSID_FakePlain, 0x0C7E2A01, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03);
KV_GUID(CLSID_Nothing, 0x0C7E2A01, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04);
KV_GUID(CLSID_Unlisted, 0x0C7E2A01, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x05);

bool Loaded(const char* path) {
  void* h = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  ::dlclose(h);
  return true;
}

// Media Params with nothing behind them: the plug-in that offers values but no description.
class NoParams final : public IMediaParams {
 public:
  explicit NoParams(IUnknown* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return owner_->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT GetParam(DWORD, MP_DATA*) override { return E_NOTIMPL; }
  HRESULT SetParam(DWORD, MP_DATA) override { return E_NOTIMPL; }
  HRESULT AddEnvelope(DWORD, DWORD, MP_ENVELOPE_SEGMENT*) override { return E_NOTIMPL; }
  HRESULT FlushEnvelope(DWORD, REFERENCE_TIME, REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT SetTimeFormat(GUID, MP_TIMEDATA) override { return E_NOTIMPL; }

 private:
  IUnknown* owner_;
};

// A pass-through filter: a soft synth (it answers the marker), a plug-in with Media Params but no
// parameter information, or a plain one without parameters.
class FakePlugIn final : public kv::plugin::CInPlaceTransformFilter {
 public:
  FakePlugIn(REFCLSID clsid) : CInPlaceTransformFilter("fake", nullptr, clsid, nullptr), params_(this) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IPlugInSoftSynth && m_clsid == CLSID_FakeSynth) {
      return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    }
    if (iid == IID_IMediaParams && m_clsid == CLSID_FakeNoInfo) {
      return GetInterface(static_cast<IMediaParams*>(&params_), ppv);
    }
    return CInPlaceTransformFilter::NonDelegatingQueryInterface(iid, ppv);
  }
  HRESULT CheckInputType(const CMediaType* type) override {
    return kv::plugin::IsFloatAudio(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Transform(IMediaSample*) override { return S_OK; }

 private:
  NoParams params_;
};

class FakeFactory final : public IClassFactory {
 public:
  explicit FakeFactory(REFCLSID clsid) : clsid_(clsid) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** ppv) override {
    auto* f = new FakePlugIn(clsid_);
    f->NonDelegatingAddRef();
    HRESULT hr = f->NonDelegatingQueryInterface(iid, ppv);
    f->NonDelegatingRelease();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  CLSID clsid_;
};

// The document the chains belong to: no graph, a real automation document, soft synths noted.
class FakeDocument final : public CAudDocument {
 public:
  FakeDocument() : automation(fxtest::NewAutomationDoc()) {}
  ~FakeDocument() override { automation->Release(); }
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return nullptr; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(automation); }
  HRESULT GetFxCount(long* count) override {
    *count = 0;
    for (DOvChain* c : chains) *count += c->GetCount();
    return S_OK;
  }
  HRESULT CreateSoftSynth(const char* name, IUnknown* plugIn, const GUID&) override {
    synths.push_back({name, plugIn});
    return S_OK;
  }
  HRESULT DestroySoftSynth(IUnknown* plugIn) override {
    auto at = std::find_if(synths.begin(), synths.end(), [plugIn](const auto& s) { return s.second == plugIn; });
    if (at == synths.end()) return E_INVALIDARG;
    synths.erase(at);
    return S_OK;
  }
  int GetTrackMaxInterleave(int) override { return trackChannels; }
  int GetSampleRate() const override { return 48000; }

  IAutomationDoc* automation = nullptr;
  std::vector<DOvChain*> chains;
  std::vector<std::pair<std::string, IUnknown*>> synths;
  int trackChannels = 2;
};

int AuxBuses() { return 2; }
int FourMains() { return 4; }

class FxChains : public testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir_.Path());
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    plugtest::RegisterPlugIns();
    for (const CLSID* c : {&CLSID_FakeSynth, &CLSID_FakeNoInfo, &CLSID_FakePlain}) {
      auto& f = fakes_.emplace_back(*c);
      DWORD cookie = 0;
      ASSERT_EQ(CoRegisterClassObject(*c, &f, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
      cookies_.push_back(cookie);
    }
    const std::pair<const CLSID*, const char16_t*> listed[] = {
        {&CLSID_TestGain, u"Gain"},          {&CLSID_TestGainMono, u"Gain Mono"}, {&CLSID_TestDelay, u"Delay"},
        {&CLSID_FakeSynth, u"Synth"},        {&CLSID_FakeNoInfo, u"No Info"},     {&CLSID_FakePlain, u"Plain"},
        {&CLSID_Nothing, u"Nothing"}};
    for (const auto& [clsid, name] : listed) ASSERT_EQ(filters.Add(*clsid, reinterpret_cast<const WCHAR*>(name)), S_OK);
  }
  void TearDown() override {
    for (IUnknown* o : owned_) o->Release();
    for (DWORD c : cookies_) CoRevokeClassObject(c);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded(KV_GAIN_PLUGIN_PATH)) << "a gain outlived its chain";
    EXPECT_FALSE(Loaded(KV_DELAY_PLUGIN_PATH)) << "a delay outlived its chain";
    CoUninitialize();
    kv::SetConfigRootForTesting("");
  }

  DOvChain& Insert(int track = 0) {
    IFxInsert* insert = nullptr;
    EXPECT_TRUE(factory.CreateFxInsert(&insert));
    owned_.push_back(insert);
    auto& chain = static_cast<DOvInsert*>(insert)->Chain();
    chain.SetDocument(&doc);
    insert->SetTrack(track);
    doc.chains.push_back(&chain);
    return chain;
  }
  DOvLoop* Loop(int index) {
    IFxLoop* loop = nullptr;
    EXPECT_TRUE(factory.CreateFxLoop(&loop));
    owned_.push_back(loop);
    auto* l = static_cast<DOvLoop*>(loop);
    l->Chain().SetDocument(&doc);
    l->SetIndex(index);
    doc.chains.push_back(&l->Chain());
    return l;
  }
  static FxInfo Record(const CLSID& clsid, const GUID& instance = GUID_NULL) {
    FxInfo info;
    info.clsid = clsid;
    info.instance = instance;
    return info;
  }
  std::vector<CLSID> Classes(DOvChain& chain) {
    std::vector<CLSID> out;
    for (int i = 0; i < chain.GetCount(); ++i) out.push_back(chain.GetEffectObject(i)->GetClsid());
    return out;
  }
  // The automation groups of the gain parameter in a container.
  ULONG GroupsOf(const GUID& instance) {
    IParamConnectionGroups* groups = nullptr;
    doc.automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
    GUID any = GUID_NULL, any2 = GUID_NULL, any3 = GUID_NULL, any4 = GUID_NULL, any5 = GUID_NULL, guid = instance;
    IEnumParamConnectionGroups* found = nullptr;
    ULONG count = 0;
    groups->FindByAttribute(&any, &any2, kAnyContainer, &guid, &any3, &any4, &any5, 0xFFFFFFFF, nullptr, &found,
                            &count);
    if (found != nullptr) found->Release();
    groups->Release();
    return count;
  }

  kvtest::TempDir dir_;
  std::deque<FakeFactory> fakes_;
  std::vector<DWORD> cookies_;
  std::vector<IUnknown*> owned_;
  CFxFilterList filters;
  CFxFactory factory{&filters, AuxBuses, FourMains};
  FakeDocument doc;
};

}  // namespace

TEST(FxFilterList, SortsWithoutCaseLaterFirstAndRefusesLongNames) {
  CFxFilterList list;
  const CLSID a = {1, 0, 0, {0}}, b = {2, 0, 0, {0}}, c = {3, 0, 0, {0}};
  EXPECT_EQ(list.AddText(a, "reverb"), S_OK);
  EXPECT_EQ(list.AddText(b, "Chorus"), S_OK);
  EXPECT_EQ(list.AddText(c, "REVERB"), S_OK);
  EXPECT_EQ(list.AddText(c, std::string(128, 'x').c_str()), E_OUTOFMEMORY);
  EXPECT_EQ(list.Add(c, reinterpret_cast<const WCHAR*>(std::u16string(64, u'\u00e4').c_str())), E_OUTOFMEMORY)
      << "64 umlauts need 128 bytes and the terminator";
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.Entries()[0].name, "Chorus");
  EXPECT_EQ(list.Entries()[1].name, "REVERB");
  EXPECT_EQ(list.Entries()[2].name, "reverb");

  EXPECT_EQ(list.AddText(a, std::string(127, 'y').c_str()), S_OK);
  FxInfo info;
  info.version = 7;
  info.bypass = 1;
  ASSERT_TRUE(list.GetFilterInfo(3, &info));
  EXPECT_EQ(std::strlen(info.name), 127u);
  EXPECT_EQ(info.flagA, 1);
  EXPECT_EQ(info.flagB, 1);
  EXPECT_EQ(info.version, 7) << "the caller's version stays";
  EXPECT_EQ(info.bypass, 1);
  EXPECT_FALSE(list.GetFilterInfo(4, &info));
  EXPECT_FALSE(list.GetFilterInfo(-1, &info));
}

TEST_F(FxChains, EmptyChainAnswersNothingAndTakesAnyChannelMode) {
  DOvChain& chain = Insert();
  FxInfo info;
  IUnknown* plugIn = nullptr;
  EXPECT_EQ(chain.GetCount(), 0);
  EXPECT_EQ(chain.GetEffectInfo(0, &info), FALSE);
  EXPECT_FALSE(chain.GetEffect(0, &plugIn));
  EXPECT_FALSE(chain.Remove(0));
  EXPECT_EQ(chain.SetUserInterleaveMode(1, FALSE), S_OK);
  int m = 0, p = 0;
  chain.GetPlaybackInterleaveMode(&m);
  chain.GetPlaybackInterleave(&p);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(chain.GetUserInterleaveMode(), 1);
  EXPECT_EQ(chain.SetUserInterleaveMode(3, FALSE), S_FALSE);
}

TEST_F(FxChains, InsertsOnlyListedClassesAndKeepsTheLimit) {
  DOvChain& chain = Insert();
  FxInfo unlisted = Record(CLSID_Unlisted);
  EXPECT_EQ(chain.Insert(0, &unlisted), REGDB_E_CLASSNOTREG);
  FxInfo gain = Record(CLSID_TestGain);
  EXPECT_EQ(chain.Insert(0, &gain), S_OK);
  EXPECT_EQ(Classes(chain), std::vector<CLSID>{CLSID_TestGain});

  factory.SetMaxFxCount(2);
  DOvChain& other = Loop(0)->Chain();
  FxInfo delay = Record(CLSID_TestDelay);
  EXPECT_EQ(other.Insert(0, &delay), S_OK);
  FxInfo third = Record(CLSID_TestGain);
  EXPECT_EQ(chain.Insert(1, &third), E_ACCESSDENIED);
  EXPECT_EQ(chain.GetCount(), 1);
  EXPECT_EQ(other.GetCount(), 1);

  // The delay is a media object, hosted through the wrapper.
  IUnknown* plugIn = nullptr;
  ASSERT_TRUE(other.GetEffect(0, &plugIn));
  IMediaObject* object = nullptr;
  EXPECT_EQ(plugIn->QueryInterface(IID_IMediaObject, reinterpret_cast<void**>(&object)), S_OK);
  if (object != nullptr) object->Release();
  plugIn->Release();
  FxInfo back;
  EXPECT_EQ(other.GetEffectInfo(0, &back), TRUE);
  EXPECT_STREQ(back.name, "Delay");
  EXPECT_EQ(back.instance, delay.instance);
}

TEST_F(FxChains, PlugInsThatCannotBeHostedLeaveTheChainUnchanged) {
  DOvChain& chain = Insert();
  FxInfo gain = Record(CLSID_TestGain);
  ASSERT_EQ(chain.Insert(0, &gain), S_OK);
  for (const CLSID* c : {&CLSID_Nothing, &CLSID_FakeNoInfo}) {
    FxInfo info = Record(*c);
    EXPECT_TRUE(FAILED(chain.Insert(0, &info)));
    EXPECT_EQ(Classes(chain), std::vector<CLSID>{CLSID_TestGain});
  }
  // Without Media Params: an effect without connections.
  FxInfo plain = Record(CLSID_FakePlain);
  ASSERT_EQ(chain.Insert(1, &plain), S_OK);
  CONNECTION_ATTRIBUTES a{};
  EXPECT_EQ(chain.GetEffectObject(1)->GetParamCount(), 0);
  EXPECT_EQ(chain.GetEffectObject(1)->GetAttributes(&a), S_FALSE);
  EXPECT_EQ(chain.GetEffectObject(0)->GetAttributes(&a), S_OK);
  EXPECT_EQ(a.guidContainerID, CONTAINER_TRACK);
  EXPECT_EQ(a.guidContainerGUID, gain.instance);
  EXPECT_EQ(a.guidCategoryClsid, CLSID_TestGain);
}

TEST_F(FxChains, InstanceGuidsStayUniqueAndFollowLeftEnvelopes) {
  DOvChain& chain = Insert(3);
  const GUID fixed = {0x1234, 5, 6, {7}};
  FxInfo first = Record(CLSID_TestGain, fixed);
  FxInfo second = Record(CLSID_TestGain, fixed);
  ASSERT_EQ(chain.Insert(0, &first), S_OK);
  EXPECT_EQ(first.instance, fixed);
  ASSERT_EQ(chain.Insert(1, &second), S_OK);
  EXPECT_NE(second.instance, fixed);
  EXPECT_NE(second.instance, GUID_NULL);

  // An envelope drawn on the first gain's parameter stays in the automation document when the
  // effect goes; a new gain without an instance takes its place.
  IParamConnectionGroup* group = nullptr;
  ASSERT_EQ(chain.GetEffectObject(0)->GetParam(0)->GetConnectionGroup(&group), S_OK);
  group->Release();
  IParamConnection* envelope = nullptr;
  const int track = 3;
  IMediaParams* owner = nullptr;
  ASSERT_EQ(chain.GetEffectObject(0)->QueryPlugIn(IID_IMediaParams, reinterpret_cast<void**>(&owner)), S_OK);
  ASSERT_EQ(kv::audio::CAudioParamConnection::CreateForParam(
                doc.automation, 0, "Gain", 0.5, &CONNTYPE_ENVELOPE, &CONTAINER_TRACK, track, &fixed, &CATEGORY_UNKNOWN,
                &CLSID_TestGain, &PARAMTYPE_PLUGIN, "Gain", 0, owner, &envelope),
            S_OK);
  owner->Release();
  ASSERT_TRUE(SUCCEEDED(envelope->BindToConnectionGroup()));
  ASSERT_TRUE(chain.Remove(0));
  FxInfo again = Record(CLSID_TestGain);
  ASSERT_EQ(chain.Insert(0, &again), S_OK);
  EXPECT_EQ(again.instance, fixed) << "the new gain takes the left envelopes";
  IParamConnectionGroup* joined = nullptr;
  ASSERT_EQ(envelope->GetConnectionGroup(&joined), S_OK);
  IParamConnectionGroup* own = nullptr;
  ASSERT_EQ(chain.GetEffectObject(0)->GetParam(0)->GetConnectionGroup(&own), S_OK);
  EXPECT_EQ(joined, own) << "the envelope drives the new gain";
  joined->Release();
  own->Release();

  // Moved to a loop, the gain's connection follows; the envelope stays where it was drawn.
  DOvLoop* loop = Loop(0);
  ASSERT_TRUE(chain.Move(0, &loop->Chain(), 0));
  GUID id = GUID_NULL, guid = GUID_NULL;
  INT n = 0;
  envelope->GetContainerAttributes(&id, &n, &guid);
  EXPECT_EQ(id, CONTAINER_TRACK);
  EXPECT_EQ(n, track);
  CONNECTION_ATTRIBUTES a{};
  ASSERT_EQ(loop->Chain().GetEffectObject(0)->GetAttributes(&a), S_OK);
  EXPECT_EQ(a.guidContainerID, CONTAINER_AUX);
  ASSERT_EQ(envelope->GetConnectionGroup(&joined), S_OK);
  ASSERT_EQ(loop->Chain().GetEffectObject(0)->GetParam(0)->GetConnectionGroup(&own), S_OK);
  EXPECT_NE(joined, own);
  joined->Release();
  own->Release();
  joined = nullptr;
  if (envelope->GetConnectionGroup(&joined) == S_OK && joined != nullptr) {
    joined->Unadvise(envelope);
    joined->Release();
  }
  envelope->Release();
}

TEST_F(FxChains, MovesWithinAndBetweenChains) {
  DOvChain& chain = Insert();
  const CLSID order[] = {CLSID_TestGain, CLSID_FakePlain, CLSID_TestDelay, CLSID_FakeSynth};
  for (int i = 0; i < 4; ++i) {
    FxInfo info = Record(order[i]);
    ASSERT_EQ(chain.Insert(i, &info), S_OK);
  }
  const std::vector<CLSID> abcd(std::begin(order), std::end(order));
  ASSERT_TRUE(chain.Move(1, &chain, 3));
  EXPECT_EQ(Classes(chain), (std::vector<CLSID>{abcd[0], abcd[2], abcd[1], abcd[3]}));
  ASSERT_TRUE(chain.Move(2, &chain, 1));  // back to A B C D
  ASSERT_EQ(Classes(chain), abcd);
  ASSERT_TRUE(chain.Move(3, &chain, 1));
  EXPECT_EQ(Classes(chain), (std::vector<CLSID>{abcd[0], abcd[3], abcd[1], abcd[2]}));
  ASSERT_EQ(doc.synths.size(), 1u);
  EXPECT_EQ(doc.synths[0].first, "");

  // Into an aux loop: the gain's connections follow to the loop's container.
  DOvLoop* loop = Loop(1);
  const GUID instance = chain.GetEffectObject(0)->GetInstance();
  ASSERT_TRUE(chain.Move(0, &loop->Chain(), 0));
  EXPECT_EQ(Classes(loop->Chain()), std::vector<CLSID>{CLSID_TestGain});
  CONNECTION_ATTRIBUTES a{};
  ASSERT_EQ(loop->Chain().GetEffectObject(0)->GetAttributes(&a), S_OK);
  EXPECT_EQ(a.guidContainerID, CONTAINER_AUX);
  EXPECT_EQ(a.nContainerNum, 1);
  EXPECT_EQ(a.guidContainerGUID, instance);

  // The soft synth moves too and stays registered; removing it unregisters it.
  const int synth = 0;
  ASSERT_TRUE(chain.Move(synth, &loop->Chain(), 1));
  EXPECT_EQ(doc.synths.size(), 1u);
  EXPECT_TRUE(loop->Chain().Remove(1));
  EXPECT_TRUE(doc.synths.empty());
  EXPECT_FALSE(chain.Move(5, &chain, 0));
}

TEST_F(FxChains, AnEffectMovedToAnotherChainKeepsItsSetting) {
  DOvChain& chain = Insert();
  FxInfo gain = Record(CLSID_TestGain);
  ASSERT_EQ(chain.Insert(0, &gain), S_OK);
  // Set as its editor sets it, without a word to the group.
  IMediaParams* params = nullptr;
  ASSERT_EQ(chain.GetEffectObject(0)->QueryPlugIn(IID_IMediaParams, reinterpret_cast<void**>(&params)), S_OK);
  ASSERT_EQ(params->SetParam(0, 0.5f), S_OK);

  DOvLoop* loop = Loop(1);
  ASSERT_TRUE(chain.Move(0, &loop->Chain(), 0));
  MP_DATA value = -1;
  ASSERT_EQ(params->GetParam(0, &value), S_OK);
  EXPECT_FLOAT_EQ(value, 0.5f) << "the plug-in keeps its value";
  IParamConnectionGroup* group = nullptr;
  ASSERT_EQ(loop->Chain().GetEffectObject(0)->GetParam(0)->GetConnectionGroup(&group), S_OK);
  double now = -1.0;
  EXPECT_EQ(group->GetValue(&now), S_OK);
  EXPECT_DOUBLE_EQ(now, 0.25) << "the new place's group holds it";
  group->Release();

  // And back again, as an undo of the move does.
  ASSERT_TRUE(loop->Chain().Move(0, &chain, 0));
  ASSERT_EQ(params->GetParam(0, &value), S_OK);
  EXPECT_FLOAT_EQ(value, 0.5f);
  params->Release();
}

TEST_F(FxChains, EditorValuesReachTheGroupClampedToTheRange) {
  DOvChain& chain = Insert();
  FxInfo gain = Record(CLSID_TestGain);
  ASSERT_EQ(chain.Insert(0, &gain), S_OK);
  CEffect* effect = chain.GetEffectObject(0);
  ASSERT_EQ(effect->GetParamCount(), 1);
  IParamConnectionGroup* group = nullptr;
  ASSERT_EQ(effect->GetParam(0)->GetConnectionGroup(&group), S_OK);
  struct Case {
    float value;
    double want;
  };
  for (const Case& c : {Case{5.0f, 1.0}, Case{-3.0f, 0.0}, Case{0.5f, 0.25}}) {
    DWORD index = 0;
    float value = c.value;
    EXPECT_EQ(effect->ValuesChanged(1, &index, &value), S_OK);
    double now = -1.0;
    EXPECT_EQ(group->GetValue(&now), S_OK);
    EXPECT_EQ(now, c.want) << c.value;
  }
  group->Release();
  DWORD bad = 3;
  float v = 0;
  EXPECT_EQ(effect->ValuesChanged(1, &bad, &v), E_INVALIDARG);
  EXPECT_EQ(effect->ValuesChanged(0, nullptr, nullptr), S_OK);
}

TEST_F(FxChains, BusesNameAndWrapTheirOutputs) {
  DOvLoop* loop = Loop(2);
  EXPECT_STREQ(loop->GetName(), "Aux 3");
  loop->SetName("Hall");
  loop->SetIndex(5);
  EXPECT_STREQ(loop->GetName(), "Hall");
  EXPECT_EQ(loop->GetIndex(), 5);
  loop->SetOutput(5);
  EXPECT_EQ(loop->GetOutput(), 1);
  EXPECT_EQ(loop->GetCaps(), 7);

  CFxFactory none(&filters, nullptr, nullptr);
  IFxMaster* master = nullptr;
  ASSERT_TRUE(none.CreateFxMaster(&master));
  master->SetOutput(5);
  EXPECT_EQ(master->GetOutput(), 5);
  EXPECT_EQ(static_cast<DOvMaster*>(master)->GetUserData(), 1);
  IUnknown* face = nullptr;
  EXPECT_EQ(master->QueryInterface(IID_IFxLoop, reinterpret_cast<void**>(&face)), E_NOINTERFACE);
  master->Release();

  EXPECT_EQ(factory.GetAuxBusCount(), 2);
  EXPECT_EQ(factory.GetNumVirtualMains(), 4);
  void* reserved = &face;
  EXPECT_EQ(factory.CreateFxReserved(&reserved), S_OK);
  EXPECT_EQ(reserved, nullptr);
  EXPECT_EQ(factory.GetFilterCount(), filters.GetCount());
}

TEST_F(FxChains, ChannelModeFollowsWhatThePlugInsTake) {
  DOvChain& chain = Insert();
  FxInfo mono = Record(CLSID_TestGainMono);
  ASSERT_EQ(chain.Insert(0, &mono), S_OK);
  int m = -1, p = -1;
  ASSERT_EQ(chain.SetUserInterleaveMode(0, TRUE), S_OK);
  chain.GetPlaybackInterleaveMode(&m);
  chain.GetPlaybackInterleave(&p);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(chain.GetUserInterleaveMode(), 0);
  EXPECT_EQ(chain.SetUserInterleaveMode(2, TRUE), S_FALSE);
  chain.GetPlaybackInterleaveMode(&m);
  EXPECT_EQ(m, 1) << "a refused mode changes nothing";

  DOvChain& both = Insert(1);
  FxInfo gain = Record(CLSID_TestGain);
  ASSERT_EQ(both.Insert(0, &gain), S_OK);
  ASSERT_EQ(both.SetUserInterleaveMode(0, TRUE), S_OK);
  both.GetPlaybackInterleaveMode(&m);
  both.GetPlaybackInterleave(&p);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(p, 2);

  // A stereo-only chain on a mono track cannot be added to (its plug-ins take no count).
  DOvChain& mixed = Insert(2);
  FxInfo g = Record(CLSID_TestGain);
  ASSERT_EQ(mixed.Insert(0, &g), S_OK);
  ASSERT_EQ(mixed.SetUserInterleaveMode(2, TRUE), S_OK);
  FxInfo monoToo = Record(CLSID_TestGainMono);
  EXPECT_EQ(mixed.Insert(1, &monoToo), S_FALSE);
  EXPECT_EQ(mixed.GetCount(), 1);
}

TEST_F(FxChains, BypassFlagsAndRecordsTravel) {
  DOvChain& chain = Insert();
  FxInfo gain = Record(CLSID_TestGain);
  gain.bypass = 1;
  ASSERT_EQ(chain.Insert(0, &gain), S_OK);
  BOOL b = FALSE;
  EXPECT_EQ(chain.GetEffectBypass(0, &b), S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(chain.SetEffectBypass(0, FALSE), S_OK);
  EXPECT_FALSE(chain.IsEffectBypassed(0));
  EXPECT_EQ(chain.SetEffectBypass(1, FALSE), E_INVALIDARG);
  ASSERT_EQ(chain.CreateSwitches(), S_OK);
  chain.SetBypass(TRUE);
  EXPECT_EQ(chain.GetSwitchValue(), 1);
  FxInfo back;
  EXPECT_EQ(chain.GetEffectInfo(0, &back), TRUE);
  EXPECT_STREQ(back.name, "Gain");
  EXPECT_EQ(back.bypass, 0);
  EXPECT_EQ(back.flagA, 1);
  chain.RemoveAll();
  EXPECT_EQ(chain.GetCount(), 0);
}

TEST_F(FxChains, ParametersUnbindAndBindAgainAndTheGraphSeesTheChain) {
  DOvChain& chain = Insert();
  FxInfo gain = Record(CLSID_TestGain);
  ASSERT_EQ(chain.Insert(0, &gain), S_OK);
  IParamConnection* param = chain.GetEffectObject(0)->GetParam(0);
  IParamConnectionGroup* group = nullptr;
  EXPECT_EQ(chain.SetParamsBound(FALSE), S_OK);
  EXPECT_NE(param->GetConnectionGroup(&group), S_OK);
  EXPECT_EQ(chain.SetParamsBound(TRUE), S_OK);
  ASSERT_EQ(param->GetConnectionGroup(&group), S_OK);
  group->Release();

  auto* filters = dynamic_cast<CFxChainFilters*>(static_cast<IFxChain*>(&chain));
  ASSERT_NE(filters, nullptr);
  ASSERT_EQ(filters->CreateSwitches(), S_OK);
  EXPECT_NE(filters->GetInputSwitch(), nullptr);
  EXPECT_NE(filters->GetOutputSwitch(), nullptr);
  EXPECT_NE(filters->GetEffectSwitch(0), nullptr);
  EXPECT_EQ(filters->GetEffectFilter(0), chain.GetEffectObject(0)->GetFilter());
  EXPECT_EQ(filters->GetEffectFilter(1), nullptr);
}
