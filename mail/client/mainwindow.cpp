#include "mail/client/mainwindow.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "mail/client/formparts.h"
#include "mail/client/mailcycle.h"
#include "mail/client/settingsform.h"
#include "mail/client/updatecheck.h"
#include "mail/client/wizard.h"
#include "mail/common/programfolder.h"
#include "mail/common/programicon.h"
#include "mail/common/storedsecret.h"
#include "platform/net/wininet.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/messages.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/inifiles.h"
#include "platform/vcl/sysutils.h"
#include "platform/vcl/threads.h"

namespace mail {

using namespace vcl;

std::vector<std::string> TJunkguardWindow::Arguments;

namespace {

// A frame of the tray's animation: an envelope on a box of the given colour.
HBITMAP TrayFrame(std::uint32_t box) {
  std::vector<std::uint32_t> px(16 * 16, 0x00FF00FF);
  for (int y = 1; y < 15; ++y)
    for (int x = 1; x < 15; ++x) px[static_cast<size_t>(y * 16 + x)] = box;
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

bool HasTray(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return SameText(a, "/tray"); });
}

}  // namespace

// ---- JNK.ini ---------------------------------------------------------------------------------------

namespace {
}

TJnkSettings TJnkSettings::Read(const std::string& path) {
  const TUpdateSettings update = TUpdateSettings::Load(path);
  TJnkSettings s;
  s.UpdateUrl = update.Url;
  s.UpdateDate = update.Date;
  s.ProxyServer = update.ProxyHost;
  s.ProxyPort = update.ProxyPort;
  s.ProxyUser = update.ProxyUser;
  s.ProxyPassword = update.ProxyPassword;
  s.HelpFile = TIniFile(path).ReadString("Cfg", "Help", s.HelpFile);
  return s;
}

// ---- splash --------------------------------------------------------------------------------------------

TSplashScreen::TSplashScreen(TComponent* owner) : TForm(owner) {
  SetName("SplashScreen");
  SetCaption("KYR Junkwarden");
  BorderStyle = TFormBorderStyle::bsNone;
  FormStyle = TFormStyle::fsStayOnTop;
  Position = TPosition::poScreenCenter;
  SetBounds(0, 0, 360, 220);
  MakerLogo = Place<TLabel>(this, this, "MakerLogo", 20, 20, 320, 40, "KYR");
  ProductLogo = Place<TLabel>(this, this, "ProductLogo", 20, 70, 320, 50, "Junkwarden");
  TextLabel = Place<TLabel>(this, this, "TextLabel", 20, 130, 320, 40, "KYR Junkwarden");
  OKButton = Place<TButton>(this, this, "OKButton", 140, 180, 80, 25, "OK");
  OKButton->ModalResult = mrOk;
  OKButton->Default = true;
  OKButton->SetVisible(false);
  // Black, the texts white on it.
  OnMessage = [this](UINT msg, WPARAM wParam, LPARAM, LRESULT& result) {
    const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (msg == WM_ERASEBKGND) {
      RECT r{};
      GetClientRect(Handle(), &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, black);
      result = 1;
      return true;
    }
    if (msg == WM_CTLCOLORSTATIC) {
      SetTextColor(reinterpret_cast<HDC>(wParam), 0x00FFFFFF);
      SetBkColor(reinterpret_cast<HDC>(wParam), 0);
      result = reinterpret_cast<LRESULT>(black);
      return true;
    }
    return false;
  };
  OnShow = [this](TObject*) {
    // The hourglass until the program is ready; "About" shows the normal cursor.
    Screen()->SetCursor(OKButton->Visible() ? crDefault : crHourGlass);
  };
  OnHide = [](TObject*) { Screen()->SetCursor(crDefault); };
  AddTranslator(this);
}

// ---- main window ------------------------------------------------------------------------------------

