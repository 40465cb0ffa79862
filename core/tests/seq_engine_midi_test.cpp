// The sequence's MIDI port operations against a fake port list: soft-synth ports and
// instruments, and patch caching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/mix/paramconnection.h"
#include "automation/automation.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tests/automation_doc_fake.h"
#include "core/tests/stream_fixture.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "core/midioutdev.h"
#include "core/seqhost.h"

namespace {

class FakeDevice final : public CMidiOutDev {
 public:
  struct Call {
    bool drum;
    UINT number;
    UINT flags;
    std::vector<WORD> table;
  };
  BOOL SendShort(DWORD) override { return TRUE; }
  BOOL SupportsPatchCaching() override { return caches; }
  BOOL CachePatches(UINT bank, WORD* table, UINT flags) override { return Record(false, bank, table, flags); }
  BOOL CacheDrumPatches(UINT patch, WORD* table, UINT flags) override { return Record(true, patch, table, flags); }
  BOOL Record(bool drum, UINT number, WORD* table, UINT flags) {
    calls.push_back({drum, number, flags, std::vector<WORD>(table, table + 128)});
    return flags != CMidiOutDev::kCacheBestFit || !refuse;
  }
  // The table last handed over with best fit.
  const Call* BestFit(bool drum) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->drum == drum && it->flags == CMidiOutDev::kCacheBestFit) return &*it;
    }
    return nullptr;
  }
  BOOL caches = TRUE;
  bool refuse = false;
  std::vector<Call> calls;
};

class FakePorts final : public kv::midi::ITransportControl {
 public:
  FakePorts() { kv::midi::SetTransportControl(this); }
  ~FakePorts() override { kv::midi::SetTransportControl(nullptr); }
  void SetActiveSeq(CSeq*, int) override {}
  int GetMidiOutDeviceCount() override { return static_cast<int>(devices.size()); }
  CMidiOutDev* GetMidiOutDevice(int index) override {
    return devices.empty() ? nullptr : devices[static_cast<std::size_t>(index) % devices.size()];
  }
  IInstrument* GetPortChannelInstrument(int port, int channel) override {
    return reinterpret_cast<IInstrument*>(static_cast<std::intptr_t>(0x1000 + port * 256 + channel));
  }
  std::vector<CMidiOutDev*> devices;
};

// A synth without interfaces that counts the references the sequence holds to it.
class NullSynth final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  int refs = 0;
};

class SeqMidiTest : public kvtest::ModelTest {
 protected:
  void SetUp() override {
    ports.devices = {&plain, &caching};
    plain.caches = FALSE;
    kvtest::ModelTest::SetUp();
  }
  void TearDown() override {
    kvtest::ModelTest::TearDown();
    for (const NullSynth* synth : {&first, &second, &stranger}) EXPECT_EQ(synth->refs, 0);
  }
  CEvent Event(int kind, int channel, int data0) {
    CEvent e(kind | channel);
    e.SetDataByte(0, static_cast<BYTE>(data0));
    return e;
  }
  void Put(CTrack* on, std::initializer_list<CEvent> events) {
    CStream* stream = NewStream(on);
    for (CEvent e : events) ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &e));
  }

  FakePorts ports;
  FakeDevice plain;
  FakeDevice caching;
  // Synths outlive the sequence, which releases its references to them when it is destroyed.
  NullSynth first, second, stranger;
};

// The engine's instruments of soft-synth outputs: one for the output named "B".
class InstrumentFactory final : public kv::midi::IMidiFxFactory {
 public:
  IUnknown* CreateContext(CSeq*, BOOL, const LONG*) override { return nullptr; }
  IFxInsert* CreateInsert(CSeq*) override { return nullptr; }
  void DetachContexts(CSeq*) override {}
  IInstrument* CreateSoftInstrument(const char* name, IUnknown*) override {
    return std::string(name) == "B" ? reinterpret_cast<IInstrument*>(0x77) : nullptr;
  }
  void DestroySoftInstrument(IInstrument* instrument) override { destroyed.push_back(instrument); }
  std::vector<IInstrument*> destroyed;
};

