#include "automation/connection_key.h"

#include <gtest/gtest.h>

#include <set>

#include "automation/indexed_guids.h"
#include "automation/stream_block.h"
#include "fakes.h"
#include "streams.h"

namespace {

const GUID kOutside = MakeGuid(0x0BADF00D);
const GUID kContainerGuid = MakeGuid(0xC0C0C0C0, 1);
const GUID kPluginClsid = MakeGuid(0xC1C1C1C1, 2);
const GUID kGain = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

TEST(IndexedGuids, IndicesRoundTripAndEverythingElseIsTheWildcard) {
  EXPECT_EQ(GuidToIndex(GUID_NULL), 0);
  EXPECT_EQ(GuidToIndex(GUID_ALLONES), 0xFFFF);
  EXPECT_EQ(GuidToIndex(kOutside), 0);
  EXPECT_EQ(GuidToIndex(CONNTYPE_FILTER), 1);
  EXPECT_EQ(GuidToIndex(CONNTYPE_NORECORD), 3);
  EXPECT_EQ(GuidToIndex(CONNTYPE_DISABLED), 7);
  EXPECT_EQ(GuidToIndex(CONTAINER_CLIP), 9);
  EXPECT_EQ(GuidToIndex(CONTAINER_TRACK), 10);

  struct Case {
    WORD index;
    GUID guid;
  } cases[] = {
      {0, GUID_NULL},
      {1, CONNTYPE_FILTER},
      {88, {0xB7BDD961, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}},
      {89, GUID_NULL},
      {0xFFFE, GUID_NULL},
      {0xFFFF, GUID_ALLONES},
  };
  for (const Case& c : cases) EXPECT_EQ(IndexToGuid(c.index), c.guid) << c.index;

  std::set<GUID, GuidLess> distinct;
  for (WORD i = 1; i <= kIndexedGuidCount; ++i) {
    EXPECT_EQ(GuidToIndex(IndexToGuid(i)), i);
    distinct.insert(IndexToGuid(i));
  }
  EXPECT_EQ(distinct.size(), kIndexedGuidCount);
}

TEST(IndexedGuids, InternedNamesAreSharedAndStable) {
  const WCHAR* a = InternName(u"Pan");
  std::u16string copy = u"Pan";
  EXPECT_EQ(InternName(copy.c_str()), a);
  EXPECT_NE(InternName(u"Gain"), a);
  EXPECT_EQ(std::u16string(InternName(nullptr)), u"");
  for (int i = 0; i < 1000; ++i) InternName(std::u16string(u"name ").append(1, static_cast<char16_t>(u'A' + i)).c_str());
  EXPECT_EQ(std::u16string(a), u"Pan");
}

CConnectionKey FullKey() {
  return CConnectionKey(CONNTYPE_FILTER, CONTAINER_TRACK, 100001, kContainerGuid, CATEGORY_MIXER, kPluginClsid, kGain,
                        7, u"Fader", 0);
}

TEST(ConnectionKey, EachFieldMatchesWhenEqualOrWildcardOnEitherSide) {
  struct Field {
    const char* name;
    void (*differ)(CConnectionKey&);
    void (*wildcard)(CConnectionKey&);
  } fields[] = {
      {"type", [](CConnectionKey& k) { k.wTypeIndex = GuidToIndex(CONNTYPE_CONTROL); },
       [](CConnectionKey& k) { k.wTypeIndex = 0; }},
      {"container", [](CConnectionKey& k) { k.wContainerIndex = GuidToIndex(CONTAINER_AUX); },
       [](CConnectionKey& k) { k.wContainerIndex = 0; }},
      {"handle", [](CConnectionKey& k) { k.hContainer = 100002; }, [](CConnectionKey& k) { k.hContainer = kAnyContainer; }},
      {"container GUID", [](CConnectionKey& k) { k.guidContainerGUID = MakeGuid(5); },
       [](CConnectionKey& k) { k.guidContainerGUID = GUID_NULL; }},
      {"category", [](CConnectionKey& k) { k.wCategoryIndex = GuidToIndex(CATEGORY_UNKNOWN); },
       [](CConnectionKey& k) { k.wCategoryIndex = 0; }},
      {"class id", [](CConnectionKey& k) { k.guidCategoryClsid = MakeGuid(6); },
       [](CConnectionKey& k) { k.guidCategoryClsid = GUID_NULL; }},
      {"parameter type", [](CConnectionKey& k) { k.wParameterTypeIndex = 47; },
       [](CConnectionKey& k) { k.wParameterTypeIndex = 0; }},
      {"parameter number", [](CConnectionKey& k) { k.dwParameterNum = 8; },
       [](CConnectionKey& k) { k.dwParameterNum = kAnyParameter; }},
  };
  const CConnectionKey stored = FullKey();
  for (const Field& f : fields) {
    CConnectionKey other = FullKey();
    EXPECT_TRUE(stored.Matches(other)) << f.name;
    f.differ(other);
    EXPECT_FALSE(stored.Matches(other)) << f.name;
    EXPECT_FALSE(other.Matches(stored)) << f.name;
    f.wildcard(other);
    EXPECT_TRUE(stored.Matches(other)) << f.name;
    EXPECT_TRUE(other.Matches(stored)) << f.name;
  }

  CConnectionKey renamed = FullKey();
  renamed.pwszParameterName = InternName(u"Something else");
  renamed.bLocked = 1;
  EXPECT_TRUE(stored.Matches(renamed));
  EXPECT_TRUE(CConnectionKey().Matches(stored));  // all wildcards finds everything
}

TEST(ConnectionKey, AGuidOutsideTheTableActsAsTheWildcard) {
  CConnectionKey key(kOutside, CONTAINER_TRACK, 100001, GUID_NULL, CATEGORY_MIXER, GUID_NULL, kOutside, 1, nullptr, 0);
  EXPECT_EQ(key.wTypeIndex, 0);
  EXPECT_EQ(key.wParameterTypeIndex, 0);
  CConnectionKey query(CONNTYPE_ENVELOPE, CONTAINER_TRACK, 100001, GUID_NULL, CATEGORY_MIXER, GUID_NULL, kGain, 1,
                       nullptr, 0);
  EXPECT_TRUE(key.Matches(query));
}

// Load and Save take over one reference on the document; the fixture hands one over per call
// and checks that every way out gave it back.
class KeyStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc.trackHandles = {{0, 100000}, {1, 100001}};
    doc.nextHandle = 100002;
  }
  void TearDown() override { EXPECT_EQ(doc.Refs(), 0); }

  IAutomationDoc* Handed() {
    doc.AddRef();
    return &doc;
  }
  std::vector<BYTE> Saved(CConnectionKey& key) {
    auto stream = StreamOf({});
    EXPECT_EQ(key.Save(Handed(), stream.Get(), 3), S_OK);
    return BytesOf(stream.Get());
  }

  FakeDoc doc;
};

