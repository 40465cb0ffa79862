#include "base/filesection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/memfile.h"

namespace {

std::vector<BYTE> Contents(CFile& file) {
  const ULONGLONG keep = file.GetPosition();
  std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
  file.SeekToBegin();
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  file.Seek(static_cast<LONGLONG>(keep), CFile::begin);
  return bytes;
}

void Put(CFile& file, const std::string& text) { file.Write(text.data(), static_cast<UINT>(text.size())); }

TEST(FileSectionTest, NestedSectionsCarryTheirLengths) {
  CMemFile file;
  Put(file, "SIG");
  CFileSection outer(&file);
  ASSERT_TRUE(outer.BeginWrite());
  EXPECT_EQ(outer.GetStart(), 7);
  Put(file, "ab");
  CFileSection inner(&file);
  ASSERT_TRUE(inner.BeginWrite());
  Put(file, "xyz");
  ASSERT_TRUE(inner.EndWrite());
  Put(file, "c");
  ASSERT_TRUE(outer.EndWrite());
  EXPECT_EQ(file.GetPosition(), file.GetLength());
  Put(file, "END");

  const std::vector<BYTE> want = {'S', 'I', 'G', 10, 0, 0, 0, 'a', 'b', 3, 0, 0, 0, 'x', 'y', 'z', 'c', 'E', 'N', 'D'};
  EXPECT_EQ(Contents(file), want);

  // Reading: skip the inner section without looking at it, and the outer one from its start.
  file.Seek(3, CFile::begin);
  CFileSection readOuter(&file);
  ASSERT_TRUE(readOuter.BeginRead());
  EXPECT_EQ(readOuter.GetLength(), 10);
  char two[2];
  ASSERT_EQ(file.Read(two, 2), 2u);
  CFileSection readInner(&file);
  ASSERT_TRUE(readInner.BeginRead());
  EXPECT_EQ(readInner.GetLength(), 3);
  readInner.SkipToEnd();
  char c = 0;
  ASSERT_EQ(file.Read(&c, 1), 1u);
  EXPECT_EQ(c, 'c');
  file.Seek(8, CFile::begin);  // in the middle of the outer section
  readOuter.SkipToEnd();
  EXPECT_EQ(file.GetPosition(), 17u);
}

TEST(FileSectionTest, CancelGoesBackToThePlaceholder) {
  CMemFile file;
  Put(file, "head");
  CFileSection section(&file);
  ASSERT_TRUE(section.BeginWrite());
  Put(file, "abandoned");
  section.CancelWrite();
  EXPECT_EQ(file.GetPosition(), 4u);
  EXPECT_FALSE(section.IsOpen());
  EXPECT_FALSE(section.EndWrite());  // nothing open any more

  CFileSection again(&file);
  ASSERT_TRUE(again.BeginWrite());
  Put(file, "ok");
  ASSERT_TRUE(again.EndWrite());
  const std::vector<BYTE> bytes = Contents(file);
  ASSERT_GE(bytes.size(), 10u);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 10),
            (std::vector<BYTE>{'h', 'e', 'a', 'd', 2, 0, 0, 0, 'o', 'k'}));
}

TEST(FileSectionTest, DamagedLengthsAreRefusedWithoutMoving) {
  struct Case {
    std::vector<BYTE> bytes;
    BOOL ok;
  };
  const Case cases[] = {
      {{3, 0, 0, 0, 'a', 'b', 'c'}, TRUE},
      {{0, 0, 0, 0}, TRUE},                       // empty section at the very end
      {{4, 0, 0, 0, 'a', 'b', 'c'}, FALSE},       // runs past the end
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, FALSE},     // far past the end
      {{0xFF, 0xFF, 0xFF, 0x7F}, FALSE},
      {{3, 0}, FALSE},                            // the length itself is cut off
      {{}, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    CMemFile file;
    if (!c.bytes.empty()) file.Write(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
    file.SeekToBegin();
    CFileSection section(&file);
    EXPECT_EQ(section.BeginRead(), c.ok);
    EXPECT_EQ(section.IsOpen(), c.ok);
    if (c.ok) {
      section.SkipToEnd();
      EXPECT_EQ(file.GetPosition(), file.GetLength());
    } else {
      EXPECT_EQ(file.GetPosition(), 0u);
    }
  }
}

}  // namespace
