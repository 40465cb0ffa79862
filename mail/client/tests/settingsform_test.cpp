// The settings window driven headless through its controls and handlers.
#include "mail/client/settingsform.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "mail/client/clientutils.h"
#include "mail/client/complaints.h"
#include "mail/client/identityforms.h"
#include "mail/common/connections.h"
#include "platform/net/ras.h"
#include "mail/client/tests/formdriver.h"
#include "mail/client/tests/mailcycle_peers.h"
#include "mail/common/programfolder.h"
#include "mail/common/storedsecret.h"
#include "platform/vcl/inifiles.h"
#include "platform/vcl/threads.h"
#include "testing/tempdir.h"

using namespace mail;
using namespace vcl;

namespace {

class SettingsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    std::ofstream(dir.File("misc.ini")) << "[MailPrograms]\nKVTEST-NO-SUCH-PROGRAM.EXE=Nobody\n";
    StartClientUtilities([] { return std::string("192.0.2.10"); });
    Open();
  }
  void TearDown() override {
    Close();
    kv::ui::testing::PumpMessages();
    vcl::TThread::CheckSynchronize();
    EndClientUtilities();
    ::unsetenv("XDG_CONFIG_HOME");
    SetProgramFolder("");
  }
  void Open() {
    dm = std::make_unique<TDM>(dir.path(), [this](std::string_view key, std::string_view text) {
      messages.push_back(std::string(key) + ": " + std::string(text));
    });
    if (dm->cdsIdentities.IsEmpty()) dm->NewIdentity("me", "");
    dm->EndLogin(true);
    form = new TSettingsForm(nullptr, *dm);
    form->FormShow();
  }
  void Close() {
    delete form;
    form = nullptr;
    dm.reset();
  }
  // What a click on a protocol tab does: asks, then changes.
  bool ChooseProtocol(int page) {
    bool allow = true;
    form->PageControl->OnChanging(nullptr, allow);
    if (!allow) return false;
    form->PageControl->SetActivePageIndex(page);
    form->PageControl->OnChange(nullptr);
    return true;
  }
  kvtest::TempDir dir;
  std::unique_ptr<TDM> dm;
  TSettingsForm* form = nullptr;
  std::vector<std::string> messages;
  mailtest::Boxes boxes;
};

TEST_F(SettingsFormTest, IntervalOfTheTimerAndTheStoredTexts) {
  EXPECT_FALSE(form->btnApply->Enabled());  // filling the window changes nothing
  form->cbChackEnable->SetChecked(true);
  form->cbChackEnableClick();
  form->HourUpDown->SetPosition(1);
  form->UpDownClick(form->HourUpDown);
  form->MinuteUpDown->SetPosition(30);
  form->UpDownClick(form->MinuteUpDown);
  EXPECT_TRUE(form->btnApply->Enabled());
  form->FormHide();
  ASSERT_NE(dm->Timer(), nullptr);
  EXPECT_EQ(dm->Timer()->Interval(), 5400000u);
  EXPECT_TRUE(dm->Timer()->Enabled());
  const TIniFile ini(dir.File("misc.ini"));
  EXPECT_EQ(ini.ReadString("timer", "hours", ""), "1");
  EXPECT_EQ(ini.ReadString("timer", "minuts", ""), "30");
  EXPECT_TRUE(ini.ReadBool("timer", "enable", false));
  // Read again at the next start.
  Close();
  Open();
  EXPECT_EQ(form->edHours->Text(), "1");
  EXPECT_EQ(form->edMinutes->Text(), "30");
  EXPECT_EQ(dm->TimerInterval(), 5400000);
}

TEST_F(SettingsFormTest, HoursAndMinutesStayInTheirRanges) {
  struct Case {
    TUpDown* upDown;
    int set, shown;
  } cases[] = {{form->MinuteUpDown, 0, 1}, {form->MinuteUpDown, 56, 55}, {form->MinuteUpDown, 55, 55},
               {form->HourUpDown, -1, 0},  {form->HourUpDown, 24, 23},   {form->HourUpDown, 23, 23}};
  for (const auto& c : cases) {
    c.upDown->SetPosition(c.set);
    form->UpDownClick(c.upDown);
    EXPECT_EQ((c.upDown == form->HourUpDown ? form->edHours : form->edMinutes)->Text(), std::to_string(c.shown));
  }
  EXPECT_FALSE(form->MinuteUpDown->Wrap);
  // Stored values out of range show at the nearest end.
  Close();
  std::ofstream(dir.File("misc.ini"), std::ios::app) << "[timer]\nhours=40\nminuts=0\n";
  Open();
  EXPECT_EQ(form->edHours->Text(), "23");
  EXPECT_EQ(form->edMinutes->Text(), "1");
}