TEST_F(KeyStreamTest, Form3WithoutOptionalGuidsAndATenCharacterNameIs45Bytes) {
  CConnectionKey key(CONNTYPE_FILTER, CONTAINER_TRACK, 100001, GUID_NULL, CATEGORY_MIXER, GUID_NULL, kGain, 3,
                     u"Lautstärke", 0);
  ULONGLONG size = 0;
  EXPECT_EQ(key.GetSizeMax(&size, 3), S_OK);
  EXPECT_EQ(size, 45u);
  const std::vector<BYTE> bytes = Saved(key);
  ASSERT_EQ(bytes.size(), 45u);
  const std::vector<BYTE> head = {1, 0, 10, 0, 1, 0, 0, 0, 0, 17, 0, 0, 46, 0, 3, 0, 0, 0, 22, 0, 0, 0};
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 22), head);  // container number 1, not the handle
  EXPECT_EQ(bytes[22], 'L');
  EXPECT_EQ(bytes[43], 0);  // the name's terminating zero
  EXPECT_EQ(bytes[44], 0);  // lock flag

  CConnectionKey withGuids = FullKey();
  EXPECT_EQ(withGuids.GetSizeMax(&size, 3), S_OK);
  EXPECT_EQ(size, 23u + 12u + 32u);
  EXPECT_EQ(Saved(withGuids).size(), size);
}

