#include "platform/net/whoisclient.h"

#include <vector>

#include "platform/net/resolver.h"
#include "platform/net/socket.h"

namespace net {

bool TWhoisClient::Query(const std::string& server, const std::string& query, std::string& reply) {
  reply.clear();
  fError.clear();
  if (server.empty()) {
    fError = "No whois server";
    return false;
  }
  if (query.find_first_of("\r\n") != std::string::npos) {
    fError = "Line break inside a query";
    return false;
  }
  TDnsResolver dns(fDnsServer, fTimeoutMs);
  std::vector<std::string> addresses;
  if (!dns.QueryA(server, addresses) || addresses.empty()) {
    fError = "Whois server not found: " + server + (dns.LastError().empty() ? "" : " (" + dns.LastError() + ")");
    return false;
  }
  TTcpClient c;
  if (!c.Connect(addresses.front(), fPort, fTimeoutMs)) {
    fError = c.LastError();
    return false;
  }
  if (!c.WriteLn(query)) {
    fError = "Connection lost";
    return false;
  }
  const TReadStatus st = c.ReadToEnd(reply, kMaxWhoisReply, fTimeoutMs);
  if (st != TReadStatus::Ok) {
    fError = st == TReadStatus::TooLong ? "Whois reply too long" : "Whois reply broken off";
    return false;
  }
  return true;
}

}  // namespace net