TEST_F(SettingsFormTest, NewAccountTakesTheChosenProtocolAndItsPort) {
  form->btnAddAssountClick();
  EXPECT_EQ(dm->cdsAccounts.FieldByName("proto")->AsString(), "POP3");
  EXPECT_EQ(dm->cdsAccounts.FieldByName("port")->AsInteger(), 110);
  ASSERT_TRUE(ChooseProtocol(1));
  EXPECT_EQ(dm->cdsAccounts.FieldByName("proto")->AsString(), "IMAP");
  EXPECT_EQ(dm->cdsAccounts.FieldByName("port")->AsInteger(), 143);
  ASSERT_TRUE(ChooseProtocol(2));
  EXPECT_EQ(dm->cdsAccounts.FieldByName("proto")->AsString(), "HOTM");
  // Entering an empty SMTP server field offers the mail server.
  dm->cdsAccounts.FieldByName("host")->SetAsString("mail.test");
  form->Pages[2].SmtpHost->OnEnter(nullptr);
  EXPECT_EQ(dm->cdsAccounts.FieldByName("smtp_host")->AsString(), "mail.test");
  // A page change is refused while an account edit is pending.
  bool allow = true;
  form->SettingsPageControl->OnChanging(nullptr, allow);
  EXPECT_FALSE(allow);
  ASSERT_TRUE(ChooseProtocol(1));
  dm->cdsAccounts.FieldByName("host")->SetAsString("imap.test");
  dm->cdsAccounts.FieldByName("login")->SetAsString("joe");
  dm->cdsAccounts.FieldByName("email")->SetAsString("joe@imap.test");
  form->btnApply->Click();
  EXPECT_FALSE(form->btnApply->Enabled());
  // An account with a login keeps its page and its protocol.
  EXPECT_FALSE(ChooseProtocol(0));
  EXPECT_EQ(form->PageControl->ActivePageIndex(), 1);
  EXPECT_EQ(dm->cdsAccounts.FieldByName("proto")->AsString(), "IMAP");
  // Looking at it leaves nothing pending; the window opens on its page.
  form->DBGridCellClick();
  EXPECT_FALSE(dm->ApplyAccEnabled());
  form->PageControl->SetActivePageIndex(0);
  form->FormShow();
  EXPECT_EQ(form->PageControl->ActivePageIndex(), 1);
}

// A password typed and the window closed without Apply: stored sealed, and the next receive run
// logs in with it.
TEST_F(SettingsFormTest, TypedPasswordIsSealedOnCloseAndUsedByTheNextReceive) {
  std::ofstream(dir.File("pop3.json")) << R"({"u1": {"password": "pa55word", "messages": ["Subject: hi\r\n\r\nx"], "failtop": []}})";
  mailtest::PythonPeer pop3;
  ASSERT_TRUE(pop3.Start(dir.Path(), "pop3", mailtest::kConfiguredPop3, {dir.File("pop3.json")}));
  form->btnAddAssountClick();
  auto& a = dm->cdsAccounts;
  a.FieldByName("host")->SetAsString("127.0.0.1");
  a.FieldByName("port")->SetAsInteger(pop3.Port());
  a.FieldByName("login")->SetAsString("u1");
  a.FieldByName("email")->SetAsString("u1@own.test");
  form->Pages[0].Password->SetText("pa55word");
  form->EditPasswordChange(form->Pages[0].Password);
  EXPECT_TRUE(form->FormCloseQuery());
  EXPECT_FALSE(dm->ApplyAccEnabled());
  EXPECT_TRUE(IsSealedPassword(a.FieldByName("password")->AsString()));
  EXPECT_EQ(mailtest::ReadAll(dir.File("accounts.dat")).find("pa55word"), std::string::npos);
  // The fixed text of the field is no password.
  EXPECT_EQ(form->Pages[0].Password->Text(), "************");

  Close();
  Open();
  dm->Misc.ShowRetrForm = false;
  dm->ReceiveIdentityMailExecute();
  dm->WaitForReceive();
  EXPECT_NE(pop3.Log().find("u1 PASS"), std::string::npos) << pop3.Log();
  EXPECT_EQ(dm->cdsInBox.RecordCount(), 1) << pop3.Log();
}

