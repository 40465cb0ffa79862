// The login window, the password dialogs and the identity actions, driven headless through
// their controls.
#include "mail/client/identityforms.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <fstream>
#include <memory>

#include "mail/client/tests/formdriver.h"
#include "mail/common/programfolder.h"
#include "testing/tempdir.h"

using namespace mail;
using namespace vcl;
using mailtest::ClickCentre;
using mailtest::ModalSteps;
using mailtest::Type;
using kvtest::TempDir;

namespace {

class IdentityForms : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    dm = std::make_unique<TDM>(dir.Path() + "/");
    actions = new TIdentityActions(nullptr, *dm);
    main = new TForm(nullptr);
    main->SetName("JunkguardWindow");
    actions->MainWindow = main;
    actions->Now = [] { return std::time_t{0}; };
  }
  void TearDown() override {
    delete actions;
    delete main;
    kv::ui::testing::PumpMessages();
    dm.reset();
    SetProgramFolder("");
  }
  std::string Marks(const char* field) {
    std::string s;
    auto mark = dm->cdsIdentities.GetBookmark();
    for (dm->cdsIdentities.First(); !dm->cdsIdentities.Eof(); dm->cdsIdentities.Next())
      if (dm->cdsIdentities.FieldByName(field)->AsBoolean()) s += dm->cdsIdentities.FieldByName("username")->AsString();
    dm->cdsIdentities.GotoBookmark(mark);
    return s;
  }
  TempDir dir;
  std::unique_ptr<TDM> dm;
  TIdentityActions* actions = nullptr;
  TForm* main = nullptr;
  mailtest::Boxes boxes;
};

TEST_F(IdentityForms, WindowsCarryTheirTextsAndRoles) {
  TIdentitiesForm* f = actions->IdentitiesForm;
  EXPECT_EQ(f->Caption(), "Choose your identity");
  EXPECT_EQ(f->NewButton->Caption(), "New identity");
  EXPECT_EQ(f->OkButton->Caption(), "Continue");
  EXPECT_TRUE(f->OkButton->Default);
  EXPECT_EQ(f->ExitButton->Caption(), "E&xit");
  EXPECT_TRUE(f->ExitButton->Cancel);
  EXPECT_EQ(f->ExitButton->ModalResult, mrCancel);
  EXPECT_EQ(f->IdentitiesComboBox->Style_, TComboBoxStyle::csDropDownList);
  EXPECT_EQ(f->PasswordEdit->PasswordChar, '*');
  EXPECT_EQ(actions->PasswordDlg->Caption(), "Password Dialog");
  EXPECT_EQ(actions->PasswordDlg->edRepeat->PasswordChar, '*');
  EXPECT_EQ(actions->frmChangePassword->Caption(), "Change password");
  EXPECT_EQ(actions->DefaultIdentity->Caption(), "Set As Default");
  EXPECT_EQ(actions->AutoLogin->Caption(), "Auto login");
  // The password dialog's set-values operation fills both password fields.
  actions->PasswordDlg->SetValues("smtp-user", "geheim");
  EXPECT_EQ(actions->PasswordDlg->edName->Text(), "smtp-user");
  EXPECT_EQ(actions->PasswordDlg->edPassword->Text(), "geheim");
  EXPECT_EQ(actions->PasswordDlg->edRepeat->Text(), "geheim");
}

TEST_F(IdentityForms, TheWindowsTakeTheChosenLanguage) {
  std::ofstream(dir.Path() + "/language.ini") << "[Config]\nLanguage=German\n";
  std::ofstream(dir.Path() + "/German.lng") << "[German]\nIdentitiesForm.OkButton.Caption=Weiter\n"
                                               "frmChangePassword.Caption=Passwort ändern\n";
  TIdentityActions german(nullptr, *dm);
  EXPECT_EQ(german.IdentitiesForm->OkButton->Caption(), "Weiter");
  EXPECT_EQ(german.IdentitiesForm->ExitButton->Caption(), "E&xit");  // no key: the text stays
  EXPECT_EQ(german.frmChangePassword->Caption(), "Passwort ändern");
}

