// The client's central data: identities and their accounts, the friends list and the black list
// (each a table file of the folder, written whole after every post), the in-box and the deleted
// box of a receive run (memory only), the options of misc.ini, and the login state.
//
// Passwords: the tables hold them sealed (storedsecret.h). Every older stored form (plain text,
// a typed password behind marker 3, the coded marker-4 form) is read and sealed at start or at
// the next post of its row. Messages for the user go through OnMessage; the window layer shows
// them. Main thread only, but for the network work of a receive run, which runs on its worker and
// hands every change of tables and windows to the main thread (mailcycle.cpp).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mail/common/storedsecret.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/dbclient.h"
#include "platform/vcl/forms.h"

namespace vcl {
class TThread;
class TTimer;
}  // namespace vcl

namespace mail {

class TFilterDM;
class TRetrievalStatusForm;
class TMyThread;
class TPOP3Send;

struct TMiscSettings {
  std::string Minuts = "05";
  std::string Hours = "00";
  bool TimerEnabled = false;
  bool ShowRetrForm = true;
  bool HangUp = false;
  bool BuiltSMTPServer = true;
  bool StartUp = false;
  bool CheckAttchment = false;
  bool DialupEnabled = false;
  std::string DialupConnection;
};

// What a message box of the data module says: translation key and English text.
using TMessageEvent = std::function<void(std::string_view key, std::string_view text)>;
using TTranslateEvent = std::function<std::string(std::string_view key, std::string_view def)>;

class TDM {
 public:
  // folder: where misc.ini and the table files lie, with a final '/'.
  explicit TDM(std::string folder, TMessageEvent onMessage = nullptr, TTranslateEvent translate = nullptr);
  ~TDM();

  vcl::TClientDataSet cdsIdentities{nullptr};
  vcl::TDataSource dsIdentities{nullptr};
  vcl::TClientDataSet cdsAccounts{nullptr};
  vcl::TDataSource dsAccounts{nullptr};
  vcl::TClientDataSet cdsFriends{nullptr};
  vcl::TDataSource dsFriends{nullptr};
  vcl::TClientDataSet cdsBlackList{nullptr};
  vcl::TDataSource dsBlackList{nullptr};
  vcl::TClientDataSet cdsInBox{nullptr};
  vcl::TClientDataSet cdsDelBox{nullptr};

  // ---- state ----
  int CurrentIdentityId = -1;
  std::string CurrentIdentityName;
  bool AutoLoginFound = false;
  bool LoginRefused = true;
  std::uint32_t DialupHandle = 0;
  bool Idle() const { return fIdle; }
  // Setting it true while a run is active asks the run to stop.
  void SetIdle(bool idle);
  bool StopRequested() const { return fStopRequested; }

  // ---- misc.ini ----
  TMiscSettings Misc;
  // minutes × 60000 + hours × 3600000 from the stored texts; 0: the timer never fires.
  std::int64_t TimerInterval() const;
  bool TimerRunning() const { return Misc.TimerEnabled && TimerInterval() > 0; }
  // The web-mail and AOL hosts that ApplyAcc writes ([Services] of misc.ini).
  std::string HttpDavEndpoint;
  std::string AolHost;

  const std::string& Folder() const { return fFolder; }
  // The data-file check; an unusable file is kept as "<name>.bak".
  bool CheckDataFile(vcl::TClientDataSet& table);

  // ---- list rules ----
  bool IsFriend(std::string_view fromHeader) const;
  bool IsBlackListed(std::string_view address) const;
  bool IsNewForList(const vcl::TClientDataSet& list, std::string_view address) const;

  // ---- account actions ----
  void AddAccount();
  void DeleteAccount();
  bool DeleteAccountEnabled() const { return cdsAccounts.Active() && !cdsAccounts.IsEmpty(); }
  void ApplyAcc();
  bool ApplyAccEnabled() const;
  bool TestEnabled() const { return !ApplyAccEnabled(); }
  // ---- list actions ----
  void AddFriends();
  void FriendsRemove();
  void AddBlackList();
  void BlackListRemove();
  bool FriendsRemoveEnabled() const { return !cdsFriends.IsEmpty() && fIdle; }
  bool BlackListRemoveEnabled() const { return !cdsBlackList.IsEmpty() && fIdle; }

  // ---- identities ----
  // The stored password of the current identity or account field as plain text.
  std::string PlainPassword(const vcl::TDataSet& table, std::string_view passwordField, std::string_view keyField) const;
  // Whether the typed password is the current identity's (case counts; none accepts empty).
  bool CheckIdentityPassword(std::string_view typed) const;
  // Appends an identity (password sealed when not blank) and makes it current.
  void NewIdentity(std::string_view name, std::string_view password);
  // Deletes the current identity with its accounts (and so their passwords).
  void DeleteIdentity();
  bool DeleteIdentityEnabled() const { return !cdsIdentities.IsEmpty(); }
  void DefaultIdentity();
  bool DefaultIdentityEnabled() const;
  void AutoLogin();
  bool AutoLoginEnabled() const { return !cdsIdentities.IsEmpty(); }
  // A blank password keeps the old one.
  void ChangePassword(std::string_view password);
  // After the login window: ok is its result. Before it, BeginLogin; with an auto-login identity
  // found, BeginLogin logs in at once and answers false (no window needed).
  bool BeginLogin();
  void EndLogin(bool ok);
  // "ChangeIdentities": forget the auto-login, then log in again.
  bool ChangeIdentities() {
    AutoLoginFound = false;
    return BeginLogin();
  }
  // The main window's caption.
  std::string StatusCaption(std::time_t now) const;

