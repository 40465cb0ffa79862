#include "mail/collector/filtering.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mail/collector/tests/clientfiles.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;
using mailtest::ClientFiles;

namespace {

constexpr int kContains = 1, kIsBlank = 9;

}  // namespace

TEST(CollectorFilter, NoFilesAcceptsEverythingAndWritesNothing) {
  TempDir dir;
  {
    collector::TFilter f(dir.Path() + "/");
    EXPECT_EQ(f.DM().cdsAction.RecordCount(), 4);
    EXPECT_EQ(f.DM().cdsRules.RecordCount(), 11);
    EXPECT_EQ(f.DM().cdsFields.RecordCount(), 13);
    EXPECT_TRUE(f.AcceptMessage("From: a@b.test\r\nSubject: FREE\r\n", 10, 0));
  }
  EXPECT_TRUE(vcl::FindFiles(dir.Path(), "*").empty());
}

TEST(CollectorFilter, Decisions) {
  TempDir dir;
  ClientFiles files(dir);
  files.Names("friends.dat", {"Friend@Good.test"});
  files.Names("blacklist.dat", {"spam", " "});
  files.Filter({1, 2}, {{1, "3", kContains, "FREE", true}, {2, "3", kContains, "hello", true}, {1, "3", kIsBlank, "", false}});
  collector::TFilter f(dir.Path() + "/");
  struct Case {
    std::string header;
    std::int64_t size, maxBytes;
    bool accepted;
  } cases[] = {
      {"From: x@y.test\r\nSubject: hi\r\n", 102401, 100 * 1024, false},
      {"From: x@y.test\r\nSubject: hi\r\n", 102400, 100 * 1024, true},
      {"From: x@y.test\r\nSubject: hi\r\n", 1 << 30, 0, true},
      {"From: \"F\" <friend@good.test>\r\nSubject: FREE\r\n", 1, 0, true},                 // friend beats a rule
      {"From: friend@good.test, other@good.test\r\nSubject: FREE\r\n", 1, 0, false},     // two addresses: no friend
      {"From: spam@x.test\r\nSubject: hi\r\n", 1, 0, false},
      {"From: SPAM@x.test\r\nSubject: hi\r\n", 1, 0, true},                              // the black list minds case
      {"From: x@y.test\r\nSubject: hello there\r\n", 1, 0, true},                        // "accept" keeps it
      {"From: x@y.test\r\nSubject:\r\n", 1, 0, true},                                    // name only is not blank
      {"From: x@y.test\r\nTo: z@y.test\r\n", 1, 0, false},                               // missing is blank
  };
  for (const auto& c : cases) EXPECT_EQ(f.AcceptMessage(c.header, c.size, c.maxBytes), c.accepted) << c.header << c.size;
  EXPECT_TRUE(f.AcceptMessage("From: x@y.test\r\nSubject: free\r\n", 1, 0) == false);  // CaseMatch set: any case
  EXPECT_EQ(f.MatchDescription, "\"Subject\" contains \"FREE\"");
}

TEST(CollectorFilter, ClientEditsCountFromTheNextMessageAndFilesStayUntouched) {
  TempDir dir;
  ClientFiles files(dir);
  files.Filter({1}, {{1, "3", kContains, "alpha", false}});
  ASSERT_TRUE(vcl::WriteFileAtomic(dir.File("Rules.dat"), "not a table"));
  collector::TFilter f(dir.Path() + "/");
  EXPECT_EQ(f.DM().cdsRules.RecordCount(), 11);  // built-ins in memory
  const std::string beta = "From: x@y.test\r\nSubject: beta\r\n";
  EXPECT_TRUE(f.AcceptMessage(beta, 1, 0));
  EXPECT_FALSE(f.AcceptMessage("From: x@y.test\r\nSubject: alpha\r\n", 1, 0));
  // The client adds a category and a rule (within the same second).
  files.Filter({1, 3}, {{1, "3", kContains, "alpha", false}, {2, "3", kContains, "beta", false}});
  EXPECT_FALSE(f.AcceptMessage(beta, 1, 0));
  EXPECT_EQ(f.MatchAction, 3);
  std::string bytes;
  ASSERT_TRUE(vcl::ReadFileBytes(dir.File("Rules.dat"), bytes));
  EXPECT_EQ(bytes, "not a table");
  EXPECT_FALSE(vcl::FileExists(dir.File("Rules.dat.bak")));
  EXPECT_FALSE(vcl::FileExists(dir.File("Action.dat")));
}
