// An SMTP client connection: greeting, EHLO (HELO when refused), STARTTLS when offered, AUTH
// PLAIN or LOGIN, the envelope and the message with dot-stuffing. Every reply is checked; a
// command that gets an unexpected reply fails with the reply in LastReply(). A handshake or
// certificate failure ends the connection before anything else is sent. One thread at a time.
#pragma once

#include <string>
#include <vector>

#include "platform/net/socket.h"

namespace net {

class TSMTPClient {
 public:
  // Connects, reads the greeting, says EHLO (or HELO) and secures the connection when offered.
  [[nodiscard]] bool Connect(const std::string& host, int port, int timeoutMs, const std::string& heloName = "localhost");
  void Disconnect();
  bool Connected() const { return fSocket.Connected(); }
  bool Secure() const { return fSocket.Secure(); }

  bool Authenticate(const std::string& user, const std::string& password);
  // An empty sender is the null path "<>".
  bool MailFrom(const std::string& sender);
  bool RcptTo(const std::string& recipient);
  // DATA, the text with every line that begins with "." given one more, and the final ".".
  bool Data(const std::string& text);
  bool Reset();
  void Quit();

  // Sends a command line and reads the reply; true when its code is one of `good`.
  bool Command(const std::string& line, std::initializer_list<int> good);
  int ReplyCode() const { return fCode; }
  const std::string& LastReply() const { return fReply; }
  const std::vector<std::string>& Extensions() const { return fExtensions; }

 private:
  bool ReadReply();
  bool Hello(const std::string& heloName);
  TTcpClient fSocket;
  int fTimeoutMs = 60000;
  int fCode = 0;
  std::string fReply;
  std::vector<std::string> fLines;
  std::vector<std::string> fExtensions;
};

}  // namespace net
