#include "platform/net/resolver.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <ares.h>
#include <netdb.h>
#include <poll.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

namespace net {

namespace {

struct Channel {
  ares_channel ch = nullptr;
  int status = ARES_SUCCESS;
  ~Channel() {
    if (ch) ::ares_destroy(ch);
  }
};

bool Open(Channel& c, const std::string& server, int timeoutMs, std::string& error) {
  static std::once_flag once;
  std::call_once(once, [] { ::ares_library_init(ARES_LIB_INIT_ALL); });
  if (server.empty()) {
    error = "No DNS server";
    return false;
  }
  ares_options opt{};
  opt.timeout = timeoutMs;
  opt.tries = 2;
  char lookups[] = "b";
  opt.lookups = lookups;
  if (::ares_init_options(&c.ch, &opt, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS) != ARES_SUCCESS) {
    error = "DNS resolver could not start";
    return false;
  }
  // A bare IPv6 address needs brackets before a port can follow.
  std::string csv = server;
  if (csv.find(':') != csv.rfind(':') && csv.front() != '[') csv = "[" + csv + "]";
  if (::ares_set_servers_ports_csv(c.ch, csv.c_str()) != ARES_SUCCESS) {
    error = "Bad DNS server: " + server;
    return false;
  }
  return true;
}

void Run(Channel& c) {
  for (;;) {
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    const int bits = ::ares_getsock(c.ch, socks, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    int n = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short ev = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) ev |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) ev |= POLLOUT;
      if (ev) fds[n++] = pollfd{socks[i], ev, 0};
    }
    if (n == 0) return;
    timeval tv{};
    timeval* t = ::ares_timeout(c.ch, nullptr, &tv);
    const int wait = t ? static_cast<int>(t->tv_sec * 1000 + t->tv_usec / 1000) : 1000;
    ::poll(fds, static_cast<nfds_t>(n), wait);
    bool any = false;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      any = true;
      ::ares_process_fd(c.ch, (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD,
                        (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD);
    }
    if (!any) ::ares_process_fd(c.ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }
}

struct RawAnswer {
  int status = ARES_ENOTFOUND;
  std::string data;
};

void OnRaw(void* arg, int status, int, unsigned char* abuf, int alen) {
  auto* a = static_cast<RawAnswer*>(arg);
  a->status = status;
  if (status == ARES_SUCCESS && abuf) a->data.assign(reinterpret_cast<char*>(abuf), static_cast<size_t>(alen));
}

struct HostAnswer {
  int status = ARES_ENOTFOUND;
  std::vector<std::string> names, addresses;
};

void OnHost(void* arg, int status, int, hostent* h) {
  auto* a = static_cast<HostAnswer*>(arg);
  a->status = status;
  if (status != ARES_SUCCESS || !h) return;
  if (h->h_name) a->names.emplace_back(h->h_name);
  for (char** p = h->h_addr_list; p && *p; ++p) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(h->h_addrtype, *p, text, sizeof text);
    a->addresses.emplace_back(text);
  }
}

// "No such name" and "no data" are answers, not failures.
bool Answered(int status) { return status == ARES_SUCCESS || status == ARES_ENODATA || status == ARES_ENOTFOUND; }

}  // namespace

TDnsResolver::TDnsResolver(std::string server, int timeoutMs)
    : fServer(server.empty() ? SystemServer() : std::move(server)), fTimeoutMs(timeoutMs) {}

std::string TDnsResolver::SystemServer() {
  std::ifstream in("/etc/resolv.conf");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key, value;
    if (words >> key >> value && key == "nameserver") return value;
  }
  return {};
}

bool TDnsResolver::QueryMX(const std::string& domain, std::vector<TMxRecord>& records) {
  records.clear();
  fError.clear();
  Channel c;
  if (!Open(c, fServer, fTimeoutMs, fError)) return false;
  RawAnswer a;
  ::ares_query(c.ch, domain.c_str(), ns_c_in, ns_t_mx, OnRaw, &a);
  Run(c);
  if (!Answered(a.status)) {
    fError = std::string("DNS query failed: ") + ::ares_strerror(a.status);
    return false;
  }
  if (a.status != ARES_SUCCESS) return true;
  ares_mx_reply* mx = nullptr;
  const int st = ::ares_parse_mx_reply(reinterpret_cast<const unsigned char*>(a.data.data()), static_cast<int>(a.data.size()), &mx);
  if (st == ARES_ENODATA) return true;
  if (st != ARES_SUCCESS) {
    fError = std::string("Bad DNS answer: ") + ::ares_strerror(st);
    return false;
  }
  for (ares_mx_reply* p = mx; p; p = p->next) records.push_back({p->priority, p->host ? p->host : ""});
  ::ares_free_data(mx);
  return true;
}

bool TDnsResolver::QueryA(const std::string& host, std::vector<std::string>& addresses) {
  addresses.clear();
  fError.clear();
  in_addr literal{};
  if (::inet_pton(AF_INET, host.c_str(), &literal) == 1) {
    addresses.push_back(host);
    return true;
  }
  Channel c;
  if (!Open(c, fServer, fTimeoutMs, fError)) return false;
  HostAnswer a;
  ::ares_gethostbyname(c.ch, host.c_str(), AF_INET, OnHost, &a);
  Run(c);
  if (!Answered(a.status)) {
    fError = std::string("DNS query failed: ") + ::ares_strerror(a.status);
    return false;
  }
  addresses = a.addresses;
  return true;
}

bool TDnsResolver::QueryPTR(const std::string& address, std::string& name) {
  name.clear();
  fError.clear();
  in_addr ip{};
  if (::inet_pton(AF_INET, address.c_str(), &ip) != 1) {
    fError = "Not an address: " + address;
    return false;
  }
  Channel c;
  if (!Open(c, fServer, fTimeoutMs, fError)) return false;
  HostAnswer a;
  ::ares_gethostbyaddr(c.ch, &ip, sizeof ip, AF_INET, OnHost, &a);
  Run(c);
  if (!Answered(a.status)) {
    fError = std::string("DNS query failed: ") + ::ares_strerror(a.status);
    return false;
  }
  if (!a.names.empty()) name = a.names.front();
  return true;
}

}  // namespace net
