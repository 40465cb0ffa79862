#include "mail/collector/accountforms.h"

#include <cstring>
#include <shared_mutex>

#include "mail/collector/formbuild.h"
#include "mail/common/connections.h"
#include "mail/common/programfolder.h"
#include "platform/com/taskmem.h"
#include "platform/ui/commdlg.h"
#include "platform/vcl/sysutils.h"

namespace mail {

using namespace vcl;

namespace {

constexpr int kNewFolderButton = 0x3F00;

std::string Tr(const TTranslator* t, std::string_view key, std::string_view def) {
  return t ? t->Translate(key, def) : std::string(def);
}

void Information(const TTranslator* t, const TDialogMessage& m) {
  AppMessageBox(Tr(t, m.Key, m.Text), Tr(t, "AccountForm.Program_Information", "Program Information"),
                MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

bool AskYesNo(const TTranslator* t, std::string_view captionKey, std::string_view caption) {
  return AppMessageBox(Tr(t, "Are_you_sure", "Are you sure?"), Tr(t, captionKey, caption),
                       MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) == IDYES;
}

TTranslator* AddTranslator(TComponent* owner) {
  auto* t = new TTranslator(owner);
  t->SetName("Translator");
  return t;
}

// The folder dialog's state, reached from its callback and its replaced window procedure.
struct TFolderRun {
  std::string remembered;
  bool chosen = false;
  WNDPROC oldProc = nullptr;
  HWND dialog = nullptr;
};
TFolderRun* gFolderRun = nullptr;

LRESULT CALLBACK FolderDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  TFolderRun* run = gFolderRun;
  if (run && m == WM_COMMAND && LOWORD(w) == kNewFolderButton) {
    std::string name = "New Folder";
    if (InputQuery("Create new folder", "Name", name)) {
      if (const auto made = CreateNewFolder(run->remembered, name)) {
        run->remembered = *made;
        run->chosen = true;
        PostMessageA(h, WM_COMMAND, IDOK, 0);
      } else {
        MessageBoxA(h, "Can't create folder", "Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
      }
    }
    return 0;
  }
  return CallWindowProcA(run ? run->oldProc : nullptr, h, m, w, l);
}

int CALLBACK FolderCallback(HWND h, UINT m, LPARAM l, LPARAM) {
  TFolderRun* run = gFolderRun;
  if (!run) return 0;
  if (m == BFFM_INITIALIZED) {
    run->dialog = h;
    if (!run->remembered.empty()) SendMessageA(h, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(run->remembered.c_str()));
    // "New Folder" on the Cancel button's line, as far from the left edge as Cancel from the right.
    HWND cancel = GetDlgItem(h, IDCANCEL);
    RECT dlg{}, rc{};
    GetClientRect(h, &dlg);
    GetWindowRect(cancel, &rc);
    POINT tl{rc.left, rc.top};
    ScreenToClient(h, &tl);
    const int margin = dlg.right - (tl.x + (rc.right - rc.left));
    HDC dc = GetDC(h);
    SIZE text{};
    GetTextExtentPoint32A(dc, "New Folder", 10, &text);
    ReleaseDC(h, dc);
    CreateWindowExA(0, "BUTTON", "New Folder", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, margin, tl.y,
                    text.cx + 16, rc.bottom - rc.top, h, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNewFolderButton)),
                    nullptr, nullptr);
    run->oldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FolderDialogProc)));
  } else if (m == BFFM_SELCHANGED && !run->chosen) {
    char path[MAX_PATH] = {};
    if (SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(l), path)) run->remembered = path;
  }
  return 0;
}

}  // namespace

