// Who is responsible for the network a message came from: the public addresses of a header and
// the e-mail addresses of the whois replies for one of them, white-listed domains left out.
#pragma once

#include <functional>
#include <string>

#include "mail/client/outsidehosts.h"
#include "platform/vcl/classes.h"

namespace mail {

// Replaces the list's contents by the public IPv4 addresses of the text, from the last to the
// first, each once.
void GetPublicAddresses(const std::string& text, vcl::TStrings& list);

struct TWhoisSettings {
  TOutsideHosts Hosts;
  std::string WhiteListFile;  // wdlist.ini in the program's folder when empty
  int TimeoutMs = 30000;
  // Told the network range of a registry reply that holds the address ("first - last").
  std::function<void(const std::string& range)> OnFound;
};

// Replaces the list's contents by the e-mail addresses of the whois replies for the address,
// sorted (case ignored) and each once, and sets reply to the last reply. Failures end the look-up
// quietly with what was found so far.
void WhoisLookup(const std::string& address, vcl::TStrings& list, std::string& reply, const TWhoisSettings& settings);

}  // namespace mail