TEST_F(SettingsFormTest, AccountThatDoesNotPostKeepsTheWindowOpen) {
  form->btnAddAssountClick();
  dm->cdsAccounts.FieldByName("login")->SetAsString("u1");  // no e-mail address
  EXPECT_FALSE(form->FormCloseQuery());
  EXPECT_TRUE(dm->ApplyAccEnabled());
  EXPECT_EQ(messages, (std::vector<std::string>{"AccountError: Please fill in all required fields !"}));
  dm->cdsAccounts.FieldByName("email")->SetAsString("u1@own.test");
  EXPECT_TRUE(form->FormCloseQuery());
}

TEST_F(SettingsFormTest, AccountTestReportsMailAndSmtpServer) {
  std::ofstream(dir.File("pop3.json")) << R"({"u1": {"password": "right", "messages": [], "failtop": []}})";
  mailtest::PythonPeer pop3;
  ASSERT_TRUE(pop3.Start(dir.Path(), "pop3", mailtest::kConfiguredPop3, {dir.File("pop3.json")}));
  form->btnAddAssountClick();
  auto& a = dm->cdsAccounts;
  a.FieldByName("host")->SetAsString("127.0.0.1");
  a.FieldByName("port")->SetAsInteger(pop3.Port());
  a.FieldByName("login")->SetAsString("u1");
  a.FieldByName("password")->SetAsString("right");
  a.FieldByName("email")->SetAsString("u1@own.test");
  a.FieldByName("smtp_host")->SetAsString("127.0.0.1");
  a.FieldByName("smtp_host_port")->SetAsInteger(mailtest::FreePort());  // nothing listens
  form->btnApply->Click();
  form->TestExecute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].caption, "TEST INFO");
  EXPECT_EQ(boxes.shown[0].text, "TEST POP3 SERVER OK");  // built-in delivery: no SMTP test
  dm->Misc.BuiltSMTPServer = false;
  a.Edit();
  a.FieldByName("password")->SetAsString("wrong");
  form->btnApply->Click();
  EXPECT_EQ(AccountTestResult(*dm), "TEST POP3 SERVER ERROR\r\nTEST SMTP SERVER ERR");
  // A listening SMTP server.
  const int smtpPort = mailtest::FreePort();
  mailtest::PythonPeer smtp;
  ASSERT_TRUE(smtp.Start(dir.Path(), "smtp", mailtest::kSmtpPeer, {std::to_string(smtpPort), "accept", "127.0.0.1"}));
  a.Edit();
  a.FieldByName("password")->SetAsString("right");
  a.FieldByName("smtp_host_port")->SetAsInteger(smtpPort);
  form->btnApply->Click();
  EXPECT_EQ(AccountTestResult(*dm), "TEST POP3 SERVER OK\r\nTEST SMTP SERVER OK");
  // Offline: only the warning.
  StartClientUtilities([] { return std::string(); });
  boxes.shown.clear();
  form->TestExecute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Build the connection please");
}

TEST_F(SettingsFormTest, BuiltInDeliveryHidesTheSmtpControls) {
  form->cbBuiltSMTP->SetChecked(true);
  form->BuiltSMTPSet();
  for (const auto& pg : form->Pages) {
    EXPECT_FALSE(pg.SmtpHost->Visible());
    EXPECT_FALSE(pg.SMTPAuth->Visible());
    EXPECT_FALSE(pg.SmtpSettings->Visible());
  }
  EXPECT_FALSE(form->btnSettingHelp->Visible());
  form->cbBuiltSMTP->SetChecked(false);
  form->BuiltSMTPSet();
  for (const auto& pg : form->Pages) EXPECT_TRUE(pg.SmtpPort->Visible());
}

