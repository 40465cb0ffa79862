#include "platform/net/imapclient.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/net/pop3client.h"

#include "platform/vcl/sysutils.h"

namespace net {

namespace {

// The size of a literal announced at the end of a line, or -1.
long long LiteralSize(const std::string& line) {
  if (line.size() < 3 || line.back() != '}') return -1;
  const size_t open = line.rfind('{');
  if (open == std::string::npos || open + 2 > line.size() - 1) return -1;
  std::string digits = line.substr(open + 1, line.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.pop_back();
  if (digits.empty() || digits.size() > 12 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return -1;
  return std::stoll(digits);
}

bool Quotable(const std::string& s) {
  return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == 0 || c > 126; });
}

}  // namespace

bool TIMAPClient::Connect(const std::string& host, int port, int timeoutMs) {
  fTimeoutMs = timeoutMs;
  fError.clear();
  fCapabilities.clear();
  fTag = 0;
  if (port <= 0) {
    fError = "Unknown port";
    return false;
  }
  if (!fSocket.Connect(host, port, timeoutMs)) {
    fError = fSocket.LastError();
    return false;
  }
  if (port == 993 && !fSocket.StartTls(host, timeoutMs)) {
    fError = fSocket.TlsError();
    return false;
  }
  std::string greeting;
  if (fSocket.ReadLn(greeting, kMaxMailReply, timeoutMs) != TReadStatus::Ok ||
      (vcl::UpperCase(greeting).rfind("* OK", 0) != 0 && vcl::UpperCase(greeting).rfind("* PREAUTH", 0) != 0)) {
    fError = "Bad greeting: " + greeting;
    fSocket.Close();
    return false;
  }
  if (!fSocket.Secure()) {
    Capability();
    if (std::find(fCapabilities.begin(), fCapabilities.end(), "STARTTLS") != fCapabilities.end()) {
      if (!Execute("STARTTLS").Ok()) {
        fError = "STARTTLS refused";
        fSocket.Close();
        return false;
      }
      if (!fSocket.StartTls(host, timeoutMs)) {
        fError = fSocket.TlsError();
        return false;
      }
      fCapabilities.clear();
    }
  }
  return true;
}

void TIMAPClient::Disconnect() { fSocket.Close(); }

TImapReply TIMAPClient::Capability() {
  TImapReply r = Execute("CAPABILITY");
  fCapabilities.clear();
  for (const auto& line : r.Untagged) {
    if (vcl::UpperCase(line).rfind("* CAPABILITY ", 0) != 0) continue;
    std::istringstream words(line.substr(13));
    for (std::string w; words >> w;) fCapabilities.push_back(vcl::UpperCase(w));
  }
  return r;
}

TImapReply TIMAPClient::Login(const std::string& user, const std::string& password) {
  std::vector<std::string> parts{"LOGIN "};
  std::vector<std::string> literals;
  for (const std::string* arg : {&user, &password}) {
    if (arg == &password) parts.back() += " ";
    if (Quotable(*arg)) {
      std::string q = "\"";
      for (char c : *arg) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
      }
      parts.back() += q + "\"";
    } else {
      literals.push_back(*arg);
      parts.emplace_back();
    }
  }
  return Execute(parts, literals);
}

TImapReply TIMAPClient::Execute(const std::vector<std::string>& parts, const std::vector<std::string>& literals) {
  TImapReply reply;
  const std::string tag = "S" + std::to_string(++fTag);
  for (const auto& p : parts)
    if (p.find_first_of("\r\n") != std::string::npos) {
      fError = "Line break inside a command";
      return reply;
    }
  std::string text = tag + " " + parts.at(0);
  for (size_t i = 0; i < literals.size(); ++i) {
    text += "{" + std::to_string(literals[i].size()) + "}";
    if (!fSocket.WriteLn(text)) {
      fError = "Connection lost";
      return reply;
    }
    // The server answers a literal with a continuation, or ends the command at once.
    if (!ReadResponse(tag, reply, true)) return reply;
    if (!reply.Status.empty()) return reply;
    if (!fSocket.Write(literals[i])) {
      fError = "Connection lost";
      return reply;
    }
    text = parts.at(i + 1);
  }
  if (!fSocket.WriteLn(text)) {
    fError = "Connection lost";
    return reply;
  }
  ReadResponse(tag, reply, false);
  return reply;
}

bool TIMAPClient::ReadResponse(const std::string& tag, TImapReply& reply, bool stopAtContinuation) {
  std::size_t total = 0;
  for (;;) {
    std::string line;
    const TReadStatus st = fSocket.ReadLn(line, kMaxMailReply, fTimeoutMs);
    if (st != TReadStatus::Ok) {
      fError = st == TReadStatus::TooLong ? "Reply too long" : "Reply broken off";
      fSocket.Close();
      return false;
    }
    total += line.size();
    if (line.rfind("+", 0) == 0) {
      if (stopAtContinuation) return true;
      continue;
    }
    if (line.rfind(tag + " ", 0) == 0) {
      reply.Tagged = line;
      std::istringstream words(line.substr(tag.size() + 1));
      words >> reply.Status;
      reply.Status = vcl::UpperCase(reply.Status);
      return true;
    }
    // An untagged line, continued after each literal it announces.
    std::string whole = line;
    for (long long n = LiteralSize(line); n >= 0; n = LiteralSize(line)) {
      total += static_cast<std::size_t>(n);
      if (total > kMaxMailReply) {
        fError = "Reply too long";
        fSocket.Close();
        return false;
      }
      std::string data;
      if (fSocket.ReadBytes(data, static_cast<std::size_t>(n), fTimeoutMs) != TReadStatus::Ok ||
          fSocket.ReadLn(line, kMaxMailReply, fTimeoutMs) != TReadStatus::Ok) {
        fError = "Reply broken off";
        fSocket.Close();
        return false;
      }
      reply.Literals.push_back(std::move(data));
      whole += line;
    }
    reply.Untagged.push_back(std::move(whole));
  }
}

}  // namespace net
