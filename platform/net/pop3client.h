// A POP3 client connection: greeting, commands with single- and multi-line replies, TLS.
//
// TLS: on port 995 the connection starts with a handshake; on other ports STLS is used when the
// server offers it in its CAPA reply. A handshake or certificate failure ends the connection
// before anything else is sent. Multi-line replies are returned without their transparency dots.
// One thread uses a client at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/net/socket.h"

namespace net {

inline constexpr std::size_t kMaxMailReply = 64u << 20;

// A port given as decimal text or as a service name ("pop3", "imap", "smtp", ...); 0 when unknown.
int ServicePort(const std::string& port);

class TPOP3Client {
 public:
  // Connects, starts TLS as described above and reads the greeting. False with LastError() when
  // any step fails; true also when the greeting is not "+OK" (see ResultString).
  [[nodiscard]] bool Connect(const std::string& host, int port, int timeoutMs);
  void Disconnect();
  // From another thread: the reply being read and every later one may take at most ms from
  // now or from its start, whichever is later. One that takes longer fails, ends the connection
  // (what was cut off cannot be followed by a command) and Stopped() says so.
  void Hurry(int ms);
  bool Stopped() const { return fStopped; }
  bool Connected() const { return fSocket.Connected(); }

  // Sends one command line and reads the status line; with multiLine and a good status the lines
  // up to "." are read too (dots removed). True when the status begins with "+OK". A status line
  // that does not come in time ends the connection: a late one would answer the next command.
  bool Command(const std::string& line, bool multiLine);
  bool ReadReply(bool multiLine);

  // Multi-line replies keep their transparency dots (for a store that serves the lines again as
  // they came).
  bool KeepDots = false;
  // Bounds of one reply line and of a whole multi-line reply. A status line beyond them fails
  // with "Reply too long" and ends the connection. A multi-line reply beyond them fails with
  // "Reply too long" too, but is read to its end and dropped (up to kMaxMailReply bytes more),
  // so that the conversation goes on: Skipped() says so.
  std::size_t MaxLine = kMaxMailReply;
  std::size_t MaxReply = kMaxMailReply;
  // The last multi-line reply was too long and was dropped; the connection is still in step.
  bool Skipped() const { return fSkipped; }

  // The angle-bracketed stamp of the greeting, or empty.
  const std::string& TimeStamp() const { return fTimeStamp; }
  const std::string& Greeting() const { return fGreeting; }
  const std::string& ResultString() const { return fResult; }
  const std::vector<std::string>& Lines() const { return fLines; }
  const std::string& LastError() const { return fError; }
  bool Secure() const { return fSocket.Secure(); }

  // The APOP digest of a stamp and a password.
  static std::string ApopDigest(const std::string& stamp, const std::string& password);

 private:
  using Clock = std::chrono::steady_clock;
  bool Fail(const std::string& why);
  // Reads the rest of an over-long multi-line reply (begun at start) up to its "." and drops it
  // (first the rest of the line ReadLn found too long, when inLongLine).
  bool DropRest(Clock::time_point start, bool inLongLine);
  // One read of the socket (a line, or the rest of one) within the reply timeout, cut short by
  // Hurry; `read` takes the milliseconds it may wait.
  template <class Read>
  TReadStatus Await(Clock::time_point replyStart, Read read);
  TTcpClient fSocket;
  std::atomic<Clock::rep> fHurryAt{0};  // when Hurry was called; 0: never
  std::atomic<int> fHurryMs{0};
  bool fStopped = false;
  int fTimeoutMs = 300000;
  bool fSkipped = false;
  std::string fGreeting, fTimeStamp, fResult, fError;
  std::vector<std::string> fLines;
};

}  // namespace net
