// An IMAP4rev1 client connection: tagged commands ("S" + a running number), untagged lines,
// literals in both directions, TLS (implicit on port 993, STARTTLS when the server offers it).
// A handshake or certificate failure ends the connection before any credential is sent.
// One thread uses a client at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/net/socket.h"

namespace net {

struct TImapReply {
  // "OK", "NO" or "BAD" (upper case); empty when the connection failed.
  std::string Status;
  // The untagged lines; a literal inside one is replaced by its "{n}" marker, its bytes are in
  // Literals in order of arrival.
  std::vector<std::string> Untagged;
  std::vector<std::string> Literals;
  std::string Tagged;  // the tagged line
  bool Ok() const { return Status == "OK"; }
};

class TIMAPClient {
 public:
  // Connects, reads the greeting ("* OK" or "* PREAUTH") and secures the connection as above;
  // false with LastError() otherwise.
  [[nodiscard]] bool Connect(const std::string& host, int port, int timeoutMs);
  void Disconnect();
  bool Connected() const { return fSocket.Connected(); }
  const std::vector<std::string>& Capabilities() const { return fCapabilities; }

  // Sends "S<n> " + command. Each of the literals follows the text before it as "{size}", sent
  // after the server's continuation: command parts and literals alternate (parts has one element
  // more than literals).
  TImapReply Execute(const std::vector<std::string>& parts, const std::vector<std::string>& literals = {});
  TImapReply Execute(const std::string& command) { return Execute(std::vector<std::string>{command}); }

  // LOGIN with both arguments quoted, or sent as literals when quoting cannot hold them.
  TImapReply Login(const std::string& user, const std::string& password);
  // Asks for the capabilities and keeps them.
  TImapReply Capability();

  const std::string& LastError() const { return fError; }
  bool Secure() const { return fSocket.Secure(); }

 private:
  bool ReadResponse(const std::string& tag, TImapReply& reply, bool stopAtContinuation);
  TTcpClient fSocket;
  int fTimeoutMs = 300000;
  int fTag = 0;
  std::vector<std::string> fCapabilities;
  std::string fError;
};

}  // namespace net
