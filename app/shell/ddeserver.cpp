#include "app/shell/ddeserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/transportflags.h"
#include "platform/ui/app.h"
#include "platform/ui/wnd.h"
#include "platform/win/profile.h"

namespace {

constexpr const char* kSocketName = "ZARVO Start 1.0";
constexpr const char* kItemList = "Topics\tSysItems\tFormats\tTopicItemList\tPlaying\tReturnMessage\tStatus";
constexpr UINT kWorkMessage = WM_APP + 1;  // on the server's own window
constexpr std::size_t kReturnMessageSize = 64;
constexpr std::size_t kMaxClients = 32;
constexpr int kSendTimeoutSeconds = 5;
constexpr int kClientTimeoutSeconds = 20;

bool EqualNoCase(const std::string& a, const char* b) { return a.size() == std::strlen(b) && ::strcasecmp(a.c_str(), b) == 0; }

// A transaction handed from the socket thread to the user-interface thread.
struct Pending {
  std::string request;
  std::string reply;
  bool done = false;
};

struct Client {
  int fd;
  kv::dde::FrameReader reader;
  bool conversing = false;  // the topic was accepted
  // The transaction on the user-interface thread; the client's later frames wait for its reply.
  std::shared_ptr<Pending> waiting;
};

DdeServerHooks& InstalledHooks() {
  static DdeServerHooks hooks;
  return hooks;
}

DdeServerHooks WithDefaults(DdeServerHooks h) {
  if (!h.isPlaying) h.isPlaying = [] { return g_bPlaying != FALSE; };
  if (!h.isScriptRunning) h.isScriptRunning = [] { return false; };
  if (!h.hasActiveDocument) h.hasActiveDocument = [] { return false; };
  if (!h.runScript) h.runScript = [](const std::string&, char*, std::size_t) { return false; };
  if (!h.invoke) h.invoke = [](const std::string&) { return std::string("NOTPROCESSED"); };
  if (!h.mainWindow) h.mainWindow = []() -> HWND {
      CWnd* main = AfxGetMainWnd();
      return main ? main->GetSafeHwnd() : nullptr;
    };
  if (!h.bringToFront) {
    auto mainWindow = h.mainWindow;
    h.bringToFront = [mainWindow] {
      HWND w = mainWindow();
      if (!w || !IsWindow(w)) return;
      if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
      SetForegroundWindow(w);
    };
  }
  return h;
}

LRESULT CALLBACK ServerWindowProc(HWND h, UINT m, WPARAM w, LPARAM l);

class Server {
 public:
  DdeServerHooks hooks;
  std::string path;
  bool executeEnabled = true;
  int listenFd = -1;
  int wake[2] = {-1, -1};
  // A byte for each transaction the user-interface thread finished.
  int done[2] = {-1, -1};
  HWND window = nullptr;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::deque<std::shared_ptr<Pending>> queue;
  char returnMessage[kReturnMessageSize] = {};

  // User-interface thread: every transaction queued so far.
  void RunQueued() {
    for (;;) {
      std::shared_ptr<Pending> next;
      {
        std::lock_guard lock(mutex);
        if (queue.empty()) return;
        next = queue.front();
        queue.pop_front();
      }
      std::string reply = Transact(next->request);
      {
        std::lock_guard lock(mutex);
        next->reply = std::move(reply);
        next->done = true;
      }
      const char byte = 1;
      (void)!::write(done[1], &byte, 1);
    }
  }

  std::string Transact(const std::string& frame) {
    const std::size_t space = frame.find(' ');
    const std::string verb = frame.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : frame.substr(space + 1);
    if (verb == "REQUEST") return Request(arg);
    if (verb == "EXECUTE") return Execute(arg);
    if (verb == "ACTIVATE" && arg.empty()) {
      hooks.bringToFront();
      return "ACK";
    }
    if (verb == "OPEN") return Open(arg);
    // Methods change the project like scripts do: the same switch turns both off.
    if (verb == "INVOKE") return executeEnabled && hooks.hasActiveDocument() ? hooks.invoke(arg) : "NOTPROCESSED";
    return "NOTPROCESSED";
  }

  std::string Request(const std::string& item) {
    using Answer = std::string (*)(Server&);
    static constexpr std::pair<const char*, Answer> kItems[] = {
        {"Status", [](Server& s) -> std::string { return s.hooks.isScriptRunning() ? "Busy" : "Ready"; }},
        {"Playing", [](Server& s) -> std::string { return s.hooks.isPlaying() ? "Yes" : "No"; }},
        {"ReturnMessage", [](Server& s) -> std::string { return s.returnMessage; }},
        {"Topics", [](Server&) -> std::string { return "System"; }},
        {"SysItems", [](Server&) -> std::string { return kItemList; }},
        {"Formats", [](Server&) -> std::string { return "TEXT"; }},
        {"TopicItemList", [](Server&) -> std::string { return kItemList; }},
    };
    for (const auto& [name, answer] : kItems) {
      if (!EqualNoCase(item, name)) continue;
      std::string text = answer(*this);
      text.push_back('\0');
      return text;
    }
    return {};  // no data
  }