TEST_F(SeqMidiTest, SoftSynthPortsFollowTheHardwarePorts) {
  InstrumentFactory factory;
  kv::midi::SetMidiFxFactory(&factory);
  seq->OnSoftSynthCreated("A", &first, GUID_NULL);
  seq->OnSoftSynthCreated("B", &second, GUID_NULL);
  kv::midi::SetMidiFxFactory(nullptr);
  EXPECT_EQ(seq->GetSoftSynthPort(&first), 2);
  EXPECT_EQ(seq->GetSoftSynthPort(&second), 3);
  EXPECT_EQ(seq->GetSoftSynthPort(&stranger), -1);
  ASSERT_NE(seq->GetSoftSynthOutput(1), nullptr);
  EXPECT_STREQ(seq->GetSoftSynthOutput(1)->GetName(), "B");
  EXPECT_EQ(seq->GetSoftSynthOutput(2), nullptr);
  EXPECT_EQ(seq->GetSoftSynthOutput(-1), nullptr);

  auto* instrument = reinterpret_cast<IInstrument*>(0x77);
  EXPECT_EQ(seq->GetInstrument(3, 5), instrument);
  EXPECT_EQ(seq->GetInstrument(2, 5), nullptr);  // an output without instrument
  EXPECT_EQ(seq->GetInstrument(4, 5), nullptr);  // past the outputs
  EXPECT_EQ(seq->GetInstrument(1, 5), reinterpret_cast<IInstrument*>(0x1000 + 256 + 5));  // the map's
  seq->OnSoftSynthDestroyed(&second);
  EXPECT_EQ(factory.destroyed, std::vector<IInstrument*>{instrument}) << "the output's instrument goes with it";
}

TEST_F(SeqMidiTest, OnlyCachingDevicesCountAndGetTheTracksPatchesAndDrumKeys) {
  EXPECT_TRUE(CSeq::AnyPortCachesPatches());
  caching.caches = FALSE;
  EXPECT_FALSE(CSeq::AnyPortCachesPatches());
  caching.caches = TRUE;

  // Port 1 caches: a fixed-channel track, an omni track and a drum track; the metronome clicks
  // on channel 10 there too. Port 0 does not cache.
  seq->m_metronome.m_nPort = 1;
  seq->m_metronome.m_nFirstBeatKey = 37;
  seq->m_metronome.m_nOtherBeatsKey = 38;
  track->SetPort(1);
  track->GetStrip().SetChannel(2);
  track->GetStrip().SetPatch(5);
  Put(track, {Event(CEvent::kPatch, 2, 7)});
  CTrack* omni = CTrack::Create(seq, 1, 1);
  omni->GetStrip().SetChannel(-1);
  Put(omni, {Event(CEvent::kPatch, 0, 9), Event(CEvent::kNote, 9, 40), Event(CEvent::kNote, 0, 41)});
  CTrack* drums = CTrack::Create(seq, 2, 1);
  drums->GetStrip().SetChannel(9);
  drums->GetStrip().SetPatch(16);
  Put(drums, {Event(CEvent::kNote, 9, 36)});
  CTrack* elsewhere = CTrack::Create(seq, 3, 0);
  elsewhere->GetStrip().SetPatch(100);

  EXPECT_EQ(seq->CachePatches(), TRUE);
  EXPECT_TRUE(plain.calls.empty());
  // What the device held is queried and dropped before the new tables.
  ASSERT_GE(caching.calls.size(), 4u);
  EXPECT_EQ(caching.calls[0].flags, CMidiOutDev::kCacheQuery);
  EXPECT_EQ(caching.calls[1].flags, CMidiOutDev::kUncache);
  const FakeDevice::Call* patches = caching.BestFit(false);
  const FakeDevice::Call* keys = caching.BestFit(true);
  ASSERT_NE(patches, nullptr);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(patches->number, 0u);
  EXPECT_EQ(patches->table[5], 1u << 2);
  EXPECT_EQ(patches->table[7], 1u << 2);
  EXPECT_EQ(patches->table[9], 0xFFFF);
  EXPECT_EQ(patches->table[16], 0u);   // the drum track's own patch is not a melodic patch
  EXPECT_EQ(patches->table[100], 0u);  // another port's track
  for (int key : {36, 37, 38, 40}) EXPECT_EQ(keys->table[static_cast<std::size_t>(key)], 1u << 9) << key;
  EXPECT_EQ(keys->table[41], 0u);  // a note off channel 10 on an omni track
  EXPECT_EQ(keys->number, 17u);    // the drum track's patch + 1
}

