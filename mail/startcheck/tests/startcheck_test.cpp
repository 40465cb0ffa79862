#include "mail/startcheck/startcheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mail/client/tests/peers.h"
#include "platform/net/wininet.h"
#include "testing/tempdir.h"

using namespace mail;

namespace {

// A network whose answers the test sets, logging every call.
class StartCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = StartCheckNet();
    StartCheckNet().CheckConnection = [this](const std::string& host) {
      calls.push_back("check " + host);
      return online;
    };
    StartCheckNet().LocalOnline = [this] {
      calls.push_back("local");
      return online;
    };
    StartCheckNet().Autodial = [this] {
      calls.push_back("dial");
      return dialWorks;
    };
    StartCheckNet().AutodialHangup = [this] { calls.push_back("hangup"); };
  }
  void TearDown() override {
    HangUpAutodial();
    StartCheckNet() = saved;
  }
  void Host(const std::string& value) {
    std::ofstream(dir.File("JNK.ini")) << "[StartCheck]\nHost=" << value << "\n";
  }
  std::string Folder() const { return dir.Path() + "/"; }
  TStartCheckNet saved;
  kvtest::TempDir dir;
  std::vector<std::string> calls;
  bool online = true;
  bool dialWorks = true;
};

TEST_F(StartCheckTest, OnlineNeitherDialsNorHangsUp) {
  Host("portal.example:8080");
  {
    TStartCheck check(Folder());
    EXPECT_FALSE(check.Dialled());
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"check portal.example:8080"}));
}

TEST_F(StartCheckTest, FailedCheckAndFailedDialStartSilentlyWithoutHangUp) {
  Host("portal.example");
  online = false;
  dialWorks = false;
  {
    TStartCheck check(Folder());
    EXPECT_FALSE(check.Dialled());
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"check portal.example", "dial"}));
}

TEST_F(StartCheckTest, DialledLineIsHungUpOnceAtTheEnd) {
  Host("portal.example");
  online = false;
  {
    TStartCheck check(Folder());
    EXPECT_TRUE(check.Dialled());
  }
  HangUpAutodial();  // nothing left to hang up
  EXPECT_EQ(calls, (std::vector<std::string>{"check portal.example", "dial", "hangup"}));
}

TEST_F(StartCheckTest, WithoutHostNoOutsideHostIsAsked) {
  {
    TStartCheck check(Folder());  // no JNK.ini at all
  }
  online = false;
  EXPECT_TRUE(EnsureInternetConnection(StartCheckHost(Folder())));
  EXPECT_EQ(calls, (std::vector<std::string>{"local", "local", "dial"}));
}

TEST_F(StartCheckTest, HostIsHandedOnVerbatim) {
  for (const std::string host : {"www.portal.example", "10.1.2.3:81", " spaced.example"}) {
    calls.clear();
    EnsureInternetConnection(host);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "check " + host);
  }
}

// The platform's check against real sockets: a listening web server is online, a closed port is not.
TEST(StartCheckTcp, WebServerOnLoopbackIsOnlineClosedPortIsNot) {
  kvtest::TempDir dir;
  const int port = mailtest::FreePort();
  mailtest::Process server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                            "--directory", dir.Path()},
                           dir.File("server.log")));
  ASSERT_TRUE(mailtest::WaitForPort(port, server));
  const TStartCheckNet net = DefaultStartCheckNet();
  EXPECT_TRUE(net.CheckConnection("127.0.0.1:" + std::to_string(port)));
  server.Stop();
  EXPECT_FALSE(net.CheckConnection("127.0.0.1:" + std::to_string(port)));
}

// The platform's calls end to end: a closed port dials the default phone-book entry, whose
// hang-up command runs at the end; a listening host dials nothing.
TEST(StartCheckPhonebook, ClosedHostDialsTheDefaultEntryAndHangsItUpAtTheEnd) {
  kvtest::TempDir dir;
  std::ofstream(dir.File("rasphone.pbk")) << "[Office]\r\nDialCommand=/usr/bin/touch " << dir.File("up")
                                          << "\r\nHangUpCommand=/usr/bin/touch " << dir.File("down") << "\r\nDefault=1\r\n";
  net::SetRasPhonebookPath(dir.File("rasphone.pbk"));
  const int closed = mailtest::FreePort();
  std::ofstream(dir.File("JNK.ini")) << "[StartCheck]\nHost=127.0.0.1:" << closed << "\n";
  {
    TStartCheck check(dir.Path() + "/");
    EXPECT_TRUE(check.Dialled());
    EXPECT_TRUE(std::filesystem::exists(dir.File("up")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("down")));
  }
  EXPECT_TRUE(std::filesystem::exists(dir.File("down")));

  std::filesystem::remove(dir.File("up"));
  std::filesystem::remove(dir.File("down"));
  const int port = mailtest::FreePort();
  mailtest::Process server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                            "--directory", dir.Path()},
                           dir.File("server.log")));
  ASSERT_TRUE(mailtest::WaitForPort(port, server));
  std::ofstream(dir.File("JNK.ini")) << "[StartCheck]\nHost=127.0.0.1:" << port << "\n";
  {
    TStartCheck check(dir.Path() + "/");
    EXPECT_FALSE(check.Dialled());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("up")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("down")));
  net::SetRasPhonebookPath("");
}

}  // namespace
