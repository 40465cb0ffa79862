#include "mail/client/identityforms.h"

#include "mail/client/formparts.h"
#include "platform/ui/commdlg.h"
#include "platform/vcl/dialogs.h"

namespace mail {

using namespace vcl;

namespace {

std::string Tr(const TTranslateEvent& translate, std::string_view key, std::string_view def) {
  return translate ? translate(key, def) : std::string(def);
}

void ErrorBox(const TTranslateEvent& translate, const TDialogRefusal& refusal, std::string_view titleKey, std::string_view title) {
  AppMessageBox(Tr(translate, refusal.Key, refusal.Text), Tr(translate, titleKey, title), MB_OK | MB_ICONERROR);
}

TEdit* PasswordField(TForm* form, const char* name, int x, int y) {
  auto* e = Place<TEdit>(form, form, name, x, y, 170, 22);
  e->PasswordChar = '*';
  return e;
}

}  // namespace

// ---- TPasswordDlg ---------------------------------------------------------------------------------

TPasswordDlg::TPasswordDlg(TComponent* owner, TTranslateEvent translate) : TForm(owner), fTranslate(std::move(translate)) {
  DialogFrame(this, "PasswordDlg", "Password Dialog", 300, 170);
  lblName = Place<TLabel>(this, this, "lblName", 10, 14, 100, 16, "Name:");
  edName = Place<TEdit>(this, this, "edName", 115, 10, 170, 22);
  lblPassword = Place<TLabel>(this, this, "lblPassword", 10, 44, 100, 16, "Password:");
  edPassword = PasswordField(this, "edPassword", 115, 40);
  lblRepeat = Place<TLabel>(this, this, "lblRepeat", 10, 74, 100, 16, "Repeat password:");
  edRepeat = PasswordField(this, "edRepeat", 115, 70);
  std::tie(OKBtn, CancelBtn) = OkCancel(this, "OKBtn", "CancelBtn", 60, 110);
  OKBtn->OnClick = [this](TObject*) { OKBtnClick(); };
  AddTranslator(this);
}

void TPasswordDlg::SetValues(std::string_view name, std::string_view password) {
  edName->SetText(std::string(name));
  edPassword->SetText(std::string(password));
  edRepeat->SetText(std::string(password));
}

void TPasswordDlg::OKBtnClick() {
  TDialogRefusal refusal = CheckPasswordDialog(edName->Text(), edPassword->Text(), edRepeat->Text());
  if (refusal.Refused()) {
    ErrorBox(fTranslate, refusal, "Error", "Error");
    return;
  }
  ModalResult = mrOk;
}

// ---- TfrmChangePassword ------------------------------------------------------------------------------

TfrmChangePassword::TfrmChangePassword(TComponent* owner, TTranslateEvent translate)
    : TForm(owner), fTranslate(std::move(translate)) {
  DialogFrame(this, "frmChangePassword", "Change password", 300, 140);
  lblPassword = Place<TLabel>(this, this, "lblPassword", 10, 14, 100, 16, "Password:");
  edPassword = PasswordField(this, "edPassword", 115, 10);
  lblRepeat = Place<TLabel>(this, this, "lblRepeat", 10, 44, 100, 16, "Repeat password:");
  edRepeat = PasswordField(this, "edRepeat", 115, 40);
  std::tie(btnOK, btnCancel) = OkCancel(this, "btnOK", "btnCancel", 60, 80);
  btnOK->OnClick = [this](TObject*) { btnOKClick(); };
  OnShow = [this](TObject*) {
    edPassword->SetText("");
    edRepeat->SetText("");
  };
  AddTranslator(this);
}

void TfrmChangePassword::btnOKClick() {
  TDialogRefusal refusal = CheckChangePasswordDialog(edPassword->Text(), edRepeat->Text());
  if (refusal.Refused()) {
    ErrorBox(fTranslate, refusal, "Error", "Error");
    return;
  }
  ModalResult = mrOk;
}

// ---- TIdentitiesForm ----------------------------------------------------------------------------------

TIdentitiesForm::TIdentitiesForm(TComponent* owner, TDM& dm, TPasswordDlg& passwordDlg)
    : TForm(owner), fDM(dm), fPasswordDlg(passwordDlg), fModel(dm), fIdentitiesLink([this] { UpdateContinue(); }) {
  DialogFrame(this, "IdentitiesForm", "Choose your identity", 330, 150);
  lblIdentity = Place<TLabel>(this, this, "lblIdentity", 10, 14, 80, 16, "Identity");
  IdentitiesComboBox = new TComboBox(this);
  IdentitiesComboBox->SetName("IdentitiesComboBox");
  IdentitiesComboBox->Style_ = TComboBoxStyle::csDropDownList;
  IdentitiesComboBox->SetBounds(95, 10, 220, 24);
  IdentitiesComboBox->SetParent(this);
  IdentitiesComboBox->OnChange = [this](TObject*) { IdentitiesComboBoxChange(); };
  lblPassword = Place<TLabel>(this, this, "lblPassword", 10, 48, 80, 16, "Password");
  PasswordEdit = PasswordField(this, "PasswordEdit", 95, 44);
  PasswordEdit->SetWidth(220);
  NewButton = Place<TButton>(this, this, "NewButton", 10, 85, 100, 25, "New identity");
  NewButton->OnClick = [this](TObject*) { NewButtonClick(); };
  OkButton = Place<TButton>(this, this, "OkButton", 120, 85, 90, 25, "Continue");
  OkButton->Default = true;
  OkButton->SetEnabled(false);
  OkButton->OnClick = [this](TObject*) { OkButtonClick(); };
  ExitButton = Place<TButton>(this, this, "ExitButton", 220, 85, 90, 25, "E&xit");
  ExitButton->Cancel = true;
  ExitButton->ModalResult = mrCancel;
  OnShow = [this](TObject*) { FormShow(); };
  // With an identity chosen, typing the password is what comes next.
  OnActivate = [this](TObject*) {
    if (OkButton->Enabled()) PasswordEdit->SetFocus();
  };
  fIdentitiesLink.SetDataSource(&fDM.dsIdentities);
  AddTranslator(this);
}

void TIdentitiesForm::FormShow() {
  fModel.Preselection = Preselection;
  fModel.Show();
  IdentitiesComboBox->Items().Clear();
  for (const auto& name : fModel.Names()) IdentitiesComboBox->Items().Add(name);
  IdentitiesComboBox->SetItemIndex(fModel.Selected());
  PasswordEdit->SetText("");
  IdentitiesComboBoxChange();
}

void TIdentitiesForm::IdentitiesComboBoxChange() {
  fModel.Select(IdentitiesComboBox->ItemIndex());
  UpdateContinue();
}

void TIdentitiesForm::UpdateContinue() {
  if (!OkButton) return;
  OkButton->SetEnabled(IdentitiesComboBox->ItemIndex() >= 0 && fModel.ContinueEnabled());
}

void TIdentitiesForm::OkButtonClick() {
  TDialogRefusal message;
  switch (fModel.Continue(PasswordEdit->Text(), &message)) {
    case TLoginWindowModel::Ok: ModalResult = mrOk; return;
    case TLoginWindowModel::Cancel: ModalResult = mrCancel; return;
    case TLoginWindowModel::None: break;
  }
  if (message.Refused()) ErrorBox(fDM.Translate, message, "InvalidPassword", "Invalid password");
}

void TIdentitiesForm::NewButtonClick() {
  fPasswordDlg.SetValues("", "");
  if (fPasswordDlg.ShowModal() != mrOk) return;
  if (fModel.NewIdentity(fPasswordDlg.UserName(), fPasswordDlg.Password()) == TLoginWindowModel::Ok) ModalResult = mrOk;
}

// ---- TIdentityActions ------------------------------------------------------------------------------------

TIdentityActions::TIdentityActions(TComponent* owner, TDM& dm) : TDataModule(owner), fDM(dm) {
  SetName("IdentityActions");
  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  auto make = [this](const char* name, const char* caption, std::function<void()> run) {
    return NewAction(this, ActionList, name, caption, std::move(run));
  };
  TTranslateEvent translate = [this](std::string_view key, std::string_view def) {
    return fDM.Translate ? fDM.Translate(key, def) : std::string(def);
  };
  PasswordDlg = new TPasswordDlg(this, translate);
  IdentitiesForm = new TIdentitiesForm(this, fDM, *PasswordDlg);
  frmChangePassword = new TfrmChangePassword(this, translate);

  Login = make("Login", "Login", [this] { LoginExecute(); });
  ChangeIdentities = make("ChangeIdentities", "Change Identities", [this] {
    fDM.AutoLoginFound = false;
    LoginExecute();
  });
  DeleteIdentity = make("DeleteIdentity", "Delete Identity", [this, translate] {
    if (AppMessageBox(translate("SettingsForm.Deletequestion", "Are you sure?"),
                      translate("SettingsForm.DeleteIdentities", "Delete Identities"), MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    fDM.DeleteIdentity();
    fDM.AutoLoginFound = false;
    LoginExecute();
    if (fDM.LoginRefused && MainWindow) MainWindow->Close();
  });
  DeleteIdentity->OnUpdate = [this](TObject*) { DeleteIdentity->SetEnabled(fDM.DeleteIdentityEnabled()); };
  DefaultIdentity = make("DefaultIdentity", "Set As Default", [this] { fDM.DefaultIdentity(); });
  DefaultIdentity->OnUpdate = [this](TObject*) { DefaultIdentity->SetEnabled(fDM.DefaultIdentityEnabled()); };
  AutoLogin = make("AutoLogin", "Auto login", [this] { fDM.AutoLogin(); });
  AutoLogin->OnUpdate = [this](TObject*) { AutoLogin->SetEnabled(fDM.AutoLoginEnabled()); };
  ChangePassword = make("ChangePassword", "Change password", [this] {
    if (frmChangePassword->ShowModal() == mrOk) fDM.ChangePassword(frmChangePassword->Password());
  });
  UpdateStatus = make("UpdateStatus", "UpdateStatus", [this] {
    if (MainWindow) MainWindow->SetCaption(fDM.StatusCaption(Now ? Now() : std::time(nullptr)));
  });
}

void TIdentityActions::LoginExecute() {
  if (fDM.BeginLogin()) fDM.EndLogin(IdentitiesForm->ShowModal() == mrOk);
  UpdateStatus->Execute();
}

}  // namespace mail
