#include "platform/net/tcpserver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

using namespace net;

namespace {

constexpr int kWait = 10000;  // generous limit for anything that should happen promptly

// Echoes every line back with a prefix until "bye" or the end of the connection.
class EchoServer : public TTcpServer {
 public:
  EchoServer() : TTcpServer(nullptr) {}
  ~EchoServer() override { (void)SetActive(false); }
  std::atomic<int> sessionsEnded{0};
  std::atomic<int> problems{0};
  std::string busy;

 protected:
  std::string BusyReply() const override { return busy; }
  void DoProblem(const std::string&) override { ++problems; }
  void DoExecute(TTcpConnection& c) override {
    std::string line;
    while (c.ReadLn(line, 64, -1) == TReadStatus::Ok && line != "bye")
      if (!c.WriteLn("echo " + line + " from " + c.PeerIP())) break;
    ++sessionsEnded;
  }
};

EchoServer* StartEcho(EchoServer& s) {
  s.SetBinding({"127.0.0.1", 0});
  EXPECT_TRUE(s.SetActive(true)) << s.LastError();
  return &s;
}

std::string Line(TTcpClient& c) {
  std::string line;
  EXPECT_EQ(c.ReadLn(line, 1024, kWait), TReadStatus::Ok);
  return line;
}

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < kWait / 10; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) { return ::write(fd, data, size) == static_cast<ssize_t>(size); }

struct TStarvedReport {
  long cpuMs = -1;
  int problems = -1;
};

