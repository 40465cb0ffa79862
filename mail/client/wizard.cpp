#include "mail/client/wizard.h"

#include <filesystem>
#include <fstream>

#include "mail/client/clientutils.h"
#include "mail/client/complaints.h"
#include "mail/client/formparts.h"
#include "mail/client/identityforms.h"
#include "mail/client/mailreaders.h"
#include "platform/ui/commdlg.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/sysutils.h"

namespace mail {

using namespace vcl;

const char* const kProvidersComment =
    "#Name_Provider,Receive_Server,Receive_Port,Receive_Protocol,SMTP_Server,SMTP_Port(Receive_Protocol={POP3,IMAP,HOTMAIL,AOL})";

std::vector<std::string> SplitProviderLine(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  const std::size_t n = line.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (true) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::string field;
    if (line[i] == '"') {
      ++i;
      while (i < n) {
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {  // a doubled quote stands for one
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      // what follows the closing quote up to the next separator belongs to the field
      while (i < n && line[i] != ',' && !blank(line[i])) field += line[i++];
    } else {
      while (i < n && line[i] != ',' && !blank(line[i])) field += line[i++];
    }
    fields.push_back(field);
    while (i < n && blank(line[i])) ++i;
    if (i < n && line[i] == ',') {
      ++i;
      // a comma at the end leaves an empty last field
      std::size_t j = i;
      while (j < n && blank(line[j])) ++j;
      if (j >= n) fields.emplace_back();
    }
  }
  return fields;
}

std::optional<std::vector<RProvider>> LoadProviders(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) std::ofstream(path) << kProvidersComment << "\r\n";
  TStringList lines;
  try {
    lines.LoadFromFile(path);
  } catch (const Exception&) {
    return std::nullopt;
  }
  std::vector<RProvider> providers;
  for (int i = 1; i < lines.Count(); ++i) {
    std::vector<std::string> f = SplitProviderLine(lines[i]);
    if (f.size() != 6) continue;
    providers.push_back({f[0], f[1], f[2], UpperCase(f[3]), f[4], f[5]});
  }
  return providers;
}

std::string DefaultIncomingPort(std::string_view protocol) {
  return UpperCase(protocol).rfind("IMAP", 0) == 0 ? "143" : "110";
}

// ---- TfrmWizardFinish ---------------------------------------------------------------------------

TfrmWizardFinish::TfrmWizardFinish(TComponent* owner) : TForm(owner) {
  DialogFrame(this, "frmWizardFinish", "Junkwarden connection Wizard", 330, 90);
  btnAddAnother = Place<TButton>(this, this, "btnAddAnother", 10, 20, 150, 25, "Add another Account");
  btnAddAnother->ModalResult = mrOk;
  btnAddAnother->Default = true;
  btnFinished = Place<TButton>(this, this, "btnFinished", 170, 20, 150, 25, "All Accounts finished");
  btnFinished->ModalResult = mrCancel;
  btnFinished->Cancel = true;
  AddTranslator(this);
}

// ---- TfrmPWizard -------------------------------------------------------------------------------

namespace {

bool Blank(const std::string& s) { return Trim(s).empty(); }

const char* const kDescription =
    "This Wizard will helpyou to configure basic setting of Junkwarden.This Wizard includes wide used Internet "
    "ServiceProviders and you can enter your own settings.All this settings and additional options areavailable in "
    "Junkwarden  at Setting Program Menu. ";

}  // namespace

std::string TfrmPWizard::Tr(std::string_view key, std::string_view def) const {
  if (fTranslate) return fTranslate(key, def);
  return fTranslator ? fTranslator->Translate(key, def) : std::string(def);
}

TKWizardPage* TfrmPWizard::NewPage(const char* name, const char* title, const char* subtitle) {
  auto* p = new TKWizardPage(this);
  p->SetName(name);
  p->Header.Title = Tr(std::string("frmPWizard.") + name + ".Header.Title.Text", title);
  p->Header.Subtitle = Tr(std::string("frmPWizard.") + name + ".Header.Subtitle.Text", subtitle);
  p->SetWizard(KWizard);
  return p;
}

TfrmPWizard::TfrmPWizard(TComponent* owner, TDM& dm, TPasswordDlg* passwordDlg, TTranslateEvent translate)
    : TForm(owner), fDM(dm), fPasswordDlg(passwordDlg), fTranslate(std::move(translate)) {
  DialogFrame(this, "frmPWizard", "Junkwarden connection Wizard", 520, 400);
  // The texts of the pages are looked up while they are built; the controls are translated once built.
  fTranslator = new TTranslator(this);
  fTranslator->SetName("Translator");
  KWizard = Place<TKWizard>(this, this, "KWizard", 0, 0, 520, 400);
  KWizard->ButtonStart->SetCaption("To &Start Page");
  KWizard->ButtonLast->SetCaption("To &Last Page");
  KWizard->ButtonBack->SetCaption("< &Back");
  KWizard->ButtonNext->SetCaption("&Next >");
  KWizard->ButtonFinish->SetCaption("&Finish");
  KWizard->ButtonCancel->SetCaption("Cancel");
  KWizard->ButtonHelp->SetCaption("&Help");

  WelcomePage = NewPage("WelcomePage", "Welcome to Junkwarden Wizard", "");
  WelcomDesc = Place<TMemo>(this, WelcomePage, "WelcomDesc", 10, 10, 480, 200);
  WelcomDesc->ReadOnly = true;
  WelcomDesc->SetText(Tr("frmPWizard.WelcomDesc.Text", kDescription));

  AccountListPage = NewPage("AccountListPage", "Accounts",
                            "This section allows you to add additional mail account. (Add Button). To start work with "
                            "Junkwarden it is necessary to have at least one account. You also can change the settings "
                            "(Edit Button) or delete it (Remove). ");
  AccountListPage->SetVisibleButtons(bkBack | bkCancel);
  lvAccounts = Place<TListView>(this, AccountListPage, "lvAccounts", 10, 10, 300, 200);
  lvAccounts->SetViewStyle(TViewStyle::vsReport);
  lvAccounts->RowSelect = true;
  lvAccounts->AddColumn("Name").Width = 280;
  lvAccounts->AddColumn("").Width = 0;
  btnAdd = Place<TButton>(this, AccountListPage, "btnAdd", 330, 10, 90, 25, "Add");
  btnEdit = Place<TButton>(this, AccountListPage, "btnEdit", 330, 45, 90, 25, "Edit");
  btnRemove = Place<TButton>(this, AccountListPage, "btnRemove", 330, 80, 90, 25, "Remove");
  btnAdd->OnClick = [this](TObject*) { AddClick(); };
  btnEdit->OnClick = [this](TObject*) { EditClick(); };
  btnRemove->OnClick = [this](TObject*) { RemoveClick(); };
  lvAccounts->OnDblClick = [this](TObject*) { EditClick(); };
  AccountListPage->OnEnterPage = [this](TObject*, TKWizardPage*) {
    if (fDM.ApplyAccEnabled()) fDM.cdsAccounts.Cancel();
    ListAccounts();
  };

  AccountNamePage = NewPage("AccountNamePage", "Account name",
                            "Please enter the account name which will identify this settings set (mail box, provider, etc.)  ");
  AccountNamePage->SetPageEnabled(false);
  Place<TLabel>(this, AccountNamePage, "lblAccountName", 10, 14, 120, 16, "Account name");
  edAccountName = Place<TEdit>(this, AccountNamePage, "edAccountName", 140, 10, 250, 22);

  EmailPage = NewPage("EmailPage", "Internet E-mail Address",
                      "Your e-mail address is the address other people use to send e-mail messages to you.");
  Place<TLabel>(this, EmailPage, "lblEmail", 10, 14, 120, 16, "Email address:");
  edEmail = Place<TEdit>(this, EmailPage, "edEmail", 140, 10, 250, 22);

  ProviderPage = NewPage("ProviderPage", "Select Provider",
                         "Please choose your provider which you use for receiving/sending e-mail for configuring account. If "
                         "your provider isn't listed there, please configure it manually by choosing Custom option.");
  cbProvider = Place<TComboBox>(this, ProviderPage, "cbProvider", 10, 10, 250, 22);
  cbProvider->Style_ = TComboBoxStyle::csDropDownList;
  for (const char* name : {"Puretec", "AOL", "Hotmail", "GMX", "FreeNet", "Custom"}) cbProvider->Items().Add(name);

  ServerPage = NewPage("ServerPage", "E-mail Server Names",
                       "In this section you are able to set up the incoming mail server protocol (POP3, IMAP, AOL, HotMail), "
                       "the name of incoming mail server and SMTP Server.");
  Place<TLabel>(this, ServerPage, "lblProtocol1", 10, 14, 180, 16, "My incoming mail server is a");
  cbProtocol = Place<TComboBox>(this, ServerPage, "cbProtocol", 195, 10, 100, 22);
  cbProtocol->Style_ = TComboBoxStyle::csDropDownList;
  for (const char* p : {"POP3", "IMAP", "HOTMAIL", "AOL"}) cbProtocol->Items().Add(p);
  Place<TLabel>(this, ServerPage, "lblProtocol2", 300, 14, 60, 16, "server.");
  Place<TLabel>(this, ServerPage, "lblIncoming", 10, 44, 400, 16, "Incoming mail (POP3,IMAP,Hotmail,AOL) server:");
  edIncoming = Place<TEdit>(this, ServerPage, "edIncoming", 10, 62, 300, 22);
  Place<TLabel>(this, ServerPage, "lblOutgoing", 10, 92, 300, 16, "Ougoing mail (SMTP) server:");
  edOutgoing = Place<TEdit>(this, ServerPage, "edOutgoing", 10, 110, 300, 22);
  Place<TLabel>(this, ServerPage, "lblSmtpNote", 10, 138, 480, 16, "An SMTP server is the server that is used for your outgoing e-mail.");
  cbSmtpAuth = Place<TCheckBox>(this, ServerPage, "cbSmtpAuth", 10, 162, 300, 20, "My SMTP server requires authentication");
  btnSmtpSettings = Place<TButton>(this, ServerPage, "btnSmtpSettings", 320, 160, 80, 25, "Settings");
  btnSmtpSettings->SetEnabled(false);
  cbBuiltInSmtp = Place<TCheckBox>(this, ServerPage, "cbBuiltInSmtp", 10, 192, 300, 20, "Using built-in SMTP Server");
  edSmtpUser = Place<TEdit>(this, ServerPage, "edSmtpUser", 10, 220, 100, 22);
  edSmtpPassword = Place<TEdit>(this, ServerPage, "edSmtpPassword", 120, 220, 100, 22);
  edSmtpPassword->PasswordChar = '*';
  edSmtpUser->SetVisible(false);
  edSmtpPassword->SetVisible(false);

  LogonPage = NewPage("LogonPage", "Internet Mail Logon", "");
  Place<TLabel>(this, LogonPage, "lblLogonNote", 10, 10, 480, 16,
                "Type the account name and password your Internet service provider has given you");
  Place<TLabel>(this, LogonPage, "lblUserName", 10, 44, 120, 16, "Account name:");
  edUserName = Place<TEdit>(this, LogonPage, "edUserName", 140, 40, 200, 22);
  Place<TLabel>(this, LogonPage, "lblPassword", 10, 74, 120, 16, "Password:");
  edPassword = Place<TEdit>(this, LogonPage, "edPassword", 140, 70, 200, 22);
  edPassword->PasswordChar = '*';
  btnTestAccount = Place<TButton>(this, LogonPage, "btnTestAccount", 140, 105, 120, 25, "Test Account");
  btnTestAccount->OnClick = [this](TObject*) { TestAccountClick(); };

  FinishPage = NewPage("FinishPage", "Congratulations", "");
  FinishPage->SetVisibleButtons(bkBack | bkFinish | bkCancel);
  Place<TLabel>(this, FinishPage, "lblFinish1", 10, 10, 480, 16,
                "You have successfully entered all information required to set up your account.");
  Place<TLabel>(this, FinishPage, "lblFinish2", 10, 40, 480, 16, "To save these settings, click Finish.");
  FinishPage->OnFinishButtonClick = [this](TObject*, bool& stop) { FinishClick(stop); };

  // Next needs a text on the name and e-mail pages and a provider on its page.
  auto textNeeded = [this](TKWizardPage* page, TEdit* edit) {
    edit->OnChange = [this, page, edit](TObject*) {
      page->SetEnabledButtons(Blank(edit->Text()) ? (bkBack | bkCancel) : (bkBack | bkNext | bkCancel));
      KWizard->UpdateButtons();
    };
    page->OnEnterPage = [edit](TObject*, TKWizardPage*) { edit->OnChange(edit); };
  };
  textNeeded(AccountNamePage, edAccountName);
  textNeeded(EmailPage, edEmail);
  ProviderPage->OnEnterPage = [this](TObject*, TKWizardPage*) {
    ProviderPage->SetEnabledButtons(cbProvider->ItemIndex() >= 0 ? (bkBack | bkNext | bkCancel) : (bkBack | bkCancel));
    KWizard->UpdateButtons();
  };
  cbProvider->OnChange = [this](TObject*) { ProviderPage->OnEnterPage(ProviderPage, nullptr); };
  ProviderPage->OnNextButtonClick = [this](TObject*, bool&) { ProviderNext(); };
  EmailPage->OnNextButtonClick = [this](TObject*, bool& stop) {
    if (!EmailAddressesIn(edEmail->Text()).empty()) return;
    stop = AppMessageBox(Tr("frmPWizard.InvalidEmailMessage",
                            "The e-mail address you have entered is not a valid Internet e-mail address. \rDo you still "
                            "want to add this address?"),
                         Tr("frmPWizard.Properties", "Properties"), MB_YESNO | MB_ICONWARNING | MB_TASKMODAL) != IDYES;
  };
  for (TEdit* e : {edIncoming, edOutgoing, edUserName, edPassword}) e->OnChange = [this](TObject*) { UpdateControls(); };
  cbProtocol->OnChange = [this](TObject*) { UpdateControls(); };
  cbBuiltInSmtp->OnClick = [this](TObject*) { UpdateControls(); };
  cbSmtpAuth->OnClick = [this](TObject*) { btnSmtpSettings->SetEnabled(cbSmtpAuth->Checked() && !cbBuiltInSmtp->Checked()); };
  btnSmtpSettings->OnClick = [this](TObject*) {
    if (!fPasswordDlg) return;
    fPasswordDlg->SetValues(edSmtpUser->Text(), edSmtpPassword->Text());
    if (fPasswordDlg->ShowModal() != mrOk) return;
    edSmtpUser->SetText(fPasswordDlg->UserName());
    edSmtpPassword->SetText(fPasswordDlg->Password());
  };
  ServerPage->OnEnterPage = [this](TObject*, TKWizardPage*) { UpdateControls(); };
  LogonPage->OnEnterPage = [this](TObject*, TKWizardPage*) { UpdateControls(); };
  for (TKWizardPage* p : {WelcomePage, AccountListPage, AccountNamePage, EmailPage, ProviderPage, ServerPage, LogonPage, FinishPage})
    p->OnCancelButtonClick = [this](TObject*, bool& stop) {
      stop = AppMessageBox(Tr("frmPWizard.ExitWizardMessage", "Are you sure you want to exit the wizard ?"), "",
                           MB_YESNO | MB_ICONWARNING | MB_TASKMODAL) != IDYES;
    };

  fFinishForm = new TfrmWizardFinish(this);
  fTranslator->OnLanguageChanged = [this](TLanguage) { TranslateButtons(); };
  fTranslator->Loaded();

  // creation
  cbBuiltInSmtp->SetChecked(fDM.Misc.BuiltSMTPServer);
  LoadProviderFile();
  KWizard->SetActivePage(WelcomePage);
}

TfrmPWizard::~TfrmPWizard() {
  if (fDM.ApplyAccEnabled()) fDM.cdsAccounts.Cancel();
}

void TfrmPWizard::TranslateButtons() {
  KWizard->ButtonBack->SetCaption(Tr("frmPWizard.KWizard.ButtonBack.Caption", "Back"));
  KWizard->ButtonNext->SetCaption(Tr("frmPWizard.KWizard.ButtonNext.Caption", "Next"));
  KWizard->ButtonCancel->SetCaption(Tr("frmPWizard.KWizard.ButtonCancel.Caption", "Cancel"));
  KWizard->ButtonFinish->SetCaption(Tr("frmPWizard.KWizard.ButtonFinish.Caption", "Finish"));
}

void TfrmPWizard::LoadProviderFile() {
  auto providers = LoadProviders(fDM.Folder() + "providers.txt");
  if (!providers) return;  // the built-in names stay, without settings
  fProviders = std::move(*providers);
  cbProvider->Items().Clear();
  for (const auto& p : fProviders) cbProvider->Items().Add(p.Name);
}

std::string TfrmPWizard::ProtocolText() const {
  int i = cbProtocol->ItemIndex();
  return i < 0 ? std::string() : cbProtocol->Items()[i];
}

void TfrmPWizard::ListAccounts() {
  lvAccounts->Clear();
  fAccountIds.clear();
  auto& a = fDM.cdsAccounts;
  auto mark = a.GetBookmark();
  for (a.First(); !a.Eof(); a.Next()) {
    TListItem& item = lvAccounts->AddItem(a.FieldByName("description")->AsString());
    const int id = static_cast<int>(a.FieldByName("id")->AsInteger());
    item.SubItems.Add(IntToStr(id));
    fAccountIds.push_back(id);
  }
  if (a.BookmarkValid(mark)) a.GotoBookmark(mark);
  if (!lvAccounts->Items.empty()) lvAccounts->SetSelected(lvAccounts->Items.front().get());
  UpdateControls();
}

void TfrmPWizard::UpdateControls() {
  const bool builtIn = cbBuiltInSmtp->Checked();
  const bool serversOk = cbProtocol->ItemIndex() >= 0 && !Blank(edIncoming->Text()) && (!Blank(edOutgoing->Text()) || builtIn);
  ServerPage->SetEnabledButtons(serversOk ? (bkBack | bkNext | bkCancel) : (bkBack | bkCancel));
  btnEdit->SetEnabled(!lvAccounts->Items.empty());
  btnRemove->SetEnabled(!lvAccounts->Items.empty());
  const bool logonOk = !Blank(edUserName->Text()) && !Blank(edPassword->Text());
  LogonPage->SetEnabledButtons(logonOk ? (bkBack | bkNext | bkCancel) : (bkBack | bkCancel));
  btnTestAccount->SetEnabled(logonOk);
  edOutgoing->SetEnabled(!builtIn);
  cbSmtpAuth->SetEnabled(!builtIn);
  btnSmtpSettings->SetEnabled(!builtIn && cbSmtpAuth->Checked());
  if (fDM.Misc.BuiltSMTPServer != builtIn) {
    fDM.Misc.BuiltSMTPServer = builtIn;
    if (OnBuiltInChanged) OnBuiltInChanged(builtIn);
  }
  KWizard->UpdateButtons();
}

void TfrmPWizard::AddClick() {
  for (TEdit* e : {edAccountName, edEmail, edUserName, edPassword, edIncoming, edOutgoing, edSmtpUser, edSmtpPassword}) e->SetText("");
  // The ports belong to the servers just cleared: a new account must not inherit the last one's.
  IncomingPort.clear();
  SmtpPort.clear();
  cbProtocol->SetItemIndex(0);
  cbSmtpAuth->SetChecked(false);
  cbProvider->SetItemIndex(-1);
  fDM.AddAccount();
  AccountNamePage->SetPageEnabled(true);
  AccountNamePage->SetEnabledButtons(bkBack | bkCancel);
  KWizard->SetActivePage(AccountNamePage);
}

void TfrmPWizard::EditClick() {
  const int index = lvAccounts->ItemIndex();
  if (index < 0 || index >= static_cast<int>(fAccountIds.size())) return;
  auto& a = fDM.cdsAccounts;
  if (!a.Locate("id", {TVariant(std::int64_t{fAccountIds[static_cast<std::size_t>(index)]})})) return;
  edAccountName->SetText(lvAccounts->Items[static_cast<std::size_t>(index)]->Caption);
  cbProvider->SetItemIndex(cbProvider->Items().Count() - 1);
  ProviderPage->SetEnabledButtons(bkBack | bkNext | bkCancel);
  AccountNamePage->SetEnabledButtons(bkBack | bkNext | bkCancel);
  a.Edit();
  edEmail->SetText(a.FieldByName("email")->AsString());
  edUserName->SetText(a.FieldByName("login")->AsString());
  edPassword->SetText(fDM.PlainPassword(a, "password", "login"));
  const std::string proto = a.FieldByName("proto")->AsString();
  int protoIndex = -1;
  for (int i = 0; i < cbProtocol->Items().Count() && protoIndex < 0; ++i)
    if (!proto.empty() && cbProtocol->Items()[i].find(proto) != std::string::npos) protoIndex = i;
  cbProtocol->SetItemIndex(protoIndex);
  cbSmtpAuth->SetChecked(a.FieldByName("SMTPAuth")->AsBoolean());
  edSmtpUser->SetText(a.FieldByName("SMTPUsername")->AsString());
  edSmtpPassword->SetText(fDM.PlainPassword(a, "SMTPPassword", "SMTPUsername"));
  edIncoming->SetText(a.FieldByName("host")->AsString());
  edOutgoing->SetText(a.FieldByName("smtp_host")->AsString());
  IncomingPort = IntToStr(a.FieldByName("port")->AsInteger());
  SmtpPort = IntToStr(a.FieldByName("smtp_host_port")->AsInteger());
  AccountNamePage->SetPageEnabled(true);
  KWizard->SetActivePage(AccountNamePage);
}

void TfrmPWizard::RemoveClick() {
  const int index = lvAccounts->ItemIndex();
  if (index < 0 || index >= static_cast<int>(fAccountIds.size())) return;
  if (fDM.cdsAccounts.Locate("id", {TVariant(std::int64_t{fAccountIds[static_cast<std::size_t>(index)]})}))
    fDM.cdsAccounts.Delete();
  lvAccounts->DeleteItem(index);
  fAccountIds.erase(fAccountIds.begin() + index);
  UpdateControls();
}

void TfrmPWizard::ProviderNext() {
  const int chosen = cbProvider->ItemIndex();
  if (static_cast<int>(fProviders.size()) != cbProvider->Items().Count() || chosen < 0) return;
  if (!edIncoming->Text().empty() || !edOutgoing->Text().empty()) return;
  const RProvider& p = fProviders[static_cast<std::size_t>(chosen)];
  cbProtocol->SetItemIndex(cbProtocol->Items().IndexOf(p.Protocol));
  edIncoming->SetText(p.IncomingServer);
  IncomingPort = p.IncomingPort;
  edOutgoing->SetText(p.SmtpServer);
  SmtpPort = p.SmtpPort;
  UpdateControls();
}

void TfrmPWizard::FinishClick(bool& stop) {
  auto& a = fDM.cdsAccounts;
  if (!fDM.ApplyAccEnabled()) fDM.AddAccount();  // the row was given up meanwhile: a new one
  a.FieldByName("description")->SetAsString(edAccountName->Text());
  // Without a remembered port the protocol's own: an IMAP account must not point at the POP3 port.
  a.FieldByName("port")->SetAsInteger(StrToIntDef(IncomingPort.empty() ? DefaultIncomingPort(ProtocolText()) : IncomingPort, 110));
  a.FieldByName("proto")->SetAsString(ProtocolText().substr(0, 4));
  a.FieldByName("login")->SetAsString(edUserName->Text());
  a.FieldByName("password")->SetAsString(edPassword->Text());  // sealed by the post
  a.FieldByName("smtp_host")->SetAsString(edOutgoing->Text());
  a.FieldByName("smtp_host_port")->SetAsInteger(StrToIntDef(SmtpPort.empty() ? "25" : SmtpPort, 25));
  a.FieldByName("email")->SetAsString(edEmail->Text());
  a.FieldByName("host")->SetAsString(edIncoming->Text());
  a.FieldByName("SMTPUsername")->SetAsString(edSmtpUser->Text());
  a.FieldByName("SMTPPassword")->SetAsString(edSmtpPassword->Text());
  a.FieldByName("SMTPAuth")->SetAsBoolean(cbSmtpAuth->Checked());
  a.Post();
  if (fDM.ApplyAccEnabled()) {  // refused: the row stays in edit, the wizard on its page
    stop = true;
    return;
  }
  AccountNamePage->SetPageEnabled(false);
  if (fFinishForm->ShowModal() == mrOk) {
    stop = true;
    KWizard->SetActivePage(AccountListPage);
  }
}

void TfrmPWizard::TestAccountClick() {
  if (!IsOnline()) {
    AppMessageBox(Tr("NoConnection", "Build the connection please"), "", MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    return;
  }
  if (ClientRunningCheck(fTranslate)) return;
  Screen()->SetCursor(crHourGlass);
  const std::string protocol = ProtocolText();
  TAccountInfo account;
  account.Proto = protocol.substr(0, 4);
  account.Host = edIncoming->Text();
  // The remembered port of the account or provider; the protocol's own port when there is none.
  account.Port = StrToIntDef(IncomingPort.empty() ? DefaultIncomingPort(protocol) : IncomingPort, 110);
  account.Login = edUserName->Text();
  account.Password = edPassword->Text();
  std::string text;
  if (auto reader = AccountReader(account); reader && reader->Login()) {
    text = Tr("POP3_SERVER_OK", "TEST <Proto> SERVER OK");
    reader->Logout();
  } else {
    text = Tr("POP3_SERVER_ERR", "TEST <Proto> SERVER ERROR");
  }
  text = ReplaceAllText(text, "<Proto>", protocol, true);
  if (!cbBuiltInSmtp->Checked()) {
    account.SmtpHost = edOutgoing->Text();
    account.SmtpPort = StrToIntDef(SmtpPort.empty() ? "25" : SmtpPort, 25);
    account.SmtpAuth = cbSmtpAuth->Checked();
    if (account.SmtpAuth) {
      account.SmtpUser = edSmtpUser->Text();
      account.SmtpPassword = edSmtpPassword->Text();
    }
    TMailOut out(false);
    if (out.Open(account, 10000)) {
      text += "\r\n" + Tr("SMTP_SERVER_OK", "TEST SMTP SERVER OK");
      out.ProbeSender("user");
    } else {
      text += "\r\n" + Tr("SMTP_SERVER_ERR", "TEST SMTP SERVER ERR");
    }
  }
  Screen()->SetCursor(crDefault);
  LastTestText = text;
  AppMessageBox(text, Tr("TEST_INFO", "TEST INFO"), MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

}  // namespace mail
