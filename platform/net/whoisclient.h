// Whois queries: one query line to a server, the reply read until the server closes, at most
// kMaxWhoisReply bytes. Server names are resolved at the given DNS server, so that every name
// comes from the same place as the other look-ups of the caller.
#pragma once

#include <cstddef>
#include <string>

namespace net {

inline constexpr std::size_t kMaxWhoisReply = 1u << 20;

class TWhoisClient {
 public:
  // dnsServer as TDnsResolver takes it.
  TWhoisClient(std::string dnsServer, int port = 43, int timeoutMs = 30000)
      : fDnsServer(std::move(dnsServer)), fPort(port), fTimeoutMs(timeoutMs) {}
  // False with LastError() when the server cannot be reached or the reply is too long.
  bool Query(const std::string& server, const std::string& query, std::string& reply);
  const std::string& LastError() const { return fError; }

 private:
  std::string fDnsServer;
  int fPort;
  int fTimeoutMs;
  std::string fError;
};

}  // namespace net
