// The client's central data: identities and their accounts, the friends list and the black list
// (each a table file of the folder, written whole after every post), the in-box and the deleted
// box of a receive run (memory only), the options of misc.ini, and the login state.
//
// Passwords: the tables hold them sealed (storedsecret.h). Every older stored form (plain text,
// a typed password behind marker 3, the coded marker-4 form) is read and sealed at start or at
// the next post of its row. Messages for the user go through OnMessage; the window layer shows
// them. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "mail/common/storedsecret.h"
#include "platform/vcl/dbclient.h"

namespace mail {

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