TEST_F(SettingsFormTest, StartUpBoxWritesTheAutostartEntryAtOnce) {
  const std::string entry = dir.File("config/autostart/junkwarden.desktop");
  EXPECT_EQ(AutostartEntryPath(), entry);
  form->cbStartup->SetChecked(true);
  form->cbStartupClick();
  ASSERT_TRUE(std::filesystem::exists(entry));
  const std::string text = mailtest::ReadAll(entry);
  EXPECT_NE(text.find("Exec=\"" + dir.Path() + "/jnk\" /tray\n"), std::string::npos) << text;
  if (std::filesystem::exists("/usr/bin/desktop-file-validate")) {
    EXPECT_EQ(mailtest::Shell("/usr/bin/desktop-file-validate '" + entry + "'"), 0) << text;
  }
  form->cbStartup->SetChecked(false);
  form->cbStartupClick();
  EXPECT_FALSE(std::filesystem::exists(entry));
}

// The "Misc" page: the registered mail programs with the identity's one selected, the dial-up
// entries without "LAN", and what hiding the window stores for the identity.
TEST_F(SettingsFormTest, MiscPageFillsAndHidingStoresTheIdentitysMailProgram) {
  std::filesystem::create_directories(dir.File("data/applications"));
  ::setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", dir.File("none").c_str(), 1);
  std::ofstream(dir.File("data/applications/a-mail.desktop"))
      << "[Desktop Entry]\nType=Application\nName=A Mail\nExec=/bin/true %u\nMimeType=x-scheme-handler/mailto;\n";
  std::ofstream(dir.File("data/applications/b-mail.desktop"))
      << "[Desktop Entry]\nType=Application\nName=B Mail\nExec=" << dir.File("missing-program") << "\nMimeType=x-scheme-handler/mailto;\n";
  dm->cdsIdentities.Edit();
  dm->cdsIdentities.FieldByName("mailclient")->SetAsString("A Mail [/bin/true %u]");
  dm->cdsIdentities.FieldByName("startmailclient")->SetAsBoolean(true);
  dm->cdsIdentities.Post();

  // Never opened: nothing selected, "Run now" starts nothing and says nothing.
  form->btnRunNowClick();
  EXPECT_TRUE(boxes.shown.empty());
  form->SettingsPageControl->SetActivePage(form->MailClientTabSheet);
  form->SettingsPageControl->OnChange(nullptr);
  ASSERT_EQ(form->MailClient->Items().Count(), 2);
  EXPECT_EQ(form->MailClient->ItemIndex(), 0);
  EXPECT_TRUE(form->dcbStartAfterMailProcess->Checked());
  EXPECT_FALSE(form->chkDialTo->Enabled());  // no dial-up entries
  EXPECT_FALSE(form->btnApply->Enabled());
  form->btnRunNowClick();
  EXPECT_TRUE(boxes.shown.empty());

  form->MailClient->SetItemIndex(1);
  form->btnRunNowClick();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Error running mail client");
  form->dcbStartAfterMailProcess->SetChecked(false);
  form->FormHide();
  EXPECT_EQ(dm->cdsIdentities.FieldByName("mailclient")->AsString(), "B Mail [" + dir.File("missing-program") + "]");
  EXPECT_FALSE(dm->cdsIdentities.FieldByName("startmailclient")->AsBoolean());
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
}

TEST_F(SettingsFormTest, DialUpListLeavesOutTheNetworkEntry) {
  std::ofstream(dir.File("rasphone.pbk")) << "[Office]\r\nDialCommand=/bin/true\r\n[Home]\r\nDialCommand=/bin/true\r\n";
  net::SetRasPhonebookPath(dir.File("rasphone.pbk"));
  ASSERT_TRUE(StartConnections().ok() || Connections());
  std::ofstream(dir.File("misc.ini"), std::ios::app) << "[Dialup]\nEnabled=1\nConnection=Home\n";
  form->MailClientTabSheetShow();
  std::vector<std::string> names;
  for (int i = 0; i < form->cbDialTo->Items().Count(); ++i) names.push_back(form->cbDialTo->Items()[i]);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "LAN"), 0);
  ASSERT_GE(form->cbDialTo->ItemIndex(), 0);
  EXPECT_EQ(form->cbDialTo->Items()[form->cbDialTo->ItemIndex()], "Home");
  EXPECT_TRUE(form->chkDialTo->Checked());
  EXPECT_TRUE(form->cbDialTo->Enabled());
  form->chkDialTo->SetChecked(false);
  form->chkDialToClick();
  EXPECT_FALSE(form->cbDialTo->Enabled());
  EXPECT_TRUE(form->btnApply->Enabled());
  EndConnections();
  net::SetRasPhonebookPath("");
}

