#include "base/collections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "base/kvcomptr.h"

namespace {

std::vector<KVWord> Values(const KVPtrArray& a) {
  std::vector<KVWord> out;
  for (int i = 0; i < a.GetCount(); ++i) out.push_back(a.GetAt(i));
  return out;
}

template <class T>
std::vector<T> Items(const CTypedCollection<T>& c) {
  std::vector<T> out;
  for (int i = 0; i < c.GetCount(); ++i) out.push_back(c.GetItem(i));
  return out;
}

// ---- storage sizing ------------------------------------------------------------------------

TEST(RawArraySizing, CapacityFollowsGrowByAndFreeFlag) {
  struct Case {
    BOOL freeFlag;
    int shrinkTo;
    int capacityAfterShrink;
  };
  const Case cases[] = {
      {TRUE, 16, 16}, {FALSE, 16, 32}, {TRUE, 1, 16}, {FALSE, 1, 32}, {TRUE, 0, 0}, {FALSE, 0, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "free " << c.freeFlag << " shrink to " << c.shrinkTo);
    KVPtrArray a(16, 0, c.freeFlag);
    EXPECT_EQ(a.GetRawArray().GetCapacity(), 0);
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(a.InsertAt(-1, i));
    EXPECT_EQ(a.GetRawArray().GetCapacity(), 32);
    if (c.shrinkTo == 0) {
      EXPECT_EQ(a.RemoveAll(), 1);
    } else {
      EXPECT_EQ(a.RemoveAt(c.shrinkTo, 17 - c.shrinkTo), 1);
    }
    EXPECT_EQ(a.GetCount(), c.shrinkTo);
    EXPECT_EQ(a.GetRawArray().GetCapacity(), c.capacityAfterShrink);
    for (int i = 0; i < c.shrinkTo; ++i) EXPECT_EQ(a.GetAt(i), i);
  }
}

TEST(RawArraySizing, ConstructionAndGrowth) {
  // The scheduler's form: grow-by 8, room for 8 from the start, never shrinking.
  CRawArray timers(16, 8, 8, FALSE);
  EXPECT_EQ(timers.GetCapacity(), 8);
  EXPECT_EQ(timers.GetCount(), 0);
  EXPECT_EQ(timers.SetSize(9), 1);
  EXPECT_EQ(timers.GetCapacity(), 16);
  EXPECT_EQ(timers.SetSize(0), 1);
  EXPECT_EQ(timers.GetCapacity(), 16);

  // Bytes past the old capacity read as zero once the buffer grows.
  CRawArray bytes(1, 4, 0, TRUE);
  ASSERT_EQ(bytes.SetSize(4), 1);
  std::memset(bytes.ElementAt(0), 0xAB, 4);
  ASSERT_EQ(bytes.SetSize(12), 1);
  for (int i = 4; i < 12; ++i) EXPECT_EQ(bytes.ElementAt(i)[0], 0) << i;

  // A grow-by below 1 would divide by zero; it steps one element at a time instead.
  CRawArray unit(4, 0, 0, TRUE);
  EXPECT_EQ(unit.GetGrowBy(), 1);
  EXPECT_EQ(unit.SetSize(3), 1);
  EXPECT_EQ(unit.GetCapacity(), 3);

  // FreeAll frees even an array built without the free flag.
  CRawArray kept(4, 4, 8, FALSE);
  kept.FreeAll();
  EXPECT_EQ(kept.GetCapacity(), 0);
  EXPECT_EQ(kept.GetCount(), 0);
}

TEST(RawArraySizing, RefusedCallsChangeNothing) {
  CRawArray empty(4, 4, 0, TRUE);
  EXPECT_EQ(empty.RemoveAt(0, 0), 0);

  CRawArray a(4, 4, 0, TRUE);
  ASSERT_EQ(a.InsertAt(0, 3), 1);
  for (int i = 0; i < 3; ++i) std::memcpy(a.ElementAt(i), &i, 4);
  struct Case {
    const char* what;
    int index;
    int n;
    bool insert;
  };
  const Case cases[] = {
      {"remove past the end", 2, 2, false}, {"remove at count", 3, 0, false}, {"remove negative index", -1, 1, false},
      {"remove negative count", 0, -1, false}, {"insert past count", 4, 1, true}, {"insert negative index", -1, 1, true},
      {"insert negative count", 0, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.insert ? a.InsertAt(c.index, c.n) : a.RemoveAt(c.index, c.n), 0);
    ASSERT_EQ(a.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
      int v = -1;
      std::memcpy(&v, a.ElementAt(i), 4);
      EXPECT_EQ(v, i);
    }
  }
  EXPECT_EQ(a.SetSize(-1), 0);
  EXPECT_EQ(a.GetCount(), 3);
}

// ---- untyped collections -------------------------------------------------------------------

TEST(PtrArray, InsertFindRemove) {
  KVPtrArray a;
  EXPECT_EQ(a.RemoveAll(), 0);
  EXPECT_EQ(a.InsertAt(-1, 10), 1);
  EXPECT_EQ(a.InsertAt(a.GetCount(), 30), 1);
  EXPECT_EQ(a.InsertAt(1, 20), 1);
  EXPECT_EQ(a.InsertAt(0, 5), 1);
  EXPECT_EQ(a.InsertAt(a.GetCount() + 1, 99), 0);
  EXPECT_EQ(a.InsertAt(-2, 99), 0);
  EXPECT_EQ(Values(a), (std::vector<KVWord>{5, 10, 20, 30}));

  ASSERT_EQ(a.InsertAt(-1, 10), 1);
  int index = 0;
  EXPECT_EQ(a.Find(10, index), 1);
  EXPECT_EQ(index, 1);
  index = 2;
  EXPECT_EQ(a.Find(10, index), 1);
  EXPECT_EQ(index, 4);
  index = 0;
  EXPECT_EQ(a.Find(77, index), 0);

  EXPECT_EQ(a.Remove(10), 1);  // the first of the two
  EXPECT_EQ(Values(a), (std::vector<KVWord>{5, 20, 30, 10}));
  EXPECT_EQ(a.Remove(77), 0);
  EXPECT_EQ(a.RemoveAll(), 1);
  EXPECT_EQ(a.GetCount(), 0);
}

TEST(PtrSet, AddRemoveAndOrder) {
  CPtrSet s;
  EXPECT_EQ(s.FindIndex(5), 0);
  const KVWord high = KVWord{INTPTR_MIN} + 0x1000;  // the word's sign bit set
  for (KVWord v : {KVWord{30}, KVWord{-4}, KVWord{10}, high, KVWord{0}}) ASSERT_EQ(s.Add(v, FALSE), 1);
  ASSERT_EQ(s.GetCount(), 5);
  const KVWord expected[] = {high, -4, 0, 10, 30};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.GetAt(i), expected[i]) << i;