TJunkguardWindow::TJunkguardWindow(TComponent* owner, TDM& dm, TFilterDM& filter, TAddressDM& addresses)
    : TForm(owner), fDM(dm), fFilter(filter) {
  SetName("JunkguardWindow");
  SetCaption("KYR Junkwarden");
  Position = TPosition::poScreenCenter;
  SetBounds(0, 0, 800, 560);

  Actions = new TActionList(this);
  Actions->SetName("Actions");
  Settings = NewAction(this, Actions, "Settings", "Settings", [this] {
    if (OnSettings) OnSettings();
  });
  About = NewAction(this, Actions, "About", "About...", [this] { AboutExecute(); });
  HelpContents = NewAction(this, Actions, "HelpContents", "&Contents", [this] { HelpContentsExecute(); });

  // Tool bar: the commands of the data module.
  ToolBar = Place<TPanel>(this, this, "ToolBar", 0, 0, 800, 34);
  ToolBar->Align = TAlign::alTop;
  int x = 4;
  for (auto [action, name] : std::vector<std::pair<TBasicAction*, const char*>>{
           {&fDM.ReceiveIdentityMail, "tbReceive"},
           {&fDM.ProcessMail, "tbProcess"},
           {&fDM.RunMailClient, "tbProcessRun"},
           {Settings, "tbSettings"}}) {
    auto* b = Place<TButton>(this, ToolBar, name, x, 4, 110, 26);
    b->SetAction(action);
    x += 114;
  }

  StatusPanel = Place<TPanel>(this, this, "StatusPanel", 0, 520, 800, 30);
  StatusPanel->Align = TAlign::alBottom;
  RetrievalProgressBar = Place<TProgressBar>(this, StatusPanel, "RetrievalProgressBar", 4, 4, 560, 22);
  StopButton = Place<TButton>(this, StatusPanel, "StopButton", 570, 3, 100, 24, "Stop");
  StopButton->OnClick = [this](TObject*) { StopButtonClick(); };
  ShowStatusButton = Place<TButton>(this, StatusPanel, "ShowStatusButton", 680, 3, 100, 24, "View");
  ShowStatusButton->OnClick = [this](TObject*) { ShowStatusButtonClick(); };
  StatusPanel->SetVisible(false);

  WorkAreaModeListView = Place<TListBox>(this, this, "WorkAreaModeListView", 0, 34, 120, 480);
  WorkAreaModeListView->Align = TAlign::alLeft;
  for (const char* mode : {"Incoming mail", "Deleted mail", "Filters", "Friends", "BlackList"})
    WorkAreaModeListView->Items().Add(mode);
  WorkAreaModeListView->OnClick = [this](TObject*) {
    WorkAreaModeListViewSelectItem(WorkAreaModeListView->ItemIndex());
  };
  WorkAreaModeListView->OnMouseMove = [this](TObject*, TShiftState, int x, int y) {
    WorkAreaModeListView->Cursor = OverModeIcon(x, y) ? crHandPoint : crDefault;
  };
  WorkArea = Place<TPanel>(this, this, "WorkArea", 120, 34, 680, 480);
  WorkArea->Align = TAlign::alClient;

  // The forms the commands call, then the frames.
  IdentityActions = new TIdentityActions(this, fDM);
  IdentityActions->MainWindow = this;
  RetrievalStatusForm = new TRetrievalStatusForm(this);
  fDM.StatusForm = RetrievalStatusForm;
  ComplaintForm = new TComplaintForm(this, fDM);
  ConnectComplaintForms(fDM, *ComplaintForm);
  AddressActions = new TAddressActions(this, addresses);
  AddToFilterForm = new TAddToFilterForm(this, fFilter);

  InboxFrame = new TInboxFrame(this, fDM);
  DelboxFrame = new TDelboxFrame(this, fDM);
  FilterFrame = new TFilterFrame(this, fFilter);
  FriendsFrame = new TFriendsFrame(this, fDM);
  BlackListFrame = new TBlackListFrame(this, fDM);
  fFrames = {InboxFrame, DelboxFrame, FilterFrame, FriendsFrame, BlackListFrame};
  for (TBoxFrame* box : {static_cast<TBoxFrame*>(InboxFrame), static_cast<TBoxFrame*>(DelboxFrame)})
    box->ModeItems = &WorkAreaModeListView->Items();
  // The cells' pictures: 0 an attachment, 1 a bounce, 2 a header notice (the tray's envelope in
  // the colours of the three).
  BoxImages = new TImageList(this);
  BoxImages->SetName("BoxImages");
  for (std::uint32_t colour : {0x00808080u, 0x000000C0u, 0x00C08000u}) BoxImages->AddMasked(TrayFrame(colour), 0x00FF00FF);
  InboxFrame->Images = BoxImages;
  DelboxFrame->Images = BoxImages;
  InboxFrame->AddressBook = AddressActions;
  InboxFrame->OnAddToFilter = [this](const std::string& header) {
    AddToFilterForm->HeaderText = header;
    AddToFilterForm->ShowModal();
  };

  // The data module's side of a receive run.
  fDM.FilterDM = &fFilter;
  fDM.OnStatusPanel = [this](bool shown) { StatusPanel->SetVisible(shown); };
  fDM.OnProgress = [this](int position, int max) {
    RetrievalProgressBar->Max = std::max(max, 1);
    RetrievalProgressBar->SetPosition(position);
  };
  fDM.OnTrayAnimation = [this](TDM::TTrayAnimation animation) {
    CoolTrayIcon->SetCycleIcons(animation != TDM::taStill);
    if (animation == TDM::taStill) CoolTrayIcon->SetIconIndex(0);
  };
  fDM.OnUpdateStatus = [this] { IdentityActions->UpdateStatus->Execute(); };
  fDM.OnReceiveDone = [this] { InboxFrame->RebuildAccountTabs(); };
  fDM.OnActionsEnabled = [this] {
    InboxFrame->DataChange();
    DelboxFrame->DataChange();
    FriendsFrame->DataChange();
    BlackListFrame->DataChange();
  };
  BindFilterEditing(fDM, fFilter);
  fDM.RunLockedActions.push_back(Settings);

  TrayImages = new TImageList(this);
  TrayImages->SetName("TrayImages");
  for (std::uint32_t colour : {0x002060C0u, 0x0020A040u, 0x00C06020u}) TrayImages->AddMasked(TrayFrame(colour), 0x00FF00FF);
  CoolTrayIcon = new TCoolTrayIcon(this);
  CoolTrayIcon->SetName("CoolTrayIcon");
  CoolTrayIcon->SetIconList(TrayImages);
  CoolTrayIcon->SetIconIndex(0);
  CoolTrayIcon->SetCycleInterval(400);
  CoolTrayIcon->MinimizeToTray = true;
  CoolTrayIcon->OnMouseMove = [this](TObject*) { CoolTrayIconMouseMove(); };
  CoolTrayIcon->OnClick = [this](TObject*) { CoolTrayIconClick(); };

  BuildMenus();
  CoolTrayIcon->PopupMenu = TrayMenu;

  Translator = new TTranslator(this);
  Translator->SetName("Translator");
  Translator->OnLanguageChanged = [this](TLanguage) { TranslatorLanguageChanged(); };
  Translator->Loaded();

  // The caption's own text is the window's until a language names another.
  fDM.Translate = [this](std::string_view key, std::string_view def) {
    if (key == "JunkguardWindow.Caption" && def.empty()) def = "KYR Junkwarden";
    return Translator->Translate(key, def);
  };

  OnCreate = [this](TObject*) { FormCreate(); };
  OnActivate = [this](TObject*) { FormActivate(); };
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

TJunkguardWindow::~TJunkguardWindow() {
  // The data module outlives the window: nothing of it may call back here.
  fDM.OnStatusPanel = nullptr;
  fDM.OnProgress = nullptr;
  fDM.OnTrayAnimation = nullptr;
  fDM.OnUpdateStatus = nullptr;
  fDM.OnReceiveDone = nullptr;
  fDM.OnActionsEnabled = nullptr;
  fDM.StatusForm = nullptr;
  fDM.Translate = nullptr;
  fDM.RunLockedActions.clear();
}

std::string TJunkguardWindow::Tr(std::string_view key, std::string_view def) const {
  return Translator ? Translator->Translate(key, def) : std::string(def);
}

TMenuItem* TJunkguardWindow::Item(TMenuItem* parent, const char* name, const char* caption, TBasicAction* action,
                                  std::function<void()> onClick) {
  auto* item = new TMenuItem(this);
  item->SetName(name);
  if (action) item->SetAction(action);
  if (caption) item->SetCaption(caption);
  if (onClick) item->OnClick = [onClick = std::move(onClick)](TObject*) { onClick(); };
  parent->Add(item);
  return item;
}

void TJunkguardWindow::BuildMenus() {
  MainMenu = new TMainMenu(this);
  MainMenu->SetName("MainMenu");
  TMenuItem* root = MainMenu->Items();
  TMenuItem* file = Item(root, "File1", "File");
  Item(file, "ExportFilters1", nullptr, fFilter.FilterExport);
  Item(file, "ImportFilters1", nullptr, fFilter.FilterImport);
  Item(file, "N1", "-");
  Item(file, "AddressBook1", "Address Book", AddressActions->ListContact);
  Item(file, "N2", "-");
  Item(file, "Exit1", "Exit", nullptr, [this] { Close(); });
  // The standard edit commands act on the focused control.
  TMenuItem* edit = Item(root, "Edit1", "Edit");
  auto focused = [](UINT message, WPARAM w = 0, LPARAM l = 0) {
    return [message, w, l] {
      if (HWND focus = GetFocus()) SendMessageA(focus, message, w, l);
    };
  };
  Item(edit, "EditCopy1", "&Copy", nullptr, focused(WM_COPY));
  Item(edit, "EditCut1", "Cu&t", nullptr, focused(WM_CUT));
  Item(edit, "EditDelete1", "&Delete", nullptr, focused(WM_CLEAR));
  Item(edit, "EditPaste1", "&Paste", nullptr, focused(WM_PASTE));
  Item(edit, "EditSelectAll1", "Select &All", nullptr, focused(EM_SETSEL, 0, -1));
  Item(edit, "EditUndo1", "&Undo", nullptr, focused(EM_UNDO));
  TMenuItem* help = Item(root, "Help1", "Help");
  Item(help, "Contents1", nullptr, HelpContents);
  Item(help, "N3", "-");
  Item(help, "menUpdate", "UpdateCheck", nullptr, [this] { menUpdateClick(); });
  Item(help, "N4", "-");
  Item(help, "About1", nullptr, About);
  SetMenu(MainMenu);

  TrayMenu = new TPopupMenu(this);
  TrayMenu->SetName("TrayMenu");
  TMenuItem* tray = TrayMenu->Items();
  Item(tray, "ReceiveMail2", nullptr, &fDM.ReceiveIdentityMail);
  Item(tray, "ProcessMail2", nullptr, &fDM.ProcessMail);
  Item(tray, "ProcessRun2", nullptr, &fDM.RunMailClient);
  Item(tray, "N5", "-");
  Item(tray, "Settings2", nullptr, Settings);
  Item(tray, "N6", "-");
  Item(tray, "About2", nullptr, About);
  Item(tray, "N7", "-");
  Item(tray, "Exit2", "E&xit", nullptr, [this] { Exit2Click(); });
}

void TJunkguardWindow::FormCreate() {
  fFirstActivation = true;
  fHelpFile = ProgramFile(fSettings.HelpFile);
  CoolTrayIcon->SetHint(Caption());
  if (HasTray(Arguments)) {
    Application()->ShowMainForm = false;
    CoolTrayIcon->ShowIcon();
  }
}

void TJunkguardWindow::FormActivate() {
  if (!fFirstActivation) return;
  fFirstActivation = false;
  fSettings = TJnkSettings::Read(ProgramFile("JNK.ini"));
  fHelpFile = ProgramFile(fSettings.HelpFile);
}

void TJunkguardWindow::FormShow() {
  for (TWinControl* frame : fFrames) {
    frame->SetParent(WorkArea);
    frame->Align = TAlign::alClient;
  }
  WorkAreaModeListView->SetItemIndex(0);
  WorkAreaModeListViewSelectItem(0);
  fDM.OnActionsEnabled();
}

void TJunkguardWindow::FormClose() {
  fDM.SetIdle(true);
}

void TJunkguardWindow::WorkAreaModeListViewSelectItem(int index) {
  if (index < 0 || index >= static_cast<int>(fFrames.size())) return;
  for (TWinControl* frame : fFrames) frame->SetVisible(false);
  fFrames[static_cast<size_t>(index)]->SetVisible(true);
}

bool TJunkguardWindow::OverModeIcon(int x, int y) {
  if (x < 30 || x > 65) return false;
  const int bands[][2] = {{5, 50}, {80, 125}, {150, 200}, {230, 275}, {305, 350}};
  return std::any_of(std::begin(bands), std::end(bands), [y](const int* b) { return y >= b[0] && y <= b[1]; });
}

void TJunkguardWindow::StopButtonClick() { fDM.SetIdle(true); }

void TJunkguardWindow::ShowStatusButtonClick() {
  RetrievalStatusForm->SetVisible(!RetrievalStatusForm->Visible());
  if (RetrievalStatusForm->Visible()) InvalidateRect(RetrievalStatusForm->Handle(), nullptr, TRUE);
}

void TJunkguardWindow::TranslatorLanguageChanged() {
  InboxFrame->DataChange();
  DelboxFrame->DataChange();
  fDM.ReceiveIdentityMail.SetCaption(Tr("DM.ReceiveIdentityMail.Caption", "Receive Mail"));
}

void TJunkguardWindow::CoolTrayIconMouseMove() { CoolTrayIcon->SetHint(Caption().substr(0, 255)); }

void TJunkguardWindow::CoolTrayIconClick() {
  Show();
  SetWindowState(TWindowState::wsNormal);
  BringToFront();
  SetForegroundWindow(Handle());
  CoolTrayIcon->HideIcon();
}

void TJunkguardWindow::Exit2Click() {
  CoolTrayIcon->HideIcon();
  fDM.SetIdle(true);
  Application()->Terminate();
}

void TJunkguardWindow::AboutExecute() {
  TSplashScreen splash(nullptr);
  splash.OKButton->SetVisible(true);
  splash.ShowModal();
}

void TJunkguardWindow::HelpContentsExecute() { ShowHelpTopic("Bedienungsanleitung"); }

void TJunkguardWindow::ShowHelpTopic(const std::string& topic) {
  (void)topic;
  fHelpFile = ProgramFile(fSettings.HelpFile);
  if (!FileExists(fHelpFile)) {
    AppMessageBox(Tr("JunkguardWindow.NoHelp", "The help file was not found."), Application()->Title(), MB_OK | MB_ICONERROR);
    return;
  }
  // The viewer goes on by itself; only its start is waited for.
  net::RunArgv({"xdg-open", fHelpFile}, 10000);
}

void TJunkguardWindow::menUpdateClick() {
  if (!OnUpdateCheck) return;
  fUpdateChosen = OnUpdateCheck(fSettings);
  if (!fUpdateChosen) return;
  const std::string& url = fSettings.UpdateUrl;
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) net::RunArgv({"xdg-open", url}, 10000);
  Close();
}

