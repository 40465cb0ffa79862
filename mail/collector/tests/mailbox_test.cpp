#include "mail/collector/mailbox.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "mail/common/programfolder.h"
#include "platform/vcl/inifiles.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace mail;

namespace {

class MailBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.path());
    box.SetFolder(dir / "box");
    vcl::ForceDirectories(dir / "box");
  }
  void TearDown() override { SetProgramFolder(""); }
  void Put(const std::string& name, const std::string& text) { ASSERT_TRUE(vcl::WriteFileAtomic(dir / ("box/" + name), text)); }
  std::string Get(const std::string& name) {
    std::string s;
    EXPECT_TRUE(vcl::ReadFileBytes(dir / ("box/" + name), s)) << name;
    return s;
  }
  int Counter(const std::string& sub = "") {
    return vcl::TIniFile(dir / ("box/" + sub + "counter.mf")).ReadInteger("Highest", "Count", -1);
  }

  TempDir dir;
  TMailBox box;
};

const char kMessage[] = "From: a@example.org\r\nSubject: hi\r\n\r\nline 1\r\n..dotted\r\nline 3\r\n";

}  // namespace

TEST_F(MailBoxTest, NumberingSkipsFilesThatExistWhateverTheCounterSays) {
  vcl::TIniFile(dir / "box/counter.mf").WriteInteger("Highest", "Count", 5);
  Put("mf0000000006.msg", "old six");
  ASSERT_TRUE(box.StoreMessage("new", false));
  EXPECT_EQ(Get("mf0000000007.msg"), "new\r\n");
  EXPECT_EQ(Counter(), 7);
  EXPECT_EQ(Get("mf0000000006.msg"), "old six");

  ASSERT_TRUE(vcl::DeleteFile(dir / "box/counter.mf"));
  Put("mf0000000001.msg", "old one");
  ASSERT_TRUE(box.StoreMessage("restart", false));
  EXPECT_EQ(Get("mf0000000002.msg"), "restart\r\n");
  EXPECT_EQ(Get("mf0000000001.msg"), "old one");
  EXPECT_EQ(Counter(), 2);
}

TEST_F(MailBoxTest, StoredLinesEndInCrLfAndKeepEveryOtherByte) {
  const struct {
    const char* text;
    const char* stored;
  } cases[] = {
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"..x\r\n\r\nbody\rstill body\r\n", "..x\r\n\r\nbody\rstill body\r\n"},
      {"", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(box.StoreMessage(c.text, false));
    EXPECT_EQ(Get(MessageFileName(++n)), c.stored) << c.text;
  }
}

TEST_F(MailBoxTest, FilteredMailGoesToTheDeletedFolderWithItsOwnCounter) {
  ASSERT_TRUE(box.StoreMessage("kept aside", true));
  ASSERT_TRUE(box.StoreMessage("second", true));
  EXPECT_EQ(Get("Deleted/mf0000000002.msg"), "second\r\n");
  EXPECT_EQ(Counter("Deleted/"), 2);
  EXPECT_EQ(Counter(), -1) << "the main counter is untouched";
  box.Scan();
  EXPECT_EQ(box.Count(), 0);
}

TEST_F(MailBoxTest, ConcurrentStoresGetDistinctNumbers) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(box.StoreMessage("t" + std::to_string(t) + "m" + std::to_string(i), false));
    });
  for (auto& th : threads) th.join();
  box.Scan();
  EXPECT_EQ(box.Count(), 40);
  std::set<std::string> texts;
  for (int n = 1; n <= 40; ++n) texts.insert(box.MessageText(n));
  EXPECT_EQ(texts.size(), 40u);
  EXPECT_EQ(Counter(), 40);
}

