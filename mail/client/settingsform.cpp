#include "mail/client/settingsform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mail/client/clientutils.h"
#include "mail/client/complaints.h"
#include "mail/client/formparts.h"
#include "mail/client/identityforms.h"
#include "mail/client/mailreaders.h"
#include "mail/common/connections.h"
#include "mail/common/programfolder.h"
#include "mail/common/storedsecret.h"
#include "platform/ui/commdlg.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/inifiles.h"

namespace mail {

using namespace vcl;

namespace {

constexpr const char* kMaskedPassword = "************";
enum { pgPOP3 = 0, pgIMAP = 1, pgHotmail = 2, pgAOL = 3 };
const char* const kProtoCodes[] = {"POP3", "IMAP", "HOTM", "AOL"};

int PageOfProto(const std::string& proto) {
  if (proto == "IMAP") return pgIMAP;
  if (proto == "HOTM") return pgHotmail;
  if (proto == "AOL") return pgAOL;
  return pgPOP3;
}

// A value of a desktop entry's Exec key: quoted as an argument, with the file format's escapes.
std::string ExecArgument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

}  // namespace

// ---- autostart entry -----------------------------------------------------------------------

std::string AutostartEntryPath() {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char* h = std::getenv("HOME")) base = std::string(h) + "/.config";
  else base = ".config";
  return base + "/autostart/junkwarden.desktop";
}

std::string AutostartEntryText(const std::string& folder) {
  std::string program = folder;
  if (!program.empty() && program.back() != '/') program += '/';
  program += "jnk";
  return "[Desktop Entry]\nType=Application\nName=Junkwarden\nComment=Mail filter\nExec=" + ExecArgument(program) +
         " /tray\nTerminal=false\n";
}

bool SetAutostartEntry(bool on, const std::string& folder) {
  const std::filesystem::path path = AutostartEntryPath();
  std::error_code ec;
  if (!on) {
    std::filesystem::remove(path, ec);
    return !ec;
  }
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::string tmp = path.string() + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << AutostartEntryText(folder);
    if (!out.flush()) return false;
  }
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

// ---- account test --------------------------------------------------------------------------

std::string AccountTestResult(TDM& dm) {
  auto tr = [&](std::string_view key, std::string_view def) {
    return dm.Translate ? dm.Translate(key, def) : std::string(def);
  };
  TAccountInfo account;
  if (dm.cdsAccounts.IsEmpty() ||
      !FindAccount(dm, static_cast<int>(dm.cdsAccounts.FieldByName("id")->AsInteger()), account))
    return "";
  bool ok = false;
  if (auto reader = AccountReader(account)) {
    ok = reader->Login();
    if (ok) reader->Logout();
  }
  std::string result = ok ? tr("POP3_SERVER_OK", "TEST <Proto> SERVER OK") : tr("POP3_SERVER_ERR", "TEST <Proto> SERVER ERROR");
  result = ReplaceAllText(result, "<Proto>", account.Proto, false);
  if (!dm.Misc.BuiltSMTPServer) {
    TMailOut out(false);
    if (out.Open(account, 10000)) result += "\r\n" + tr("SMTP_SERVER_OK", "TEST SMTP SERVER OK");
    else result += "\r\n" + tr("SMTP_SERVER_ERR", "TEST SMTP SERVER ERR");
  }
  return result;
}

// ---- the window ----------------------------------------------------------------------------

