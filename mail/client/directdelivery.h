// Direct delivery: the message goes straight to each recipient domain's mail exchangers.
//
// Recipients are grouped by domain (ignoring case); each domain's exchangers come from an MX
// query at the configured DNS server (the domain itself when it has none), ordered by
// preference, and are tried in turn until one takes the message. Exchanger names are resolved
// at the same server. Used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/sysutils.h"

namespace mail {

// A message that is not sent at all (no recipient, a bad address).
class ESendAbort : public vcl::Exception {
  using Exception::Exception;
};

struct TslDomainMXItem {
  int Preference = 0;
  std::string Host;
};

class TslDomainMX {
 public:
  std::string Domain;
  // Keeps the list in ascending order of preference (equal ones in order of addition).
  void Add(int preference, const std::string& host);
  void Clear() { fItems.clear(); }
  int Count() const { return static_cast<int>(fItems.size()); }
  const TslDomainMXItem& Item(int i) const { return fItems.at(static_cast<size_t>(i)); }

 private:
  std::vector<TslDomainMXItem> fItems;
};

struct TslQueueItem {
  TslDomainMX Exchangers;
  vcl::TStringList Recipients;
  int Value = 0;
};

class TslQueue {
 public:
  // The item of the domain (case ignored), or none.
  TslQueueItem* Find(const std::string& domain);
  TslQueueItem& Add(const std::string& domain);
  int Count() const { return static_cast<int>(fItems.size()); }
  TslQueueItem& Item(int i) { return *fItems.at(static_cast<size_t>(i)); }
  void Clear() { fItems.clear(); }

 private:
  std::vector<std::unique_ptr<TslQueueItem>> fItems;
};

// What became of one domain's recipients.
struct TslDomainResult {
  std::string Domain;
  bool Taken = false;
  std::string Exchanger;  // the one that took the message
  std::string Error;      // why the last exchanger did not, when none did
};

class TslSender {
 public:
  // DNSList starts with the server of the settings, else the system's first.
  TslSender();

  std::string From;
  vcl::TStringList ToList;
  vcl::TStringList DNSList;  // "address[:port]"; the first is asked
  int Port = 25;
  int Timeout = 60000;
  std::string HeloName = "localhost";

  // The lines, each followed by CR LF, as the message.
  std::vector<TslDomainResult> Send(const vcl::TStrings& lines);
  // The message text as it stands in the stream. ESendAbort "Emty list" without recipients, and
  // before any command for a recipient with a line break or without "@" or a sender with a line
  // break; vcl::Exception without a DNS server.
  std::vector<TslDomainResult> SendStream(vcl::TStream& stream);

  const TslQueue& Queue() const { return fQueue; }

 private:
  void Resolve(TslDomainMX& mx);
  TslQueue fQueue;
};

}  // namespace mail
