// The collector's windows on the headless display: the main window and its tray icon, options,
// the log window and the account and mail dialogs, with message boxes answered by a stand-in.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/vcl/tests/headless.h"

#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "mail/client/tests/peers.h"
#include "mail/collector/accountforms.h"
#include "mail/collector/mainform.h"
#include "mail/common/programfolder.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/shellapi.h"
#include "platform/ui/testing.h"
#include "platform/vcl/sysutils.h"
#include "platform/vcl/threads.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;
namespace ut = kv::ui::testing;

namespace {

// Records message boxes and answers them with the next answer (IDOK when none is left).
class Boxes : public kv::ui::DialogService {
 public:
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string& caption, UINT) override {
    shown.push_back(caption + ": " + text);
    if (answers.empty()) return IDOK;
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::vector<std::string> shown;
  std::vector<int> answers;
};

class CollectorForms : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(home.path());
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("KV_RAS_PHONEBOOK", (home / "rasphone.pbk").c_str(), 1);
    kv::ui::SetDialogService(&boxes);
  }
  void TearDown() override {
    ut::SetModalDriver(nullptr);
    kv::ui::SetDialogService(nullptr);
    ut::PumpMessages();
    vcl::TThread::CheckSynchronize();
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("KV_RAS_PHONEBOOK");
    SetProgramFolder("");
  }
  std::string Log() const { return mailtest::ReadAll(home / "Logs/log.txt"); }
  TempDir home;
  Boxes boxes;
};

// The lists the dialogs work on, loaded as the program loads them.
class UsersLoaded {
 public:
  UsersLoaded() { StartLocalUsers(); }
  ~UsersLoaded() { EndLocalUsers(); }
};

// A free port the options accept (1 to 32767), bound a moment ago by nobody else.
int FreeLowPort() {
  for (int port = 20000 + ::getpid() % 10000;; port = port >= 32767 ? 20000 : port + 1) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
}

TLocalUser* AddUser(const std::string& mailbox, bool saveFiltered, const TempDir& home) {
  std::unique_lock<std::shared_mutex> lock(LocalUsers().Guard());
  TLocalUser* u = LocalUsers().AddItem();
  u->SetMailbox(mailbox);
  u->SetRealName(mailbox + " name");
  u->SetPassword("pw");
  u->MailBox().SetFolder(home / ("MailDB/" + mailbox));
  u->MailBox().SaveFiltered = saveFiltered;
  return u;
}

}  // namespace

