// Blocking TCP stream sockets that speak in lines, as the mail protocols do.
//
// A TLineSocket belongs to one thread, which reads and writes it; Shutdown() alone may be called
// from any other thread, to wake that thread out of a wait and end the conversation (the server
// does so when it stops). Reads wait at most the given time; one Write takes at most the write
// timeout in all, however slowly the peer drains it.
//
// A client connection can be switched to TLS (StartTls) at any point of its conversation; the
// peer's certificate chain and host name are checked against the system's trusted certificates
// (SSL_CERT_FILE / SSL_CERT_DIR name others), and a failed check leaves the connection closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

struct ssl_st;

namespace net {

enum class TReadStatus {
  Ok,       // a line was read
  Closed,   // the peer closed the connection (or Shutdown was called) before a full line
  Timeout,  // nothing complete arrived in time
  TooLong,  // the line exceeds the limit; the connection is no use any more
  Error,    // a socket error
};

class TLineSocket {
 public:
  TLineSocket() = default;
  // Takes over a connected socket.
  explicit TLineSocket(int fd);
  TLineSocket(const TLineSocket&) = delete;
  TLineSocket& operator=(const TLineSocket&) = delete;
  virtual ~TLineSocket();

  bool Connected() const;
  // One line ended by LF; the LF and a CR before it are not part of the line. Waits at most
  // timeoutMs (negative: no limit). maxLength bounds the line without its line break.
  [[nodiscard]] TReadStatus ReadLn(std::string& line, std::size_t maxLength, int timeoutMs);
  // Drops everything up to and with the next LF, however long the line (after ReadLn said
  // TooLong); adds the bytes dropped to `dropped`. Waits at most timeoutMs in all.
  [[nodiscard]] TReadStatus SkipLn(std::size_t& dropped, int timeoutMs);
  // Sends every byte; false when the connection failed or the write timeout passed before the
  // last byte was taken (the connection is no use any more then).
  [[nodiscard]] bool Write(std::string_view data);
  // text followed by CR LF.
  [[nodiscard]] bool WriteLn(std::string_view text);
  // Exactly count raw bytes (appended to data), waiting at most timeoutMs in all; Ok only when
  // all arrived.
  [[nodiscard]] TReadStatus ReadBytes(std::string& data, std::size_t count, int timeoutMs);
  // Whatever the peer sends until it closes, at most maxBytes (TooLong beyond).
  [[nodiscard]] TReadStatus ReadToEnd(std::string& data, std::size_t maxBytes, int timeoutMs);

  // TLS handshake as a client, checking the certificate for hostName; false (with the reason in
  // TlsError) and the connection closed when the handshake or the check fails.
  [[nodiscard]] bool StartTls(const std::string& hostName, int timeoutMs);
  bool Secure() const { return fSsl != nullptr; }
  const std::string& TlsError() const { return fTlsError; }
  // Limits how long one Write may take on a peer that reads slowly or not at all (default 60 s;
  // negative: no limit). The limit is for the whole write, not for each part the peer takes, so
  // a peer that takes a byte now and then cannot keep a writer waiting for ever.
  void SetWriteTimeout(int ms) { fWriteTimeoutMs = ms; }

  // Ends the conversation in both directions; safe from any thread.
  void Shutdown();
  // Closes the socket; only by the thread that owns it.
  void Close();

  const std::string& PeerIP() const { return fPeerIP; }
  int PeerPort() const { return fPeerPort; }

 protected:
  void Attach(int fd);

 private:
  // Receives more bytes into fBuffer; Ok when some arrived.
  TReadStatus Fill(int timeoutMs, const std::chrono::steady_clock::time_point& deadline);
  void FreeTls();
  ::ssl_st* fSsl = nullptr;
  std::string fTlsError;
  mutable std::mutex fFdMutex;  // guards fFd against Shutdown racing Close
  int fFd = -1;
  bool fEof = false;
  int fWriteTimeoutMs = 60000;
  std::string fBuffer;  // bytes received after the last line handed out
  std::string fPeerIP;
  int fPeerPort = 0;
};

class TTcpClient : public TLineSocket {
 public:
  // Resolves host and connects within timeoutMs; on failure LastError() says why.
  [[nodiscard]] bool Connect(const std::string& host, int port, int timeoutMs);
  const std::string& LastError() const { return fLastError; }

 private:
  std::string fLastError;
};

}  // namespace net
