#include "platform/net/smtpclient.h"

#include <algorithm>
#include <cctype>

#include "platform/net/pop3client.h"

#include "platform/vcl/sysutils.h"

namespace net {

namespace {

std::string Base64(const std::string& in) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

}  // namespace

bool TSMTPClient::ReadReply() {
  fLines.clear();
  fCode = 0;
  fReply.clear();
  for (;;) {
    std::string line;
    if (fSocket.ReadLn(line, 64 * 1024, fTimeoutMs) != TReadStatus::Ok) {
      fReply = "Connection lost";
      fSocket.Close();
      return false;
    }
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2]))) {
      fReply = "Malformed reply: " + line;
      fSocket.Close();
      return false;
    }
    fLines.push_back(line.size() > 4 ? line.substr(4) : std::string());
    fReply += (fReply.empty() ? "" : "\n") + line;
    if (line.size() == 3 || line[3] != '-') {
      fCode = std::stoi(line.substr(0, 3));
      return true;
    }
  }
}

bool TSMTPClient::Command(const std::string& line, std::initializer_list<int> good) {
  if (line.find_first_of("\r\n") != std::string::npos) {
    fReply = "Line break inside a command";
    fCode = 0;
    return false;
  }
  if (!fSocket.WriteLn(line)) {
    fReply = "Connection lost";
    fCode = 0;
    return false;
  }
  return ReadReply() && std::find(good.begin(), good.end(), fCode) != good.end();
}

bool TSMTPClient::Hello(const std::string& heloName) {
  fExtensions.clear();
  if (Command("EHLO " + heloName, {250})) {
    for (size_t i = 1; i < fLines.size(); ++i) fExtensions.push_back(vcl::UpperCase(fLines[i]));
    return true;
  }
  return fSocket.Connected() && Command("HELO " + heloName, {250});
}

bool TSMTPClient::Connect(const std::string& host, int port, int timeoutMs, const std::string& heloName) {
  fTimeoutMs = timeoutMs;
  fExtensions.clear();
  if (port <= 0 || !fSocket.Connect(host, port, timeoutMs)) {
    fReply = port <= 0 ? "Unknown port" : fSocket.LastError();
    return false;
  }
  if (port == 465 && !fSocket.StartTls(host, timeoutMs)) {
    fReply = fSocket.TlsError();
    return false;
  }
  if (!ReadReply() || fCode != 220 || !Hello(heloName)) {
    fSocket.Close();
    return false;
  }
  if (!fSocket.Secure() && std::find(fExtensions.begin(), fExtensions.end(), "STARTTLS") != fExtensions.end()) {
    if (!Command("STARTTLS", {220}) || !fSocket.StartTls(host, timeoutMs)) {
      if (fReply.empty() || fSocket.TlsError().size()) fReply = fSocket.TlsError();
      fSocket.Close();
      return false;
    }
    if (!Hello(heloName)) {
      fSocket.Close();
      return false;
    }
  }
  return true;
}

void TSMTPClient::Disconnect() { fSocket.Close(); }

bool TSMTPClient::Authenticate(const std::string& user, const std::string& password) {
  std::string mechanisms;
  for (const auto& e : fExtensions)
    if (e.rfind("AUTH", 0) == 0) mechanisms += " " + e.substr(4) + " ";
  if (mechanisms.find(" PLAIN ") != std::string::npos)
    return Command("AUTH PLAIN " + Base64(std::string(1, '\0') + user + std::string(1, '\0') + password), {235});
  if (mechanisms.find(" LOGIN ") != std::string::npos)
    return Command("AUTH LOGIN", {334}) && Command(Base64(user), {334}) && Command(Base64(password), {235});
  fReply = "No known authentication mechanism";
  return false;
}

bool TSMTPClient::MailFrom(const std::string& sender) { return Command("MAIL FROM:<" + sender + ">", {250}); }
bool TSMTPClient::RcptTo(const std::string& recipient) { return Command("RCPT TO:<" + recipient + ">", {250, 251}); }
bool TSMTPClient::Reset() { return Command("RSET", {250}); }

bool TSMTPClient::Data(const std::string& text) {
  if (!Command("DATA", {354})) return false;
  std::string out;
  out.reserve(text.size() + text.size() / 50 + 8);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    size_t lineEnd = end;
    if (lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
    if (text[pos] == '.') out += '.';
    out.append(text, pos, lineEnd - pos);
    out += "\r\n";
    pos = next;
  }
  out += ".\r\n";
  if (!fSocket.Write(out)) {
    fReply = "Connection lost";
    return false;
  }
  return ReadReply() && fCode == 250;
}

void TSMTPClient::Quit() {
  if (fSocket.Connected()) Command("QUIT", {221});
  fSocket.Close();
}

}  // namespace net
