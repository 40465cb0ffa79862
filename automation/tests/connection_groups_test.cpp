#include "automation/connection_groups.h"

#include <gtest/gtest.h>

#include "automation/stream_block.h"
#include "group_fixture.h"
#include "streams.h"

namespace grouptest {
namespace {

template <class Base>
class GroupsTestOn : public Base {
 protected:
  IParamConnectionGroups* groups() { return this->doc.Groups(); }
  std::vector<IParamConnectionGroup*> List(IEnumParamConnectionGroups* e) {
    std::vector<IParamConnectionGroup*> out;
    IParamConnectionGroup* g = nullptr;
    while (e && e->Next(1, &g, nullptr) == S_OK) {
      out.push_back(g);
      g->Release();
    }
    return out;
  }
  HRESULT FindByTrack(INT number, IEnumParamConnectionGroups** e, ULONG* count, const GUID& container = CONTAINER_TRACK) {
    GUID null = GUID_NULL, c = container;
    return groups()->FindByAttribute(&null, &c, number, &null, &null, &null, &null, kAnyParameter, nullptr, e,
                                     count);
  }
};
using GroupsTest = GroupsTestOn<GroupTest>;
using FakeDocGroupsTest = GroupsTestOn<FakeDocGroupTest>;


TEST_F(GroupsTest, CreateFindDeleteAndEnumerate) {
  kv::ComPtr<IParamConnectionGroup> a, b, dup;
  GUID null = GUID_NULL, given = Id(42);
  ASSERT_EQ(groups()->Create(&null, nullptr, &a), S_OK);
  GUID made = GUID_NULL;
  a->GetID(&made);
  EXPECT_NE(made, GUID_NULL);
  ASSERT_EQ(groups()->Create(&given, nullptr, &b), S_OK);
  EXPECT_EQ(groups()->Create(&given, nullptr, &dup), E_INVALIDARG);
  EXPECT_EQ(groups()->Create(&given, nullptr, nullptr), E_POINTER);

  kv::ComPtr<IParamConnectionGroup> found;
  EXPECT_EQ(groups()->Find(&given, &found), S_OK);
  EXPECT_EQ(found.Get(), b.Get());
  EXPECT_EQ(groups()->Delete(b.Get()), S_OK);
  EXPECT_EQ(groups()->Delete(b.Get()), E_FAIL);
  IParamConnectionGroup* untouched = reinterpret_cast<IParamConnectionGroup*>(0x1);
  EXPECT_EQ(groups()->Find(&given, &untouched), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<IParamConnectionGroup*>(0x1));
  kv::ComPtr<IEnumParamConnectionGroups> all;
  ASSERT_EQ(groups()->Enum(&all), S_OK);
  EXPECT_EQ(List(all.Get()), std::vector<IParamConnectionGroup*>{a.Get()});
  EXPECT_EQ(b->EnableGroup(FALSE), S_OK);  // still works for its holder

  kv::ComPtr<IEnumParamConnectionGroups> armed;
  EXPECT_EQ(groups()->EnumRecordEnabled(&armed), S_FALSE);
  EXPECT_TRUE(List(armed.Get()).empty());
  ASSERT_EQ(a->EnableRecord(TRUE), S_OK);
  EXPECT_EQ(groups()->EnumRecordEnabled(&armed), S_OK);
  EXPECT_EQ(List(armed.Get()), std::vector<IParamConnectionGroup*>{a.Get()});
  EXPECT_EQ(groups()->Snapshot(static_cast<SNAPSHOT_TYPE>(7)), E_FAIL);
  EXPECT_EQ(groups()->PunchIn(0, PUNCH_NOW), E_NOTIMPL);

  // A group going away fixes the counts it was in.
  ULONG count = 0;
  groups()->GetRecordEnabledCount(&count);
  EXPECT_EQ(count, 1u);
  a.Reset();
  armed.Reset();
  all.Reset();
  groups()->GetRecordEnabledCount(&count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(groups()->Find(&made, &found), S_FALSE);
}

TEST_F(FakeDocGroupsTest, FindByAttributeUsesTheIndex) {
  auto g1 = NewGroup();
  auto g2 = NewGroup();
  ASSERT_EQ(g1->Advise(Make(1, CONNTYPE_FILTER, CONTAINER_TRACK, 1)), S_OK);
  ASSERT_EQ(g1->Advise(Make(2, CONNTYPE_CONTROL, CONTAINER_TRACK, 1)), S_OK);
  ASSERT_EQ(g2->Advise(Make(3, CONNTYPE_FILTER, CONTAINER_TRACK, 2)), S_OK);
  ASSERT_EQ(g2->Advise(Make(4, CONNTYPE_FILTER, CONTAINER_AUX, 1)), S_OK);

  struct Case {
    const char* what;
    GUID container;
    INT number;
    std::vector<IParamConnectionGroup*> expected;
  };
  const Case cases[] = {
      {"track 1, matched through two connections", CONTAINER_TRACK, 1, {g1.Get()}},
      {"track 2", CONTAINER_TRACK, 2, {g2.Get()}},
      {"aux 1", CONTAINER_AUX, 1, {g2.Get()}},
      {"a track without a handle searches every track", CONTAINER_TRACK, 9, {}},
      {"any container", GUID_NULL, kAnyContainer, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kv::ComPtr<IEnumParamConnectionGroups> e;
    ULONG count = 99;
    const HRESULT hr = FindByTrack(c.number, &e, &count, c.container);
    auto list = List(e.Get());
    if (std::string(c.what).find("without") != std::string::npos || c.container == GUID_NULL) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(list.size(), 2u);
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(list, c.expected);
    }
    EXPECT_EQ(count, list.size());
  }
  kv::ComPtr<IEnumParamConnectionGroups> e;
  ULONG count = 0;
  EXPECT_EQ(FindByTrack(1, &e, &count, CONTAINER_MAIN), S_FALSE);  // no main-bus handle, no group there

  // A connection on "any track" of a named container object is found from every track.
  auto g3 = NewGroup();
  Member* anyTrack = Make(5, CONNTYPE_CONTROL, CONTAINER_TRACK, 0);
  anyTrack->overrideNumber = true;
  anyTrack->numberOverride = kAnyContainer;
  anyTrack->containerGUID = Id(77);
  ASSERT_EQ(g3->Advise(anyTrack), S_OK);
  ASSERT_EQ(FindByTrack(2, &e, &count), S_OK);
  EXPECT_EQ(List(e.Get()), (std::vector<IParamConnectionGroup*>{g3.Get(), g2.Get()}));
  ASSERT_EQ(g3->Unadvise(anyTrack), S_OK);
  doc.failHandle = E_ACCESSDENIED;
  EXPECT_EQ(FindByTrack(1, &e, &count), E_ACCESSDENIED);
  doc.failHandle = S_OK;
  EXPECT_EQ(FindByTrack(1, nullptr, &count), E_POINTER);

  // Connections across groups; the count alone when no enumerator is asked for.
  GUID filter = CONNTYPE_FILTER, null = GUID_NULL;
  EXPECT_EQ(groups()->FindConnectionsByAttribute(&filter, &null, kAnyContainer, &null, &null, &null, &null,
                                                 kAnyParameter, nullptr, nullptr, &count),
            S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(groups()->FindConnectionsByAttribute(&filter, &null, kAnyContainer, &null, &null, &null, &null,
                                                 kAnyParameter, nullptr, nullptr, nullptr),
            E_POINTER);
  // A member that left is no longer found.
  ASSERT_EQ(g2->Unadvise(members[3].get()), S_OK);
  e.Reset();
  EXPECT_EQ(FindByTrack(1, &e, &count, CONTAINER_AUX), S_FALSE);
}

TEST_F(GroupsTest, SetNowSkipsLiveModeAndDefaultOffsetMode) {
  LONG offset = -1;
  groups()->SetDefaultOffsetMode(TRUE);
  EXPECT_EQ(groups()->GetDefaultOffsetMode(&offset), S_OK);
  EXPECT_EQ(offset, TRUE);  // empty collection: the default
  EXPECT_EQ(groups()->GetDefaultOffsetMode(nullptr), E_POINTER);

  auto group = NewGroup();
  Member* filter = Make(1);
  Member* envelope = Make(2, CONNTYPE_ENVELOPE);
  envelope->points = {{100, 0.1}};
  ASSERT_EQ(group->Advise(filter), S_OK);
  ASSERT_EQ(group->Advise(envelope), S_OK);
  groups()->GetDefaultOffsetMode(&offset);
  EXPECT_EQ(offset, FALSE);  // groups, none in offset mode
  group->SetNotifyMode(TRUE);
  groups()->GetDefaultOffsetMode(&offset);
  EXPECT_EQ(offset, TRUE);
  group->SetNotifyMode(FALSE);

  filter->Clear();
  doc.mode = AUTOMATION_MODE_LIVE;
  EXPECT_EQ(groups()->SetNow(0, 200), S_OK);
  EXPECT_TRUE(filter->Log().empty());
  doc.mode = AUTOMATION_MODE_READWRITE;
  EXPECT_EQ(groups()->SetNow(0, 200), S_OK);
  EXPECT_EQ(filter->Log(), (Log{"OnPunchIn(1000,1)", "OnNotify(0.1)", "OnPunchOut(1000,1)"}));

  LONG punch = -1;
  EXPECT_EQ(groups()->GetTimeoutPunchEnable(&punch), S_OK);
  EXPECT_EQ(punch, TRUE);
  groups()->SetTimeoutPunchEnable(FALSE);
  EXPECT_EQ(groups()->GetTimeoutPunchEnable(nullptr), S_FALSE);
}

TEST_F(FakeDocGroupsTest, SaveWritesOnlyGroupsWorthKeepingAndLoadHoldsThem) {
  auto empty = StreamOf({});
  ASSERT_EQ(doc.Persist()->Save(empty.Get(), TRUE), S_OK);
  EXPECT_EQ(BytesOf(empty.Get()), (std::vector<BYTE>{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0}));

  auto kept = NewGroup();
  ASSERT_EQ(kept->Advise(Make(1, CONNTYPE_FILTER, CONTAINER_TRACK, 0)), S_OK);
  ASSERT_EQ(kept->Advise(Make(2, CONNTYPE_CONTROL, CONTAINER_TRACK, 0)), S_OK);
  auto noMembers = NewGroup();
  auto clip = NewGroup();
  ASSERT_EQ(clip->Advise(Make(3, CONNTYPE_FILTER, CONTAINER_CLIP, 0)), S_OK);
  ASSERT_EQ(clip->Advise(Make(4, CONNTYPE_CONTROL, CONTAINER_CLIP, 0)), S_OK);
  auto filterOnly = NewGroup();
  ASSERT_EQ(filterOnly->Advise(Make(5, CONNTYPE_FILTER, CONTAINER_TRACK, 1)), S_OK);
  auto gone = NewGroup();
  ASSERT_EQ(gone->Advise(Make(6, CONNTYPE_CONTROL, CONTAINER_TRACK, 2)), S_OK);
  doc.deletedHandles.push_back(doc.Handle(CONTAINER_TRACK, 2));
  auto single = NewGroup();
  ASSERT_EQ(single->Advise(Make(7, CONNTYPE_CONTROL, CONTAINER_TRACK, 3)), S_OK);
  GUID keptID, singleID;
  kept->GetID(&keptID);
  single->GetID(&singleID);

  ULARGE_INTEGER estimate{};
  ASSERT_EQ(doc.Persist()->GetSizeMax(&estimate), S_OK);
  auto stream = StreamOf({});
  ASSERT_EQ(doc.Persist()->Save(stream.Get(), TRUE), S_OK);
  const auto bytes = BytesOf(stream.Get());
  EXPECT_EQ(kv::le::Get32(&bytes[16]), 2u);  // kept and single
  EXPECT_GE(estimate.QuadPart, bytes.size());
  // The groups left out keep their dirty flags.
  EXPECT_EQ(doc.Persist()->IsDirty(), S_OK);

  FakeDoc other;
  ASSERT_EQ(other.Persist()->Load(StreamOf(bytes).Get()), S_OK);
  EXPECT_EQ(other.Persist()->IsDirty(), S_FALSE);  // an untouched project is not asked to be saved
  EXPECT_EQ(other.Persist()->Load(StreamOf(bytes).Get()), E_UNEXPECTED);
  kv::ComPtr<IEnumParamConnectionGroups> all;
  other.Groups()->Enum(&all);
  EXPECT_EQ(List(all.Get()).size(), 2u);
  all.Reset();

  // The returning member finds its old group through the placeholders, and leaving ends the hold.
  Member back(&other, 7, CONNTYPE_CONTROL, CONTAINER_TRACK, 3);
  GUID null = GUID_NULL, track = CONTAINER_TRACK;
  kv::ComPtr<IEnumParamConnectionGroups> e;
  ULONG count = 0;
  ASSERT_EQ(other.Groups()->FindByAttribute(&null, &track, 3, &null, &null, &null, &null, kAnyParameter, nullptr, &e,
                                            &count),
            S_OK);
  auto found = List(e.Get());
  ASSERT_EQ(found.size(), 1u);
  GUID foundID;
  found[0]->GetID(&foundID);
  EXPECT_EQ(foundID, singleID);
  e.Reset();
  ASSERT_EQ(found[0]->Advise(&back), S_OK);
  ASSERT_EQ(found[0]->Unadvise(&back), S_OK);
  kv::ComPtr<IParamConnectionGroup> still;
  EXPECT_EQ(other.Groups()->Find(&singleID, &still), S_FALSE);  // the group went with its hold
  EXPECT_EQ(other.Groups()->Find(&keptID, &still), S_OK);
}

TEST_F(FakeDocGroupsTest, DamagedCollectionChunks) {
  auto group = NewGroup();
  ASSERT_EQ(group->Advise(Make(1, CONNTYPE_FILTER)), S_OK);
  ASSERT_EQ(group->Advise(Make(2, CONNTYPE_CONTROL)), S_OK);
  auto stream = StreamOf({});
  ASSERT_EQ(doc.Persist()->Save(stream.Get(), TRUE), S_OK);
  EXPECT_EQ(doc.Persist()->IsDirty(), S_FALSE);  // every group was written
  const auto bytes = BytesOf(stream.Get());

  auto withCount = [&](DWORD count) {
    auto b = bytes;
    kv::le::Put32(&b[16], count);
    return b;
  };
  auto longer = bytes;
  longer.push_back(0);
  kv::le::Put64(&longer[0], longer.size());
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT expected;
  };
  const Case cases[] = {
      {"a count beyond the chunk", withCount(1000000), STG_E_READFAULT},
      {"a byte left over", longer, STG_E_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDoc other;
    EXPECT_EQ(other.Persist()->Load(StreamOf(c.bytes).Get()), c.expected);
  }
  // A group GUID that is registered already stops the load.
  EXPECT_EQ(doc.Persist()->Load(StreamOf(bytes).Get()), E_INVALIDARG);
}

}  // namespace
}  // namespace grouptest
