#include "platform/net/ras.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

TEST(RasTest, PhonebookEntriesAreTheSectionsOfTheSetting) {
  TempDir dir;
  const std::string book = dir / "rasphone.pbk";
  ASSERT_TRUE(vcl::WriteFileAtomic(book, "[Provider One]\r\nPhone=1\r\n[Office]\r\n"));
  net::SetRasPhonebookPath(book);

  std::vector<RASENTRYNAMEA> entries(4);
  entries[0].dwSize = sizeof(RASENTRYNAMEA);
  DWORD size = static_cast<DWORD>(entries.size() * sizeof(RASENTRYNAMEA));
  DWORD count = 0;
  ASSERT_EQ(RasEnumEntriesA(nullptr, nullptr, entries.data(), &size, &count), 0u);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(entries[0].szEntryName, "Provider One");
  EXPECT_STREQ(entries[1].szEntryName, "Office");
  EXPECT_EQ(size, 2 * sizeof(RASENTRYNAMEA));

  size = sizeof(RASENTRYNAMEA);
  EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, entries.data(), &size, &count), ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(RASENTRYNAMEA));
  entries[0].dwSize = 100;
  EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, entries.data(), &size, &count), ERROR_INVALID_SIZE);

  net::SetRasPhonebookPath(dir / "none.pbk");
  entries[0].dwSize = sizeof(RASENTRYNAMEA);
  size = static_cast<DWORD>(entries.size() * sizeof(RASENTRYNAMEA));
  EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, entries.data(), &size, &count), 0u);
  EXPECT_EQ(count, 0u) << "without a setting there is nothing to dial";
  EXPECT_EQ(RasHangUpA(1), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  net::SetRasPhonebookPath("");
}