TEST_F(MailBoxTest, ListingServesTextsTopsAndIds) {
  Put("mf0000000002.msg", "Subject: two\r\n\r\nbody\r\n");
  Put("mf0000000001.msg", kMessage);
  Put("notes.txt", "not a message");
  box.Scan();
  ASSERT_EQ(box.Count(), 2);
  EXPECT_EQ(box.Message(1).FileName, "mf0000000001.msg");
  EXPECT_EQ(box.MessageSize(1), static_cast<int>(sizeof kMessage - 1));
  EXPECT_EQ(box.TotalSize(), static_cast<int>(sizeof kMessage - 1) + 22);
  EXPECT_EQ(box.MessageText(1), std::string(kMessage) + ".\r\n");
  EXPECT_EQ(box.UniqueId(1), "mf0000000001:msg:" + std::to_string(box.MessageSize(1)) + ":" + std::to_string(box.Message(1).Time));
  EXPECT_NE(box.Message(1).Time, 0);

  const struct {
    int lines;
    const char* top;
  } tops[] = {
      {0, "From: a@example.org\r\nSubject: hi\r\n\r\n.\r\n"},
      {2, "From: a@example.org\r\nSubject: hi\r\n\r\nline 1\r\n..dotted\r\n.\r\n"},
      {99, "From: a@example.org\r\nSubject: hi\r\n\r\nline 1\r\n..dotted\r\nline 3\r\n.\r\n"},
      {-1, "From: a@example.org\r\nSubject: hi\r\n\r\n.\r\n"},
  };
  for (const auto& t : tops) EXPECT_EQ(box.TopText(1, t.lines), t.top) << t.lines;
  Put("mf0000000003.msg", "No-Body: true\r\nX: y");
  box.Scan();
  EXPECT_EQ(box.TopText(3, 0), "No-Body: true\r\nX: y\r\n.\r\n") << "without an empty line, the whole message";
}

TEST_F(MailBoxTest, OnlyMarkedMessagesAreDeletedAndMarksCanBeCleared) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(box.StoreMessage("m" + std::to_string(i), false));
  box.Scan();
  box.MarkDeleted(1);
  box.MarkDeleted(3);
  box.ClearDeleteMarks();
  box.MarkDeleted(2);
  EXPECT_TRUE(box.CommitDeletes());
  box.Scan();
  ASSERT_EQ(box.Count(), 2);
  EXPECT_EQ(box.Message(1).FileName, "mf0000000001.msg");
  EXPECT_EQ(box.Message(2).FileName, "mf0000000003.msg");
}

TEST_F(MailBoxTest, TheLockAdmitsOneHolderAtATime) {
  box.LockTimeoutMs = 20;
  ASSERT_TRUE(box.Lock(true));
  bool other = true;
  std::thread([&] { other = box.Lock(true); }).join();
  EXPECT_FALSE(other) << "a second holder gives up after the timeout";
  box.LockTimeoutMs = 10000;
  std::thread waiter([&] { other = box.Lock(true); });
  EXPECT_TRUE(box.Lock(false));
  waiter.join();
  EXPECT_TRUE(other) << "a waiter gets the lock once it is released";
  EXPECT_TRUE(box.Lock(false));
}

TEST_F(MailBoxTest, FoldersGetTheirSeparatorAndStoringFailsCleanlyWhereNothingCanBeWritten) {
  TMailBox b;
  b.SetFolder("C:\\Mail\\bob");
  EXPECT_EQ(b.Folder(), "C:\\Mail\\bob/");
  b.SetFolder("MailDB\\bob\\");
  EXPECT_EQ(b.Folder(), "MailDB\\bob\\");
  EXPECT_EQ(b.Path(), dir / "MailDB/bob/");
  b.SetFolder("");
  EXPECT_EQ(b.Folder(), "");
  EXPECT_FALSE(b.StoreMessage("x", false));

  ASSERT_TRUE(vcl::WriteFileAtomic(dir / "file", "x"));
  b.SetFolder(dir / "file/box");
  EXPECT_FALSE(b.StoreMessage("nowhere", false));
  b.Scan();
  EXPECT_EQ(b.Count(), 0);
}
