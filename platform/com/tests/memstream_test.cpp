#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/comobject.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"
#include "stream_test_util.h"

namespace {

using kv::ComPtr;
using kvtest::Li;
using kvtest::Position;
using kvtest::ReadAll;
using kvtest::ReadText;
using kvtest::Size;
using kvtest::Uli;
using kvtest::WriteText;

ComPtr<IStream> NewStream() {
  ComPtr<IStream> s;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  return s;
}

TEST(ComGlobalMemory, MovableAndFixedBlocks) {
  HGLOBAL m = GlobalAlloc(GHND, 16);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GlobalSize(m), 16u);
  auto* p = static_cast<unsigned char*>(GlobalLock(m));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << "GMEM_ZEROINIT";
  EXPECT_EQ(GlobalLock(m), p);
  EXPECT_EQ(GlobalHandle(p), m);
  EXPECT_EQ(GlobalUnlock(m), TRUE) << "still locked once";
  EXPECT_EQ(GlobalReAlloc(m, 1 << 20, GMEM_ZEROINIT), nullptr) << "a locked block may not move";
  EXPECT_EQ(GlobalUnlock(m), FALSE);
  EXPECT_EQ(GlobalReAlloc(m, 1 << 20, GMEM_ZEROINIT), m) << "a movable block keeps its handle";
  EXPECT_EQ(GlobalSize(m), static_cast<SIZE_T>(1 << 20));
  p = static_cast<unsigned char*>(GlobalLock(m));
  EXPECT_EQ(p[(1 << 20) - 1], 0);
  GlobalUnlock(m);
  EXPECT_EQ(GlobalFree(m), nullptr);
  EXPECT_EQ(GlobalSize(m), 0u) << "a freed handle is refused";
  EXPECT_EQ(GlobalLock(m), nullptr);
  EXPECT_EQ(GlobalFree(m), m);

