#include "mail/collector/mainform.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mail/collector/accountforms.h"
#include "mail/collector/formbuild.h"
#include "mail/common/programfolder.h"
#include "platform/net/wininet.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/shellapi.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/sysutils.h"

namespace mail {

using namespace vcl;

namespace {

// The program's icon: a letter in a blue box, the corners transparent.
HBITMAP MakeIconBitmap() {
  std::vector<std::uint32_t> px(16 * 16, 0x00FF00FF);
  for (int y = 1; y < 15; ++y)
    for (int x = 1; x < 15; ++x) px[static_cast<size_t>(y * 16 + x)] = 0x002060C0;
  // An envelope's flap.
  for (int x = 3; x < 13; ++x) {
    px[static_cast<size_t>(4 * 16 + x)] = 0x00FFFFFF;
    px[static_cast<size_t>(11 * 16 + x)] = 0x00FFFFFF;
  }
  for (int y = 4; y < 12; ++y) {
    px[static_cast<size_t>(y * 16 + 3)] = 0x00FFFFFF;
    px[static_cast<size_t>(y * 16 + 12)] = 0x00FFFFFF;
  }
  for (int i = 0; i < 4; ++i) {
    px[static_cast<size_t>((5 + i) * 16 + 4 + i)] = 0x00FFFFFF;
    px[static_cast<size_t>((5 + i) * 16 + 11 - i)] = 0x00FFFFFF;
  }
  return CreateBitmap(16, 16, 1, 32, px.data());
}

}  // namespace

int EditNumber(const std::string& text, int fallback) {
  const std::string t = Trim(text);
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789", t[0] == '-' ? 1 : 0) != std::string::npos ||
      t == "-")
    return fallback;
  return std::stoi(t);
}

bool AddTrayIcon(HWND window, UINT id, HICON icon, const std::string& tip, UINT message) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = id;
  data.uFlags = NIF_MESSAGE | NIF_TIP | (icon ? NIF_ICON : 0u);
  data.uCallbackMessage = message;
  data.hIcon = icon;
  kv::ui::SetNotifyTip(data, tip);
  return Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
}

bool RemoveTrayIcon(HWND window, UINT id) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = id;
  return Shell_NotifyIconA(NIM_DELETE, &data) != FALSE;
}

bool HasTrayArgument(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return SameText(a, "/tray"); });
}

// ---- options ---------------------------------------------------------------------------------

TfrmOptions::TfrmOptions(TComponent* owner) : TForm(owner) {
  SetName("frmOptions");
  SetCaption("Options setup");
  BorderStyle = TFormBorderStyle::bsDialog;
  Position = TPosition::poScreenCenter;
  SetBounds(0, 0, 360, 360);
  auto* bindings = MakeControl<TGroupBox>(this, this, "gbBindings", 8, 8, 336, 76, "Bindings");
  MakeControl<TLabel>(this, bindings, "lblInterface", 10, 22, 70, 18, "Interface");
  edInterface = MakeControl<TEdit>(this, bindings, "edInterface", 90, 20, 130, 22);
  MakeControl<TLabel>(this, bindings, "lblPort", 10, 48, 70, 18, "Port");
  edPort = MakeControl<TEdit>(this, bindings, "edPort", 90, 46, 60, 22);
  auto* timers = MakeControl<TGroupBox>(this, this, "gbTimers", 8, 90, 336, 52, "Timers");
  MakeControl<TLabel>(this, timers, "lblFetch", 10, 22, 120, 18, "Fetch Mail Every:");
  edInterval = MakeControl<TEdit>(this, timers, "edInterval", 140, 20, 50, 22);
  MakeControl<TLabel>(this, timers, "lblMinutes", 200, 22, 80, 18, "minute(s)");
  auto* language = MakeControl<TGroupBox>(this, this, "gbLanguage", 8, 148, 336, 52, "Select language");
  cbLanguage = MakeControl<TComboBox>(this, language, "cbLanguage", 10, 20, 200, 22);
  cbLanguage->Style_ = TComboBoxStyle::csDropDownList;
  btnStartup = MakeControl<TButton>(this, this, "btnStartup", 8, 206, 336, 26);
  auto* dialup = MakeControl<TGroupBox>(this, this, "gbDialup", 8, 238, 336, 48, "Dialup");
  chkHangup = MakeControl<TCheckBox>(this, dialup, "chkHangup", 10, 20, 200, 20, "Hangup immediately");
  btnOk = MakeControl<TButton>(this, this, "btnOk", 180, 296, 78, 26, "&Ok");
  btnOk->Default = true;
  btnCancel = MakeControl<TButton>(this, this, "btnCancel", 266, 296, 78, 26, "&Cancel");
  btnCancel->Cancel = true;
  btnCancel->ModalResult = mrCancel;
  Translator = new TTranslator(this);
  Translator->SetName("Translator");
  Translator->OnLanguageChanged = [this](TLanguage) { TranslatorLanguageChanged(); };

  btnOk->OnClick = [this](TObject*) {
    if (CheckOk()) ModalResult = mrOk;
  };
  btnStartup->OnClick = [this](TObject*) { ToggleStartup(); };
  cbLanguage->OnChange = [this](TObject*) {
    if (cbLanguage->ItemIndex() >= 0)
      Translator->SetLanguage(TTranslator::NameToLanguage(cbLanguage->Items()[cbLanguage->ItemIndex()]));
  };
  OnCreate = [this](TObject*) {
    // The start-up state is the entry's, so a change made elsewhere shows here.
    const TCollectorSettings s = TCollectorSettings::Read(TIniFile(ProgramFile("dedavid.ini")));
    RunAtStartup = s.RunAtStartup || AutostartEntryExists();
    chkHangup->SetChecked(s.Hangup);
    TranslatorLanguageChanged();
  };
  OnShow = [this](TObject*) {
    edInterface->SetText(fSettings.Interface);
    edPort->SetText(std::to_string(fSettings.Port));
    edInterval->SetText(std::to_string(fSettings.Interval));
    TStringList names;
    TTranslator::GetLanguageFiles(names);
    std::vector<std::string> sorted;
    for (int i = 0; i < names.Count(); ++i) sorted.push_back(names[i]);
    std::sort(sorted.begin(), sorted.end());
    cbLanguage->Items().Clear();
    for (const auto& n : sorted) cbLanguage->Items().Add(n);
    const auto at = std::find(sorted.begin(), sorted.end(), TTranslator::LanguageToName(Translator->Language()));
    cbLanguage->SetItemIndex(at == sorted.end() ? -1 : static_cast<int>(at - sorted.begin()));
  };
  Translator->Loaded();
}