TEST_F(IdentityForms, WithoutIdentitiesNewIdentityCreatesAndLogsIn) {
  TIdentitiesForm* f = actions->IdentitiesForm;
  TPasswordDlg* d = actions->PasswordDlg;
  ModalSteps steps;
  steps
      .Then([&](TWinControl* w) {
        EXPECT_EQ(w, f);
        EXPECT_EQ(f->IdentitiesComboBox->Items().Count(), 0);
        EXPECT_FALSE(f->OkButton->Enabled());
        ClickCentre(f->NewButton);
        return true;
      })
      .Then([&](TWinControl* w) {
        EXPECT_EQ(w, d);
        ClickCentre(d->OKBtn);  // no name
        return true;
      })
      .Then([&](TWinControl*) {
        Type(d->edName, "neo");
        Type(d->edPassword, "pw1");
        Type(d->edRepeat, "pw2");
        ClickCentre(d->OKBtn);  // passwords differ
        return true;
      })
      .Then([&](TWinControl*) {
        d->edRepeat->SetText("pw1");
        ClickCentre(d->OKBtn);
        return true;
      });
  actions->Login->Execute();
  EXPECT_TRUE(steps.Done());
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text, "User name is empty");
  EXPECT_EQ(boxes.shown[1].text, "Passwords does not match");
  for (const auto& b : boxes.shown) {
    EXPECT_EQ(b.caption, "Error");
    EXPECT_TRUE(b.type & MB_ICONERROR);
  }
  EXPECT_EQ(dm->CurrentIdentityName, "neo");
  EXPECT_FALSE(dm->LoginRefused);
  EXPECT_TRUE(dm->CheckIdentityPassword("pw1"));
  EXPECT_EQ(Marks("default"), "neo");  // the identity used last becomes the default
  EXPECT_NE(main->Caption().find("     User: neo    Last check: "), std::string::npos) << main->Caption();
}

TEST_F(IdentityForms, TheFourthWrongPasswordEndsTheLoginAsExit) {
  dm->NewIdentity("anna", "pa");
  dm->NewIdentity("bert", "pb");
  dm->DefaultIdentity();  // bert
  TIdentitiesForm* f = actions->IdentitiesForm;
  ModalSteps steps;
  steps.Then([&](TWinControl*) {
    EXPECT_EQ(f->IdentitiesComboBox->ItemIndex(), 1);  // the default one
    EXPECT_TRUE(f->OkButton->Enabled());
    EXPECT_TRUE(f->PasswordEdit->Focused());
    Type(f->PasswordEdit, "pa");
    kv::ui::testing::TypeKey(VK_RETURN);
    return true;
  });
  for (int i = 0; i < 3; ++i)
    steps.Then([&](TWinControl* w) {
      EXPECT_EQ(w, f);
      kv::ui::testing::TypeKey(VK_RETURN);
      return true;
    });
  actions->Login->Execute();
  EXPECT_TRUE(steps.Done());
  ASSERT_EQ(boxes.shown.size(), 3u);
  EXPECT_EQ(boxes.shown[0].text, "Please enter valid identity password");
  EXPECT_EQ(boxes.shown[0].caption, "Invalid password");
  EXPECT_TRUE(dm->LoginRefused);
  EXPECT_EQ(dm->CurrentIdentityId, -1);
  EXPECT_EQ(main->Caption().find("User:"), std::string::npos);

  // The count starts again with the next showing; choosing the other identity in the list and
  // its password logs in.
  boxes.shown.clear();
  ModalSteps again;
  again
      .Then([&](TWinControl*) {
        f->IdentitiesComboBox->SetFocus();
        kv::ui::testing::TypeKey(VK_UP);
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_EQ(f->IdentitiesComboBox->ItemIndex(), 0);
        EXPECT_EQ(dm->cdsIdentities.FieldByName("username")->AsString(), "anna");
        Type(f->PasswordEdit, "pb");
        kv::ui::testing::TypeKey(VK_RETURN);
        return true;
      })
      .Then([&](TWinControl*) {
        f->PasswordEdit->SetText("");
        Type(f->PasswordEdit, "pa");
        ClickCentre(f->OkButton);
        return true;
      });
  actions->ChangeIdentities->Execute();
  EXPECT_TRUE(again.Done());
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_FALSE(dm->LoginRefused);
  EXPECT_EQ(dm->CurrentIdentityName, "anna");
  EXPECT_EQ(Marks("default"), "anna");
}

