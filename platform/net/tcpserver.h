// A TCP server with one listening binding and one thread per connection.
//
// SetActive(true) listens on the binding (127.0.0.1 and the default port when none was set) and
// starts the accepting thread; every accepted connection gets its own thread, which calls
// DoExecute once and closes the connection when it returns. SetActive(false) stops accepting,
// shuts every open connection down (so their sessions see the connection end) and waits for all
// threads; nothing of the server runs afterwards. Activation and bindings belong to one thread
// (the owner's); DoExecute runs on the connection threads, concurrently.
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
  // True while SetActive(false) is ending the sessions: a session that waits for something
  // other than its connection gives up.
  bool Stopping() const { return fStopping; }

 protected:
  // One connection's whole conversation, on its own thread. Exceptions are swallowed.
  virtual void DoExecute(TTcpConnection& connection) = 0;

 private:
  struct TWorker {
    std::shared_ptr<TTcpConnection> connection;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void ReapFinished();

  int fDefaultPort = 0;
  std::optional<TBinding> fBinding;
  std::string fLastError;
  std::atomic<bool> fStopping{false};
  int fListenFd = -1;
  int fWakePipe[2] = {-1, -1};
  std::string fBoundIP;
  int fBoundPort = 0;
  std::thread fAcceptThread;
  mutable std::mutex fWorkersMutex;
  std::list<TWorker> fWorkers;
};

}  // namespace net
