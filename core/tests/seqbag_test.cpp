#include "core/seqbag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/tests/record_streams.h"
#include "platform/mfc/memfile.h"

namespace {

using kvtest::Bytes;

CSeqBag* MakeBag(const char* name, const std::string& data) {
  CSeqBag* bag = CSeqBag::Create();
  bag->SetName(name);
  EXPECT_EQ(bag->SetData(data.data(), static_cast<std::uint32_t>(data.size())), 1);
  return bag;
}

std::string DataOf(const CSeqBag* bag) {
  return std::string(reinterpret_cast<const char*>(bag->GetData()), bag->GetSize());
}

std::vector<std::string> NamesOf(const CSeqBagSet& set) {
  std::vector<std::string> names;
  for (int i = 0; i < set.GetCount(); ++i) names.emplace_back(set.GetAt(i)->GetName());
  return names;
}

// The stored body of one bag.
void PutBag(Bytes& body, const char (&name)[CSeqBag::kNameSize], const Bytes& data) {
  body.insert(body.end(), name, name + CSeqBag::kNameSize);
  kvtest::Put(body, data.size(), 4);
  body.insert(body.end(), data.begin(), data.end());
}

TEST(SeqBag, NamesAreCutToTheirField) {
  CSeqBag* bag = CSeqBag::Create();
  EXPECT_STREQ(bag->GetName(), "");
  EXPECT_EQ(bag->GetSize(), 0u);
  bag->SetName("0123456789012345678901234567890123456789");
  EXPECT_STREQ(bag->GetName(), "0123456789012345678901234567890");
  bag->SetName(nullptr);
  EXPECT_STREQ(bag->GetName(), "");
  EXPECT_EQ(bag->SetData("abc", 3), 1);
  EXPECT_EQ(bag->SetData(nullptr, 0), 1);
  EXPECT_EQ(bag->GetData(), nullptr);
  CSeqBag::Destroy(bag);
  CSeqBag::Destroy(nullptr);
}

TEST(SeqBag, ReadDataTakesExactlyTheCount) {
  BYTE bytes[] = {1, 2, 3, 4, 5};
  CMemFile file(bytes, sizeof bytes);
  CSeqBag* bag = CSeqBag::Create();
  EXPECT_EQ(bag->ReadData(&file, 3), 1);
  EXPECT_EQ(DataOf(bag), std::string("\1\2\3"));
  EXPECT_EQ(bag->ReadData(&file, 3), 0);  // only two bytes left
  EXPECT_EQ(bag->GetSize(), 0u);
  EXPECT_EQ(bag->GetData(), nullptr);
  EXPECT_EQ(bag->ReadData(&file, 0), 0);

  // A count taken from a damaged file is bounded by what the file holds before anything is
  // allocated: nothing is read for it.
  for (int count : {6, 1 << 20, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(count);
    file.SeekToBegin();
    EXPECT_EQ(bag->ReadData(&file, count), 0);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(bag->GetData(), nullptr);
  }
  EXPECT_EQ(bag->ReadData(&file, 5), 1);
  EXPECT_EQ(bag->GetSize(), 5u);
  CSeqBag::Destroy(bag);
}

TEST(SeqBagSet, NamesAreUniqueAndExact) {
  CSeqBagSet set;
  ASSERT_EQ(set.Add(MakeBag("FADERS", "one")), 1);
  CSeqBag* second = MakeBag("FADERS", "two");
  EXPECT_EQ(set.Add(second), 0);  // the caller keeps it
  CSeqBag::Destroy(second);
  CSeqBag* found = nullptr;
  ASSERT_EQ(set.Find("FADERS", &found), 1);
  EXPECT_EQ(DataOf(found), "one");
  CSeqBag* title = MakeBag("Title", "t");
  ASSERT_EQ(set.Add(title), 1);
  EXPECT_EQ(set.Find("title"), 0);
  EXPECT_EQ(NamesOf(set), (std::vector<std::string>{"Title", "FADERS"}));  // added at the front

  // With delete 0 the bag is handed back to the caller, who destroys it.
  ASSERT_EQ(set.Remove("Title", FALSE), 1);
  EXPECT_EQ(set.Find("Title"), 0);
  EXPECT_EQ(DataOf(title), "t");
  CSeqBag::Destroy(title);
  EXPECT_EQ(set.Remove("Title", FALSE), 0);
  ASSERT_EQ(set.Remove("FADERS", TRUE), 1);
  EXPECT_EQ(set.GetCount(), 0);
}

TEST(SeqBagSet, CopyFromClonesAndStopsAtADuplicate) {
  CSeqBagSet source;
  source.Add(MakeBag("A", "1"));
  source.Add(MakeBag("B", "22"));
  CSeqBagSet target;
  ASSERT_EQ(target.CopyFrom(source), 1);
  ASSERT_EQ(target.GetCount(), 2);
  CSeqBag* b = nullptr;
  ASSERT_EQ(target.Find("B", &b), 1);
  CSeqBag* original = nullptr;
  source.Find("B", &original);
  EXPECT_NE(b, original);
  EXPECT_EQ(DataOf(b), "22");
  EXPECT_EQ(target.CopyFrom(source), 0);  // the names are there already
  EXPECT_EQ(target.GetCount(), 2);
}

TEST(SeqBagSet, StoredSetsReloadInReverseOrder) {
  CSeqBagSet set;
  set.Add(MakeBag("C", "ccc"));
  set.Add(MakeBag("B", ""));
  set.Add(MakeBag("A", std::string("a\0a", 3)));
  ASSERT_EQ(NamesOf(set), (std::vector<std::string>{"A", "B", "C"}));
  const Bytes chunk = kvtest::SaveChunk(&set);
  EXPECT_EQ(chunk.size(), 12u + 4 + 3 * 36 + 3 + 0 + 3);

  CSeqBagSet loaded;
  ASSERT_EQ(kvtest::LoadChunk(&loaded, chunk), S_OK);
  EXPECT_EQ(NamesOf(loaded), (std::vector<std::string>{"C", "B", "A"}));
  CSeqBag* bag = nullptr;
  loaded.Find("A", &bag);
  EXPECT_EQ(DataOf(bag), std::string("a\0a", 3));
  loaded.Find("B", &bag);
  EXPECT_EQ(bag->GetSize(), 0u);
  EXPECT_EQ(bag->GetData(), nullptr);

  CSeqBagSet empty;
  const Bytes none = kvtest::SaveChunk(&empty);
  EXPECT_EQ(kvtest::BodyOf(none), (Bytes{0, 0, 0, 0}));
}

TEST(SeqBagSet, DamagedStoredSetsAreRefused) {
  char unterminated[CSeqBag::kNameSize];
  std::memset(unterminated, 'N', sizeof unterminated);
  char dup[CSeqBag::kNameSize] = "Keywords";

  Bytes body;
  kvtest::Put(body, 1, 4);
  PutBag(body, unterminated, {7});
  CSeqBagSet set;
  ASSERT_EQ(kvtest::LoadChunk(&set, kvtest::ChunkOf(CSeqBagSet::kClassId, body)), S_OK);
  ASSERT_EQ(set.GetCount(), 1);
  EXPECT_EQ(std::string(set.GetAt(0)->GetName()), std::string(31, 'N'));

  struct Case {
    const char* what;
    Bytes body;
    HRESULT hr;
    int kept;  // bags in the set afterwards
  };
  Bytes twice;
  kvtest::Put(twice, 2, 4);
  PutBag(twice, dup, {1});
  PutBag(twice, dup, {2});
  Bytes bigSize;
  kvtest::Put(bigSize, 1, 4);
  bigSize.insert(bigSize.end(), dup, dup + CSeqBag::kNameSize);
  kvtest::Put(bigSize, 0xFFFFFFF0u, 4);
  Bytes bigCount;
  kvtest::Put(bigCount, 0x40000000u, 4);
  PutBag(bigCount, dup, {});
  const Case cases[] = {
      {"duplicate name", twice, PERSIST_E_BADCONTENT, 1},
      {"size beyond the chunk", bigSize, STG_E_READFAULT, 0},
      {"count beyond the chunk", bigCount, STG_E_READFAULT, 0},
  };
  for (const Case& c : cases) {
    CSeqBagSet target;
    EXPECT_EQ(kvtest::LoadChunk(&target, kvtest::ChunkOf(CSeqBagSet::kClassId, c.body)), c.hr) << c.what;
    EXPECT_EQ(target.GetCount(), c.kept) << c.what;
  }
}

TEST(SeqBagSet, UnknownVersionIsRefused) {
  CSeqBagSet set;
  KVComPtr<IStream> stream = kvtest::StreamOf({});
  CPersistArchive archive(stream, TRUE, TRUE);
  EXPECT_EQ(set.Persist(MakePersistId(CSeqBagSet::kClassId, 1), &archive), PERSIST_E_UNKNOWNVERSION);
}

}  // namespace