TSettingsForm::TSettingsForm(TComponent* owner, TDM& dm, TIdentityActions* identities, TPasswordDlg* passwordDlg)
    : TForm(owner), fDM(dm), fIdentities(identities), fPasswordDlg(passwordDlg) {
  DialogFrame(this, "SettingsForm", "KYR Junkwarden Settings", 640, 470);
  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  Test = NewAction(this, ActionList, "Test", "Test", [this] { TestExecute(); });
  Test->OnUpdate = [this](TObject*) { Test->SetEnabled(fDM.TestEnabled()); };

  SettingsPageControl = Place<TPageControl>(this, this, "SettingsPageControl", 5, 5, 625, 390);
  auto sheet = [this](TPageControl* pc, const char* name, const char* caption) {
    auto* s = new TTabSheet(this);
    s->SetName(name);
    s->SetCaption(caption);
    s->SetPageControl(pc);
    return s;
  };
  tsIdentities = sheet(SettingsPageControl, "tsIdentities", "Identities");
  tsAccounts = sheet(SettingsPageControl, "tsAccounts", "Accounts");
  MailClientTabSheet = sheet(SettingsPageControl, "MailClientTabSheet", "Misc");
  SettingsPageControl->OnChanging = [this](TObject*, bool& allow) { allow = SettingsPageControlChanging(); };
  SettingsPageControl->OnChange = [this](TObject*) {
    if (SettingsPageControl->ActivePage() == MailClientTabSheet) MailClientTabSheetShow();
  };

  btnWizard = Place<TButton>(this, this, "btnWizard", 5, 405, 90, 25, "Wizard");
  btnWizard->OnClick = [this](TObject*) {
    if (OnWizard) OnWizard();
    DBGridCellClick();
  };
  btnApply = Place<TButton>(this, this, "btnApply", 440, 405, 90, 25, "Apply");
  btnApply->OnClick = [this](TObject*) {
    fDM.ApplyAcc();
    btnApply->SetEnabled(fDM.ApplyAccEnabled());
  };
  btnApply->SetEnabled(false);
  btnClose = Place<TButton>(this, this, "btnClose", 540, 405, 90, 25, "Close");
  btnClose->Cancel = true;
  btnClose->ModalResult = mrCancel;
  dbeProto = Place<TDBEdit>(this, this, "dbeProto", 0, 0, 10, 10);
  dbeProto->SetDataSource(&fDM.dsAccounts);
  dbeProto->SetDataField("proto");
  dbeProto->SetVisible(false);

  // Identities
  IdentitiesGrid = Place<TDBGrid>(this, tsIdentities, "IdentitiesGrid", 5, 5, 430, 340);
  IdentitiesGrid->AddColumn("username", "Name", 200);
  IdentitiesGrid->AddColumn("default", "default", 80);
  IdentitiesGrid->AddColumn("AutoLogin", "AutoLogin", 80);
  IdentitiesGrid->SetDataSource(&fDM.dsIdentities);
  IdentitiesGrid->ReadOnly = true;
  IdentitiesGrid->SetEnabled(false);
  if (fIdentities) {
    TAction* actions[] = {fIdentities->DefaultIdentity, fIdentities->AutoLogin, fIdentities->ChangePassword,
                          fIdentities->DeleteIdentity, fIdentities->ChangeIdentities};
    const char* names[] = {"btnDefault", "btnAutoLogin", "btnChangePassword", "btnDeleteIdentity", "btnChangeIdentities"};
    for (int i = 0; i < 5; ++i) {
      auto* b = Place<TButton>(this, tsIdentities, names[i], 450, 10 + 35 * i, 160, 25);
      b->SetAction(actions[i]);
    }
  }

  // Accounts
  auto* gbAccounts = Place<TGroupBox>(this, tsAccounts, "gbAccounts", 5, 5, 250, 350, "Accounts");
  AccountsGrid = Place<TDBGrid>(this, gbAccounts, "AccountsGrid", 8, 20, 234, 220);
  AccountsGrid->AddColumn("description", "description", 300);
  AccountsGrid->Options &= ~dgTitles;
  AccountsGrid->ReadOnly = true;
  AccountsGrid->SetDataSource(&fDM.dsAccounts);
  btnAddAccount = Place<TButton>(this, gbAccounts, "btnAddAccount", 8, 250, 70, 25, "Add");
  btnAddAccount->OnClick = [this](TObject*) { btnAddAssountClick(); };
  btnDelAccount = Place<TButton>(this, gbAccounts, "btnDelAccount", 86, 250, 70, 25, "Delete");
  btnDelAccount->OnClick = [this](TObject*) { btnDelAccountClick(); };
  btnTest = Place<TButton>(this, gbAccounts, "btnTest", 164, 250, 70, 25);
  btnTest->SetAction(Test);
  Place<TLabel>(this, gbAccounts, "lblDescription", 8, 285, 100, 16, "Description");
  dbeDescription = Place<TDBEdit>(this, gbAccounts, "dbeDescription", 8, 305, 234, 22);
  dbeDescription->SetDataSource(&fDM.dsAccounts);
  dbeDescription->SetDataField("description");

  PageControl = Place<TPageControl>(this, tsAccounts, "PageControl", 262, 5, 350, 350);
  const char* pageCaptions[] = {"POP3", "IMAP", "Hotmail", "AOL"};
  const char* pageNames[] = {"POP3", "IMAP", "Hotmail", "AOL"};
  for (int p = 0; p < 4; ++p) {
    TProtoPage& pg = Pages[p];
    const std::string suffix = pageNames[p];
    pg.Sheet = sheet(PageControl, ("ts" + suffix).c_str(), pageCaptions[p]);
    auto dbEdit = [&](const std::string& name, const char* field, int x, int y, int w) {
      auto* e = Place<TDBEdit>(this, pg.Sheet, (name + suffix).c_str(), x, y, w, 22);
      e->SetDataSource(&fDM.dsAccounts);
      e->SetDataField(field);
      return e;
    };
    // A label ends before the field right of it: one lying over a field hides it and takes its clicks.
    auto label = [&](const std::string& name, const char* caption, int x, int y, int w = 110) {
      return Place<TLabel>(this, pg.Sheet, (name + suffix).c_str(), x, y, w, 16, caption);
    };
    int y = 10;
    if (p == pgPOP3 || p == pgIMAP) {
      label("lblHost", p == pgPOP3 ? "POP3 Server" : "IMAP Server", 8, y + 3);
      pg.Host = dbEdit("dbeHost", "host", 120, y, 140);
      label("lblPort", "Port", 268, y + 3, 25);
      pg.Port = dbEdit("dbePort", "port", 295, y, 45);
      y += 32;
    }
    pg.lblSmtp = label("lblSMTPServer", "SMTP server", 8, y + 3);
    pg.SmtpHost = dbEdit("dbeSMTPServer", "smtp_host", 120, y, 140);
    // The AOL page has no host of its own to offer.
    if (p != pgAOL) pg.SmtpHost->OnEnter = [this, e = pg.SmtpHost](TObject*) { dbeSMTPServerEnter(e); };
    pg.lblSmtpPort = label("lblSMTPPort", "Port", 268, y + 3, 25);
    pg.SmtpPort = dbEdit("dbeSMTPPort", "smtp_host_port", 295, y, 45);
    y += 32;
    label("lblLogin", "Login", 8, y + 3);
    pg.Login = dbEdit("dbeLogin", "login", 120, y, 220);
    y += 32;
    label("lblPassword", "Password", 8, y + 3);
    pg.Password = Place<TEdit>(this, pg.Sheet, ("EditPassword" + suffix).c_str(), 120, y, 220, 22);
    pg.Password->PasswordChar = '*';
    pg.Password->SetText(kMaskedPassword);
    pg.Password->OnChange = [this, e = pg.Password](TObject*) { EditPasswordChange(e); };
    y += 32;
    label("lblEmail", "E-mail", 8, y + 3);
    pg.Email = dbEdit("dbeEmail", "email", 120, y, 220);
    y += 32;
    pg.SMTPAuth = Place<TDBCheckBox>(this, pg.Sheet, ("cbSMTPAuth" + suffix).c_str(), 8, y, 250, 20,
                                     "My SMTP server requires authentication");
    pg.SMTPAuth->SetDataSource(&fDM.dsAccounts);
    pg.SMTPAuth->SetDataField("SMTPAuth");
    pg.SMTPAuth->OnClick = [this, p](TObject*) { cbSMTPAuthClick(p); };
    pg.SmtpSettings = Place<TButton>(this, pg.Sheet, ("btnSMTPSettings" + suffix).c_str(), 262, y - 2, 78, 25, "Settings");
    pg.SmtpSettings->OnClick = [this](TObject*) { btnSMTPSettingsClick(); };
    pg.SmtpSettings->SetEnabled(false);
    if (p == pgAOL) {
      btnSettingHelp = Place<TButton>(this, pg.Sheet, "btnSettingHelp", 8, y + 30, 25, 25, "?");
      btnSettingHelp->OnClick = [this](TObject*) { btnSettingHelpClick(); };
      Place<TLabel>(this, pg.Sheet, "lblAOLNote", 40, y + 30, 300, 40,
                    "Please be sure to have installed Internet Connection \r\n(See Program Help)");
    }
  }
  PageControl->OnChanging = [this](TObject*, bool& allow) { allow = PageControlChanging(); };
  PageControl->OnChange = [this](TObject*) { PageControlChange(); };

  // Misc
  auto* misc = MailClientTabSheet;
  Place<TLabel>(this, misc, "lblMailClient", 8, 12, 120, 16, "Default mail client");
  MailClient = Place<TComboBox>(this, misc, "MailClient", 130, 8, 330, 22);
  MailClient->Style_ = TComboBoxStyle::csDropDownList;
  MailClient->OnChange = [this](TObject*) { MarkApply(); };
  btnRunNow = Place<TButton>(this, misc, "btnRunNow", 470, 7, 90, 25, "Run now");
  btnRunNow->OnClick = [this](TObject*) { btnRunNowClick(); };
  dcbStartAfterMailProcess =
      Place<TCheckBox>(this, misc, "dcbStartAfterMailProcess", 8, 40, 330, 20, "Start mail client after mail processing");
  dcbStartAfterMailProcess->OnClick = [this](TObject*) { MarkApply(); };
  auto* gbLanguage = Place<TGroupBox>(this, misc, "gbLanguage", 8, 66, 200, 55, "Current language");
  cbCurrentLanguage = Place<TComboBox>(this, gbLanguage, "cbCurrentLanguage", 8, 20, 180, 22);
  cbCurrentLanguage->Style_ = TComboBoxStyle::csDropDownList;
  cbCurrentLanguage->OnChange = [this](TObject*) { cbCurrentLanguageChange(); };
  auto* gbAuto = Place<TGroupBox>(this, misc, "gbAutoProcess", 220, 66, 380, 55);
  cbChackEnable = Place<TCheckBox>(this, gbAuto, "cbChackEnable", 8, 0, 140, 18, "Auto process mail");
  cbChackEnable->OnClick = [this](TObject*) { cbChackEnableClick(); };
  Place<TLabel>(this, gbAuto, "lblEvery", 8, 26, 40, 16, "Every");
  edHours = Place<TEdit>(this, gbAuto, "edHours", 50, 22, 35, 22);
  edHours->ReadOnly = true;
  HourUpDown = Place<TUpDown>(this, gbAuto, "HourUpDown", 85, 22, 17, 22);
  HourUpDown->Min = 0;
  HourUpDown->Max = 23;
  Place<TLabel>(this, gbAuto, "lblHours", 108, 26, 40, 16, "hours");
  edMinutes = Place<TEdit>(this, gbAuto, "edMinutes", 155, 22, 35, 22);
  edMinutes->ReadOnly = true;
  MinuteUpDown = Place<TUpDown>(this, gbAuto, "MinuteUpDown", 190, 22, 17, 22);
  MinuteUpDown->Min = 1;
  MinuteUpDown->Max = 55;
  Place<TLabel>(this, gbAuto, "lblMinutes", 213, 26, 50, 16, "minutes");
  for (TUpDown* ud : {HourUpDown, MinuteUpDown}) {
    ud->Wrap = false;
    ud->OnClick = [this, ud](TObject*, TUDBtnType) { UpDownClick(ud); };
  }
  cbShowRetrievForm = Place<TCheckBox>(this, misc, "cbShowRetrievForm", 8, 130, 300, 20, "Show retrieval status form");
  cbShowRetrievForm->OnClick = [this](TObject*) { MarkApply(); };
  auto* gbDial = Place<TGroupBox>(this, misc, "gbDialup", 8, 155, 592, 50);
  chkDialTo = Place<TCheckBox>(this, gbDial, "chkDialTo", 8, 20, 80, 20, "Dial to");
  chkDialTo->OnClick = [this](TObject*) { chkDialToClick(); };
  cbDialTo = Place<TComboBox>(this, gbDial, "cbDialTo", 95, 18, 250, 22);
  cbDialTo->Style_ = TComboBoxStyle::csDropDownList;
  cbDialTo->OnChange = [this](TObject*) { MarkApply(); };
  cbHangup = Place<TCheckBox>(this, gbDial, "cbHangup", 360, 20, 200, 20, "HangUp immediately");
  cbHangup->OnClick = [this](TObject*) { MarkApply(); };
  cbBuiltSMTP = Place<TCheckBox>(this, misc, "cbBuiltSMTP", 8, 215, 300, 20, "Using built-in SMTP Server");
  cbBuiltSMTP->OnClick = [this](TObject*) {
    BuiltSMTPSet();
    MarkApply();
  };
  cbStartup = Place<TCheckBox>(this, misc, "cbStartup", 8, 240, 300, 20, "Load Junkwarden at Windows Startup");
  cbStartup->OnClick = [this](TObject*) { cbStartupClick(); };
  cbCheckAttchments = Place<TCheckBox>(this, misc, "cbCheckAttchments", 8, 265, 300, 20, "Check attachments");
  cbCheckAttchments->OnClick = [this](TObject*) { MarkApply(); };

  OnShow = [this](TObject*) { FormShow(); };
  OnHide = [this](TObject*) { FormHide(); };
  OnCloseQuery = [this](TObject*, bool& canClose) { canClose = FormCloseQuery(); };
  AddTranslator(this);
  if (auto* t = dynamic_cast<TTranslator*>(FindComponent("Translator")))
    t->OnLanguageChanged = [this](TLanguage) {
      // The IMAP and AOL pages share the POP3 page's texts.
      for (int p : {pgIMAP, pgAOL}) {
        Pages[p].SMTPAuth->SetCaption(Pages[pgPOP3].SMTPAuth->Caption());
        Pages[p].SmtpSettings->SetCaption(Pages[pgPOP3].SmtpSettings->Caption());
      }
    };
  LoadOptions();
}

