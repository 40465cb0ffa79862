#include "platform/net/pop3client.h"

#include <netdb.h>

#include <algorithm>
#include <cctype>

#include "platform/net/md5.h"

namespace net {

int ServicePort(const std::string& port) {
  if (!port.empty() && std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const long v = port.size() > 5 ? 0 : std::stol(port);
    return v > 0 && v < 65536 ? static_cast<int>(v) : 0;
  }
  static const struct {
    const char* name;
    int port;
  } kKnown[] = {{"pop3", 110}, {"pop3s", 995}, {"imap", 143}, {"imap2", 143}, {"imaps", 993},
                {"smtp", 25},  {"http", 80},   {"https", 443}, {"whois", 43}, {"domain", 53}};
  for (const auto& k : kKnown)
    if (port == k.name) return k.port;
  if (const servent* s = ::getservbyname(port.c_str(), "tcp")) return ntohs(static_cast<uint16_t>(s->s_port));
  return 0;
}

std::string TPOP3Client::ApopDigest(const std::string& stamp, const std::string& password) {
  return MD5Hex(stamp + password);
}

bool TPOP3Client::Fail(const std::string& why) {
  fError = why;
  fSocket.Close();
  return false;
}

bool TPOP3Client::Connect(const std::string& host, int port, int timeoutMs) {
  fTimeoutMs = timeoutMs;
  fGreeting.clear();
  fTimeStamp.clear();
  fError.clear();
  fLines.clear();
  fResult.clear();
  if (port <= 0) return Fail("Unknown port");
  if (!fSocket.Connect(host, port, timeoutMs)) return Fail(fSocket.LastError());
  if (port == 995 && !fSocket.StartTls(host, timeoutMs)) return Fail(fSocket.TlsError());
  if (!ReadReply(false)) return fResult.empty() ? Fail(fError.empty() ? "No greeting" : fError) : true;
  fGreeting = fResult;
  if (const size_t lt = fGreeting.find('<'); lt != std::string::npos) {
    if (const size_t gt = fGreeting.find('>', lt); gt != std::string::npos) fTimeStamp = fGreeting.substr(lt, gt - lt + 1);
  }
  if (!fSocket.Secure()) {
    // A server that does not know CAPA simply answers -ERR.
    if (Command("CAPA", true)) {
      const bool stls = std::any_of(fLines.begin(), fLines.end(), [](std::string l) {
        std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::toupper(c); });
        return l == "STLS" || l.rfind("STLS ", 0) == 0;
      });
      if (stls) {
        if (!Command("STLS", false)) return Fail("STLS refused: " + fResult);
        if (!fSocket.StartTls(host, timeoutMs)) return Fail(fSocket.TlsError());
      }
    } else if (!fSocket.Connected()) {
      return Fail(fError.empty() ? "Connection closed" : fError);
    }
  }
  fResult = fGreeting;
  fLines.clear();
  return true;
}

void TPOP3Client::Disconnect() { fSocket.Close(); }

void TPOP3Client::Hurry(int ms) {
  fHurryMs = ms;
  Clock::rep expected = 0;
  fHurryAt.compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
}

template <class Read>
TReadStatus TPOP3Client::Await(Clock::time_point replyStart, Read read) {
  // Waits in short slices, so that a Hurry from another thread is seen soon.
  constexpr Clock::duration kSlice = std::chrono::milliseconds(100);
  const Clock::time_point lineEnd =
      fTimeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(fTimeoutMs);
  for (;;) {
    Clock::time_point until = lineEnd;
    bool hurried = false;
    if (const Clock::rep at = fHurryAt.load(); at != 0) {
      const Clock::time_point limit =
          std::max(replyStart, Clock::time_point(Clock::duration(at))) + std::chrono::milliseconds(fHurryMs.load());
      if (limit <= until) until = limit, hurried = true;
    }
    const Clock::time_point now = Clock::now();
    if (now >= until) {
      fStopped = hurried;
      return TReadStatus::Timeout;
    }
    const auto left = std::min<Clock::duration>(until - now, kSlice);
    const TReadStatus st =
        read(static_cast<int>(std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(left).count())));
    if (st != TReadStatus::Timeout) return st;
  }
}

bool TPOP3Client::Command(const std::string& line, bool multiLine) {
  fLines.clear();
  fResult.clear();
  if (line.find_first_of("\r\n") != std::string::npos) {
    fError = "Line break inside a command";
    return false;
  }
  if (!fSocket.WriteLn(line)) {
    fError = "Connection lost";
    return false;
  }
  return ReadReply(multiLine);
}

bool TPOP3Client::ReadReply(bool multiLine) {
  fLines.clear();
  fResult.clear();
  fSkipped = false;
  fStopped = false;
  const Clock::time_point start = Clock::now();
  std::string line;
  const auto readLine = [&](int ms) { return fSocket.ReadLn(line, MaxLine, ms); };
  if (const TReadStatus st = Await(start, readLine); st != TReadStatus::Ok) {
    fError = fStopped ? "Stopped" : st == TReadStatus::TooLong ? "Reply too long" : "No reply";
    fSocket.Close();
    return false;
  }
  fResult = line;
  const bool good = line.rfind("+OK", 0) == 0;
  if (!good || !multiLine) return good;
  std::size_t total = 0;
  for (;;) {
    const TReadStatus st = Await(start, readLine);
    if (st == TReadStatus::TooLong) return DropRest(start, true);
    if (st != TReadStatus::Ok) {
      fError = fStopped ? "Stopped" : "Reply broken off";
      fSocket.Close();
      return false;
    }
    if (line == ".") return true;
    total += line.size() + 2;
    if (total > MaxReply) return DropRest(start, false);
    fLines.push_back(line[0] == '.' && !KeepDots ? line.substr(1) : line);
  }
}

bool TPOP3Client::DropRest(Clock::time_point start, bool inLongLine) {
  fLines.clear();
  fError = "Reply too long";
  std::size_t dropped = 0;
  std::string line;
  const auto skipLine = [&](int ms) { return fSocket.SkipLn(dropped, ms); };
  if (inLongLine && Await(start, skipLine) != TReadStatus::Ok) dropped = kMaxMailReply + 1;
  while (dropped <= kMaxMailReply) {
    TReadStatus st = Await(start, [&](int ms) { return fSocket.ReadLn(line, MaxLine, ms); });
    if (st == TReadStatus::Ok) {
      if (line == ".") {
        fSkipped = true;
        return false;
      }
      dropped += line.size() + 2;
      continue;
    }
    if (st != TReadStatus::TooLong || Await(start, skipLine) != TReadStatus::Ok) break;
  }
  fSocket.Close();
  return false;
}

}  // namespace net