TEST_F(SeqMidiTest, ARefusedTableMakesTheResultZero) {
  caching.refuse = true;
  EXPECT_EQ(seq->CachePatches(), FALSE);
}


// ---- automation fakes: groups that record their record flag, connections in those groups ----

#define NI(sig) \
  HRESULT sig override { return E_NOTIMPL; }

class FlagGroup final : public IParamConnectionGroup {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT EnableRecord(LONG flag) override {
    enables.push_back(flag);
    return enableResult;
  }
  HRESULT IsRecordEnabled() override {
    ++asked;
    return recording ? S_OK : S_FALSE;
  }
  std::vector<LONG> enables;
  HRESULT enableResult = S_OK;
  bool recording = false;
  int asked = 0;

  NI(GetID(GUID*))
  NI(GetName(LPWSTR*))
  NI(SetName(LPWSTR))
  NI(Advise(IParamConnection*))
  NI(Unadvise(IParamConnection*))
  NI(MergeFrom(IParamConnectionGroup*))
  NI(GetConnectionCount(ULONG*))
  NI(EnumParamConnections(IEnumParamConnections**))
  NI(FindAttributes(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, CONNECTION_ATTRIBUTES**, ULONG*))
  NI(GetValue(double*))
  NI(GetOffsetValue(double*))
  NI(GetCurrentValue(double*))
  NI(GetValueAt(LONGLONG, double*))
  NI(GetAutomationValueAt(LONGLONG*, double*))
  NI(SetNow(LONGLONG, LONGLONG))
  NI(EnableGroup(LONG))
  NI(IsGroupEnabled())
  NI(InitRender())
  NI(EndRender())
  NI(Notify(IParamConnection*, double))
  NI(NotifyEx(IParamConnection*, double, double))
  NI(Reset(IParamConnection*))
  NI(AddEnvelope(IParamConnection*, ULONG, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG))
  NI(FlushEnvelope(IParamConnection*, LONGLONG, LONGLONG))
  NI(SendEnvelope(LONGLONG, LONGLONG, ULONG*, _MP_ENVELOPE_SEGMENT**, SEND_TYPE))
  NI(ResendEnvelope(IParamConnection*, LONGLONG))
  NI(InitRecord())
  NI(EndRecord())
  NI(PunchIn(IParamConnection*, LONGLONG, PUNCH_TYPE))
  NI(PunchOut(IParamConnection*, LONGLONG, PUNCH_TYPE))
  NI(SetTimeoutPunch(IParamConnection*, LONG, INT))
  NI(GetTimeoutPunch(IParamConnection*, LONG*, INT*))
  NI(Snapshot())
  NI(GetGang(IParamGang**))
  NI(SetGang(IParamGang*))
  NI(GetMappedMin(double*))
  NI(SetMappedMin(double))
  NI(GetMappedMax(double*))
  NI(SetMappedMax(double))
  NI(OnGangAdvise(IParamConnectionGroup*, IParamGang*))
  NI(OnGangUnadvise(IParamConnectionGroup*, IParamGang*))
  NI(SetNotifyMode(LONG))
  NI(GetNotifyMode(LONG*))
  NI(SetInitialOffset(double))
  NI(HasEnvelope())
};

class PlainConnection final : public CParamConnection<PlainConnection> {};

// An enumerator over a fixed list, handing out a reference with each item.
template <class Enum, class Item>
class ListEnum final : public Enum {
 public:
  explicit ListEnum(std::vector<Item*> items) : m_items(std::move(items)) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override {
    const int left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT Next(ULONG, Item** out, ULONG* fetched) override {
    if (m_next >= m_items.size()) {
      *fetched = 0;
      return S_FALSE;
    }
    *out = m_items[m_next++];
    (*out)->AddRef();
    *fetched = 1;
    return S_OK;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT Clone(Enum**) override { return E_NOTIMPL; }

 private:
  std::vector<Item*> m_items;
  std::size_t m_next = 0;
  int m_refs = 1;
};

class FindingGroups final : public IParamConnectionGroups {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT FindByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, LPWSTR,
                          IEnumParamConnectionGroups** out, ULONG* count) override {
    *count = static_cast<ULONG>(groups.size());
    *out = new ListEnum<IEnumParamConnectionGroups, IParamConnectionGroup>(groups);
    return S_OK;
  }
  HRESULT FindConnectionsByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, LPWSTR,
                                     IEnumParamConnections** out, ULONG* count) override {
    *count = static_cast<ULONG>(connections.size());
    *out = new ListEnum<IEnumParamConnections, IParamConnection>(connections);
    return S_OK;
  }
  std::vector<IParamConnectionGroup*> groups;
  std::vector<IParamConnection*> connections;

