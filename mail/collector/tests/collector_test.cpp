#include "mail/collector/collector.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "mail/client/tests/peers.h"
#include "mail/collector/pop3server.h"
#include "mail/collector/tests/clientfiles.h"
#include "mail/collector/tests/pop3peer.h"
#include "mail/common/programfolder.h"
#include "platform/net/md5.h"
#include "platform/net/ras.h"
#include "platform/vcl/sysutils.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;
using mailtest::CountOf;
using mailtest::Dovecot;

namespace {

constexpr int kContains = 1;

// A message as a mail program writes it, with LF line ends; the server and the mailbox speak CR LF.
std::string Crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Runs a python3 script with arguments and returns its output; fails the test on a bad exit.
std::string RunPython(const std::string& script, const std::string& args) {
  FILE* pipe = kvtest::Popen("timeout 60 python3 '" + script + "' " + args + " 2>&1");
  EXPECT_NE(pipe, nullptr);
  std::string output;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(home.path());
    net::SetRasPhonebookPath(home / "rasphone.pbk");
    logger = std::make_unique<TLogger>(home / "Logs");
    connections.Refresh();
    bob = users.AddItem();
    bob->SetMailbox("bob");
    bob->SetPassword("local");
    bob->MailBox().SetFolder(home / "MailDB/bob");
    ASSERT_TRUE(dovecot.Start()) << dovecot.Log();
  }
  void TearDown() override {
    net::SetRasPhonebookPath("");
    SetProgramFolder("");
  }
  TAccount* AddAccount(TLocalUser* user, const std::string& login, const std::string& password, int port,
                       const std::string& connection = "LAN") {
    TAccount* a = user->Accounts().AddItem();
    a->Server = "127.0.0.1";
    a->Port = port;
    a->Login = login;
    a->SetPassword(password);
    a->Connection = connection;
    a->Enabled = true;
    return a;
  }
  std::unique_ptr<TMailCollector> Collector() {
    auto c = std::make_unique<TMailCollector>(true, &users, logger.get(), &connections, home.path());
    c->ReplyTimeoutMs = 10000;
    return c;
  }
  std::string Log() const { return mailtest::ReadAll(home / "Logs/log.txt"); }
  // Dovecot writes a session's counts when the session process ends, a moment after QUIT.
  bool DovecotLogs(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (dovecot.Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string Stored(int n, bool deleted = false) const {
    return mailtest::ReadAll(home / (std::string("MailDB/bob/") + (deleted ? "Deleted/" : "") + MessageFileName(n)));
  }
  // The MPOP lines of the log, without their time stamps and thread ids.
  std::vector<std::string> CollectorLines() const {
    std::vector<std::string> lines;
    const std::string log = Log();
    for (size_t at = 0; at < log.size();) {
      const size_t end = log.find("\r\n", at);
      const std::string line = log.substr(at, end - at);
      if (const size_t tag = line.find("[MPOP]   "); tag != std::string::npos) {
        const size_t kind = line.find("] [") + 2;
        lines.push_back(line.substr(kind, 9) + line.substr(tag + 9));
      }
      at = end + 2;
    }
    return lines;
  }

  TempDir home, remote;
  std::unique_ptr<TLogger> logger;
  TLocalUsers users;
  TConnections connections;
  TLocalUser* bob = nullptr;
  Dovecot dovecot{remote.Path(), {{"bob", "remote"}, {"ann", "annpw"}}};
};

const std::string kDots =
    "From: a@example.org\nSubject: dots\n\nfirst\n.\n.x\n..\nlast\n";
const std::string kPlain = "From: b@example.org\nSubject: plain\n\nbody\n";
const std::string kThird = "From: c@example.org\nSubject: third\n\n\nafter an empty line\n";

}  // namespace

TEST_F(CollectorTest, OneRunStoresEverythingAndAMailProgramReadsItBackUnchanged) {
  for (const auto& m : {kDots, kPlain, kThird}) dovecot.Deliver("bob", m);
  AddAccount(bob, "bob", "remote", dovecot.Pop3Port());
  Collector()->Collect();

  EXPECT_EQ(dovecot.MessageCount("bob"), 0) << dovecot.Log();
  EXPECT_EQ(Stored(4), "");
  const std::string p = std::to_string(dovecot.Pop3Port());
  std::vector<std::string> expected = {"[Info]   Collecting mail...",
                                       "[Info]   connecting to pop3://bob@127.0.0.1:" + p + "...",
                                       "[Info]   retrieving number of messages...",
                                       "[Info]   3 messages on server"};
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string& l :
         {"retrieving " + n + " message header", "alpplying filters on " + n + " message header",
          "message " + n + " ok, retrieving body", "putting message " + n + " to <bob> mailbox",
          "message " + n + " is in <bob> mailbox", "deleting message " + n + " from server"})
      expected.push_back("[Info]   " + l);
  }
  expected.push_back("[Info]   Collecting mail complete");
  EXPECT_EQ(CollectorLines(), expected);

  // The user's mail program, through the local server.
  TPOP3Server server(nullptr, &users, logger.get());
  server.SetBinding("127.0.0.1", 0);
  ASSERT_TRUE(server.SetActive(true)) << server.LastError();
  const std::string script = home / "read.py";
  ASSERT_TRUE(vcl::WriteFileAtomic(script, R"PY(
import poplib, sys
p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=30)
p.user('bob'); p.pass_('local')
for i in range(1, p.stat()[0] + 1):
    open('%s/got%d' % (sys.argv[2], i), 'wb').write(b''.join(l + b'\r\n' for l in p.retr(i)[1]))
p.quit()
)PY"));
  RunPython(script, std::to_string(server.BoundPort()) + " '" + home.Path() + "'");
  int i = 1;
  for (const auto& m : {kDots, kPlain, kThird}) EXPECT_EQ(mailtest::ReadAll(home / ("got" + std::to_string(i++))), Crlf(m));
}

