#include "automation/enumerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fakes.h"

namespace {

class EnumeratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (DWORD i = 0; i < 3; ++i) items.push_back(std::make_unique<FakeConnection>(MakeGuid(i + 1)));
  }
  void TearDown() override {
    for (auto& item : items) EXPECT_EQ(item->Refs(), 0);
  }

  kv::ComPtr<IEnumParamConnections> Over(size_t count) {
    std::vector<IParamConnection*> snapshot;
    for (size_t i = 0; i < count; ++i) snapshot.push_back(items[i].get());
    CEnumeratorBuilder<IEnumParamConnections, IParamConnection> builder;
    EXPECT_EQ(builder.Prepare(), S_OK);
    EXPECT_EQ(builder.Fill(snapshot), S_OK);
    kv::ComPtr<IEnumParamConnections> e;
    EXPECT_EQ(builder.Hand(&e), S_OK);
    return e;
  }

  std::vector<std::unique_ptr<FakeConnection>> items;
};

TEST_F(EnumeratorTest, NextHandsOutWhatIsLeftAndSaysWhenItRanShort) {
  auto e = Over(2);
  IParamConnection* got[3] = {};
  ULONG fetched = 99;
  EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[0], items[0].get());
  EXPECT_EQ(got[1], items[1].get());
  EXPECT_EQ(items[0]->Refs(), 2);  // the snapshot's and the caller's
  got[0]->Release();
  got[1]->Release();
  EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Next(2, got, nullptr), E_POINTER);  // a count other than 1 needs the fetched count
  EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(e->Next(1, got, nullptr), S_OK);  // with a count of 1 it may be null
  got[0]->Release();
  EXPECT_EQ(e->Next(0, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(EnumeratorTest, EmptySnapshot) {
  auto e = Over(0);
  IParamConnection* got = nullptr;
  ULONG fetched = 99;
  EXPECT_EQ(e->Next(1, &got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Skip(1), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
}

TEST_F(EnumeratorTest, SkipStopsAtTheEnd) {
  struct Case {
    ULONG first, second;
    HRESULT expected;
    bool atEnd;
  } cases[] = {
      {0, 0, S_OK, false},
      {1, 2, S_OK, true},   // exactly the remaining items
      {2, 2, S_FALSE, true},
      {4, 0, S_OK, true},  // a count of 0 is always S_OK
  };
  for (const Case& c : cases) {
    auto e = Over(3);
    e->Skip(c.first);
    EXPECT_EQ(e->Skip(c.second), c.expected) << c.first << "+" << c.second;
    IParamConnection* got = nullptr;
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(1, &got, &fetched), c.atEnd ? S_FALSE : S_OK);
    if (got) got->Release();
  }
}

TEST_F(EnumeratorTest, ACloneContinuesFromItsOriginAndMovesOnItsOwn) {
  auto e = Over(3);
  ASSERT_EQ(e->Skip(1), S_OK);
  kv::ComPtr<IEnumParamConnections> clone;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);

  IParamConnection* got = nullptr;
  EXPECT_EQ(clone->Next(1, &got, nullptr), S_OK);
  EXPECT_EQ(got, items[1].get());
  got->Release();
  EXPECT_EQ(e->Next(1, &got, nullptr), S_OK);
  EXPECT_EQ(got, items[1].get());  // the origin did not move
  got->Release();

  // A clone answers only the enumerator interface; the enumerator also answers IMarshal.
  kv::ComPtr<IUnknown> marshal;
  EXPECT_EQ(e->QueryInterface(IID_IMarshal, marshal.AsOut()), S_OK);
  EXPECT_EQ(clone->QueryInterface(IID_IMarshal, marshal.AsOut()), E_NOINTERFACE);
}

TEST_F(EnumeratorTest, ItemsLiveAsLongAsAnyEnumeratorOverThem) {
  auto e = Over(3);
  kv::ComPtr<IEnumParamConnections> clone;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  EXPECT_EQ(items[2]->Refs(), 1);  // one snapshot, shared
  e.Reset();
  EXPECT_EQ(items[2]->Refs(), 1);
  IParamConnection* got[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(clone->Next(3, got, &fetched), S_OK);
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
  clone.Reset();
  EXPECT_EQ(items[2]->Refs(), 0);
}

}  // namespace
