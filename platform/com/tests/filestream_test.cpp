#include <gtest/gtest.h>

#include <string>

#include "platform/com/comobject.h"
#include "platform/com/hglobal.h"
#include "platform/com/olestr.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "stream_test_util.h"
#include "testing/tempdir.h"

namespace {

using kv::ComPtr;
using kvtest::Li;
using kvtest::Position;
using kvtest::ReadAll;
using kvtest::ReadText;
using kvtest::Size;
using kvtest::Uli;
using kvtest::WriteText;

TEST(ComFileStream, WrittenReopenedAndRead) {
  kvtest::TempDir dir;
  const std::string path = dir.File("data.bin");
  {
    ComPtr<IStream> s;
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_CREATE | STGM_WRITE, &s), S_OK);
    WriteText(s.Get(), "chunk-one");
    ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
    WriteText(s.Get(), "CHUNK");
    char c;
    ULONG got = 99;
    EXPECT_EQ(s->Read(&c, 1, &got), STG_E_ACCESSDENIED) << "the stream was opened for writing only";
    EXPECT_EQ(got, 0u);
  }
  ComPtr<IStream> s;
  ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ, &s), S_OK);
  EXPECT_EQ(Size(s.Get()), 9u);
  EXPECT_EQ(ReadAll(s.Get()), "CHUNK-one");
  ASSERT_EQ(s->Seek(Li(-3), STREAM_SEEK_END, nullptr), S_OK);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(ReadText(s.Get(), 8, &hr), "one");
  EXPECT_EQ(hr, S_FALSE) << "a short read at the end of a file";
  EXPECT_EQ(ReadText(s.Get(), 8, &hr), "");
  EXPECT_EQ(hr, S_FALSE);

  ULONG written = 99;
  EXPECT_EQ(s->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(s->SetSize(Uli(0)), STG_E_ACCESSDENIED);

  STATSTG st{};
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  ASSERT_NE(st.pwcsName, nullptr);
  EXPECT_EQ(kv::Utf16ToUtf8(st.pwcsName), "data.bin");
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.grfMode, STGM_READ);
  EXPECT_NE(st.mtime.dwHighDateTime, 0u);
  CoTaskMemFree(st.pwcsName);

  HGLOBAL h = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(s.Get(), &h), E_INVALIDARG) << "not a memory stream";
}

TEST(ComFileStream, ReadWriteSeekPastEndSetSizeAndClone) {
  kvtest::TempDir dir;
  const std::string path = dir.File("rw.bin");
  ComPtr<IStream> s;
  ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_CREATE | STGM_READWRITE, &s), S_OK);
  WriteText(s.Get(), "ab");
  ASSERT_EQ(s->Seek(Li(4), STREAM_SEEK_SET, nullptr), S_OK);
  WriteText(s.Get(), "z");
  EXPECT_EQ(ReadAll(s.Get()), std::string("ab\0\0z", 5));

  ComPtr<IStream> c;
  ASSERT_EQ(s->Clone(&c), S_OK);
  EXPECT_EQ(Position(c.Get()), Position(s.Get()));
  ASSERT_EQ(c->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
  WriteText(c.Get(), "AB");
  EXPECT_EQ(Position(s.Get()), 5u) << "a clone moves on its own";
  EXPECT_EQ(ReadAll(s.Get()), std::string("AB\0\0z", 5));

  ASSERT_EQ(s->SetSize(Uli(1)), S_OK);
  EXPECT_EQ(ReadAll(c.Get()), "A");
  ASSERT_EQ(s->SetSize(Uli(3)), S_OK);
  EXPECT_EQ(ReadAll(s.Get()), std::string("A\0\0", 3));
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);

  ComPtr<IStream> mem;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &mem), S_OK);
  ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER read{}, written{};
  ASSERT_EQ(s->CopyTo(mem.Get(), Uli(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(written.QuadPart, 3u);
}

TEST(ComFileStream, OpenFailuresAndModes) {
  kvtest::TempDir dir;
  const std::string existing = dir.File("existing");
  {
    ComPtr<IStream> s;
    ASSERT_EQ(SHCreateStreamOnFileA(existing.c_str(), STGM_CREATE | STGM_WRITE, &s), S_OK);
    WriteText(s.Get(), "keep");
  }
  struct Case {
    std::string path;
    DWORD mode;
    HRESULT result;
  };
  const Case cases[] = {
      {dir.File("missing"), STGM_READ, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {dir.File("no/such/folder"), STGM_READ, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {dir.File("no/such/folder"), STGM_CREATE | STGM_WRITE, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {dir.Path(), STGM_READ, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},  // a folder
      {existing, STGM_READ | STGM_TRANSACTED, STG_E_INVALIDFLAG},
      {existing, 3, STG_E_INVALIDFLAG},  // no such access mode
      {existing, STGM_READWRITE | STGM_SHARE_DENY_WRITE, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ComPtr<IStream> s;
    EXPECT_EQ(SHCreateStreamOnFileA(c.path.c_str(), c.mode, &s), c.result);
    EXPECT_EQ(static_cast<bool>(s), c.result == S_OK);
  }
  ComPtr<IStream> s;
  ASSERT_EQ(SHCreateStreamOnFileA(existing.c_str(), STGM_READ, &s), S_OK);
  EXPECT_EQ(ReadAll(s.Get()), "keep") << "failed opens left the file alone";
  ASSERT_EQ(SHCreateStreamOnFileA(existing.c_str(), STGM_CREATE | STGM_READWRITE, &s), S_OK);
  EXPECT_EQ(Size(s.Get()), 0u) << "STGM_CREATE truncates";
}

// A file of several megabytes goes to the disk in pieces while it is written: patches written
// behind those pieces afterwards, as a save fills in its lengths, are what is read back.
TEST(ComFileStream, LargeFileKeepsPatchesWrittenBehindIt) {
  kvtest::TempDir dir;
  const std::string path = dir.File("large.bin");
  std::string expected;
  {
    ComPtr<IStream> s;
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_CREATE | STGM_WRITE, &s), S_OK);
    std::string piece(1 << 20, '\0');
    for (int i = 0; i < 20; ++i) {
      for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<char>(i * 31 + k % 251);
      WriteText(s.Get(), piece);
      expected += piece;
    }
    for (const ULONGLONG at : {0ull, (3ull << 20) + 5, (19ull << 20) + 17}) {
      ASSERT_EQ(s->Seek(Li(static_cast<LONGLONG>(at)), STREAM_SEEK_SET, nullptr), S_OK);
      WriteText(s.Get(), "patched!");
      expected.replace(at, 8, "patched!");
    }
    EXPECT_EQ(Position(s.Get()), (19ull << 20) + 25);
    ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_END, nullptr), S_OK);
    WriteText(s.Get(), "tail");
    expected += "tail";
    EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  }
  ComPtr<IStream> s;
  ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ, &s), S_OK);
  EXPECT_TRUE(ReadAll(s.Get()) == expected);
}

}  // namespace
