// Remote POP3 accounts whose mail is collected into a local mailbox.
//
// Item layout in .mfd files: Connection, a flag byte, Login, Password, Server (strings, all
// taking part in scrambling), Port, MaxSize (32-bit), Enabled (byte). The password is sealed
// (mail/common/storedsecret.h); older plain or scrambled forms still read.
#pragma once

#include <cstdint>
#include <string>

#include "mail/common/coollections.h"
#include "mail/common/storedsecret.h"

namespace mail {

// How the items of the collector's lists write their passwords: sealed in the lists' own files;
// in an export file either in the open (older plain form, readable on another machine, only once
// the user agreed) or not at all.
enum class TPasswordWrite { Sealed, Plain, Omitted };
// Sets how the calling thread's saves write passwords until the scope ends.
class TPasswordWriteScope {
 public:
  explicit TPasswordWriteScope(TPasswordWrite how);
  ~TPasswordWriteScope();
  TPasswordWriteScope(const TPasswordWriteScope&) = delete;
  TPasswordWriteScope& operator=(const TPasswordWriteScope&) = delete;

 private:
  TPasswordWrite fBefore;
};
// The form of the password to write under the calling thread's current scope.
std::string PasswordToWrite(const TStoredPassword& password);

class TAccount : public TCoollectionItem {
 public:
  bool Enabled = false;
  std::string Connection;  // name of the dial-up entry to use
  std::uint8_t Flag = 0;   // kept in the file, otherwise unused
  std::string Login;
  std::string Server;
  std::int32_t Port = 0;
  std::int32_t MaxSize = 0;  // largest message to fetch in KB; 0: no limit

  const std::string& Password() const { return fPassword.Get(); }
  void SetPassword(std::string_view password) { fPassword.Set(password); }
  // The stored password is sealed under a key file that is missing or does not open it.
  bool PasswordUnreadable() const { return fPassword.Unreadable(); }

  void SaveToStream(vcl::TStream& stream) override;
  void LoadFromStream(vcl::TStream& stream) override;

 private:
  TStoredPassword fPassword;
};

class TAccounts : public TCoollection {
 public:
  TAccounts();
  TAccount* GetItem(int index) const { return static_cast<TAccount*>(TCoollection::GetItem(index)); }
  TAccount* AddItem() { return static_cast<TAccount*>(TCoollection::AddItem()); }
};

// The stand-alone list in accounts.mfd of the program's folder: loaded by the first
// StartStandaloneAccounts, saved by the matching last EndStandaloneAccounts (which throws
// vcl::EFCreateError when it cannot write). A damaged file is moved aside and reported.
TAccounts* StandaloneAccounts();
TMfdLoadResult StartStandaloneAccounts();
void EndStandaloneAccounts();

}  // namespace mail
