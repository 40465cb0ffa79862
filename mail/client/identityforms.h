// The windows of the login and of the identity passwords, and the identity actions of the data
// module that show them. The decisions are made by identities.h and TDM; these windows show them
// and pass the user's entries on. Main thread only.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "mail/client/datamodule.h"
#include "mail/client/identities.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

// "Password Dialog": a name and a password typed twice. Also the SMTP authentication dialog.
class TPasswordDlg : public vcl::TForm {
 public:
  explicit TPasswordDlg(vcl::TComponent* owner, TTranslateEvent translate = nullptr);

  // The name into "Name:", the password into both password fields.
  void SetValues(std::string_view name, std::string_view password);
  std::string UserName() const { return edName->Text(); }
  std::string Password() const { return edPassword->Text(); }
  void OKBtnClick();

  vcl::TLabel* lblName = nullptr;
  vcl::TEdit* edName = nullptr;
  vcl::TLabel* lblPassword = nullptr;
  vcl::TEdit* edPassword = nullptr;
  vcl::TLabel* lblRepeat = nullptr;
  vcl::TEdit* edRepeat = nullptr;
  vcl::TButton* OKBtn = nullptr;
  vcl::TButton* CancelBtn = nullptr;

 private:
  TTranslateEvent fTranslate;
};

// "Change password": the new password typed twice; both fields are emptied on show.
class TfrmChangePassword : public vcl::TForm {
 public:
  explicit TfrmChangePassword(vcl::TComponent* owner, TTranslateEvent translate = nullptr);
  std::string Password() const { return edPassword->Text(); }
  void btnOKClick();

  vcl::TLabel* lblPassword = nullptr;
  vcl::TEdit* edPassword = nullptr;
  vcl::TLabel* lblRepeat = nullptr;
  vcl::TEdit* edRepeat = nullptr;
  vcl::TButton* btnOK = nullptr;
  vcl::TButton* btnCancel = nullptr;

 private:
  TTranslateEvent fTranslate;
};

// "Choose your identity": the login window. Closes with mrOk when the identity table's current
// row is the identity to log in as, mrCancel for Exit (or the fourth wrong password).
class TIdentitiesForm : public vcl::TForm {
 public:
  TIdentitiesForm(vcl::TComponent* owner, TDM& dm, TPasswordDlg& passwordDlg);

  // -1: select the default identity.
  int Preselection = -1;
  void IdentitiesComboBoxChange();
  void OkButtonClick();
  void NewButtonClick();

  vcl::TLabel* lblIdentity = nullptr;
  vcl::TComboBox* IdentitiesComboBox = nullptr;
  vcl::TLabel* lblPassword = nullptr;
  vcl::TEdit* PasswordEdit = nullptr;
  vcl::TButton* NewButton = nullptr;
  vcl::TButton* OkButton = nullptr;
  vcl::TButton* ExitButton = nullptr;

 private:
  void FormShow();
  void UpdateContinue();
  TDM& fDM;
  TPasswordDlg& fPasswordDlg;
  TLoginWindowModel fModel;
  // Told when the identity table changes, so "Continue" follows an emptied table.
  vcl::TDataLink fIdentitiesLink;
};

// The identity actions of the data module, with the windows they show. The main window, when
// given, takes the status caption and is closed when a deletion leaves the login with Exit.
class TIdentityActions : public vcl::TDataModule {
 public:
  TIdentityActions(vcl::TComponent* owner, TDM& dm);

  vcl::TActionList* ActionList = nullptr;
  vcl::TAction* Login = nullptr;
  vcl::TAction* ChangeIdentities = nullptr;
  vcl::TAction* DeleteIdentity = nullptr;
  vcl::TAction* DefaultIdentity = nullptr;
  vcl::TAction* AutoLogin = nullptr;
  vcl::TAction* ChangePassword = nullptr;
  vcl::TAction* UpdateStatus = nullptr;

  // One for the program's lifetime (the settings window asks SMTP logins with it too).
  TPasswordDlg* PasswordDlg = nullptr;
  TIdentitiesForm* IdentitiesForm = nullptr;
  TfrmChangePassword* frmChangePassword = nullptr;

  vcl::TCustomForm* MainWindow = nullptr;
  // The time shown in the caption; the clock by default.
  std::function<std::time_t()> Now;

  void LoginExecute();
  // Runs every action's update (enabled states).
  void UpdateActions() { ActionList->UpdateActions(); }

 private:
  TDM& fDM;
};

}  // namespace mail