  EXPECT_EQ(s.Add(10, FALSE), 1);
  EXPECT_EQ(s.Add(10, TRUE), 0);
  EXPECT_EQ(s.GetCount(), 5);

  struct Case {
    KVWord value;
    int lowerBound;
  };
  for (const Case& c : {Case{high - 1, 0}, Case{high, 0}, Case{-5, 1}, Case{-4, 1}, Case{5, 3}, Case{30, 4}, Case{31, 5}}) {
    EXPECT_EQ(s.FindIndex(c.value), c.lowerBound) << c.value;
    EXPECT_EQ(s.Contains(c.value), c.value == high || c.value == -4 || c.value == 30 ? 1 : 0) << c.value;
  }

  EXPECT_EQ(s.Remove(11), 0);
  EXPECT_EQ(s.Remove(-4), 1);
  EXPECT_EQ(s.Contains(-4), 0);
  EXPECT_EQ(s.GetCount(), 4);
}

TEST(PtrToPtrDict, AddSetAtLookupRemove) {
  CPtrToPtrDict d;
  EXPECT_EQ(d.FindIndex(1), 0);
  KVWord out = 123;
  EXPECT_EQ(d.Lookup(1, &out), 0);
  EXPECT_EQ(out, 123);

  EXPECT_EQ(d.Add(7, 70), 1);
  EXPECT_EQ(d.Add(7, 71), 0);
  EXPECT_EQ(d.Lookup(7, &out), 1);
  EXPECT_EQ(out, 70);
  EXPECT_EQ(d.Lookup(7, nullptr), 1);
  EXPECT_EQ(d.SetAt(7, 72), 1);
  EXPECT_EQ(d.SetAt(-1, 10), 1);
  EXPECT_EQ(d.GetCount(), 2);
  KVWord key = 0;
  EXPECT_EQ(d.GetEntryAt(0, &key, &out), 1);
  EXPECT_EQ(key, -1);
  EXPECT_EQ(out, 10);
  EXPECT_EQ(d.GetEntryAt(1, &key, &out), 1);
  EXPECT_EQ(key, 7);
  EXPECT_EQ(out, 72);
  EXPECT_EQ(d.GetEntryAt(2, &key, &out), 0);

  EXPECT_EQ(d.RemoveKey(8), 0);
  EXPECT_EQ(d.RemoveAt(2), 0);
  EXPECT_EQ(d.RemoveAt(-1), 0);
  EXPECT_EQ(d.RemoveKey(-1), 1);
  EXPECT_EQ(d.RemoveAt(0), 1);
  EXPECT_EQ(d.GetCount(), 0);
}

