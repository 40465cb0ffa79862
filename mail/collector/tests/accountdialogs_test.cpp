#include "mail/collector/accountdialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mail/common/clienttables.h"
#include "mail/common/codedecode.h"
#include "mail/common/connections.h"
#include "mail/common/programfolder.h"
#include "mail/common/storedsecret.h"
#include "platform/vcl/dbclient.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;

namespace {

class AccountDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(home.path());
    StartLocalUsers();
  }
  void TearDown() override {
    EndLocalUsers();
    SetProgramFolder("");
  }
  TAccountEditorValues NewUser(const std::string& fullName, const std::string& mailbox) {
    TAccountEditorValues v;
    v.FullName = fullName;
    v.Mailbox = mailbox;
    v.MessageFolder = ProposeMessageFolder(mailbox);
    v.Password = "pw";
    return v;
  }
  // users.mfd as the next start reads it.
  int StoredUsers() {
    TLocalUsers list;
    EXPECT_TRUE(list.LoadFromFile(home / "users.mfd").ok());
    return list.Count();
  }
  TempDir home;
};

}  // namespace

TEST_F(AccountDialogsTest, ProposalsAndSafeNames) {
  EXPECT_EQ(ProposeMailbox("John Smith"), "JSmith");
  EXPECT_EQ(ProposeMailbox("Anna Maria Weber"), "AWeber");
  EXPECT_EQ(ProposeMailbox("Cher"), "C");
  EXPECT_EQ(ProposeMailbox(""), "");
  EXPECT_EQ(ProposeMessageFolder("JSmith"), home / "MailDB/JSmith/");
  for (const char* good : {"JSmith", "john.smith", "a b", "Jürgen"}) EXPECT_TRUE(IsSafeFolderName(good)) << good;
  for (const char* bad : {"", " ", "..", "a/b", "a\\b", "x..y", "tab\tname", "."}) EXPECT_FALSE(IsSafeFolderName(bad)) << bad;
}