std::string TSettingsForm::Tr(std::string_view key, std::string_view def) const {
  return fDM.Translate ? fDM.Translate(key, def) : std::string(def);
}

void TSettingsForm::LoadOptions() {
  fFilling = true;
  const TMiscSettings& m = fDM.Misc;
  HourUpDown->SetPosition(StrToIntDef(m.Hours, 0));
  MinuteUpDown->SetPosition(StrToIntDef(m.Minuts, 5));
  edHours->SetText(std::to_string(HourUpDown->Position()));
  edMinutes->SetText(std::to_string(MinuteUpDown->Position()));
  cbChackEnable->SetChecked(m.TimerEnabled);
  cbShowRetrievForm->SetChecked(m.ShowRetrForm);
  cbHangup->SetChecked(m.HangUp);
  cbBuiltSMTP->SetChecked(m.BuiltSMTPServer);
  cbStartup->SetChecked(m.StartUp);
  cbCheckAttchments->SetChecked(m.CheckAttchment);
  chkDialTo->SetChecked(m.DialupEnabled);
  fFilling = false;
}

void TSettingsForm::UpDownClick(TUpDown* upDown) {
  (upDown == HourUpDown ? edHours : edMinutes)->SetText(std::to_string(upDown->Position()));
  if (!fFilling) MarkApply();
}