TEST_F(CollectorForms, MainWindowStartsInTheTrayAndComesBack) {
  const int port = mailtest::FreePort();
  vcl::TIniFile(home / "dedavid.ini").WriteInteger("POP3", "Port", port);
  TfrmMain::Arguments = {"/TRAY"};
  auto* main = new TfrmMain(vcl::Application());
  // The program's main form, as CreateForm makes it: the log window lives in its MDI client.
  vcl::Application()->SetMainForm(main);
  main->DoCreate();
  ASSERT_TRUE(main->InTray());
  EXPECT_FALSE(main->Visible());
  auto icons = kv::ui::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, "Postharbor");
  EXPECT_EQ(icons[0].owner, main->Handle());
  EXPECT_EQ(main->StatusBar->SimpleText(), "POP3: 127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(mailtest::Accepting(port));

  main->RestoreExecute();
  EXPECT_TRUE(main->Visible());
  EXPECT_FALSE(main->InTray());
  EXPECT_TRUE(kv::ui::TrayIcons().empty());
  SendMessageA(main->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(main->InTray()) << "minimising goes to the tray";
  EXPECT_FALSE(main->Visible());
  EXPECT_EQ(kv::ui::TrayIcons().size(), 1u);

  // The log window follows the log from its opening (the log was empty at the start); a second
  // "Logs" brings the same one forward.
  main->LogsClick();
  TfrmLog* log = main->LogWindow();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(GetParent(log->Handle()), main->ClientHandle()) << "inside the main window";
  main->LogsClick();
  EXPECT_EQ(main->LogWindow(), log);
  Logger()->LogText(lkInfo, lsMPOP, "shown in the window");
  log->TimerTimer();
  ASSERT_GT(log->List->Items().Count(), 0);
  EXPECT_TRUE(log->List->Items()[log->List->Items().Count() - 1].ends_with("shown in the window"));
  EXPECT_EQ(log->List->ItemIndex(), log->List->Items().Count() - 1);
  log->Close();
  vcl::TThread::CheckSynchronize();
  EXPECT_EQ(main->LogWindow(), nullptr) << "freed on close";

  TfrmMain::Arguments.clear();
  vcl::Application()->SetMainForm(nullptr);
  delete main;
  EXPECT_TRUE(kv::ui::TrayIcons().empty());
  EXPECT_FALSE(mailtest::Accepting(port));
  EXPECT_TRUE(Log().ends_with("Mail collector terminated due TERM signal\r\n"));
}

TEST_F(CollectorForms, OptionsRebindWithoutARestartAndAskBeforeLeavingLoopback) {
  EXPECT_FALSE(vcl::FileExists(home / "dedavid.ini"));
  const int first = mailtest::FreePort();
  vcl::TIniFile(home / "dedavid.ini").WriteInteger("POP3", "Port", first);
  auto* main = new TfrmMain(vcl::Application());
  main->DoCreate();
  const int port = FreeLowPort();
  main->Options = new TfrmOptions(main);
  TfrmOptions* options = main->Options;
  int calls = 0;
  ut::SetModalDriver([&](HWND modal) {
    if (modal != options->Handle() || calls++ > 0) return false;
    options->edPort->SetText(std::to_string(port));
    options->edInterval->SetText("3");
    options->btnStartup->Click();
    options->btnOk->Click();
    return true;
  });
  EXPECT_EQ(options->btnStartup->Caption(), "Load Postharbor at Windows Startup");
  main->EditOptionsExecute();
  ut::SetModalDriver(nullptr);
  EXPECT_NE(Log().find("POP3. Rebinding to interface(s): 127.0.0.1:" + std::to_string(port)), std::string::npos);
  EXPECT_TRUE(mailtest::Accepting(port));
  EXPECT_FALSE(mailtest::Accepting(first));
  EXPECT_EQ(main->Service().Collector().Interval, 3);
  EXPECT_EQ(vcl::TIniFile(home / "dedavid.ini").ReadInteger("RorirUDO", "Interval", 0), 3);
  EXPECT_TRUE(AutostartEntryExists());
  EXPECT_EQ(options->btnStartup->Caption(), "Do not Load Postharbor at Windows Startup");

  options->edPort->SetText("40000");
  EXPECT_FALSE(options->CheckOk()) << "beyond 32767";
  options->edPort->SetText("1111");
  options->edInterface->SetText("0.0.0.0");
  boxes.answers = {IDNO};
  boxes.shown.clear();
  EXPECT_FALSE(options->CheckOk());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].find("Other computers will reach the mailboxes"), std::string::npos);
  boxes.answers = {IDYES};
  EXPECT_TRUE(options->CheckOk());
  options->edInterface->SetText("127.0.0.1");
  boxes.shown.clear();
  EXPECT_TRUE(options->CheckOk());
  EXPECT_TRUE(boxes.shown.empty());
  delete main;
}

