// The local POP3 server (RFC 1939) that serves the local mailboxes to the user's mail program.
//
// One thread per connection runs the session: greeting, USER / PASS, then the transaction
// commands on the listing taken at login; QUIT deletes the marked messages. A session holds its
// mailbox's lock from login to its end, so a second session on the same mailbox (and the
// collector) waits up to the mailbox's lock timeout. Every step is logged (kind information,
// source POP3) without the argument of PASS.
//
// At most MaxConnections sessions run at once (64 unless set). At the cap a further client takes
// the place of the oldest connection that has not tried to log in (that one is closed); when
// every session has, it gets "-ERR [SYS/TEMP] Too many connections, try again later" and is
// closed. A connection that has not logged in within LoginTimeoutMs is closed. One reply that the
// client does not take within WriteTimeoutMs (60 s unless set) ends the session and frees its
// mailbox, however slowly the client reads meanwhile.
//
// Logins: a wrong password and an unknown mailbox get the same reply and both end the
// connection; an empty password never logs in. A session idle for IdleTimeoutMs is closed
// without committing its deletions; a command line longer than 4096 bytes closes it as well.
#pragma once

#include <string>

#include "mail/collector/localuser.h"
#include "mail/collector/logging.h"
#include "platform/net/tcpserver.h"

namespace mail {

class TPOP3Server : public net::TTcpServer {
 public:
  // Default port 110, listening on 127.0.0.1 until SetBinding says otherwise. Logs
  // "POP3. Starting...". users and logger default to the program's global ones.
  explicit TPOP3Server(vcl::TComponent* owner, TLocalUsers* users = nullptr, TLogger* logger = nullptr);
  ~TPOP3Server() override;

  // Replaces the binding (the caller deactivates the server before and activates it after),
  // logging "POP3. Binding to interface(s): ..." the first time, "POP3. Rebinding ..." later.
  void SetBinding(const std::string& address, int port);

  // The RFC's autologout timer.
  int IdleTimeoutMs = 10 * 60 * 1000;
  // How long a connection may take to log in.
  int LoginTimeoutMs = 60 * 1000;

 protected:
  void DoExecute(net::TTcpConnection& connection) override;
  std::string BusyReply() const override;
  // Logged as warnings: the server goes on.
  void DoProblem(const std::string& text) override;

 private:
  TLocalUsers* fUsers;
  TLogger* fLogger;
};

}  // namespace mail
