#include "mail/collector/pop3server.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace mail {

namespace {

constexpr size_t kMaxCommandLine = 4096;

enum TSessionState { psUser = 0, psPass = 1, psTransaction = 2, psClosing = 3 };
constexpr unsigned kInUser = 1u << psUser;
constexpr unsigned kInPass = 1u << psPass;
constexpr unsigned kInTransaction = 1u << psTransaction;
constexpr unsigned kInAny = kInUser | kInPass | kInTransaction;

// Cuts the line at its first blank: returns the part before it and leaves the rest, trimmed.
std::string FetchToken(std::string& line) {
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) {
    std::string token = std::move(line);
    line.clear();
    return token;
  }
  std::string token = line.substr(0, blank);
  line = vcl::Trim(line.substr(blank + 1));
  return token;
}

// What the log shows of a received line: a line whose first word starts with PASS, in any letter
// case and after any blanks, ends with that word, so no password reaches the log.
std::string LoggedCommandLine(const std::string& line) {
  size_t start = 0;
  while (start < line.size() && static_cast<unsigned char>(line[start]) <= ' ') ++start;
  if (line.size() - start >= 4 && vcl::SameText(line.substr(start, 4), "PASS")) return line.substr(0, start + 4);
  return line;
}

// A missing or non-numeric argument counts as 0.
int ParseNumber(const std::string& text) { return vcl::StrToIntDef(vcl::Trim(text), 0); }

class TPOP3Session {
 public:
  TPOP3Session(const TPOP3Server& server, net::TTcpConnection& connection, TLocalUsers& users, TLogger* logger,
                int idleTimeoutMs, int loginTimeoutMs)
      : fServer(server),
        fConnection(connection),
        fUsers(users),
        fLogger(logger),
        fIdleTimeoutMs(idleTimeoutMs),
        fLoginDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(loginTimeoutMs)) {}

  void Run();

 private:
  using THandler = void (TPOP3Session::*)(std::string& argument);
  struct TTagCode {
    const char* command;
    unsigned allowedIn;
    THandler handler;
  };
  // Looked up in this order; what each state allows is in its row.
  static const TTagCode kCommands[];

  void Log(const std::vector<TLogArg>& args, std::string_view format) {
    if (fLogger) fLogger->Log(lkInfo, lsPOP3, args, format);
  }
  // The text (one or more lines) and CR LF in one write; one log entry per line.
  void SendLine(std::string_view text);
  // Sends without a log entry (message texts).
  void SendRaw(std::string_view data) {
    if (!fConnection.Write(data)) fBroken = true;
  }
  bool ReadCommandLine(std::string& line);
  // n names a message of the listing; otherwise the out-of-range reply has been sent.
  bool CheckIndex(int n);
  // Waits for the mailbox lock up to its timeout, giving up early when the server stops.
  bool LockMailBox();

  void DoUser(std::string& argument);
  void DoPass(std::string& argument);
  void DoStat(std::string& argument);
  void DoTop(std::string& argument);
  void DoList(std::string& argument);
  void DoRetr(std::string& argument);
  void DoRset(std::string& argument);
  void DoNoop(std::string& argument);
  void DoUidl(std::string& argument);
  void DoDele(std::string& argument);
  void DoQuit(std::string& argument);

  const TPOP3Server& fServer;
  net::TTcpConnection& fConnection;
  TLocalUsers& fUsers;
  TLogger* fLogger;
  int fIdleTimeoutMs;
  std::chrono::steady_clock::time_point fLoginDeadline;
  TSessionState fState = psUser;
  bool fBroken = false;
  std::string fUserName;
  std::shared_ptr<TMailBox> fMailBox;  // the logged-in user's, kept alive for the session
  std::string fMailboxName;
  bool fHoldsLock = false;
};

const TPOP3Session::TTagCode TPOP3Session::kCommands[] = {
    {"USER", kInUser, &TPOP3Session::DoUser},        {"PASS", kInPass, &TPOP3Session::DoPass},
    {"STAT", kInTransaction, &TPOP3Session::DoStat}, {"TOP", kInTransaction, &TPOP3Session::DoTop},
    {"LIST", kInTransaction, &TPOP3Session::DoList}, {"RETR", kInTransaction, &TPOP3Session::DoRetr},
    {"RSET", kInTransaction, &TPOP3Session::DoRset}, {"NOOP", kInAny, &TPOP3Session::DoNoop},
    {"UIDL", kInTransaction, &TPOP3Session::DoUidl}, {"DELE", kInTransaction, &TPOP3Session::DoDele},
    {"QUIT", kInAny, &TPOP3Session::DoQuit},
};