void TSettingsForm::FormShow() {
  fFilling = true;
  cbCurrentLanguage->Items().Clear();
  TStringList languages;
  TTranslator::GetLanguageFiles(languages);
  languages.Sort();
  for (int i = 0; i < languages.Count(); ++i) cbCurrentLanguage->Items().Add(languages[i]);
  auto* t = dynamic_cast<TTranslator*>(FindComponent("Translator"));
  if (t) cbCurrentLanguage->SetItemIndex(cbCurrentLanguage->Items().IndexOf(TTranslator::LanguageToName(t->Language())));
  fFilling = false;
  SettingsPageControl->SetActivePage(tsAccounts);
  PageControl->SetActivePageIndex(
      fDM.cdsAccounts.IsEmpty() ? pgPOP3 : PageOfProto(fDM.cdsAccounts.FieldByName("proto")->AsString()));
  BuiltSMTPSet();
}

void TSettingsForm::FormHide() {
  const TMiscSettings old = fDM.Misc;
  TMiscSettings& m = fDM.Misc;
  m.TimerEnabled = cbChackEnable->Checked();
  m.Hours = edHours->Text();
  m.Minuts = edMinutes->Text();
  m.DialupEnabled = chkDialTo->Checked();
  m.ShowRetrForm = cbShowRetrievForm->Checked();
  m.HangUp = cbHangup->Checked();
  m.BuiltSMTPServer = cbBuiltSMTP->Checked();
  m.StartUp = cbStartup->Checked();
  m.CheckAttchment = cbCheckAttchments->Checked();
  TIniFile ini(fDM.Folder() + "misc.ini");
  ini.WriteBool("timer", "enable", m.TimerEnabled);
  ini.WriteString("timer", "hours", m.Hours);
  ini.WriteString("timer", "minuts", m.Minuts);
  ini.WriteBool("Dialup", "Enabled", m.DialupEnabled);
  ini.WriteBool("Misc", "ShowRetrForm", m.ShowRetrForm);
  ini.WriteBool("Misc", "HangUp", m.HangUp);
  ini.WriteBool("Misc", "BuiltSMTPServer", m.BuiltSMTPServer);
  ini.WriteBool("Misc", "StartUp", m.StartUp);
  ini.WriteBool("Misc", "CheckAttchment", m.CheckAttchment);
  if (chkDialTo->Checked() && cbDialTo->ItemIndex() >= 0) {
    m.DialupConnection = cbDialTo->Items()[cbDialTo->ItemIndex()];
    ini.WriteString("Dialup", "Connection", m.DialupConnection);
  }
  ini.UpdateFile();
  fDM.SetupTimer();
  if (MailClient->ItemIndex() >= 0 && !fDM.cdsIdentities.IsEmpty()) {
    TClientDataSet& ids = fDM.cdsIdentities;
    ids.Edit();
    ids.FieldByName("mailclient")->SetAsString(MailClient->Items()[MailClient->ItemIndex()]);
    ids.FieldByName("startmailclient")->SetAsBoolean(dcbStartAfterMailProcess->Checked());
    ids.Post();
  }
}

