#include "mail/client/aolreader.h"

#include <charconv>

#include "mail/client/outsidehosts.h"
#include "platform/net/httpclient.h"
#include "platform/net/regexpr.h"

namespace mail {

namespace {

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// A decimal count; false when the text is not one.
bool ToCount(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end && value >= 0;
}

std::string EscapeDots(const std::string& host) {
  // Dots of the host match any character, as in the retry link's pattern.
  std::string out;
  for (char c : host) {
    if (std::string_view("\\^$|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string GetTagAttribute(const std::string& tag, const std::string& name) {
  const size_t at = tag.find(name + "=");
  if (at == std::string::npos) return {};
  size_t b = at + name.size() + 1;
  size_t e;
  if (b < tag.size() && tag[b] == '"') {
    ++b;
    e = tag.find('"', b);
  } else {
    e = tag.find(' ', b);
  }
  std::string v = tag.substr(b, e == std::string::npos ? std::string::npos : e - b);
  for (char& c : v)
    if (c == ' ') c = '+';
  return v;
}

std::string InetRequest(const std::string& url, const std::string& verb, const std::string& headers, const std::string& body) {
  net::THttpClient http(true);
  http.UserAgent = "Mozilla/4.0 (TREVANZilla/1.0; Compatible)";
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < headers.size();) {
    size_t e = headers.find_first_of("\r\n", pos);
    if (e == std::string::npos) e = headers.size();
    if (e > pos) lines.push_back(headers.substr(pos, e - pos));
    pos = e + 1;
  }
  const net::THttpResponse r = http.Request(verb.empty() ? "GET" : verb, url, lines, body, 100000);
  return r.Status > 0 ? r.Body : std::string();
}

TAOLSend::TAOLSend() {
  const TOutsideHosts hosts = TOutsideHosts::Load();
  fHost = hosts.AOLHost;
  fSecure = hosts.AOLSecure;
}

std::string TAOLSend::Base() const { return (fSecure ? "https://" : "http://") + fHost; }

bool TAOLSend::OnOurHost(const std::string& url) const {
  const std::string base = Base();
  return vcl::SameText(url, base) || (url.size() > base.size() && vcl::SameText(url.substr(0, base.size()), base) &&
                                      (url[base.size()] == '/' || url[base.size()] == '?'));
}

TAOLSend::Form TAOLSend::ParseForm(const std::string& page) const {
  Form f{"GET", "", Base() + "/mail.dci"};
  net::TRegExpr form("<form (.*)>(.*)</form>", "is-m-g");
  if (!form.Exec(page)) return f;
  f.Action = GetTagAttribute(form.Match(1), "action");
  if (!f.Action.empty() && f.Action[0] == '/') f.Action = Base() + f.Action;
  const std::string inputs = form.Match(2);
  net::TRegExpr input("<input (.*)>", "is-m-g");
  for (bool ok = input.Exec(inputs); ok; ok = input.ExecNext()) {
    const std::string tag = input.Match(1);
    const std::string name = GetTagAttribute(tag, "name");
    if (name.empty()) continue;
    std::string value;
    if (name == "username")
      value = net::UrlEncode(Username);
    else if (name == "password")
      value = net::UrlEncode(Password);
    else
      value = GetTagAttribute(tag, "value");
    f.Query += (f.Query.empty() ? "" : "&") + name + "=" + value;
  }
  return f;
}

bool TAOLSend::Login() {
  fMessages.clear();
  fNumber = 0;
  StatCount = StatSize = 0;
  fError.clear();
  if (fHost.empty()) {
    fError = "No web-mail host is set";
    return false;
  }
  std::string page = InetRequest(Base());
  net::TRegExpr welcome("<b>Welcome (.*)! You have ([0-9]+) new message([s]{0,1}).</b>", "i");
  for (int round = 0;; ++round) {
    if (round >= kMaxLoginPages) {
      fError = "The login did not end";
      return false;
    }
    if (net::TRegExpr("Incorrect name and/or password, please re-enter", "i").Exec(page)) {
      fError = "Incorrect name or password";
      return false;
    }
    if (welcome.Exec(page)) break;
    const Form f = ParseForm(page);
    if (!f.Query.empty()) {
      if (!OnOurHost(f.Action)) {
        fError = "The login form points to another host: " + f.Action;
        return false;
      }
      page = InetRequest(f.Action, "POST", "Content-Type: application/x-www-form-urlencoded", f.Query);
      continue;
    }
    net::TRegExpr retry("Click <a href=\"http://" + EscapeDots(fHost) + "/login/([0-9A-Z]{32})\">here</a> to try again.<br>", "i");
    if (!retry.Exec(page)) {
      fError = "No login form";
      return false;
    }
    page = InetRequest(Base() + "/login/" + retry.Match(1));
  }
  int announced = 0;
  if (!ToCount(welcome.Match(2), announced)) {
    fError = "Bad message count";
    return false;
  }
  StatCount = announced;
  net::TRegExpr link(R"re(<a href="/mail\.dci\?(.*)&box=inbox&(.*)"\>)re", "-i-m-s-x-g");
  for (bool ok = link.Exec(page); ok; ok = link.ExecNext()) {
    TAOLMessage m;
    m.URL = Base() + "/mail.dci?" + link.Match(1) + "&box=inbox&" + link.Match(2);
    fMessages.push_back(std::move(m));
  }
  net::TRegExpr number("<input type=hidden name=number value=(.*)>", "-g");
  if (number.Exec(page) && !ToCount(number.Match(1), fNumber)) {
    fError = "Bad form number";
    return false;
  }
  if (static_cast<int>(fMessages.size()) != StatCount) {
    fError = "The inbox page lists " + std::to_string(fMessages.size()) + " of " + std::to_string(StatCount) + " messages";
    return false;
  }
  return true;
}

void TAOLSend::Logout() {
  StatCount = static_cast<int>(fMessages.size());
  if (!fHost.empty()) {
    const std::string page = InetRequest(Base() + "/mail.dci?box=inbox&tabs=yes");
    const std::string query = ReplaceAll(ParseForm(page).Query, "&", " ");
    std::string body = "count=" + GetTagAttribute(query, "count") + "&box=" + GetTagAttribute(query, "box") +
                       "&list=" + GetTagAttribute(query, "list") + "&number=" + GetTagAttribute(query, "number");
    bool any = false;
    for (size_t k = 0; k < fMessages.size(); ++k)
      if (fMessages[k].Marked) {
        body += "&msg=" + std::to_string(k + 1);
        any = true;
      }
    body += "&Delete+Selected+Messages.x=10&Delete+Selected+Messages.y=10";
    if (any) InetRequest(Base() + "/mail.dci", "POST", "Content-Type: application/x-www-form-urlencoded", body);
    InetRequest(Base() + "/mail.dci?logout&langid=1");
  }
  fMessages.clear();
  StatCount = StatSize = 0;
}

bool TAOLSend::Reset() {
  for (auto& m : fMessages) m.Marked = false;
  return true;
}

bool TAOLSend::Stat() {
  StatCount = StatSize = static_cast<int>(fMessages.size());
  ResultString = "+OK " + std::to_string(StatCount) + " " + std::to_string(StatCount) + "\r\n";
  FullResult.SetText(ResultString);
  return true;
}

bool TAOLSend::List(int n) {
  if (n != 0) throw EAssertionFailed("Supported only \"LIST 0\" or \"LIST\" commands.");
  std::string text;
  for (size_t k = 1; k <= fMessages.size(); ++k) text += std::to_string(k) + " 1\r\n";
  text += ".";
  FullResult.SetText(text);
  ResultString = ".";
  return true;
}

bool TAOLSend::Retr(int n) {
  if (n < 1 || n > static_cast<int>(fMessages.size())) return false;
  TAOLMessage& m = fMessages[static_cast<size_t>(n - 1)];
  if (m.Loaded) {
    ResultString = m.Header;
    return true;
  }
  const std::string page = InetRequest(m.URL);
  net::TRegExpr pre("<pre>--------------------Headers --------------------(.*)</pre>", "isg-m-x");
  std::string header;
  if (pre.Exec(page)) {
    header = ReplaceAll(pre.Match(1), "\n<br>", "\r\n");
    header = ReplaceAll(ReplaceAll(ReplaceAll(header, "&lt;", "<"), "&gt;", ">"), "&quot;", "\"");
    header = vcl::Trim(header);
  } else {
    net::TRegExpr row(
        "<tr>\n<td valign=top><tt><nobr>([^<]*)</nobr></tt></td>\n<td width=5>&nbsp;</td>\n<td valign=top><tt>([^<]*)</tt></td>\n</tr>\n",
        "i-s-g-m-x");
    for (bool ok = row.Exec(page); ok; ok = row.ExecNext())
      header += (header.empty() ? "" : "\r\n") + row.Match(1) + " " + row.Match(2);
  }
  m.Header = header;
  m.Loaded = true;
  ResultString = header;
  net::TRegExpr keep(R"re(<a href="(.*)"><img src="(.*)" border="0" alt="Keep Message as New">)re", "i-s-g-m-x");
  if (keep.Exec(page)) {
    std::string url = keep.Match(1);
    if (!url.empty() && url[0] == '/') url = Base() + url;
    if (OnOurHost(url)) InetRequest(url);
  }
  return true;
}

bool TAOLSend::Dele(int n) {
  if (n < 1 || n > static_cast<int>(fMessages.size())) return false;
  fMessages[static_cast<size_t>(n - 1)].Marked = true;
  return true;
}

bool TAOLSend::Top(int n, int lines) {
  if (lines != 0) throw EAssertionFailed("Supported only \"TOP N 0\" command.");
  const bool ok = Retr(n);
  if (ok) {
    FullResult.SetText(fMessages[static_cast<size_t>(n - 1)].Header + "\r\n.");
    ResultString = ".";
  }
  return ok;
}

}  // namespace mail