TEST_F(AccountDialogsTest, EditorChecksAndSavesUsers) {
  struct Case {
    std::string mailbox, password, folder;
    std::string key;
  } refused[] = {
      {"", "pw", "x", "AccountForm.Mailbox_value_is_missing"},
      {"../evil", "pw", "x", "AccountForm.Mailbox_value_is_missing"},
      {"ok", " ", "x", "AccountForm.Password_missing"},
      {"ok", "pw", "  ", "AccountForm.Mail_directory_invalid"},
  };
  for (const auto& c : refused) {
    TAccountEditorValues v = NewUser("N", c.mailbox);
    v.Password = c.password;
    v.MessageFolder = c.folder;
    const auto message = SaveAccountEditor(v);
    ASSERT_TRUE(message.has_value()) << c.mailbox;
    EXPECT_EQ(message->Key, c.key);
  }
  EXPECT_EQ(SaveAccountEditor(NewUser("N", ""))->Text, "Mailbox value is missing or contains invalid characters.");
  EXPECT_EQ(LocalUsers().Count(), 0);

  TAccountEditorValues john = NewUser("John Smith", "JSmith");
  john.SaveFiltered = true;
  john.Accounts = {{"pop.example.org", "john", "remote", true, "LAN", 110, 0},
                   {"pop.other.org", "js", "other", false, "Modem", 995, 100}};
  ASSERT_FALSE(SaveAccountEditor(john).has_value());
  EXPECT_TRUE(vcl::DirectoryExists(home / "MailDB/JSmith"));
  const auto again = SaveAccountEditor(NewUser("Jim Smith", "jsmith"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Text, "Mailbox and/or real name is already in use.");
  EXPECT_FALSE(vcl::DirectoryExists(home / "MailDB/jsmith")) << "nothing is made for a refused user";
  EXPECT_EQ(StoredUsers(), 1);

  TAccountEditorValues edit;
  ASSERT_TRUE(LoadAccountEditor("jsmith", edit));
  EXPECT_FALSE(edit.NewMode);
  EXPECT_EQ(edit.Password, "pw");
  ASSERT_EQ(edit.Accounts.size(), 2u);
  EXPECT_EQ(edit.Accounts[1].Connection, "Modem");
  EXPECT_FALSE(edit.Accounts[1].Enabled);
  EXPECT_EQ(edit.Accounts[1].MaxSize, 100);
  edit.Accounts.erase(edit.Accounts.begin());
  edit.FullName = "John Q. Smith";
  ASSERT_FALSE(SaveAccountEditor(edit).has_value());
  ASSERT_EQ(LocalUsers().Count(), 1);
  const TLocalUser* user = LocalUsers().GetItem(0);
  EXPECT_EQ(user->RealName(), "John Q. Smith");
  ASSERT_EQ(user->Accounts().Count(), 1);
  EXPECT_EQ(user->Accounts().GetItem(0)->Server, "pop.other.org");
  EXPECT_TRUE(user->MailBox().SaveFiltered);

  EXPECT_FALSE(CheckNewPassword("a", "a").has_value());
  EXPECT_EQ(CheckNewPassword("a", "b")->Text, "The password do not match !");
}

TEST_F(AccountDialogsTest, ExportHoldsPasswordsOnlyWhenAskedAndImportsAppend) {
  TAccountEditorValues v = NewUser("Ann", "ann");
  v.Password = "local secret";
  v.Accounts = {{"pop.example.org", "ann", "remote secret", true, "LAN", 110, 0}};
  ASSERT_FALSE(SaveAccountEditor(v).has_value());
  std::string stored;
  ASSERT_TRUE(vcl::ReadFileBytes(home / "users.mfd", stored));

  ExportUsers(home / "without.mfe", false);
  ExportUsers(home / "with.mfe", true);
  for (const auto& [file, passwords] : {std::pair{"without.mfe", false}, std::pair{"with.mfe", true}}) {
    TLocalUsers list;
    ASSERT_TRUE(list.LoadFromFile(home / file).ok());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0)->Password(), passwords ? "local secret" : "") << file;
    EXPECT_EQ(list.GetItem(0)->Accounts().GetItem(0)->Password(), passwords ? "remote secret" : "") << file;
  }
  // Readable on a machine without this one's key.
  ASSERT_TRUE(vcl::DeleteFile(StoredSecretKeyPath()));
  {
    TLocalUsers list;
    ASSERT_TRUE(list.LoadFromFile(home / "with.mfe").ok());
    EXPECT_EQ(list.GetItem(0)->Password(), "local secret");
  }

  std::string error;
  EXPECT_EQ(ImportUsers(home / "with.mfe", error), 1);
  EXPECT_EQ(ImportUsers(home / "with.mfe", error), 1);
  EXPECT_EQ(LocalUsers().Count(), 3) << "the same users again";
  EXPECT_EQ(LocalUsers().GetItem(2)->Accounts().GetItem(0)->Password(), "remote secret");
  EXPECT_EQ(StoredUsers(), 3);
  std::string sealedNow;
  ASSERT_TRUE(vcl::ReadFileBytes(home / "users.mfd", sealedNow));
  EXPECT_EQ(sealedNow.find("remote secret"), std::string::npos) << "users.mfd keeps them sealed";

  ASSERT_TRUE(vcl::WriteFileAtomic(home / "broken.mfe", "not a list"));
  EXPECT_EQ(ImportUsers(home / "broken.mfe", error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(LocalUsers().Count(), 3);
}

TEST_F(AccountDialogsTest, ImportFromTheClientsFolder) {
  TempDir client;
  vcl::TClientDataSet identities(nullptr), accounts(nullptr);
  DefineIdentitiesTable(identities);
  identities.CreateDataSet();
  const auto identity = [&identities](const std::string& name, const std::string& password) {
    identities.Append();
    identities.FieldByName("username")->SetAsString(name);
    identities.FieldByName("password")->SetAsString(password);
    identities.Post();
    return identities.FieldByName("id")->AsInteger();
  };
  // One password sealed (under the key of the shared program folder), one in the older coded form.
  const int alice = identity("alice", SealStoredPassword("alice pw"));
  const int bob = identity("bob", CodeStoredPassword("\x03" "bob pw", "bob", true));
  identity("../escape", "");
  identities.SaveToFile(client / "identities.dat");
  DefineAccountsTable(accounts);
  accounts.CreateDataSet();
  const auto account = [&accounts](int identity, const std::string& host, const std::string& login, const std::string& pw) {
    accounts.Append();
    accounts.FieldByName("identity")->SetAsInteger(identity);
    accounts.FieldByName("host")->SetAsString(host);
    accounts.FieldByName("login")->SetAsString(login);
    accounts.FieldByName("password")->SetAsString(pw);
    accounts.FieldByName("port")->SetAsInteger(1110);
    accounts.FieldByName("description")->SetAsString(host);
    accounts.FieldByName("proto")->SetAsString("POP3");
    accounts.FieldByName("authtype")->SetAsString("USER");
    accounts.FieldByName("email")->SetAsString(login + "@" + host);
    accounts.Post();
  };
  account(bob, "pop.b.test", "bobby", CodeStoredPassword("\x03" "remote b", "bobby", true));
  account(alice, "pop.a.test", "ali", SealStoredPassword("remote a"));
  account(bob, "imap.b.test", "bob2", "");
  accounts.SaveToFile(client / "accounts.dat");

  EXPECT_FALSE(ImportFromClient(home.Path()).Found);
  const TClientImport r = ImportFromClient(client.Path());
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Users, 2);
  EXPECT_EQ(r.Accounts, 3);
  EXPECT_EQ(r.Refused, std::vector<std::string>{"../escape"});
  ASSERT_EQ(LocalUsers().Count(), 2);
  const TLocalUser* a = LocalUsers().GetItem(0);
  const TLocalUser* b = LocalUsers().GetItem(1);
  EXPECT_EQ(a->Mailbox(), "alice");
  EXPECT_EQ(a->Password(), "alice pw");
  EXPECT_EQ(b->Password(), "bob pw");
  EXPECT_EQ(b->MailBox().Path(), home / "MailDB/bob/");
  EXPECT_TRUE(vcl::DirectoryExists(home / "MailDB/bob"));
  ASSERT_EQ(b->Accounts().Count(), 2);
  EXPECT_EQ(b->Accounts().GetItem(0)->Password(), "remote b");
  EXPECT_EQ(b->Accounts().GetItem(0)->Port, 1110);
  EXPECT_TRUE(b->Accounts().GetItem(0)->Enabled);
  EXPECT_EQ(b->Accounts().GetItem(0)->Connection, "LAN");
  EXPECT_EQ(a->Accounts().GetItem(0)->Password(), "remote a");
  EXPECT_EQ(StoredUsers(), 2);
  ImportFromClient(client.Path());
  EXPECT_EQ(LocalUsers().Count(), 4) << "imported again as further users";
}