bool ChooseFolder(HWND owner, const std::string& title, std::string& path) {
  TFolderRun run;
  run.remembered = path;
  TFolderRun* outer = gFolderRun;
  gFolderRun = &run;
  char display[MAX_PATH] = {};
  BROWSEINFOA bi{};
  bi.hwndOwner = owner;
  bi.pszDisplayName = display;
  bi.lpszTitle = title.c_str();
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  bi.lpfn = &FolderCallback;
  LPITEMIDLIST result = SHBrowseForFolderA(&bi);
  gFolderRun = outer;
  if (!result) return false;
  char chosen[MAX_PATH] = {};
  SHGetPathFromIDListA(result, chosen);
  CoTaskMemFree(result);
  // What the user last selected (or made) is the answer.
  path = run.remembered.empty() ? std::string(chosen) : run.remembered;
  if (path.size() > 260) path.resize(260);
  return true;
}

// ---- password --------------------------------------------------------------------------------

TSetPasswordForm::TSetPasswordForm(TComponent* owner) : TForm(owner) {
  SetName("SetPasswordForm");
  SetCaption("Set password");
  BorderStyle = TFormBorderStyle::bsDialog;
  Position = TPosition::poScreenCenter;
  SetBounds(0, 0, 280, 140);
  MakeControl<TLabel>(this, this, "lblPassword", 8, 12, 80, 18, "Password");
  edPassword = MakeControl<TEdit>(this, this, "edPassword", 100, 10, 160, 22);
  edPassword->PasswordChar = '*';
  MakeControl<TLabel>(this, this, "lblConfirm", 8, 40, 80, 18, "Confirm");
  edConfirm = MakeControl<TEdit>(this, this, "edConfirm", 100, 38, 160, 22);
  edConfirm->PasswordChar = '*';
  btnOk = MakeControl<TButton>(this, this, "OKButton", 100, 72, 78, 26, "OK");
  btnOk->Default = true;
  auto* cancel = MakeControl<TButton>(this, this, "CancelButton", 184, 72, 78, 26, "Cancel");
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  btnOk->OnClick = [this](TObject*) { OKButtonClick(); };
  Translator = AddTranslator(this);
  Translator->Loaded();
}

