#include "platform/net/tcpserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace net;

namespace {

constexpr int kWait = 10000;  // generous limit for anything that should happen promptly

// Echoes every line back with a prefix until "bye" or the end of the connection.
class EchoServer : public TTcpServer {
 public:
  EchoServer() : TTcpServer(nullptr) {}
  ~EchoServer() override { (void)SetActive(false); }
  std::atomic<int> sessionsEnded{0};

 protected:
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

}  // namespace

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
  EchoServer server;
  StartEcho(server);
  const int port = server.BoundPort();
  TTcpClient idle;
  ASSERT_TRUE(idle.Connect("127.0.0.1", port, kWait));
  ASSERT_TRUE(idle.WriteLn("hello"));
  EXPECT_EQ(Line(idle), "echo hello from 127.0.0.1");
  ASSERT_TRUE(server.SetActive(false));
  EXPECT_EQ(server.sessionsEnded, 1) << "the blocked session was woken and ended before SetActive returned";
  EXPECT_EQ(server.ConnectionCount(), 0);
  std::string line;
  EXPECT_EQ(idle.ReadLn(line, 64, kWait), TReadStatus::Closed);

  server.SetBinding({"127.0.0.1", port});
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