// Runs in a child process, so the lowered descriptor limit stays there: a server whose process
// has no descriptor left sends its port up, waits for the go, measures the CPU time the process
// uses in 2 s, frees the descriptors, reports, and runs until told to stop.
int RunStarvedServer(int up, int down) {
  EchoServer server;
  server.SetBinding({"127.0.0.1", 0});
  if (!server.SetActive(true)) return 2;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
  std::vector<int> spare;
  spare.reserve(limit.rlim_cur);
  for (int fd; (fd = ::dup(up)) >= 0;) spare.push_back(fd);
  if (errno != EMFILE) return 4;
  const int port = server.BoundPort();
  char go = 0;
  if (!WriteAll(up, &port, sizeof port) || !ReadAll(down, &go, 1)) return 5;
  timespec before{}, after{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  for (int fd : spare) ::close(fd);
  TStarvedReport report;
  report.cpuMs = (after.tv_sec - before.tv_sec) * 1000L + (after.tv_nsec - before.tv_nsec) / 1000000L;
  report.problems = server.problems;
  if (!WriteAll(up, &report, sizeof report) || !ReadAll(down, &go, 1)) return 6;
  (void)server.SetActive(false);
  return 0;
}

// The child process of a test: killed and reaped when the test ends early.
struct TChild {
  pid_t pid = -1;
  int up = -1, down = -1;
  ~TChild() {
    if (down >= 0) ::close(down);
    if (up >= 0) ::close(up);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // The child's exit code once it was told to stop; -1 when it did not exit normally.
  int Finish() {
    const char stop = 's';
    (void)WriteAll(down, &stop, 1);
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, 0);
    pid = -1;
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

}  // namespace

TEST(TcpServerTest, OutOfDescriptorsTheServerWaitsQuietlyAndServesOnceTheyFree) {
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  TChild child;
  child.pid = ::fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    ::_exit(RunStarvedServer(up[1], down[0]));
  }
  ::close(up[1]);
  ::close(down[0]);
  child.up = up[0];
  child.down = down[1];

  int port = 0;
  ASSERT_TRUE(ReadAll(child.up, &port, sizeof port)) << "the child could not set up its server";
  std::vector<std::unique_ptr<TTcpClient>> clients;
  for (int i = 0; i < 20; ++i) {
    clients.push_back(std::make_unique<TTcpClient>());
    ASSERT_TRUE(clients.back()->Connect("127.0.0.1", port, kWait)) << clients.back()->LastError();
  }
  const char go = 'g';
  ASSERT_TRUE(WriteAll(child.down, &go, 1));
  TStarvedReport report;
  ASSERT_TRUE(ReadAll(child.up, &report, sizeof report));
  std::cout << "CPU time of the starved server in 2 s: " << report.cpuMs << " ms\n";
  RecordProperty("StarvedCpuMs", static_cast<int>(report.cpuMs));
  EXPECT_LT(report.cpuMs, 500);
  EXPECT_EQ(report.problems, 1) << "reported once, not once per attempt";

  for (size_t i = 0; i < clients.size(); ++i) {
    ASSERT_TRUE(clients[i]->WriteLn("client " + std::to_string(i)));
    EXPECT_EQ(Line(*clients[i]), "echo client " + std::to_string(i) + " from 127.0.0.1")
        << "pending connections are served once descriptors are free";
  }
  EXPECT_EQ(child.Finish(), 0);
}

TEST(TcpServerTest, ConnectionsBeyondTheCapGetTheBusyReplyUntilASessionEnds) {
  EchoServer server;
  server.busy = "busy now";
  server.SetMaxConnections(2);
  StartEcho(server);
  const int port = server.BoundPort();
  TTcpClient a, b;
  ASSERT_TRUE(a.Connect("127.0.0.1", port, kWait));
  ASSERT_TRUE(b.Connect("127.0.0.1", port, kWait));
  ASSERT_TRUE(a.WriteLn("a") && b.WriteLn("b"));
  EXPECT_EQ(Line(a), "echo a from 127.0.0.1");
  EXPECT_EQ(Line(b), "echo b from 127.0.0.1");
  for (int i = 0; i < 3; ++i) {
    TTcpClient refused;
    ASSERT_TRUE(refused.Connect("127.0.0.1", port, kWait));
    EXPECT_EQ(Line(refused), "busy now");
    std::string line;
    EXPECT_EQ(refused.ReadLn(line, 64, kWait), TReadStatus::Closed);
  }
  EXPECT_EQ(server.problems, 1) << "the cap is reported once while it lasts";
  ASSERT_TRUE(b.WriteLn("still here"));
  EXPECT_EQ(Line(b), "echo still here from 127.0.0.1");

  ASSERT_TRUE(a.WriteLn("bye"));
  ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
  TTcpClient c;
  ASSERT_TRUE(c.Connect("127.0.0.1", port, kWait));
  ASSERT_TRUE(c.WriteLn("c"));
  EXPECT_EQ(Line(c), "echo c from 127.0.0.1") << "a freed place is taken again";
  EXPECT_EQ(server.sessionsEnded, 1) << "refused connections run no session";
}

TEST(TcpServerTest, ServesSeveralClientsAtOnceEachOnItsOwnThread) {
  EchoServer server;
  StartEcho(server);
  ASSERT_GT(server.BoundPort(), 0);
  TTcpClient a, b;
  ASSERT_TRUE(a.Connect("127.0.0.1", server.BoundPort(), kWait)) << a.LastError();
  ASSERT_TRUE(b.Connect("127.0.0.1", server.BoundPort(), kWait)) << b.LastError();
  ASSERT_TRUE(b.WriteLn("second"));
  ASSERT_TRUE(a.WriteLn("first"));
  EXPECT_EQ(Line(b), "echo second from 127.0.0.1");
  EXPECT_EQ(Line(a), "echo first from 127.0.0.1");
  ASSERT_TRUE(a.WriteLn("bye"));
  std::string rest;
  EXPECT_EQ(a.ReadLn(rest, 64, kWait), TReadStatus::Closed) << "the server closes after DoExecute returns";
}

TEST(TcpServerTest, StoppingEndsOpenSessionsAndAllowsRebinding) {
  // A loopback address of this test's own, so no test running beside it can take the port
  // between the stop and the rebind.
  const unsigned id = static_cast<unsigned>(getpid());
  const std::string address = "127." + std::to_string(1 + id % 250) + "." + std::to_string((id >> 8) % 256) +
                              "." + std::to_string(2 + (id >> 16) % 250);
  EchoServer server;
  server.SetBinding({address, 0});
  ASSERT_TRUE(server.SetActive(true)) << server.LastError();
  const int port = server.BoundPort();
  TTcpClient idle;
  ASSERT_TRUE(idle.Connect(address, port, kWait));
  ASSERT_TRUE(idle.WriteLn("hello"));
  EXPECT_EQ(Line(idle).rfind("echo hello from 127.", 0), 0u);
  ASSERT_TRUE(server.SetActive(false));
  EXPECT_EQ(server.sessionsEnded, 1) << "the blocked session was woken and ended before SetActive returned";
  EXPECT_EQ(server.ConnectionCount(), 0);
  std::string line;
  EXPECT_EQ(idle.ReadLn(line, 64, kWait), TReadStatus::Closed);

  server.SetBinding({address, port});
  ASSERT_TRUE(server.SetActive(true)) << server.LastError();
  EXPECT_EQ(server.BoundPort(), port);
}

TEST(TcpServerTest, ListensOnLoopbackUnlessToldOtherwiseAndReportsBindFailures) {
  EchoServer server;
  server.SetDefaultPort(0);
  ASSERT_TRUE(server.SetActive(true));
  EXPECT_EQ(server.BoundIP(), "127.0.0.1");

  EchoServer clash;
  clash.SetBinding({"127.0.0.1", server.BoundPort()});
  EXPECT_FALSE(clash.SetActive(true));
  EXPECT_NE(clash.LastError().find("127.0.0.1"), std::string::npos);

  EchoServer bad;
  bad.SetBinding({"not-an-address", 0});
  EXPECT_FALSE(bad.SetActive(true));
  EXPECT_FALSE(bad.Active());
}

TEST(LineSocketTest, LinesArriveWholeWhateverTheSplitOfTheBytes) {
  EchoServer server;
  StartEcho(server);
  const std::string input = "USER bob\r\nPASS x y\nNOOP\r\n";
  for (size_t chunk = 1; chunk <= input.size(); ++chunk) {
    TTcpClient c;
    ASSERT_TRUE(c.Connect("127.0.0.1", server.BoundPort(), kWait));
    for (size_t i = 0; i < input.size(); i += chunk) ASSERT_TRUE(c.Write(input.substr(i, chunk)));
    EXPECT_EQ(Line(c), "echo USER bob from 127.0.0.1") << "chunk " << chunk;
    EXPECT_EQ(Line(c), "echo PASS x y from 127.0.0.1") << "chunk " << chunk;
    EXPECT_EQ(Line(c), "echo NOOP from 127.0.0.1") << "chunk " << chunk;
  }
}

TEST(LineSocketTest, OverlongLinesAndSilenceAreReported) {
  EchoServer server;
  StartEcho(server);
  TTcpClient c;
  ASSERT_TRUE(c.Connect("127.0.0.1", server.BoundPort(), kWait));
  std::string line;
  EXPECT_EQ(c.ReadLn(line, 64, 20), TReadStatus::Timeout) << "nothing was sent yet";
  ASSERT_TRUE(c.WriteLn(std::string(65, 'x')));
  // The server's limit is 64: its read fails and it ends the session.
  EXPECT_EQ(c.ReadLn(line, 64, kWait), TReadStatus::Closed);

  TTcpClient d;
  ASSERT_TRUE(d.Connect("127.0.0.1", server.BoundPort(), kWait));
  ASSERT_TRUE(d.WriteLn(std::string(40, 'y')));
  EXPECT_EQ(d.ReadLn(line, 10, kWait), TReadStatus::TooLong);
}

TEST(TcpClientTest, ConnectFailuresSayWhy) {
  EchoServer server;
  StartEcho(server);
  const int port = server.BoundPort();
  ASSERT_TRUE(server.SetActive(false));
  TTcpClient c;
  EXPECT_FALSE(c.Connect("127.0.0.1", port, kWait));
  EXPECT_FALSE(c.LastError().empty());
  EXPECT_FALSE(c.Connected());
  EXPECT_FALSE(c.WriteLn("nobody listens"));
}
