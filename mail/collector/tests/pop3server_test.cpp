#include "mail/collector/pop3server.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <memory>

#include "mail/common/programfolder.h"
#include "platform/net/socket.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace mail;

namespace {

constexpr int kWait = 10000;  // generous limit for replies that should come at once

// Message 1 as a remote server sent it: lines that start with "." carry their transparency dot.
const char kDotted[] = "From: a@example.org\r\nSubject: dots\r\n\r\n..leading dot\r\n...two dots\r\n..\r\nend\r\n";
const char kPlain[] = "From: b@example.org\r\nSubject: plain\r\n\r\nbody 1\r\nbody 2\r\n";

class Client {
 public:
  // Connects and returns the greeting.
  std::string Open(int port) {
    EXPECT_TRUE(c_.Connect("127.0.0.1", port, kWait)) << c_.LastError();
    return Line();
  }
  std::string Line() {
    std::string line;
    EXPECT_EQ(c_.ReadLn(line, 65536, kWait), net::TReadStatus::Ok);
    return line;
  }
  std::string Cmd(const std::string& command) {
    EXPECT_TRUE(c_.WriteLn(command));
    return Line();
  }
  // The lines of a multi-line reply up to and including ".", each with its CR LF.
  std::string Body() {
    std::string all, line;
    do {
      line = Line();
      all += line + "\r\n";
    } while (line != "." && !::testing::Test::HasFailure());
    return all;
  }
  bool Closed() {
    std::string line;
    return c_.ReadLn(line, 65536, kWait) == net::TReadStatus::Closed;
  }
  void Drop() { c_.Close(); }
  net::TTcpClient& socket() { return c_; }

 private:
  net::TTcpClient c_;
};

class POP3ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.path());
    logger = std::make_unique<TLogger>(dir / "Logs");
    bob = users.AddItem();
    bob->SetMailbox("bob");
    bob->SetPassword("secret");
    bob->MailBox().SetFolder(dir / "MailDB/bob");
    bob->MailBox().LockTimeoutMs = kWait;
    ASSERT_TRUE(bob->MailBox().StoreMessage(kDotted, false));
    ASSERT_TRUE(bob->MailBox().StoreMessage(kPlain, false));
    TLocalUser* eve = users.AddItem();
    eve->SetMailbox("eve");
    eve->MailBox().SetFolder(dir / "MailDB/eve");
    server = std::make_unique<TPOP3Server>(nullptr, &users, logger.get());
    server->SetBinding("127.0.0.1", 0);
    ASSERT_TRUE(server->SetActive(true)) << server->LastError();
  }
  void TearDown() override {
    server.reset();
    SetProgramFolder("");
  }

  std::string File(int n) { return dir / ("MailDB/bob/" + MessageFileName(n)); }
  std::string Login(Client& c) {
    EXPECT_EQ(c.Open(server->BoundPort()), "+OK Ruze Zavevo v0.1b Ready");
    EXPECT_EQ(c.Cmd("USER bob"), "+OK Please enter password");
    return c.Cmd("PASS secret");
  }
  std::string Log() {
    std::string s;
    EXPECT_TRUE(vcl::ReadFileBytes(logger->LogPath(), s));
    return s;
  }
  const std::string total = std::to_string(sizeof kDotted - 1 + sizeof kPlain - 1);

  TempDir dir;
  std::unique_ptr<TLogger> logger;
  TLocalUsers users;
  TLocalUser* bob = nullptr;
  std::unique_ptr<TPOP3Server> server;
};

}  // namespace

TEST_F(POP3ServerTest, CommandsAreAllowedOnlyInTheirState) {
  Client c;
  EXPECT_EQ(c.Open(server->BoundPort()), "+OK Ruze Zavevo v0.1b Ready");
  EXPECT_EQ(c.Cmd("STAT"), "-ERR Unknown command");
  EXPECT_EQ(c.Cmd("PASS secret"), "-ERR Unknown command");
  EXPECT_EQ(c.Cmd("USERX bob"), "-ERR Unknown command");
  EXPECT_EQ(c.Cmd("NOOP"), "+OK");
  EXPECT_EQ(c.Cmd("user bob"), "+OK Please enter password");
  EXPECT_EQ(c.Cmd("USER bob"), "-ERR Unknown command");
  EXPECT_EQ(c.Cmd("pass secret"), "+OK bob has 2 messages (" + total + "b)");
  EXPECT_EQ(c.Cmd("USER bob"), "-ERR Unknown command");
  EXPECT_EQ(c.Cmd("noop"), "+OK");
  EXPECT_EQ(c.Cmd("QUIT"), "+OK Ruze Zavevo signed off");
  EXPECT_TRUE(c.Closed());
}

