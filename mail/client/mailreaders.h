// Mail readers: one POP3-like interface over every kind of remote mailbox.
//
// TPOP3Send is the POP3 reader and the base of the others; each reader answers in the places a
// POP3 client does (ResultString, FullResult, StatCount, StatSize) and numbers messages 1 to the
// count of its session. A reader is created per account and session, used by one thread, and
// freed by its caller. Connections are secured whenever the server offers it (see
// platform/net/pop3client.h and imapclient.h); a failed certificate check fails Login before any
// credential is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/imapclient.h"
#include "platform/net/pop3client.h"
#include "platform/vcl/classes.h"

namespace mail {

class TPOP3Send {
 public:
  TPOP3Send() = default;
  virtual ~TPOP3Send() = default;
  TPOP3Send(const TPOP3Send&) = delete;
  TPOP3Send& operator=(const TPOP3Send&) = delete;

  virtual bool Login();
  virtual void Logout();
  virtual bool Reset();
  virtual bool NoOp();
  virtual bool Stat();
  // 0 = every message, one line "number size" each.
  virtual bool List(int n);
  virtual bool Retr(int n);
  virtual bool Dele(int n);
  virtual bool Top(int n, int lines);
  // Per-message ids that stay the same across sessions; 0 = all, one line "number id" each.
  virtual bool Uidl(int n);

  // 0 = APOP when offered, else user name and password; 1 = user name and password only;
  // 2 = APOP only.
  std::uint8_t AuthType = 0;
  int Timeout = 300000;
  std::string Host = "localhost";
  std::string Port = "pop3";
  int ResultCode = 0;
  std::string ResultString;
  vcl::TStringList FullResult;
  std::string Username;
  std::string Password;
  int StatCount = 0;
  int StatSize = 0;
  const std::string& TimeStamp() const { return fTimeStamp; }
  // Why the last operation failed, when it did.
  const std::string& LastError() const { return fError; }

 protected:
  std::string fTimeStamp;
  std::string fError;

 private:
  bool Connect();
  bool Simple(const std::string& command, bool multiLine);
  net::TPOP3Client fClient;
};

class TIMAP : public TPOP3Send {
 public:
  TIMAP() { Port = "imap"; }
  bool Login() override;
  // Closes the mailbox first, so that the messages marked by Dele leave it.
  void Logout() override;
  bool Reset() override;
  bool NoOp() override;
  bool Stat() override;
  bool List(int n) override;
  bool Retr(int n) override;
  bool Dele(int n) override;
  bool Top(int n, int lines) override;
  // Ids are the mailbox's UIDVALIDITY, a dot and the message's UID.
  bool Uidl(int n) override;

 private:
  bool Select();
  bool FetchLiteral(int n, const std::string& item);
  net::TIMAPClient fImap;
  int fExists = 0;
  bool fSelected = false;
  std::string fUidValidity;
};

// A new reader for an account's protocol code ("POP3" or empty, "IMAP", "HOTM", "AOL"), or none.
std::unique_ptr<TPOP3Send> CreateMailReader(const std::string& code);

}  // namespace mail