void TSetPasswordForm::OKButtonClick() {
  if (const auto m = CheckNewPassword(edPassword->Text(), edConfirm->Text())) {
    AppMessageBox(Tr(Translator, m->Key, m->Text), Tr(Translator, "Error", "Error"), MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return;
  }
  ModalResult = mrOk;
}

// ---- account editor --------------------------------------------------------------------------

TAccountForm::TAccountForm(TComponent* owner, const std::string& mailbox) : TForm(owner) {
  SetName("AccountForm");
  SetCaption("Account Editor");
  BorderStyle = TFormBorderStyle::bsDialog;
  Position = TPosition::poScreenCenter;
  SetBounds(0, 0, 520, 420);
  Pages = MakeControl<TPageControl>(this, this, "PageControl", 8, 8, 496, 330);
  const auto page = [this](const std::string& name, const std::string& caption) {
    auto* sheet = new TTabSheet(this);
    sheet->SetName(name);
    sheet->SetPageControl(Pages);
    sheet->SetCaption(caption);
    return sheet;
  };
  TTabSheet* account = page("AccountSheet", "Account");
  TTabSheet* box = page("MailBoxSheet", "MailBox");
  TTabSheet* remote = page("RorirUDOSheet", "RorirUDO");

  MakeControl<TLabel>(this, account, "lblFullName", 8, 14, 90, 18, "Full name");
  edFullName = MakeControl<TEdit>(this, account, "FullName", 110, 12, 250, 22);
  MakeControl<TLabel>(this, account, "lblMailBox", 8, 44, 90, 18, "MailBox");
  edMailBox = MakeControl<TEdit>(this, account, "MailBox", 110, 42, 160, 22);
  btnSetPassword = MakeControl<TButton>(this, account, "SetPasswordButton", 110, 76, 120, 26, "Set password");

  MakeControl<TLabel>(this, box, "lblMessageDir", 8, 14, 120, 18, "Message directory");
  edMessageDir = MakeControl<TEdit>(this, box, "MessageDir", 8, 34, 380, 22);
  btnBrowse = MakeControl<TButton>(this, box, "MessageDirBrowsButton", 396, 32, 80, 26, "Browse");
  chkSaveFiltered = MakeControl<TCheckBox>(this, box, "SaveFiltered", 8, 68, 220, 20, "Save filtered  mail");

  lvAccounts = MakeControl<TListView>(this, remote, "RorirUDOAccounts", 8, 8, 470, 120);
  lvAccounts->ViewStyle = TViewStyle::vsReport;
  lvAccounts->RowSelect = true;
  for (const auto& [caption, width] : std::vector<std::pair<std::string, int>>{
           {"Server", 140}, {"Login", 110}, {"Password", 0}, {"Enabled", 60}, {"Connection", 100}, {"Port", 0}, {"Size", 0}})
    lvAccounts->AddColumn(caption).Width = width;
  btnAdd = MakeControl<TButton>(this, remote, "RorirUDOAddButton", 8, 134, 70, 24, "Add");
  btnRemove = MakeControl<TButton>(this, remote, "RorirUDORemoveButton", 84, 134, 70, 24, "Remove");
  btnApply = MakeControl<TButton>(this, remote, "RorirUDOApplyButton", 160, 134, 70, 24, "Apply");
  MakeControl<TLabel>(this, remote, "lblServer", 8, 170, 60, 18, "Server");
  edServer = MakeControl<TEdit>(this, remote, "Server", 80, 168, 170, 22);
  MakeControl<TLabel>(this, remote, "lblPort", 262, 170, 40, 18, "Port");
  edPort = MakeControl<TEdit>(this, remote, "Port", 310, 168, 60, 22, "110");
  MakeControl<TLabel>(this, remote, "lblLogin", 8, 198, 60, 18, "Login");
  edLogin = MakeControl<TEdit>(this, remote, "Login", 80, 196, 170, 22);
  MakeControl<TLabel>(this, remote, "lblPassword", 262, 198, 60, 18, "Password");
  edPassword = MakeControl<TEdit>(this, remote, "Password", 330, 196, 140, 22);
  edPassword->PasswordChar = '*';
  chkEnabled = MakeControl<TCheckBox>(this, remote, "EnableEntry", 8, 226, 180, 20, "Enable this entry");
  chkEnabled->SetChecked(true);
  MakeControl<TLabel>(this, remote, "lblConnection", 200, 228, 80, 18, "Connection");
  cbConnection = MakeControl<TComboBox>(this, remote, "Connection", 290, 226, 180, 22);
  cbConnection->Style_ = TComboBoxStyle::csDropDownList;
  MakeControl<TLabel>(this, remote, "lblMaxSize", 8, 258, 230, 18, "Don't download messages larger then");
  edMaxSize = MakeControl<TEdit>(this, remote, "MaxSize", 250, 256, 70, 22, "0");
  MakeControl<TLabel>(this, remote, "lblKB", 326, 258, 30, 18, "KB");

  btnOk = MakeControl<TButton>(this, this, "OKButton", 340, 348, 78, 26, "OK");
  btnOk->Default = true;
  btnCancel = MakeControl<TButton>(this, this, "CancelButton", 426, 348, 78, 26, "Cancel");
  btnCancel->Cancel = true;
  btnCancel->ModalResult = mrCancel;

  // FormCreate
  Pages->SetActivePageIndex(0);
  if (TConnections* list = Connections())
    for (int i = 0; i < list->Count(); ++i) cbConnection->Items().Add(list->GetItem(i)->Name);
  if (cbConnection->Items().Count() == 0) cbConnection->Items().Add("LAN");
  cbConnection->SetItemIndex(0);
  fValues.NewMode = mailbox.empty();
  // FormShow's loading, once the user is known.
  if (!fValues.NewMode && LoadAccountEditor(mailbox, fValues)) {
    edFullName->SetText(fValues.FullName);
    edMessageDir->SetText(fValues.MessageFolder);
    chkSaveFiltered->SetChecked(fValues.SaveFiltered);
    edMailBox->SetText(fValues.Mailbox);
    edMailBox->ReadOnly = true;
    PendingPassword = fValues.Password;
    for (const TAccountLine& a : fValues.Accounts) {
      TListItem& item = lvAccounts->AddItem(a.Server);
      for (const std::string& s : {a.Login, a.Password, std::string(a.Enabled ? "True" : "False"), a.Connection,
                                   std::to_string(a.Port), std::to_string(a.MaxSize)})
        item.SubItems.Add(s);
    }
    lvAccounts->Refresh();
  }
  edFullName->OnChange = [this](TObject*) { FullNameChange(); };
  edMessageDir->OnExit = [this](TObject*) { edMessageDir->SetText(Trim(edMessageDir->Text())); };
  btnBrowse->OnClick = [this](TObject*) { MessageDirBrowsButtonClick(); };
  btnSetPassword->OnClick = [this](TObject*) { SetPasswordButtonClick(); };
  lvAccounts->OnSelectItem = [this](TObject*, TListItem*, bool selected) {
    if (selected) AccountsChange();
  };
  btnAdd->OnClick = [this](TObject*) { AddButtonClick(); };
  btnRemove->OnClick = [this](TObject*) { RemoveButtonClick(); };
  btnApply->OnClick = [this](TObject*) { ApplyButtonClick(); };
  btnOk->OnClick = [this](TObject*) { OKButtonClick(); };
  Translator = AddTranslator(this);
  Translator->OnLanguageChanged = [this](TLanguage) { Translator1LanguageChanged(); };
  Translator->Loaded();
  Translator1LanguageChanged();
  UpdateButtons();
}

void TAccountForm::Translator1LanguageChanged() {
  static const char* const kNames[] = {"Server", "Login", "Password", "Enabled", "Connection", "Port"};
  for (int i = 0; i < 6; ++i)
    lvAccounts->Columns[static_cast<size_t>(i)].Caption =
        Translator->Translate("AccountForm.RorirUDOAccounts.Columns[" + std::to_string(i) + "].Caption", kNames[i]);
  lvAccounts->Refresh();
}

void TAccountForm::FullNameChange() {
  if (!fValues.NewMode) return;
  // A field the user has edited keeps what was typed.
  if (edMailBox->Text() == fProposedMailbox) {
    fProposedMailbox = ProposeMailbox(edFullName->Text());
    edMailBox->SetText(fProposedMailbox);
  }
  if (edMessageDir->Text() == fProposedFolder) {
    fProposedFolder = ProposeMessageFolder(edMailBox->Text());
    edMessageDir->SetText(fProposedFolder);
  }
}

void TAccountForm::SetPasswordButtonClick() {
  TSetPasswordForm dialog(this);
  if (dialog.ShowModal() == mrOk) PendingPassword = dialog.edPassword->Text();
}

void TAccountForm::MessageDirBrowsButtonClick() {
  std::string path = edMessageDir->Text();
  if (ChooseFolder(Handle(), Caption(), path)) edMessageDir->SetText(path);
}

TAccountLine TAccountForm::FieldsLine() const {
  TAccountLine line;
  line.Server = Trim(edServer->Text());
  line.Login = Trim(edLogin->Text());
  line.Password = edPassword->Text();
  line.Enabled = chkEnabled->Checked();
  const int c = cbConnection->ItemIndex();
  line.Connection = c >= 0 ? cbConnection->Items()[c] : std::string();
  line.Port = std::clamp(EditNumber(edPort->Text(), 110), 1, 32767);
  line.MaxSize = std::max(0, EditNumber(edMaxSize->Text(), 0));
  return line;
}

void TAccountForm::AccountsChange() {
  const TListItem* item = lvAccounts->Selected();
  if (!item) return;
  edServer->SetText(item->Caption);
  edLogin->SetText(item->SubItems[0]);
  edPassword->SetText(item->SubItems[1]);
  chkEnabled->SetChecked(item->SubItems[2] == "True");
  for (int i = 0; i < cbConnection->Items().Count(); ++i)
    if (SameText(cbConnection->Items()[i], item->SubItems[3])) cbConnection->SetItemIndex(i);
  edPort->SetText(item->SubItems[4]);
  edMaxSize->SetText(item->SubItems[5]);
}

void TAccountForm::AddButtonClick() {
  const TAccountLine a = FieldsLine();
  TListItem& item = lvAccounts->AddItem(a.Server);
  for (const std::string& s : {a.Login, a.Password, std::string(a.Enabled ? "True" : "False"), a.Connection,
                               std::to_string(a.Port), std::to_string(a.MaxSize)})
    item.SubItems.Add(s);
  lvAccounts->Refresh();
  lvAccounts->SetSelected(&item);
  UpdateButtons();
}

void TAccountForm::ApplyButtonClick() {
  TListItem* item = lvAccounts->Selected();
  if (!item) return;
  const TAccountLine a = FieldsLine();
  item->Caption = a.Server;
  item->SubItems.Clear();
  for (const std::string& s : {a.Login, a.Password, std::string(a.Enabled ? "True" : "False"), a.Connection,
                               std::to_string(a.Port), std::to_string(a.MaxSize)})
    item->SubItems.Add(s);
  lvAccounts->Refresh();
}

void TAccountForm::RemoveButtonClick() {
  const int index = lvAccounts->ItemIndex();
  if (index < 0) return;
  lvAccounts->DeleteItem(index);
  UpdateButtons();
}

void TAccountForm::UpdateButtons() {
  const bool any = !lvAccounts->Items.empty();
  btnRemove->SetEnabled(any);
  btnApply->SetEnabled(any);
}

void TAccountForm::OKButtonClick() {
  TAccountEditorValues v = fValues;
  v.FullName = edFullName->Text();
  v.Mailbox = edMailBox->Text();
  v.MessageFolder = Trim(edMessageDir->Text());
  v.Password = PendingPassword;
  v.SaveFiltered = chkSaveFiltered->Checked();
  v.Accounts.clear();
  for (const auto& item : lvAccounts->Items) {
    const TListItem& i = *item;
    v.Accounts.push_back({i.Caption, i.SubItems[0], i.SubItems[1], i.SubItems[2] == "True", i.SubItems[3],
                          EditNumber(i.SubItems[4], 110), EditNumber(i.SubItems[5], 0)});
  }
  try {
    if (const auto m = SaveAccountEditor(v)) {
      Information(Translator, *m);
      return;
    }
  } catch (const Exception& e) {
    AppMessageBox(e.what(), Tr(Translator, "AccountForm.Program_Information", "Program Information"),
                  MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return;
  }
  ModalResult = mrOk;
}

// ---- users list ------------------------------------------------------------------------------

TAccountsListForm::TAccountsListForm(TComponent* owner) : TForm(owner) {
  SetName("AccountsListForm");
  SetCaption("Accounts List");
  BorderStyle = TFormBorderStyle::bsDialog;
  Position = TPosition::poScreenCenter;
  SetBounds(0, 0, 420, 300);
  auto* group = MakeControl<TGroupBox>(this, this, "gbAccounts", 8, 8, 300, 250, "Accounts");
  ListBox = MakeControl<TListBox>(this, group, "ListBox", 8, 20, 284, 220);
  btnOk = MakeControl<TButton>(this, this, "btnOk", 320, 14, 88, 26, "OK");
  btnCancel = MakeControl<TButton>(this, this, "btnCancel", 320, 46, 88, 26, "Cancel");
  btnCancel->Cancel = true;
  btnCancel->ModalResult = mrCancel;
  btnNew = MakeControl<TButton>(this, this, "btnNew", 320, 90, 88, 26, "New");
  btnNew->ModalResult = mrYes;
  btnDelete = MakeControl<TButton>(this, this, "btnDelete", 320, 122, 88, 26, "Delete");
  btnExport = MakeControl<TButton>(this, this, "btnExport", 320, 166, 88, 26, "Export");
  btnImport = MakeControl<TButton>(this, this, "btnImport", 320, 198, 88, 26, "Import");
  ImportMenu = new TPopupMenu(this);
  ImportMenu->SetName("ImportMenu");
  auto* fromJnk = new TMenuItem(this);
  fromJnk->SetName("ImportFromJNK");
  fromJnk->SetCaption("Import from Junkwarden");
  auto* fromPostharbor = new TMenuItem(this);
  fromPostharbor->SetName("ImportFromPostharbor");
  fromPostharbor->SetCaption("Import from Postharbor");
  ImportMenu->Items()->Add(fromJnk);
  ImportMenu->Items()->Add(fromPostharbor);
  Translator = AddTranslator(this);

  const auto ok = [this](TObject*) {
    if (ListBox->ItemIndex() >= 0) ModalResult = mrOk;
  };
  btnOk->OnClick = ok;
  ListBox->OnDblClick = ok;
  btnDelete->OnClick = [this](TObject*) { DeleteButtonClick(); };
  btnExport->OnClick = [this](TObject*) {
    TSaveDialog dialog(this);
    dialog.DefaultExt = "mfe";
    dialog.FileName = "export";
    dialog.Filter = "RuzeZavevo Export Files (*.mfe)|*.mfe|*.*|*.*";
    if (dialog.Execute()) ExportClick(dialog.FileName);
  };
  btnImport->OnClick = [this](TObject*) {
    POINT p{};
    GetCursorPos(&p);
    ImportMenu->PopupComponent = this;
    ImportMenu->Popup(p.x, p.y);
  };
  fromPostharbor->OnClick = [this](TObject*) {
    TOpenDialog dialog(this);
    dialog.DefaultExt = "mfe";
    dialog.FileName = "export";
    dialog.Filter = "RuzeZavevo Export Files (*.mfe)|*.mfe|*.*|*.*";
    if (dialog.Execute()) ImportFromPostharbor(dialog.FileName);
  };
  fromJnk->OnClick = [this](TObject*) {
    std::string folder;
    if (ChooseFolder(Handle(), Tr(Translator, "AccountsListForm.ImportBrowseCaption", "Please select JNK location"), folder))
      ImportFromJNK(folder);
  };
  Translator->Loaded();
  Fill();
}

void TAccountsListForm::Fill() {
  ListBox->Items().Clear();
  fMailboxes.clear();
  std::shared_lock<std::shared_mutex> lock(LocalUsers().Guard());
  for (int i = 0; i < LocalUsers().Count(); ++i) {
    ListBox->Items().Add(LocalUsers().GetItem(i)->DisplayName());
    fMailboxes.push_back(LocalUsers().GetItem(i)->Mailbox());
  }
}

std::string TAccountsListForm::SelectedMailbox() const {
  const int i = ListBox->ItemIndex();
  return i >= 0 && i < static_cast<int>(fMailboxes.size()) ? fMailboxes[static_cast<size_t>(i)] : std::string();
}

void TAccountsListForm::DeleteButtonClick() {
  const int i = ListBox->ItemIndex();
  if (i < 0) return;
  {
    std::unique_lock<std::shared_mutex> lock(LocalUsers().Guard());
    // The list may have changed meanwhile (an import): the line's position names the user.
    if (i < LocalUsers().Count()) LocalUsers().Delete(i);
  }
  try {
    SaveLocalUsers();
  } catch (const Exception& e) {
    MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
  }
  Fill();
}

void TAccountsListForm::ExportClick(const std::string& path) {
  const bool withPasswords =
      AppMessageBox(Tr(Translator, "AccountsListForm.ExportPasswords",
                       "The export file can hold the passwords of all users and accounts in the open. Write the passwords?"),
                    Tr(Translator, "AccountForm.Program_Information", "Program Information"),
                    MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) == IDYES;
  try {
    ExportUsers(path, withPasswords);
  } catch (const Exception& e) {
    MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
  }
}

void TAccountsListForm::ImportFromPostharbor(const std::string& path) {
  std::string error;
  try {
    ImportUsers(path, error);
  } catch (const Exception& e) {
    error = e.what();
  }
  if (!error.empty()) MessageDlg(error, TMsgDlgType::mtError, mbOK);
  Fill();
}

void TAccountsListForm::ImportFromJNK(const std::string& folder) {
  try {
    const TClientImport r = ImportFromClient(folder);
    if (!r.Refused.empty()) Information(Translator, {"AccountForm.Mailbox_value_is_missing",
                                                     "Mailbox value is missing or contains invalid characters."});
  } catch (const Exception& e) {
    MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
  }
  Fill();
}

// ---- kept filtered mail ----------------------------------------------------------------------

TDeletedMailForm::TDeletedMailForm(TComponent* owner, const std::string& mailbox) : TForm(owner), fMailbox(mailbox) {
  SetName("DeletedMailForm");
  SetCaption("Deleted Mail");
  Position = TPosition::poScreenCenter;
  SetBounds(0, 0, 620, 380);
  DeletedList = MakeControl<TListView>(this, this, "DeletedList", 8, 8, 600, 300);
  DeletedList->ViewStyle = TViewStyle::vsReport;
  DeletedList->RowSelect = true;
  for (const auto& [caption, width] :
       std::vector<std::pair<std::string, int>>{{"", 22}, {"Date", 130}, {"From", 200}, {"Subject", 240}, {"", 0}})
    DeletedList->AddColumn(caption).Width = width;
  btnToInBox = MakeControl<TButton>(this, this, "ToInBox", 8, 316, 110, 26, "Move to InBox");
  btnDelete = MakeControl<TButton>(this, this, "DeleteMessage", 126, 316, 90, 26, "Delete");
  btnDeleteAll = MakeControl<TButton>(this, this, "DeleteAll", 224, 316, 90, 26, "Delete All");
  auto* cancel = MakeControl<TButton>(this, this, "btnCancel", 530, 316, 78, 26, "Cancel");
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  Menu = new TPopupMenu(this);
  Menu->SetName("DeletedMenu");
  for (auto* button : {btnToInBox, btnDelete, btnDeleteAll}) {
    auto* item = new TMenuItem(this);
    item->SetCaption(button->Caption());
    item->OnClick = [button](TObject*) { button->Click(); };
    Menu->Items()->Add(item);
  }
  DeletedList->PopupMenu = Menu;
  btnToInBox->OnClick = [this](TObject*) { ToInBoxExecute(); };
  btnDelete->OnClick = [this](TObject*) { DeleteMessageExecute(); };
  btnDeleteAll->OnClick = [this](TObject*) { DeleteAllExecute(); };
  Translator = AddTranslator(this);
  Translator->OnLanguageChanged = [this](TLanguage) { TranslatorLanguageChanged(); };
  Translator->Loaded();
  TranslatorLanguageChanged();
  Fill();
}

void TDeletedMailForm::TranslatorLanguageChanged() {
  static const char* const kNames[] = {"Date", "From", "Subject"};
  for (int i = 1; i <= 3; ++i)
    DeletedList->Columns[static_cast<size_t>(i)].Caption =
        Translator->Translate("DeletedMailForm.DeletedList.Columns[" + std::to_string(i) + "].Caption", kNames[i - 1]);
  DeletedList->Refresh();
}

void TDeletedMailForm::Fill() {
  DeletedList->Clear();
  std::shared_lock<std::shared_mutex> lock(LocalUsers().Guard());
  if (const TLocalUser* user = LocalUsers().FindByMailbox(fMailbox)) {
    for (const TDeletedMail& m : ListDeletedMail(*user)) {
      TListItem& item = DeletedList->AddItem(m.Attachment ? "@" : "");
      item.ImageIndex = m.Attachment ? 0 : -1;
      for (const std::string& s : {m.Date, m.From, m.Subject, m.Path}) item.SubItems.Add(s);
    }
  }
  DeletedList->Refresh();
  UpdateActions();
}

void TDeletedMailForm::UpdateActions() {
  const bool any = !DeletedList->Items.empty();
  for (auto* b : {btnToInBox, btnDelete, btnDeleteAll}) b->SetEnabled(any);
  for (int i = 0; i < Menu->Items()->Count(); ++i) Menu->Items()->Items(i)->SetEnabled(any);
}

void TDeletedMailForm::ToInBoxExecute() {
  const int i = DeletedList->ItemIndex();
  if (i < 0) return;
  const std::string path = DeletedList->Items[static_cast<size_t>(i)]->SubItems[3];
  bool moved = false;
  {
    std::shared_lock<std::shared_mutex> lock(LocalUsers().Guard());
    if (TLocalUser* user = LocalUsers().FindByMailbox(fMailbox)) moved = MoveToInBox(*user, path);
  }
  if (!moved) {
    MessageDlg(Tr(Translator, "DeletedMailForm.Move_failed", "The message could not be moved."), TMsgDlgType::mtError, mbOK);
    return;
  }
  DeletedList->DeleteItem(i);
  UpdateActions();
}

void TDeletedMailForm::DeleteMessageExecute() {
  const int i = DeletedList->ItemIndex();
  if (i < 0 || !AskYesNo(Translator, "DeletedMailForm.DeleteMessage", "Delete message ?")) return;
  DeleteFile(DeletedList->Items[static_cast<size_t>(i)]->SubItems[3]);
  DeletedList->DeleteItem(i);
  UpdateActions();
}

void TDeletedMailForm::DeleteAllExecute() {
  if (DeletedList->Items.empty() || !AskYesNo(Translator, "DeletedMailForm.DeleteAllMessage", "Delete ALL message ?")) return;
  for (const auto& item : DeletedList->Items) DeleteFile(item->SubItems[3]);
  DeletedList->Clear();
  DeletedList->Refresh();
  UpdateActions();
}

TAccountsListDeletedForm::TAccountsListDeletedForm(TComponent* owner) : TForm(owner) {
  SetName("AccountsListDeletedForm");
  SetCaption("Accounts List");
  BorderStyle = TFormBorderStyle::bsDialog;
  Position = TPosition::poScreenCenter;
  SetBounds(0, 0, 360, 280);
  ListBox = MakeControl<TListBox>(this, this, "ListBox", 8, 8, 250, 230);
  btnOk = MakeControl<TButton>(this, this, "btnOk", 266, 8, 80, 26, "Ok");
  btnCancel = MakeControl<TButton>(this, this, "btnCancel", 266, 40, 80, 26, "Cancel");
  btnCancel->Cancel = true;
  btnCancel->ModalResult = mrCancel;
  btnOk->OnClick = [this](TObject*) { btnOkClick(); };
  ListBox->OnDblClick = [this](TObject*) { btnOkClick(); };
  Translator = AddTranslator(this);
  Translator->Loaded();
  std::shared_lock<std::shared_mutex> lock(LocalUsers().Guard());
  for (int i = 0; i < LocalUsers().Count(); ++i) {
    const TLocalUser* user = LocalUsers().GetItem(i);
    if (!user->MailBox().SaveFiltered) continue;
    ListBox->Items().Add(user->DisplayName());
    fMailboxes.push_back(user->Mailbox());
  }
}

void TAccountsListDeletedForm::btnOkClick() {
  const int i = ListBox->ItemIndex();
  if (i < 0 || i >= static_cast<int>(fMailboxes.size())) return;
  delete Opened;
  Opened = new TDeletedMailForm(this, fMailboxes[static_cast<size_t>(i)]);
  Opened->ShowModal();
}

// ---- opening ---------------------------------------------------------------------------------

void ShowAccountEditor(TComponent* owner, const std::string& mailbox, TTranslator*) {
  TAccountForm form(owner, mailbox);
  form.ShowModal();
}

TModalResult ShowAccountsList(TComponent* owner, std::string& mailbox) {
  TAccountsListForm form(owner);
  const TModalResult r = form.ShowModal();
  mailbox = form.SelectedMailbox();
  return r == mrOk || r == mrYes ? r : mrCancel;
}

void ShowDeletedMailUsers(TComponent* owner) {
  TAccountsListDeletedForm form(owner);
  form.ShowModal();
}

}  // namespace mail