TEST_F(POP3ServerTest, EveryFailedLoginGetsTheSameReplyAndEndsTheSession) {
  const struct {
    const char* user;
    const char* pass;
  } cases[] = {{"USER bob", "PASS wrong"}, {"USER nobody", "PASS secret"}, {"USER eve", "PASS"},
               {"USER bob", "PASS"},       {"USER", "PASS secret"},        {"USER bob", "PASS Secret"}};
  for (const auto& k : cases) {
    Client c;
    c.Open(server->BoundPort());
    c.Cmd(k.user);
    EXPECT_EQ(c.Cmd(k.pass), "-ERR [AUTH] Incorrect password.") << k.user << " " << k.pass;
    EXPECT_EQ(c.Line(), "+OK Ruze Zavevo signed off");
    EXPECT_TRUE(c.Closed());
  }
}

TEST_F(POP3ServerTest, ListingsStatAndUniqueIds) {
  Client c;
  Login(c);
  const std::string s1 = std::to_string(sizeof kDotted - 1), s2 = std::to_string(sizeof kPlain - 1);
  EXPECT_EQ(c.Cmd("STAT"), "+OK 2 " + total);
  EXPECT_EQ(c.Cmd("LIST"), "+OK 2 " + total);
  EXPECT_EQ(c.Body(), "1 " + s1 + "\r\n2 " + s2 + "\r\n.\r\n");
  EXPECT_EQ(c.Cmd("LIST 2"), "+OK 2 " + s2);
  EXPECT_EQ(c.Cmd("LIST 0"), "+OK 2 " + total);
  c.Body();
  bob->MailBox().Scan();
  const std::string id1 = bob->MailBox().UniqueId(1), id2 = bob->MailBox().UniqueId(2);
  EXPECT_EQ(id1.substr(0, 17), "mf0000000001:msg:");
  EXPECT_EQ(c.Cmd("UIDL 1"), "+OK 1 " + id1);
  EXPECT_EQ(c.Cmd("UIDL"), "+OK 2 " + total);
  EXPECT_EQ(c.Body(), "1 " + id1 + "\r\n2 " + id2 + "\r\n.\r\n");
}

TEST_F(POP3ServerTest, MessageNumbersOutsideTheListingAreRefused) {
  Client c;
  Login(c);
  for (const char* command : {"RETR 0", "RETR 3", "RETR abc", "RETR", "RETR 1x", "DELE 0", "DELE 9", "TOP 0 0",
                              "TOP 3 1", "LIST -1", "LIST 3", "UIDL 3", "UIDL -1"})
    EXPECT_EQ(c.Cmd(command), "-ERR Index out of bounds") << command;
  EXPECT_EQ(c.Cmd("NOOP"), "+OK") << "the session goes on";
}

TEST_F(POP3ServerTest, RetrSendsTheStoredFileByteForByte) {
  Client c;
  Login(c);
  EXPECT_EQ(c.Cmd("RETR 1"), "+OK " + std::to_string(sizeof kDotted - 1) + " octets");
  EXPECT_EQ(c.Body(), std::string(kDotted) + ".\r\n");
  EXPECT_EQ(c.Cmd("TOP 1 0"), "+OK sending TOP");
  EXPECT_EQ(c.Body(), "From: a@example.org\r\nSubject: dots\r\n\r\n.\r\n");
  EXPECT_EQ(c.Cmd("TOP 2 1"), "+OK sending TOP");
  EXPECT_EQ(c.Body(), "From: b@example.org\r\nSubject: plain\r\n\r\nbody 1\r\n.\r\n");
}

