#include "mail/collector/localuser.h"

#include <gtest/gtest.h>

#include "mail/collector/logging.h"
#include "mail/common/programfolder.h"
#include "mfdbytes.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace mail;

namespace {

class LocalUserTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramFolder(dir.path()); }
  void TearDown() override {
    SetLogger(nullptr);
    SetProgramFolder("");
  }
  std::string Read(const std::string& name) {
    std::string s;
    EXPECT_TRUE(vcl::ReadFileBytes(dir / name, s));
    return s;
  }
  TempDir dir;
};

void ExpectSameUser(const TLocalUser& a, const TLocalUser& b) {
  EXPECT_EQ(a.Mailbox(), b.Mailbox());
  EXPECT_EQ(a.Password(), b.Password());
  EXPECT_EQ(a.RealName(), b.RealName());
  EXPECT_EQ(a.MailBox().Folder(), b.MailBox().Folder());
  EXPECT_EQ(a.MailBox().SaveFiltered, b.MailBox().SaveFiltered);
  ASSERT_EQ(a.Accounts().Count(), b.Accounts().Count());
  for (int i = 0; i < a.Accounts().Count(); ++i) {
    const TAccount& x = *a.Accounts().GetItem(i);
    const TAccount& y = *b.Accounts().GetItem(i);
    EXPECT_EQ(x.Server, y.Server);
    EXPECT_EQ(x.Login, y.Login);
    EXPECT_EQ(x.Password(), y.Password());
    EXPECT_EQ(x.Connection, y.Connection);
    EXPECT_EQ(x.Port, y.Port);
    EXPECT_EQ(x.MaxSize, y.MaxSize);
    EXPECT_EQ(x.Enabled, y.Enabled);
    EXPECT_EQ(x.Flag, y.Flag);
  }
}

}  // namespace

TEST_F(LocalUserTest, AVersionOneFileLoadsAndSavesAsTheCurrentVersion) {
  const std::string folder = dir / "MailDB/bob/";
  ASSERT_TRUE(vcl::WriteFileAtomic(dir / "users.mfd", Head(0x00010000, 1) + Str("bob") + Str("pw") + Str(folder) +
                                                           '\0' + Head(0x00010000, 0) + Str("Bob B")));
  TLocalUsers users;
  ASSERT_TRUE(users.LoadFromFile(dir / "users.mfd").ok());
  ASSERT_EQ(users.Count(), 1);
  const TLocalUser& bob = *users.GetItem(0);
  EXPECT_EQ(bob.Mailbox(), "bob");
  EXPECT_EQ(bob.Password(), "pw");
  EXPECT_EQ(bob.MailBox().Folder(), folder);
  EXPECT_FALSE(bob.MailBox().SaveFiltered);
  EXPECT_EQ(bob.RealName(), "Bob B");
  EXPECT_EQ(bob.DisplayName(), "Bob B ( bob )");

  users.SaveToFile(dir / "users.mfd");
  EXPECT_EQ(Read("users.mfd").substr(0, 12), Head(0x00020000, 1));
  TLocalUsers back;
  ASSERT_TRUE(back.LoadFromFile(dir / "users.mfd").ok());
  ASSERT_EQ(back.Count(), 1);
  ExpectSameUser(*back.GetItem(0), bob);
}

TEST_F(LocalUserTest, AccountsAndFlagsRoundTripAndPasswordsAreNeverStoredReadably) {
  TLocalUsers users;
  TLocalUser* u = users.AddItem();
  u->SetMailbox("  alice  ");
  u->SetPassword(" local secret phrase ");
  u->SetRealName("Alice A");
  u->MailBox().SetFolder(dir / "MailDB/alice");
  u->MailBox().SaveFiltered = true;
  for (int i = 0; i < 3; ++i) {
    TAccount* a = u->Accounts().AddItem();
    a->Server = "pop" + std::to_string(i) + ".example.org";
    a->Login = "login" + std::to_string(i);
    a->SetPassword("remote secret phrase " + std::to_string(i));
    a->Connection = i == 1 ? "Provider" : "LAN";
    a->Port = 110 + i;
    a->MaxSize = 100 * i;
    a->Enabled = i != 2;
  }
  EXPECT_EQ(u->Mailbox(), "alice");
  EXPECT_EQ(u->Password(), "local secret phrase");
  EXPECT_EQ(u->MailBox().Folder(), dir / "MailDB/alice/");

  users.SaveToFile(dir / "users.mfd");
  const std::string bytes = Read("users.mfd");
  EXPECT_EQ(bytes.find("secret phrase"), std::string::npos);
  EXPECT_EQ(bytes.find(ScrambleStored("local secret phrase")), std::string::npos);
  EXPECT_EQ(bytes.find(ScrambleStored("remote secret phrase 0")), std::string::npos);
  TLocalUsers back;
  ASSERT_TRUE(back.LoadFromFile(dir / "users.mfd").ok());
  ExpectSameUser(*back.GetItem(0), *u);
}

