#include "mail/client/datamodule.h"

#include <gtest/gtest.h>

#include <memory>

#include "mail/common/clienttables.h"
#include "mail/common/codedecode.h"
#include "mail/common/programfolder.h"
#include "mail/common/storedsecret.h"
#include "platform/vcl/inifiles.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;
using vcl::TClientDataSet;
using vcl::TVariant;

namespace {

class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramFolder(dir.Path()); }
  void TearDown() override {
    dm.reset();
    SetProgramFolder("");
  }
  void Open() {
    dm.reset();
    dm = std::make_unique<TDM>(dir.Path() + "/", [this](std::string_view key, std::string_view) { messages.emplace_back(key); });
  }
  // Writes identities.dat as an older program did (passwords as given).
  void WriteIdentities(const std::vector<std::pair<std::string, std::string>>& rows, int autoLogin = 0) {
    TClientDataSet t(nullptr);
    DefineIdentitiesTable(t);
    t.CreateDataSet();
    int n = 0;
    for (const auto& [name, pw] : rows) {
      t.Append();
      t.FieldByName("username")->SetAsString(name);
      t.FieldByName("password")->SetAsString(pw);
      t.FieldByName("AutoLogin")->SetAsBoolean(++n == autoLogin);
      t.Post();
    }
    t.SaveToFile(dir.File("identities.dat"));
  }
  void AddAccount(int identity, const std::string& login, const std::string& password) {
    ASSERT_TRUE(dm->cdsIdentities.Locate("id", {TVariant(std::int64_t{identity})}));
    dm->AddAccount();
    dm->cdsAccounts.FieldByName("login")->SetAsString(login);
    dm->cdsAccounts.FieldByName("email")->SetAsString(login + "@x.test");
    dm->cdsAccounts.FieldByName("password")->SetAsString(password);
    dm->ApplyAcc();
  }

  TempDir dir;
  std::unique_ptr<TDM> dm;
  std::vector<std::string> messages;
};

}  // namespace

TEST_F(DataModuleTest, AccountFilesOfAnotherLayoutAreSetAside) {
  struct Case {
    const char* what;
    std::function<void(std::vector<vcl::TFieldDef>&)> change;
  } cases[] = {
      {"a field more", [](auto& f) { f.push_back({"extra", vcl::TFieldType::ftInteger, 0, false, ""}); }},
      {"a field less", [](auto& f) { f.pop_back(); }},
      {"two swapped", [](auto& f) { std::swap(f[3], f[4]); }},
  };
  for (const auto& c : cases) {
    TClientDataSet t(nullptr);
    DefineAccountsTable(t);
    c.change(t.FieldDefs);
    t.IndexDefs.clear();
    t.CreateDataSet();
    t.Append();
    t.FieldByName("description")->SetAsString("kept");
    t.FieldByName("port")->SetAsInteger(110);
    t.FieldByName("proto")->SetAsString("POP3");
    t.FieldByName("login")->SetAsString("l");
    t.FieldByName("authtype")->SetAsString("Login");
    t.FieldByName("email")->SetAsString("e@x.test");
    t.FieldByName("identity")->SetAsInteger(1);
    t.Post();
    t.SaveToFile(dir.File("accounts.dat"));
    std::string bytes;
    ASSERT_TRUE(vcl::ReadFileBytes(dir.File("accounts.dat"), bytes));
    WriteIdentities({{"u", ""}});
    Open();
    dm->cdsAccounts.SetMasterSource(nullptr);
    EXPECT_EQ(dm->cdsAccounts.RecordCount(), 0) << c.what;
    std::string kept;
    ASSERT_TRUE(vcl::ReadFileBytes(dir.File("accounts.dat.bak"), kept)) << c.what;
    EXPECT_EQ(kept, bytes) << c.what;
    dm.reset();
    TClientDataSet check(nullptr);
    check.LoadFromFile(dir.File("accounts.dat"));  // an empty file of the current layout
    EXPECT_EQ(check.FieldCount(), 16);
    vcl::DeleteFile(dir.File("accounts.dat.bak"));
  }
}