  HGLOBAL f = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(GlobalLock(f), f) << "a fixed block's handle is its data";
  EXPECT_EQ(GlobalReAlloc(f, 4096, 0), nullptr) << "a fixed block grows only when allowed to move";
  HGLOBAL moved = GlobalReAlloc(f, 4096, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalSize(moved), 4096u);
  EXPECT_EQ(GlobalFree(moved), nullptr);

  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalLock(empty), nullptr) << "an empty movable block has no data";
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(ComMemoryStream, ReadsShortAtTheEndWithSuccess) {
  ComPtr<IStream> s = NewStream();
  EXPECT_EQ(Size(s.Get()), 0u);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(ReadText(s.Get(), 4, &hr), "");
  EXPECT_EQ(hr, S_OK);
  WriteText(s.Get(), "hello");
  EXPECT_EQ(Position(s.Get()), 5u);
  ASSERT_EQ(s->Seek(Li(1), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(ReadText(s.Get(), 10, &hr), "ello");
  EXPECT_EQ(hr, S_OK) << "a memory stream reports the end only through the count";
  EXPECT_EQ(Position(s.Get()), 5u);
  ULONG got = 99;
  char c;
  EXPECT_EQ(s->Read(nullptr, 1, &got), STG_E_INVALIDPOINTER);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(s->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Read(&c, 1, nullptr), S_OK) << "the count pointer is optional";
}

TEST(ComMemoryStream, SeekOriginsAndLimits) {
  ComPtr<IStream> s = NewStream();
  WriteText(s.Get(), "0123456789");
  struct Case {
    LONGLONG move;
    DWORD origin;
    HRESULT result;
    ULONGLONG position;  // after the call
  };
  const Case cases[] = {
      {3, STREAM_SEEK_SET, S_OK, 3},
      {2, STREAM_SEEK_CUR, S_OK, 5},
      {-5, STREAM_SEEK_CUR, S_OK, 0},
      {-1, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 0},  // before the start: refused, position kept
      {-1, STREAM_SEEK_END, S_OK, 9},
      {5, STREAM_SEEK_END, S_OK, 15},  // past the end is allowed
      {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 15},
      {0, 3, STG_E_INVALIDFUNCTION, 15},  // no such origin
      {0, STREAM_SEEK_SET, S_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.move << " from " << c.origin);
    ULARGE_INTEGER pos{12345};
    EXPECT_EQ(s->Seek(Li(c.move), c.origin, &pos), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(pos.QuadPart, c.position);
    }
    EXPECT_EQ(Position(s.Get()), c.position);
  }
}

TEST(ComMemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
  ComPtr<IStream> s = NewStream();
  WriteText(s.Get(), "ab");
  ASSERT_EQ(s->Seek(Li(6), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(Size(s.Get()), 2u) << "seeking alone does not grow the stream";
  EXPECT_EQ(ReadText(s.Get(), 1), "");
  WriteText(s.Get(), "z");
  EXPECT_EQ(ReadAll(s.Get()), std::string("ab\0\0\0\0z", 7));
}

TEST(ComMemoryStream, GrowingAgainAfterATruncationShowsZerosNotTheOldBytes) {
  ComPtr<IStream> s = NewStream();
  WriteText(s.Get(), "abcdefgh");
  ASSERT_EQ(s->SetSize(Uli(2)), S_OK);
  ASSERT_EQ(s->Seek(Li(6), STREAM_SEEK_SET, nullptr), S_OK);
  WriteText(s.Get(), "z");
  EXPECT_EQ(ReadAll(s.Get()), std::string("ab\0\0\0\0z", 7));
  HGLOBAL h = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(s.Get(), &h), S_OK);
  EXPECT_EQ(GlobalSize(h), 7u);
}

TEST(ComMemoryStream, FollowsItsBlockResizedByTheCallerAndSurvivesItsFreeing) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(h), "data", 4);
  GlobalUnlock(h);
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, &s), S_OK);
  ASSERT_EQ(GlobalReAlloc(h, 2, 0), h);
  EXPECT_EQ(Size(s.Get()), 2u);
  EXPECT_EQ(ReadAll(s.Get()), "da");

  ASSERT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(Size(s.Get()), 0u);
  EXPECT_EQ(ReadAll(s.Get()), "");
  ULONG written = 99;
  EXPECT_EQ(s->Write("x", 1, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(s->SetSize(Uli(4)), STG_E_MEDIUMFULL);
  s.Reset();  // dropping the last hold on a freed block frees its record
}

TEST(ComMemoryStream, SetSizeTruncatesAndExtends) {
  ComPtr<IStream> s = NewStream();
  WriteText(s.Get(), "abcdef");
  ASSERT_EQ(s->SetSize(Uli(3)), S_OK);
  EXPECT_EQ(Position(s.Get()), 6u) << "SetSize leaves the position alone";
  EXPECT_EQ(ReadText(s.Get(), 4), "");
  EXPECT_EQ(Size(s.Get()), 3u);
  ASSERT_EQ(s->SetSize(Uli(5)), S_OK);
  EXPECT_EQ(ReadAll(s.Get()), std::string("abc\0\0", 5));
  HGLOBAL h = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(s.Get(), &h), S_OK);
  EXPECT_EQ(GlobalSize(h), 5u) << "the block follows the stream's size exactly";
  ASSERT_EQ(s->SetSize(Uli(0)), S_OK);
  EXPECT_EQ(Size(s.Get()), 0u);
}

