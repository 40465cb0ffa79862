// Answers to unwanted mail: a complaint to the administrators of the sending network, a complaint
// to the addresses named in the message, and a bounce that tells the sender the user's address
// does not exist; one message at a time in the complaint form, or every selected in-box message in
// one batch run.
//
// Outgoing mail is built so that nothing taken from the message can add a header or a recipient:
// CR and LF are removed from every value put into a header line, and every envelope address is
// checked before MAIL and RCPT. Bounces go with the null reverse path to the sender's bare address.
// A send counts as done only after the server took the message. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/client/datamodule.h"
#include "mail/client/whois.h"
#include "mail/common/translator.h"
#include "platform/net/smtpclient.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

class TPOP3Send;

// ---- texts -------------------------------------------------------------------------------------

inline constexpr char kAdminTemplateFile[] = "admin.txt";
inline constexpr char kUserTemplateFile[] = "user.txt";
inline constexpr char kErrorTemplateFile[] = "error.txt";

inline constexpr char kComplaintSubject[] = "UCE Complaint";
const std::vector<std::string>& DefaultAdminText();
const std::vector<std::string>& DefaultUserText();
const std::vector<std::string>& DefaultErrorText();

// A template file of the program's folder: line 1 the subject (written empty and skipped when
// `subject` is null), the rest the text. A missing file is written from the values passed in,
// which then stay; a file that exists replaces them.
void LoadTemplate(const std::string& fileName, std::string* subject, vcl::TStrings& text);

// The address of a from text: between the first "<" and the next ">", else the whole, trimmed.
std::string GetEmailAddr(std::string_view from);
// The value without CR and LF, fit for one header line.
std::string HeaderValue(std::string_view value);
// Whether the text is one plain e-mail address and nothing else.
bool IsEnvelopeAddress(std::string_view address);
// Every e-mail address in the text, sorted (case ignored), each once.
std::vector<std::string> EmailAddressesIn(std::string_view text);
// A box's date field (days since 30 Dec 1899, as stored) as text; "" for none.
std::string DateFieldText(const vcl::TField& field);

struct TBounceValues {
  std::string Pop3, Spamer, DateTime, Email, Msg;
};
// The bounce template with "%POP3", "%SPAMER", "%DATETIME", "%EMAIL" and then "%MSG" replaced,
// case ignored; the first four without line breaks, and placeholders inside the message kept.
std::string FillBounce(std::string_view templ, const TBounceValues& values);

// "From", "To" (the recipients joined by ", ") and "Subject" (with the answered message's subject
// in parentheses when given), the text, and the answered message below a marker when given.
std::string ComplaintMessage(const std::string& from, const std::vector<std::string>& to, const std::string& subject,
                             const std::string* answeredSubject, const std::string& text, const std::string* answered);

// ---- sending -----------------------------------------------------------------------------------

// What the senders need of an account row (passwords plain).
struct TAccountInfo {
  int Id = -1;
  std::string Description, Host, Proto, Login, Password, Email;
  int Port = 110;
  std::string SmtpHost, SmtpUser, SmtpPassword;
  int SmtpPort = 25;
  bool SmtpAuth = false;
};
// The account of that id among the current identity's; false when there is none.
bool FindAccount(TDM& dm, int id, TAccountInfo& account);
// A reader for the account with its fields set (AuthType 1); null for an unknown protocol.
std::unique_ptr<TPOP3Send> AccountReader(const TAccountInfo& account);

// One sending session: the account's SMTP server, or direct delivery to the recipients' mail
// exchangers when builtIn is set.
class TMailOut {
 public:
  explicit TMailOut(bool builtIn) : fBuiltIn(builtIn) {}
  ~TMailOut() { Close(); }
  bool BuiltIn() const { return fBuiltIn; }
  // SMTP: connect, greeting, EHLO or HELO, authentication when a user name is set. Direct
  // delivery has nothing to open.
  bool Open(const TAccountInfo& account, int timeoutMs);
  // True only when the message was taken for every recipient. sender "" is the null path.
  bool Send(const std::string& sender, const std::vector<std::string>& recipients, const std::string& text);
  void Close();
  // MAIL FROM alone, as a connection test does: whether the server takes the sender.
  bool ProbeSender(const std::string& sender) { return !fBuiltIn && fSmtp.MailFrom(HeaderValue(sender)); }
  const std::string& LastError() const { return fError; }

 private:
  bool fBuiltIn;
  net::TSMTPClient fSmtp;
  std::string fError;
};

// ---- the complaint form ------------------------------------------------------------------------

class TComplaintForm : public vcl::TForm {
 public:
  TComplaintForm(vcl::TComponent* owner, TDM& dm);

  // The message being answered, set before the form is shown.
  std::string MessageText, Sender, Date, Email, Subject;
  int AccountId = -1;
  int MessageNum = 0;

  // The running-mail-program check: true (after it showed its message) when one runs. Null: none.
  std::function<bool()> OnClientRunningCheck;
  // Dialling before the network is used and hanging up after (null: nothing to do).
  std::function<void()> OnDialUp;
  std::function<void()> OnHangUpIfSet;
  TWhoisSettings Whois;

