#include "platform/mfc/memfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/comobject.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"
#include "testing/tempdir.h"
#include "platform/mfc/tests/file_test_util.h"
#include "platform/mfc/olestreamfile.h"

namespace {

using kvtest::ReadAll;

TEST(MfcMemFile, GrowsInStepsAndZeroFillsGaps) {
  CMemFile f(16);
  EXPECT_EQ(f.GetLength(), 0u);
  f.Write("0123456789", 10);
  EXPECT_EQ(f.GetBufferSize(), 16u);
  f.Write("0123456789", 10);
  EXPECT_EQ(f.GetBufferSize(), 32u) << "one step of 16";
  f.Seek(40, CFile::begin);
  EXPECT_EQ(f.GetLength(), 20u) << "seeking alone does not grow";
  char c;
  EXPECT_EQ(f.Read(&c, 1), 0u);
  f.Write("x", 1);
  EXPECT_EQ(f.GetLength(), 41u);
  EXPECT_EQ(f.GetBufferSize(), 48u);
  std::string all = ReadAll(f);
  EXPECT_EQ(all.substr(20, 20), std::string(20, '\0'));
  EXPECT_EQ(all.back(), 'x');

  f.SetLength(5);
  EXPECT_EQ(f.GetPosition(), 5u) << "moved back to the new end";
  f.SetLength(8);
  EXPECT_EQ(ReadAll(f), std::string("01234\0\0\0", 8));
  EXPECT_THROW(f.Seek(-1, CFile::begin), CFileException);
  f.Close();
  EXPECT_EQ(f.GetLength(), 0u);
}

TEST(MfcMemFile, AttachedBuffers) {
  BYTE fixed[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  {
    CMemFile f(fixed, sizeof fixed);
    EXPECT_EQ(ReadAll(f), "abcdef") << "a fixed buffer is the whole file";
    f.Seek(2, CFile::begin);
    f.Write("XY", 2);
    EXPECT_EQ(fixed[2], 'X') << "written in place";
    EXPECT_THROW(f.Write("123", 3), CMemoryException) << "cannot grow";
    EXPECT_EQ(f.GetLength(), 6u);
  }
  EXPECT_EQ(fixed[5], 'f') << "not freed, not changed by the failed write";

  auto* grow = static_cast<BYTE*>(std::malloc(4));
  CMemFile f;
  f.Attach(grow, 4, 8);
  EXPECT_EQ(f.GetLength(), 0u) << "a growable buffer starts empty";
  f.Write("0123456789", 10);
  EXPECT_EQ(f.GetBufferSize(), 12u);
  BYTE* out = f.Detach();
  EXPECT_EQ(std::memcmp(out, "0123456789", 10), 0);
  EXPECT_EQ(f.GetLength(), 0u);
  std::free(out);
}

// Memory from another allocator, as the clipboard's memory file takes it from global memory.
class GlobalMemFile : public CMemFile {
 public:
  GlobalMemFile() : CMemFile(1024) {}
  ~GlobalMemFile() override { Close(); }
  int allocs = 0, reallocs = 0, frees = 0;

 protected:
  BYTE* Alloc(SIZE_T bytes) override {
    ++allocs;
    handle_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, bytes);
    return static_cast<BYTE*>(GlobalLock(handle_));
  }
  BYTE* Realloc(BYTE*, SIZE_T bytes) override {
    ++reallocs;
    GlobalUnlock(handle_);
    if (GlobalReAlloc(handle_, bytes, GMEM_MOVEABLE) == nullptr) return nullptr;
    return static_cast<BYTE*>(GlobalLock(handle_));
  }
  void Free(BYTE*) override {
    ++frees;
    GlobalUnlock(handle_);
    GlobalFree(handle_);
    handle_ = nullptr;
  }

 private:
  HGLOBAL handle_ = nullptr;
};

TEST(MfcMemFile, DerivedAllocatorIsUsed) {
  GlobalMemFile f;
  std::string block(1500, 'q');
  f.Write(block.data(), static_cast<UINT>(block.size()));
  EXPECT_EQ(f.allocs, 1);
  EXPECT_EQ(f.reallocs, 0);
  f.Write(block.data(), static_cast<UINT>(block.size()));
  EXPECT_EQ(f.reallocs, 1);
  EXPECT_EQ(f.GetBufferSize(), 3072u);
  EXPECT_EQ(ReadAll(f), block + block);
  f.Close();
  EXPECT_EQ(f.frees, 1);
}

TEST(MfcOleStreamFile, RoundTripThroughAMemoryStream) {
  kv::ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  {
    COleStreamFile out(stream.Get());
    std::int32_t values[] = {1, -2, 0x7FFFFFFF};
    out.Write(values, sizeof values);
    EXPECT_EQ(out.GetLength(), 12u);
    EXPECT_EQ(out.GetPosition(), 12u);
    out.Flush();
  }
  // The file did not own the stream: it is still usable, at the position the file left.
  ULARGE_INTEGER pos{};
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 12u);

  COleStreamFile in;
  in.Attach(stream.Get());
  EXPECT_EQ(in.Seek(4, CFile::begin), 4u);
  std::int32_t v = 0;
  EXPECT_EQ(in.Read(&v, 4), 4u);
  EXPECT_EQ(v, -2);
  EXPECT_EQ(in.Seek(-4, CFile::end), 8u);
  EXPECT_EQ(in.Read(&v, 4), 4u);
  EXPECT_EQ(v, 0x7FFFFFFF);
  EXPECT_EQ(in.Read(&v, 4), 0u);
  in.SetLength(4);
  EXPECT_EQ(in.GetLength(), 4u);
  EXPECT_EQ(in.Detach(), stream.Get());
  EXPECT_THROW(in.Read(&v, 4), CFileException) << "no stream any more";

  COleStreamFile owned;
  ASSERT_TRUE(owned.CreateMemoryStream());
  owned.Write("abc", 3);
  HGLOBAL h = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(owned.GetStream(), &h), S_OK);
  EXPECT_EQ(GlobalSize(h), 3u);
  owned.Close();
  EXPECT_FALSE(kv::IsGlobalHandle(h)) << "the file's own stream is released";
}

TEST(MfcOleStreamFile, StreamFailuresCarryTheirCode) {
  kvtest::TempDir dir;
  const std::string path = dir.File("ro");
  {
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    f.Write("data", 4);
  }
  kv::ComPtr<IStream> stream;
  ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ, &stream), S_OK);
  COleStreamFile file(stream.Get());
  try {
    file.Write("x", 1);
    ADD_FAILURE() << "writing a read-only stream must throw";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    EXPECT_EQ(e.m_lOsError, STG_E_ACCESSDENIED);
    EXPECT_EQ(kv::HResultFromException(e), STG_E_ACCESSDENIED);
  }
  try {
    file.Seek(-1, CFile::begin);
    ADD_FAILURE() << "seeking before the start must throw";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::badSeek);
    EXPECT_EQ(kv::HResultFromException(e), STG_E_INVALIDFUNCTION);
  }
  char buf[8];
  EXPECT_EQ(file.Read(buf, sizeof buf), 4u) << "a short read is no failure";
}

}  // namespace
