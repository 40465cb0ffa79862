// The connection wizard: the current identity's accounts added, edited and removed step by step,
// with known server settings from the provider list and a test of both servers. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/client/datamodule.h"
#include "mail/common/translator.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/kwizard.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

class TPasswordDlg;

// One provider of providers.txt.
struct RProvider {
  std::string Name, IncomingServer, IncomingPort, Protocol, SmtpServer, SmtpPort;
};

// The comment line a new provider list starts with.
extern const char* const kProvidersComment;
// The fields of a provider line: commas and unquoted blanks separate, double quotes enclose.
std::vector<std::string> SplitProviderLine(std::string_view line);
// The providers of the list file (created with the comment line when missing); only lines of
// exactly six fields count, so a malformed line never moves later records against their names.
// nullopt when the file cannot be read.
std::optional<std::vector<RProvider>> LoadProviders(const std::string& path);
// The incoming port an account test and a new account use when none is remembered: 143 for
// IMAP, else 110.
std::string DefaultIncomingPort(std::string_view protocol);

// "Add another Account" (mrOk) or "All Accounts finished" (mrCancel).
class TfrmWizardFinish : public vcl::TForm {
 public:
  explicit TfrmWizardFinish(vcl::TComponent* owner);
  vcl::TButton* btnAddAnother = nullptr;
  vcl::TButton* btnFinished = nullptr;
};

class TfrmPWizard : public vcl::TForm {
 public:
  // passwordDlg: the SMTP log-in dialog ("Settings"). "Using built-in SMTP Server" starts from and
  // writes the data module's option.
  TfrmPWizard(vcl::TComponent* owner, TDM& dm, TPasswordDlg* passwordDlg = nullptr, TTranslateEvent translate = nullptr);
  ~TfrmPWizard() override;

  vcl::TKWizard* KWizard = nullptr;
  vcl::TKWizardPage* WelcomePage = nullptr;
  vcl::TKWizardPage* AccountListPage = nullptr;
  vcl::TKWizardPage* AccountNamePage = nullptr;
  vcl::TKWizardPage* EmailPage = nullptr;
  vcl::TKWizardPage* ProviderPage = nullptr;
  vcl::TKWizardPage* ServerPage = nullptr;
  vcl::TKWizardPage* LogonPage = nullptr;
  vcl::TKWizardPage* FinishPage = nullptr;

  vcl::TMemo* WelcomDesc = nullptr;
  vcl::TListView* lvAccounts = nullptr;
  vcl::TButton* btnAdd = nullptr;
  vcl::TButton* btnEdit = nullptr;
  vcl::TButton* btnRemove = nullptr;
  vcl::TEdit* edAccountName = nullptr;
  vcl::TEdit* edEmail = nullptr;
  vcl::TComboBox* cbProvider = nullptr;
  vcl::TComboBox* cbProtocol = nullptr;
  vcl::TEdit* edIncoming = nullptr;
  vcl::TEdit* edOutgoing = nullptr;
  vcl::TCheckBox* cbSmtpAuth = nullptr;
  vcl::TButton* btnSmtpSettings = nullptr;
  vcl::TCheckBox* cbBuiltInSmtp = nullptr;
  vcl::TEdit* edSmtpUser = nullptr;      // hidden
  vcl::TEdit* edSmtpPassword = nullptr;  // hidden
  vcl::TEdit* edUserName = nullptr;
  vcl::TEdit* edPassword = nullptr;
  vcl::TButton* btnTestAccount = nullptr;

  // The remembered ports (texts; empty until a provider or an edited account sets them).
  std::string IncomingPort, SmtpPort;
  const std::vector<RProvider>& Providers() const { return fProviders; }

  // The settings window's "Using built-in SMTP Server", told of every change here.
  std::function<void(bool)> OnBuiltInChanged;
  // The text "Test Account" showed last (also shown in a message box).
  std::string LastTestText;

  void AddClick();
  void EditClick();
  void RemoveClick();
  void UpdateControls();
  void TestAccountClick();
  // Finish: the account row stored; then the question whether to add another.
  void FinishClick(bool& stop);
  void ProviderNext();
  void ListAccounts();

 private:
  std::string Tr(std::string_view key, std::string_view def) const;
  vcl::TKWizardPage* NewPage(const char* name, const char* title, const char* subtitle);
  void LoadProviderFile();
  void TranslateButtons();
  std::string ProtocolText() const;

  TDM& fDM;
  TPasswordDlg* fPasswordDlg;
  TTranslateEvent fTranslate;
  std::vector<RProvider> fProviders;
  std::vector<int> fAccountIds;  // the hidden id column of lvAccounts
  TfrmWizardFinish* fFinishForm = nullptr;
  TTranslator* fTranslator = nullptr;
};

}  // namespace mail