  void FormShow();
  void CheckExecute();
  void AdminListClickCheck();
  void UsersListClickCheck();
  void SendAdminComplainExecute() { SendComplaint(true); }
  void SendUserComplainExecute() { SendComplaint(false); }
  void SendErrorMessageExecute();
  // The bounce of the deleted box's current row through its account, the message text as set;
  // true when it went out.
  bool SendBounce();
  // Fetches the whole message into MessageText; false (after a message) when it could not.
  bool RetrieveMessage();

  TTranslator* Translator = nullptr;
  vcl::TPageControl* PageControl = nullptr;
  vcl::TTabSheet* tsAdmin = nullptr;
  vcl::TTabSheet* tsUsers = nullptr;
  vcl::TTabSheet* tsError = nullptr;
  vcl::TGroupBox* gbAdminMessage = nullptr;
  vcl::TEdit* edAdminSubject = nullptr;
  vcl::TMemo* mmAdminText = nullptr;
  vcl::TCheckBox* cbAdminAppendSubject = nullptr;
  vcl::TCheckBox* cbAdminInclude = nullptr;
  vcl::TComboBox* cbRoute = nullptr;
  vcl::TButton* btnCheck = nullptr;
  vcl::TGroupBox* gbAdminList = nullptr;
  vcl::TCheckListBox* clbAdmins = nullptr;
  vcl::TGroupBox* gbIPInfo = nullptr;
  vcl::TMemo* mmIPInfo = nullptr;
  vcl::TButton* btnSendAdmin = nullptr;
  vcl::TGroupBox* gbUsersList = nullptr;
  vcl::TCheckListBox* clbUsers = nullptr;
  vcl::TGroupBox* gbUserMessage = nullptr;
  vcl::TEdit* edUserSubject = nullptr;
  vcl::TMemo* mmUserText = nullptr;
  vcl::TCheckBox* cbUserAppendSubject = nullptr;
  vcl::TCheckBox* cbUserInclude = nullptr;
  vcl::TButton* btnSendUser = nullptr;
  vcl::TGroupBox* gbError = nullptr;
  vcl::TMemo* mmError = nullptr;
  vcl::TButton* btnSendError = nullptr;
  vcl::TButton* btnCancel = nullptr;
  vcl::TActionList* ActionList = nullptr;
  vcl::TAction* Check = nullptr;
  vcl::TAction* SendAdminComplain = nullptr;
  vcl::TAction* SendUserComplain = nullptr;
  vcl::TAction* SendErrorMessage = nullptr;

 private:
  std::string Tr(std::string_view key, std::string_view def) const;
  void Error(std::string_view key, std::string_view text);
  void SetPagesEnabled(bool enabled);
  // Steps 1 to 4 of every send; false when nothing is to be sent.
  bool BeginSend(TAccountInfo& account, bool bounce);
  void SendComplaint(bool admin);
  bool Bounce(const TAccountInfo& account, const std::string& sender, const std::string& date, bool show);
  TDM& fDM;
};

// ---- the batch bounce run ----------------------------------------------------------------------

class TStatusErrorMessageSend : public vcl::TForm {
 public:
  TStatusErrorMessageSend(vcl::TComponent* owner, TDM& dm);

  enum TStatusIcon { siRun = 0, siDone = 1, siError = 2 };

  // The in-box's controls, disabled while a phase runs (null: nothing to do).
  std::function<void(bool enabled)> OnEnableControls;
  std::function<void()> OnDialUp;
  std::function<void()> OnHangUpIfSet;

  // Show: the tasks of the selected in-box rows. Activation: Run, once per showing.
  void FormShow();
  void Run();
  void AbortClick();
  int SelectedCount() const { return static_cast<int>(fRows.size()); }
  int GroupCount() const { return static_cast<int>(fGroups.size()); }

  TTranslator* Translator = nullptr;
  vcl::TLabel* lblStatus = nullptr;
  vcl::TButton* btnAbort = nullptr;
  vcl::TButton* btnClose = nullptr;
  vcl::TPageControl* PageControl = nullptr;
  vcl::TTabSheet* tsTasks = nullptr;
  vcl::TListView* lvTasks = nullptr;
  vcl::TProgressBar* ProgressBar = nullptr;
  vcl::TImageList* StatusImages = nullptr;

 private:
  struct TRow {
    vcl::TDataSet::TBookmark Mark;
    int Group;
  };
  struct TGroup {
    int AccountId;
  };
  std::string Tr(std::string_view key, std::string_view def) const;
  void SetStatus(int task, TStatusIcon icon);
  void Phase1();
  void Phase2();
  void EnableControls(bool enabled);
  void Finish();
  TDM& fDM;
  std::vector<TRow> fRows;
  std::vector<TGroup> fGroups;
  bool fAbort = false;
  bool fStarted = false;
};

// Joins the forms to the data module: processing's bounces go through the complaint form (with
// the retrieved text and the row's account), and both forms dial, hang up and look for running
// mail programs as the data module does.
void ConnectComplaintForms(TDM& dm, TComplaintForm& complaint, TStatusErrorMessageSend* batch = nullptr);

}  // namespace mail