TEST_F(DataModuleTest, TimerIntervalFromMiscIni) {
  struct Case {
    const char* minuts;
    const char* hours;
    std::int64_t interval;
  } cases[] = {{"0", "0", 0}, {"30", "1", 5'400'000}, {nullptr, nullptr, 300'000}, {"x", "2", 7'200'000}};
  for (const auto& c : cases) {
    vcl::DeleteFile(dir.File("misc.ini"));
    vcl::TIniFile ini(dir.File("misc.ini"));
    if (c.minuts) ini.WriteString("timer", "minuts", c.minuts);
    if (c.hours) ini.WriteString("timer", "hours", c.hours);
    ini.WriteBool("timer", "enable", true);
    Open();
    EXPECT_EQ(dm->TimerInterval(), c.interval) << (c.minuts ? c.minuts : "default");
    EXPECT_EQ(dm->TimerRunning(), c.interval > 0);
  }
  EXPECT_TRUE(dm->Misc.BuiltSMTPServer);
  EXPECT_FALSE(dm->Misc.DialupEnabled);
}

TEST_F(DataModuleTest, FriendsAndBlackList) {
  Open();
  for (const char* f : {"bob@x.test"}) {
    dm->AddFriends();
    dm->cdsFriends.FieldByName("name")->SetAsString(f);
    dm->cdsFriends.Post();
  }
  dm->AddBlackList();
  dm->cdsBlackList.FieldByName("name")->SetAsString("x.test");
  dm->cdsBlackList.Post();
  EXPECT_TRUE(dm->IsBlackListed("Bob <bob@X.TEST>"));
  EXPECT_FALSE(dm->IsBlackListed("Bob <bob@y.test>"));
  struct Case {
    const char* from;
    bool isFriend;
  } cases[] = {{"Bob <BOB@x.test>", true}, {"bob@x.test", true}, {" bob@x.test ", true},
               {"Bob <bob@x.test.evil>", false}, {"alice.bob@x.test", false}, {"Bob <>", false}};
  for (const auto& c : cases) EXPECT_EQ(dm->IsFriend(c.from), c.isFriend) << c.from;
  EXPECT_FALSE(dm->IsNewForList(dm->cdsFriends, "BOB@X.TEST"));
  EXPECT_TRUE(dm->IsNewForList(dm->cdsBlackList, "y.test"));

  // A blank name is refused with a message; the row stays for the user.
  dm->AddFriends();
  dm->cdsFriends.FieldByName("name")->SetAsString("  ");
  dm->cdsFriends.Post();
  EXPECT_EQ(messages, (std::vector<std::string>{"FriendsFrame.EmptyQuestion"}));
  EXPECT_EQ(dm->cdsFriends.State(), vcl::TDataSetState::dsInsert);
  dm->cdsFriends.Cancel();
  EXPECT_TRUE(dm->FriendsRemoveEnabled());
  dm->SetIdle(false);
  EXPECT_FALSE(dm->FriendsRemoveEnabled());
  dm->SetIdle(true);
  EXPECT_TRUE(dm->StopRequested());
  Open();  // written after the post
  EXPECT_EQ(dm->cdsFriends.RecordCount(), 1);
  EXPECT_EQ(dm->cdsBlackList.RecordCount(), 1);
}

TEST_F(DataModuleTest, OlderPasswordsAreSealedAndStillLogIn) {
  std::string coded = CodeStoredPassword(std::string(1, kPasswordPlainMarker) + "geheim", "carol", true);
  WriteIdentities({{"alice", "plainpw"}, {"carol", coded}, {"dave", ""}});
  Open();
  for (dm->cdsIdentities.First(); !dm->cdsIdentities.Eof(); dm->cdsIdentities.Next()) {
    std::string stored = dm->cdsIdentities.FieldByName("password")->AsString();
    EXPECT_TRUE(stored.empty() || IsSealedPassword(stored));
  }
  dm.reset();
  TClientDataSet raw(nullptr);
  raw.LoadFromFile(dir.File("identities.dat"));
  EXPECT_TRUE(IsSealedPassword(raw.FieldByName("password")->AsString()));  // on disk too
  Open();
  struct Case {
    const char* user;
    const char* typed;
    bool ok;
  } cases[] = {{"alice", "plainpw", true}, {"alice", "PLAINPW", false}, {"carol", "geheim", true},
               {"dave", "", true},         {"dave", "x", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(dm->cdsIdentities.Locate("username", {TVariant(std::string(c.user))}));
    EXPECT_EQ(dm->CheckIdentityPassword(c.typed), c.ok) << c.user << " / " << c.typed;
  }
  // Too long for the field's plain limit: refused, the old password stays.
  ASSERT_TRUE(dm->cdsIdentities.Locate("username", {TVariant(std::string("alice"))}));
  EXPECT_THROW(dm->ChangePassword(std::string(20, 'p')), vcl::EDatabaseError);
  dm->ChangePassword("   ");
  EXPECT_TRUE(dm->CheckIdentityPassword("plainpw"));
  dm->ChangePassword(std::string(19, 'p'));
  EXPECT_TRUE(dm->CheckIdentityPassword(std::string(19, 'p')));
  std::string cyrillic;
  for (int i = 0; i < 19; ++i) cyrillic += "Ж";
  dm->ChangePassword(cyrillic);  // 19 characters, 38 bytes
  EXPECT_TRUE(dm->CheckIdentityPassword(cyrillic));
}

TEST_F(DataModuleTest, CodedAccountPasswordWhoseLoginChanges) {
  WriteIdentities({{"u", ""}});
  Open();
  AddAccount(1, "old", "pw");
  // An older file: the account holds a coded password keyed by "old".
  dm->cdsAccounts.Edit();
  dm->cdsAccounts.FieldByName("password")->SetAsString("");
  dm->cdsAccounts.Post();
  dm.reset();
  {
    TClientDataSet t(nullptr);
    t.LoadFromFile(dir.File("accounts.dat"));
    t.First();
    t.Edit();
    t.FieldByName("password")->SetAsString(CodeStoredPassword("\x03secret", "old", true));
    t.Post();
    t.SaveToFile(dir.File("accounts.dat"));
  }
  TClientDataSet t(nullptr);
  t.LoadFromFile(dir.File("accounts.dat"));
  EXPECT_EQ(OpenAnyStoredPassword(t.FieldByName("password")->AsString(), "old"), "secret");
  Open();  // the start seals it, keyed by the stored login
  ASSERT_TRUE(dm->cdsIdentities.Locate("id", {TVariant(std::int64_t{1})}));
  EXPECT_EQ(dm->PlainPassword(dm->cdsAccounts, "password", "login"), "secret");
  dm->cdsAccounts.Edit();
  dm->cdsAccounts.FieldByName("login")->SetAsString("new");
  dm->cdsAccounts.Post();
  EXPECT_EQ(dm->PlainPassword(dm->cdsAccounts, "password", "login"), "secret");

  // A coded value met while the login changes in the same edit: decoded with the old login.
  dm->cdsAccounts.Edit();
  dm->cdsAccounts.FieldByName("password")->SetAsString(CodeStoredPassword("\x03other", "new", true));
  dm->cdsAccounts.FieldByName("login")->SetAsString("newer");
  dm->cdsAccounts.Post();
  EXPECT_EQ(dm->PlainPassword(dm->cdsAccounts, "password", "login"), "other");
}

TEST_F(DataModuleTest, AccountsBelongToTheirIdentity) {
  Open();
  dm->NewIdentity("a", "pa");
  dm->NewIdentity("b", "");
  AddAccount(1, "a1", "x");
  AddAccount(1, "a2", "y");
  AddAccount(2, "b1", "z");
  EXPECT_EQ(dm->cdsAccounts.FieldByName("identity")->AsInteger(), 2);
  EXPECT_EQ(dm->cdsAccounts.FieldByName("proto")->AsString(), "POP3");
  EXPECT_EQ(dm->cdsAccounts.FieldByName("description")->AsString(), "<New account>");
  ASSERT_TRUE(dm->cdsIdentities.Locate("id", {TVariant(std::int64_t{1})}));
  EXPECT_EQ(dm->cdsAccounts.RecordCount(), 2);
  EXPECT_TRUE(dm->DeleteAccountEnabled());

  // A required field left empty: message, the row stays in edit.
  dm->AddAccount();
  dm->ApplyAcc();
  EXPECT_EQ(messages, (std::vector<std::string>{"AccountError"}));
  EXPECT_TRUE(dm->ApplyAccEnabled());
  EXPECT_FALSE(dm->TestEnabled());
  dm->cdsAccounts.Cancel();

  dm->DeleteIdentity();  // "a" with its two accounts
  Open();
  dm->cdsAccounts.SetMasterSource(nullptr);
  EXPECT_EQ(dm->cdsAccounts.RecordCount(), 1);
  EXPECT_EQ(dm->cdsAccounts.FieldByName("login")->AsString(), "b1");
  EXPECT_EQ(dm->cdsIdentities.RecordCount(), 1);
}

TEST_F(DataModuleTest, LoginDefaultAndAutoLoginMarks) {
  Open();
  EXPECT_TRUE(dm->LoginRefused);
  EXPECT_FALSE(dm->DeleteIdentityEnabled());
  EXPECT_TRUE(dm->BeginLogin());  // no identities: the window is needed
  dm->NewIdentity("first", "pw");
  dm->EndLogin(true);  // "New identity" closes the window with OK
  EXPECT_EQ(dm->CurrentIdentityName, "first");
  EXPECT_FALSE(dm->LoginRefused);
  EXPECT_TRUE(dm->cdsIdentities.FieldByName("default")->AsBoolean());
  dm->NewIdentity("second", "");
  EXPECT_TRUE(dm->DefaultIdentityEnabled());
  dm->DefaultIdentity();
  auto flag = [&](const char* user, const char* field) {
    return std::get<std::int64_t>(dm->cdsIdentities.Lookup("username", {TVariant(std::string(user))}, field)) != 0;
  };
  EXPECT_FALSE(flag("first", "default"));
  EXPECT_TRUE(flag("second", "default"));
  dm->AutoLogin();
  EXPECT_TRUE(flag("second", "AutoLogin"));
  dm->cdsIdentities.First();
  dm->AutoLogin();
  EXPECT_TRUE(flag("first", "AutoLogin"));
  EXPECT_FALSE(flag("second", "AutoLogin"));
  dm->AutoLogin();
  EXPECT_FALSE(flag("first", "AutoLogin"));
  dm->cdsIdentities.Last();
  dm->AutoLogin();
  Open();
  EXPECT_TRUE(dm->AutoLoginFound);
  EXPECT_FALSE(dm->BeginLogin());
  EXPECT_EQ(dm->CurrentIdentityName, "second");
  EXPECT_NE(dm->StatusCaption(0).find("User: second"), std::string::npos);
  dm->ChangeIdentities();
  dm->EndLogin(false);  // Exit
  EXPECT_TRUE(dm->LoginRefused);

  TLoginAttempts attempts;
  EXPECT_EQ(attempts.Try(false), TLoginAttempts::TryAgain);
  EXPECT_EQ(attempts.Try(false), TLoginAttempts::TryAgain);
  EXPECT_EQ(attempts.Try(false), TLoginAttempts::TryAgain);
  EXPECT_EQ(attempts.Try(false), TLoginAttempts::Exit);
  attempts.Reset();
  EXPECT_EQ(attempts.Try(true), TLoginAttempts::Accepted);
}

TEST_F(DataModuleTest, BoxesSortByEveryShownField) {
  Open();
  auto add = [&](vcl::TClientDataSet& box, const char* from, int size) {
    box.Append();
    box.FieldByName("from")->SetAsString(from);
    box.FieldByName("size")->SetAsInteger(size);
    box.Post();
  };
  add(dm->cdsInBox, "b", 10);
  add(dm->cdsInBox, "a", 30);
  add(dm->cdsInBox, "c", 20);
  EXPECT_FALSE(dm->cdsInBox.FieldByName("Selected")->AsBoolean());
  EXPECT_EQ(dm->cdsInBox.IndexName(), "id_asc");
  struct Case {
    const char* index;
    std::string order;
  } cases[] = {{"id_asc", "bac"}, {"id_desc", "cab"}, {"from_asc", "abc"}, {"size_desc", "acb"}};
  for (const auto& c : cases) {
    dm->cdsInBox.SetIndexName(c.index);
    std::string order;
    for (dm->cdsInBox.First(); !dm->cdsInBox.Eof(); dm->cdsInBox.Next()) order += dm->cdsInBox.FieldByName("from")->AsString();
    EXPECT_EQ(order, c.order) << c.index;
  }
  add(dm->cdsDelBox, "x", 1);
  EXPECT_EQ(dm->cdsDelBox.FieldByName("idaction")->AsInteger(), 0);
  EXPECT_TRUE(dm->cdsDelBox.FieldByName("Selected")->IsNull());
  dm->cdsDelBox.SetIndexName("Prichina_desc");
  EXPECT_TRUE(vcl::FindFiles(dir.Path(), "*box*").empty());  // memory only
}
