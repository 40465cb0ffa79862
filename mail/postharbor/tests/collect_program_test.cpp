// The program as a whole collecting from remote servers that, as RFC 1939 says, delete only at
// QUIT: stopped in the middle of a collection (SIGTERM, SIGINT, File > Exit) and started again,
// and working with a server whose replies for one message fail. What the user's mail program
// reads back from the local server is compared with what was delivered.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mail/client/tests/peers.h"
#include "mail/collector/localuser.h"
#include "mail/collector/tests/pop3peer.h"
#include "mail/postharbor/tests/postharborrun.h"
#include "platform/vcl/inifiles.h"
#include "platform/vcl/sysutils.h"
#include "testing/outsideprogram.h"
#include "testing/programrun.h"
#include "testing/tempdir.h"
#include "testing/xvfb.h"

using kvtest::TempDir;
using mailtest::CountOf;

namespace {

struct TRemote {
  std::string login, password;
  int port;
};

// bob collecting from the remote accounts in this order; dedavid.ini with the local server's
// port and runs back to back.
void WriteSettings(const TempDir& home, const std::vector<TRemote>& remotes, int localPort) {
  phtest::WriteLocalBob(home, localPort, [&](mail::TLocalUser& bob) {
    for (const TRemote& r : remotes) {
      mail::TAccount* a = bob.Accounts().AddItem();
      a->Server = "127.0.0.1";
      a->Port = r.port;
      a->Login = r.login;
      a->SetPassword(r.password);
      a->Connection = "LAN";
      a->Enabled = true;
    }
  });
  vcl::TIniFile(home / "dedavid.ini").WriteInteger("RorirUDO", "Interval", 0);
}

std::string Log(const TempDir& home) { return mailtest::ReadAll(home / "Logs/log.txt"); }

// Waits up to `limit` for the condition; true when it held.
template <class Condition>
bool WaitUntil(std::chrono::seconds limit, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The sha256 of every message the local server gives bob's mail program, one a line.
std::string ReadBack(const TempDir& home, int port) {
  const std::string script = home / "readback.py";
  EXPECT_TRUE(vcl::WriteFileAtomic(script, R"PY(
import hashlib, poplib, sys
p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=60)
p.user('bob'); p.pass_('local')
for i in range(1, p.stat()[0] + 1):
    print(hashlib.sha256(b''.join(l + b'\r\n' for l in p.retr(i)[1])).hexdigest())
p.quit()
)PY"));
  FILE* pipe = kvtest::Popen("timeout 120 python3 '" + script + "' " + std::to_string(port) + " 2>&1");
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  EXPECT_EQ(::pclose(pipe), 0) << out;
  return out;
}

std::string Sha256(const TempDir& home, const std::string& text) {
  const std::string file = home / "hashed";
  EXPECT_TRUE(vcl::WriteFileAtomic(file, text));
  FILE* pipe = kvtest::Popen("sha256sum '" + file + "'");
  char buf[65] = {};
  const size_t n = std::fread(buf, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(buf, n);
}

// Message k of an account, with CR LF line ends: sizes vary, some lines begin with a dot, every
// fiftieth is large.
std::string MakeMessage(const std::string& account, int k) {
  std::string m = "From: sender" + std::to_string(k) + "@example.org\r\nTo: " + account +
                  "@example.org\r\nSubject: message " + std::to_string(k) + " for " + account + "\r\nMessage-ID: <" +
                  std::to_string(k) + "." + account + "@example.org>\r\n\r\n";
  const int lines = 3 + k % 17 + (k % 50 == 7 ? 4000 : 0);
  for (int l = 0; l < lines; ++l) {
    if (l % 5 == 1) m += ".";
    m += "line " + std::to_string(l) + " of " + std::to_string(k) + std::string(static_cast<size_t>(l % 60), 'x') + "\r\n";
  }
  return m;
}

std::string Lf(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// How a collection is interrupted.
enum class TWay { Term, Interrupt, FileExit, TermWithoutDisplay };

struct TStopCase {
  TWay way;
  int stopAfter;  // messages stored when it comes
};

class PostharborCollectStop : public ::testing::TestWithParam<TStopCase> {};

std::string WayName(const ::testing::TestParamInfo<TStopCase>& info) {
  static const char* const kNames[] = {"Term", "Interrupt", "FileExit", "TermWithoutDisplay"};
  return kNames[static_cast<int>(info.param.way)];
}

void PrintTo(const TStopCase& c, std::ostream* out) {
  *out << "stopped after " << c.stopAfter << " messages";
}

}  // namespace

TEST_P(PostharborCollectStop, ACollectionStoppedAndStartedAgainStoresEveryMessageOnce) {
  const TStopCase c = GetParam();
  kvtest::XvfbServer server;
  std::string display;
  if (c.way != TWay::TermWithoutDisplay) {
    const std::string xvfb = kvtest::XvfbServer::FindProgram("Xvfb");
    const std::string xdotool = kvtest::XvfbServer::FindProgram("xdotool");
    if (xvfb.empty() || xdotool.empty()) {
      if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "Xvfb or xdotool is missing";
      GTEST_SKIP() << "Xvfb or xdotool is missing";
    }
    ASSERT_TRUE(server.Start(xvfb, "800x600x24"));
    display = server.Name();
  }

  TempDir home, remote;
  mailtest::Dovecot dovecot{remote.Path(), {{"bob", "remote"}}};
  ASSERT_TRUE(dovecot.Start()) << dovecot.Log();
  const std::string spool = home / "spool";
  std::filesystem::create_directories(spool);
  std::map<std::string, int> originals;  // sha256 of each delivered message
  for (int k = 0; k < 250; ++k) {
    const std::string first = MakeMessage("bob", k), second = MakeMessage("ann", k);
    dovecot.Deliver("bob", Lf(first));
    char name[16];
    std::snprintf(name, sizeof name, "m%04d", k);
    ASSERT_TRUE(vcl::WriteFileAtomic(spool + "/" + name, second));
    ++originals[Sha256(home, first)];
    ++originals[Sha256(home, second)];
  }
  ASSERT_EQ(originals.size(), 500u);
  mailtest::PythonPeer peer;
  ASSERT_TRUE(peer.Start(home.Path(), "pop3peer", mailtest::kPop3Peer, {spool, "uidl"}));
  const int local = mailtest::FreePort();
  WriteSettings(home, {{"bob", "remote", dovecot.Pop3Port()}, {"ann", "annpw", peer.Port()}}, local);
  const auto stored = [&home] { return static_cast<int>(vcl::FindFiles(home / "MailDB/bob/", "*.msg").size()); };
  const auto spoolLeft = [&spool] {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(spool), std::filesystem::directory_iterator()));
  };

  pid_t program = phtest::StartPostharbor(home, display);
  ASSERT_GT(program, 0);
  ASSERT_TRUE(WaitUntil(std::chrono::seconds(120), [&] { return stored() >= c.stopAfter; })) << Log(home);
  switch (c.way) {
    case TWay::Term:
    case TWay::TermWithoutDisplay:
      ::kill(program, SIGTERM);
      break;
    case TWay::Interrupt:
      ::kill(program, SIGINT);
      break;
    case TWay::FileExit: {
      // A click into the window gives it the keyboard; the menu is a new window without a name.
      const std::string window = kvtest::WaitForWindow(display, "--onlyvisible --name Postharbor");
      ASSERT_FALSE(window.empty());
      kvtest::RunX(display, "xdotool mousemove --window " + window + " 100 100 click 1");
      const std::string unnamed = kvtest::RunX(display, "xdotool search --onlyvisible --name '^$'");
      kvtest::RunX(display, "xdotool key alt+f");
      EXPECT_TRUE(WaitUntil(std::chrono::seconds(10), [&] {
        return kvtest::RunX(display, "xdotool search --onlyvisible --name '^$'") != unnamed;
      })) << "the File menu did not open";
      kvtest::RunX(display, "xdotool key x");
      break;
    }
  }
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_EQ(kvtest::WaitForEnd(program, std::chrono::seconds(20)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
  std::string log = Log(home);
  EXPECT_TRUE(log.ends_with("Mail collector terminated due TERM signal\r\n")) << log;
  EXPECT_EQ(CountOf(log, "Collecting mail stopped"), 1) << log;
  EXPECT_EQ(CountOf(log, "[Error]  "), 0) << log;
  // The stop came in the middle, and the conversation ended with QUIT: what was stored is gone
  // from its server.
  const int first = stored();
  EXPECT_LT(first, 500);
  EXPECT_EQ(dovecot.MessageCount("bob") + spoolLeft() + first, 500) << dovecot.Log() << peer.Log();

  program = phtest::StartPostharbor(home, display);
  ASSERT_GT(program, 0);
  ASSERT_TRUE(WaitUntil(std::chrono::seconds(180), [&] {
    return dovecot.MessageCount("bob") == 0 && spoolLeft() == 0 && CountOf(Log(home), "Collecting mail complete") >= 1;
  })) << Log(home);
  const std::string hashes = ReadBack(home, local);
  ::kill(program, SIGTERM);
  EXPECT_EQ(kvtest::WaitForEnd(program, std::chrono::seconds(20)), 0);

  std::map<std::string, int> got;
  for (size_t at = 0; at < hashes.size();) {
    const size_t end = std::min(hashes.find('\n', at), hashes.size());
    ++got[hashes.substr(at, end - at)];
    at = end + 1;
  }
  EXPECT_EQ(got, originals) << "each message once, byte for byte";
  EXPECT_EQ(stored(), 500);
  log = Log(home);
  EXPECT_EQ(CountOf(log, "[Error]  "), 0) << log;
}

INSTANTIATE_TEST_SUITE_P(Ways, PostharborCollectStop,
                         ::testing::Values(TStopCase{TWay::Term, 60}, TStopCase{TWay::Interrupt, 310},
                                           TStopCase{TWay::FileExit, 60}, TStopCase{TWay::TermWithoutDisplay, 310}),
                         WayName);

namespace {

struct TFaultCase {
  const char* fault;
  const char* command;
};

class PostharborCollectFault : public ::testing::TestWithParam<TFaultCase> {};

void PrintTo(const TFaultCase& c, std::ostream* out) { *out << c.fault << " " << c.command; }

}  // namespace

TEST_P(PostharborCollectFault, AMessageWhoseReplyFailsStaysOnTheServerAndTheOthersArriveOnce) {
  const TFaultCase c = GetParam();
  const std::string xvfb = kvtest::XvfbServer::FindProgram("Xvfb");
  if (xvfb.empty()) {
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "Xvfb is missing";
    GTEST_SKIP() << "Xvfb is missing";
  }
  kvtest::XvfbServer server;
  ASSERT_TRUE(server.Start(xvfb, "800x600x24"));
  TempDir home;
  const std::string spool = home / "spool";
  std::filesystem::create_directories(spool);
  const std::vector<std::string> messages = {MakeMessage("ann", 1), MakeMessage("ann", 2), MakeMessage("ann", 3)};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(vcl::WriteFileAtomic(spool + "/m" + std::to_string(i + 1), messages[i]));
  mailtest::PythonPeer peer;
  ASSERT_TRUE(peer.Start(home.Path(), "pop3peer", mailtest::kPop3Peer, {spool, "uidl", c.fault, c.command, "m2"}));
  const int local = mailtest::FreePort();
  WriteSettings(home, {{"ann", "annpw", peer.Port()}}, local);

  const pid_t program = phtest::StartPostharbor(home, server.Name());
  ASSERT_GT(program, 0);
  // A stalled reply waits out the program's reply time, in the first run and once more.
  ASSERT_TRUE(WaitUntil(std::chrono::seconds(240), [&] { return CountOf(Log(home), "Collecting mail complete") >= 3; }))
      << Log(home);
  const std::string hashes = ReadBack(home, local);
  ::kill(program, SIGTERM);
  EXPECT_EQ(kvtest::WaitForEnd(program, std::chrono::seconds(20)), 0);

  EXPECT_EQ(hashes, Sha256(home, messages[0]) + "\n" + Sha256(home, messages[2]) + "\n");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(spool)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"m2"}) << peer.Log();
  const std::string log = Log(home);
  EXPECT_EQ(CountOf(log, "left on server: "), 1) << log;
  EXPECT_EQ(CountOf(log, "[Error]  "), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Faults, PostharborCollectFault,
                         ::testing::Values(TFaultCase{"err", "RETR"}, TFaultCase{"broken", "RETR"},
                                           TFaultCase{"stall", "RETR"}, TFaultCase{"close", "RETR"}),
                         [](const ::testing::TestParamInfo<TFaultCase>& info) {
                           return std::string(info.param.fault) + info.param.command;
                         });
