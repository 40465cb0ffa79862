// A TCP server with one listening binding and one thread per connection.
//
// SetActive(true) listens on the binding (127.0.0.1 and the default port when none was set) and
// starts the accepting thread; every accepted connection gets its own thread, which calls
// DoExecute once and closes the connection when it returns. SetActive(false) stops accepting,
// shuts every open connection down (so their sessions see the connection end) and waits for all
// threads; nothing of the server runs afterwards. Activation and bindings belong to one thread
// (the owner's); DoExecute runs on the connection threads, concurrently.
//
// At most MaxConnections sessions run at once. A connection beyond them takes the place of the
// oldest session whose connection is Evictable (that connection is shut down); when there is
// none it is sent BusyReply and closed at once. When accepting fails for want of descriptors or memory, the pending
// connections wait in the queue: the accepting thread retries after a pause (growing up to half
// a second) instead of spinning, and reports the condition once through DoProblem.
//
// A class that overrides DoExecute must call SetActive(false) in its own destructor, before its
// members go away.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/net/socket.h"
#include "platform/vcl/classes.h"

namespace net {

class TTcpConnection : public TLineSocket {
 public:
  explicit TTcpConnection(int fd) : TLineSocket(fd) {}
  // Set by a session while its connection may be closed to make room at the cap (a client that
  // has not logged in yet); the server clears it when it closes the connection.
  std::atomic<bool> Evictable{false};
};

class TTcpServer : public vcl::TComponent {
 public:
  struct TBinding {
    std::string IP;
    int Port = 0;
  };

  explicit TTcpServer(vcl::TComponent* owner);
  ~TTcpServer() override;

  int DefaultPort() const { return fDefaultPort; }
  void SetDefaultPort(int port) { fDefaultPort = port; }
  // The one binding; none until set (then 127.0.0.1 and the default port are used). An IP of
  // "0.0.0.0" or "::" listens on every interface, an empty one on 127.0.0.1.
  const std::optional<TBinding>& Binding() const { return fBinding; }
  void SetBinding(const TBinding& binding) { fBinding = binding; }
  void ClearBinding() { fBinding.reset(); }

  bool Active() const { return fListenFd >= 0; }
  // false with LastError() when the binding cannot be listened on; stopping always succeeds.
  [[nodiscard]] bool SetActive(bool active);
  const std::string& LastError() const { return fLastError; }
  // The address and port actually listened on (the port is useful with port 0); "" and 0 while
  // inactive.
  const std::string& BoundIP() const { return fBoundIP; }
  int BoundPort() const { return fBoundPort; }
  // Connections whose threads have not finished yet.
  int ConnectionCount() const;
  // Sessions allowed at once (default 64); takes effect for the next connection.
  int MaxConnections() const { return fMaxConnections; }
  void SetMaxConnections(int count) { fMaxConnections = count; }
  // The overall limit of one write to a connection (see TLineSocket::SetWriteTimeout), for the
  // connections accepted from now on. Default 60 s.
  int WriteTimeoutMs() const { return fWriteTimeoutMs; }
  void SetWriteTimeoutMs(int ms) { fWriteTimeoutMs = ms; }
  // True while SetActive(false) is ending the sessions: a session that waits for something
  // other than its connection gives up.
  bool Stopping() const { return fStopping; }

 protected:
  // One connection's whole conversation, on its own thread. Exceptions are swallowed.
  virtual void DoExecute(TTcpConnection& connection) = 0;
  // The protocol's line (without line break) for a connection refused because MaxConnections
  // sessions run; "" (the default) closes it without a word.
  virtual std::string BusyReply() const { return {}; }
  // A condition of the accepting thread worth a log entry (out of descriptors, too many
  // connections); called on that thread, once each time the condition begins.
  virtual void DoProblem(const std::string& text) { (void)text; }

 private:
  struct TWorker {
    std::shared_ptr<TTcpConnection> connection;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  // Reaps the finished sessions; the number still running.
  int ReapFinished();
  // Starts a session for the accepted connection; false when no thread could be made.
  bool StartSession(const std::shared_ptr<TTcpConnection>& connection);
  void Refuse(TTcpConnection& connection);
  // Shuts the oldest Evictable connection down; false when there is none.
  bool EvictOldest();

  int fDefaultPort = 0;
  std::optional<TBinding> fBinding;
  std::string fLastError;
  std::atomic<bool> fStopping{false};
  std::atomic<int> fMaxConnections{64};
  std::atomic<int> fWriteTimeoutMs{60000};
  int fListenFd = -1;
  int fWakePipe[2] = {-1, -1};
  std::string fBoundIP;
  int fBoundPort = 0;
  std::thread fAcceptThread;
  mutable std::mutex fWorkersMutex;
  std::list<TWorker> fWorkers;
};

}  // namespace net