bool TSettingsForm::FormCloseQuery() {
  if (!fDM.ApplyAccEnabled()) return true;
  try {
    fDM.ApplyAcc();  // a typed password is sealed on the way
  } catch (const Exception& e) {
    if (fDM.OnMessage) fDM.OnMessage("AccountError", e.what());
  }
  btnApply->SetEnabled(fDM.ApplyAccEnabled());
  if (fDM.ApplyAccEnabled()) return false;
  fFilling = true;
  for (auto& pg : Pages) pg.Password->SetText(kMaskedPassword);
  fFilling = false;
  return true;
}

void TSettingsForm::MailClientTabSheetShow() {
  fFilling = true;
  MailClient->Items().Clear();
  for (const auto& entry : ListMailClients()) MailClient->Items().Add(entry);
  const std::string current =
      fDM.cdsIdentities.IsEmpty() ? std::string() : fDM.cdsIdentities.FieldByName("mailclient")->AsString();
  MailClient->SetItemIndex(current.empty() ? -1 : MailClient->Items().IndexOf(current));
  dcbStartAfterMailProcess->SetChecked(!fDM.cdsIdentities.IsEmpty() &&
                                       fDM.cdsIdentities.FieldByName("startmailclient")->AsBoolean());
  const TIniFile ini(fDM.Folder() + "misc.ini");
  const bool enabled = ini.ReadBool("Dialup", "Enabled", false);
  const std::string connection = ini.ReadString("Dialup", "Connection", "");
  cbDialTo->Items().Clear();
  if (TConnections* list = Connections())
    for (int i = 0; i < list->Count(); ++i)
      if (list->GetItem(i)->Name != "LAN") cbDialTo->Items().Add(list->GetItem(i)->Name);
  cbDialTo->SetItemIndex(cbDialTo->Items().IndexOf(connection));
  chkDialTo->SetEnabled(cbDialTo->Items().Count() > 0);
  chkDialTo->SetChecked(chkDialTo->Enabled() && enabled);
  cbDialTo->SetEnabled(chkDialTo->Checked());
  btnApply->SetEnabled(false);
  fFilling = false;
}