  NI(Create(GUID*, LPWSTR, IParamConnectionGroup**))
  NI(Delete(IParamConnectionGroup*))
  NI(Enum(IEnumParamConnectionGroups**))
  NI(GetRecordEnabledCount(ULONG*))
  NI(GetOffsetModeCount(ULONG*))
  NI(EnumRecordEnabled(IEnumParamConnectionGroups**))
  NI(Find(GUID*, IParamConnectionGroup**))
  NI(PunchIn(LONGLONG, PUNCH_TYPE))
  NI(PunchOut(LONGLONG, PUNCH_TYPE))
  NI(SetNow(LONGLONG, LONGLONG))
  NI(Snapshot(SNAPSHOT_TYPE))
  NI(GetTimeoutPunchEnable(LONG*))
  NI(SetTimeoutPunchEnable(LONG))
  NI(SetDefaultOffsetMode(LONG))
  NI(GetDefaultOffsetMode(LONG*))
};

class GroupsDoc final : public IAutomationDoc {
 public:
  explicit GroupsDoc(FindingGroups* groups) : m_groups(groups) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IParamConnectionGroups && m_groups != nullptr) {
      *ppv = static_cast<IParamConnectionGroups*>(m_groups);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  NI(SetAutomationMode(AUTOMATION_MODE))
  NI(GetAutomationMode(AUTOMATION_MODE*))
  NI(SetRenderMode(AUTOMATION_RENDERMODE))
  NI(GetRenderMode(AUTOMATION_RENDERMODE*))
  NI(SetLoopProperties(LONG, LONGLONG, LONGLONG))
  NI(GetLoopProperties(LONG*, LONGLONG*, LONGLONG*))
  NI(SetRecordMode(AUTOMATION_RECORDMODE))
  NI(GetRecordMode(AUTOMATION_RECORDMODE*))
  NI(SetPunchIn(LONGLONG))
  NI(SetPunchOut(LONGLONG))
  NI(GetPunchIn(LONGLONG*))
  NI(GetPunchOut(LONGLONG*))
  NI(SetTimeServer(ITimeConvert*))
  NI(GetTimeServer(ITimeConvert**))
  NI(SwapContainers(GUID*, SHORT*, INT))
  NI(DeleteContainers(GUID*, INT, INT))
  NI(InsertContainers(GUID*, INT, INT))
  NI(CreateContainerHandle(GUID*, INT, INT*))
  NI(CreateContainerHandleAs(GUID*, INT, INT))
  NI(GetContainerHandle(GUID*, INT, INT*))
  NI(GetContainerNumber(GUID*, INT, INT*))
  NI(HandleExists(GUID*, INT))
  NI(ContainerExists(GUID*, INT))
  NI(GetHandleMapSize(GUID*, UINT*))
  NI(GetHandleMapPair(GUID*, UINT, INT*, INT*))

 private:
  FindingGroups* m_groups;
};

#undef NI

// Owned by the sequence once installed.
class GroupsAudDocument final : public CAudDocument {
 public:
  explicit GroupsAudDocument(GroupsDoc* automation) : m_automation(automation) {}
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(m_automation); }
  kvtest::CountingGraph graph;

 private:
  GroupsDoc* m_automation;
};

class ParamRecordTest : public kvtest::ModelTest {
 protected:
  void SetUp() override {
    kvtest::ModelTest::SetUp();
    delete seq->m_pAudDoc;
    seq->m_pAudDoc = new GroupsAudDocument(&automation);
    for (int i = 0; i < 3; ++i) {
      connections[i] = new PlainConnection;
      connections[i]->AddRef();
      connections[i]->SetConnectionGroup(&group[i]);
    }
  }
  void TearDown() override {
    for (auto* c : connections) c->Release();
    kvtest::ModelTest::TearDown();
  }
  HRESULT Enable(BOOL flag, ULONG* count, GUID* type) {
    return seq->EnableParamRecord(flag, type, &id, 0, &id, &id, &id, &id, 0, nullptr, count);
  }
  HRESULT Ask(BOOL* out, ULONG* count, GUID* type) {
    return seq->IsParamRecordEnabled(out, type, &id, 0, &id, &id, &id, &id, 0, nullptr, count);
  }