// A dictionary under many inserts and removals stays sorted and answers like a reference map.
TEST(PtrToPtrDict, MatchesReferenceUnderRandomChanges) {
  CPtrToPtrDict d(4, 0, TRUE);
  std::vector<std::pair<KVWord, KVWord>> ref;  // kept sorted
  std::mt19937 rng(7);
  for (int step = 0; step < 4000; ++step) {
    const KVWord key = static_cast<int>(rng() % 200) - 100;
    auto it = std::lower_bound(ref.begin(), ref.end(), key, [](const auto& e, KVWord k) { return e.first < k; });
    const bool present = it != ref.end() && it->first == key;
    switch (rng() % 3) {
      case 0:
        ASSERT_EQ(d.Add(key, step), present ? 0 : 1);
        if (!present) ref.insert(it, {key, step});
        break;
      case 1:
        ASSERT_EQ(d.SetAt(key, step), 1);
        if (present) it->second = step;
        else ref.insert(it, {key, step});
        break;
      default:
        ASSERT_EQ(d.RemoveKey(key), present ? 1 : 0);
        if (present) ref.erase(it);
        break;
    }
  }
  ASSERT_EQ(d.GetCount(), static_cast<int>(ref.size()));
  for (int i = 0; i < d.GetCount(); ++i) {
    EXPECT_EQ(d.GetKeyAt(i), ref[i].first);
    EXPECT_EQ(d.GetValueAt(i), ref[i].second);
  }
  EXPECT_EQ(d.GetRawArray().GetCapacity() % 4, 0);
}

GUID MakeGuid(std::initializer_list<BYTE> bytes) {
  GUID g{};
  BYTE raw[16] = {};
  int i = 0;
  for (BYTE b : bytes) raw[i++] = b;
  std::memcpy(&g, raw, 16);
  return g;
}

