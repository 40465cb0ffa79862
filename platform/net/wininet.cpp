#include "platform/net/wininet.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/net/pop3client.h"
#include "platform/net/socket.h"
#include "platform/vcl/inifiles.h"

extern char** environ;

namespace net {

namespace {
std::atomic<int> gCheckTimeout{5000};
std::atomic<int> gDialTimeout{120000};
std::mutex gAutodialMutex;
HRASCONN gAutodialled = 0;

// host and port of "scheme://host:port/path", "host:port" or "host"; port 80 unless named.
bool SplitUrl(std::string url, std::string& host, int& port) {
  port = 80;
  if (const size_t s = url.find("://"); s != std::string::npos) url.erase(0, s + 3);
  if (const size_t p = url.find_first_of("/?#"); p != std::string::npos) url.erase(p);
  if (const size_t at = url.rfind('@'); at != std::string::npos) url.erase(0, at + 1);
  if (!url.empty() && url[0] == '[') {
    const size_t close = url.find(']');
    if (close == std::string::npos) return false;
    host = url.substr(1, close - 1);
    url.erase(0, close + 1);
    if (!url.empty() && url[0] != ':') return false;
  } else {
    const size_t colon = url.find(':');
    host = url.substr(0, colon);
    url.erase(0, colon == std::string::npos ? url.size() : colon);
  }
  if (!url.empty()) {
    port = ServicePort(url.substr(1));
    if (port == 0) return false;
  }
  return !host.empty();
}
}  // namespace

void SetConnectionCheckTimeout(int ms) { gCheckTimeout = ms; }
void SetDialCommandTimeout(int ms) { gDialTimeout = ms; }
int DialCommandTimeout() { return gDialTimeout; }

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool RunArgv(const std::vector<std::string>& argv, int timeoutMs) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid) break;
    if (r < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace net

BOOL InternetCheckConnectionA(LPCSTR url, DWORD, DWORD) {
  std::string host;
  int port = 0;
  if (!url || !net::SplitUrl(url, host, port)) return 0;
  net::TTcpClient probe;
  const bool ok = probe.Connect(host, port, net::gCheckTimeout);
  probe.Close();
  return ok ? 1 : 0;
}

DWORD InternetDial(HWND, LPCSTR connectoid, DWORD, DWORD_PTR* connection, DWORD) {
  HRASCONN handle = 0;
  const DWORD r = net::RasDialEntry(connectoid ? connectoid : "", &handle);
  if (connection) *connection = handle;
  return r;
}

DWORD InternetHangUp(DWORD_PTR connection, DWORD) {
  return RasHangUpA(static_cast<HRASCONN>(connection));
}

BOOL InternetAutodial(DWORD, HWND) {
  std::lock_guard<std::mutex> lock(net::gAutodialMutex);
  if (net::gAutodialled != 0 && !net::RasDialledEntry(net::gAutodialled).empty()) return 1;
  const vcl::TIniFile book(net::RasPhonebookPath());
  vcl::TStringList sections;
  book.ReadSections(sections);
  for (int i = 0; i < sections.Count(); ++i) {
    if (!book.ReadBool(sections[i], "Default", false)) continue;
    HRASCONN handle = 0;
    if (net::RasDialEntry(sections[i], &handle) != 0) return 0;
    net::gAutodialled = handle;
    return 1;
  }
  return 0;
}

BOOL InternetAutodialHangup(DWORD) {
  std::lock_guard<std::mutex> lock(net::gAutodialMutex);
  if (net::gAutodialled == 0) return 0;
  const DWORD r = RasHangUpA(net::gAutodialled);
  net::gAutodialled = 0;
  return r == 0 ? 1 : 0;
}
