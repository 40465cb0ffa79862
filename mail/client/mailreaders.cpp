#include "mail/client/mailreaders.h"

#include "mail/client/aolreader.h"
#include "mail/client/webmail.h"

#include <cstdlib>
#include <sstream>

namespace mail {

namespace {

// The n-th decimal number of a text after its first word, or 0 when missing or malformed.
int NumberAfterStatus(const std::string& line, int index) {
  std::istringstream words(line);
  std::string w;
  words >> w;
  for (int i = 0; i <= index; ++i) {
    if (!(words >> w)) return 0;
  }
  char* end = nullptr;
  const long v = std::strtol(w.c_str(), &end, 10);
  return (end && *end == 0 && v >= 0 && v <= INT32_MAX) ? static_cast<int>(v) : 0;
}

void SetLines(vcl::TStringList& list, const std::vector<std::string>& lines) {
  list.Clear();
  for (const auto& l : lines) list.Add(l);
}

}  // namespace

// ---- POP3 ---------------------------------------------------------------------------------------

bool TPOP3Send::Connect() {
  fError.clear();
  const bool ok = fClient.Connect(Host, net::ServicePort(Port), Timeout);
  ResultString = fClient.ResultString();
  ResultCode = ok && ResultString.rfind("+OK", 0) == 0 ? 1 : 0;
  if (!ok) fError = fClient.LastError();
  if (ResultCode) fTimeStamp = fClient.TimeStamp();
  return ResultCode == 1;
}

bool TPOP3Send::Simple(const std::string& command, bool multiLine) {
  FullResult.Clear();
  const bool ok = fClient.Connected() && fClient.Command(command, multiLine);
  ResultString = fClient.ResultString();
  ResultCode = ok ? 1 : 0;
  if (ok && multiLine) SetLines(FullResult, fClient.Lines());
  if (!ok) fError = fClient.LastError().empty() ? ResultString : fClient.LastError();
  return ok;
}

bool TPOP3Send::Login() {
  fTimeStamp.clear();
  StatCount = StatSize = 0;
  fClient.Disconnect();
  if (!Connect()) return false;
  bool loggedIn = false;
  if (!fTimeStamp.empty() && AuthType != 1) {
    loggedIn = Simple("APOP " + Username + " " + net::TPOP3Client::ApopDigest(fTimeStamp, Password), false);
    // A refused APOP ends the session on some servers: start again for USER and PASS.
    if (!loggedIn && AuthType != 2 && !Connect()) return false;
  }
  if (!loggedIn && AuthType != 2) loggedIn = Simple("USER " + Username, false) && Simple("PASS " + Password, false);
  return loggedIn;
}

void TPOP3Send::Logout() {
  Simple("QUIT", false);
  fClient.Disconnect();
}

bool TPOP3Send::Reset() { return Simple("RSET", false); }
bool TPOP3Send::NoOp() { return Simple("NOOP", false); }

bool TPOP3Send::Stat() {
  if (!Simple("STAT", false)) return false;
  StatCount = NumberAfterStatus(ResultString, 0);
  StatSize = NumberAfterStatus(ResultString, 1);
  return true;
}

bool TPOP3Send::List(int n) { return n == 0 ? Simple("LIST", true) : Simple("LIST " + std::to_string(n), false); }
bool TPOP3Send::Retr(int n) { return Simple("RETR " + std::to_string(n), true); }
bool TPOP3Send::Dele(int n) { return Simple("DELE " + std::to_string(n), false); }
bool TPOP3Send::Top(int n, int lines) {
  return Simple("TOP " + std::to_string(n) + " " + std::to_string(lines), true);
}
bool TPOP3Send::Uidl(int n) { return n == 0 ? Simple("UIDL", true) : Simple("UIDL " + std::to_string(n), false); }

// ---- IMAP ---------------------------------------------------------------------------------------

bool TIMAP::Login() {
  StatCount = StatSize = fExists = 0;
  fSelected = false;
  fUidValidity.clear();
  fError.clear();
  fImap.Disconnect();
  if (!fImap.Connect(Host, net::ServicePort(Port), Timeout)) {
    fError = fImap.LastError();
    return false;
  }
  const net::TImapReply caps = fImap.Capability();
  bool rev1 = false;
  for (const auto& c : fImap.Capabilities())
    if (c.rfind("IMAP4REV1", 0) == 0) rev1 = true;
  if (caps.Ok() && !rev1) {
    fError = "The server does not speak IMAP4rev1";
    return false;
  }
  const net::TImapReply r = fImap.Login(Username, Password);
  ResultString = r.Tagged;
  if (!r.Ok()) fError = r.Tagged.empty() ? fImap.LastError() : r.Tagged;
  return r.Ok();
}

void TIMAP::Logout() {
  if (fImap.Connected()) {
    if (fSelected) fImap.Execute("CLOSE");
    fImap.Execute("LOGOUT");
  }
  fImap.Disconnect();
  fSelected = false;
}

bool TIMAP::Reset() { return fImap.Execute("CLOSE").Ok(); }
bool TIMAP::NoOp() { return fImap.Execute("NOOP").Ok(); }

bool TIMAP::Select() {
  const net::TImapReply r = fImap.Execute("SELECT \"INBOX\"");
  ResultString = r.Tagged;
  if (!r.Ok()) return false;
  fSelected = true;
  fExists = 0;
  for (const auto& line : r.Untagged) {
    if (line.find(" EXISTS") != std::string::npos) fExists = NumberAfterStatus(line, 0);
    if (const size_t at = line.find("[UIDVALIDITY "); at != std::string::npos)
      fUidValidity = line.substr(at + 13, line.find(']', at) - at - 13);
  }
  return true;
}

bool TIMAP::Stat() {
  if (!Select()) return false;
  StatCount = StatSize = fExists;
  return true;
}

bool TIMAP::List(int n) {
  FullResult.Clear();
  if (n == 0) {
    for (int k = 1; k <= fExists; ++k) FullResult.Add(std::to_string(k) + " 1");
    return true;
  }
  const net::TImapReply r = fImap.Execute("FETCH " + std::to_string(n) + " (RFC822.SIZE)");
  int size = -1;
  for (const auto& line : r.Untagged) {
    const size_t at = line.find("RFC822.SIZE ");
    if (line.rfind("* ", 0) != 0 || at == std::string::npos) continue;
    size = std::atoi(line.c_str() + at + 12);
  }
  FullResult.Add(std::to_string(n) + " " + std::to_string(size));
  return true;
}

bool TIMAP::FetchLiteral(int n, const std::string& item) {
  FullResult.Clear();
  const net::TImapReply r = fImap.Execute("FETCH " + std::to_string(n) + " (" + item + ")");
  ResultString = r.Tagged;
  if (!r.Literals.empty()) FullResult.SetText(r.Literals.front());
  return r.Ok();
}

bool TIMAP::Retr(int n) {
  if (!Select()) return false;
  return FetchLiteral(n, "RFC822");
}

bool TIMAP::Top(int n, int) { return FetchLiteral(n, "RFC822.HEADER"); }

bool TIMAP::Dele(int n) {
  const net::TImapReply r = fImap.Execute("STORE " + std::to_string(n) + " +FLAGS.SILENT (\\Deleted)");
  ResultString = r.Tagged;
  return r.Ok();
}

bool TIMAP::Uidl(int n) {
  FullResult.Clear();
  if (fUidValidity.empty() && !Select()) return false;
  const net::TImapReply r = fImap.Execute("FETCH " + (n == 0 ? std::string("1:*") : std::to_string(n)) + " (UID)");
  ResultString = r.Tagged;
  if (!r.Ok()) return false;
  for (const auto& line : r.Untagged) {
    // "* <number> FETCH (UID <uid>)"
    std::istringstream words(line);
    std::string star, number, fetch, uidWord, uid;
    words >> star >> number >> fetch >> uidWord >> uid;
    if (fetch != "FETCH" || uidWord != "(UID") continue;
    if (!uid.empty() && uid.back() == ')') uid.pop_back();
    FullResult.Add(number + " " + fUidValidity + "." + uid);
  }
  if (n != 0 && FullResult.Count() == 1) ResultString = "+OK " + FullResult[0];
  return n == 0 || FullResult.Count() == 1;
}

// ---- factory ------------------------------------------------------------------------------------

std::unique_ptr<TPOP3Send> CreateMailReader(const std::string& code) {
  if (code.empty() || code == "POP3") return std::make_unique<TPOP3Send>();
  if (code == "IMAP") return std::make_unique<TIMAP>();
  if (code == "HOTM") return std::make_unique<TMyHotmail>();
  if (code == "AOL") return std::make_unique<TAOLSend>();
  return nullptr;
}

}  // namespace mail