TEST(ComMemoryStream, StreamOverAnExistingBlockAndDeleteOnRelease) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(h), "data", 4);
  GlobalUnlock(h);
  {
    ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, &s), S_OK);
    EXPECT_EQ(ReadAll(s.Get()), "data") << "the block's contents are the stream's";
    ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_END, nullptr), S_OK);
    WriteText(s.Get(), "+more");
  }
  ASSERT_TRUE(kv::IsGlobalHandle(h)) << "kept without delete-on-release";
  ASSERT_EQ(GlobalSize(h), 9u);
  EXPECT_EQ(std::memcmp(GlobalLock(h), "data+more", 9), 0);
  GlobalUnlock(h);

  ComPtr<IStream> owner;
  ASSERT_EQ(CreateStreamOnHGlobal(h, TRUE, &owner), S_OK);
  ComPtr<IStream> clone;
  ASSERT_EQ(owner->Clone(&clone), S_OK);
  owner.Reset();
  EXPECT_TRUE(kv::IsGlobalHandle(h)) << "a clone keeps the block alive";
  clone.Reset();
  EXPECT_FALSE(kv::IsGlobalHandle(h)) << "freed with the last stream on it";

  ComPtr<IStream> bad;
  EXPECT_EQ(CreateStreamOnHGlobal(h, TRUE, &bad), E_INVALIDARG);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

TEST(ComMemoryStream, CloneSharesDataButNotPosition) {
  ComPtr<IStream> s = NewStream();
  WriteText(s.Get(), "abc");
  ComPtr<IStream> c;
  ASSERT_EQ(s->Clone(&c), S_OK);
  EXPECT_EQ(Position(c.Get()), 3u) << "starts at its source's position";
  ASSERT_EQ(c->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
  WriteText(c.Get(), "XY");
  EXPECT_EQ(Position(s.Get()), 3u);
  WriteText(s.Get(), "d");
  EXPECT_EQ(ReadAll(c.Get()), "XYcd");
}

TEST(ComMemoryStream, CopyToCopiesFromThePositionUpToTheEnd) {
  ComPtr<IStream> from = NewStream();
  WriteText(from.Get(), "0123456789");
  ComPtr<IStream> to = NewStream();
  WriteText(to.Get(), ">");
  ASSERT_EQ(from->Seek(Li(2), STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER read{}, written{};
  ASSERT_EQ(from->CopyTo(to.Get(), Uli(4), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 4u);
  EXPECT_EQ(written.QuadPart, 4u);
  EXPECT_EQ(Position(from.Get()), 6u);
  ASSERT_EQ(from->CopyTo(to.Get(), Uli(~0ULL), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 4u) << "stops at the end of the source";
  EXPECT_EQ(ReadAll(to.Get()), ">23456789");
  EXPECT_EQ(from->CopyTo(nullptr, Uli(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

TEST(ComMemoryStream, IdentityAndOtherSlots) {
  ComPtr<IStream> s = NewStream();
  ComPtr<IUnknown> unk;
  ASSERT_EQ(s->QueryInterface(IID_IUnknown, unk.AsOut()), S_OK);
  ComPtr<ISequentialStream> seq;
  ASSERT_EQ(s->QueryInterface(IID_ISequentialStream, seq.AsOut()), S_OK);
  ComPtr<IUnknown> unk2;
  ASSERT_EQ(seq->QueryInterface(IID_IUnknown, unk2.AsOut()), S_OK);
  EXPECT_EQ(unk.Get(), unk2.Get()) << "one identity whatever interface is asked";
  void* p = &p;
  EXPECT_EQ(s->QueryInterface(IID_IPersistStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  STATSTG st{};
  st.pwcsName = reinterpret_cast<LPOLESTR>(&st);
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.pwcsName, nullptr) << "a memory stream has no name";
  EXPECT_EQ(s->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(s->LockRegion(Uli(0), Uli(1), 1), STG_E_INVALIDFUNCTION);

  HGLOBAL h = reinterpret_cast<HGLOBAL>(&h);
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &h), E_INVALIDARG);
  EXPECT_EQ(h, nullptr);
}

TEST(ComMemoryStream, FixedBlockCannotGrow) {
  HGLOBAL f = GlobalAlloc(GPTR, 2);
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(f, FALSE, &s), S_OK);
  WriteText(s.Get(), "ok");
  ULONG written = 99;
  EXPECT_EQ(s->Write("!", 1, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(ReadAll(s.Get()), "ok");
  s.Reset();
  EXPECT_EQ(GlobalFree(f), nullptr) << "the caller's handle stayed valid";
}

}  // namespace
