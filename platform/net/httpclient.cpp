#include "platform/net/httpclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/vcl/sysutils.h"

namespace net {

namespace {

struct Shared {
  std::mutex locks[CURL_LOCK_DATA_LAST];
  CURLSH* share = nullptr;
};

Shared& TheShare() {
  static Shared* s = [] {
    ::curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* sh = new Shared;
    sh->share = ::curl_share_init();
    ::curl_share_setopt(sh->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    ::curl_share_setopt(sh->share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data d, curl_lock_access, void* p) {
      static_cast<Shared*>(p)->locks[d].lock();
    });
    ::curl_share_setopt(sh->share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data d, void* p) {
      static_cast<Shared*>(p)->locks[d].unlock();
    });
    ::curl_share_setopt(sh->share, CURLSHOPT_USERDATA, sh);
    return sh;
  }();
  return *s;
}

struct Sink {
  THttpResponse* r;
  std::size_t max = kMaxHttpBody;
  bool tooLong = false;
};

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const std::atomic<bool>*>(user);
  return abort && abort->load() ? 1 : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (s->r->Body.size() + n > s->max) {
    s->tooLong = true;
    return 0;
  }
  s->r->Body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A new status line (after a 100 Continue) starts the header list again.
  if (line.rfind("HTTP/", 0) == 0) s->r->Headers.clear();
  if (!line.empty()) s->r->Headers.push_back(line);
  return n;
}

}  // namespace

std::string THttpResponse::Header(const std::string& name) const {
  const auto v = HeaderValues(name);
  return v.empty() ? std::string() : v.front();
}

std::vector<std::string> THttpResponse::HeaderValues(const std::string& name) const {
  std::vector<std::string> out;
  const std::string key = vcl::LowerCase(name) + ":";
  for (size_t i = 1; i < Headers.size(); ++i)
    if (vcl::LowerCase(Headers[i]).rfind(key, 0) == 0) out.push_back(vcl::Trim(Headers[i].substr(key.size())));
  return out;
}

void THttpClient::ClearSharedCookies() {
  Shared& sh = TheShare();
  CURL* c = ::curl_easy_init();
  ::curl_easy_setopt(c, CURLOPT_SHARE, sh.share);
  ::curl_easy_setopt(c, CURLOPT_COOKIELIST, "ALL");
  ::curl_easy_cleanup(c);
}

THttpResponse THttpClient::Request(const std::string& method, const std::string& url,
                                   const std::vector<std::string>& headers, const std::string& body, int timeoutMs) {
  Shared& sh = TheShare();
  THttpResponse r;
  Sink sink{&r, MaxBody};
  CURL* c = ::curl_easy_init();
  if (!c) {
    r.Error = "HTTP client could not start";
    return r;
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) {
    if (h.find_first_of("\r\n") != std::string::npos) {
      r.Error = "Line break inside a header";
      ::curl_slist_free_all(list);
      ::curl_easy_cleanup(c);
      return r;
    }
    if (vcl::LowerCase(h).rfind("content-length:", 0) == 0) continue;
    list = ::curl_slist_append(list, h.c_str());
  }
  list = ::curl_slist_append(list, "Expect:");
  ::curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  ::curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  ::curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  ::curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  ::curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  ::curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  ::curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  ::curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  ::curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  ::curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  ::curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBody));
  if (!Proxy.empty()) {
    ::curl_easy_setopt(c, CURLOPT_PROXY, Proxy.c_str());
    ::curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    if (!ProxyUser.empty()) {
      ::curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, ProxyUser.c_str());
      ::curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
    }
  }
  if (Abort) {
    ::curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    ::curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    ::curl_easy_setopt(c, CURLOPT_XFERINFODATA, Abort);
  }
  if (!UserAgent.empty()) ::curl_easy_setopt(c, CURLOPT_USERAGENT, UserAgent.c_str());
  if (const char* ca = std::getenv("SSL_CERT_FILE")) ::curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  if (fSharedCookies) {
    ::curl_easy_setopt(c, CURLOPT_SHARE, sh.share);
    ::curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
  }
  const std::string verb = method.empty() ? "GET" : method;
  if (verb == "GET") {
    ::curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (verb == "HEAD") {
    ::curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (!body.empty() || verb == "POST") {
      ::curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
      ::curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    if (verb != "POST") ::curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
  const CURLcode rc = ::curl_easy_perform(c);
  if (rc == CURLE_OK) {
    long status = 0;
    ::curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    r.Status = static_cast<int>(status);
  } else {
    r.Error = sink.tooLong || rc == CURLE_FILESIZE_EXCEEDED ? "Reply body too long" : ::curl_easy_strerror(rc);
    r.Body.clear();
  }
  ::curl_slist_free_all(list);
  ::curl_easy_cleanup(c);
  return r;
}

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += static_cast<char>(ch);
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

}  // namespace net