  TMessageEvent OnMessage;
  TTranslateEvent Translate;

  // ---- receive and process cycle (mailcycle.cpp) ----
  // What the cycle classifies with and logs to; not owned, either may be null.
  TFilterDM* FilterDM = nullptr;
  TRetrievalStatusForm* StatusForm = nullptr;
  // The cycle's actions ("Receive Mail", "Process Mail", "Process&&Run", "Retrieve body" of the
  // two boxes), their handlers set by the data module.
  // Holds CycleActions for the application's idle update (members end before it).
  vcl::TDataModule CycleModule{nullptr};
  vcl::TActionList CycleActions{&CycleModule};
  vcl::TAction ReceiveIdentityMail{nullptr};
  vcl::TAction ProcessMail{nullptr};
  vcl::TAction RunMailClient{nullptr};
  vcl::TAction RetrieveBody{nullptr};
  vcl::TAction DelRetrieveBody{nullptr};
  // Actions of other windows and tables that a receive run disables (EnableActions).
  std::vector<vcl::TAction*> RunLockedActions;

  // The bounce of a deleted-box row with action 3: called on the main thread after the message's
  // whole text was put into BounceMessageText, with cdsDelBox on the row and cdsAccounts on its
  // account (BounceAccountId), before the message is deleted.
  std::function<void()> OnSendBounce;
  std::string BounceMessageText;
  int BounceAccountId = -1;

  // The main window's side of a receive run, each optional.
  std::function<void(bool shown)> OnStatusPanel;       // progress bar, "Stop" and "View"
  std::function<void(int position, int max)> OnProgress;
  enum TTrayAnimation { taStill = 0, taReceive = 1, taProcess = 2 };
  std::function<void(TTrayAnimation)> OnTrayAnimation;  // taStill: image 0 of the tray list
  std::function<void()> OnUpdateStatus;                // the caption with the time of the check
  std::function<void()> OnReceiveDone;                 // the in-box's account tabs
  std::function<void()> OnActionsEnabled;              // the boxes' and lists' data-change handlers
  // Plays a sound file to its end; the default plays it through ALSA when a device exists.
  std::function<void(const std::string& file)> OnPlaySound;
  int ProgressPosition = 0;
  int ProgressMax = 0;

  void ReceiveIdentityMailExecute();
  // The receive run: network work on the calling thread, every change of tables and windows on
  // the main thread (through `worker`'s Synchronize; at once when called there).
  void ReceiveMail(vcl::TThread* worker = nullptr);
  // Waits for the worker of the last receive run (running its synchronised calls meanwhile).
  void WaitForReceive();
  bool ReceiveRunning() const;
  void ProcessMailExecute();
  void ProcessMailUpdate();
  void RunMailClientExecute();
  void ProcessDeletedBox();
  // Header notices for the deleted-box rows with action 4; false when one was not sent.
  bool SendFilteredHeaders();
  // (Re)reads interval and on/off of the timer from Misc; the timer exists from the first call.
  void SetupTimer();
  vcl::TTimer* Timer() const { return fTimer.get(); }
  void TimerTimer();
  void RetrieveBodyExecute();
  void DelRetrieveBodyExecute();
  void DialUp();
  void HangUpIfSet();
  void EnableActions(bool enabled);
  // Starts the current identity's mail program; false (with a message) when that failed.
  bool StartIdentityMailClient();
  // This installation's token that marks the notices it sends (created on first use, mode 0600).
  std::string NoticeToken();

 private:
  void DefineBoxes();
  void LoadList(vcl::TClientDataSet& t);
  void SealPasswords(vcl::TDataSet& t, const std::vector<std::pair<std::string, std::string>>& fields);
  void SealRowPasswords(vcl::TDataSet& t, const std::vector<std::pair<std::string, std::string>>& fields, bool changedKeysOnly);
  std::string Tr(std::string_view key, std::string_view def) const { return Translate ? Translate(key, def) : std::string(def); }
  void Message(std::string_view key, std::string_view text) const {
    if (OnMessage) OnMessage(key, Tr(key, text));
  }
  void WriteTable(vcl::TClientDataSet& t);

  // ---- receive and process cycle ----
  struct TCycleAccount;
  void InitCycle();
  std::vector<TCycleAccount> CycleAccounts(bool currentIdentityOnly);
  void LogLine(int& line, const std::string& text);
  void LogStatus(int line, const std::string& text);
  bool MailClientCheck();
  void RetrieveBodyOf(vcl::TClientDataSet& box, bool dial);
  std::unique_ptr<TMyThread> fReceiveThread;
  std::unique_ptr<vcl::TTimer> fTimer;
  std::mutex fRunLock;
  std::string fNoticeToken;

  std::string fFolder;
  bool fIdle = true;
  bool fStopRequested = false;
  // The key columns of the row being edited, as they were stored.
  std::vector<std::pair<std::string, std::string>> fOldKeys;
};

// The login window's count of wrong passwords: the fourth wrong one ends the window as Exit.
class TLoginAttempts {
 public:
  enum TResult { Accepted, TryAgain, Exit };
  void Reset() { fFailed = 0; }
  TResult Try(bool correct) {
    if (correct) return Accepted;
    if (fFailed >= 3) return Exit;
    ++fFailed;
    return TryAgain;
  }

 private:
  int fFailed = 0;
};

}  // namespace mail
