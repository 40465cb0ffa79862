// The connection wizard: the provider list, the steps that store an account, and the account
// test against Dovecot and aiosmtpd, driven headless through its controls.
#include "mail/client/wizard.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <fstream>
#include <memory>

#include "mail/client/clientutils.h"
#include "mail/client/identityforms.h"
#include "mail/client/tests/formdriver.h"
#include "mail/client/tests/peers.h"
#include "mail/common/programfolder.h"
#include "platform/ui/testing.h"
#include "testing/tempdir.h"

using namespace mail;
using namespace vcl;
using kvtest::TempDir;

namespace {

TEST(ProviderList, LinesOfSixFieldsAreProviders) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {R"("Mail Co",pop.a.test,110,POP3,smtp.a.test,25)", {"Mail Co", "pop.a.test", "110", "POP3", "smtp.a.test", "25"}},
      {"Mail Co,pop.a.test,110,POP3,smtp.a.test,25", {"Mail", "Co", "pop.a.test", "110", "POP3", "smtp.a.test", "25"}},
      {"A, b.test ,143,imap,c.test,", {"A", "b.test", "143", "imap", "c.test", ""}},
      {R"("Say ""hi""",x,1,POP3,y,2)", {"Say \"hi\"", "x", "1", "POP3", "y", "2"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitProviderLine(c.line), c.fields) << c.line;
}

TEST(ProviderList, AMalformedLineLeavesTheOthersWithTheirNames) {
  TempDir dir;
  const std::string path = dir.File("providers.txt");
  std::ofstream(path) << kProvidersComment << "\r\n"
                      << "\"Mail Co\",pop.a.test,110,POP3,smtp.a.test,25\r\n"
                      << "Broken Co,pop.b.test,110,POP3,smtp.b.test,25\r\n"
                      << "Third,imap.c.test,143,imap,smtp.c.test,587\r\n";
  auto p = LoadProviders(path);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 2u);
  EXPECT_EQ((*p)[0].Name, "Mail Co");
  EXPECT_EQ((*p)[1].Name, "Third");
  EXPECT_EQ((*p)[1].IncomingServer, "imap.c.test");
  EXPECT_EQ((*p)[1].Protocol, "IMAP");
  EXPECT_EQ((*p)[1].SmtpPort, "587");

  // A missing list is created with the comment line and holds no provider.
  const std::string fresh = dir.File("sub-providers.txt");
  auto none = LoadProviders(fresh);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  std::ifstream in(fresh);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(vcl::Trim(first), kProvidersComment);
  EXPECT_FALSE(LoadProviders(dir.Path()));  // a folder cannot be read
}

TEST(ProviderList, TheTestPortFollowsTheProtocol) {
  EXPECT_EQ(DefaultIncomingPort("POP3"), "110");
  EXPECT_EQ(DefaultIncomingPort("IMAP"), "143");
  EXPECT_EQ(DefaultIncomingPort("HOTMAIL"), "110");
}

class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    std::ofstream(dir.File("misc.ini")) << "[MailPrograms]\nKVTEST-NO-SUCH-PROGRAM.EXE=Nobody\n";
    StartClientUtilities([] { return std::string("192.0.2.10"); });
    dm = std::make_unique<TDM>(dir.path());
    dm->NewIdentity("me", "");
    dm->EndLogin(true);
  }
  void TearDown() override {
    delete wizard;
    kv::ui::testing::PumpMessages();
    dm.reset();
    EndClientUtilities();
    SetProgramFolder("");
  }
  void Providers(const std::string& lines) { std::ofstream(dir.File("providers.txt")) << kProvidersComment << "\r\n" << lines; }
  void Open() { wizard = new TfrmPWizard(nullptr, *dm); }
  // Add, the name and e-mail pages, the provider of that index.
  void AddWith(int provider) {
    wizard->KWizard->SetActivePage(wizard->AccountListPage);
    wizard->AddClick();
    wizard->edAccountName->SetText("Work");
    wizard->edEmail->SetText("me@a.test");
    wizard->cbProvider->SetItemIndex(provider);
    wizard->ProviderNext();
  }
  bool Finish() {
    bool stop = false;
    wizard->FinishClick(stop);
    return stop;
  }
  TempDir dir;
  std::unique_ptr<TDM> dm;
  TfrmPWizard* wizard = nullptr;
  mailtest::Boxes boxes;
};

TEST_F(Wizard, AProviderFillsInTheServersAndFinishStoresTheAccount) {
  Providers("\"Mail Co\",pop.a.test,995,POP3,smtp.a.test,587\r\nWeb,dav.w.test,80,HOTMAIL,smtp.w.test,25\r\n");
  Open();
  ASSERT_EQ(wizard->cbProvider->Items().Count(), 2);
  EXPECT_EQ(wizard->cbProvider->Items()[0], "Mail Co");
  EXPECT_EQ(wizard->KWizard->ActivePage(), wizard->WelcomePage);
  EXPECT_FALSE(wizard->AccountNamePage->PageEnabled());

  AddWith(0);
  EXPECT_EQ(wizard->edIncoming->Text(), "pop.a.test");
  EXPECT_EQ(wizard->edOutgoing->Text(), "smtp.a.test");
  EXPECT_EQ(wizard->IncomingPort, "995");
  wizard->edUserName->SetText("me");
  wizard->edPassword->SetText("pw");
  mailtest::ModalSteps steps;
  steps.Then([](TWinControl*) { return false; });  // "All Accounts finished"
  EXPECT_FALSE(Finish());
  auto& a = dm->cdsAccounts;
  ASSERT_EQ(a.RecordCount(), 1);
  EXPECT_EQ(a.FieldByName("description")->AsString(), "Work");
  EXPECT_EQ(a.FieldByName("proto")->AsString(), "POP3");
  EXPECT_EQ(a.FieldByName("port")->AsInteger(), 995);
  EXPECT_EQ(a.FieldByName("smtp_host_port")->AsInteger(), 587);
  EXPECT_EQ(a.FieldByName("email")->AsString(), "me@a.test");
  EXPECT_NE(a.FieldByName("password")->AsString(), "pw");  // sealed
  EXPECT_EQ(dm->PlainPassword(a, "password", "login"), "pw");

  // HOTMAIL is stored by its first four letters; typed servers keep the provider from filling in.
  {
    mailtest::ModalSteps more;
    more.Then([](TWinControl*) { return false; });
    wizard->KWizard->SetActivePage(wizard->AccountListPage);
    wizard->AddClick();
    wizard->edAccountName->SetText("Web");
    wizard->edIncoming->SetText("typed.test");
    wizard->cbProvider->SetItemIndex(1);
    wizard->ProviderNext();
    EXPECT_EQ(wizard->edIncoming->Text(), "typed.test");
    EXPECT_EQ(wizard->edOutgoing->Text(), "");
    wizard->cbProtocol->SetItemIndex(2);
    wizard->edUserName->SetText("w");
    wizard->edPassword->SetText("pw");
    EXPECT_TRUE(Finish());  // no e-mail address: refused, the wizard stays on its page
    EXPECT_TRUE(dm->ApplyAccEnabled());
    wizard->edEmail->SetText("w@w.test");
    EXPECT_FALSE(Finish());
  }
  ASSERT_TRUE(a.Locate("description", {TVariant(std::string("Web"))}));
  EXPECT_EQ(a.FieldByName("proto")->AsString(), "HOTM");
  EXPECT_EQ(a.FieldByName("port")->AsInteger(), 110);
  EXPECT_EQ(a.FieldByName("smtp_host_port")->AsInteger(), 25);

  // An IMAP account typed by hand gets the IMAP port.
  {
    mailtest::ModalSteps more;
    more.Then([](TWinControl*) { return false; });
    wizard->KWizard->SetActivePage(wizard->AccountListPage);
    wizard->AddClick();
    wizard->edAccountName->SetText("Mailbox");
    wizard->edEmail->SetText("i@i.test");
    wizard->edIncoming->SetText("imap.i.test");
    wizard->cbProtocol->SetItemIndex(1);
    wizard->edUserName->SetText("i");
    EXPECT_FALSE(Finish());
  }
  ASSERT_TRUE(a.Locate("description", {TVariant(std::string("Mailbox"))}));
  EXPECT_EQ(a.FieldByName("proto")->AsString(), "IMAP");
  EXPECT_EQ(a.FieldByName("port")->AsInteger(), 143);
  ASSERT_TRUE(a.Locate("description", {TVariant(std::string("Web"))}));
  a.Delete();

  // Editing shows the stored account; the list lists both; Remove deletes the chosen one.
  wizard->KWizard->SetActivePage(wizard->AccountListPage);
  ASSERT_EQ(wizard->lvAccounts->Items.size(), 2u);
  EXPECT_TRUE(wizard->btnRemove->Enabled());
  wizard->EditClick();
  EXPECT_EQ(wizard->edAccountName->Text(), "Work");
  EXPECT_EQ(wizard->edPassword->Text(), "pw");
  EXPECT_EQ(wizard->cbProtocol->ItemIndex(), 0);
  EXPECT_EQ(wizard->IncomingPort, "995");
  wizard->KWizard->SetActivePage(wizard->AccountListPage);  // gives the edit up
  wizard->RemoveClick();
  EXPECT_EQ(a.RecordCount(), 1);
  EXPECT_EQ(wizard->lvAccounts->Items.size(), 1u);
}

TEST_F(Wizard, TheButtonsLeadThroughThePagesToAStoredAccount) {
  Providers("\"Mail Co\",pop.a.test,110,POP3,smtp.a.test,25\r\n");
  Open();
  using mailtest::ClickCentre;
  using mailtest::Type;
  TKWizard* k = wizard->KWizard;
  std::vector<std::string> pages;
  auto next = [&](TWinControl*) {
    pages.push_back(k->ActivePage()->Name());
    ClickCentre(k->ButtonNext);
    return true;
  };
  mailtest::ModalSteps steps;
  steps.Then(next)
      .Then([&](TWinControl*) {
        EXPECT_EQ(k->ActivePage(), wizard->AccountListPage);
        EXPECT_FALSE(k->ButtonNext->Visible());
        ClickCentre(wizard->btnAdd);
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_EQ(k->ActivePage(), wizard->AccountNamePage);
        EXPECT_FALSE(k->ButtonNext->Enabled());
        Type(wizard->edAccountName, "Work");
        return true;
      })
      .Then(next)
      .Then([&](TWinControl*) {
        Type(wizard->edEmail, "me@a.test");
        return true;
      })
      .Then(next)
      .Then([&](TWinControl*) {
        EXPECT_FALSE(k->ButtonNext->Enabled());
        wizard->cbProvider->SetItemIndex(0);
        wizard->cbProvider->OnChange(wizard->cbProvider);
        return true;
      })
      .Then(next)
      .Then([&](TWinControl*) {
        EXPECT_EQ(wizard->edIncoming->Text(), "pop.a.test");
        return true;
      })
      .Then(next)
      .Then([&](TWinControl*) {
        EXPECT_FALSE(k->ButtonNext->Enabled());
        Type(wizard->edUserName, "me");
        Type(wizard->edPassword, "pw");
        return true;
      })
      .Then(next)
      .Then([&](TWinControl*) {
        EXPECT_EQ(k->ActivePage(), wizard->FinishPage);
        EXPECT_TRUE(k->ButtonFinish->Visible());
        ClickCentre(k->ButtonFinish);
        return true;
      })
      .Then([&](TWinControl* w) {
        EXPECT_NE(w, wizard);  // the question whether to add another
        ClickCentre(static_cast<TfrmWizardFinish*>(w)->btnFinished);
        return true;
      });
  EXPECT_EQ(wizard->ShowModal(), mrOk);
  EXPECT_TRUE(steps.Done());
  EXPECT_EQ(pages, (std::vector<std::string>{"WelcomePage", "AccountNamePage", "EmailPage", "ProviderPage", "ServerPage",
                                             "LogonPage"}));
  ASSERT_EQ(dm->cdsAccounts.RecordCount(), 1);
  EXPECT_EQ(dm->cdsAccounts.FieldByName("host")->AsString(), "pop.a.test");
  EXPECT_EQ(dm->cdsAccounts.FieldByName("login")->AsString(), "me");
}

TEST_F(Wizard, AMalformedProviderLineNoLongerStopsTheOthersFillingIn) {
  Providers("Broken Co,pop.b.test,110,POP3,smtp.b.test,25\r\nGood,imap.g.test,143,IMAP,smtp.g.test,25\r\n");
  Open();
  ASSERT_EQ(wizard->cbProvider->Items().Count(), 1);
  AddWith(0);
  EXPECT_EQ(wizard->edIncoming->Text(), "imap.g.test");
  EXPECT_EQ(wizard->cbProtocol->Items()[wizard->cbProtocol->ItemIndex()], "IMAP");
}

TEST_F(Wizard, ServerAndLogonPagesGoOnOnlyWhenFilledIn) {
  Open();
  wizard->AddClick();
  wizard->cbBuiltInSmtp->SetChecked(false);
  wizard->UpdateControls();
  EXPECT_FALSE(wizard->ServerPage->EnabledButtons & bkNext);
  wizard->edIncoming->SetText("pop.a.test");
  wizard->UpdateControls();
  EXPECT_FALSE(wizard->ServerPage->EnabledButtons & bkNext);
  wizard->cbBuiltInSmtp->SetChecked(true);
  wizard->UpdateControls();
  EXPECT_TRUE(wizard->ServerPage->EnabledButtons & bkNext);
  EXPECT_FALSE(wizard->edOutgoing->Enabled());
  EXPECT_TRUE(dm->Misc.BuiltSMTPServer);
  EXPECT_FALSE(wizard->btnTestAccount->Enabled());
  wizard->edUserName->SetText("u");
  wizard->edPassword->SetText(" ");
  wizard->UpdateControls();
  EXPECT_FALSE(wizard->btnTestAccount->Enabled());
  wizard->edPassword->SetText("p");
  wizard->UpdateControls();
  EXPECT_TRUE(wizard->btnTestAccount->Enabled());
  EXPECT_TRUE(wizard->LogonPage->EnabledButtons & bkNext);

  // "Settings" asks the SMTP log-in; OK hands it to the hidden fields.
  TPasswordDlg dlg(nullptr);
  TfrmPWizard withDialog(nullptr, *dm, &dlg);
  withDialog.cbBuiltInSmtp->SetChecked(false);
  withDialog.UpdateControls();
  EXPECT_FALSE(withDialog.btnSmtpSettings->Enabled());
  withDialog.cbSmtpAuth->SetChecked(true);
  withDialog.cbSmtpAuth->OnClick(withDialog.cbSmtpAuth);
  EXPECT_TRUE(withDialog.btnSmtpSettings->Enabled());
  mailtest::ModalSteps steps;
  steps.Then([&](TWinControl* w) {
    EXPECT_EQ(w, &dlg);
    dlg.SetValues("smtp-user", "smtp-pw");
    mailtest::ClickCentre(dlg.OKBtn);
    return true;
  });
  withDialog.btnSmtpSettings->Click();
  EXPECT_EQ(withDialog.edSmtpUser->Text(), "smtp-user");
  EXPECT_EQ(withDialog.edSmtpPassword->Text(), "smtp-pw");

  // Cancel asks; No stays.
  boxes.answers = {IDNO};
  bool stop = false;
  wizard->LogonPage->OnCancelButtonClick(wizard->LogonPage, stop);
  EXPECT_TRUE(stop);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Are you sure you want to exit the wizard ?");
}

TEST_F(Wizard, AnAddressWithoutAnEMailIsQuestionedAndTextsFollowTheLanguage) {
  std::ofstream(dir.File("language.ini")) << "[Config]\nLanguage=German\n";
  std::ofstream(dir.File("German.lng")) << "[German]\nfrmPWizard.ProviderPage.Header.Title.Text=Anbieter\n"
                                           "frmPWizard.InvalidEmailMessage=Keine Adresse\n";
  Open();
  EXPECT_EQ(wizard->ProviderPage->Header.Title, "Anbieter");
  EXPECT_EQ(wizard->EmailPage->Header.Title, "Internet E-mail Address");
  bool stop = false;
  wizard->edEmail->SetText("me at home");
  boxes.answers = {IDNO};
  wizard->EmailPage->OnNextButtonClick(wizard->EmailPage, stop);
  EXPECT_TRUE(stop);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Keine Adresse");
  boxes.answers = {IDYES};
  stop = false;
  wizard->EmailPage->OnNextButtonClick(wizard->EmailPage, stop);
  EXPECT_FALSE(stop);
  wizard->edEmail->SetText("me@home.test");
  wizard->EmailPage->OnNextButtonClick(wizard->EmailPage, stop);
  EXPECT_FALSE(stop);
  EXPECT_EQ(boxes.shown.size(), 2u);
}

// ---- the account test against real servers ----

class WizardTest : public Wizard {
 protected:
  void StartServers() {
    server = std::make_unique<mailtest::Dovecot>(dovecotDir.Path(), std::vector<mailtest::Dovecot::User>{{"alice", "secret"}});
    ASSERT_TRUE(server->Start()) << server->Log();
    smtpPort = mailtest::FreePort();
    ASSERT_TRUE(smtp.Start(dir.Path(), "smtp", mailtest::kSmtpPeer, {std::to_string(smtpPort), "take", "127.0.0.1"}));
  }
  std::string Test(int provider, const std::string& password) {
    AddWith(provider);
    wizard->edUserName->SetText("alice");
    wizard->edPassword->SetText(password);
    boxes.shown.clear();
    wizard->TestAccountClick();
    EXPECT_EQ(boxes.shown.size(), 1u);
    if (boxes.shown.empty()) return "";
    EXPECT_EQ(boxes.shown[0].caption, "TEST INFO");
    wizard->KWizard->SetActivePage(wizard->AccountListPage);
    return boxes.shown[0].text;
  }
  TempDir dovecotDir;
  std::unique_ptr<mailtest::Dovecot> server;
  mailtest::PythonPeer smtp;
  int smtpPort = 0;
};

TEST_F(WizardTest, TestAccountUsesTheRememberedPortOfEachProtocol) {
  StartServers();
  Providers("Pop,127.0.0.1," + std::to_string(server->Pop3Port()) + ",POP3,127.0.0.1," + std::to_string(smtpPort) +
            "\r\nImap,127.0.0.1," + std::to_string(server->ImapPort()) + ",IMAP,127.0.0.1," + std::to_string(smtpPort) + "\r\n");
  Open();
  wizard->cbBuiltInSmtp->SetChecked(false);
  EXPECT_EQ(Test(0, "secret"), "TEST POP3 SERVER OK\r\nTEST SMTP SERVER OK");
  EXPECT_EQ(Test(1, "secret"), "TEST IMAP SERVER OK\r\nTEST SMTP SERVER OK");
  EXPECT_EQ(Test(0, "wrong"), "TEST POP3 SERVER ERROR\r\nTEST SMTP SERVER OK");
  // With the built-in delivery no SMTP server is asked.
  wizard->cbBuiltInSmtp->SetChecked(true);
  EXPECT_EQ(Test(0, "secret"), "TEST POP3 SERVER OK");
}

TEST_F(Wizard, TestAccountReportsAClosedServerAndNoConnection) {
  const int closed = mailtest::FreePort();
  Providers("Pop,127.0.0.1," + std::to_string(closed) + ",POP3,127.0.0.1," + std::to_string(closed) + "\r\n");
  Open();
  wizard->cbBuiltInSmtp->SetChecked(false);
  AddWith(0);
  wizard->edUserName->SetText("alice");
  wizard->edPassword->SetText("secret");
  wizard->TestAccountClick();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "TEST POP3 SERVER ERROR\r\nTEST SMTP SERVER ERR");

  StartClientUtilities([] { return std::string(); });
  wizard->TestAccountClick();
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[1].text, "Build the connection please");
}

}  // namespace