void TSettingsForm::DBGridCellClick() {
  if (!fDM.cdsAccounts.IsEmpty()) PageControl->SetActivePageIndex(PageOfProto(fDM.cdsAccounts.FieldByName("proto")->AsString()));
  PageControlChange();
}

bool TSettingsForm::PageControlChanging() const {
  if (fDM.cdsAccounts.IsEmpty() && !fDM.ApplyAccEnabled()) return true;
  return fDM.cdsAccounts.FieldByName("login")->AsString().empty() &&
         fDM.cdsAccounts.FieldByName("password")->AsString().empty();
}

void TSettingsForm::PageControlChange() {
  fFilling = true;
  for (auto& pg : Pages) pg.Password->SetText(kMaskedPassword);
  fFilling = false;
  TClientDataSet& acc = fDM.cdsAccounts;
  const int page = PageControl->ActivePageIndex();
  if (page < 0 || (acc.IsEmpty() && !fDM.ApplyAccEnabled())) return;
  // Only a change of protocol is written, so that looking at an account leaves nothing pending.
  const std::string code = kProtoCodes[page];
  if (acc.FieldByName("proto")->AsString() == code) return;
  if (!fDM.ApplyAccEnabled()) acc.Edit();
  acc.FieldByName("proto")->SetAsString(code);
  if (page == pgPOP3) acc.FieldByName("port")->SetAsInteger(110);
  if (page == pgIMAP) acc.FieldByName("port")->SetAsInteger(143);
  btnApply->SetEnabled(true);
}