  std::string Execute(const std::string& data) {
    if (!executeEnabled || data.empty() || !hooks.hasActiveDocument()) return "NOTPROCESSED";
    std::memset(returnMessage, 0, sizeof returnMessage);
    if (hooks.isScriptRunning()) return "BUSY";
    const std::string text(data.c_str());  // up to the first zero
    const bool ok = hooks.runScript(text, returnMessage, sizeof returnMessage);
    returnMessage[sizeof returnMessage - 1] = '\0';
    return ok ? "ACK" : "BUSY";
  }

  std::string Open(const std::string& arg) {
    const std::string file(arg.c_str());
    HWND main = hooks.mainWindow();
    if (file.empty() || !main || !IsWindow(main)) return "NOTPROCESSED";
    // The receiver owns the copy, so the path outlives this connection.
    auto* owned = new std::string(file);
    if (!PostMessageA(main, WM_KV_OPENFILE, 0, reinterpret_cast<LPARAM>(owned))) {
      delete owned;
      return "NOTPROCESSED";
    }
    return "ACK";
  }

  // Socket thread: hands `request` to the user-interface thread without waiting, so that other
  // clients are answered while it runs (a script waiting in a box); false when that fails.
  bool OnUiThread(Client& c, const std::string& request) {
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    {
      std::lock_guard lock(mutex);
      queue.push_back(pending);
    }
    c.waiting = pending;
    return PostMessageA(window, kWorkMessage, 0, 0) != FALSE;
  }

  // Socket thread: false when the connection is to end.
  bool OnFrame(Client& c, const std::string& payload) {
    if (!c.conversing) {
      if (!EqualNoCase(payload, "System")) return false;
      c.conversing = true;
      return kv::dde::WriteFrame(c.fd, "ACK");
    }
    return OnUiThread(c, payload);
  }

  // Socket thread: the frames that came in while the client waited, up to its next transaction.
  bool Drain(Client& c) {
    while (!c.waiting) {
      std::optional<std::string> payload = c.reader.Next();
      if (!payload) break;
      if (!OnFrame(c, *payload)) return false;
    }
    return !c.reader.Refused();
  }

  // Socket thread: sends the replies that are ready; false for a client whose connection ends.
  bool Answer(Client& c) {
    std::string reply;
    {
      std::lock_guard lock(mutex);
      if (!c.waiting || !c.waiting->done) return true;
      reply = std::move(c.waiting->reply);
    }
    c.waiting.reset();
    return kv::dde::WriteFrame(c.fd, reply) && Drain(c);
  }

  // Socket thread: false when the connection is to end.
  bool OnReadable(Client& c) {
    char chunk[4096];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN);
    if (!c.reader.Feed(chunk, static_cast<std::size_t>(n))) return false;
    return Drain(c);
  }

  void Accept(std::vector<Client>& clients) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid() ||
        clients.size() >= kMaxClients) {
      ::close(fd);
      return;
    }
    // Replies go out whole: the socket blocks for writing (reading is polled), but a peer that
    // reads nothing cannot hold the server, nor its stop, for longer than the timeout.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    clients.push_back({fd, {}, false, nullptr});
  }

  void Loop() {
    std::vector<Client> clients;
    while (!stopping.load()) {
      std::vector<pollfd> fds{{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}, {done[0], POLLIN, 0}};
      constexpr std::size_t kFirstClient = 3;
      // A client whose transaction runs is not read until its reply went out.
      for (const Client& c : clients) fds.push_back({c.fd, static_cast<short>(c.waiting ? 0 : POLLIN), 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      if (fds[2].revents & POLLIN) {
        char bytes[64];
        (void)!::read(done[0], bytes, sizeof bytes);
      }
      // Clients first: a new one is not in `fds` yet.
      for (std::size_t i = clients.size(); i-- > 0;) {
        const short events = fds[i + kFirstClient].revents;
        bool keep = Answer(clients[i]);
        // Readable or hung up: the read tells which. A waiting client that hung up is let go; its
        // transaction still runs.
        if (keep && clients[i].waiting) keep = (events & (POLLHUP | POLLERR)) == 0;
        if (keep && events != 0 && !clients[i].waiting) keep = (events & POLLIN) && OnReadable(clients[i]);
        if (keep) continue;
        ::close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (fds[0].revents & POLLIN) Accept(clients);
    }
    for (const Client& c : clients) ::close(c.fd);
  }
};

Server* g_server = nullptr;

LRESULT CALLBACK ServerWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kWorkMessage) {
    if (g_server && g_server->window == h) g_server->RunQueued();
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

bool RegisterServerClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ServerWindowProc;
    wc.lpszClassName = "KvDdeServer";
    return RegisterClassA(&wc) != 0;
  }();
  return registered;
}

sockaddr_un AddressOf(const std::string& path, bool& fits) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  fits = !path.empty() && path.size() < sizeof a.sun_path;
  if (fits) std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// Clears the way for a new socket: false while a server answers there or when the path holds