// "Settings" of an account: the SMTP login asked in the password dialog, stored sealed.
TEST_F(SettingsFormTest, SmtpLoginIsAskedAndStoredSealed) {
  delete form;
  TPasswordDlg dlg(nullptr);
  form = new TSettingsForm(nullptr, *dm, nullptr, &dlg);
  form->btnAddAssountClick();
  EXPECT_FALSE(form->Pages[0].SmtpSettings->Enabled());
  form->Pages[0].SMTPAuth->SetChecked(true);
  form->cbSMTPAuthClick(0);
  EXPECT_TRUE(form->Pages[0].SmtpSettings->Enabled());
  mailtest::ModalSteps steps;
  steps.Then([&](TWinControl* w) {
    EXPECT_EQ(w, &dlg);
    dlg.SetValues("smtpuser", "smtp-pw");
    mailtest::ClickCentre(dlg.OKBtn);
    return true;
  });
  form->btnSMTPSettingsClick();
  auto& a = dm->cdsAccounts;
  EXPECT_EQ(a.FieldByName("SMTPUsername")->AsString(), "smtpuser");
  EXPECT_TRUE(IsSealedPassword(a.FieldByName("SMTPPassword")->AsString()));
  EXPECT_EQ(dm->PlainPassword(a, "SMTPPassword", "SMTPUsername"), "smtp-pw");
  delete form;
  form = nullptr;
}

TEST_F(SettingsFormTest, LanguageListIsSortedAndAChoiceSwitchesTheLanguage) {
  for (const char* f : {"german.lng", "English.lng", "Klingon.lng"}) std::ofstream(dir.File(f)) << "";
  int switched = 0;
  form->OnLanguageChanged = [&] { ++switched; };
  form->FormShow();
  ASSERT_EQ(form->cbCurrentLanguage->Items().Count(), 2);
  EXPECT_EQ(form->cbCurrentLanguage->Items()[0], "English");
  EXPECT_EQ(form->cbCurrentLanguage->Items()[1], "German");
  EXPECT_EQ(switched, 0);
  form->cbCurrentLanguage->SetItemIndex(1);  // the list's change runs the handler
  EXPECT_EQ(switched, 1);
  auto* t = dynamic_cast<TTranslator*>(form->FindComponent("Translator"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Language(), lnGerman);
  EXPECT_TRUE(form->btnApply->Enabled());
}

// The "Identities" page: a grid for display only and the buttons of the identity actions.
TEST_F(SettingsFormTest, IdentityButtonsRunTheIdentityActions) {
  delete form;
  auto* actions = new TIdentityActions(nullptr, *dm);
  form = new TSettingsForm(nullptr, *dm, actions);
  EXPECT_FALSE(form->IdentitiesGrid->Enabled());
  auto* setDefault = dynamic_cast<TButton*>(form->FindComponent("btnDefault"));
  ASSERT_NE(setDefault, nullptr);
  EXPECT_EQ(setDefault->Caption(), "Set As Default");
  dm->NewIdentity("you", "");
  EXPECT_FALSE(dm->cdsIdentities.FieldByName("default")->AsBoolean());
  setDefault->Click();
  EXPECT_EQ(dm->cdsIdentities.FieldByName("username")->AsString(), "you");
  EXPECT_TRUE(dm->cdsIdentities.FieldByName("default")->AsBoolean());
  delete form;
  form = nullptr;
  delete actions;
}

TEST(AutostartEntry, FolderWithReservedCharactersIsQuoted) {
  EXPECT_NE(AutostartEntryText("/opt/my $dir\"x%/").find("Exec=\"/opt/my \\\\$dir\\\\\"x%%/jnk\" /tray"), std::string::npos)
      << AutostartEntryText("/opt/my $dir\"x%/");
}

}  // namespace
