// The stream adapter over framework files: short reads near the end, the 32-bit seek range, a
// file that cannot be read, and the interface rules.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/taskmem.h"
#include "platform/mfc/memfile.h"
#include "projfile/filestream.h"
#include "projfile/projstream.h"
#include "testing/tempdir.h"

namespace {

TEST(FileStreamTest, AShortReadNearTheEndIsReportedAndFailsTheHeaderCheck) {
  BYTE data[40] = {};
  CMemFile file(data, sizeof data);
  CFileStream stream(&file);
  LARGE_INTEGER move;
  move.QuadPart = 30;
  ULARGE_INTEGER at{};
  ASSERT_EQ(stream.Seek(move, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 30u);
  BYTE buffer[15];
  ULONG read = 99;
  EXPECT_EQ(stream.Read(buffer, 15, &read), S_OK);
  EXPECT_EQ(read, 10u);
  stream.Seek(move, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(CZarvoFile::CheckHeader(&stream), E_FAIL);
}

TEST(FileStreamTest, OnlyOffsetsThatFitThirtyTwoBitsAreSought) {
  BYTE data[64] = {};
  CMemFile file(data, sizeof data);
  CFileStream stream(&file);
  struct Case {
    LONGLONG offset;
    DWORD origin;
    HRESULT result;
    ULONGLONG position;
  } const cases[] = {
      {40, STREAM_SEEK_SET, S_OK, 40},
      {-12, STREAM_SEEK_CUR, S_OK, 28},
      {-4, STREAM_SEEK_END, S_OK, 60},
      {0x100000000LL, STREAM_SEEK_SET, E_NOTIMPL, 60},
      {-0x100000000LL, STREAM_SEEK_CUR, E_NOTIMPL, 60},
      {0xFFFFFFFFLL + 1 + 5, STREAM_SEEK_CUR, E_NOTIMPL, 60},
      {-100, STREAM_SEEK_CUR, E_UNEXPECTED, 60},  // before the start: the file's exception
  };
  for (const Case& c : cases) {
    LARGE_INTEGER move;
    move.QuadPart = c.offset;
    EXPECT_EQ(stream.Seek(move, c.origin, nullptr), c.result) << c.offset;
    EXPECT_EQ(file.GetPosition(), c.position) << c.offset;
  }
}

TEST(FileStreamTest, AFileOpenForWritingOnlyCannotBeRead) {
  kvtest::TempDir dir;
  CFile file(dir.File("out.kvp").c_str(), CFile::modeCreate | CFile::modeWrite);
  CFileStream stream(&file);
  ULONG written = 0;
  EXPECT_EQ(stream.Write("abc", 3, &written), S_OK);
  EXPECT_EQ(written, 3u);
  BYTE buffer[3];
  ULONG read = 7;
  EXPECT_EQ(stream.Read(buffer, 3, &read), E_UNEXPECTED);
  EXPECT_EQ(read, 0u);
}

TEST(FileStreamTest, InterfacesCountingAndStatistics) {
  BYTE data[21] = {};
  CMemFile file(data, sizeof data);
  CFileStream stream(&file);
  void* out = nullptr;
  EXPECT_EQ(stream.QueryInterface(IID_IStream, &out), S_OK);
  EXPECT_EQ(out, static_cast<IStream*>(&stream));
  EXPECT_EQ(stream.QueryInterface(IID_IPersistStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(stream.AddRef(), 1u);
  EXPECT_EQ(stream.Release(), 0u);
  EXPECT_EQ(stream.Clone(nullptr), E_NOTIMPL);

  STATSTG stat{};
  ASSERT_EQ(stream.Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize.QuadPart, 21u);
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_EQ(stat.pwcsName[0], u'F');
  CoTaskMemFree(stat.pwcsName);
  ASSERT_EQ(stream.Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);
}

}  // namespace
