// The client program's shell: the splash and about window, the settings of JNK.ini, the main
// window with its mode list, frames, tool bar, menus, status panel and tray icon, and the
// program's start-up sequence. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/client/addressbook.h"
#include "mail/client/addressforms.h"
#include "mail/client/boxframes.h"
#include "mail/client/clientutils.h"
#include "mail/client/complaints.h"
#include "mail/client/datamodule.h"
#include "mail/client/filter.h"
#include "mail/client/filterframe.h"
#include "mail/client/identityforms.h"
#include "mail/common/translator.h"
#include "platform/vcl/cooltray.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

// JNK.ini, read once when the main window is first activated.
struct TJnkSettings {
  // The update page; empty: no update source, nothing is fetched.
  std::string UpdateUrl;
  // Release date of the installed version, YYYYMMDD.
  std::string UpdateDate = "20021028";
  std::string ProxyServer, ProxyPort, ProxyUser;
  // Plain text; stored sealed (SealedIniPassword), an older plain value is still read.
  std::string ProxyPassword;
  std::string HelpFile = "Hilfe.chm";

  static TJnkSettings Read(const std::string& path);
};


// Borderless, black and always on top in the middle of the screen: the logos and a text; its OK
// button (hidden at start, shown for "About") closes it.
class TSplashScreen : public vcl::TForm {
 public:
  explicit TSplashScreen(vcl::TComponent* owner);
  vcl::TLabel* MakerLogo = nullptr;
  vcl::TLabel* ProductLogo = nullptr;
  vcl::TLabel* TextLabel = nullptr;
  vcl::TButton* OKButton = nullptr;
};

class TJunkguardWindow : public vcl::TForm {
 public:
  // The program's arguments, for "/tray".
  static std::vector<std::string> Arguments;

  // The main window over the client's data; it builds the frames, the forms and actions the
  // commands call and joins them to the data module.
  TJunkguardWindow(vcl::TComponent* owner, TDM& dm, TFilterDM& filter, TAddressDM& addresses);
  ~TJunkguardWindow() override;

  // Neighbours' windows, opened through these (unset: the command does nothing).
  // The settings window, shown modally.
  std::function<void()> OnSettings;
  // The update window, shown modally; true when the user chose to download.
  std::function<bool(const TJnkSettings&)> OnUpdateCheck;

  TTranslator* Translator = nullptr;
  vcl::TPanel* ToolBar = nullptr;
  vcl::TListBox* WorkAreaModeListView = nullptr;
  vcl::TPanel* WorkArea = nullptr;
  vcl::TPanel* StatusPanel = nullptr;
  vcl::TProgressBar* RetrievalProgressBar = nullptr;
  vcl::TButton* StopButton = nullptr;
  vcl::TButton* ShowStatusButton = nullptr;
  vcl::TMainMenu* MainMenu = nullptr;
  vcl::TPopupMenu* TrayMenu = nullptr;
  vcl::TCoolTrayIcon* CoolTrayIcon = nullptr;
  vcl::TImageList* TrayImages = nullptr;
  vcl::TImageList* BoxImages = nullptr;
  vcl::TActionList* Actions = nullptr;
  vcl::TAction* Settings = nullptr;
  vcl::TAction* About = nullptr;
  vcl::TAction* HelpContents = nullptr;

  TInboxFrame* InboxFrame = nullptr;
  TDelboxFrame* DelboxFrame = nullptr;
  TFilterFrame* FilterFrame = nullptr;
  TFriendsFrame* FriendsFrame = nullptr;
  TBlackListFrame* BlackListFrame = nullptr;
  TIdentityActions* IdentityActions = nullptr;
  TComplaintForm* ComplaintForm = nullptr;
  TRetrievalStatusForm* RetrievalStatusForm = nullptr;
  TAddressActions* AddressActions = nullptr;
  TAddToFilterForm* AddToFilterForm = nullptr;

  const TJnkSettings& JnkSettings() const { return fSettings; }
  bool FirstActivation() const { return fFirstActivation; }

  void FormActivate();
  void FormShow();
  void FormClose();
  // Shows the frame of a mode index (0..4); other indexes change nothing.
  void WorkAreaModeListViewSelectItem(int index);
  // Whether a point of the mode list lies on one of the five icons (the hand cursor).
  static bool OverModeIcon(int x, int y);
  void StopButtonClick();
  void ShowStatusButtonClick();
  void TranslatorLanguageChanged();
  void CoolTrayIconMouseMove();
  void CoolTrayIconClick();
  void Exit2Click();
  void AboutExecute();
  void HelpContentsExecute();
  void menUpdateClick();
  // Opens the help file with the desktop's viewer (topic names are not used there).
  void ShowHelpTopic(const std::string& topic);

 private:
  void FormCreate();
  void BuildMenus();
  vcl::TMenuItem* Item(vcl::TMenuItem* parent, const char* name, const char* caption, vcl::TBasicAction* action = nullptr,
                       std::function<void()> onClick = nullptr);
  std::string Tr(std::string_view key, std::string_view def) const;
  TDM& fDM;
  TFilterDM& fFilter;
  TJnkSettings fSettings;
  bool fFirstActivation = true;
  bool fUpdateChosen = false;
  std::string fHelpFile;
  std::vector<vcl::TWinControl*> fFrames;
  vcl::TLabel* fModeHeader = nullptr;
};

// What the programs jnk and jnkquarto do around the shared start-up.
struct TClientStartHooks {
  // Before the splash window.
  std::function<void()> BeforeSplash;
  // After the message loop (also when the login was refused).
  std::function<void()> AfterLoop;
  // Lets the neighbours' windows be attached to the main window.
  std::function<void(TJunkguardWindow&)> MainWindowCreated;
};

// The client program: splash, main window and data, login, message loop. Returns the exit
// status.
int RunClientProgram(int argc, char** argv, const TClientStartHooks& hooks = {});

}  // namespace mail