// something that is not this user's socket.
bool ClearStaleSocket(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
  bool fits = false;
  sockaddr_un a = AddressOf(path, fits);
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(probe);
  return !live && ::unlink(path.c_str()) == 0;
}

}  // namespace

void SetDdeServerHooks(DdeServerHooks hooks) { InstalledHooks() = std::move(hooks); }

std::string DdeSocketPath() {
  const std::string folder = kv::dde::RuntimeFolder();
  return folder.empty() ? std::string() : folder + "/" + kSocketName;
}

bool StartDdeServer(const std::string& requested) {
  if (g_server) return true;
  const std::string path = requested.empty() ? DdeSocketPath() : requested;
  bool fits = false;
  sockaddr_un address = AddressOf(path, fits);
  if (!fits || !RegisterServerClass() || !ClearStaleSocket(path)) return false;

  auto server = std::make_unique<Server>();
  server->hooks = WithDefaults(InstalledHooks());
  server->path = path;
  server->executeEnabled = GetPrivateProfileIntA("WINKORV", "DdeServer", 1, "KORVANTA.INI") != 0;
  server->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server->listenFd < 0) return false;
  auto fail = [&] {
    ::close(server->listenFd);
    for (int fd : server->wake)
      if (fd >= 0) ::close(fd);
    for (int fd : server->done)
      if (fd >= 0) ::close(fd);
    return false;
  };
  if (::bind(server->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail();
  // Nobody can connect before listen, so the mode is set before anyone can.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(server->listenFd, 8) != 0 || ::pipe2(server->wake, O_CLOEXEC) != 0 ||
      ::pipe2(server->done, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::unlink(path.c_str());
    return fail();
  }
  server->window = CreateWindowExA(0, "KvDdeServer", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!server->window) {
    ::unlink(path.c_str());
    return fail();
  }
  g_server = server.release();
  g_server->thread = std::thread([s = g_server] { s->Loop(); });
  return true;
}

void StopDdeServer() {
  if (!g_server) return;
  Server* s = g_server;
  {
    std::lock_guard lock(s->mutex);
    s->stopping = true;
    s->queue.clear();
  }
  const char byte = 1;
  (void)!::write(s->wake[1], &byte, 1);
  if (s->thread.joinable()) s->thread.join();
  g_server = nullptr;
  DestroyWindow(s->window);
  ::close(s->listenFd);
  ::close(s->wake[0]);
  ::close(s->wake[1]);
  ::close(s->done[0]);
  ::close(s->done[1]);
  ::unlink(s->path.c_str());
  delete s;
}

std::unique_ptr<std::string> TakeOpenPath(LPARAM lParam) {
  return std::unique_ptr<std::string>(reinterpret_cast<std::string*>(lParam));
}

namespace kv::dde {

namespace {
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
bool ReadAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

bool FrameReader::Feed(const char* data, std::size_t size) {
  if (bad_) return false;
  buffer_.append(data, size);
  // A length too large is refused before its bytes arrive.
  if (buffer_.size() >= 4 && LengthOf(buffer_.data()) > kMaxFrame) bad_ = true;
  return !bad_;
}

std::optional<std::string> FrameReader::Next() {
  if (bad_ || buffer_.size() < 4) return std::nullopt;
  const std::size_t length = LengthOf(buffer_.data());
  if (buffer_.size() < 4 + length) return std::nullopt;
  std::string payload = buffer_.substr(4, length);
  buffer_.erase(0, 4 + length);
  if (buffer_.size() >= 4 && LengthOf(buffer_.data()) > kMaxFrame) bad_ = true;
  return payload;
}

std::size_t LengthOf(const char* head) {
  const auto* b = reinterpret_cast<const unsigned char*>(head);
  return (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
}

bool WriteFrame(int fd, const std::string& payload) {
  if (payload.size() > kMaxFrame) return false;
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
  frame += payload;
  return WriteAll(fd, frame.data(), frame.size());
}

std::optional<std::string> ReadFrame(int fd) {
  char head[4];
  if (!ReadAll(fd, head, 4)) return std::nullopt;
  const std::size_t length = LengthOf(head);
  if (length > kMaxFrame) return std::nullopt;
  std::string payload(length, '\0');
  if (!ReadAll(fd, payload.data(), length)) return std::nullopt;
  return payload;
}

int Connect(const std::string& path, const std::string& topic) {
  bool fits = false;
  sockaddr_un a = AddressOf(path, fits);
  if (!fits) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A program that hangs must not hang the one asking it.
  const timeval timeout{kClientTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !WriteFrame(fd, topic) || ReadFrame(fd) != "ACK") {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return runtime;
  const std::string folder = "/tmp/korvanta-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return folder;
}

bool HandOff(const std::string& path, const std::string& file) {
  const int fd = Connect(path);
  if (fd < 0) return false;
  bool ok = WriteFrame(fd, "ACTIVATE") && ReadFrame(fd) == "ACK";
  if (ok && !file.empty()) {
    // The running program has another working folder.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    ok = !ec && WriteFrame(fd, "OPEN " + absolute.string()) && ReadFrame(fd) == "ACK";
  }
  ::close(fd);
  return ok;
}

}  // namespace kv::dde