TEST_F(IdentityForms, ExitLeavesNobodyLoggedInWhateverWasSelected) {
  dm->NewIdentity("anna", "");
  dm->DefaultIdentity();
  ModalSteps steps;
  steps.Then([&](TWinControl*) {
    ClickCentre(actions->IdentitiesForm->ExitButton);
    return true;
  });
  actions->Login->Execute();
  EXPECT_TRUE(dm->LoginRefused);
  EXPECT_EQ(dm->CurrentIdentityId, -1);
  // An identity without a password takes an empty entry.
  ModalSteps ok;
  ok.Then([&](TWinControl*) {
    ClickCentre(actions->IdentitiesForm->OkButton);
    return true;
  });
  actions->Login->Execute();
  EXPECT_FALSE(dm->LoginRefused);
  EXPECT_EQ(dm->CurrentIdentityName, "anna");
}

TEST_F(IdentityForms, DefaultAndAutoLoginMoveTheirMarks) {
  dm->NewIdentity("anna", "");
  dm->NewIdentity("bert", "");
  dm->cdsIdentities.First();
  actions->UpdateActions();
  EXPECT_TRUE(actions->DefaultIdentity->Enabled());
  actions->DefaultIdentity->Execute();
  EXPECT_EQ(Marks("default"), "anna");
  actions->UpdateActions();
  EXPECT_FALSE(actions->DefaultIdentity->Enabled());  // already the default one
  dm->cdsIdentities.Last();
  actions->UpdateActions();
  actions->DefaultIdentity->Execute();
  EXPECT_EQ(Marks("default"), "bert");

  dm->cdsIdentities.First();
  actions->AutoLogin->Execute();
  EXPECT_EQ(Marks("AutoLogin"), "anna");
  dm->cdsIdentities.Last();
  actions->AutoLogin->Execute();
  EXPECT_EQ(Marks("AutoLogin"), "bert");
  actions->AutoLogin->Execute();
  EXPECT_EQ(Marks("AutoLogin"), "");
}

TEST_F(IdentityForms, ChangingThePassword) {
  dm->NewIdentity("anna", "alt");
  TfrmChangePassword* c = actions->frmChangePassword;
  ModalSteps steps;
  steps
      .Then([&](TWinControl* w) {
        EXPECT_EQ(w, c);
        Type(c->edPassword, "neu1");
        Type(c->edRepeat, "neu2");
        ClickCentre(c->btnOK);
        return true;
      })
      .Then([&](TWinControl*) {
        c->edRepeat->SetText("neu1");
        ClickCentre(c->btnOK);
        return true;
      });
  actions->ChangePassword->Execute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Passwords doesnt match");
  EXPECT_EQ(boxes.shown[0].caption, "Error");
  EXPECT_TRUE(dm->CheckIdentityPassword("neu1"));

  // Both fields are emptied on show; an empty entry keeps the password.
  ModalSteps empty;
  empty.Then([&](TWinControl*) {
    EXPECT_EQ(c->edPassword->Text(), "");
    EXPECT_EQ(c->edRepeat->Text(), "");
    ClickCentre(c->btnOK);
    return true;
  });
  actions->ChangePassword->Execute();
  EXPECT_TRUE(dm->CheckIdentityPassword("neu1"));
  // Cancel changes nothing either.
  ModalSteps cancel;
  cancel.Then([&](TWinControl*) {
    Type(c->edPassword, "x");
    Type(c->edRepeat, "x");
    ClickCentre(c->btnCancel);
    return true;
  });
  actions->ChangePassword->Execute();
  EXPECT_TRUE(dm->CheckIdentityPassword("neu1"));
}