TEST_F(POP3ServerTest, OnlyQuitCommitsDeletions) {
  {
    Client c;
    Login(c);
    EXPECT_EQ(c.Cmd("DELE 1"), "+OK Message 1 has been deleted");
    EXPECT_EQ(c.Cmd("RSET"), "+OK RSET");
    EXPECT_EQ(c.Cmd("QUIT"), "+OK Ruze Zavevo signed off");
    EXPECT_TRUE(c.Closed());
  }
  EXPECT_TRUE(vcl::FileExists(File(1)));
  {
    Client c;
    Login(c);
    EXPECT_EQ(c.Cmd("DELE 1"), "+OK Message 1 has been deleted");
    c.Drop();  // no QUIT
  }
  {
    Client c;
    EXPECT_EQ(Login(c), "+OK bob has 2 messages (" + total + "b)") << "the dropped session freed the mailbox";
    EXPECT_EQ(c.Cmd("DELE 1"), "+OK Message 1 has been deleted");
    EXPECT_EQ(c.Cmd("LIST"), "+OK 2 " + total);
    c.Body();
    EXPECT_TRUE(vcl::FileExists(File(1)));
    EXPECT_EQ(c.Cmd("QUIT"), "+OK Ruze Zavevo signed off");
    EXPECT_TRUE(c.Closed());
  }
  EXPECT_FALSE(vcl::FileExists(File(1)));
  EXPECT_TRUE(vcl::FileExists(File(2)));
}

TEST_F(POP3ServerTest, ASecondSessionIsRefusedWhileTheFirstHoldsTheMailbox) {
  bob->MailBox().LockTimeoutMs = 100;
  Client first;
  EXPECT_EQ(Login(first), "+OK bob has 2 messages (" + total + "b)");
  Client second;
  EXPECT_EQ(Login(second), "-ERR [IN-USE] Mail box is in use.");
  EXPECT_EQ(second.Line(), "+OK Ruze Zavevo signed off");
  EXPECT_TRUE(second.Closed());
  EXPECT_EQ(first.Cmd("STAT"), "+OK 2 " + total) << "the first session is unaffected";
}