// ---- the program ---------------------------------------------------------------------------------------

int RunClientProgram(int argc, char** argv, const TClientStartHooks& hooks) {
  // Only the thread that waits for them takes the ending signals; they end the program as the
  // tray menu's "Exit" does.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::thread([ending] {
    int signal = 0;
    sigwait(&ending, &signal);
    TThread::Queue(nullptr, [] {
      if (auto* main = dynamic_cast<TJunkguardWindow*>(Application()->MainForm())) main->Exit2Click();
      else Application()->Terminate();
    });
  }).detach();

  const std::string folder = ProgramFolder();
  if (::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "jnk: cannot use %s: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }
  TJunkguardWindow::Arguments.assign(argv + 1, argv + argc);
  RegisterProgramIcon();
  if (hooks.BeforeSplash) hooks.BeforeSplash();

  auto* splash = new TSplashScreen(nullptr);
  splash->Show();
  UpdateWindow(splash->Handle());
  const auto shownUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  while (std::chrono::steady_clock::now() < shownUntil) {
    Application()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Application()->SetTitle("KYR Junkwarden");

  int status = 0;
  {
    TDM dm(folder, [](std::string_view, std::string_view text) {
      AppMessageBox(std::string(text), Application()->Title(), MB_OK | MB_ICONINFORMATION);
    });
    TFilterDM filter(folder);
    TAddressDM addresses(folder);
    auto* main = new TJunkguardWindow(Application(), dm, filter, addresses);
    Application()->SetMainForm(main);
    main->DoCreate();
    main->OnSettings = [main, &dm] {
      TSettingsForm form(main, dm, main->IdentityActions);
      form.OnWizard = [&form, &dm] {
        TfrmPWizard wizard(&form, dm);
        wizard.ShowModal();
      };
      form.ShowModal();
    };
    main->OnUpdateCheck = [main](const TJnkSettings& s) {
      TUpdFrm form(main);
      form.Settings = TUpdateSettings{s.UpdateUrl, s.UpdateDate, s.ProxyServer, s.ProxyPort, s.ProxyUser, s.ProxyPassword};
      form.ShowModal();
      return form.DownloadChosen;
    };
    if (hooks.MainWindowCreated) hooks.MainWindowCreated(*main);
    splash->Close();
    delete splash;

    main->IdentityActions->Login->Execute();
    if (!dm.LoginRefused) Application()->Run();
    dm.SetIdle(true);
    dm.WaitForReceive();
    delete main;
    Application()->SetMainForm(nullptr);
  }
  if (hooks.AfterLoop) hooks.AfterLoop();
  return status;
}

}  // namespace mail
