#include "platform/mfc/file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/tempdir.h"
#include "platform/mfc/tests/file_test_util.h"
#include "platform/mfc/exceptions.h"

namespace {

using kvtest::ReadAll;

// Runs op and gives the cause of the CFileException it throws (-1 when it throws none).
template <class Op>
int CauseOf(Op op, LONG* osError = nullptr) {
  try {
    op();
  } catch (const CFileException& e) {
    if (osError != nullptr) *osError = e.m_lOsError;
    return e.m_cause;
  }
  return -1;
}

TEST(MfcFile, CreateWriteReopenReadSeek) {
  kvtest::TempDir dir;
  const std::string path = dir.File("song.kvw");
  {
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    std::uint32_t values[] = {1, 0x7FFFFFFF, 0xDEADBEEF};
    f.Write(values, sizeof values);
    EXPECT_EQ(f.GetPosition(), 12u);
    EXPECT_EQ(f.GetFileName(), "song.kvw");
    EXPECT_EQ(f.GetFileTitle(), "song");
    EXPECT_EQ(f.GetFilePath(), path.c_str());
    f.Close();
    EXPECT_EQ(f.GetFilePath(), "") << "closing forgets the path";
  }
  CFile f;
  ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
  EXPECT_EQ(f.GetLength(), 12u);
  std::uint32_t v = 0;
  EXPECT_EQ(f.Seek(4, CFile::begin), 4u);
  EXPECT_EQ(f.Read(&v, 4), 4u);
  EXPECT_EQ(v, 0x7FFFFFFFu);
  EXPECT_EQ(f.Seek(-8, CFile::current), 0u);
  EXPECT_EQ(f.Seek(-4, CFile::end), 8u);
  EXPECT_EQ(f.Read(&v, 4), 4u);
  EXPECT_EQ(v, 0xDEADBEEFu);
  char rest[8];
  EXPECT_EQ(f.Read(rest, sizeof rest), 0u) << "0 at the end of the file";
  f.SeekToBegin();
  EXPECT_EQ(f.Read(rest, sizeof rest), 8u);
  EXPECT_EQ(f.Read(rest, sizeof rest), 4u) << "a short read at the end";
  EXPECT_EQ(f.SeekToEnd(), 12u);

  CFileStatus st{};
  ASSERT_TRUE(f.GetStatus(st));
  EXPECT_EQ(st.m_size, 12u);
  EXPECT_STREQ(st.m_szFullName, path.c_str());
  ASSERT_TRUE(CFile::GetStatus(path.c_str(), st));
  EXPECT_FALSE(CFile::GetStatus(dir.File("none").c_str(), st));

  // Stored paths use backslashes.
  std::string windows = dir.Path() + "\\song.kvw";
  CFile w(windows.c_str(), CFile::modeRead);
  EXPECT_EQ(w.GetFilePath(), path.c_str());
  EXPECT_EQ(w.GetLength(), 12u);
}

TEST(MfcFile, OpenFailuresReportCauseAndPath) {
  kvtest::TempDir dir;
  struct Case {
    std::string path;
    UINT flags;
    int cause;
    LONG osError;
  };
  const Case cases[] = {
      {dir.File("missing.kvw"), CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
      {dir.File("no/folder/x"), CFile::modeCreate | CFile::modeWrite, CFileException::badPath, ERROR_PATH_NOT_FOUND},
      {dir.Path(), CFile::modeRead, CFileException::accessDenied, ERROR_ACCESS_DENIED},
      {"", CFile::modeRead, CFileException::badPath, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CFile f;
    CFileException e;
    EXPECT_FALSE(f.Open(c.path.c_str(), c.flags, &e));
    EXPECT_EQ(e.m_cause, c.cause);
    EXPECT_EQ(e.m_lOsError, c.osError);
    EXPECT_EQ(e.m_strFileName, c.path.c_str());
  }
  EXPECT_EQ(CauseOf([&] { CFile f(dir.File("missing.kvw").c_str(), CFile::modeRead); }),
            CFileException::fileNotFound)
      << "the constructor throws";
}

TEST(MfcFile, ModesAndMisuseThrow) {
  kvtest::TempDir dir;
  const std::string path = dir.File("data");
  {
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    f.Write("abcdef", 6);
    char c;
    EXPECT_EQ(CauseOf([&] { f.Read(&c, 1); }), CFileException::accessDenied) << "written only";
    EXPECT_EQ(CauseOf([&] { f.Seek(-1, CFile::begin); }), CFileException::badSeek);
    EXPECT_EQ(f.GetPosition(), 6u) << "a failed seek keeps the position";
  }
  {
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
    EXPECT_EQ(ReadAll(f), "abcdef") << "modeNoTruncate keeps the contents";
    f.SetLength(3);
    EXPECT_EQ(f.GetPosition(), 3u) << "SetLength moves to the new end";
    f.Seek(5, CFile::begin);
    f.Write("z", 1);
    EXPECT_EQ(ReadAll(f), std::string("abc\0\0z", 6)) << "the gap reads as zeros";
    f.Flush();
  }
  {
    CFile f(path.c_str(), CFile::modeRead);
    EXPECT_EQ(CauseOf([&] { f.Write("x", 1); }), CFileException::accessDenied);
    EXPECT_EQ(CauseOf([&] { f.SetLength(0); }), CFileException::accessDenied);
  }
  CFile closed;
  char c;
  EXPECT_EQ(CauseOf([&] { closed.Read(&c, 1); }), CFileException::invalidFile);
  {
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(f.GetLength(), 0u) << "modeCreate empties the file";
  }
}

TEST(MfcFile, RemoveAndRename) {
  kvtest::TempDir dir;
  const std::string a = dir.File("a"), b = dir.File("b");
  { CFile(a.c_str(), CFile::modeCreate | CFile::modeWrite).Write("A", 1); }
  { CFile(b.c_str(), CFile::modeCreate | CFile::modeWrite).Write("B", 1); }
  LONG os = 0;
  EXPECT_EQ(CauseOf([&] { CFile::Rename(a.c_str(), b.c_str()); }, &os), CFileException::accessDenied)
      << "an existing target is not replaced";
  EXPECT_EQ(os, ERROR_ALREADY_EXISTS);
  CFile::Remove(b.c_str());
  CFile::Rename(a.c_str(), b.c_str());
  CFile f(b.c_str(), CFile::modeRead);
  EXPECT_EQ(ReadAll(f), "A");
  EXPECT_EQ(CauseOf([&] { CFile::Remove(a.c_str()); }), CFileException::fileNotFound);
}

TEST(MfcExceptions, HResultsForCauses) {
  struct Case {
    int cause;
    LONG osError;
    HRESULT expected;
  };
  const Case cases[] = {
      {CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, STG_E_FILENOTFOUND},
      {CFileException::badPath, -1, STG_E_PATHNOTFOUND},
      {CFileException::accessDenied, ERROR_ACCESS_DENIED, STG_E_ACCESSDENIED},
      {CFileException::diskFull, ERROR_DISK_FULL, STG_E_MEDIUMFULL},
      {CFileException::endOfFile, -1, STG_E_READFAULT},
      {CFileException::hardIO, ERROR_READ_FAULT, STG_E_READFAULT},
      {CFileException::hardIO, ERROR_WRITE_FAULT, STG_E_WRITEFAULT},
      {CFileException::badSeek, ERROR_NEGATIVE_SEEK, STG_E_SEEKERROR},
      {CFileException::sharingViolation, -1, STG_E_SHAREVIOLATION},
      {CFileException::invalidFile, -1, STG_E_INVALIDHANDLE},
      {CFileException::genericException, -1, E_FAIL},
      {CFileException::hardIO, STG_E_INVALIDHEADER, STG_E_INVALIDHEADER},  // a stream's own code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kv::HResultFromException(CFileException(c.cause, c.osError)), c.expected) << c.cause;
  }
  EXPECT_EQ(kv::HResultFromException(CMemoryException()), E_OUTOFMEMORY);
  EXPECT_EQ(kv::HResultFromException(CUserException()), E_ABORT);
  EXPECT_EQ(CFileException::OsErrorToException(ERROR_HANDLE_EOF), CFileException::endOfFile);
  try {
    AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, "x.kvw");
  } catch (const CException& e) {
    EXPECT_EQ(kv::HResultFromException(e), STG_E_MEDIUMFULL);
    EXPECT_NE(std::string(e.what()).find("x.kvw"), std::string::npos);
  }
}

}  // namespace