void TSettingsForm::btnAddAssountClick() {
  fDM.AddAccount();
  PageControlChange();
  btnApply->SetEnabled(fDM.ApplyAccEnabled());
}

void TSettingsForm::btnDelAccountClick() {
  fDM.DeleteAccount();
  DBGridCellClick();
}

void TSettingsForm::TestExecute() {
  if (!IsOnline()) {
    AppMessageBox(Tr("NoConnection", "Build the connection please"), "", MB_OK | MB_ICONWARNING);
    return;
  }
  if (ClientRunningCheck(fDM.Translate)) return;
  Screen()->SetCursor(crHourGlass);
  const std::string result = AccountTestResult(fDM);
  Screen()->SetCursor(crDefault);
  AppMessageBox(result, Tr("TEST_INFO", "TEST INFO"), MB_OK | MB_ICONINFORMATION);
}

void TSettingsForm::EditPasswordChange(TEdit* edit) {
  if (fFilling || Trim(edit->Text()).empty() || edit->Text() == kMaskedPassword) return;
  if (fDM.cdsAccounts.IsEmpty() && !fDM.ApplyAccEnabled()) return;
  if (!fDM.ApplyAccEnabled()) fDM.cdsAccounts.Edit();
  // The pending form until the row is posted, when it is sealed.
  fDM.cdsAccounts.FieldByName("password")->SetAsString(std::string(1, '\x03') + edit->Text());
  btnApply->SetEnabled(true);
}

