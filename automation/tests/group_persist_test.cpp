#include <gtest/gtest.h>

#include <cstring>

#include "automation/stream_block.h"
#include "group_fixture.h"
#include "streams.h"

namespace grouptest {
namespace {

// A group's record in layout C (version 3) with the given name bytes and no keys, framed as the
// group writes it: an outer chunk holding one version-3 sub-chunk.
std::vector<BYTE> LayoutC(const std::vector<BYTE>& name) {
  std::vector<BYTE> data;
  auto put = [&](const void* p, size_t n) { data.insert(data.end(), (const BYTE*)p, (const BYTE*)p + n); };
  auto u32 = [&](DWORD v) {
    BYTE b[4];
    kv::le::Put32(b, v);
    put(b, 4);
  };
  auto f64 = [&](double v) { put(&v, 8); };
  u32(VALUE_HELD);
  f64(0.5);
  f64(0.0);  // time, as 8 bytes of zero
  f64(0.0);
  f64(1.0);
  data.push_back(0);  // no gang
  data.push_back(1);  // enabled
  data.push_back(0);  // not armed
  u32(static_cast<DWORD>(name.size()));
  put(name.data(), name.size());
  u32(0);             // keys
  data.push_back(0);  // absolute
  f64(-1.0);
  f64(-1.0);
  std::vector<BYTE> out(24);
  kv::le::Put64(&out[0], 24 + data.size());
  kv::le::Put32(&out[8], 0x00010003);
  kv::le::Put64(&out[12], 12 + data.size());
  kv::le::Put32(&out[20], 0x00010003);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Layout A as a single chunk of version 0 or 1, without keys.
std::vector<BYTE> LayoutA(WORD version, DWORD enabled) {
  std::vector<BYTE> data;
  auto block = [&](const void* p, DWORD n) {
    BYTE b[4];
    kv::le::Put32(b, n);
    data.insert(data.end(), b, b + 4);
    data.insert(data.end(), (const BYTE*)p, (const BYTE*)p + n);
  };
  DWORD state = VALUE_HELD;
  double value = 0.7, zero = 0.0, one = 1.0;
  LONGLONG time = 0;
  GUID gang = GUID_NULL;
  DWORD armed = 0, keys = 0, noName = 0;
  block(&state, 4);
  block(&value, 8);
  block(&time, 8);
  block(&zero, 8);
  block(&one, 8);
  block(&gang, 16);
  if (version == 1) block(&enabled, 4);
  block(&armed, 4);
  data.insert(data.end(), (BYTE*)&noName, (BYTE*)&noName + 4);
  block(&keys, 4);
  std::vector<BYTE> out(12);
  kv::le::Put64(&out[0], 12 + data.size());
  kv::le::Put32(&out[8], 0x00010000u | version);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

IPersistStreamInit* PersistOf(IParamConnectionGroup* g) {
  IPersistStreamInit* p = nullptr;
  g->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&p));
  p->Release();
  return p;
}

class GroupPersistTest : public GroupTest {};
class FakeDocGroupPersistTest : public FakeDocGroupTest {};

TEST_F(FakeDocGroupPersistTest, SavedGroupComesBackWithPlaceholdersGangAndName) {
  FakeGang gang(Id(900));
  doc.gangs.push_back(&gang);
  auto group = NewGroup();
  std::u16string name = u"Vol";
  group->SetName(name.data());
  group->SetGang(&gang);
  Member* a = Make(1);
  Member* b = Make(2, CONNTYPE_CONTROL);
  ASSERT_EQ(group->Advise(a), S_OK);
  ASSERT_EQ(group->Advise(b), S_OK);

  auto stream = StreamOf({});
  ULARGE_INTEGER estimate{};
  ASSERT_EQ(PersistOf(group.Get())->GetSizeMax(&estimate), S_OK);
  ASSERT_EQ(PersistOf(group.Get())->Save(stream.Get(), TRUE), S_OK);
  const ULONGLONG key = 23 + 2 * (6 + 1);  // a key with the name "Volume"
  const ULONGLONG data = 64 + 2 * (3 + 1) + 16 + 2 * key;
  const auto bytes = BytesOf(stream.Get());
  EXPECT_EQ(bytes.size(), 24 + data);  // outer chunk and one version-3 sub-chunk
  EXPECT_EQ(estimate.QuadPart, bytes.size());
  EXPECT_EQ(PersistOf(group.Get())->IsDirty(), S_FALSE);

  // Into a fresh group of another document: the members are not back yet.
  FakeDoc other;
  other.gangs.push_back(&gang);
  kv::ComPtr<IParamConnectionGroup> loaded;
  ASSERT_EQ(other.Groups()->Create(nullptr, nullptr, &loaded), S_OK);
  ASSERT_EQ(PersistOf(loaded.Get())->Load(StreamOf(bytes).Get()), S_OK);
  EXPECT_EQ(PersistOf(loaded.Get())->IsDirty(), S_FALSE);
  ULONG members = 9, keys = 0;
  loaded->GetConnectionCount(&members);
  GUID null = GUID_NULL;
  ASSERT_EQ(loaded->FindAttributes(&null, &null, kAnyContainer, &null, &null, &null, &null, kAnyParameter, nullptr,
                                   &keys),
            S_OK);
  EXPECT_EQ(members, 0u);
  EXPECT_EQ(keys, 2u);
  EXPECT_EQ(gang.attached, std::vector<IParamConnectionGroup*>{loaded.Get()});
  LPWSTR got = nullptr;
  loaded->GetName(&got);
  EXPECT_EQ(std::u16string(got), u"Vol");
  CoTaskMemFree(got);
  // A group holding only placeholders writes nothing.
  auto again = StreamOf({});
  ASSERT_EQ(PersistOf(loaded.Get())->Save(again.Get(), TRUE), S_OK);
  EXPECT_TRUE(BytesOf(again.Get()).empty());

  // The member that comes back takes its placeholder's place.
  Member returning(&other, 2, CONNTYPE_CONTROL);
  ASSERT_EQ(loaded->Advise(&returning), S_OK);
  loaded->FindAttributes(&null, &null, kAnyContainer, &null, &null, &null, &null, kAnyParameter, nullptr, &keys);
  EXPECT_EQ(keys, 2u);
  ASSERT_EQ(loaded->Unadvise(&returning), S_OK);
  loaded->SetGang(nullptr);
  group->SetGang(nullptr);
  loaded.Reset();
}

// A new group holds the neutral value its first connection gave it at the stopped position (1000);
// an envelope joining later rules over that value at every time, while a value set before or
// after the envelope joined holds where it is not older than the governing point. Saved and
// loaded, each group answers the same once its members are back.
TEST_F(GroupPersistTest, AnEnvelopeRulesOverTheStartingValueButNotOverASetOne) {
  struct Case {
    const char* what;
    bool disabled;     // the group starts disabled (MIDI volume and pan)
    double before;     // set by the filter before the envelope joins; negative: not set
    double after;      // set by the owner after the envelope joined; negative: not set
    double atStop;     // the value at 1000
  };
  const Case cases[] = {
      {"starting value only", false, -1, -1, 0.2},
      {"starting value of a disabled group", true, -1, -1, 0.2},
      {"set before the envelope", false, 0.7, -1, 0.7},
      {"set after the envelope", false, -1, 0.4, 0.4},
  };
  DWORD id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc.time.SetNow(1000);
    auto group = NewGroup();
    if (c.disabled) ASSERT_EQ(group->EnableGroup(FALSE), S_OK);
    // As a connection's binding starts a group it made.
    group->Notify(nullptr, 0.5);
    Member* filter = Make(id++);
    Member* envelope = Make(id++, CONNTYPE_ENVELOPE);
    envelope->points = {{100, 0.2}, {3000, 0.8}};
    ASSERT_EQ(group->Advise(filter), S_OK);
    if (c.before >= 0) ASSERT_EQ(group->Notify(filter, c.before), S_OK);
    filter->Clear();
    ASSERT_EQ(group->Advise(envelope), S_OK);
    if (c.disabled) {
      // Enabled for its envelope: the members hear the envelope's value.
      EXPECT_EQ(filter->Log(), (Log{"OnEnableGroup(1)", "OnPunchIn(1000,1)", "OnNotify(0.2)", "OnPunchOut(1000,1)",
                                    "OnAdvise"}));
    }
    if (c.after >= 0) ASSERT_EQ(group->Notify(nullptr, c.after), S_OK);

    const auto answers = [&](IParamConnectionGroup* g) {
      double v = -1;
      EXPECT_EQ(g->GetValueAt(1000, &v), S_OK);
      EXPECT_EQ(v, c.atStop);
      EXPECT_EQ(g->GetCurrentValue(&v), S_OK);
      EXPECT_EQ(v, c.atStop);
      EXPECT_EQ(g->GetValueAt(3500, &v), S_OK);  // a newer point rules
      EXPECT_EQ(v, 0.8);
    };
    answers(group.Get());
    auto stream = StreamOf({});
    ASSERT_EQ(PersistOf(group.Get())->Save(stream.Get(), TRUE), S_OK);

    RealDoc other;
    other.time.SetNow(1000);
    kv::ComPtr<IParamConnectionGroup> loaded;
    ASSERT_EQ(other.Groups()->Create(nullptr, nullptr, &loaded), S_OK);
    ASSERT_EQ(PersistOf(loaded.Get())->Load(StreamOf(BytesOf(stream.Get())).Get()), S_OK);
    Member filterBack(other.Self(), 1, CONNTYPE_FILTER);
    Member envelopeBack(other.Self(), 2, CONNTYPE_ENVELOPE);
    envelopeBack.points = envelope->points;
    ASSERT_EQ(loaded->Advise(&filterBack), S_OK);
    ASSERT_EQ(loaded->Advise(&envelopeBack), S_OK);
    answers(loaded.Get());
    EXPECT_EQ(loaded->Unadvise(&filterBack), S_OK);
    EXPECT_EQ(loaded->Unadvise(&envelopeBack), S_OK);
  }
}

TEST_F(GroupPersistTest, DamagedRecordsAreRefused) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT expected;
  };
  std::vector<BYTE> longer = LayoutC({});
  longer.push_back(0);
  kv::le::Put64(&longer[0], longer.size());
  kv::le::Put64(&longer[12], longer.size() - 12);
  std::vector<BYTE> truncated = LayoutC({'V', 0, 0, 0});
  truncated.resize(truncated.size() - 5);
  const Case cases[] = {
      {"whole", LayoutC({'V', 0, 'o', 0, 0, 0}), S_OK},
      {"one byte more in the chunk", longer, STG_E_UNKNOWN},
      {"odd name count", LayoutC({'V', 0, 0}), STG_E_INVALIDHEADER},
      {"name without terminator", LayoutC({'V', 0, 'o', 0}), STG_E_INVALIDHEADER},
      {"cut short", truncated, STG_E_READFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto group = NewGroup();
    EXPECT_EQ(PersistOf(group.Get())->Load(StreamOf(c.bytes).Get()), c.expected);
  }
}