TEST_F(CollectorTest, AFailedStoreLeavesTheMessageOnTheServerForTheNextRun) {
  dovecot.Deliver("bob", kPlain);
  AddAccount(bob, "bob", "remote", dovecot.Pop3Port());
  bob->MailBox().LockTimeoutMs = 1000;
  TPOP3Server server(nullptr, &users, logger.get());
  server.SetBinding("127.0.0.1", 0);
  ASSERT_TRUE(server.SetActive(true)) << server.LastError();

  {
    // The user's mail program holds the mailbox.
    mailtest::PythonPeer holder;
    ASSERT_TRUE(holder.Start(home.Path(), "hold", R"PY(
import poplib, sys, time
p = poplib.POP3('127.0.0.1', int(sys.argv[2]), timeout=30)
p.user('bob'); p.pass_('local')
open(sys.argv[1], 'w').write('1\n')
time.sleep(60)
)PY", {std::to_string(server.BoundPort())}));
    Collector()->Collect();
  }
  EXPECT_NE(Log().find("error message 1 to <bob> mailbox: can't lock mailbox"), std::string::npos) << Log();
  EXPECT_EQ(dovecot.MessageCount("bob"), 1);

  // A folder that cannot be made: its path names a plain file.
  ASSERT_TRUE(vcl::WriteFileAtomic(home / "plain", "x"));
  bob->MailBox().SetFolder(home / "plain/bob");
  Collector()->Collect();
  EXPECT_NE(Log().find("error message 1 to <bob> mailbox: can't store message"), std::string::npos) << Log();
  EXPECT_EQ(dovecot.MessageCount("bob"), 1);
  EXPECT_EQ(CountOf(Log(), "deleting message"), 0);

  bob->MailBox().SetFolder(home / "MailDB/bob");
  Collector()->Collect();
  EXPECT_EQ(dovecot.MessageCount("bob"), 0);
  EXPECT_EQ(Stored(1), Crlf(kPlain));
}

TEST_F(CollectorTest, SizeLimitFriendsAndFilteredMail) {
  mailtest::ClientFiles files(home);
  files.Names("friends.dat", {"friend@good.test"});
  files.Filter({1}, {{1, "3", kContains, "FREE", true}});
  // Sizes as the server counts them, with CR LF.
  const std::string head = "From: big@example.org\r\nSubject: big\r\n\r\n";
  const auto sized = [&head](std::size_t total) {
    std::string body(total - head.size() - 2, 'x');
    for (std::size_t at = 70; at < body.size(); at += 72) body[at] = '\r', body[at + 1] = '\n';
    return head + body + "\r\n";
  };
  const std::string tooBig = sized(102401), justRight = sized(102400);
  ASSERT_EQ(tooBig.size(), 102401u);
  dovecot.Deliver("bob", tooBig);
  dovecot.Deliver("bob", justRight);
  dovecot.Deliver("bob", "From: friend@good.test\nSubject: FREE stuff\n\nfrom a friend\n");
  dovecot.Deliver("bob", "From: x@spam.test\nSubject: FREE one\n\nfirst spam\n");
  dovecot.Deliver("bob", "From: y@spam.test\nSubject: FREE two\n\nsecond spam\n");
  AddAccount(bob, "bob", "remote", dovecot.Pop3Port())->MaxSize = 100;
  bob->MailBox().SaveFiltered = true;
  Collector()->Collect();

  EXPECT_NE(Log().find("message 1 has 102401 bytes, more than 100 KB: left on server"), std::string::npos) << Log();
  EXPECT_EQ(CountOf(Log(), "deleting message 1 from"), 0);
  EXPECT_EQ(dovecot.MessageCount("bob"), 1) << "only the large one stays";
  EXPECT_EQ(Stored(1), justRight);
  EXPECT_NE(Stored(2).find("from a friend"), std::string::npos);
  EXPECT_EQ(Stored(1, true), Crlf("From: x@spam.test\nSubject: FREE one\n\nfirst spam\n"));
  EXPECT_EQ(Stored(2, true), Crlf("From: y@spam.test\nSubject: FREE two\n\nsecond spam\n"));
  EXPECT_NE(Log().find("message 4 is in <bob> Deleted mailbox"), std::string::npos);
  EXPECT_TRUE(DovecotLogs("retr=4/")) << "the large one was never fetched\n" << dovecot.Log();

  // Without SaveFiltered a filtered message goes unread.
  bob->MailBox().SaveFiltered = false;
  bob->Accounts().GetItem(0)->MaxSize = 0;
  dovecot.Deliver("bob", "From: z@spam.test\nSubject: FREE three\n\nthird spam\n");
  Collector()->Collect();
  EXPECT_EQ(dovecot.MessageCount("bob"), 0);
  EXPECT_EQ(Stored(3), tooBig) << "collected once the limit is gone";
  EXPECT_FALSE(vcl::FileExists(home / ("MailDB/bob/Deleted/" + MessageFileName(3))));
  EXPECT_TRUE(DovecotLogs("retr=1/")) << dovecot.Log();
}

TEST_F(CollectorTest, ConnectionsDiallingAndRefusedLogins) {
  // A port nothing listens on, so the connection check fails.
  const int closed = mailtest::FreePort();
  ASSERT_TRUE(vcl::WriteFileAtomic(home / "rasphone.pbk",
                                   "[Modem]\nDialCommand=touch \"" + home.Path() + "/dialled\"\nHangUpCommand=touch \"" +
                                       home.Path() + "/hungup\"\n[Silent]\nPhone=1\n"));
  connections.Refresh();
  ASSERT_NE(connections.FindByName("modem"), nullptr);
  dovecot.Deliver("ann", kPlain);
  TLocalUser* ann = users.AddItem();
  ann->SetMailbox("ann");
  ann->MailBox().SetFolder(home / "MailDB/ann");

  AddAccount(bob, "bob", "remote", closed, "LAN");
  AddAccount(bob, "bob", "remote", dovecot.Pop3Port(), "Gone");
  AddAccount(bob, "bob", "remote", closed, "Silent");
  AddAccount(bob, "bob", "wrong", dovecot.Pop3Port(), "LAN");
  AddAccount(bob, "ann", "annpw", dovecot.Pop3Port(), "LAN")->Enabled = false;
  auto collector = Collector();
  collector->Collect();
  const std::string p = std::to_string(dovecot.Pop3Port());
  EXPECT_FALSE(vcl::FileExists(home / "dialled")) << "LAN never dials";
  EXPECT_NE(Log().find("[Error]  "), std::string::npos);
  EXPECT_NE(Log().find("Connection refused: 127.0.0.1:" + std::to_string(closed)), std::string::npos) << Log();
  EXPECT_NE(Log().find("pop3://bob@127.0.0.1:" + p + " skipped: no connection \"Gone\""), std::string::npos);
  EXPECT_EQ(CountOf(Log(), "connecting to pop3://bob@127.0.0.1:" + p), 1) << "only the wrong password was tried";
  EXPECT_NE(Log().find("[AUTH] Authentication failed."), std::string::npos) << Log();
  EXPECT_EQ(CountOf(Log(), "connecting to pop3://ann@"), 0) << "disabled";
  EXPECT_NE(Log().find("dialing \"Silent\" failed"), std::string::npos);

  // The account behind the modem: dialled, and hung up after it.
  bob->Accounts().Clear();
  AddAccount(bob, "bob", "remote", closed, "Modem");
  AddAccount(ann, "ann", "annpw", dovecot.Pop3Port(), "Modem");
  collector->Collect();
  EXPECT_TRUE(vcl::FileExists(home / "dialled"));
  EXPECT_TRUE(vcl::FileExists(home / "hungup"));
  EXPECT_TRUE(vcl::FileExists(home / ("MailDB/ann/" + MessageFileName(1)))) << "the next account is collected";
}

TEST_F(CollectorTest, TheThreadLogsItsStartAndEndsAtOnceWhenStopped) {
  auto collector = Collector();
  collector->Interval = 5;
  collector->Start();
  const auto start = std::chrono::steady_clock::now();
  while (CountOf(Log(), "Started and ready to serve") == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Only the stop is timed: it must not wait out the interval.
  const auto stopping = std::chrono::steady_clock::now();
  collector->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
  const std::vector<std::string> expected = {"[Info]   Started and ready to serve",
                                             "[Info]   Mail collector terminated due TERM signal"};
  EXPECT_EQ(CollectorLines(), expected);
}

TEST_F(CollectorTest, AMessageBeyondTheBoundsIsLeftOnTheServerAndTheRestIsStoredOnce) {
  // Between two plain messages: a header of too many lines, and one with a line too long.
  std::string manyLines = "From: a@example.org\n";
  for (int i = 0; i < 20000; ++i) manyLines += "X-Line: " + std::to_string(i) + "\n";
  manyLines += "\nbody\n";
  const std::string longLine = "From: a@example.org\nSubject: " + std::string(300000, 'x') + "\n\nbody\n";
  for (const auto& m : {kPlain, manyLines, longLine, kThird}) dovecot.Deliver("bob", m);
  AddAccount(bob, "bob", "remote", dovecot.Pop3Port());
  auto collector = Collector();
  collector->MaxLine = 100000;
  collector->MaxHeader = 100000;
  // Every run goes on past them and ends with QUIT: what it stored is gone from the server.
  for (int run = 1; run <= 3; ++run) {
    collector->Collect();
    EXPECT_EQ(dovecot.MessageCount("bob"), 2) << run << dovecot.Log();
  }
  EXPECT_EQ(Stored(1), Crlf(kPlain));
  EXPECT_EQ(Stored(2), Crlf(kThird));
  EXPECT_EQ(Stored(3), "");
  EXPECT_EQ(CountOf(Log(), "[Error]  "), 0) << Log();
  // Once each, not again in the runs that find them still there (under other numbers).
  EXPECT_EQ(CountOf(Log(), "message 2 is too long to take: left on server"), 1) << Log();
  EXPECT_EQ(CountOf(Log(), "message 3 is too long to take: left on server"), 1) << Log();
  EXPECT_EQ(CountOf(Log(), "too long to take: left on server"), 2) << Log();
  EXPECT_TRUE(DovecotLogs("Disconnected: Logged out")) << dovecot.Log();
}

TEST_F(CollectorTest, AReplyLineThatNeverEndsEndsTheAccountAndLeavesTheMail) {
  mailtest::PythonPeer peer;
  ASSERT_TRUE(peer.Start(home.Path(), "huge", R"PY(
import socket, sys
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(5)
open(sys.argv[1], 'w').write('%d\n' % s.getsockname()[1])
c, _ = s.accept(); f = c.makefile('rb')
c.sendall(b'+OK ready\r\n')
while True:
    line = f.readline().strip().decode()
    if not line: break
    if line.startswith('TOP'):
        c.sendall(b'+OK\r\nSubject: ' + b'x' * 300000)
        break
    elif line.startswith('CAPA'): c.sendall(b'-ERR\r\n')
    elif line.startswith('STAT'): c.sendall(b'+OK 1 100\r\n')
    elif line.startswith('UIDL'): c.sendall(b'+OK\r\n1 huge\r\n.\r\n')
    elif line.startswith('DELE'): print('DELE'); sys.stdout.flush(); c.sendall(b'+OK\r\n')
    else: c.sendall(b'+OK\r\n')
c.close()
)PY"));
  AddAccount(bob, "bob", "remote", peer.Port());
  auto collector = Collector();
  collector->MaxLine = 100000;
  collector->MaxHeader = 100000;
  collector->Collect();
  EXPECT_EQ(CountOf(Log(), "[Error]  "), 1) << Log();
  EXPECT_EQ(CountOf(Log(), "Reply too long"), 1) << Log();
  EXPECT_EQ(CountOf(peer.Log(), "DELE"), 0);
  EXPECT_EQ(Stored(1), "");
}

namespace {

// The remote messages of the python3 server: one file each, named as the server's unique id.
const std::vector<std::pair<std::string, std::string>> kSpool = {
    {"m1", "From: a@example.org\r\nSubject: one\r\n\r\nfirst\r\n"},
    {"m2", "From: b@example.org\r\nSubject: two\r\n\r\nsecond\r\n..dotted\r\n"},
    {"m3", "From: c@example.org\r\nSubject: three\r\n\r\nthird, a little longer\r\n"}};

void FillSpool(const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, text] : kSpool) ASSERT_TRUE(vcl::WriteFileAtomic(folder + "/" + name, text));
}

std::vector<std::string> SpoolLeft(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// How often each spool message is among the message files of a mailbox folder (which keep the
// transparency dots the lines came with).
std::vector<int> StoredCounts(const std::string& folder) {
  std::vector<int> counts(kSpool.size());
  for (const std::string& name : vcl::FindFiles(folder, "*.msg"))
    for (size_t i = 0; i < kSpool.size(); ++i) {
      std::string sent = kSpool[i].second;
      for (size_t at = sent.find("\r\n."); at != std::string::npos; at = sent.find("\r\n.", at + 4)) sent.insert(at + 2, ".");
      counts[i] += mailtest::ReadAll(folder + name) == sent;
    }
  return counts;
}

}  // namespace

TEST_F(CollectorTest, AFailedReplyForOneMessageLeavesItOnTheServerOnceLoggedAndTheOthersAreStoredOnce) {
  struct Case {
    const char* fault;
    const char* command;
    bool uidl;
    bool secondStored;  // the fault comes after message 2 was stored
  };
  const Case cases[] = {
      {"err", "TOP", true, false},     {"err", "LIST", true, false},   {"err", "RETR", true, false},
      {"err", "DELE", true, true},     {"broken", "RETR", true, false}, {"stall", "TOP", true, false},
      {"stall", "DELE", true, true},   {"close", "RETR", true, false},  {"err", "RETR", false, false},
      {"broken", "RETR", false, false}, {"close", "DELE", false, true}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.command + (c.uidl ? " with UIDL" : " without UIDL"));
    const std::string spool = home / ("spool" + std::to_string(index));
    const std::string mailbox = home / ("MailDB/case" + std::to_string(index++)) + "/";
    FillSpool(spool);
    mailtest::PythonPeer peer;
    ASSERT_TRUE(peer.Start(home.Path(), "pop3peer", mailtest::kPop3Peer,
                           {spool, c.uidl ? "uidl" : "nouidl", c.fault, c.command, "m2"}));
    bob->Accounts().Clear();
    AddAccount(bob, "bob", "remote", peer.Port());
    bob->MailBox().SetFolder(mailbox);
    const int errorsBefore = CountOf(Log(), "[Error]  ");
    auto collector = Collector();
    collector->ReplyTimeoutMs = 1000;
    for (int run = 1; run <= 3; ++run) collector->Collect();

    EXPECT_EQ(StoredCounts(mailbox), (std::vector<int>{1, c.secondStored ? 1 : 0, 1}));
    EXPECT_EQ(SpoolLeft(spool), std::vector<std::string>{"m2"}) << peer.Log();
    // Logged once however many runs find it again, and nothing else is.
    EXPECT_EQ(CountOf(Log(), "[Error]  ") - errorsBefore, 1) << Log();
    EXPECT_EQ(CountOf(Log(), "left on server: "), index) << Log();
    // Only a message stored and still listed keeps its key.
    collector->Collect();
    EXPECT_EQ(mailtest::ReadAll(mailbox + "collected-ids.txt"),
              c.secondStored ? "bob@127.0.0.1:" + std::to_string(peer.Port()) + " " +
                                   (c.uidl ? std::string("m2") : std::to_string(kSpool[1].second.size()) + ":" +
                                                                     net::MD5Hex("From: b@example.org\r\nSubject: two\r\n\r\n")) +
                                   "\n"
                             : "");
  }
}

TEST_F(CollectorTest, AConversationThatCannotEndWithQuitStoresNothingTwice) {
  for (const char* fault : {"close", "stall"}) {
    SCOPED_TRACE(fault);
    const std::string spool = home / (std::string("spool-") + fault);
    const std::string mailbox = home / (std::string("MailDB/") + fault) + "/";
    FillSpool(spool);
    mailtest::PythonPeer peer;
    ASSERT_TRUE(peer.Start(home.Path(), "pop3peer", mailtest::kPop3Peer, {spool, "uidl", fault, "QUIT", "", "1"}));
    bob->Accounts().Clear();
    AddAccount(bob, "bob", "remote", peer.Port());
    bob->MailBox().SetFolder(mailbox);
    auto collector = Collector();
    collector->ReplyTimeoutMs = 1000;
    collector->Collect();
    EXPECT_EQ(SpoolLeft(spool).size(), 3u) << "the server deleted nothing";
    collector->Collect();
    EXPECT_EQ(SpoolLeft(spool).size(), 0u) << peer.Log();
    EXPECT_EQ(CountOf(peer.Log(), "RETR"), 3) << "the second conversation fetched nothing";
    EXPECT_EQ(StoredCounts(mailbox), (std::vector<int>{1, 1, 1}));
    // The server lists none of them any more: their keys go.
    collector->Collect();
    EXPECT_EQ(mailtest::ReadAll(mailbox + "collected-ids.txt"), "");
  }
}

TEST_F(CollectorTest, AStopDuringAStalledReplyEndsSoonAsAStopAndTheNextRunStoresNothingTwice) {
  const std::string spool = home / "spool";
  FillSpool(spool);
  mailtest::PythonPeer peer;
  ASSERT_TRUE(peer.Start(home.Path(), "pop3peer", mailtest::kPop3Peer, {spool, "uidl", "stall", "RETR", "m2", "1"}));
  AddAccount(bob, "bob", "remote", peer.Port());
  auto collector = Collector();
  collector->ReplyTimeoutMs = 60000;
  collector->Interval = 0;
  collector->Start();
  const auto start = std::chrono::steady_clock::now();
  while (CountOf(peer.Log(), "fault stall RETR") == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(CountOf(peer.Log(), "fault stall RETR"), 1) << peer.Log();
  const auto stopping = std::chrono::steady_clock::now();
  collector->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(TMailCollector::kStopReplyMs + 3000));
  EXPECT_EQ(CountOf(Log(), "[Error]  "), 0) << Log();
  EXPECT_EQ(CountOf(Log(), "Collecting mail stopped"), 1) << Log();
  EXPECT_TRUE(Log().ends_with("Mail collector terminated due TERM signal\r\n")) << Log();
  EXPECT_EQ(StoredCounts(bob->MailBox().Path()), (std::vector<int>{1, 0, 0}));

  Collector()->Collect();
  EXPECT_EQ(StoredCounts(bob->MailBox().Path()), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(SpoolLeft(spool).size(), 0u) << peer.Log();
}