  GUID id{};
  FlagGroup group[3];
  PlainConnection* connections[3] = {};  // counted
  FindingGroups groups;
  GroupsDoc automation{&groups};
};

TEST_F(ParamRecordTest, EnablingReachesTheGroupOfEveryConnectionFound) {
  groups.connections = {connections[0], connections[2]};
  ULONG count = 99;
  EXPECT_EQ(Enable(TRUE, &count, &id), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(group[0].enables, (std::vector<LONG>{TRUE}));
  EXPECT_TRUE(group[1].enables.empty());
  EXPECT_EQ(group[2].enables, (std::vector<LONG>{TRUE}));
  // The last group's answer is the result.
  group[2].enableResult = E_FAIL;
  EXPECT_EQ(Enable(FALSE, nullptr, &id), E_FAIL);
  EXPECT_EQ(group[0].enables.back(), FALSE);

  groups.connections.clear();
  EXPECT_EQ(Enable(TRUE, &count, &id), S_FALSE);
  EXPECT_EQ(count, 0u);
}

TEST_F(ParamRecordTest, TheFirstRecordingGroupAnswersAndEndsTheSearch) {
  groups.groups = {&group[0], &group[1], &group[2]};
  group[1].recording = true;
  BOOL enabled = FALSE;
  ULONG count = 0;
  EXPECT_EQ(Ask(&enabled, &count, &id), S_OK);
  EXPECT_EQ(enabled, TRUE);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(group[2].asked, 0);

  group[1].recording = false;
  EXPECT_EQ(Ask(&enabled, nullptr, &id), S_FALSE);
  EXPECT_EQ(enabled, FALSE);

  groups.groups.clear();
  enabled = TRUE;
  EXPECT_EQ(Ask(&enabled, &count, &id), S_FALSE);
  EXPECT_EQ(enabled, FALSE);
}

TEST_F(ParamRecordTest, GroupsOfABusAreAskedAndSwitchedTogether) {
  GUID any = GUID_NULL;
  auto askAll = [&] { return seq->IsAnyGroupRecordEnabled(&any, &id, 1, &any, &id, &any, &any, ULONG(-1)); };
  auto enableAll = [&](BOOL on) { return seq->EnableGroupsRecord(on, &any, &id, 1, &any, &id, &any, &any, ULONG(-1)); };
  EXPECT_EQ(askAll(), FALSE);
  EXPECT_EQ(enableAll(TRUE), S_FALSE);
  groups.groups = {&group[0], &group[1], &group[2]};
  group[2].recording = true;
  EXPECT_EQ(askAll(), TRUE);
  EXPECT_EQ(enableAll(FALSE), S_OK);
  for (auto& g : group) EXPECT_EQ(g.enables, (std::vector<LONG>{FALSE}));
  group[0].enableResult = E_FAIL;
  EXPECT_EQ(enableAll(TRUE), S_OK);  // the last group answers
  EXPECT_EQ(group[0].enables.back(), TRUE);
  EXPECT_EQ(seq->EnableGroupsRecord(TRUE, &any, nullptr, 1, &any, &id, &any, &any, 0), E_POINTER);

  GroupsDoc without{nullptr};
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = new GroupsAudDocument(&without);
  EXPECT_EQ(askAll(), FALSE);
  EXPECT_EQ(enableAll(TRUE), E_FAIL);
}

TEST_F(ParamRecordTest, MissingAttributesAndMissingGroupsAreRefused) {
  BOOL enabled = TRUE;
  EXPECT_EQ(Enable(TRUE, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(Ask(&enabled, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(seq->IsParamRecordEnabled(&enabled, &id, &id, 0, nullptr, &id, &id, &id, 0, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(Ask(nullptr, nullptr, &id), E_POINTER);

  GroupsDoc without{nullptr};
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = new GroupsAudDocument(&without);
  EXPECT_EQ(Enable(TRUE, nullptr, &id), E_FAIL);
  EXPECT_EQ(Ask(&enabled, nullptr, &id), E_FAIL);
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = nullptr;
  EXPECT_EQ(Enable(TRUE, nullptr, &id), E_FAIL);
}

}  // namespace
