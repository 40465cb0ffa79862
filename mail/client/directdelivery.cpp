#include "mail/client/directdelivery.h"

#include <algorithm>

#include "mail/client/outsidehosts.h"
#include "platform/net/resolver.h"
#include "platform/net/smtpclient.h"

#include "platform/vcl/sysutils.h"

namespace mail {

namespace {

}  // namespace

void TslDomainMX::Add(int preference, const std::string& host) {
  const auto at = std::upper_bound(fItems.begin(), fItems.end(), preference,
                                   [](int p, const TslDomainMXItem& i) { return p < i.Preference; });
  fItems.insert(at, TslDomainMXItem{preference, host});
}

TslQueueItem* TslQueue::Find(const std::string& domain) {
  const std::string key = vcl::LowerCase(domain);
  for (auto& i : fItems)
    if (vcl::LowerCase(i->Exchangers.Domain) == key) return i.get();
  return nullptr;
}

TslQueueItem& TslQueue::Add(const std::string& domain) {
  fItems.push_back(std::make_unique<TslQueueItem>());
  fItems.back()->Exchangers.Domain = domain;
  return *fItems.back();
}

TslSender::TslSender() {
  const TOutsideHosts hosts = TOutsideHosts::Load();
  const std::string server = hosts.DNSServer.empty() ? net::TDnsResolver::SystemServer() : hosts.DNSServer;
  if (!server.empty()) DNSList.Add(server);
  Port = hosts.SMTPPort;
}

void TslSender::Resolve(TslDomainMX& mx) {
  mx.Clear();
  net::TDnsResolver dns(DNSList[0], Timeout);
  std::vector<net::TMxRecord> records;
  // A failed query leaves the domain as its own exchanger.
  if (dns.QueryMX(mx.Domain, records))
    for (const auto& r : records) mx.Add(r.Preference, r.Exchange);
  if (mx.Count() == 0) mx.Add(5, mx.Domain);
}

std::vector<TslDomainResult> TslSender::Send(const vcl::TStrings& lines) {
  vcl::TMemoryStream m(lines.Text());
  return SendStream(m);
}

std::vector<TslDomainResult> TslSender::SendStream(vcl::TStream& stream) {
  if (ToList.Count() == 0) throw ESendAbort("Emty list");
  if (From.find_first_of("\r\n") != std::string::npos) throw ESendAbort("Bad sender address");
  for (int i = 0; i < ToList.Count(); ++i) {
    const std::string& to = ToList[i];
    if (to.find_first_of("\r\n") != std::string::npos || to.find('@') == std::string::npos)
      throw ESendAbort("Bad recipient address: " + to);
  }
  if (DNSList.Count() == 0 || DNSList[0].empty()) throw vcl::Exception("No DNS server");

  std::string text;
  stream.SetPosition(0);
  text.resize(static_cast<size_t>(stream.Size()));
  if (!text.empty()) stream.ReadBuffer(text.data(), text.size());

  fQueue.Clear();
  for (int i = 0; i < ToList.Count(); ++i) {
    const std::string& to = ToList[i];
    const std::string domain = vcl::Trim(to.substr(to.find('@') + 1));
    TslQueueItem* item = fQueue.Find(domain);
    if (!item) {
      item = &fQueue.Add(domain);
      Resolve(item->Exchangers);
    }
    item->Recipients.Add(to);
  }

  std::vector<TslDomainResult> results;
  for (int q = 0; q < fQueue.Count(); ++q) {
    TslQueueItem& item = fQueue.Item(q);
    TslDomainResult result;
    result.Domain = item.Exchangers.Domain;
    net::TDnsResolver dns(DNSList[0], Timeout);
    for (int e = 0; e < item.Exchangers.Count() && !result.Taken; ++e) {
      const std::string& host = item.Exchangers.Item(e).Host;
      std::vector<std::string> addresses;
      if (!dns.QueryA(host, addresses) || addresses.empty()) {
        result.Error = host + ": no address";
        continue;
      }
      for (const auto& address : addresses) {
        net::TSMTPClient smtp;
        if (!smtp.Connect(address, Port, Timeout, HeloName)) {
          result.Error = host + ": " + smtp.LastReply();
          continue;
        }
        smtp.Command("RSET", {250, 500, 502, 503, 504});
        bool ok = smtp.MailFrom(From);
        for (int r = 0; ok && r < item.Recipients.Count(); ++r) ok = smtp.RcptTo(item.Recipients[r]);
        ok = ok && smtp.Data(text);
        if (ok) {
          result.Taken = true;
          result.Exchanger = host;
          result.Error.clear();
        } else {
          result.Error = host + ": " + smtp.LastReply();
        }
        smtp.Quit();
        break;  // an exchanger that answered has decided; the next one is tried only after a refusal
      }
    }
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace mail