TEST_F(IdentityForms, DeletingAnIdentityAsksThenLogsInAgainOrClosesTheMainWindow) {
  dm->NewIdentity("anna", "");
  dm->NewIdentity("bert", "");
  main->Show();
  actions->UpdateActions();
  EXPECT_TRUE(actions->DeleteIdentity->Enabled());
  boxes.answers = {IDNO};
  actions->DeleteIdentity->Execute();
  EXPECT_EQ(dm->cdsIdentities.RecordCount(), 2);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Are you sure?");
  EXPECT_EQ(boxes.shown[0].caption, "Delete Identities");
  EXPECT_TRUE(boxes.shown[0].type & MB_ICONQUESTION);
  EXPECT_EQ(boxes.shown[0].type & 0xF, static_cast<UINT>(MB_YESNO));

  // Yes: bert goes, the login shows the one left; Continue logs in as it.
  dm->cdsIdentities.Last();
  boxes.answers = {IDYES};
  ModalSteps login;
  login
      .Then([&](TWinControl*) {
        // Nobody is the default: nothing is chosen until the user picks a name.
        EXPECT_EQ(actions->IdentitiesForm->IdentitiesComboBox->Items().Count(), 1);
        EXPECT_FALSE(actions->IdentitiesForm->OkButton->Enabled());
        actions->IdentitiesForm->IdentitiesComboBox->SetFocus();
        kv::ui::testing::TypeKey(VK_DOWN);
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_TRUE(actions->IdentitiesForm->OkButton->Enabled());
        ClickCentre(actions->IdentitiesForm->OkButton);
        return true;
      });
  actions->DeleteIdentity->Execute();
  EXPECT_EQ(dm->cdsIdentities.RecordCount(), 1);
  EXPECT_EQ(dm->CurrentIdentityName, "anna");
  EXPECT_TRUE(main->Visible());

  // Deleting the last one: the login window offers nothing; Exit closes the main window.
  boxes.answers = {IDYES};
  ModalSteps exit;
  exit.Then([&](TWinControl*) {
    EXPECT_FALSE(actions->IdentitiesForm->OkButton->Enabled());
    ClickCentre(actions->IdentitiesForm->ExitButton);
    return true;
  });
  actions->DeleteIdentity->Execute();
  EXPECT_TRUE(dm->cdsIdentities.IsEmpty());
  EXPECT_FALSE(main->Visible());
  actions->UpdateActions();
  EXPECT_FALSE(actions->DeleteIdentity->Enabled());
  EXPECT_FALSE(actions->DefaultIdentity->Enabled());
  EXPECT_FALSE(actions->AutoLogin->Enabled());
}

TEST_F(IdentityForms, ContinueIsDisabledWhenTheTableEmptiesWhileTheWindowIsOpen) {
  dm->NewIdentity("anna", "");
  dm->DefaultIdentity();
  ModalSteps steps;
  steps
      .Then([&](TWinControl*) {
        EXPECT_TRUE(actions->IdentitiesForm->OkButton->Enabled());
        dm->cdsIdentities.Delete();
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_FALSE(actions->IdentitiesForm->OkButton->Enabled());
        return false;
      });
  actions->Login->Execute();
  EXPECT_TRUE(steps.Done());
  EXPECT_TRUE(dm->LoginRefused);
}

}  // namespace