TEST(GuidToPtrDict, OrdersByStoredBytes) {
  // The first stored byte decides, whatever the later bytes (and whatever Data1 reads as).
  const GUID first = MakeGuid({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  const GUID second = MakeGuid({0x02});
  const GUID third = MakeGuid({0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
  const GUID fourth = MakeGuid({0xFF});
  ASSERT_LT(second.Data1, first.Data1);  // numerically the other way round

  CGuidToPtrDict d;
  for (const GUID* g : {&fourth, &second, &first, &third}) ASSERT_EQ(d.Add(g, reinterpret_cast<KVWord>(g)), 1);
  const GUID* expected[] = {&first, &second, &third, &fourth};
  for (int i = 0; i < 4; ++i) {
    GUID key;
    KVWord value = 0;
    ASSERT_EQ(d.GetEntryAt(i, &key, &value), 1);
    EXPECT_EQ(key, *expected[i]) << i;
    EXPECT_EQ(value, reinterpret_cast<KVWord>(expected[i])) << i;
  }

  EXPECT_EQ(d.Add(&second, 5), 0);
  KVWord out = 0;
  EXPECT_EQ(d.Lookup(&second, &out), 1);
  EXPECT_EQ(out, reinterpret_cast<KVWord>(&second));
  EXPECT_EQ(d.SetAt(&second, 5), 1);
  EXPECT_EQ(d.Lookup(&second, &out), 1);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(d.FindIndex(&third), 2);
  EXPECT_EQ(d.RemoveKey(&third), 1);
  EXPECT_EQ(d.Lookup(&third, nullptr), 0);

  // A null key is never found or stored.
  EXPECT_EQ(d.Add(nullptr, 1), 0);
  EXPECT_EQ(d.Lookup(nullptr, &out), 0);
  EXPECT_EQ(d.GetCount(), 3);
}

// ---- typed templates -----------------------------------------------------------------------

struct CTrack {
  int id;
};
enum class FileResult : int { Ok = 21, Truncated = 13, Broken = -2 };
enum SmallKind : std::uint8_t { kNote = 0x90, kShape = 5 };

TEST(TypedDict, SignedKeyOrderAndAddRules) {
  CTrack a{1}, b{2}, c{3};
  CDict<int, CTrack*> tracks;
  EXPECT_EQ(tracks.Add(-5, &a), 1);
  EXPECT_EQ(tracks.Add(3, &b), 1);
  EXPECT_EQ(tracks.Add(3, &c), 0);  // the key stays with its first value
  EXPECT_EQ(tracks.GetCount(), 2);
  EXPECT_EQ(tracks.GetKeyAt(0), -5);
  EXPECT_EQ(Items<CTrack*>(tracks), (std::vector<CTrack*>{&a, &b}));
  CTrack* found = nullptr;
  EXPECT_EQ(tracks.Lookup(3, &found), 1);
  EXPECT_EQ(found, &b);
  found = &c;
  EXPECT_EQ(tracks.Lookup(4, &found), 0);
  EXPECT_EQ(found, &c);
  EXPECT_EQ(tracks.Lookup(-5, nullptr), 1);

  *tracks.GetItemPtr(1) = &c;
  EXPECT_EQ(tracks.Lookup(3, &found), 1);
  EXPECT_EQ(found, &c);

  int key = 0;
  CTrack* value = nullptr;
  EXPECT_EQ(tracks.GetEntryAt(0, &key, &value), 1);
  EXPECT_EQ(key, -5);
  EXPECT_EQ(value, &a);
  EXPECT_EQ(tracks.GetEntryAt(2, &key, &value), 0);
}

TEST(TypedDict, KeysSortAsSignedWords) {
  // Pointers with the word's sign bit set sort before small ones.
  const auto big = reinterpret_cast<void*>(static_cast<std::uintptr_t>(INTPTR_MIN) + 0x1000);
  const auto small = reinterpret_cast<void*>(std::uintptr_t{0x1000});
  CDict<void*, int> byPointer;
  ASSERT_EQ(byPointer.Add(small, 1), 1);
  ASSERT_EQ(byPointer.Add(big, 2), 1);
  EXPECT_EQ(byPointer.GetKeyAt(0), big);
  EXPECT_EQ(Items<int>(byPointer), (std::vector<int>{2, 1}));

  // 32-bit unsigned keys sort as the 32-bit word did (0x80000000 and up first) and come back
  // unchanged.
  CDict<DWORD, int> byDword;
  for (DWORD k : {DWORD{1}, DWORD{0xFFFFFFFF}, DWORD{0x80000000}, DWORD{0x7FFFFFFF}}) ASSERT_EQ(byDword.Add(k, 0), 1);
  const DWORD expected[] = {0x80000000, 0xFFFFFFFF, 1, 0x7FFFFFFF};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(byDword.GetKeyAt(i), expected[i]) << i;
  EXPECT_EQ(byDword.Lookup(0xFFFFFFFF, nullptr), 1);

  CDict<FileResult, SmallKind> byEnum;
  ASSERT_EQ(byEnum.Add(FileResult::Ok, kNote), 1);
  ASSERT_EQ(byEnum.Add(FileResult::Broken, kShape), 1);
  EXPECT_EQ(byEnum.GetKeyAt(0), FileResult::Broken);
  SmallKind kind = kShape;
  EXPECT_EQ(byEnum.Lookup(FileResult::Ok, &kind), 1);
  EXPECT_EQ(kind, kNote);
}

TEST(TypedArray, ElementsRoundTripAndCopy) {
  KVArray<int> ints;
  for (int v : {3, -1, 0x7FFFFFFF, INT32_MIN}) ASSERT_EQ(ints.InsertAt(-1, v), 1);
  EXPECT_EQ(Items<int>(ints), (std::vector<int>{3, -1, 0x7FFFFFFF, INT32_MIN}));
  *ints.GetItemPtr(0) = -7;  // a narrower write through the typed pointer reads back whole
  EXPECT_EQ(ints.GetItem(0), -7);
  int index = 0;
  EXPECT_EQ(ints.Find(-1, index), 1);
  EXPECT_EQ(index, 1);

  KVArray<short> shorts;
  ASSERT_EQ(shorts.InsertAt(-1, static_cast<short>(-2)), 1);
  *shorts.GetItemPtr(0) = 300;
  EXPECT_EQ(shorts.GetItem(0), 300);

  // Copy takes any typed collection of the same element type, walked by index.
  CDict<int, int> dict;
  dict.Add(9, 90);
  dict.Add(-9, -90);
  KVArray<int> copy;
  copy.InsertAt(-1, 1234);
  EXPECT_EQ(copy.Copy(dict), 1);
  EXPECT_EQ(Items<int>(copy), (std::vector<int>{-90, 90}));
  EXPECT_EQ(copy.Copy(ints), 1);
  EXPECT_EQ(Items<int>(copy), Items<int>(ints));

  // Copying an array onto itself keeps it (emptying it first would lose everything).
  EXPECT_EQ(copy.Copy(copy), 1);
  EXPECT_EQ(Items<int>(copy), Items<int>(ints));

  EXPECT_EQ(copy.RemoveAt(1, 2), 1);
  EXPECT_EQ(Items<int>(copy), (std::vector<int>{-7, INT32_MIN}));
  EXPECT_EQ(copy.Remove(-7), 1);
  EXPECT_EQ(copy.Remove(-7), 0);
}

TEST(TypedSet, SortedDistinctValues) {
  CSet<FileResult> problems;
  EXPECT_EQ(problems.Add(FileResult::Ok), 1);
  EXPECT_EQ(problems.Add(FileResult::Truncated), 1);
  EXPECT_EQ(problems.Add(FileResult::Broken), 1);
  EXPECT_EQ(problems.Add(FileResult::Ok), 1);
  EXPECT_EQ(problems.Add(FileResult::Ok, TRUE), 0);
  ASSERT_EQ(problems.GetCount(), 3);
  EXPECT_EQ(problems.GetAt(0), FileResult::Broken);
  EXPECT_EQ(problems.GetAt(1), FileResult::Truncated);
  EXPECT_EQ(problems.GetAt(2), FileResult::Ok);
  EXPECT_EQ(problems.Contains(FileResult::Truncated), 1);
  EXPECT_EQ(problems.Remove(FileResult::Truncated), 1);
  EXPECT_EQ(problems.Contains(FileResult::Truncated), 0);
  EXPECT_EQ(problems.RemoveAll(), 1);
  EXPECT_EQ(problems.GetCount(), 0);
}

TEST(TypedGuidDict, LooksUpByValue) {
  const GUID a = MakeGuid({1, 2, 3});
  const GUID b = MakeGuid({1, 2, 4});
  CGuidDict<int> seen;
  EXPECT_EQ(seen.Add(b, -2), 1);
  EXPECT_EQ(seen.Add(a, -1), 1);
  EXPECT_EQ(seen.Add(a, 5), 0);
  int v = 0;
  EXPECT_EQ(seen.Lookup(a, &v), 1);
  EXPECT_EQ(v, -1);
  GUID key{};
  EXPECT_EQ(seen.GetEntryAt(0, &key, &v), 1);
  EXPECT_EQ(key, a);
  EXPECT_EQ(seen.SetAt(b, 8), 1);
  EXPECT_EQ(seen.Lookup(b, &v), 1);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(seen.RemoveKey(a), 1);
  EXPECT_EQ(seen.GetCount(), 1);
}

// ---- list ----------------------------------------------------------------------------------

void Fill(KVPtrList& l, int n) {
  for (int i = 0; i < n; ++i) ASSERT_EQ(l.InsertAt(-1, i * 10), 1);
}

TEST(PtrList, NeighbourAccessUsesCachedPosition) {
  KVPtrList l;
  Fill(l, 5);
  EXPECT_EQ(l.GetCachedIndex(), -1);
  KVPtrListNode* previous = nullptr;
  for (int i = 0; i < 5; ++i) {
    KVPtrListNode* node = l.GetNodeAt(i);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value, i * 10);
    if (previous) {
      EXPECT_EQ(previous->next, node);
    }
    EXPECT_EQ(l.GetCachedIndex(), i);
    previous = node;
  }
  for (int i = 4; i >= 0; --i) {
    EXPECT_EQ(l.GetAt(i), i * 10);
    EXPECT_EQ(l.GetCachedIndex(), i);
  }
  EXPECT_EQ(l.GetAt(3), 30);  // a jump walks from the front
  EXPECT_EQ(l.GetCachedIndex(), 3);
}

TEST(PtrList, OutOfRangeGivesZeroAndClearsCache) {
  KVPtrList l;
  Fill(l, 3);
  for (int index : {-1, 3, 4, 1000}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(l.GetAt(1), 10);
    EXPECT_EQ(l.GetAt(index), 0);
    EXPECT_EQ(l.GetCachedIndex(), -1);
    ASSERT_EQ(l.GetAt(1), 10);
    EXPECT_EQ(l.GetNodeAt(index), nullptr);
    EXPECT_EQ(l.GetCachedIndex(), -1);
    KVWord* p = l.GetAtPtr(index);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 0);
    *p = 55;  // a careless caller must not change what the next miss reads
  }
  *l.GetAtPtr(2) = 99;
  EXPECT_EQ(l.GetAt(2), 99);
}

TEST(PtrList, InsertAndRemoveKeepCacheOnItsNode) {
  KVPtrList l;
  Fill(l, 5);  // 0 10 20 30 40
  ASSERT_EQ(l.GetAt(2), 20);

  EXPECT_EQ(l.InsertAt(-1, 50), 1);  // appending lies past the cache
  EXPECT_EQ(l.GetCachedIndex(), 2);
  EXPECT_EQ(l.InsertAt(l.GetCount(), 60), 1);
  EXPECT_EQ(l.GetCachedIndex(), 2);
  EXPECT_EQ(l.InsertAt(l.GetCount() + 1, 70), 0);
  EXPECT_EQ(l.GetCount(), 7);

  ASSERT_EQ(l.GetAt(2), 20);
  EXPECT_EQ(l.InsertAt(2, 15), 1);  // at the cached index: the cached node moves up one
  EXPECT_EQ(l.GetCachedIndex(), 3);
  EXPECT_EQ(l.GetNodeAt(3)->value, 20);
  EXPECT_EQ(l.InsertAt(0, -10), 1);  // insertion elsewhere moved the cache to it first
  EXPECT_EQ(l.GetCachedIndex(), 1);
  EXPECT_EQ(l.GetNodeAt(1)->value, 0);

  // Removing the cached node moves the cache to its successor at the same index.
  ASSERT_EQ(l.GetAt(4), 20);
  EXPECT_EQ(l.RemoveAt(4), 1);
  EXPECT_EQ(l.GetCachedIndex(), 4);
  EXPECT_EQ(l.GetNodeAt(4)->value, 30);

  // Removing a node in front of the cached one keeps the cache on its node.
  ASSERT_EQ(l.GetAt(4), 30);
  EXPECT_EQ(l.Remove(0), 1);
  EXPECT_EQ(l.GetCachedIndex(), 3);
  EXPECT_EQ(l.GetAt(3), 30);
  EXPECT_EQ(l.GetAt(4), 40);

  // Removing the last node while it is cached clears the cache.
  const int last = l.GetCount() - 1;
  ASSERT_EQ(l.GetAt(last), 60);
  EXPECT_EQ(l.RemoveAt(last), 1);
  EXPECT_EQ(l.GetCachedIndex(), -1);

  std::vector<KVWord> values;
  for (int i = 0; i < l.GetCount(); ++i) values.push_back(l.GetAt(i));
  EXPECT_EQ(values, (std::vector<KVWord>{-10, 10, 15, 30, 40, 50}));
  EXPECT_EQ(l.RemoveAt(l.GetCount()), 0);
  EXPECT_EQ(l.Remove(12345), 0);
}

TEST(PtrList, FindAndRemoveAll) {
  KVPtrList l;
  EXPECT_TRUE(l.IsEmpty());
  int index = 0;
  EXPECT_EQ(l.Find(0, index), 0);
  Fill(l, 4);
  ASSERT_EQ(l.InsertAt(-1, 10), 1);  // 0 10 20 30 10
  index = 0;
  EXPECT_EQ(l.Find(10, index), 1);
  EXPECT_EQ(index, 1);
  index = 2;
  EXPECT_EQ(l.Find(10, index), 1);
  EXPECT_EQ(index, 4);
  index = 0;
  EXPECT_EQ(l.Find(11, index), 0);
  EXPECT_EQ(l.Remove(10), 1);  // the first one
  EXPECT_EQ(l.GetAt(1), 20);
  EXPECT_EQ(l.GetAt(3), 10);

  l.RemoveAll();
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.GetCount(), 0);
  EXPECT_EQ(l.GetCachedIndex(), -1);
}

// Random edits against a reference vector: every position read must agree, including reads
// served from the cached position after inserts and removals around it.
TEST(PtrList, MatchesReferenceUnderRandomEdits) {
  KVList<int> l;
  std::vector<int> ref;
  std::mt19937 rng(11);
  for (int step = 0; step < 6000; ++step) {
    const int count = static_cast<int>(ref.size());
    const unsigned op = rng() % 6;
    if (op <= 1 || count == 0) {
      const int index = static_cast<int>(rng() % (count + 1));
      ASSERT_EQ(l.InsertAt(index == count && rng() % 2 ? -1 : index, step), 1);
      ref.insert(ref.begin() + index, step);
    } else if (op == 2) {
      const int index = static_cast<int>(rng() % count);
      ASSERT_EQ(l.RemoveAt(index), 1);
      ref.erase(ref.begin() + index);
    } else if (op == 3) {
      const int value = ref[rng() % count];
      ASSERT_EQ(l.Remove(value), 1);
      ref.erase(std::find(ref.begin(), ref.end(), value));
    } else {
      const int index = static_cast<int>(rng() % count);
      for (int i = index; i < std::min(count, index + 3); ++i) ASSERT_EQ(l.GetAt(i), ref[i]) << "step " << step;
    }
    ASSERT_EQ(l.GetCount(), static_cast<int>(ref.size()));
  }
  for (int i = static_cast<int>(ref.size()) - 1; i >= 0; --i) ASSERT_EQ(l.GetAt(i), ref[i]);
}

// Lists owned by different threads share the node free list; each thread must still see
// exactly its own values.
TEST(PtrList, ListsOnTwoThreadsDoNotShareNodes) {
  constexpr int kRounds = 400;
  constexpr int kValues = 150;  // more than two blocks per list
  auto work = [](KVList<int>* list, int base, bool* ok) {
    *ok = true;
    for (int round = 0; round < kRounds && *ok; ++round) {
      for (int i = 0; i < kValues; ++i) list->InsertAt(-1, base + i);
      for (int i = 0; i < kValues; i += 2) list->Remove(base + i);
      if (list->GetCount() != kValues / 2) *ok = false;
      for (int i = 0; i < list->GetCount() && *ok; ++i) {
        if (list->GetAt(i) != base + 2 * i + 1) *ok = false;
      }
      if (round + 1 < kRounds) list->RemoveAll();
    }
  };
  KVList<int> first;
  KVList<int> second;
  bool firstOk = false;
  bool secondOk = false;
  std::thread a(work, &first, 1000000, &firstOk);
  std::thread b(work, &second, 2000000, &secondOk);
  a.join();
  b.join();
  EXPECT_TRUE(firstOk);
  EXPECT_TRUE(secondOk);
  ASSERT_EQ(first.GetCount(), kValues / 2);
  ASSERT_EQ(second.GetCount(), kValues / 2);
  for (int i = 0; i < kValues / 2; ++i) {
    EXPECT_EQ(first.GetAt(i), 1000000 + 2 * i + 1);
    EXPECT_EQ(second.GetAt(i), 2000000 + 2 * i + 1);
  }
}

// ---- KVComPtr ------------------------------------------------------------------------------

// Records every AddRef and Release; deleting itself would hide use after release from the
// test, so it only counts.
struct Counted {
  int refs = 1;
  std::vector<char>* log = nullptr;
  ULONG AddRef() {
    if (log) log->push_back('+');
    return ++refs;
  }
  ULONG Release() {
    if (log) log->push_back('-');
    return --refs;
  }
};

TEST(ComPtr, CountsReferences) {
  std::vector<char> log;
  Counted a;
  Counted b;
  a.log = &log;
  b.log = &log;
  {
    KVComPtr<Counted> p(&a);
    EXPECT_EQ(a.refs, 2);
    KVComPtr<Counted> q(p);
    EXPECT_EQ(a.refs, 3);
    q = &b;
    EXPECT_EQ(a.refs, 2);
    EXPECT_EQ(b.refs, 2);
    log.clear();
    p = q;  // the new object gains before the old one loses
    EXPECT_EQ(log, (std::vector<char>{'+', '-'}));
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 3);
    KVComPtr<Counted>& alias = p;
    p = alias;
    EXPECT_EQ(b.refs, 3);
    KVComPtr<Counted> moved(std::move(p));
    EXPECT_EQ(b.refs, 3);
    EXPECT_EQ(p.Get(), nullptr);
    moved.Reset();
    EXPECT_EQ(b.refs, 2);
    EXPECT_EQ(moved.Get(), nullptr);
  }
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 1);

  KVComPtr<Counted> empty;
  KVComPtr<Counted> fromNull(static_cast<Counted*>(nullptr));
  empty = fromNull;
  EXPECT_EQ(empty.Get(), nullptr);

  // Attach and Detach move a reference without counting.
  KVComPtr<Counted> holder;
  holder.Attach(&a);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(holder->refs, 1);
  Counted* raw = holder.Detach();
  EXPECT_EQ(raw, &a);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(holder.Get(), nullptr);
}

}  // namespace