void TPOP3Session::SendLine(std::string_view text) {
  vcl::TStringList lines;
  lines.SetText(text);
  for (const std::string& line : lines) Log({line}, "XMIT:%s");
  std::string data(text);
  data += "\r\n";
  SendRaw(data);
}

bool TPOP3Session::ReadCommandLine(std::string& line) {
  int timeoutMs = fIdleTimeoutMs;
  if (fState < psTransaction) {
    // Until the login, the login time bounds the wait as well.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(fLoginDeadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    timeoutMs = static_cast<int>(std::min<std::int64_t>(timeoutMs, left.count()));
  }
  switch (fConnection.ReadLn(line, kMaxCommandLine, timeoutMs)) {
    case net::TReadStatus::Ok: break;
    case net::TReadStatus::TooLong: SendLine("-ERR Line too long"); return false;
    default: return false;
  }
  Log({LoggedCommandLine(line)}, "RECV:%s");
  return true;
}

void TPOP3Session::Run() {
  Log({fConnection.PeerIP(), static_cast<long long>(fConnection.PeerPort())}, "Accepted connection from %s:%d");
  // Until it tries to log in, the connection may make room for a new one at the cap.
  fConnection.Evictable = true;
  SendLine("+OK Ruze Zavevo v0.1b Ready");
  std::string line;
  while (!fBroken && ReadCommandLine(line)) {
    std::string argument = line;
    const std::string command = vcl::UpperCase(FetchToken(argument));
    const TTagCode* entry = nullptr;
    for (const TTagCode& c : kCommands)
      if (command == c.command) entry = &c;
    if (!entry || !(entry->allowedIn & (1u << fState)))
      SendLine("-ERR Unknown command");
    else
      (this->*entry->handler)(argument);
    if (fState == psClosing) {
      SendLine("+OK Ruze Zavevo signed off");
      break;
    }
  }
  fConnection.Shutdown();
  if (fHoldsLock) fMailBox->Lock(false);
  fHoldsLock = false;
  Log({fConnection.PeerIP(), static_cast<long long>(fConnection.PeerPort())}, "Disconnected %s:%d");
}

bool TPOP3Session::CheckIndex(int n) {
  if (n >= 1 && n <= fMailBox->Count()) return true;
  SendLine("-ERR Index out of bounds");
  return false;
}

bool TPOP3Session::LockMailBox() {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(fMailBox->LockTimeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (fMailBox->LockWithin(static_cast<int>(std::clamp<long long>(left, 0, 100)))) {
      if (!fServer.Stopping()) return true;
      fMailBox->Lock(false);  // freed by a session the stop ended: no new session starts now
      return false;
    }
    if (left <= 0 || fServer.Stopping()) return false;
  }
}

void TPOP3Session::DoUser(std::string& argument) {
  fUserName = argument;
  fState = psPass;
  SendLine("+OK Please enter password");
}

void TPOP3Session::DoPass(std::string& argument) {
  // A failed login ends the session as well: from here on the connection keeps its place.
  fConnection.Evictable = false;
  std::string& mailboxName = fMailboxName;
  {
    std::shared_lock<std::shared_mutex> lock(fUsers.Guard());
    if (const TLocalUser* user = fUsers.Authenticate(fUserName, argument)) {
      fMailBox = user->MailBoxRef();
      mailboxName = user->Mailbox();
    }
  }
  if (!fMailBox) {
    // The same reply and the same end whether the mailbox exists or not: a caller learns nothing
    // about which mailboxes there are, and gets one guess per connection.
    SendLine("-ERR [AUTH] Incorrect password.");
    fState = psClosing;
    return;
  }
  if (!LockMailBox()) {
    SendLine("-ERR [IN-USE] Mail box is in use.");
    fState = psClosing;
    return;
  }
  fHoldsLock = true;
  fMailBox->Scan();
  SendLine("+OK " + mailboxName + " has " + std::to_string(fMailBox->Count()) + " messages (" +
           std::to_string(fMailBox->TotalSize()) + "b)");
  fState = psTransaction;
}

