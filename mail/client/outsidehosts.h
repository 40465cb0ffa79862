// Hosts of outside services, kept in JNK.ini's section "OutsideHosts". A value left empty makes
// the feature that needs it fail with a clear error when it is used.
#pragma once

#include <string>

namespace mail {

struct TOutsideHosts {
  std::string WebMailURL;        // the web-mail service's HTTP-DAV address
  std::string WebMailSchemaURI;  // the namespace bound to the prefix h of the root request
  std::string AOLHost;           // the web-mail pages' host
  bool AOLSecure = false;        // https for the web-mail pages
  std::string WhoisServer;       // the address registry's whois server
  std::string WhoisReferralSuffix;  // appended to a top-level domain (begins with ".")
  int WhoisPort = 43;
  std::string DNSServer;         // "address[:port]"; empty: the system's first
  int SMTPPort = 25;             // port of the mail exchangers for direct delivery

  // Reads the section of the given ini file (JNK.ini in the program's folder when empty).
  static TOutsideHosts Load(const std::string& iniFile = {});
};

}  // namespace mail
