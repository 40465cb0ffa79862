#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "automation/gangs.h"
#include "automation/stream_block.h"
#include "doc_fixture.h"
#include "streams.h"

namespace doctest {
namespace {

bool Logged(Member* m, const std::string& entry) {
  auto log = m->Log();
  return std::find(log.begin(), log.end(), entry) != log.end();
}

class GangTest : public DocTest {
 protected:
  void TearDown() override {
    // Members hold their gang and the gang its members: they part before the document goes.
    for (auto& g : made) {
      kv::ComPtr<IParamGang> gang;
      if (g->GetGang(&gang) == S_OK && gang) gang->Unadvise(g.Get());
    }
    ganged.clear();
    DocTest::TearDown();
  }
  kv::ComPtr<IParamGang> NewGang(GANG_MAPPINGMODE mode, const GUID* id = nullptr) {
    kv::ComPtr<IParamGang> gang;
    GUID copy = id ? *id : GUID_NULL;
    EXPECT_EQ(gangs->Create(id ? &copy : nullptr, nullptr, &gang), S_OK);
    EXPECT_EQ(gang->SetMappingMode(mode), S_OK);
    ganged.push_back(gang);
    return gang;
  }
  std::vector<kv::ComPtr<IParamGang>> ganged;
};

TEST_F(GangTest, AbsoluteGangMovesEveryMemberByTheSameAmount) {
  Member *m1 = nullptr, *m2 = nullptr;
  auto g1 = GroupAt(1, 0.2, &m1);
  auto g2 = GroupAt(2, 0.7, &m2);
  auto gang = NewGang(GANG_MAPPINGMODE_ABSOLUTE);
  ASSERT_EQ(gang->Advise(g1.Get()), S_OK);
  ASSERT_EQ(gang->Advise(g2.Get()), S_OK);
  EXPECT_NEAR(MappedMin(g1.Get()), 0.0, 1e-12);
  EXPECT_NEAR(MappedMax(g1.Get()), 0.5, 1e-12);
  EXPECT_NEAR(MappedMin(g2.Get()), 0.5, 1e-12);
  EXPECT_NEAR(MappedMax(g2.Get()), 1.0, 1e-12);
  EXPECT_TRUE(Logged(m1, "OnGangAdvise"));

  m2->Clear();
  ASSERT_EQ(g1->Notify(m1, 0.4), S_OK);
  EXPECT_TRUE(Logged(m2, "OnNotify(0.9)"));
  double v = 0;
  g2->GetValue(&v);
  EXPECT_NEAR(v, 0.9, 1e-12);

  // Members and membership rules.
  EXPECT_EQ(gang->Advise(g1.Get()), S_OK);
  EXPECT_EQ(gang->Attach(g1.Get()), E_INVALIDARG);
  auto stranger = NewGroup();
  EXPECT_EQ(gang->Unadvise(stranger.Get()), E_INVALIDARG);
  kv::ComPtr<IEnumParamConnectionGroups> list;
  ASSERT_EQ(gang->EnumParamConnectionGroups(&list), S_OK);
  kv::ComPtr<IParamConnectionGroup> all[3];
  ULONG fetched = 0;
  EXPECT_EQ(list->Next(3, &all[0], &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);

  // Leaving tells the members and clears the group's gang.
  m1->Clear();
  ASSERT_EQ(gang->Unadvise(g2.Get()), S_OK);
  EXPECT_TRUE(Logged(m1, "OnGangUnadvise"));
  EXPECT_TRUE(Logged(m2, "OnGangUnadvise"));
  kv::ComPtr<IParamGang> none;
  EXPECT_EQ(g2->GetGang(&none), S_OK);
  EXPECT_FALSE(none);
}

TEST_F(GangTest, RelativeGangMovesMembersInProportionToTheLeader) {
  Member *m1 = nullptr, *m2 = nullptr;
  auto g1 = GroupAt(1, 0.2, &m1);
  auto g2 = GroupAt(2, 0.7, &m2);
  auto gang = NewGang(GANG_MAPPINGMODE_RELATIVE);
  ASSERT_EQ(gang->Advise(g1.Get()), S_OK);
  ASSERT_EQ(gang->Advise(g2.Get()), S_OK);
  // Equal tops: the larger current value leads.
  EXPECT_NEAR(MappedMin(g2.Get()), 0.0, 1e-12);
  EXPECT_NEAR(MappedMax(g2.Get()), 1.0, 1e-12);
  EXPECT_NEAR(MappedMin(g1.Get()), 0.0, 1e-12);
  EXPECT_NEAR(MappedMax(g1.Get()), 0.2 / 0.7, 1e-12);
  m1->Clear();
  ASSERT_EQ(g2->Notify(m2, 0.35), S_OK);
  EXPECT_TRUE(Logged(m1, "OnNotify(0.1)"));

  // Custom keeps the ranges as the caller set them; other modes are refused.
  ASSERT_EQ(g1->SetMappedMin(0.25), S_OK);
  ASSERT_EQ(g1->SetMappedMax(0.25), S_OK);  // an empty source range
  EXPECT_EQ(gang->SetMappingMode(GANG_MAPPINGMODE_CUSTOM), S_OK);
  EXPECT_EQ(gang->SetMappingMode(static_cast<GANG_MAPPINGMODE>(3)), E_INVALIDARG);
  GANG_MAPPINGMODE mode{};
  gang->GetMappingMode(&mode);
  EXPECT_EQ(mode, GANG_MAPPINGMODE_CUSTOM);
  EXPECT_NEAR(MappedMax(g1.Get()), 0.25, 1e-12);
  m2->Clear();
  ASSERT_EQ(g1->Notify(m1, 0.6), S_OK);
  EXPECT_TRUE(Logged(m2, "OnNotify(0)"));  // the target's minimum
}

TEST_F(GangTest, SwitchGroupRunsFromItsStateToTheOther) {
  Member *m1 = nullptr, *sw = nullptr;
  auto g1 = GroupAt(1, 0.3, &m1);
  auto g2 = NewGroup();
  sw = Make(2);
  sw->paramType = MPT_BOOL;
  ASSERT_EQ(g2->Advise(sw), S_OK);
  ASSERT_EQ(g2->Notify(sw, 1.0), S_OK);
  auto empty = NewGroup();  // no connections: left out of the mapping
  ASSERT_EQ(empty->SetMappedMin(0.4), S_OK);
  auto gang = NewGang(GANG_MAPPINGMODE_ABSOLUTE);
  ASSERT_EQ(gang->Advise(g1.Get()), S_OK);
  ASSERT_EQ(gang->Advise(g2.Get()), S_OK);
  ASSERT_EQ(gang->Advise(empty.Get()), S_OK);
  EXPECT_EQ(MappedMin(g2.Get()), 1.0);
  EXPECT_EQ(MappedMax(g2.Get()), 0.0);
  EXPECT_NEAR(MappedMin(g1.Get()), 0.0, 1e-12);
  EXPECT_NEAR(MappedMax(g1.Get()), 1.0, 1e-12);
  EXPECT_EQ(MappedMin(empty.Get()), 0.0);  // the range Advise gives, untouched by the mapping
  sw->Clear();
  ASSERT_EQ(g1->Notify(m1, 1.0), S_OK);  // the source at its maximum switches it off
  EXPECT_TRUE(Logged(sw, "OnNotify(0)"));
}

TEST_F(GangTest, PunchesReachTheOtherMembers) {
  Member *m1 = nullptr, *m2 = nullptr;
  auto g1 = GroupAt(1, 0.2, &m1);
  auto g2 = GroupAt(2, 0.7, &m2);
  auto gang = NewGang(GANG_MAPPINGMODE_CUSTOM);
  ASSERT_EQ(gang->Advise(g1.Get()), S_OK);
  ASSERT_EQ(gang->Advise(g2.Get()), S_OK);
  ASSERT_EQ(g1->EnableRecord(TRUE), S_OK);
  ASSERT_EQ(g2->EnableRecord(TRUE), S_OK);
  ASSERT_EQ(g1->InitRecord(), S_OK);
  ASSERT_EQ(g2->InitRecord(), S_OK);
  m2->Clear();
  ASSERT_EQ(g1->PunchIn(m1, 5000, PUNCH_REFTIME), S_OK);
  EXPECT_TRUE(Logged(m2, "OnPunchIn(5000,0)"));
  ASSERT_EQ(g1->PunchOut(m1, 9000, PUNCH_REFTIME), S_OK);
  EXPECT_TRUE(Logged(m2, "OnPunchOut(9000,0)"));
  g1->EndRecord();
  g2->EndRecord();
  auto internal = As<IParamGangInternal>(gang.Get());
  EXPECT_EQ(internal->PropagateValue(nullptr, 0.5), E_POINTER);
}

TEST_F(GangTest, CollectionCreatesFindsDeletesAndKeepsData) {
  const GUID id = grouptest::Id(0x6A);
  kv::ComPtr<IParamGang> gang;
  GUID copy = id;
  std::u16string text = u"Chor";
  ASSERT_EQ(gangs->Create(&copy, reinterpret_cast<LPWSTR>(text.data()), &gang), S_OK);
  kv::ComPtr<IParamGang> twin;
  EXPECT_EQ(gangs->Create(&copy, nullptr, &twin), E_INVALIDARG);
  EXPECT_FALSE(twin);
  kv::ComPtr<IParamGang> fresh;
  GUID null = GUID_NULL;
  ASSERT_EQ(gangs->Create(&null, nullptr, &fresh), S_OK);
  GUID freshID = GUID_NULL;
  fresh->GetID(&freshID);
  EXPECT_NE(freshID, GUID_NULL);

  kv::ComPtr<IParamGang> found;
  EXPECT_EQ(gangs->Find(&copy, &found), S_OK);
  EXPECT_EQ(found.Get(), gang.Get());
  GUID unknown = grouptest::Id(0x6B);
  kv::ComPtr<IParamGang> missing;
  EXPECT_EQ(gangs->Find(&unknown, &missing), S_FALSE);

  void* data = reinterpret_cast<void*>(1);
  ULONG size = 7;
  EXPECT_EQ(gang->GetData(&data, &size), E_UNEXPECTED);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(gang->SetData(data, 0), E_POINTER);
  BYTE bytes[] = {1, 2, 3};
  EXPECT_EQ(gang->SetData(bytes, 0), E_INVALIDARG);

  // Data and mode mark the gang dirty; a save with clear-dirty clears it.
  auto persist = As<IPersistStreamInit>(gang.Get());
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  ASSERT_EQ(gang->SetData(bytes, 3), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), E_NOTIMPL);
  auto stream = StreamOf({});
  ASSERT_EQ(As<IPersistStreamInit>(doc.Get())->Save(stream.Get(), TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  ASSERT_EQ(gang->SetMappingMode(GANG_MAPPINGMODE_RELATIVE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  EXPECT_EQ(As<IPersistStreamInit>(doc.Get())->IsDirty(), S_OK);
  stream = StreamOf({});
  ASSERT_EQ(As<IPersistStreamInit>(doc.Get())->Save(stream.Get(), FALSE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);  // kept without clear-dirty

  kv::ComPtr<IEnumParamGangs> list;
  ASSERT_EQ(gangs->Enum(&list), S_OK);
  kv::ComPtr<IParamGang> items[3];
  ULONG fetched = 0;
  list->Next(3, &items[0], &fetched);
  EXPECT_EQ(fetched, 2u);

  EXPECT_EQ(gangs->Delete(fresh.Get()), S_OK);
  EXPECT_EQ(gangs->Delete(fresh.Get()), E_FAIL);
  kv::ComPtr<IParamGang> gone;
  EXPECT_EQ(gangs->Find(&freshID, &gone), S_FALSE);
  // A new gang may take the GUID of one that was deleted but lives on.
  kv::ComPtr<IParamGang> again;
  ASSERT_EQ(gangs->Create(&freshID, nullptr, &again), S_OK);
  fresh.Reset();  // the old one's end leaves the new entry alone
  EXPECT_EQ(gangs->Find(&freshID, &gone), S_OK);
}

TEST_F(GangTest, ADeletedGangLetsItsMembersGoSoThatTheDocumentIsFreed) {
  Member *m1 = nullptr, *m2 = nullptr;
  auto g1 = GroupAt(1, 0.2, &m1);
  auto g2 = GroupAt(2, 0.7, &m2);
  auto gang = NewGang(GANG_MAPPINGMODE_ABSOLUTE);
  ASSERT_EQ(gang->Advise(g1.Get()), S_OK);
  ASSERT_EQ(gang->Advise(g2.Get()), S_OK);
  m1->Clear();
  ASSERT_EQ(gangs->Delete(gang.Get()), S_OK);
  // No walk of the collection reaches a deleted gang any more: its members leave it, told as by
  // an Unadvise, and the gang itself lives on while it is held.
  for (auto* g : {g1.Get(), g2.Get()}) {
    kv::ComPtr<IParamGang> current;
    ASSERT_EQ(g->GetGang(&current), S_OK);
    EXPECT_FALSE(current);
  }
  EXPECT_TRUE(Logged(m1, "OnGangUnadvise"));
  kv::ComPtr<IEnumParamConnectionGroups> left;
  ASSERT_EQ(gang->EnumParamConnectionGroups(&left), S_OK);
  kv::ComPtr<IParamConnectionGroup> none;
  EXPECT_EQ(left->Next(1, &none, nullptr), S_FALSE);
  EXPECT_EQ(gangs->Delete(gang.Get()), E_FAIL);

  // A document of its own whose gang is deleted while it holds a group, then released by every
  // outside holder without the group leaving first: nothing of it may stay (the tear-down counts
  // the server's objects).
  {
    auto other = NewDocument();
    ASSERT_EQ(other->SetTimeServer(&time), S_OK);
    auto otherGroups = As<IParamConnectionGroups>(other.Get());
    auto otherGangs = As<IParamGangs>(other.Get());
    kv::ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(otherGroups->Create(nullptr, nullptr, &group), S_OK);
    Member member(other.Get(), 9, CONNTYPE_CONTROL);
    ASSERT_EQ(group->Advise(&member), S_OK);
    kv::ComPtr<IParamGang> held;
    ASSERT_EQ(otherGangs->Create(nullptr, nullptr, &held), S_OK);
    ASSERT_EQ(held->Advise(group.Get()), S_OK);
    ASSERT_EQ(otherGangs->Delete(held.Get()), S_OK);
    ASSERT_EQ(group->Unadvise(&member), S_OK);
    EXPECT_EQ(member.Refs(), 0);
  }
}

TEST_F(GangTest, GangsSurviveSaveAndLoadWithTheirMembers) {
  Member *m1 = nullptr, *m2 = nullptr;
  auto g1 = GroupAt(1, 0.2, &m1);
  auto g2 = GroupAt(2, 0.7, &m2);
  const GUID firstID = grouptest::Id(0x71), secondID = grouptest::Id(0x72);
  auto first = NewGang(GANG_MAPPINGMODE_RELATIVE, &firstID);
  auto second = NewGang(GANG_MAPPINGMODE_CUSTOM, &secondID);
  std::u16string name = u"Bläser";
  ASSERT_EQ(first->SetName(reinterpret_cast<LPWSTR>(name.data())), S_OK);
  BYTE data[] = {9, 8, 7, 6, 5};
  ASSERT_EQ(second->SetData(data, sizeof data), S_OK);
  ASSERT_EQ(first->Advise(g1.Get()), S_OK);
  ASSERT_EQ(second->Advise(g2.Get()), S_OK);
  auto stream = StreamOf({});
  ASSERT_EQ(As<IPersistStreamInit>(doc.Get())->Save(stream.Get(), TRUE), S_OK);
  const auto bytes = BytesOf(stream.Get());

  {
    auto copy = NewDocument();
    auto in = StreamOf(bytes);
    ASSERT_EQ(As<IPersistStreamInit>(copy.Get())->Load(in.Get()), S_OK);
    EXPECT_EQ(As<IPersistStreamInit>(copy.Get())->IsDirty(), S_FALSE);
    auto loaded = As<IParamGangs>(copy.Get());
    GUID id1 = grouptest::Id(0x71), id2 = grouptest::Id(0x72);
    kv::ComPtr<IParamGang> a, b;
    ASSERT_EQ(loaded->Find(&id1, &a), S_OK);
    ASSERT_EQ(loaded->Find(&id2, &b), S_OK);
    LPWSTR got = nullptr;
    ASSERT_EQ(a->GetName(&got), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(got)), name);
    CoTaskMemFree(got);
    ASSERT_EQ(b->GetName(&got), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(got)), u"");
    CoTaskMemFree(got);
    GANG_MAPPINGMODE mode{};
    a->GetMappingMode(&mode);
    EXPECT_EQ(mode, GANG_MAPPINGMODE_RELATIVE);
    b->GetMappingMode(&mode);
    EXPECT_EQ(mode, GANG_MAPPINGMODE_CUSTOM);
    void* back = nullptr;
    ULONG size = 0;
    ASSERT_EQ(b->GetData(&back, &size), S_OK);
    ASSERT_EQ(size, sizeof data);
    EXPECT_EQ(std::memcmp(back, data, size), 0);
    CoTaskMemFree(back);
    // The members came back through the groups' own records.
    kv::ComPtr<IEnumParamConnectionGroups> members;
    ASSERT_EQ(a->EnumParamConnectionGroups(&members), S_OK);
    kv::ComPtr<IParamConnectionGroup> member;
    ASSERT_EQ(members->Next(1, &member, nullptr), S_OK);
    GUID memberID{}, savedID{};
    member->GetID(&memberID);
    g1->GetID(&savedID);
    EXPECT_EQ(memberID, savedID);
    // Its connection comes back and leaves again: the group, still in its gang, must not keep the
    // document alive either.
    ASSERT_EQ(copy->SetTimeServer(&time), S_OK);
    Member returning(copy.Get(), 1, CONNTYPE_CONTROL);
    ASSERT_EQ(member->Advise(&returning), S_OK);
    ASSERT_EQ(member->Unadvise(&returning), S_OK);
    EXPECT_EQ(returning.Refs(), 0);
    // A loaded group taken off the list lives on in its gang, and goes with the document too.
    kv::ComPtr<IEnumParamConnectionGroups> others;
    ASSERT_EQ(b->EnumParamConnectionGroups(&others), S_OK);
    kv::ComPtr<IParamConnectionGroup> other;
    ASSERT_EQ(others->Next(1, &other, nullptr), S_OK);
    auto loadedGroups = As<IParamConnectionGroups>(copy.Get());
    EXPECT_EQ(loadedGroups->Delete(other.Get()), S_OK);
    EXPECT_EQ(loadedGroups->Delete(other.Get()), E_FAIL);
    // A change after the load makes the document dirty again.
    ASSERT_EQ(a->SetMappingMode(GANG_MAPPINGMODE_ABSOLUTE), S_OK);
    EXPECT_EQ(As<IPersistStreamInit>(copy.Get())->IsDirty(), S_OK);
  }
  // The loaded copy with its gangs and groups is gone again: the tear-down checks that no object
  // of the server is left.
}

TEST_F(GangTest, DamagedGangRecordsAreRefused) {
  // A gangs chunk of version 1 holding one record; the pieces are given per case.
  auto chunk = [](const std::vector<BYTE>& record) {
    std::vector<BYTE> content(4);
    kv::le::Put32(content.data(), 1);
    BYTE id[16];
    kv::le::PutGuid(id, grouptest::Id(0x99));
    content.insert(content.end(), id, id + 16);
    content.insert(content.end(), record.begin(), record.end());
    std::vector<BYTE> out(24);
    kv::le::Put64(&out[0], 24 + content.size());
    kv::le::Put32(&out[8], 0x00010001);
    kv::le::Put64(&out[12], 12 + content.size());
    kv::le::Put32(&out[20], 0x00010001);
    out.insert(out.end(), content.begin(), content.end());
    return out;
  };
  auto record = [](DWORD nameCount, std::vector<BYTE> name, DWORD dataCount, std::vector<BYTE> data) {
    std::vector<BYTE> r = {4, 0, 0, 0, 1, 0, 0, 0};
    BYTE n[4];
    kv::le::Put32(n, nameCount);
    r.insert(r.end(), n, n + 4);
    r.insert(r.end(), name.begin(), name.end());
    kv::le::Put32(n, dataCount);
    r.insert(r.end(), n, n + 4);
    r.insert(r.end(), data.begin(), data.end());
    return r;
  };
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT expected;
  };
  const Case cases[] = {
      {"well formed", chunk(record(4, {'A', 0, 0, 0}, 1, {7})), S_OK},
      {"no name", chunk(record(0, {}, 0, {})), S_OK},
      {"odd name count", chunk(record(3, {'A', 0, 0}, 0, {})), STG_E_INVALIDHEADER},
      {"name without its zero", chunk(record(2, {'A', 0}, 0, {})), STG_E_INVALIDHEADER},
      {"data longer than the chunk", chunk(record(0, {}, 1000, {1, 2})), STG_E_READFAULT},
  };
  for (const auto& c : cases) {
    kv::ComPtr<IUnknown> inner;
    ASSERT_EQ(kv::CreateComInstance<CGangs>(doc.Get(), IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    kv::ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(inner->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
    auto stream = StreamOf(c.bytes);
    EXPECT_EQ(persist->Load(stream.Get()), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace doctest