void TPOP3Session::DoStat(std::string&) {
  SendLine("+OK " + std::to_string(fMailBox->Count()) + " " + std::to_string(fMailBox->TotalSize()));
}

void TPOP3Session::DoTop(std::string& argument) {
  const int n = ParseNumber(FetchToken(argument));
  const int lines = ParseNumber(argument);
  if (!CheckIndex(n)) return;
  SendLine("+OK sending TOP");
  SendRaw(fMailBox->TopText(n, lines));
}

void TPOP3Session::DoList(std::string& argument) {
  const int n = ParseNumber(argument);
  if (n < 0 || n > fMailBox->Count()) {
    SendLine("-ERR Index out of bounds");
    return;
  }
  if (n > 0) {
    SendLine("+OK " + std::to_string(n) + " " + std::to_string(fMailBox->MessageSize(n)));
    return;
  }
  SendLine("+OK " + std::to_string(fMailBox->Count()) + " " + std::to_string(fMailBox->TotalSize()));
  std::string listing;
  for (int i = 1; i <= fMailBox->Count(); ++i)
    listing += std::to_string(i) + " " + std::to_string(fMailBox->MessageSize(i)) + "\r\n";
  SendLine(listing + ".");
}

void TPOP3Session::DoRetr(std::string& argument) {
  const int n = ParseNumber(argument);
  if (!CheckIndex(n)) return;
  SendLine("+OK " + std::to_string(fMailBox->MessageSize(n)) + " octets");
  SendRaw(fMailBox->MessageText(n));
}

void TPOP3Session::DoRset(std::string&) {
  fMailBox->ClearDeleteMarks();
  SendLine("+OK RSET");
}

void TPOP3Session::DoNoop(std::string&) { SendLine("+OK"); }

void TPOP3Session::DoUidl(std::string& argument) {
  const int n = ParseNumber(argument);
  if (n < 0 || n > fMailBox->Count()) {
    SendLine("-ERR Index out of bounds");
    return;
  }
  if (n > 0) {
    SendLine("+OK " + std::to_string(n) + " " + fMailBox->UniqueId(n));
    return;
  }
  SendLine("+OK " + std::to_string(fMailBox->Count()) + " " + std::to_string(fMailBox->TotalSize()));
  std::string listing;
  for (int i = 1; i <= fMailBox->Count(); ++i) listing += std::to_string(i) + " " + fMailBox->UniqueId(i) + "\r\n";
  SendLine(listing + ".");
}

void TPOP3Session::DoDele(std::string& argument) {
  const int n = ParseNumber(argument);
  if (!CheckIndex(n)) return;
  fMailBox->MarkDeleted(n);
  SendLine("+OK Message " + std::to_string(n) + " has been deleted");
}

void TPOP3Session::DoQuit(std::string&) {
  if (fState == psTransaction && !fMailBox->CommitDeletes() && fLogger)
    fLogger->Log(lkError, lsPOP3, {fMailboxName}, "Some deleted messages of <%s> could not be removed");
  fState = psClosing;
}

}  // namespace

TPOP3Server::TPOP3Server(vcl::TComponent* owner, TLocalUsers* users, TLogger* logger)
    : net::TTcpServer(owner), fUsers(users ? users : &LocalUsers()), fLogger(logger ? logger : Logger()) {
  SetDefaultPort(110);
  if (fLogger) fLogger->LogText(lkInfo, lsPOP3, "POP3. Starting...");
}

TPOP3Server::~TPOP3Server() { (void)SetActive(false); }

void TPOP3Server::SetBinding(const std::string& address, int port) {
  if (fLogger)
    fLogger->Log(lkInfo, lsPOP3, {address, static_cast<long long>(port)},
                 Binding() ? "POP3. Rebinding to interface(s): %s:%d" : "POP3. Binding to interface(s): %s:%d");
  net::TTcpServer::SetBinding({address, port});
}

std::string TPOP3Server::BusyReply() const { return "-ERR [SYS/TEMP] Too many connections, try again later"; }

void TPOP3Server::DoProblem(const std::string& text) {
  if (fLogger) fLogger->Log(lkWarning, lsPOP3, {text}, "POP3. %s");
}

void TPOP3Server::DoExecute(net::TTcpConnection& connection) {
  TPOP3Session(*this, connection, *fUsers, fLogger, IdleTimeoutMs, LoginTimeoutMs).Run();
}

}  // namespace mail
