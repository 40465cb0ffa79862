// Local users: one mailbox each, with the POP3 login (the mailbox name) and password, the
// message folder and the remote accounts collected into it. One global list, kept in users.mfd.
//
// Item layout: Mailbox, Password (strings, scrambled), the mailbox state (Folder, SaveFiltered),
// the accounts as a nested .mfd block, RealName (scrambled). The password is sealed
// (mail/common/storedsecret.h); older forms still read.
//
// Threads: the main thread's dialogs change the list under Guard() held exclusively; the
// collector and the POP3 sessions read it under Guard() held shared. A session keeps the user's
// TMailBox alive through MailBoxRef(), so deleting the user meanwhile is safe.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "mail/collector/accounts.h"
#include "mail/collector/mailbox.h"
#include "mail/common/coollections.h"
#include "mail/common/storedsecret.h"

namespace mail {

class TLocalUser : public TCoollectionItem {
 public:
  TLocalUser();

  const std::string& RealName() const { return fRealName; }
  void SetRealName(std::string_view name) { fRealName = std::string(name); }
  const std::string& Mailbox() const { return fMailbox; }
  void SetMailbox(std::string_view name);  // trims
  const std::string& Password() const { return fPassword.Get(); }
  void SetPassword(std::string_view password);  // trims
  bool PasswordUnreadable() const { return fPassword.Unreadable(); }

  TMailBox& MailBox() const { return *fMailBox; }
  std::shared_ptr<TMailBox> MailBoxRef() const { return fMailBox; }
  TAccounts& Accounts() { return fAccounts; }
  const TAccounts& Accounts() const { return fAccounts; }
  // RealName ( Mailbox ), as the lists show a user.
  std::string DisplayName() const;

  void SaveToStream(vcl::TStream& stream) override;
  void LoadFromStream(vcl::TStream& stream) override;

 private:
  std::string fRealName;
  std::string fMailbox;
  TStoredPassword fPassword;
  std::shared_ptr<TMailBox> fMailBox;
  TAccounts fAccounts;
};

class TLocalUsers : public TCoollection {
 public:
  TLocalUsers();
  TLocalUser* GetItem(int index) const { return static_cast<TLocalUser*>(TCoollection::GetItem(index)); }
  TLocalUser* AddItem() { return static_cast<TLocalUser*>(TCoollection::AddItem()); }

  // The first user whose mailbox equals the trimmed name, ignoring case; null when none.
  TLocalUser* FindByMailbox(std::string_view name) const;
  // That user when its password equals the given one exactly; null otherwise, and always null
  // for an empty password.
  TLocalUser* Authenticate(std::string_view name, std::string_view password) const;

  std::shared_mutex& Guard() const { return fGuard; }

 private:
  mutable std::shared_mutex fGuard;
};

// The global list.
TLocalUsers& LocalUsers();
// Loads users.mfd from the program's folder into the global list (the first call of a pair). A
// file that does not load is moved aside, the error logged, and the list starts empty.
TMfdLoadResult StartLocalUsers();
// Saves the global list to users.mfd (an empty list deletes the file); the dialogs call it after
// every change. Throws vcl::Exception when it cannot be written. Never overwrites a damaged file
// that could not be moved aside.
void SaveLocalUsers();
// The last call of a pair saves and empties the list.
void EndLocalUsers();

}  // namespace mail