TEST_F(KeyStreamTest, Form3RoundTripsAndMakesAHandleForANewContainer) {
  CConnectionKey key = FullKey();
  key.bLocked = 1;
  auto stream = StreamOf(Saved(key));

  FakeDoc other;  // a document that has no handle for track 1 yet
  other.AddRef();
  CConnectionKey loaded;
  EXPECT_EQ(loaded.Load(&other, stream.Get(), 3), S_OK);
  EXPECT_EQ(other.Refs(), 0);
  EXPECT_EQ(other.createdHandles, 1);
  EXPECT_EQ(other.trackHandles.at(1), loaded.hContainer);

  EXPECT_EQ(loaded.wTypeIndex, key.wTypeIndex);
  EXPECT_EQ(loaded.wContainerIndex, key.wContainerIndex);
  EXPECT_EQ(loaded.guidContainerGUID, kContainerGuid);
  EXPECT_EQ(loaded.wCategoryIndex, key.wCategoryIndex);
  EXPECT_EQ(loaded.guidCategoryClsid, kPluginClsid);
  EXPECT_EQ(loaded.wParameterTypeIndex, key.wParameterTypeIndex);
  EXPECT_EQ(loaded.dwParameterNum, 7u);
  EXPECT_EQ(loaded.pwszParameterName, key.pwszParameterName);  // the same interned name
  EXPECT_EQ(loaded.bLocked, 1);
  EXPECT_EQ(PositionOf(stream.Get()), 23u + 12u + 32u);

  // Loading into this document finds the handle it has.
  auto again = StreamOf(Saved(key));
  CConnectionKey reloaded;
  EXPECT_EQ(reloaded.Load(Handed(), again.Get(), 3), S_OK);
  EXPECT_EQ(reloaded.hContainer, 100001);
  EXPECT_EQ(doc.createdHandles, 0);
}

TEST_F(KeyStreamTest, AGuidOutsideTheTableReadsBackAsGuidNull) {
  CConnectionKey key(kOutside, kOutside, kAnyContainer, GUID_NULL, kOutside, GUID_NULL, kOutside, 1, u"x", 0);
  auto stream = StreamOf(Saved(key));
  CConnectionKey loaded = FullKey();
  EXPECT_EQ(loaded.Load(Handed(), stream.Get(), 3), S_OK);
  EXPECT_EQ(IndexToGuid(loaded.wTypeIndex), GUID_NULL);
  EXPECT_EQ(IndexToGuid(loaded.wContainerIndex), GUID_NULL);
  EXPECT_EQ(IndexToGuid(loaded.wCategoryIndex), GUID_NULL);
  EXPECT_EQ(IndexToGuid(loaded.wParameterTypeIndex), GUID_NULL);
  EXPECT_EQ(loaded.guidContainerGUID, GUID_NULL);
  EXPECT_EQ(loaded.hContainer, kAnyContainer);
}

TEST_F(KeyStreamTest, SaveFailuresAreReportedAndReleaseTheDocument) {
  CConnectionKey key = FullKey();
  EXPECT_EQ(key.Save(Handed(), nullptr, 3), STG_E_INVALIDPOINTER);

  doc.failNumber = E_INVALIDARG;  // the container went away
  auto stream = StreamOf({});
  EXPECT_EQ(key.Save(Handed(), stream.Get(), 3), E_INVALIDARG);
  EXPECT_EQ(BytesOf(stream.Get()).size(), 0u);
  doc.failNumber = S_OK;

  auto full = MakeFaultyStream();
  full->writeLimit = 20;
  EXPECT_EQ(key.Save(Handed(), full.Get(), 3), STG_E_WRITEFAULT);
}

