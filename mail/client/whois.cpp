#include "mail/client/whois.h"

#include <arpa/inet.h>

#include <algorithm>
#include <map>
#include <vector>

#include "mail/common/programfolder.h"
#include "platform/net/regexpr.h"
#include "platform/net/resolver.h"
#include "platform/net/whoisclient.h"
#include "platform/vcl/inifiles.h"

#include "platform/vcl/sysutils.h"

namespace mail {

namespace {

const char* const kAddress = R"(([\d]{1,3}\.){3}[\d]{1,3})";
const char* const kEmail = R"([_a-zA-Z\d\-\.]+@([_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+))";

bool Private(const std::string& address) {
  static const struct {
    const char* net;
    const char* mask;
  } kNets[] = {{"127.0.0.0", "255.0.0.0"}, {"10.0.0.0", "255.0.0.0"}, {"172.16.0.0", "255.240.0.0"}, {"192.168.0.0", "255.255.0.0"}};
  const in_addr_t a = ::inet_addr(address.c_str());
  for (const auto& n : kNets)
    if ((a & ::inet_addr(n.mask)) == ::inet_addr(n.net)) return true;
  return false;
}

bool DottedAddress(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; }) &&
         std::count(s.begin(), s.end(), '.') == 3;
}

// Host byte order; 0 for anything that is not an address.
std::uint32_t HostOrder(const std::string& s) {
  in_addr a{};
  return ::inet_pton(AF_INET, s.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

}  // namespace

void GetPublicAddresses(const std::string& text, vcl::TStrings& list) {
  list.Clear();
  std::vector<std::string> found;
  net::TRegExpr re(kAddress);
  for (bool ok = re.Exec(text); ok; ok = re.ExecNext()) found.push_back(re.Match(0));
  for (auto it = found.rbegin(); it != found.rend(); ++it)
    if (!Private(*it) && list.IndexOf(*it) < 0) list.Add(*it);
}

void WhoisLookup(const std::string& address, vcl::TStrings& list, std::string& reply, const TWhoisSettings& settings) {
  // Values of "White domains"; a key without a value matches nothing.
  std::vector<std::string> white;
  {
    const vcl::TIniFile ini(settings.WhiteListFile.empty() ? ProgramFolder() + "wdlist.ini" : settings.WhiteListFile);
    vcl::TStringList keys;
    ini.ReadSection("White domains", keys);
    for (int i = 0; i < keys.Count(); ++i) {
      const std::string v = ini.ReadString("White domains", keys[i], "");
      white.push_back(vcl::LowerCase(v.empty() ? "@!@" : v));
    }
  }
  list.Clear();
  reply.clear();
  std::map<std::string, std::string> collected;  // by lower case: sorted, each once
  const TOutsideHosts& hosts = settings.Hosts;
  const std::string dnsServer = hosts.DNSServer.empty() ? net::TDnsResolver::SystemServer() : hosts.DNSServer;
  net::TWhoisClient whois(dnsServer, hosts.WhoisPort, settings.TimeoutMs);
  try {
    std::string name;
    if (DottedAddress(address)) {
      net::TDnsResolver dns(dnsServer, settings.TimeoutMs);
      if (!dns.QueryPTR(address, name)) name.clear();
    }
    if (!name.empty()) {
      while (!name.empty() && name.back() == '.') name.pop_back();
      const size_t last = name.rfind('.');
      const size_t secondLast = last == std::string::npos || last == 0 ? std::string::npos : name.rfind('.', last - 1);
      const std::string domain = secondLast == std::string::npos ? name : name.substr(secondLast + 1);
      const std::string tld = last == std::string::npos ? name : name.substr(last + 1);
      std::string server = tld + hosts.WhoisReferralSuffix;
      whois.Query(server, domain, reply);
      if (reply.find("=xxx") != std::string::npos)
        whois.Query(server, "=" + domain, reply);
      else if (reply.find("!xxx") != std::string::npos)
        whois.Query(server, "!" + domain, reply);
      net::TRegExpr re(R"(Domain name: ([_a-zA-Z0-9\-\.]*).*Whois Server: ([_a-zA-Z0-9\-\.]*))", "igms-x");
      if (re.Exec(reply)) {
        server = re.Match(2);
        whois.Query(server, domain, reply);
      }
    } else {
      whois.Query(hosts.WhoisServer, address, reply);
      const std::uint32_t me = HostOrder(address);
      net::TRegExpr range(R"(([\d]{1,3}\.){3}[\d]{1,3} - ([\d]{1,3}\.){3}[\d]{1,3})");
      for (bool ok = range.Exec(reply); ok; ok = range.ExecNext()) {
        const std::string whole = range.Match(0);
        const size_t dash = whole.find(" - ");
        const std::string first = whole.substr(0, dash), second = whole.substr(dash + 3);
        if (HostOrder(first) <= me && me <= HostOrder(second) && settings.OnFound) settings.OnFound(first + " - " + second);
      }
    }
    net::TRegExpr mail(kEmail);
    for (bool ok = mail.Exec(reply); ok; ok = mail.ExecNext()) {
      const std::string domain = vcl::LowerCase(mail.Match(1));
      if (std::find(white.begin(), white.end(), domain) != white.end()) continue;
      collected.emplace(vcl::LowerCase(mail.Match(0)), mail.Match(0));
    }
  } catch (const std::exception&) {
    // What was collected so far stays.
  }
  for (const auto& [key, value] : collected) list.Add(value);
}

}  // namespace mail
