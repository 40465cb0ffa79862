// The collector's windows: the main window (menus, status bar, tray icon) that owns the service
// (server, collector, dedavid.ini), the options dialog and the log window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mail/collector/logform.h"
#include "mail/collector/service.h"
#include "mail/common/translator.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

constexpr UINT WM_POSTHARBOR_TRAY = 0x8001;

// Adds the notification-area icon of a window (its mouse messages arrive as `message` with the
// mouse message in lParam); the tip is cut to 63 bytes. RemoveTrayIcon takes it away.
bool AddTrayIcon(HWND window, UINT id, HICON icon, const std::string& tip, UINT message);
bool RemoveTrayIcon(HWND window, UINT id);

// True when the arguments hold "/tray" (letter case ignored).
bool HasTrayArgument(const std::vector<std::string>& args);

class TfrmOptions : public vcl::TForm {
 public:
  explicit TfrmOptions(vcl::TComponent* owner);

  // Shows the dialog for these settings; true and the settings changed when it closed with Ok.
  bool Execute(TCollectorSettings& settings);
  // "Ok": refuses a port outside 1..32767 or a negative interval, and asks before a binding that
  // other machines reach. True when the dialog may close.
  bool CheckOk();
  // The start-up button's click: toggles the setting and its caption.
  void ToggleStartup();
  void TranslatorLanguageChanged();

  TTranslator* Translator;
  vcl::TEdit* edInterface;
  vcl::TEdit* edPort;
  vcl::TEdit* edInterval;
  vcl::TComboBox* cbLanguage;
  vcl::TButton* btnStartup;
  vcl::TCheckBox* chkHangup;
  vcl::TButton* btnOk;
  vcl::TButton* btnCancel;
  bool RunAtStartup = false;

 private:
  TCollectorSettings fSettings;
};

class TfrmMain;

// The log window: the lines logged since the start, followed every second.
class TfrmLog : public vcl::TForm {
 public:
  explicit TfrmLog(vcl::TComponent* owner);
  ~TfrmLog() override;
  void TimerTimer();
  TLogFollower& Follower() { return fFollower; }
  vcl::TListBox* List;
  vcl::TTimer* Timer;
  vcl::TPopupMenu* Menu;
  vcl::TMenuItem* miClear;
  vcl::TMenuItem* miAutoupdate;

 private:
  TLogFollower fFollower;
};

class TfrmMain : public vcl::TForm {
 public:
  // The program's arguments, for "/tray".
  static std::vector<std::string> Arguments;

  explicit TfrmMain(vcl::TComponent* owner);
  ~TfrmMain() override;

  TCollectorService& Service() { return *fService; }
  TfrmLog* LogWindow() const { return fLog; }
  bool InTray() const { return fInTray; }

  void GoToTray();
  // The tray's mouse messages: a double click restores, the right button opens the tray menu.
  void TrayMessage(LPARAM mouseMessage);
  void RestoreExecute();
  void Close1Click();
  void EditOptionsExecute();
  void LogsClick();
  void ContentsExecute();
  void AccountsNewExecute();
  void AccountsEditExecute();
  void DeletedMailExecute();
  void ShowServerStatus();

  TTranslator* Translator;
  vcl::TStatusBar* StatusBar;
  vcl::TMainMenu* MainMenu;
  vcl::TPopupMenu* TrayMenu;
  vcl::TActionList* Actions;
  vcl::TAction* EditOptions;
  vcl::TAction* AccountsNew;
  vcl::TAction* AccountsEdit;
  vcl::TAction* DeletedMail;
  vcl::TAction* Contents;
  vcl::TAction* Restore;
  TfrmOptions* Options = nullptr;

 private:
  void FormCreate();
  vcl::TMenuItem* Item(vcl::TMenuItem* parent, const std::string& name, const std::string& caption,
                       vcl::TAction* action = nullptr, vcl::TNotifyEvent onClick = {});
  std::unique_ptr<TCollectorService> fService;
  vcl::TImageList* fIcons = nullptr;
  HICON fIcon = nullptr;
  TfrmLog* fLog = nullptr;
  bool fInTray = false;
};

}  // namespace mail