TEST_F(CollectorForms, AccountEditorProposesAndRefuses) {
  UsersLoaded users;
  {
    TAccountForm form(nullptr, "");
    form.edFullName->SetText("John Smith");
    form.FullNameChange();
    EXPECT_EQ(form.edMailBox->Text(), "JSmith");
    EXPECT_EQ(form.edMessageDir->Text(), home / "MailDB/JSmith/");
    EXPECT_FALSE(form.btnRemove->Enabled());
    form.edServer->SetText("pop.example.org");
    form.edLogin->SetText("john");
    form.edPassword->SetText("remote");
    form.AddButtonClick();
    ASSERT_EQ(form.lvAccounts->Items.size(), 1u);
    EXPECT_TRUE(form.btnRemove->Enabled());
    EXPECT_EQ(form.lvAccounts->Items[0]->SubItems[2], "True");
    EXPECT_EQ(form.lvAccounts->Items[0]->SubItems[3], "LAN");
    form.edLogin->SetText("john.smith");
    form.chkEnabled->SetChecked(false);
    form.ApplyButtonClick();
    EXPECT_EQ(form.lvAccounts->Items[0]->SubItems[0], "john.smith");
    EXPECT_EQ(form.lvAccounts->Items[0]->SubItems[2], "False");

    form.OKButtonClick();
    ASSERT_EQ(boxes.shown.size(), 1u) << "no password yet";
    EXPECT_EQ(form.ModalResult, vcl::mrNone);
    form.PendingPassword = "pw";
    form.OKButtonClick();
    EXPECT_EQ(form.ModalResult, vcl::mrOk);
  }
  ASSERT_EQ(LocalUsers().Count(), 1);
  EXPECT_EQ(LocalUsers().GetItem(0)->Accounts().GetItem(0)->Login, "john.smith");
  EXPECT_FALSE(LocalUsers().GetItem(0)->Accounts().GetItem(0)->Enabled);

  TAccountForm second(nullptr, "");
  second.edMailBox->SetText("jsmith");
  second.edMessageDir->SetText(home / "MailDB/other/");
  second.PendingPassword = "pw";
  boxes.shown.clear();
  second.OKButtonClick();
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"Program Information: Mailbox and/or real name is already in use."});
  EXPECT_EQ(second.ModalResult, vcl::mrNone);

  TAccountForm edit(nullptr, "JSmith");
  EXPECT_TRUE(edit.edMailBox->ReadOnly);
  EXPECT_EQ(edit.PendingPassword, "pw");
  ASSERT_EQ(edit.lvAccounts->Items.size(), 1u);
  edit.lvAccounts->SetSelected(edit.lvAccounts->Items[0].get());
  edit.AccountsChange();
  EXPECT_EQ(edit.edServer->Text(), "pop.example.org");
  EXPECT_FALSE(edit.chkEnabled->Checked());
  edit.RemoveButtonClick();
  EXPECT_FALSE(edit.btnApply->Enabled());

  TSetPasswordForm password(nullptr);
  password.edPassword->SetText("a");
  password.edConfirm->SetText("b");
  boxes.shown.clear();
  password.OKButtonClick();
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"Error: The password do not match !"});
  EXPECT_EQ(password.ModalResult, vcl::mrNone);
  password.edConfirm->SetText("a");
  password.OKButtonClick();
  EXPECT_EQ(password.ModalResult, vcl::mrOk);
}

// The proposals follow the full name only into fields the user has not edited, and a dialog
// opened from the editor (its language applied to every form) leaves what was typed alone.
TEST_F(CollectorForms, AccountEditorProposalsLeaveWhatTheUserTyped) {
  UsersLoaded users;
  TAccountForm form(vcl::Application(), "");
  form.edFullName->SetText("Carol Test");
  EXPECT_EQ(form.edMailBox->Text(), "CTest");
  EXPECT_EQ(form.edMessageDir->Text(), home / "MailDB/CTest/");
  form.edMailBox->SetText("carol");
  { TSetPasswordForm password(&form); }
  EXPECT_EQ(form.edMailBox->Text(), "carol") << "opening the password dialog";
  form.edFullName->SetText("Carol Tester");
  EXPECT_EQ(form.edMailBox->Text(), "carol");
  EXPECT_EQ(form.edMessageDir->Text(), home / "MailDB/carol/") << "the folder was not edited: it follows";
  form.edMessageDir->SetText(home / "Mail/carol/");
  form.edFullName->SetText("Carol");
  EXPECT_EQ(form.edMailBox->Text(), "carol");
  EXPECT_EQ(form.edMessageDir->Text(), home / "Mail/carol/");
  form.PendingPassword = "pw";
  form.OKButtonClick();
  ASSERT_EQ(form.ModalResult, vcl::mrOk) << (boxes.shown.empty() ? "" : boxes.shown.back());
  ASSERT_EQ(LocalUsers().Count(), 1);
  EXPECT_EQ(LocalUsers().GetItem(0)->Mailbox(), "carol");
}

