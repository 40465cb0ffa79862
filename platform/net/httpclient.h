// HTTP requests over libcurl: any method, the caller's headers as given, no automatic redirects,
// bodies of at most kMaxHttpBody bytes. A client may share the process's cookie store, which keeps
// cookies between requests and between clients as a browser session does. https checks the
// server's certificate and host name (SSL_CERT_FILE names other trusted certificates).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace net {

inline constexpr std::size_t kMaxHttpBody = 16u << 20;

struct THttpResponse {
  int Status = -1;                   // -1 when no reply came
  std::vector<std::string> Headers;  // the status line first, then each header line
  std::string Body;
  std::string Error;                 // why the request failed
  // The value of the first header of that name (case ignored), trimmed; empty when none.
  std::string Header(const std::string& name) const;
  // Every value of the headers of that name.
  std::vector<std::string> HeaderValues(const std::string& name) const;
};

class THttpClient {
 public:
  explicit THttpClient(bool sharedCookies = false) : fSharedCookies(sharedCookies) {}
  // headers: full lines "Name: value"; Content-Length is computed from the body.
  THttpResponse Request(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                        const std::string& body, int timeoutMs = 300000);
  std::string UserAgent;
  // "host" or "host:port" of an HTTP proxy (empty: none), with its login when it asks for one.
  std::string Proxy;
  std::string ProxyUser;
  std::string ProxyPassword;
  // A longer body fails the request.
  std::size_t MaxBody = kMaxHttpBody;
  // Set from another thread, it ends a running request (with an error) soon after.
  const std::atomic<bool>* Abort = nullptr;

  // Forgets the cookies of the process's store.
  static void ClearSharedCookies();

 private:
  bool fSharedCookies;
};

// "%XX" for every byte but letters, digits and "-._~"; a blank becomes "+".
std::string UrlEncode(const std::string& text);

}  // namespace net