TEST_F(GroupPersistTest, OlderLayoutsKeepTheirEnabledFlag) {
  struct Case {
    WORD version;
    DWORD storedEnabled;
    HRESULT enabled;
  };
  for (const Case& c : {Case{0, 0, S_OK}, Case{1, 0, S_FALSE}, Case{1, 1, S_OK}}) {
    auto group = NewGroup();
    // Version 1 must set the flag; version 0 has none and leaves a fresh group enabled.
    if (c.version == 1) group->EnableGroup(c.enabled == S_OK ? FALSE : TRUE);
    ASSERT_EQ(PersistOf(group.Get())->Load(StreamOf(LayoutA(c.version, c.storedEnabled)).Get()), S_OK) << c.version;
    EXPECT_EQ(group->IsGroupEnabled(), c.enabled) << c.version << " " << c.storedEnabled;
    double v = 0;
    group->GetValueAt(0, &v);
    EXPECT_EQ(v, 0.7);
  }
}

TEST_F(GroupPersistTest, ChunkFramingIsChecked) {
  const std::vector<BYTE> good = LayoutC({});
  auto withTag = [&](size_t at, DWORD tag) {
    auto b = good;
    kv::le::Put32(&b[at], tag);
    return b;
  };
  // A build that knows version 4 wrote one more sub-chunk: this build skips it.
  auto newer = withTag(8, 0x00010004);
  const BYTE extra[] = {15, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0, 9, 9, 9};
  newer.insert(newer.end(), extra, extra + sizeof(extra));
  kv::le::Put64(&newer[0], newer.size());
  auto shortHeader = good;
  shortHeader.resize(10);
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT expected;
  };
  const Case cases[] = {
      {"a newer sub-chunk is skipped", newer, S_OK},
      {"another class", withTag(8, 0x00020003), STG_E_INVALIDHEADER},
      {"a sub-chunk newer than its chunk", withTag(20, 0x00010004), STG_E_INVALIDHEADER},
      {"a header cut short", shortHeader, STG_E_READFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto group = NewGroup();
    EXPECT_EQ(PersistOf(group.Get())->Load(StreamOf(c.bytes).Get()), c.expected);
  }
  EXPECT_EQ(PersistOf(NewGroup().Get())->Load(nullptr), STG_E_INVALIDPOINTER);
}

TEST_F(GroupPersistTest, GroupWithoutMembersWritesNothing) {
  auto group = NewGroup();
  auto stream = StreamOf({});
  ASSERT_EQ(PersistOf(group.Get())->Save(stream.Get(), TRUE), S_OK);
  EXPECT_TRUE(BytesOf(stream.Get()).empty());
  ULARGE_INTEGER size{};
  size.QuadPart = 99;
  ASSERT_EQ(PersistOf(group.Get())->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 0u);
  EXPECT_EQ(Impl(group.Get())->SaveVersion(0x00010007, stream.Get(), &size.QuadPart, TRUE), STG_E_INVALIDPARAMETER);
}

}  // namespace
}  // namespace grouptest