void TfrmOptions::TranslatorLanguageChanged() {
  btnStartup->SetCaption(RunAtStartup
                             ? Translator->Translate("frmOptions.TimersStartupNo", "Do not Load Postharbor at Windows Startup")
                             : Translator->Translate("frmOptions.TimersStartupYes", "Load Postharbor at Windows Startup"));
}

void TfrmOptions::ToggleStartup() {
  RunAtStartup = !RunAtStartup;
  TranslatorLanguageChanged();
}

bool TfrmOptions::CheckOk() {
  const int port = EditNumber(edPort->Text(), -1);
  if (port < 1 || port > 32767) {
    MessageDlg(Translator->Translate("frmOptions.Port_invalid", "The port must be a number from 1 to 32767."),
               TMsgDlgType::mtError, mbOK);
    return false;
  }
  if (EditNumber(edInterval->Text(), -1) < 0) {
    MessageDlg(Translator->Translate("frmOptions.Interval_invalid", "The interval must be 0 or more minutes."),
               TMsgDlgType::mtError, mbOK);
    return false;
  }
  const std::string address = Trim(edInterface->Text());
  if (!IsLoopbackInterface(address) &&
      MessageDlg(Translator->Translate("frmOptions.Bind_beyond_loopback",
                                       "Other computers will reach the mailboxes on this interface. Bind to it?"),
                 TMsgDlgType::mtWarning, mbYesNo) != mrYes)
    return false;
  return true;
}

bool TfrmOptions::Execute(TCollectorSettings& settings) {
  fSettings = settings;
  DoCreate();
  if (ShowModal() != mrOk) return false;
  settings.Interface = Trim(edInterface->Text());
  settings.Port = EditNumber(edPort->Text(), settings.Port);
  settings.Interval = EditNumber(edInterval->Text(), settings.Interval);
  settings.RunAtStartup = RunAtStartup;
  settings.Hangup = chkHangup->Checked();
  return true;
}

// ---- log window ------------------------------------------------------------------------------