// Form 1, as builds before the current one wrote it.
std::vector<BYTE> Form1(const std::u16string& name, DWORD version = 0x10000, LONGLONG sizeAdjust = 0,
                        DWORD typePrefix = 16) {
  std::vector<BYTE> out(12);
  auto put32 = [&](DWORD v) {
    BYTE b[4];
    kv::le::Put32(b, v);
    out.insert(out.end(), b, b + 4);
  };
  auto guid = [&](const GUID& g, DWORD prefix = 16) {
    put32(prefix);
    BYTE b[16];
    kv::le::PutGuid(b, g);
    out.insert(out.end(), b, b + 16);
  };
  guid(CONNTYPE_ENVELOPE, typePrefix);
  guid(CONTAINER_TRACK);
  put32(4);
  put32(0);  // container number 0
  guid(kContainerGuid);
  guid(CATEGORY_MIXER);
  guid(GUID_NULL);
  guid(kGain);
  put32(4);
  put32(9);
  put32(static_cast<DWORD>((name.size() + 1) * 2));
  for (char16_t c : name) {
    out.push_back(static_cast<BYTE>(c));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  out.insert(out.end(), {0, 0});
  put32(1);
  out.push_back(1);
  kv::le::Put64(out.data(), static_cast<ULONGLONG>(static_cast<LONGLONG>(out.size()) + sizeAdjust));
  kv::le::Put32(out.data() + 8, version);
  return out;
}

TEST_F(KeyStreamTest, Form1IsReadForOlderVersions) {
  auto stream = StreamOf(Form1(u"Pan"));
  CConnectionKey key;
  EXPECT_EQ(key.Load(Handed(), stream.Get(), 1), S_OK);
  EXPECT_EQ(key.wTypeIndex, GuidToIndex(CONNTYPE_ENVELOPE));
  EXPECT_EQ(key.hContainer, 100000);
  EXPECT_EQ(key.guidContainerGUID, kContainerGuid);
  EXPECT_EQ(key.guidCategoryClsid, GUID_NULL);
  EXPECT_EQ(key.dwParameterNum, 9u);
  EXPECT_EQ(std::u16string(key.pwszParameterName), u"Pan");
  EXPECT_EQ(key.bLocked, 1);
}

TEST_F(KeyStreamTest, DamagedForm1RecordsAreRefused) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT expected;
  } cases[] = {
      {"record version", Form1(u"Pan", 0x10001), STG_E_INVALIDHEADER},
      {"length prefix", Form1(u"Pan", 0x10000, 0, 15), STG_E_INVALIDHEADER},
      {"record size one short", Form1(u"Pan", 0x10000, -1), STG_E_UNKNOWN},
      {"record size one long", Form1(u"Pan", 0x10000, 1), STG_E_UNKNOWN},
  };
  for (const Case& c : cases) {
    auto stream = StreamOf(c.bytes);
    CConnectionKey key;
    EXPECT_EQ(key.Load(Handed(), stream.Get(), 0), c.expected) << c.what;
  }
  EXPECT_EQ(doc.createdHandles, 0);
}

TEST_F(KeyStreamTest, EveryCutOfARecordIsAReadFaultAndChangesNoDocument) {
  CConnectionKey key = FullKey();
  key.hContainer = 100001;
  const std::vector<BYTE> form3 = Saved(key);
  const std::vector<BYTE> form1 = Form1(u"Pan");
  doc.trackHandles.clear();  // loading would have to create handles
  for (auto [bytes, version] : {std::pair{form3, WORD{3}}, std::pair{form1, WORD{1}}}) {
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      auto stream = StreamOf(std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
      CConnectionKey loaded;
      EXPECT_EQ(loaded.Load(Handed(), stream.Get(), version), STG_E_READFAULT) << "form " << version << " cut " << cut;
    }
  }
  EXPECT_EQ(doc.createdHandles, 0);
}

TEST_F(KeyStreamTest, DamagedNameBlocksAreRefusedBeforeAnythingIsAllocated) {
  CConnectionKey key(CONNTYPE_FILTER, CONTAINER_TRACK, 100000, GUID_NULL, CATEGORY_MIXER, GUID_NULL, kGain, 0, u"ab", 0);
  const std::vector<BYTE> good = Saved(key);  // name length at offset 18, text at 22
  struct Case {
    const char* what;
    DWORD length;
    bool dropTerminator;
    HRESULT expected;
  } cases[] = {
      {"empty", 0, false, STG_E_INVALIDHEADER},
      {"odd", 5, false, STG_E_INVALIDHEADER},
      {"no terminator", 6, true, STG_E_INVALIDHEADER},
      {"longer than the stream", 0x7FFFFFF0, false, STG_E_READFAULT},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = good;
    kv::le::Put32(bytes.data() + 18, c.length);
    if (c.dropTerminator) bytes[26] = 'c';
    auto stream = StreamOf(bytes);
    CConnectionKey loaded;
    EXPECT_EQ(loaded.Load(Handed(), stream.Get(), 3), c.expected) << c.what;
  }
  EXPECT_EQ(key.Load(Handed(), nullptr, 3), STG_E_INVALIDPOINTER);
}

}  // namespace