TEST_F(AccountDialogsTest, KeptFilteredMailIsListedAndMovedToTheInBox) {
  TLocalUser* user = LocalUsers().AddItem();
  user->SetMailbox("ann");
  user->MailBox().SetFolder(home / "MailDB/ann");
  const std::string mixed =
      "From: \"Shop\" <shop@example.org>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\nDate: Wed, 16 Dec 2026 05:00:00 +0100\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
      "hi\r\n--b\r\nContent-Type: application/pdf\r\n\r\nJVBE\r\n--b--\r\n";
  ASSERT_TRUE(user->MailBox().StoreMessage(mixed, true));
  ASSERT_TRUE(user->MailBox().StoreMessage("From: x@y.test\r\nSubject: plain\r\n\r\nbody\r\n", true));
  const std::vector<TDeletedMail> list = ListDeletedMail(*user);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].Attachment);
  EXPECT_FALSE(list[1].Attachment);
  EXPECT_EQ(list[0].Subject, "Grüße");
  EXPECT_EQ(list[0].From, "\"Shop\" <shop@example.org>");
  EXPECT_EQ(list[0].Date, LocalDateText(1797393600));
  EXPECT_EQ(list[1].Date, "");
  EXPECT_EQ(list[0].Path, home / ("MailDB/ann/Deleted/" + MessageFileName(1)));

  ASSERT_TRUE(MoveToInBox(*user, list[0].Path));
  EXPECT_FALSE(vcl::FileExists(list[0].Path));
  std::string moved;
  ASSERT_TRUE(vcl::ReadFileBytes(home / ("MailDB/ann/" + MessageFileName(1)), moved));
  EXPECT_EQ(moved, mixed);
  EXPECT_EQ(ListDeletedMail(*user).size(), 1u);
  EXPECT_FALSE(MoveToInBox(*user, list[0].Path)) << "gone already";
}

TEST_F(AccountDialogsTest, NewFolderOfTheFolderDialog) {
  EXPECT_EQ(CreateNewFolder(home.Path(), "New Folder"), home / "New Folder");
  EXPECT_TRUE(vcl::DirectoryExists(home / "New Folder"));
  EXPECT_EQ(CreateNewFolder(home.path(), "a/b"), home / "a/b");
  ASSERT_TRUE(vcl::WriteFileAtomic(home / "file", "x"));
  EXPECT_FALSE(CreateNewFolder(home / "file", "New Folder").has_value());
}
