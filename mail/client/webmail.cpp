#include "mail/client/webmail.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>

#include "mail/client/outsidehosts.h"
#include "mail/client/xmldom.h"
#include "platform/net/md5.h"

#include "platform/vcl/sysutils.h"

namespace mail {

namespace {

std::string HostOf(const std::string& url) {
  const size_t start = url.find("://");
  const size_t b = start == std::string::npos ? 0 : start + 3;
  const size_t e = url.find('/', b);
  return url.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// Everything after the host, with a leading "/" (the query included).
std::string PathOf(const std::string& url) {
  const size_t start = url.find("://");
  const size_t b = start == std::string::npos ? 0 : start + 3;
  const size_t e = url.find('/', b);
  return e == std::string::npos ? "/" : url.substr(e);
}

std::string PropFind(const std::vector<std::pair<std::string, std::string>>& namespaces, const std::vector<std::string>& props) {
  std::string s = "<?xml version=\"1.0\"?>\r\n<D:propfind";
  for (const auto& [prefix, uri] : namespaces) s += " xmlns:" + prefix + "=\"" + uri + "\"";
  s += ">\r\n\t<D:prop>\r\n";
  for (const auto& p : props) s += "\t\t<" + p + "/>\r\n";
  return s + "\t</D:prop>\r\n</D:propfind>\r\n";
}

const std::pair<std::string, std::string> kDav{"D", "DAV:"}, kHm{"hm", "urn:schemas:httpmail:"},
    kM{"m", "urn:schemas:mailheader:"};

// Days since 30 December 1899 of a civil date.
long DaysOf(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // 25569: 1970-01-01 as a day count
}

}  // namespace

double ParseListingDate(const std::string& text) {
  const size_t t = text.find('T');
  if (t == std::string::npos || t == 0 || t + 1 >= text.size()) return 0;
  int y, mo, d, h, mi, s;
  char tail;
  if (std::sscanf(text.substr(0, t).c_str(), "%d-%d-%d%c", &y, &mo, &d, &tail) != 3) return 0;
  const std::string time = text.substr(t + 1);
  if (std::sscanf(time.c_str(), "%d:%d:%d", &h, &mi, &s) != 3) return 0;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60) return 0;
  return static_cast<double>(DaysOf(y, mo, d)) + (h * 3600 + mi * 60 + s) / 86400.0;
}

std::string FormatMailDate(double date, int zoneMinutes) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const long long secondsTotal = std::llround(date * 86400.0);
  const long long day = secondsTotal >= 0 ? secondsTotal / 86400 : (secondsTotal - 86399) / 86400;
  const long long sec = secondsTotal - day * 86400;
  // Civil date of the day count.
  const long long z = day - 25569 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long long y = yoe + era * 400 + (m <= 2);
  const int weekday = static_cast<int>(((day - 25569) % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  char buf[96];
  const int az = std::abs(zoneMinutes);
  std::snprintf(buf, sizeof buf, "%s, %d %s %lld %02lld:%02lld:%02lld %c%02d%02d", kDays[weekday], d, kMonths[m - 1], y,
                sec / 3600, sec / 60 % 60, sec % 60, zoneMinutes < 0 ? '-' : '+', az / 60, az % 60);
  return buf;
}

// ---- THotmail -----------------------------------------------------------------------------------

THotmail::THotmail() {
  const TOutsideHosts hosts = TOutsideHosts::Load();
  fServiceURL = hosts.WebMailURL;
  SchemaURI = hosts.WebMailSchemaURI;
}

void THotmail::Send(const std::string& method, const std::string& url, std::vector<std::string> headers,
                    const std::string& body) {
  headers.push_back("User-Agent: " + UserAgent);
  headers.push_back("Connection: Keep-Alive");
  headers.push_back("Cache-Control: no-cache");
  fResponse = fHttp.Request(method, url, headers, body, Timeout);
  if (fResponse.Status < 0) fError = fResponse.Error;
}

std::string THotmail::CookieText() const {
  std::string s;
  for (const auto& c : fCookies) s += (s.empty() ? "" : "; ") + c;
  return s;
}

void THotmail::ParseChallenge(const std::string& value) {
  fOpaque.clear();
  const size_t blank = value.find(' ');
  std::string rest = blank == std::string::npos ? std::string() : value.substr(blank + 1);
  size_t pos = 0;
  while (pos <= rest.size()) {
    const size_t comma = rest.find(',', pos);
    const std::string part = vcl::Trim(rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    const size_t eq = part.find('=');
    std::string v = eq == std::string::npos ? std::string() : part.substr(eq + 1);
    v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
    if (part.find("realm") != std::string::npos)
      fRealm = v;
    else if (part.find("nonce") != std::string::npos)
      fNonce = v;
    else if (part.find("qop") != std::string::npos)
      fQop = v;
    else if (part.find("opaque") != std::string::npos)
      fOpaque = v;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // A random client nonce for every challenge, so that no two answers can be replayed.
  unsigned char random[16];
  if (::RAND_bytes(random, sizeof random) != 1) throw vcl::Exception("No random numbers for the login");
  fCnonce = net::MD5Hex(std::string(reinterpret_cast<char*>(random), sizeof random));
}

std::string THotmail::DigestValue(const std::string& uri) {
  const std::string ha1 = net::MD5Hex(UserName + ":" + fRealm + ":" + Password);
  const std::string ha2 = net::MD5Hex("PROPFIND:" + uri);
  const std::string response = net::MD5Hex(ha1 + ":" + fNonce + ":" + fNc + ":" + fCnonce + ":" + fQop + ":" + ha2);
  std::string v = "Digest username=\"" + UserName + "\", realm=\"" + fRealm + "\", qop=\"" + fQop + "\", algorithm=\"" +
                  fAlgorithm + "\", uri=\"" + uri + "\", nonce=\"" + fNonce + "\", nc=" + fNc + ", cnonce=\"" + fCnonce + "\"";
  if (!fOpaque.empty()) v += ", opaque=\"" + fOpaque + "\"";
  fOpaque.clear();
  return v + ", response=\"" + response + "\"";
}

bool THotmail::Login() {
  fError.clear();
  fCookies.clear();
  fFolders.clear();
  fCurrentFolder.clear();
  if (fServiceURL.empty()) {
    fError = "No web-mail address is set";
    return false;
  }
  if (SchemaURI.empty()) {
    fError = "No web-mail schema namespace is set";
    return false;
  }
  const std::string body = PropFind({kDav, {"h", SchemaURI}, kHm},
                                    {"h:adbar", "hm:contacts", "hm:inbox", "hm:outbox", "hm:sendmsg", "hm:sentitems",
                                     "hm:deleteditems", "hm:drafts", "hm:msgfolderroot", "h:maxpoll", "h:sig"});
  int redirects = 0;
  bool challenged = false;
  for (int round = 0;; ++round) {
    if (round >= kMaxRounds) {
      fError = "The service did not accept the login";
      return false;
    }
    const std::string path = PathOf(fServiceURL);
    std::vector<std::string> h = {"Depth: 0", "Content-Type: text/xml", "Brief: t", "Host: " + HostOf(fServiceURL)};
    if (challenged) h.push_back("Authorization: " + DigestValue(path.substr(0, path.find('?'))));
    Send("PROPFIND", fServiceURL, h, body);
    if (fResponse.Status < 0) return false;
    challenged = false;
    if (fResponse.Status == 207) break;
    if (fResponse.Status == 302) {
      const std::string location = fResponse.Header("Location");
      if (++redirects > kMaxRedirects || location.empty()) {
        fError = "Too many redirects";
        return false;
      }
      fServiceURL = location;
    } else if (fResponse.Status == 401) {
      ParseChallenge(fResponse.Header("WWW-Authenticate"));
      challenged = true;
    }
  }
  for (const auto& line : fResponse.Headers)
    if (const size_t at = line.find("Set-Cookie:"); at != std::string::npos) fCookies.push_back(vcl::Trim(line.substr(line.find(':') + 1)));
  ListFolders();
  SelectFolder("inbox");
  return true;
}

void THotmail::ListFolders() {
  TXmlDDocument login;
  login.LoadFromText(fResponse.Body);
  const std::string root = XmlPathText(login.DocumentElement(), {"D:response", "D:propstat", "D:prop", "hm:msgfolderroot"});
  if (root.empty()) return;
  const std::string body = PropFind({kDav, kHm}, {"D:isfolder", "D:displayname", "hm:special", "D:hassubs", "D:nosubs",
                                                  "hm:unreadcount", "D:visiblecount", "hm:special"});
  Send("PROPFIND", root,
       {"Depth: 1,noroot", "Content-Type: text/xml", "Brief: t", "X-Timestamp: folders=,ACTIVE=", "Accept-CharSet: windows-1251",
        "Host: " + HostOf(fServiceURL), "Cookie: " + CookieText()},
       body);
  if (fResponse.Status < 0) return;
  TXmlDDocument d;
  d.LoadFromText(fResponse.Body);
  const TXmlDNode* top = d.DocumentElement();
  for (int i = 0; top && i < top->ChildCount(); ++i) {
    const TXmlDNode* r = top->Child(i);
    if (r->NodeType() != ntElement) continue;
    fFolders.push_back({XmlPathText(r, {"D:propstat", "D:prop", "hm:special"}), XmlPathText(r, {"D:href"}), {}});
  }
}

TFolser* THotmail::FindFolder(const std::string& name) {
  for (auto& f : fFolders)
    if (vcl::LowerCase(f.Name) == vcl::LowerCase(name)) return &f;
  return nullptr;
}

void THotmail::SelectFolder(const std::string& name) {
  if (name == fCurrentFolder) return;
  fCurrentFolder = name;
  ListMessages(name);
}

void THotmail::ListMessages(const std::string& name) {
  TFolser* f = FindFolder(name);
  if (!f) return;
  const std::string body = PropFind({kDav, kHm, kM}, {"D:id", "m:to", "m:from", "m:subject", "m:date", "D:getcontentlength"});
  Send("PROPFIND", f->Href,
       {"Depth: 1,noroot", "Content-Type: text/xml", "Brief: t", "Host: " + HostOf(f->Href), "Cookie: " + CookieText()}, body);
  if (fResponse.Status < 0) return;
  TXmlDDocument d;
  d.LoadFromText(fResponse.Body);
  f = FindFolder(name);
  f->Messages.clear();
  const TXmlDNode* top = d.DocumentElement();
  for (int i = 0; top && i < top->ChildCount(); ++i) {
    const TXmlDNode* r = top->Child(i);
    if (r->NodeType() != ntElement) continue;
    const TXmlDNode* prop = r->ChildByName("D:propstat") ? r->ChildByName("D:propstat")->ChildByName("D:prop") : nullptr;
    THotMailMsg m;
    m.Href = XmlPathText(r, {"D:href"});
    m.Id = XmlPathText(prop, {"D:id"});
    m.From = XmlPathText(prop, {"m:from"});
    m.Subject = XmlPathText(prop, {"m:subject"});
    if (prop && prop->ChildByName("m:date")) m.Date = ParseListingDate(XmlPathText(prop, {"m:date"}));
    m.Size = std::atoi(XmlPathText(prop, {"D:getcontentlength"}).c_str());
    f->Messages.push_back(std::move(m));
  }
}

bool THotmail::GetMessage(int index, vcl::TStrings& lines) {
  lines.Clear();
  TFolser* f = FindFolder(fCurrentFolder);
  if (!f || index < 0 || index >= static_cast<int>(f->Messages.size())) return false;
  Send("GET", f->Messages[static_cast<size_t>(index)].Href,
       {"Accept:  message/rfc822, */*", "Translate: f", "Host: " + HostOf(f->Href), "Cookie: " + CookieText()}, "");
  if (fResponse.Status != 200) return false;
  lines.SetText(fResponse.Body);
  return true;
}

bool THotmail::MoveToDeleted(int index) {
  TFolser* f = FindFolder(fCurrentFolder);
  const TFolser* deleted = FindFolder("deleteditems");
  if (!f || !deleted || index < 0 || index >= static_cast<int>(f->Messages.size())) return false;
  const THotMailMsg& m = f->Messages[static_cast<size_t>(index)];
  Send("MOVE", m.Href,
       {"Destination: " + deleted->Href + m.Id, "Allow-Rename: t", "Host: " + HostOf(f->Href), "Cookie: " + CookieText()}, "");
  return fResponse.Status >= 200 && fResponse.Status < 300;
}

// ---- TMyHotmail ---------------------------------------------------------------------------------

bool TMyHotmail::Login() {
  fHotmail.UserName = Username;
  fHotmail.Password = Password;
  fHotmail.Timeout = Timeout;
  try {
    const bool ok = fHotmail.Login();
    fError = fHotmail.LastError();
    return ok;
  } catch (const std::exception& e) {
    fError = e.what();
    return false;
  }
}

void TMyHotmail::Logout() { fHotmail.Logout(); }

const THotMailMsg* TMyHotmail::Message(int n) {
  TFolser* inbox = fHotmail.FindFolder("inbox");
  if (!inbox || n < 1 || n > static_cast<int>(inbox->Messages.size())) return nullptr;
  return &inbox->Messages[static_cast<size_t>(n - 1)];
}

bool TMyHotmail::Stat() {
  fHotmail.SelectFolder("inbox");
  const TFolser* inbox = fHotmail.FindFolder("inbox");
  if (!inbox) return false;
  StatCount = static_cast<int>(inbox->Messages.size());
  StatSize = std::accumulate(inbox->Messages.begin(), inbox->Messages.end(), 0,
                             [](int sum, const THotMailMsg& m) { return sum + m.Size; });
  return true;
}

bool TMyHotmail::List(int n) {
  FullResult.Clear();
  const TFolser* inbox = fHotmail.FindFolder("inbox");
  if (!inbox) return false;
  if (n == 0) {
    for (size_t i = 0; i < inbox->Messages.size(); ++i)
      FullResult.Add(std::to_string(i + 1) + " " + std::to_string(inbox->Messages[i].Size));
    return true;
  }
  const THotMailMsg* m = Message(n);
  if (!m) return false;
  FullResult.Add(std::to_string(n) + " " + std::to_string(m->Size));
  return true;
}

bool TMyHotmail::Retr(int n) {
  if (!fHotmail.FindFolder("inbox")) return false;
  try {
    return fHotmail.GetMessage(n - 1, FullResult);
  } catch (const std::exception& e) {
    fError = e.what();
    return false;
  }
}

bool TMyHotmail::Dele(int n) {
  if (!fHotmail.FindFolder("inbox")) return false;
  return fHotmail.MoveToDeleted(n - 1);
}

bool TMyHotmail::Top(int n, int) {
  FullResult.Clear();
  const THotMailMsg* m = Message(n);
  if (!m) return false;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  FullResult.Add("From: " + m->From);
  FullResult.Add("Subject: " + m->Subject);
  FullResult.Add("Date: " + FormatMailDate(m->Date, static_cast<int>(local.tm_gmtoff / 60)));
  FullResult.Add("");
  return true;
}

}  // namespace mail
