#include "platform/mfc/carray.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

template <class A>
std::vector<int> Items(const A& a) {
  std::vector<int> v;
  for (INT_PTR i = 0; i < a.GetSize(); ++i) v.push_back(static_cast<int>(a[i]));
  return v;
}

TEST(MfcCArray, GrowsByItsStep) {
  CArray<int, int> a;
  a.SetSize(0, 16);
  for (int i = 0; i < 16; ++i) a.Add(i);
  EXPECT_EQ(a.GetAllocSize(), 16);
  const int* data = a.GetData();
  a.Add(16);
  EXPECT_EQ(a.GetAllocSize(), 32) << "one step more";
  EXPECT_NE(a.GetData(), data);
  EXPECT_EQ(a.GetSize(), 17);
  EXPECT_EQ(a.GetUpperBound(), 16);
  a.SetSize(3);
  EXPECT_EQ(a.GetAllocSize(), 32) << "shrinking keeps the memory";
  EXPECT_EQ(Items(a), (std::vector<int>{0, 1, 2}));
  a.SetSize(5);
  EXPECT_EQ(Items(a), (std::vector<int>{0, 1, 2, 0, 0})) << "new elements are zero";
  a.RemoveAll();
  EXPECT_EQ(a.GetAllocSize(), 0);
  EXPECT_TRUE(a.IsEmpty());

  CArray<int, int> b;  // no step given: an eighth of the size, at least 4
  b.Add(1);
  EXPECT_EQ(b.GetAllocSize(), 1);
  b.Add(2);
  EXPECT_EQ(b.GetAllocSize(), 5);
}

TEST(MfcCArray, InsertRemoveAndSetAtGrow) {
  CArray<int, int> a;
  a.Add(1);
  a.Add(4);
  a.InsertAt(1, 2);
  a.InsertAt(2, 3);
  EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 3, 4}));
  a.InsertAt(0, 0, 2);
  EXPECT_EQ(Items(a), (std::vector<int>{0, 0, 1, 2, 3, 4}));
  a.InsertAt(8, 9);
  EXPECT_EQ(Items(a), (std::vector<int>{0, 0, 1, 2, 3, 4, 0, 0, 9})) << "inserting past the end grows";
  a.RemoveAt(0, 2);
  a.RemoveAt(4, 2);
  EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 3, 4, 9}));
  a.RemoveAt(4);
  a.SetAtGrow(6, 7);
  EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 3, 4, 0, 0, 7}));
  a.SetAt(0, -1);
  a.ElementAt(1) = -2;
  a[2] = -3;
  EXPECT_EQ(a.GetAt(0) + a.GetAt(1) + a.GetAt(2), -6);

  CArray<int, int> b;
  b.Add(8);
  a.InsertAt(1, &b);
  EXPECT_EQ(Items(a), (std::vector<int>{-1, 8, -2, -3, 4, 0, 0, 7}));
  a.Add(a[0]);  // an argument from the array itself
  EXPECT_EQ(a[a.GetUpperBound()], -1);
}

TEST(MfcCArray, CopyAppendAndNamedArrays) {
  CStringArray names;
  names.Add("eins");
  names.Add(CString("zwei"));
  names.InsertAt(0, "null");
  EXPECT_EQ(names.GetSize(), 3);
  EXPECT_EQ(names[2], "zwei");

  CStringArray copy;
  copy.Add("old");
  copy.Copy(names);
  EXPECT_EQ(copy.GetSize(), 3);
  EXPECT_EQ(copy[0], "null");
  EXPECT_EQ(copy.Append(names), 3);
  EXPECT_EQ(copy.Append(copy), 6) << "appending to itself doubles it";
  EXPECT_EQ(copy.GetSize(), 12);
  EXPECT_EQ(copy[11], "zwei");
  copy[0] = "changed";
  EXPECT_EQ(names[0], "null") << "copies are deep";

  CUIntArray bits;
  bits.SetSize(3);
  bits[1] = 0xFFFFFFFFu;
  EXPECT_EQ(bits[1], 0xFFFFFFFFu);
  CPtrArray ptrs;
  ptrs.Add(&bits);
  EXPECT_EQ(ptrs[0], &bits);
  CDWordArray words;
  words.SetAtGrow(2, 5);
  EXPECT_EQ(words.GetSize(), 3);
  EXPECT_EQ(words[0], 0u);
}

}  // namespace