TEST_F(CollectorForms, KeptMailOfTheSecondUserAndItsMoveToTheInBox) {
  UsersLoaded users;
  AddUser("ann", true, home);
  AddUser("ben", false, home);
  TLocalUser* cid = AddUser("cid", true, home);
  const std::string mixed =
      "From: a@b.test\r\nSubject: with file\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n"
      "--x\r\nContent-Type: text/plain\r\n\r\nhi\r\n--x--\r\n";
  ASSERT_TRUE(cid->MailBox().StoreMessage(mixed, true));
  ASSERT_TRUE(cid->MailBox().StoreMessage("From: c@d.test\r\nSubject: plain\r\n\r\nx\r\n", true));

  TAccountsListDeletedForm list(nullptr);
  ASSERT_EQ(list.ListBox->Items().Count(), 2) << "only users keeping filtered mail";
  list.ListBox->SetItemIndex(1);
  list.btnOkClick();
  ASSERT_NE(list.Opened, nullptr);
  TDeletedMailForm& mail = *list.Opened;
  EXPECT_EQ(mail.Mailbox(), "cid");
  ASSERT_EQ(mail.DeletedList->Items.size(), 2u);
  EXPECT_EQ(mail.DeletedList->Items[0]->ImageIndex, 0) << "attachment mark";
  EXPECT_EQ(mail.DeletedList->Items[1]->ImageIndex, -1);
  EXPECT_EQ(mail.DeletedList->Items[0]->SubItems[2], "with file");
  EXPECT_TRUE(mail.btnDeleteAll->Enabled());

  mail.DeletedList->SetSelected(mail.DeletedList->Items[0].get());
  mail.ToInBoxExecute();
  EXPECT_EQ(mailtest::ReadAll(home / ("MailDB/cid/" + MessageFileName(1))), mixed);
  ASSERT_EQ(mail.DeletedList->Items.size(), 1u);

  boxes.answers = {IDNO};
  mail.DeleteAllExecute();
  EXPECT_EQ(mail.DeletedList->Items.size(), 1u);
  EXPECT_EQ(boxes.shown.back(), "Delete ALL message ?: Are you sure?");
  boxes.answers = {IDYES};
  mail.DeleteAllExecute();
  EXPECT_TRUE(mail.DeletedList->Items.empty());
  EXPECT_FALSE(mail.btnToInBox->Enabled());
  EXPECT_TRUE(vcl::FindFiles(home / "MailDB/cid/Deleted", "*.msg").empty());
}

TEST_F(CollectorForms, FolderDialogsNewFolder) {
  ASSERT_TRUE(vcl::WriteFileAtomic(home / "plain", "x"));
  // The picker's "New Folder", then OK in the name dialog.
  int step = 0;
  ut::SetModalDriver([&step](HWND modal) {
    ++step;
    if (HWND button = GetDlgItem(modal, 0x3F00); button && step == 1) {
      ut::Click(button, 3, 3);
      return true;
    }
    if (step == 2) {
      ut::TypeKey(VK_RETURN);
      return true;
    }
    return false;
  });
  std::string path = home / "plain";
  EXPECT_FALSE(ChooseFolder(nullptr, "t", path)) << "cancelled after the error";
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"Error: Can't create folder"});
  EXPECT_GE(step, 3) << "the dialog stayed after the error";

  step = 0;
  boxes.shown.clear();
  path = home.Path();
  ASSERT_TRUE(ChooseFolder(nullptr, "t", path));
  EXPECT_EQ(path, home / "New Folder");
  EXPECT_TRUE(vcl::DirectoryExists(home / "New Folder"));
  EXPECT_TRUE(boxes.shown.empty());
}
