// DNS look-ups (MX, A, PTR) at one chosen server, over c-ares.
//
// The server is "address" or "address:port"; an empty server means the first name server of the
// system's resolver configuration. Nothing is taken from the hosts file or from search domains:
// every answer comes from that server. One thread uses a resolver at a time.
#pragma once

#include <string>
#include <vector>

namespace net {

struct TMxRecord {
  int Preference = 0;
  std::string Exchange;
};

class TDnsResolver {
 public:
  explicit TDnsResolver(std::string server = {}, int timeoutMs = 5000);

  // False with LastError() when the query failed; a name without records gives true and nothing.
  bool QueryMX(const std::string& domain, std::vector<TMxRecord>& records);
  bool QueryA(const std::string& host, std::vector<std::string>& addresses);
  // The name of a dotted IPv4 address.
  bool QueryPTR(const std::string& address, std::string& name);

  const std::string& Server() const { return fServer; }
  const std::string& LastError() const { return fError; }

  // The first name server of /etc/resolv.conf, or empty.
  static std::string SystemServer();

 private:
  std::string fServer;
  int fTimeoutMs;
  std::string fError;
};

}  // namespace net