TEST_F(LocalUserTest, PasswordsScrambledByTheOlderProgramStillRead) {
  const std::string account = Scr("LAN") + '\0' + Scr("remote") + Scr("rpw") + Scr("pop.example.org") + I32(110) +
                              I32(0) + '\1';
  ASSERT_TRUE(vcl::WriteFileAtomic(dir / "users.mfd", Head(0x00020000, 1) + Scr("carol") + Scr("cpw") +
                                                           Str("MailDB\\carol\\") + '\1' + Head(0x00020000, 1) +
                                                           account + Scr("Carol C")));
  TLocalUsers users;
  ASSERT_TRUE(users.LoadFromFile(dir / "users.mfd").ok());
  const TLocalUser& carol = *users.GetItem(0);
  EXPECT_EQ(carol.Password(), "cpw");
  EXPECT_EQ(carol.MailBox().Folder(), "MailDB\\carol\\");
  EXPECT_EQ(carol.MailBox().Path(), dir / "MailDB/carol/") << "relative folders lie in the program's folder";
  EXPECT_EQ(carol.Accounts().GetItem(0)->Password(), "rpw");
  EXPECT_EQ(carol.Accounts().GetItem(0)->Server, "pop.example.org");
  EXPECT_TRUE(carol.Accounts().GetItem(0)->Enabled);
}

TEST_F(LocalUserTest, ALostKeyLocksTheUserOutButKeepsTheStoredPassword) {
  TLocalUsers users;
  TLocalUser* u = users.AddItem();
  u->SetMailbox("dave");
  u->SetPassword("dpw");
  users.SaveToFile(dir / "users.mfd");
  const std::string before = Read("users.mfd");
  ASSERT_TRUE(vcl::DeleteFile(StoredSecretKeyPath()));

  TLocalUsers loaded;
  ASSERT_TRUE(loaded.LoadFromFile(dir / "users.mfd").ok());
  EXPECT_TRUE(loaded.GetItem(0)->PasswordUnreadable());
  EXPECT_EQ(loaded.Authenticate("dave", ""), nullptr);
  EXPECT_EQ(loaded.Authenticate("dave", "dpw"), nullptr);
  loaded.SaveToFile(dir / "users.mfd");
  EXPECT_EQ(Read("users.mfd"), before);
}

TEST_F(LocalUserTest, AuthenticationMatchesMailboxLooselyAndPasswordExactly) {
  TLocalUsers users;
  TLocalUser* bob = users.AddItem();
  bob->SetMailbox("Bob");
  bob->SetPassword("Secret");
  users.AddItem()->SetMailbox("nopass");
  TLocalUser* second = users.AddItem();
  second->SetMailbox("bob");
  second->SetPassword("other");

  const struct {
    const char* name;
    const char* password;
    const TLocalUser* expected;
  } cases[] = {
      {"Bob", "Secret", bob},  {"bOB ", "Secret", bob}, {" bob", "Secret", bob},  {"bob", "secret", nullptr},
      {"bob", "Secret ", nullptr}, {"bob", "other", nullptr}, {"nopass", "", nullptr}, {"nobody", "Secret", nullptr},
      {"Bob", "", nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(users.Authenticate(c.name, c.password), c.expected) << c.name << "/" << c.password;
  EXPECT_EQ(users.FindByMailbox(" BOB "), bob) << "the first match counts";
}

TEST_F(LocalUserTest, ADamagedUsersFileIsMovedAsideLoggedAndNeverDeleted) {
  ASSERT_TRUE(vcl::WriteFileAtomic(dir / "users.mfd", Head(0x00020000, 1) + Scr("bob") + Scr("pw") + Str("x/") +
                                                           '\0' + "VER"));  // nested block cut short
  TLogger logger(dir / "Logs");
  SetLogger(&logger);
  const TMfdLoadResult r = StartLocalUsers();
  EXPECT_EQ(r.status, TMfdLoad::Damaged);
  EXPECT_EQ(LocalUsers().Count(), 0);
  EndLocalUsers();  // saving the empty list deletes users.mfd, which is no longer the damaged file
  EXPECT_FALSE(vcl::FileExists(dir / "users.mfd"));
  EXPECT_TRUE(vcl::FileExists(dir / "users.mfd.damaged"));
  EXPECT_NE(Read("Logs/log.txt").find("Local users not loaded"), std::string::npos);
}

TEST_F(LocalUserTest, TheGlobalListLoadsAtStartAndSavesAtTheEnd) {
  {
    TLocalUsers users;
    users.AddItem()->SetMailbox("erin");
    users.SaveToFile(dir / "users.mfd");
  }
  ASSERT_TRUE(StartLocalUsers().ok());
  ASSERT_EQ(LocalUsers().Count(), 1);
  LocalUsers().AddItem()->SetMailbox("frank");
  EndLocalUsers();
  EXPECT_EQ(LocalUsers().Count(), 0);
  TLocalUsers back;
  ASSERT_TRUE(back.LoadFromFile(dir / "users.mfd").ok());
  EXPECT_EQ(back.Count(), 2);
}