TfrmLog::TfrmLog(TComponent* owner) : TForm(owner), fFollower(ProgramFile("Logs")) {
  SetName("frmLog");
  SetCaption("Log");
  FormStyle = TFormStyle::fsMDIChild;
  SetBounds(40, 40, 640, 360);
  List = new TListBox(this);
  List->SetName("lbLog");
  List->SetParent(this);
  List->Align = TAlign::alClient;
  Menu = new TPopupMenu(this);
  Menu->SetName("pmLog");
  miClear = new TMenuItem(this);
  miClear->SetName("aClear");
  miClear->SetCaption("Clear window");
  miClear->OnClick = [this](TObject*) {
    fFollower.Clear();
    List->Items().Clear();
  };
  miAutoupdate = new TMenuItem(this);
  miAutoupdate->SetName("pmAutoupdate");
  miAutoupdate->SetCaption("Auto update");
  miAutoupdate->SetChecked(true);
  miAutoupdate->OnClick = [this](TObject*) {
    fFollower.ToggleAutoUpdate();
    miAutoupdate->SetChecked(fFollower.AutoUpdate);
  };
  Menu->Items()->Add(miClear);
  Menu->Items()->Add(miAutoupdate);
  List->PopupMenu = Menu;
  PopupMenu = Menu;
  Timer = new TTimer(this);
  Timer->SetInterval(1000);
  Timer->SetOnTimer([this](TObject*) { TimerTimer(); });
  OnShow = [this](TObject*) {
    fFollower.Show();
    miAutoupdate->SetChecked(true);
    TimerTimer();
  };
  OnClose = [](TObject*, TCloseAction& action) { action = TCloseAction::caFree; };
  auto* translator = new TTranslator(this);
  translator->SetName("Translator");
  translator->Loaded();
}

TfrmLog::~TfrmLog() = default;

void TfrmLog::TimerTimer() {
  fFollower.Timer();
  // The window shows what the follower holds.
  const TStringList& lines = fFollower.Lines();
  TStrings& shown = List->Items();
  bool same = shown.Count() == lines.Count();
  for (int i = 0; same && i < lines.Count(); ++i) same = shown[i] == lines[i];
  if (same) return;
  shown.Clear();
  for (int i = 0; i < lines.Count(); ++i) shown.Add(lines[i]);
  List->SetItemIndex(fFollower.Selected());
}

// ---- main window -----------------------------------------------------------------------------

std::vector<std::string> TfrmMain::Arguments;

TMenuItem* TfrmMain::Item(TMenuItem* parent, const std::string& name, const std::string& caption, TAction* action,
                          TNotifyEvent onClick) {
  auto* item = new TMenuItem(this);
  item->SetName(name);
  if (action) item->SetAction(action);
  item->SetCaption(caption);
  if (onClick) item->OnClick = std::move(onClick);
  parent->Add(item);
  return item;
}

TfrmMain::TfrmMain(TComponent* owner) : TForm(owner) {
  SetName("frmMain");
  SetCaption("Postharbor");
  FormStyle = TFormStyle::fsMDIForm;
  Constraints.MinWidth = 260;
  Constraints.MinHeight = 200;
  SetBounds(100, 100, 520, 360);
  StatusBar = new TStatusBar(this);
  StatusBar->SetName("StatusBar");
  StatusBar->SetParent(this);
  StatusBar->Align = TAlign::alBottom;
  StatusBar->SimplePanel = true;

  Actions = new TActionList(this);
  const auto action = [this](const std::string& name, const std::string& caption, std::function<void()> run) {
    auto* a = new TAction(this);
    a->SetName(name);
    a->SetCaption(caption);
    a->SetActionList(Actions);
    a->OnExecute = [run](TObject*) { run(); };
    return a;
  };
  EditOptions = action("EditOptions", "Options", [this] { EditOptionsExecute(); });
  AccountsNew = action("AccountsNew", "New account...", [this] { AccountsNewExecute(); });
  AccountsEdit = action("AccountsEdit", "Edit account...", [this] { AccountsEditExecute(); });
  DeletedMail = action("DeletedMail", "Deleted Mail", [this] { DeletedMailExecute(); });
  Contents = action("Contents", "Contents", [this] { ContentsExecute(); });
  Restore = action("Restore", "Restore", [this] { RestoreExecute(); });

  MainMenu = new TMainMenu(this);
  MainMenu->SetName("MainMenu");
  TMenuItem* root = MainMenu->Items();
  TMenuItem* file = Item(root, "File1", "&File");
  Item(file, "Open1", "&Open...");
  Item(file, "Exit1", "E&xit", nullptr, [this](TObject*) { Close(); });
  TMenuItem* edit = Item(root, "Edit1", "&Edit");
  Item(edit, "Options1", "Options", EditOptions);
  TMenuItem* view = Item(root, "View1", "&View");
  Item(view, "Logs1", "Logs", nullptr, [this](TObject*) { LogsClick(); });
  TMenuItem* accounts = Item(root, "Accounts1", "&Accounts");
  Item(accounts, "NewAccount1", "New account...", AccountsNew);
  Item(accounts, "EditAccount1", "Edit account...", AccountsEdit);
  Item(accounts, "DeletedMail1", "Deleted Mail", DeletedMail);
  TMenuItem* help = Item(root, "Help1", "?");
  Item(help, "Contents1", "Contents", Contents);
  Item(help, "About1", "About");

  TrayMenu = new TPopupMenu(this);
  TrayMenu->SetName("TrayMenu");
  Item(TrayMenu->Items(), "Restore1", "Restore", Restore)->SetDefault(true);
  Item(TrayMenu->Items(), "About2", "About");
  Item(TrayMenu->Items(), "N1", "-");
  Item(TrayMenu->Items(), "Close1", "E&xit", nullptr, [this](TObject*) { Close1Click(); });

  fIcons = new TImageList(this);
  fIcons->AddMasked(MakeIconBitmap(), 0x00FF00FF);

  OnMessage = [this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == WM_POSTHARBOR_TRAY) {
      TrayMessage(lParam);
      result = 0;
      return true;
    }
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) {
      GoToTray();
      result = 0;
      return true;
    }
    return false;
  };
  OnCreate = [this](TObject*) { FormCreate(); };
  OnShow = [this](TObject*) {
    // Children left from before the window went away are closed.
    if (fLog) fLog->Close();
  };
  Translator = new TTranslator(this);
  Translator->SetName("Translator");
  SetMenu(MainMenu);
  Translator->Loaded();
}