TEST_F(POP3ServerTest, TheLogRecordsTheConversationButNeverAPassword) {
  {
    Client c;
    c.Open(server->BoundPort());
    c.Cmd("USER bob");
    EXPECT_EQ(c.Cmd("PASS\tsecret"), "-ERR Unknown command");
    EXPECT_EQ(c.Cmd("pass  secret"), "+OK bob has 2 messages (" + total + "b)");
  }
  {
    Client c;
    Login(c);
    c.Cmd("LIST");
    c.Body();
    c.Cmd("QUIT");
    EXPECT_TRUE(c.Closed());
  }
  server.reset();  // the session has logged its end
  const std::string log = Log();
  for (const char* expected : {"[POP3]   POP3. Starting...", "[POP3]   POP3. Binding to interface(s): 127.0.0.1:0",
                               "[POP3]   Accepted connection from 127.0.0.1:", "[POP3]   XMIT:+OK Ruze Zavevo v0.1b Ready\r\n",
                               "[POP3]   RECV:USER bob\r\n", "[POP3]   RECV:PASS\r\n", "[POP3]   XMIT:1 ",
                               "[POP3]   XMIT:.\r\n", "[POP3]   Disconnected 127.0.0.1:", "[Info]   "})
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(POP3ServerTest, NoPasswordReachesTheLogWhateverBlanksOrLetterCaseLeadIt) {
  const struct {
    const char* line;
    const char* logged;
  } cases[] = {{" PASS hunter1", "RECV: PASS\r\n"},
               {"   PASS hunter2", "RECV:   PASS\r\n"},
               {"\tpass hunter3", "RECV:\tpass\r\n"},
               {" \t PaSs  hunter4", "RECV: \t PaSs\r\n"},
               {"PASS\thunter5", "RECV:PASS\r\n"},
               {"\x0bPASS hunter6", "RECV:\x0bPASS\r\n"},
               {"PASSWORD hunter7", "RECV:PASS\r\n"}};
  Client c;
  c.Open(server->BoundPort());
  EXPECT_EQ(c.Cmd("USER bob"), "+OK Please enter password");
  for (const auto& k : cases) EXPECT_EQ(c.Cmd(k.line), "-ERR Unknown command") << k.line;
  EXPECT_EQ(c.Cmd("PASS secret"), "+OK bob has 2 messages (" + total + "b)") << "the session goes on";
  const std::string log = Log();
  for (const auto& k : cases) EXPECT_NE(log.find(k.logged), std::string::npos) << k.line;
  EXPECT_EQ(log.find("hunter"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(POP3ServerTest, AClientBeyondTheConnectionCapIsToldTheServerIsBusy) {
  server->SetMaxConnections(1);
  Client first;
  EXPECT_EQ(Login(first), "+OK bob has 2 messages (" + total + "b)");
  for (int i = 0; i < 2; ++i) {
    Client refused;
    EXPECT_EQ(refused.Open(server->BoundPort()), "-ERR [SYS/TEMP] Too many connections, try again later");
    EXPECT_TRUE(refused.Closed());
  }
  EXPECT_EQ(first.Cmd("STAT"), "+OK 2 " + total) << "the running session is unaffected";
  const std::string log = Log();
  const std::string warning = "[Warning][";
  const size_t at = log.find("[POP3]   POP3. Too many connections (1): further ones are refused\r\n");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.rfind("Too many connections"), log.find("Too many connections")) << "logged once";
  EXPECT_NE(log.rfind(warning, at), std::string::npos);
}

TEST_F(POP3ServerTest, SilentConnectionsMakeRoomForALoginAtTheCap) {
  // Far more silent clients than the cap (64): each new one takes the place of the oldest.
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < 300; ++i) {
    silent.push_back(std::make_unique<Client>());
    ASSERT_EQ(silent.back()->Open(server->BoundPort()), "+OK Ruze Zavevo v0.1b Ready") << i;
  }
  EXPECT_TRUE(silent.front()->Closed()) << "the oldest made room";
  Client user;
  EXPECT_EQ(Login(user), "+OK bob has 2 messages (" + total + "b)");
  EXPECT_EQ(user.Cmd("STAT"), "+OK 2 " + total);
  // A logged-in session keeps its place when the next ones come.
  for (int i = 0; i < 70; ++i) {
    silent.push_back(std::make_unique<Client>());
    ASSERT_EQ(silent.back()->Open(server->BoundPort()), "+OK Ruze Zavevo v0.1b Ready") << i;
  }
  EXPECT_EQ(user.Cmd("NOOP"), "+OK");
  EXPECT_EQ(user.Cmd("QUIT"), "+OK Ruze Zavevo signed off");
  const std::string log = Log();
  EXPECT_NE(log.find("POP3. Too many connections (64): the oldest not logged in is closed"), std::string::npos) << log;
  EXPECT_EQ(log.find("further ones are refused"), std::string::npos);
}

TEST_F(POP3ServerTest, AConnectionThatDoesNotLogInInTimeIsClosed) {
  server->LoginTimeoutMs = 100;
  for (const char* said : {"", "USER bob"}) {
    Client c;
    EXPECT_EQ(c.Open(server->BoundPort()), "+OK Ruze Zavevo v0.1b Ready");
    if (*said) EXPECT_EQ(c.Cmd(said), "+OK Please enter password");
    EXPECT_TRUE(c.Closed()) << said;
  }
}

TEST_F(POP3ServerTest, AClientThatReadsTooSlowlyHoldsTheMailboxOnlyUntilTheReplysDeadline) {
  // Far more than the socket buffers hold, in short lines the client takes one at a time.
  std::string big;
  for (int i = 0; big.size() < (24u << 20); ++i) big += "line " + std::to_string(i) + std::string(80, '.') + "\r\n";
  ASSERT_TRUE(bob->MailBox().StoreMessage(big, false));
  server->SetWriteTimeoutMs(300);
  Client c;
  EXPECT_EQ(Login(c), "+OK bob has 3 messages (" + std::to_string(sizeof kDotted - 1 + sizeof kPlain - 1 + big.size()) + "b)");
  EXPECT_EQ(c.Cmd("RETR 3"), "+OK " + std::to_string(big.size()) + " octets");
  // Each part the client takes would restart a deadline counted per write call; the reply's own
  // deadline ends the session all the same.
  const auto start = std::chrono::steady_clock::now();
  size_t linesRead = 0;
  bool freed = false;
  while (!freed && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kWait)) {
    std::string line;
    // About 1 MB/s: the whole message would take half a minute.
    for (int k = 0; k < 10; ++k)
      if (c.socket().ReadLn(line, 65536, 50) == net::TReadStatus::Ok) ++linesRead;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (bob->MailBox().LockWithin(0)) {
      freed = true;
      bob->MailBox().Lock(false);
    }
  }
  EXPECT_TRUE(freed) << "the mailbox is still held after " << kWait << " ms";
  EXPECT_GT(linesRead, 0u) << "the client read all along";
  EXPECT_TRUE(vcl::FileExists(File(3)));
}

TEST_F(POP3ServerTest, IdleAndOverlongSessionsAreClosed) {
  server->IdleTimeoutMs = 50;
  {
    Client c;
    EXPECT_EQ(c.Open(server->BoundPort()), "+OK Ruze Zavevo v0.1b Ready");
    EXPECT_TRUE(c.Closed()) << "closed by the autologout timer";
  }
  server->IdleTimeoutMs = kWait;
  {
    Client c;
    Login(c);
    c.Cmd("DELE 1");
    ASSERT_TRUE(c.socket().WriteLn(std::string(5000, 'x')));
    EXPECT_EQ(c.Line(), "-ERR Line too long");
    EXPECT_TRUE(c.Closed());
  }
  EXPECT_TRUE(vcl::FileExists(File(1))) << "a session that ends without QUIT commits nothing";
}

TEST_F(POP3ServerTest, StoppingEndsSessionsAndFreesTheirMailboxes) {
  Client c;
  Login(c);
  ASSERT_TRUE(server->SetActive(false));
  EXPECT_TRUE(c.Closed());
  bob->MailBox().LockTimeoutMs = 0;
  EXPECT_TRUE(bob->MailBox().Lock(true));
  bob->MailBox().Lock(false);
}

TEST_F(POP3ServerTest, StoppingDoesNotWaitForSessionsWaitingForAMailbox) {
  bob->MailBox().LockTimeoutMs = 24 * 3600 * 1000;  // a stop that waited for this would never end
  Client holder, waiter;
  Login(holder);
  waiter.Open(server->BoundPort());
  waiter.Cmd("USER bob");
  ASSERT_TRUE(waiter.socket().WriteLn("PASS secret"));
  // The waiter's PASS is logged just before its session starts waiting.
  for (int i = 0; i < 1000; ++i) {
    const std::string log = Log();
    if (log.find("RECV:PASS") != log.rfind("RECV:PASS")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(server->SetActive(false));
  // The waiter may still have been told that the mailbox is in use before its connection ended.
  std::string line;
  net::TReadStatus status;
  while ((status = waiter.socket().ReadLn(line, 1024, kWait)) == net::TReadStatus::Ok)
    EXPECT_TRUE(line == "-ERR [IN-USE] Mail box is in use." || line == "+OK Ruze Zavevo signed off") << line;
  EXPECT_EQ(status, net::TReadStatus::Closed);
  EXPECT_TRUE(holder.Closed());
}

TEST_F(POP3ServerTest, BindingsAreLoggedAndTheDefaultIsLoopback) {
  TPOP3Server fresh(nullptr, &users, logger.get());
  EXPECT_EQ(fresh.DefaultPort(), 110);
  fresh.SetDefaultPort(0);
  ASSERT_TRUE(fresh.SetActive(true));
  EXPECT_EQ(fresh.BoundIP(), "127.0.0.1");
  ASSERT_TRUE(fresh.SetActive(false));
  fresh.SetBinding("127.0.0.1", 0);
  fresh.SetBinding("127.0.0.1", 0);
  const std::string log = Log();
  EXPECT_NE(log.find("POP3. Rebinding to interface(s): 127.0.0.1:0"), std::string::npos);
}

TEST_F(POP3ServerTest, AStandardClientReadsAndDeletesMail) {
  const std::string script = dir / "client.py";
  ASSERT_TRUE(vcl::WriteFileAtomic(script, R"PY(
import poplib, sys
p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=30)
assert p.getwelcome() == b'+OK Ruze Zavevo v0.1b Ready', p.getwelcome()
p.user('bob')
assert p.pass_('secret').startswith(b'+OK bob has 2 messages'), 'login'
assert p.stat()[0] == 2, p.stat()
resp, lines, octets = p.retr(1)
assert lines == [b'From: a@example.org', b'Subject: dots', b'', b'.leading dot', b'..two dots', b'.', b'end'], lines
resp, lines, octets = p.top(2, 0)
assert lines == [b'From: b@example.org', b'Subject: plain', b''], lines
assert len(p.uidl()[1]) == 2
p.dele(2)
assert p.quit() == b'+OK Ruze Zavevo signed off'
print('client done')
)PY"));
  const std::string command =
      "timeout 60 python3 '" + script + "' " + std::to_string(server->BoundPort()) + " 2>&1";
  FILE* pipe = kvtest::Popen(command);
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_EQ(output, "client done\n");
  EXPECT_TRUE(vcl::FileExists(File(1)));
  EXPECT_FALSE(vcl::FileExists(File(2)));
}
