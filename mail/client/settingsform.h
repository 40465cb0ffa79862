// The settings window: identities (through the identity actions), the current identity's mail
// accounts with their connection test, and the options of misc.ini, the desktop's autostart entry,
// the dial-up choice, the language and the identity's mail program. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "mail/client/datamodule.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

class TIdentityActions;
class TPasswordDlg;

// ---- autostart entry ---------------------------------------------------------------------

// $XDG_CONFIG_HOME/autostart (or ~/.config/autostart) with "junkwarden.desktop".
std::string AutostartEntryPath();
// The entry's text: it starts the program of the folder with "/tray".
std::string AutostartEntryText(const std::string& folder);
// Writes (on) or deletes (off) the entry; false when that failed.
bool SetAutostartEntry(bool on, const std::string& folder);

// ---- account test ------------------------------------------------------------------------

// The test of the current account: its mail server's login and, without the built-in delivery,
// its SMTP server's. The result text as the information box shows it.
std::string AccountTestResult(TDM& dm);

class TSettingsForm : public vcl::TForm {
 public:
  // identities and passwordDlg may be null (no identity buttons, no SMTP login dialog).
  TSettingsForm(vcl::TComponent* owner, TDM& dm, TIdentityActions* identities = nullptr,
                TPasswordDlg* passwordDlg = nullptr);

  // The "Wizard" button's work (the set-up wizard); null: the button does nothing.
  std::function<void()> OnWizard;
  // Run after the language was switched (the main window's part).
  std::function<void()> OnLanguageChanged;

  void FormShow();
  void FormHide();
  // False when a pending account edit could not be posted (the window stays open).
  bool FormCloseQuery();
  void MailClientTabSheetShow();
  void DBGridCellClick();
  void PageControlChange();
  bool PageControlChanging() const;
  bool SettingsPageControlChanging() const { return !fDM.ApplyAccEnabled(); }
  void btnAddAssountClick();
  void btnDelAccountClick();
  void TestExecute();
  void EditPasswordChange(vcl::TEdit* edit);
  void dbeSMTPServerEnter(vcl::TDBEdit* edit);
  void cbSMTPAuthClick(int page);
  void btnSMTPSettingsClick();
  void btnSettingHelpClick();
  void BuiltSMTPSet();
  void btnRunNowClick();
  void cbCurrentLanguageChange();
  void cbChackEnableClick();
  void chkDialToClick();
  void cbStartupClick();
  void MarkApply() {
    if (!fFilling) btnApply->SetEnabled(true);
  }
  void UpDownClick(vcl::TUpDown* upDown);

  vcl::TPageControl* SettingsPageControl = nullptr;
  vcl::TTabSheet* tsIdentities = nullptr;
  vcl::TTabSheet* tsAccounts = nullptr;
  vcl::TTabSheet* MailClientTabSheet = nullptr;
  vcl::TButton* btnWizard = nullptr;
  vcl::TButton* btnApply = nullptr;
  vcl::TButton* btnClose = nullptr;
  vcl::TDBEdit* dbeProto = nullptr;  // hidden
  // Identities
  vcl::TDBGrid* IdentitiesGrid = nullptr;
  // Accounts
  vcl::TDBGrid* AccountsGrid = nullptr;
  vcl::TButton* btnAddAccount = nullptr;
  vcl::TButton* btnDelAccount = nullptr;
  vcl::TButton* btnTest = nullptr;
  vcl::TDBEdit* dbeDescription = nullptr;
  vcl::TPageControl* PageControl = nullptr;  // the protocol pages POP3, IMAP, Hotmail, AOL
  struct TProtoPage {
    vcl::TTabSheet* Sheet = nullptr;
    vcl::TDBEdit* Host = nullptr;  // POP3 and IMAP only
    vcl::TDBEdit* Port = nullptr;
    vcl::TLabel* lblSmtp = nullptr;
    vcl::TDBEdit* SmtpHost = nullptr;
    vcl::TLabel* lblSmtpPort = nullptr;
    vcl::TDBEdit* SmtpPort = nullptr;
    vcl::TDBEdit* Login = nullptr;
    vcl::TEdit* Password = nullptr;
    vcl::TDBEdit* Email = nullptr;
    vcl::TDBCheckBox* SMTPAuth = nullptr;
    vcl::TButton* SmtpSettings = nullptr;
  };
  TProtoPage Pages[4];
  vcl::TButton* btnSettingHelp = nullptr;
  // Misc
  vcl::TComboBox* MailClient = nullptr;
  vcl::TButton* btnRunNow = nullptr;
  vcl::TCheckBox* dcbStartAfterMailProcess = nullptr;
  vcl::TComboBox* cbCurrentLanguage = nullptr;
  vcl::TCheckBox* cbChackEnable = nullptr;
  vcl::TEdit* edHours = nullptr;
  vcl::TUpDown* HourUpDown = nullptr;
  vcl::TEdit* edMinutes = nullptr;
  vcl::TUpDown* MinuteUpDown = nullptr;
  vcl::TCheckBox* cbShowRetrievForm = nullptr;
  vcl::TCheckBox* chkDialTo = nullptr;
  vcl::TComboBox* cbDialTo = nullptr;
  vcl::TCheckBox* cbHangup = nullptr;
  vcl::TCheckBox* cbBuiltSMTP = nullptr;
  vcl::TCheckBox* cbStartup = nullptr;
  vcl::TCheckBox* cbCheckAttchments = nullptr;
  vcl::TActionList* ActionList = nullptr;
  vcl::TAction* Test = nullptr;

 private:
  std::string Tr(std::string_view key, std::string_view def) const;
  void LoadOptions();
  // The account's password pending as typed (marker 3) is sealed and the row posted.
  TDM& fDM;
  TIdentityActions* fIdentities;
  TPasswordDlg* fPasswordDlg;
  bool fFilling = false;
};

}  // namespace mail
