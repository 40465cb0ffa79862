#include "automation/stream_block.h"

#include <gtest/gtest.h>

#include "streams.h"

namespace {

TEST(StreamBlock, WritesTheCountOnlyWhereTheFormatHasOne) {
  const BYTE data[4] = {0x11, 0x22, 0x33, 0x44};
  struct Case {
    ULONG cb;
    BOOL withCount;
    std::vector<BYTE> expected;
  } cases[] = {
      {4, TRUE, {4, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}},
      {4, FALSE, {0x11, 0x22, 0x33, 0x44}},
      {0, TRUE, {0, 0, 0, 0}},  // a block of count 0 is the count alone
      {0, FALSE, {}},
  };
  for (const Case& c : cases) {
    auto stream = StreamOf({});
    ULONG written = 99;
    EXPECT_EQ(WriteStreamBlock(stream.Get(), c.cb, data, &written, c.withCount), S_OK);
    EXPECT_EQ(written, c.expected.size());
    EXPECT_EQ(BytesOf(stream.Get()), c.expected) << "cb " << c.cb << " count " << c.withCount;
  }
}

TEST(StreamBlock, ReadChecksTheStoredCountAndReportsShortReads) {
  struct Case {
    std::vector<BYTE> bytes;
    ULONG cb;
    BOOL withCount;
    HRESULT expected;
    ULONG read;
  } cases[] = {
      {{4, 0, 0, 0, 1, 2, 3, 4}, 4, TRUE, S_OK, 8},
      {{5, 0, 0, 0, 1, 2, 3, 4, 5}, 4, TRUE, STG_E_INVALIDHEADER, 4},  // 5 where 4 is expected
      {{4, 0, 0}, 4, TRUE, STG_E_READFAULT, 3},                         // cut inside the count
      {{4, 0, 0, 0, 1, 2}, 4, TRUE, STG_E_READFAULT, 6},                // cut inside the data
      {{0, 0, 0, 0}, 0, TRUE, S_OK, 4},
      {{1, 2, 3, 4}, 4, FALSE, S_OK, 4},
      {{1, 2}, 4, FALSE, STG_E_READFAULT, 2},
  };
  for (const Case& c : cases) {
    auto stream = StreamOf(c.bytes);
    BYTE dest[4] = {};
    ULONG read = 99;
    EXPECT_EQ(ReadStreamBlock(stream.Get(), c.cb, dest, &read, c.withCount), c.expected);
    EXPECT_EQ(read, c.read);
    if (c.expected == S_OK && c.cb == 4) {
      EXPECT_EQ(dest[3], 4);
    }
  }
}

TEST(StreamBlock, StreamFailuresArePassedOnOrTurnedIntoFaults) {
  const BYTE data[4] = {1, 2, 3, 4};
  EXPECT_EQ(WriteStreamBlock(nullptr, 4, data, nullptr, TRUE), STG_E_INVALIDPOINTER);
  EXPECT_EQ(ReadStreamBlock(nullptr, 4, nullptr, nullptr, TRUE), STG_E_INVALIDPOINTER);

  auto shortWrite = MakeFaultyStream();
  shortWrite->writeLimit = 6;
  ULONG written = 0;
  EXPECT_EQ(WriteStreamBlock(shortWrite.Get(), 4, data, &written, TRUE), STG_E_WRITEFAULT);
  EXPECT_EQ(written, 6u);

  auto failingWrite = MakeFaultyStream();
  failingWrite->writeLimit = 2;
  failingWrite->writeError = STG_E_MEDIUMFULL;
  EXPECT_EQ(WriteStreamBlock(failingWrite.Get(), 4, data, nullptr, TRUE), STG_E_MEDIUMFULL);

  auto failingRead = MakeFaultyStream();
  failingRead->readError = STG_E_ACCESSDENIED;
  BYTE dest[4];
  EXPECT_EQ(ReadStreamBlock(failingRead.Get(), 4, dest, nullptr, TRUE), STG_E_ACCESSDENIED);
}

TEST(StreamBlock, RemainingCountsFromThePositionToTheEnd) {
  auto stream = StreamOf({1, 2, 3, 4, 5});
  ULONGLONG remaining = 0;
  EXPECT_EQ(GetStreamRemaining(stream.Get(), &remaining), S_OK);
  EXPECT_EQ(remaining, 5u);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{7}, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(GetStreamRemaining(stream.Get(), &remaining), S_OK);
  EXPECT_EQ(remaining, 0u);
}

}  // namespace
