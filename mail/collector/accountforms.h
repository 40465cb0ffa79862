// The collector's account and mail dialogs as windows over accountdialogs.h: the account editor,
// the password dialog, the users list with export and import, the users that keep filtered mail,
// the kept mail of one user, and the folder dialog with "New Folder".
#pragma once

#include <string>
#include <vector>

#include "mail/collector/accountdialogs.h"
#include "mail/common/translator.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

// The folder dialog: true and `path` (at most 260 bytes) when the user chose a folder. Its "New
// Folder" button makes a folder below the selected one and chooses it; one that cannot be made
// gives "Can't create folder" and the dialog stays.
bool ChooseFolder(HWND owner, const std::string& title, std::string& path);

class TSetPasswordForm : public vcl::TForm {
 public:
  explicit TSetPasswordForm(vcl::TComponent* owner);
  void OKButtonClick();
  vcl::TEdit* edPassword;
  vcl::TEdit* edConfirm;
  vcl::TButton* btnOk;
  TTranslator* Translator;
};

class TAccountForm : public vcl::TForm {
 public:
  // mailbox empty: a new user; otherwise the user to edit.
  TAccountForm(vcl::TComponent* owner, const std::string& mailbox);

  void FullNameChange();
  void SetPasswordButtonClick();
  void MessageDirBrowsButtonClick();
  void AccountsChange();
  void AddButtonClick();
  void RemoveButtonClick();
  void ApplyButtonClick();
  // Saves and closes, or shows why not.
  void OKButtonClick();
  void Translator1LanguageChanged();
  // The fields of the account part as one line.
  TAccountLine FieldsLine() const;

  TTranslator* Translator;
  vcl::TPageControl* Pages;
  vcl::TEdit* edFullName;
  vcl::TEdit* edMailBox;
  vcl::TButton* btnSetPassword;
  vcl::TEdit* edMessageDir;
  vcl::TButton* btnBrowse;
  vcl::TCheckBox* chkSaveFiltered;
  vcl::TListView* lvAccounts;
  vcl::TButton* btnAdd;
  vcl::TButton* btnRemove;
  vcl::TButton* btnApply;
  vcl::TEdit* edServer;
  vcl::TEdit* edPort;
  vcl::TEdit* edLogin;
  vcl::TEdit* edPassword;
  vcl::TCheckBox* chkEnabled;
  vcl::TComboBox* cbConnection;
  vcl::TEdit* edMaxSize;
  vcl::TButton* btnOk;
  vcl::TButton* btnCancel;
  // The password chosen with "Set password".
  std::string PendingPassword;

 private:
  void UpdateButtons();
  TAccountEditorValues fValues;
  // What the proposals last filled in: a field holding anything else was edited by the user.
  std::string fProposedMailbox;
  std::string fProposedFolder;
};

class TAccountsListForm : public vcl::TForm {
 public:
  explicit TAccountsListForm(vcl::TComponent* owner);
  void Fill();
  void DeleteButtonClick();
  void ExportClick(const std::string& path);
  void ImportFromPostharbor(const std::string& path);
  void ImportFromJNK(const std::string& folder);
  // The selected user's mailbox ("" when none).
  std::string SelectedMailbox() const;
  vcl::TListBox* ListBox;
  vcl::TButton* btnOk;
  vcl::TButton* btnCancel;
  vcl::TButton* btnNew;
  vcl::TButton* btnDelete;
  vcl::TButton* btnExport;
  vcl::TButton* btnImport;
  vcl::TPopupMenu* ImportMenu;
  TTranslator* Translator;

 private:
  std::vector<std::string> fMailboxes;
};

class TDeletedMailForm : public vcl::TForm {
 public:
  TDeletedMailForm(vcl::TComponent* owner, const std::string& mailbox);
  void Fill();
  void ToInBoxExecute();
  void DeleteMessageExecute();
  void DeleteAllExecute();
  void TranslatorLanguageChanged();
  const std::string& Mailbox() const { return fMailbox; }
  vcl::TListView* DeletedList;
  vcl::TButton* btnToInBox;
  vcl::TButton* btnDelete;
  vcl::TButton* btnDeleteAll;
  vcl::TPopupMenu* Menu;
  TTranslator* Translator;

 private:
  void UpdateActions();
  std::string fMailbox;
};

class TAccountsListDeletedForm : public vcl::TForm {
 public:
  explicit TAccountsListDeletedForm(vcl::TComponent* owner);
  // Opens the kept mail of the selected line's user.
  void btnOkClick();
  const std::vector<std::string>& Mailboxes() const { return fMailboxes; }
  vcl::TListBox* ListBox;
  vcl::TButton* btnOk;
  vcl::TButton* btnCancel;
  TTranslator* Translator;
  // The window opened last (for tests); owned by this form.
  TDeletedMailForm* Opened = nullptr;

 private:
  std::vector<std::string> fMailboxes;
};

// Opening them from the main window.
void ShowAccountEditor(vcl::TComponent* owner, const std::string& mailbox, TTranslator* translator);
// mrOk with the chosen user's mailbox, mrYes for "New", otherwise mrCancel.
vcl::TModalResult ShowAccountsList(vcl::TComponent* owner, std::string& mailbox);
void ShowDeletedMailUsers(vcl::TComponent* owner);

}  // namespace mail
