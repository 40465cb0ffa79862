#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "audio/base/lockedmem.h"

namespace {

TEST(LockedMemTest, PagesAreWholeZeroAndFoundByTheirStart) {
  ASSERT_EQ(CVirtualPages::CalcPageSize(), static_cast<ULONG>(sysconf(_SC_PAGESIZE)));
  const ULONG page = CVirtualPages::CalcPageSize();
  CVirtualPages pool(4);
  ASSERT_NE(pool.GetBufPtr(), nullptr);
  EXPECT_EQ(pool.GetBufSize(), static_cast<LONG>(4 * page));
  EXPECT_EQ(pool.GetSize(), 4 * page);
  const auto* bytes = static_cast<const unsigned char*>(pool.GetBufPtr());
  for (ULONG i = 0; i < pool.GetSize(); ++i) ASSERT_EQ(bytes[i], 0) << i;

  EXPECT_EQ(CLockedMemBuf::FromPtr(pool.GetBufPtr()), &pool);
  EXPECT_EQ(CLockedMemBuf::FromPtr(bytes + 100), nullptr);

  ASSERT_TRUE(pool.SetBufSize(5000));
  EXPECT_EQ(pool.GetBufSize(), static_cast<LONG>((5000 + page - 1) / page * page));
  if (page == 4096) {
    EXPECT_EQ(pool.GetBufSize(), 8192);
  }
  EXPECT_TRUE(pool.SetBufSize(0));
  EXPECT_EQ(pool.GetBufPtr(), nullptr);
  EXPECT_FALSE(pool.SetBufSize(-1));
}

TEST(LockedMemTest, LargePageBuffersStartOnALargePageAndGoWithoutTheirNeighbours) {
  constexpr std::uintptr_t kLarge = 2 << 20;
  CVirtualPages a, b;
  ASSERT_TRUE(a.SetBufSize(3 << 20, true));
  ASSERT_TRUE(b.SetBufSize(5000, true));
  for (CVirtualPages* p : {&a, &b}) {
    ASSERT_NE(p->GetBufPtr(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p->GetBufPtr()) % kLarge, 0u);
    EXPECT_EQ(CLockedMemBuf::FromPtr(p->GetBufPtr()), p);
    const auto* bytes = static_cast<const unsigned char*>(p->GetBufPtr());
    for (ULONG i = 0; i < p->GetSize(); i += 997) ASSERT_EQ(bytes[i], 0) << i;
  }
  EXPECT_EQ(a.GetBufSize(), 3 << 20);
  EXPECT_EQ(b.GetBufSize(), 8192);
  // Every byte asked for is there; freeing one buffer leaves the other whole.
  std::memset(a.GetBufPtr(), 1, a.GetSize());
  std::memset(b.GetBufPtr(), 2, b.GetSize());
  ASSERT_TRUE(a.SetBufSize(0, true));
  const auto* kept = static_cast<const unsigned char*>(b.GetBufPtr());
  EXPECT_EQ(kept[0], 2);
  EXPECT_EQ(kept[b.GetSize() - 1], 2);
  ASSERT_TRUE(a.SetBufSize(1 << 20, true));
  EXPECT_EQ(static_cast<const unsigned char*>(a.GetBufPtr())[(1 << 20) - 1], 0);
}

TEST(LockedMemTest, TouchReadsOnlyAfterAChange) {
  CLockedMemBuf::TouchAll();
  EXPECT_EQ(CLockedMemBuf::TouchAll(), 0u);
  CLockedMemBuf buffer;
  ASSERT_TRUE(buffer.Alloc(3 * 4096 + 1, AUD_MEM_COMMIT, AUD_PAGE_READWRITE));
  EXPECT_GE(CLockedMemBuf::TouchAll(), 4u);
  EXPECT_EQ(CLockedMemBuf::TouchAll(), 0u) << "nothing allocated or released since";
  CLockedMemBuf reserved;
  ASSERT_TRUE(reserved.Alloc(8192, AUD_MEM_RESERVE, AUD_PAGE_NOACCESS));
  EXPECT_EQ(CLockedMemBuf::TouchAll(), 4u) << "memory without access is not read";
  buffer.Free();
  EXPECT_EQ(CLockedMemBuf::TouchAll(), 0u);
}

TEST(LockedMemTest, ReallocCopiesAndReplacedBuffersLeaveTheTable) {
  CLockedMemBuf buffer;
  ASSERT_TRUE(buffer.Alloc(100, AUD_MEM_COMMIT, AUD_PAGE_READWRITE));
  static_cast<char*>(buffer)[0] = 7;
  CLockedMemBuf copy(buffer);
  ASSERT_NE(copy.GetData(), nullptr);
  EXPECT_NE(copy.GetData(), buffer.GetData());
  EXPECT_EQ(copy.GetSize(), 100u);
  EXPECT_EQ(static_cast<char*>(copy)[0], 0) << "a copy is the same size, not the same content";

  void* old = buffer.GetData();
  ASSERT_TRUE(buffer.Alloc(200, AUD_MEM_COMMIT, AUD_PAGE_READWRITE));
  EXPECT_EQ(CLockedMemBuf::FromPtr(buffer.GetData()), &buffer);
  if (old != buffer.GetData()) {
    EXPECT_EQ(CLockedMemBuf::FromPtr(old), nullptr);
  }

  EXPECT_TRUE(buffer.Realloc(0, AUD_MEM_COMMIT, AUD_PAGE_READWRITE));
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetSize(), 0u);
  EXPECT_FALSE(buffer.Alloc(0, AUD_MEM_COMMIT, AUD_PAGE_READWRITE));
}

}  // namespace
