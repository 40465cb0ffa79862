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