void TfrmMain::FormCreate() {
  fService = std::make_unique<TCollectorService>();
  fService->Start();
  ShowServerStatus();
  if (HasTrayArgument(Arguments)) {
    Application()->ShowMainForm = false;
    GoToTray();
  }
}

TfrmMain::~TfrmMain() {
  if (fInTray) RemoveTrayIcon(Handle(), 0);
  if (fIcon) kv::ui::DestroyIcon(fIcon);
  delete fLog;
  fLog = nullptr;
  fService.reset();
}

void TfrmMain::ShowServerStatus() { StatusBar->SetSimpleText(fService ? fService->ServerStatus() : std::string()); }

void TfrmMain::GoToTray() {
  if (!fIcon) fIcon = kv::ui::CreateImageListIcon(fIcons->Handle(), 0);
  if (!fInTray) fInTray = AddTrayIcon(Handle(), 0, fIcon, Caption(), WM_POSTHARBOR_TRAY);
  Hide();
}

void TfrmMain::TrayMessage(LPARAM mouseMessage) {
  if (mouseMessage == WM_LBUTTONDBLCLK) {
    Show();
    SetWindowState(TWindowState::wsNormal);
    BringToFront();
    if (fInTray) RemoveTrayIcon(Handle(), 0);
    fInTray = false;
  } else if (mouseMessage == WM_RBUTTONDOWN) {
    SetForegroundWindow(Handle());
    POINT p{};
    GetCursorPos(&p);
    TrayMenu->PopupComponent = this;
    TrayMenu->Popup(p.x, p.y);
  }
}

void TfrmMain::RestoreExecute() { SendMessageA(Handle(), WM_POSTHARBOR_TRAY, 0, WM_LBUTTONDBLCLK); }

void TfrmMain::Close1Click() {
  if (fInTray) RemoveTrayIcon(Handle(), 0);
  fInTray = false;
  Application()->Terminate();
}

void TfrmMain::EditOptionsExecute() {
  if (!Options) {
    Options = new TfrmOptions(this);
  }
  TCollectorSettings s = fService->Settings();
  if (!Options->Execute(s)) return;
  try {
    fService->Apply(s, ProgramPath());
  } catch (const Exception& e) {
    MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
  }
  ShowServerStatus();
}

void TfrmMain::LogsClick() {
  if (fLog) {
    fLog->BringToFront();
    return;
  }
  fLog = new TfrmLog(this);
  fLog->OnDestroy = [this](TObject*) { fLog = nullptr; };
  fLog->Show();
}

void TfrmMain::ContentsExecute() {
  // The viewer goes on by itself; only its start is waited for.
  net::RunArgv({"xdg-open", ProgramFile("Postharbor.doc")}, 10000);
}

void TfrmMain::AccountsNewExecute() { ShowAccountEditor(this, "", Translator); }

void TfrmMain::AccountsEditExecute() {
  std::string mailbox;
  switch (ShowAccountsList(this, mailbox)) {
    case mrOk: ShowAccountEditor(this, mailbox, Translator); break;
    case mrYes: AccountsNewExecute(); break;
    default: break;
  }
}

void TfrmMain::DeletedMailExecute() { ShowDeletedMailUsers(this); }

}  // namespace mail