void TSettingsForm::dbeSMTPServerEnter(TDBEdit* edit) {
  if (!edit->Text().empty() || (fDM.cdsAccounts.IsEmpty() && !fDM.ApplyAccEnabled())) return;
  if (!fDM.ApplyAccEnabled()) fDM.cdsAccounts.Edit();
  fDM.cdsAccounts.FieldByName("smtp_host")->SetAsString(fDM.cdsAccounts.FieldByName("host")->AsString());
  btnApply->SetEnabled(true);
}

void TSettingsForm::cbSMTPAuthClick(int page) { Pages[page].SmtpSettings->SetEnabled(Pages[page].SMTPAuth->Checked()); }

void TSettingsForm::btnSMTPSettingsClick() {
  if (!fPasswordDlg || (fDM.cdsAccounts.IsEmpty() && !fDM.ApplyAccEnabled())) return;
  TClientDataSet& acc = fDM.cdsAccounts;
  fPasswordDlg->SetValues(acc.FieldByName("SMTPUsername")->AsString(),
                          fDM.PlainPassword(acc, "SMTPPassword", "SMTPUsername"));
  if (fPasswordDlg->ShowModal() == mrOk) {
    if (!fDM.ApplyAccEnabled()) acc.Edit();
    acc.FieldByName("SMTPUsername")->SetAsString(fPasswordDlg->UserName());
    acc.FieldByName("SMTPPassword")->SetAsString(SealStoredPassword(fPasswordDlg->Password()));
    btnApply->SetEnabled(true);
  }
  fPasswordDlg->Hide();
}

void TSettingsForm::btnSettingHelpClick() {
  AppMessageBox(Tr("SMTP_INFO",
                   "The absent of SMTP Server will deactivate the following JNK functions : Complain,ErrorMail,Archive"),
                Tr("Info", "Info"), MB_OK | MB_ICONINFORMATION);
}

void TSettingsForm::BuiltSMTPSet() {
  const bool show = !cbBuiltSMTP->Checked();
  for (auto& pg : Pages)
    for (TControl* c : std::initializer_list<TControl*>{pg.lblSmtp, pg.SmtpHost, pg.lblSmtpPort, pg.SmtpPort, pg.SMTPAuth,
                                                       pg.SmtpSettings})
      c->SetVisible(show);
  btnSettingHelp->SetVisible(show);
}

void TSettingsForm::btnRunNowClick() {
  if (MailClient->ItemIndex() < 0) return;
  const std::string entry = MailClient->Items()[MailClient->ItemIndex()];
  if (MailClientArguments(entry).empty()) return;
  if (!StartMailClient(entry))
    AppMessageBox(Tr("Error_running_mail_client", "Error running mail client"), Tr("Error", "Error"), MB_OK | MB_ICONERROR);
}

void TSettingsForm::cbCurrentLanguageChange() {
  if (fFilling || cbCurrentLanguage->ItemIndex() < 0) return;
  const std::string name = cbCurrentLanguage->Items()[cbCurrentLanguage->ItemIndex()];
  // Retranslating the window touches this list too: its changes meanwhile are not choices.
  fFilling = true;
  if (auto* t = dynamic_cast<TTranslator*>(FindComponent("Translator"))) t->SetLanguage(TTranslator::NameToLanguage(name));
  fFilling = false;
  if (OnLanguageChanged) OnLanguageChanged();
  MarkApply();
}

void TSettingsForm::cbChackEnableClick() {
  if (fFilling) return;
  fDM.Misc.TimerEnabled = cbChackEnable->Checked();
  fDM.SetupTimer();
  MarkApply();
}

void TSettingsForm::chkDialToClick() {
  cbDialTo->SetEnabled(chkDialTo->Checked());
  if (!fFilling) MarkApply();
}

void TSettingsForm::cbStartupClick() {
  if (fFilling) return;
  if (!SetAutostartEntry(cbStartup->Checked(), ProgramFolder())) {
    AppMessageBox(Tr("StartUpError", "The start-up entry could not be changed"), Tr("Error", "Error"), MB_OK | MB_ICONERROR);
    fFilling = true;
    cbStartup->SetChecked(!cbStartup->Checked());
    fFilling = false;
  }
  MarkApply();
}

}  // namespace mail
