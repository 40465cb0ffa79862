#include "base/growbuf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

std::vector<int> Ints(const CGrowBuf& b) {
  std::vector<int> out(static_cast<std::size_t>(b.GetLength()));
  if (!out.empty()) std::memcpy(out.data(), b.GetData(), out.size() * sizeof(int));
  return out;
}

void SetInts(CGrowBuf& b, const std::vector<int>& values) {
  ASSERT_EQ(b.SetLength(static_cast<int>(values.size())), 1);
  if (!values.empty()) std::memcpy(b.GetData(), values.data(), values.size() * sizeof(int));
}

// ---- CGrowBuf ------------------------------------------------------------------------------

TEST(GrowBuf, SetLengthSizesAndZeroes) {
  struct Case {
    BOOL shrink;
    int shrinkTo;
    int capacityAfter;
  };
  for (const Case& c : {Case{FALSE, 2, 8}, Case{TRUE, 2, 4}, Case{FALSE, 0, 8}, Case{TRUE, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "shrink " << c.shrink << " to " << c.shrinkTo);
    CGrowBuf b(sizeof(int), 4, c.shrink);
    SetInts(b, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(b.GetCapacity(), 8);
    EXPECT_EQ(b.SetLength(c.shrinkTo), 1);
    EXPECT_EQ(b.GetCapacity(), c.capacityAfter);
    EXPECT_EQ(b.GetData() == nullptr, c.capacityAfter == 0);
    // Growing again shows zeros, not what the elements held before.
    EXPECT_EQ(b.SetLength(6), 1);
    std::vector<int> expected = {1, 2, 0, 0, 0, 0};
    for (int i = c.shrinkTo; i < 2; ++i) expected[static_cast<std::size_t>(i)] = 0;
    EXPECT_EQ(Ints(b), expected);
  }

  CGrowBuf b(sizeof(int), 4, FALSE);
  EXPECT_EQ(b.SetLength(0), 1);
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.SetLength(-1), 0);
  EXPECT_EQ(b.GetLength(), 0);
}

TEST(GrowBuf, CopyRangeWithinAndAcross) {
  CGrowBuf b(sizeof(int), 4, FALSE);
  SetInts(b, {0, 1, 2, 3, 4, 5});
  EXPECT_EQ(b.CopyRange(2, &b, 0, 4), 1);  // overlapping, upwards
  EXPECT_EQ(Ints(b), (std::vector<int>{0, 1, 0, 1, 2, 3}));
  EXPECT_EQ(b.CopyRange(0, &b, 2, 6), 1);  // overlapping, downwards
  EXPECT_EQ(Ints(b), (std::vector<int>{0, 1, 2, 3, 2, 3}));
  EXPECT_EQ(b.CopyRange(6, &b, 0, 4), 1);  // past the capacity: the buffer moves under its own source
  EXPECT_EQ(Ints(b), (std::vector<int>{0, 1, 2, 3, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(b.GetCapacity(), 12);

  CGrowBuf other(sizeof(int), 1, FALSE);
  SetInts(other, {7, 8});
  EXPECT_EQ(other.CopyRange(4, &b, 1, 3), 1);  // the gap up to the destination reads as zero
  EXPECT_EQ(Ints(other), (std::vector<int>{7, 8, 0, 0, 1, 2}));
  EXPECT_EQ(other.CopyRange(1, &b, 3, 3), 1);
  EXPECT_EQ(Ints(other), (std::vector<int>{7, 8, 0, 0, 1, 2}));

  CGrowBuf wide(8, 4, FALSE);
  ASSERT_EQ(wide.SetLength(4), 1);
  struct Case {
    const char* what;
    int dest;
    const CGrowBuf* source;
    int from;
    int to;
  };
  const Case refused[] = {
      {"null source", 0, nullptr, 0, 1},        {"reversed", 0, &b, 3, 1},       {"past source end", 0, &b, 6, 11},
      {"negative from", 0, &b, -1, 1},          {"negative dest", -1, &b, 0, 1}, {"other element size", 0, &wide, 0, 1},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(other.CopyRange(c.dest, c.source, c.from, c.to), 0);
    EXPECT_EQ(Ints(other), (std::vector<int>{7, 8, 0, 0, 1, 2}));
  }
}

TEST(GrowBuf, InsertAndRemove) {
  CGrowBuf b(sizeof(int), 4, FALSE);
  SetInts(b, {1, 2, 3});
  ASSERT_EQ(b.RemoveAt(2, 1), 1);
  ASSERT_EQ(b.InsertAt(1, 2), 1);  // the old third element must not reappear in the gap
  EXPECT_EQ(Ints(b), (std::vector<int>{1, 0, 0, 2}));
  EXPECT_EQ(b.InsertAt(4, 1), 1);
  EXPECT_EQ(b.InsertAt(0, 0), 1);
  EXPECT_EQ(Ints(b), (std::vector<int>{1, 0, 0, 2, 0}));
  EXPECT_EQ(b.RemoveAt(1, 2), 1);
  EXPECT_EQ(Ints(b), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(b.RemoveAt(0, 3), 1);
  EXPECT_EQ(b.GetLength(), 0);

  SetInts(b, {1, 2, 3});
  for (auto [index, n] : {std::pair{6, 1}, std::pair{-1, 1}, std::pair{0, -1}}) EXPECT_EQ(b.InsertAt(index, n), 0);
  for (auto [index, n] : {std::pair{2, 2}, std::pair{-1, 1}, std::pair{0, -1}, std::pair{4, 0}}) EXPECT_EQ(b.RemoveAt(index, n), 0);
  EXPECT_EQ(Ints(b), (std::vector<int>{1, 2, 3}));
}

TEST(GrowBuf, CopyTakesElementSizeAndShrinkFlag) {
  CGrowBuf source(sizeof(int), 4, TRUE);
  SetInts(source, {4, 5, 6});
  CGrowBuf copy(sizeof(int), 16, FALSE);
  SetInts(copy, {9});
  EXPECT_EQ(copy.Copy(source), 1);
  EXPECT_EQ(Ints(copy), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(copy.GetShrinkFlag(), TRUE);
  EXPECT_EQ(copy.GetGrowBy(), 16);
  EXPECT_EQ(copy.Copy(copy), 1);
  EXPECT_EQ(Ints(copy), (std::vector<int>{4, 5, 6}));

  // Taking over a larger element size must not reuse a block sized for the smaller one.
  struct Wide {
    std::uint8_t bytes[20];
  };
  CGrowBuf wide(sizeof(Wide), 1, FALSE);
  ASSERT_EQ(wide.SetLength(8), 1);
  for (int i = 0; i < 8; ++i) std::memset(wide.ElementAt(i), i + 1, sizeof(Wide));
  CGrowBuf narrow(sizeof(int), 8, FALSE);
  SetInts(narrow, {1, 2, 3});  // capacity 8 ints
  EXPECT_EQ(narrow.Copy(wide), 1);
  EXPECT_EQ(narrow.GetElementSize(), static_cast<int>(sizeof(Wide)));
  ASSERT_EQ(narrow.GetLength(), 8);
  EXPECT_EQ(std::memcmp(narrow.GetData(), wide.GetData(), 8 * sizeof(Wide)), 0);
}

// Lent storage is used in place, and every way out of it (growth, shrinking, letting go, taking
// another element size, destruction) leaves it unfreed and the elements intact: a free of the
// lender's storage or a lost element fails here (and under the address sanitizer).
TEST(GrowBuf, LentStorageStaysTheLenders) {
  enum class Out { kGrow, kShrink, kEmpty, kCopyWider, kDestroy };
  for (const Out out : {Out::kGrow, Out::kShrink, Out::kEmpty, Out::kCopyWider, Out::kDestroy}) {
    SCOPED_TRACE(static_cast<int>(out));
    int storage[4] = {7, 7, 7, 7};
    auto b = std::make_unique<CGrowBuf>(sizeof(int), 1, TRUE);
    ASSERT_EQ(b->UseLentStorage(storage, 4), 1);
    EXPECT_EQ(b->UseLentStorage(storage, 4), 0);  // it has storage already
    SetInts(*b, {1, 2, 3, 4});
    EXPECT_EQ(b->GetData(), static_cast<void*>(storage));
    EXPECT_EQ(b->GetCapacity(), 4);
    switch (out) {
      case Out::kGrow:
        ASSERT_EQ(b->SetLength(6), 1);
        EXPECT_EQ(Ints(*b), (std::vector<int>{1, 2, 3, 4, 0, 0}));
        break;
      case Out::kShrink:
        ASSERT_EQ(b->SetLength(2), 1);
        EXPECT_EQ(Ints(*b), (std::vector<int>{1, 2}));
        break;
      case Out::kEmpty:
        ASSERT_EQ(b->SetLength(0), 1);
        EXPECT_EQ(b->GetData(), nullptr);
        ASSERT_EQ(b->SetLength(3), 1);
        EXPECT_EQ(Ints(*b), (std::vector<int>{0, 0, 0}));
        break;
      case Out::kCopyWider: {
        CGrowBuf wide(2 * sizeof(int), 1, FALSE);
        SetInts(wide, {5, 6, 7, 8});  // two elements
        ASSERT_EQ(wide.SetLength(2), 1);
        ASSERT_EQ(b->Copy(wide), 1);
        EXPECT_EQ(b->GetLength(), 2);
        EXPECT_EQ(std::memcmp(b->GetData(), wide.GetData(), 4 * sizeof(int)), 0);
        break;
      }
      case Out::kDestroy:
        break;
    }
    if (out != Out::kDestroy) {
      EXPECT_NE(b->GetData(), static_cast<void*>(storage));
      // The buffer's own block now: writing it leaves the lender's storage alone.
      if (b->GetLength() > 0) std::memset(b->GetData(), 0, static_cast<std::size_t>(b->GetLength()) * sizeof(int));
    }
    b.reset();
    EXPECT_EQ(storage[0], 1);
  }
  CGrowBuf owner(sizeof(int), 1, FALSE);
  SetInts(owner, {1});
  int storage[1] = {0};
  EXPECT_EQ(owner.UseLentStorage(storage, 1), 0);
  EXPECT_EQ(Ints(owner), (std::vector<int>{1}));
}

TEST(GrowBuf, PointArrayShape) {
  CPointArray points;
  EXPECT_EQ(points.GetElementSize(), 8);
  ASSERT_EQ(points.SetLength(5), 1);
  EXPECT_EQ(points.GetCapacity(), 8);
  ASSERT_EQ(points.SetLength(1), 1);
  EXPECT_EQ(points.GetCapacity(), 4);
}

// ---- CRangeSet -----------------------------------------------------------------------------

using Ranges = std::vector<std::pair<int, int>>;

Ranges Read(const CRangeSet& s) {
  Ranges out;
  for (int i = 0; i < s.GetCount(); ++i) out.emplace_back(s.GetRange(i).start, s.GetRange(i).end);
  return out;
}

void Load(CRangeSet& s, const Ranges& ranges) {
  ASSERT_EQ(s.SetLength(0), 1);
  for (auto [start, end] : ranges) ASSERT_EQ(s.AddRange(start, end), 1);
  ASSERT_EQ(Read(s), ranges);
}

enum class Op { Add, Remove, InsertGap, DeleteGap };

struct RangeCase {
  Ranges before;
  Op op;
  int a;
  int b;
  int result;
  Ranges after;
};

int Apply(CRangeSet& s, Op op, int a, int b) {
  switch (op) {
    case Op::Add:
      return s.AddRange(a, b);
    case Op::Remove:
      return s.RemoveRange(a, b);
    case Op::InsertGap:
      return s.InsertGap(a, b);
    case Op::DeleteGap:
      return s.DeleteGap(a, b);
  }
  return -1;
}

TEST(RangeSet, OperationsTable) {
  const RangeCase cases[] = {
      // AddRange
      {{}, Op::Add, 0, 5, 1, {{0, 5}}},
      {{{0, 5}}, Op::Add, 5, 10, 1, {{0, 10}}},
      {{{0, 5}}, Op::Add, 6, 10, 1, {{0, 5}, {6, 10}}},
      {{{6, 10}}, Op::Add, 0, 5, 1, {{0, 5}, {6, 10}}},
      {{{0, 2}, {10, 12}}, Op::Add, 5, 6, 1, {{0, 2}, {5, 6}, {10, 12}}},
      {{{0, 5}}, Op::Add, 3, 3, 1, {{0, 5}}},
      {{{0, 5}}, Op::Add, 5, 3, 0, {{0, 5}}},
      {{{0, 2}, {4, 6}}, Op::Add, 2, 4, 1, {{0, 6}}},
      {{{0, 2}, {4, 6}, {8, 10}, {20, 30}}, Op::Add, 1, 9, 1, {{0, 10}, {20, 30}}},
      {{{10, 20}}, Op::Add, -5, 30, 1, {{-5, 30}}},
      {{{10, 20}}, Op::Add, 12, 15, 1, {{10, 20}}},
      {{{0, 2}, {10, 20}}, Op::Add, 15, 25, 1, {{0, 2}, {10, 25}}},
      {{{0, 2}, {10, 20}}, Op::Add, 21, 22, 1, {{0, 2}, {10, 20}, {21, 22}}},
      // RemoveRange
      {{{0, 10}}, Op::Remove, 4, 6, 1, {{0, 4}, {6, 10}}},
      {{{2, 3}, {5, 8}}, Op::Remove, 0, 10, 1, {}},
      {{{0, 10}}, Op::Remove, 0, 4, 1, {{4, 10}}},
      {{{0, 10}}, Op::Remove, 6, 10, 1, {{0, 6}}},
      {{{0, 10}}, Op::Remove, 5, 5, 0, {{0, 10}}},
      {{{0, 10}}, Op::Remove, 6, 5, 0, {{0, 10}}},
      {{}, Op::Remove, 0, 5, 1, {}},
      {{{0, 4}, {6, 10}}, Op::Remove, 4, 6, 1, {{0, 4}, {6, 10}}},
      {{{0, 4}, {6, 10}, {12, 20}}, Op::Remove, 2, 14, 1, {{0, 2}, {14, 20}}},
      {{{0, 4}, {6, 10}, {12, 20}}, Op::Remove, 4, 12, 1, {{0, 4}, {12, 20}}},
      {{{0, 4}, {6, 10}}, Op::Remove, -5, 8, 1, {{8, 10}}},
      {{{0, 4}, {6, 10}}, Op::Remove, 2, 30, 1, {{0, 2}}},
      // InsertGap
      {{{0, 10}}, Op::InsertGap, 5, 10, 1, {{0, 5}, {15, 20}}},
      {{{0, 10}}, Op::InsertGap, 10, 5, 1, {{0, 10}}},
      {{{0, 10}}, Op::InsertGap, 0, 5, 1, {{5, 15}}},
      {{{0, 5}, {10, 15}}, Op::InsertGap, 7, 3, 1, {{0, 5}, {13, 18}}},
      {{}, Op::InsertGap, 3, 4, 1, {}},
      {{{0, 10}}, Op::InsertGap, 5, 0, 1, {{0, 10}}},
      {{{0, 10}}, Op::InsertGap, 5, -1, 0, {{0, 10}}},
      {{{0, INT_MAX - 5}}, Op::InsertGap, 0, 10, 0, {{0, INT_MAX - 5}}},
      // DeleteGap
      {{{0, 10}}, Op::DeleteGap, 5, -3, 1, {{0, 7}}},
      {{{0, 6}, {7, 12}}, Op::DeleteGap, 5, -3, 1, {{0, 9}}},
      {{{0, 5}, {8, 12}}, Op::DeleteGap, 5, -3, 1, {{0, 9}}},
      {{{0, 5}, {6, 7}, {9, 12}}, Op::DeleteGap, 4, -5, 1, {{0, 7}}},
      {{{5, 8}}, Op::DeleteGap, 5, -3, 1, {}},
      {{{5, 10}}, Op::DeleteGap, 5, -3, 1, {{5, 7}}},
      {{{0, 5}}, Op::DeleteGap, 5, -3, 1, {{0, 5}}},
      {{{2, 3}, {10, 20}}, Op::DeleteGap, 0, -5, 1, {{5, 15}}},
      {{{10, 20}}, Op::DeleteGap, 12, -100, 1, {{10, 12}}},
      {{{0, 10}, {20, 30}}, Op::DeleteGap, 15, -2, 1, {{0, 10}, {18, 28}}},
      {{{0, 10}}, Op::DeleteGap, 5, INT_MIN, 1, {{0, 5}}},
      {{{0, 10}}, Op::DeleteGap, 5, 0, 1, {{0, 10}}},
      {{{0, 10}}, Op::DeleteGap, 5, 3, 0, {{0, 10}}},
      {{}, Op::DeleteGap, 5, -3, 1, {}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(c.op) << " (" << c.a << ", " << c.b << ") on "
                                    << c.before.size() << " ranges starting "
                                    << (c.before.empty() ? 0 : c.before.front().first));
    CRangeSet s;
    Load(s, c.before);
    EXPECT_EQ(Apply(s, c.op, c.a, c.b), c.result);
    EXPECT_EQ(Read(s), c.after);
  }
}

TEST(RangeSet, Searches) {
  CRangeSet s;
  EXPECT_EQ(s.FindFirstEndingAfter(0), -1);
  EXPECT_EQ(s.FindLastStartingBefore(0), -1);
  Load(s, {{0, 5}, {10, 15}, {20, 25}});
  struct Case {
    int value;
    int firstEndingAfter;
    int lastStartingBefore;
  };
  for (const Case& c : {Case{-1, 0, -1}, Case{0, 0, 0}, Case{5, 0, 0}, Case{6, 1, 0}, Case{10, 1, 1},
                        Case{15, 1, 1}, Case{16, 2, 1}, Case{25, 2, 2}, Case{26, 3, 2}, Case{INT_MAX, 3, 2}}) {
    EXPECT_EQ(s.FindFirstEndingAfter(c.value), c.firstEndingAfter) << c.value;
    EXPECT_EQ(s.FindLastStartingBefore(c.value), c.lastStartingBefore) << c.value;
  }
}

// Random operations against a set of covered integers: after every step the ranges must be
// sorted, non-empty, apart from each other, and cover exactly the model's integers.
TEST(RangeSet, MatchesPointModelUnderRandomOperations) {
  CRangeSet s;
  std::set<int> model;
  std::mt19937 rng(3);
  for (int step = 0; step < 3000; ++step) {
    const int a = static_cast<int>(rng() % 120) - 30;
    const int len = static_cast<int>(rng() % 12);
    const Op op = static_cast<Op>(rng() % 4);
    std::set<int> next;
    switch (op) {
      case Op::Add:
        next = model;
        for (int x = a; x < a + len; ++x) next.insert(x);
        ASSERT_EQ(s.AddRange(a, a + len), 1);
        break;
      case Op::Remove:
        if (len == 0) continue;
        for (int x : model) {
          if (x < a || x >= a + len) next.insert(x);
        }
        ASSERT_EQ(s.RemoveRange(a, a + len), 1);
        break;
      case Op::InsertGap:
        for (int x : model) next.insert(x < a ? x : x + len);
        ASSERT_EQ(s.InsertGap(a, len), 1);
        break;
      case Op::DeleteGap:
        for (int x : model) {
          if (x < a) next.insert(x);
          else if (x >= a + len) next.insert(x - len);
        }
        ASSERT_EQ(s.DeleteGap(a, -len), 1);
        break;
    }
    model = std::move(next);
    std::set<int> covered;
    for (int i = 0; i < s.GetCount(); ++i) {
      const CRangeSet::Range r = s.GetRange(i);
      ASSERT_LT(r.start, r.end) << "step " << step;
      if (i > 0) {
        ASSERT_LT(s.GetRange(i - 1).end, r.start) << "step " << step;
      }
      for (int x = r.start; x < r.end; ++x) covered.insert(x);
    }
    ASSERT_EQ(covered, model) << "step " << step << " op " << static_cast<int>(op) << " at " << a << " len " << len;
  }
}

// ---- MulDivTrunc ---------------------------------------------------------------------------

TEST(MulDivTrunc, TruncatesTowardZeroWithWideProduct) {
  struct Case {
    std::int32_t a;
    std::int32_t b;
    std::int32_t c;
    std::int32_t expected;
  };
  const Case cases[] = {
      {7, 3, 2, 10},
      {-7, 3, 2, -10},
      {7, -3, 2, -10},
      {-7, -3, 2, 10},
      {7, 3, -2, -10},
      {1, 1, 3, 0},
      {-1, 1, 3, 0},
      {0x40000000, 8, 16, 0x20000000},  // product beyond 32 bits
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
      {480, 960, 120, 3840},
      // Quotients beyond int32 and division by zero saturate instead of faulting.
      {INT32_MAX, 2, 1, INT32_MAX},
      {INT32_MIN, 1, -1, INT32_MAX},
      {INT32_MIN, 2, 1, INT32_MIN},
      {5, 1, 0, INT32_MAX},
      {-5, 1, 0, INT32_MIN},
      {0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDivTrunc(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
  }
}

}  // namespace
