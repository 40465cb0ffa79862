#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/client/mailreaders.h"

#include "mail/client/aolreader.h"
#include "mail/client/webmail.h"
#include "mail/client/tests/peers.h"
#include "testing/outsideprogram.h"

using namespace mail;
using mailtest::Dovecot;

namespace {

// A POP3 server of one script: greeting and STAT reply from the command line, every command
// written to the log, RETR 1 answering a message of dot lines.
const char* const kFakePop3 = R"PY(
import socket, sys
portfile, greeting, stat = sys.argv[1], sys.argv[2], sys.argv[3]
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(5)
open(portfile, 'w').write('%d\n' % s.getsockname()[1])
while True:
    c, _ = s.accept(); f = c.makefile('rb')
    c.sendall((greeting + '\r\n').encode())
    for raw in f:
        line = raw.decode().rstrip('\r\n')
        print('CMD ' + line, flush=True)
        verb = line.split(' ')[0].upper()
        if verb == 'CAPA': c.sendall(b'-ERR no\r\n')
        elif verb == 'APOP': c.sendall(b'-ERR no apop here\r\n')
        elif verb == 'STAT': c.sendall((stat + '\r\n').encode())
        elif verb == 'RETR': c.sendall(b'+OK\r\nSubject: dots\r\n\r\n..\r\n..x\r\n...y\r\n\r\n.\r\n')
        elif verb == 'QUIT':
            c.sendall(b'+OK bye\r\n'); break
        else: c.sendall(b'+OK\r\n')
    c.close()
)PY";

struct FakePop3 {
  kvtest::TempDir dir;
  mailtest::PythonPeer peer;
  FakePop3(const std::string& greeting, const std::string& stat) {
    EXPECT_TRUE(peer.Start(dir.Path(), "pop3", kFakePop3, {greeting, stat}));
  }
  std::unique_ptr<TPOP3Send> Reader(std::uint8_t auth) {
    auto r = CreateMailReader("POP3");
    r->Host = "127.0.0.1";
    r->Port = std::to_string(peer.Port());
    r->AuthType = auth;
    r->Username = "u";
    r->Password = "p";
    r->Timeout = 10000;
    return r;
  }
};

TEST(MailReaders, FactoryByExactCode) {
  EXPECT_NE(dynamic_cast<TPOP3Send*>(CreateMailReader("").get()), nullptr);
  EXPECT_EQ(typeid(*CreateMailReader("POP3")), typeid(TPOP3Send));
  EXPECT_EQ(typeid(*CreateMailReader("")), typeid(TPOP3Send));
  EXPECT_EQ(typeid(*CreateMailReader("IMAP")), typeid(TIMAP));
  EXPECT_EQ(typeid(*CreateMailReader("HOTM")), typeid(TMyHotmail));
  EXPECT_EQ(typeid(*CreateMailReader("AOL")), typeid(TAOLSend));
  for (const char* none : {"Hotmail", "hotm", "pop3", "imap", "POP3 "}) EXPECT_EQ(CreateMailReader(none), nullptr) << none;
}

TEST(MailReaders, ApopDigestOfTheProtocolExample) {
  EXPECT_EQ(net::TPOP3Client::ApopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
            "c4c9334bac560ecc979e58001b3e22fb");
}

TEST(MailReaders, Pop3StatNumbers) {
  const struct {
    const char* reply;
    int count, size;
  } cases[] = {{"+OK 3 4521", 3, 4521}, {"+OK", 0, 0}, {"+OK x 7", 0, 7}, {"+OK 12", 12, 0}};
  for (const auto& c : cases) {
    FakePop3 fake("+OK ready", c.reply);
    auto r = fake.Reader(0);
    ASSERT_TRUE(r->Login()) << r->LastError();
    ASSERT_TRUE(r->Stat());
    EXPECT_EQ(r->StatCount, c.count) << c.reply;
    EXPECT_EQ(r->StatSize, c.size) << c.reply;
    r->Logout();
  }
}

TEST(MailReaders, Pop3AuthTypeDecidesApop) {
  const struct {
    const char* greeting;
    std::uint8_t auth;
    bool apop, user, login;
  } cases[] = {
      {"+OK ready <1.2@h>", 0, true, true, true},   // APOP refused, then USER and PASS
      {"+OK ready <1.2@h>", 1, false, true, true},  // never APOP
      {"+OK ready <1.2@h>", 2, true, false, false},
      {"+OK ready", 0, false, true, true},          // no stamp, no APOP
      {"+OK ready", 2, false, false, false},
  };
  for (const auto& c : cases) {
    FakePop3 fake(c.greeting, "+OK 0 0");
    auto r = fake.Reader(c.auth);
    EXPECT_EQ(r->Login(), c.login) << c.greeting << " " << int(c.auth);
    r->Logout();
    fake.peer.Stop();
    const std::string log = fake.peer.Log();
    EXPECT_EQ(log.find("CMD APOP u ") != std::string::npos, c.apop) << c.greeting << " " << int(c.auth) << log;
    EXPECT_EQ(log.find("CMD USER u") != std::string::npos, c.user) << c.greeting << " " << int(c.auth) << log;
  }
}

TEST(MailReaders, Pop3RemovesTransparencyDots) {
  FakePop3 fake("+OK ready", "+OK 1 10");
  auto r = fake.Reader(1);
  ASSERT_TRUE(r->Login());
  ASSERT_TRUE(r->Retr(1));
  const std::vector<std::string> want = {"Subject: dots", "", ".", ".x", "..y", ""};
  ASSERT_EQ(r->FullResult.Count(), static_cast<int>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r->FullResult[static_cast<int>(i)], want[i]);
}

TEST(MailReaders, RefusedConnectionFailsAndLeavesReaderUsable) {
  auto r = CreateMailReader("POP3");
  r->Host = "127.0.0.1";
  r->Port = std::to_string(mailtest::FreePort());
  EXPECT_FALSE(r->Login());
  EXPECT_FALSE(r->LastError().empty());
  EXPECT_FALSE(r->Stat());
  auto i = CreateMailReader("IMAP");
  i->Host = "127.0.0.1";
  i->Port = r->Port;
  EXPECT_FALSE(i->Login());
  FakePop3 fake("+OK ready", "+OK 2 20");
  r->Port = std::to_string(fake.peer.Port());
  r->AuthType = 1;
  ASSERT_TRUE(r->Login());
  ASSERT_TRUE(r->Stat());
  EXPECT_EQ(r->StatCount, 2);
}

// ---- against Dovecot -------------------------------------------------------------------------

const std::string kQuoted = "p \"w d";
const std::string kEightBit = "p\xc3\xa4ss\\";

std::string Message(int i) {
  return "From: s" + std::to_string(i) + "@example.test\r\nSubject: message " + std::to_string(i) +
         "\r\n\r\nbody " + std::to_string(i) + "\r\n.\r\n.dot\r\n";
}

class DovecotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca.Issue("server", "localhost"));
    ASSERT_TRUE(ca.Issue("other", "other.test"));
  }
  // Starts Dovecot with the certificate of the given name, five messages for alice; with an
  // address, also with implicit TLS on the standard ports of that address.
  void StartServer(const std::string& cert, const std::string& implicitTls = "") {
    server = std::make_unique<Dovecot>(dir.Path(), std::vector<Dovecot::User>{{"alice", "secret"}, {"bob", kQuoted}, {"carol", kEightBit}},
                                       dir.File(cert + ".pem"), dir.File(cert + ".key"), implicitTls);
    for (int i = 1; i <= 5; ++i) server->Deliver("alice", Message(i));
    ASSERT_TRUE(server->Start()) << server->Log();
  }
  std::unique_ptr<TPOP3Send> Reader(const std::string& code, const std::string& user, const std::string& password) {
    auto r = CreateMailReader(code);
    r->Host = "localhost";
    r->Port = std::to_string(code == "IMAP" ? server->ImapPort() : server->Pop3Port());
    r->Username = user;
    r->Password = password;
    r->Timeout = 20000;
    return r;
  }

  kvtest::TempDir dir;
  mailtest::TestCA ca{dir.Path()};
  std::unique_ptr<Dovecot> server;
};

TEST_F(DovecotTest, Pop3ApopOverStls) {
  mailtest::TrustOnly trust(ca.CaFile());
  StartServer("server");
  auto r = Reader("POP3", "alice", "secret");
  ASSERT_TRUE(r->Login()) << r->LastError() << " " << r->ResultString << server->Log();
  EXPECT_FALSE(r->TimeStamp().empty());
  ASSERT_TRUE(r->Stat());
  EXPECT_EQ(r->StatCount, 5);
  ASSERT_TRUE(r->Retr(1));
  EXPECT_EQ(r->FullResult.Text(), Message(1));
  ASSERT_TRUE(r->Uidl(0));
  EXPECT_EQ(r->FullResult.Count(), 5);
  ASSERT_TRUE(r->Dele(1));
  r->Logout();
  EXPECT_NE(server->Log().find("method=APOP"), std::string::npos) << server->Log();
  EXPECT_NE(server->Log().find("TLS"), std::string::npos) << server->Log();
  EXPECT_EQ(server->MessageCount("alice"), 4);

  auto b = Reader("POP3", "bob", kQuoted);
  b->AuthType = 1;
  EXPECT_TRUE(b->Login()) << b->ResultString;
  b->Logout();
}

TEST_F(DovecotTest, ImapSession) {
  mailtest::TrustOnly trust(ca.CaFile());
  StartServer("server");
  auto r = Reader("IMAP", "alice", "secret");
  ASSERT_TRUE(r->Login()) << r->LastError() << server->Log();
  ASSERT_TRUE(r->Stat());
  EXPECT_EQ(r->StatCount, 5);
  EXPECT_EQ(r->StatSize, 5);
  ASSERT_TRUE(r->List(0));
  ASSERT_EQ(r->FullResult.Count(), 5);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(r->FullResult[k - 1], std::to_string(k) + " 1");
  ASSERT_TRUE(r->List(3));
  EXPECT_EQ(r->FullResult[0], "3 " + std::to_string(Message(3).size()));
  ASSERT_TRUE(r->Top(1, 0));
  EXPECT_EQ(r->FullResult.Text(), "From: s1@example.test\r\nSubject: message 1\r\n\r\n");
  ASSERT_TRUE(r->Retr(2));
  EXPECT_EQ(r->FullResult.Text(), Message(2));
  ASSERT_TRUE(r->Uidl(0));
  ASSERT_EQ(r->FullResult.Count(), 5);
  const std::string firstId = r->FullResult[0];
  ASSERT_TRUE(r->Dele(2));
  ASSERT_TRUE(r->Stat());  // numbers stay until the session ends
  ASSERT_TRUE(r->Dele(4));
  ASSERT_TRUE(r->Top(5, 0));
  EXPECT_NE(r->FullResult.Text().find("message 5"), std::string::npos);
  r->Logout();
  EXPECT_EQ(server->MessageCount("alice"), 3);
  // An independent client sees the same three messages.
  const std::string check = dir.File("check.py");
  std::ofstream(check) << "import imaplib, ssl, sys\n"
                          "c = imaplib.IMAP4('localhost', int(sys.argv[1]))\n"
                          "c.starttls(ssl.create_default_context(cafile=sys.argv[2]))\n"
                          "c.login('alice', 'secret'); c.select('INBOX')\n"
                          "for n in c.search(None, 'ALL')[1][0].split():\n"
                          "    print(c.fetch(n, '(BODY[HEADER.FIELDS (SUBJECT)])')[1][0][1].decode().strip())\n"
                          "c.logout()\n";
  FILE* p = kvtest::Popen("/usr/bin/python3 " + check + " " + std::to_string(server->ImapPort()) + " " + ca.CaFile());
  ASSERT_NE(p, nullptr);
  std::string seen;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) seen.append(buf, n);
  ::pclose(p);
  EXPECT_EQ(seen, "Subject: message 1\nSubject: message 3\nSubject: message 5\n");

  auto again = Reader("IMAP", "alice", "secret");
  ASSERT_TRUE(again->Login());
  ASSERT_TRUE(again->Stat());
  ASSERT_EQ(again->StatCount, 3);
  const char* left[] = {"message 1", "message 3", "message 5"};
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(again->Top(k, 0));
    EXPECT_NE(again->FullResult.Text().find(left[k - 1]), std::string::npos) << k;
  }
  ASSERT_TRUE(again->Uidl(1));
  EXPECT_EQ(again->FullResult[0], firstId) << "ids survive the session";
  again->Logout();

  auto b = Reader("IMAP", "bob", kQuoted);
  EXPECT_TRUE(b->Login()) << b->ResultString;
  b->Logout();
  auto c = Reader("IMAP", "carol", kEightBit);
  EXPECT_TRUE(c->Login()) << "sent as a literal: " << c->ResultString;
  c->Logout();
  auto wrong = Reader("IMAP", "alice", "wrong");
  EXPECT_FALSE(wrong->Login());
}

TEST_F(DovecotTest, ImplicitTlsOnTheStandardPorts) {
  // A loopback address of this process alone, so that the fixed ports are free.
  const int pid = static_cast<int>(::getpid());
  const std::string address = "127." + std::to_string(64 + ((pid >> 16) & 63)) + "." + std::to_string((pid >> 8) & 255) +
                              "." + std::to_string(pid & 255);
  ASSERT_TRUE(ca.Issue("numeric", address));
  mailtest::TrustOnly trust(ca.CaFile());
  StartServer("numeric", address);
  for (const auto& [code, port] : {std::pair{"POP3", "995"}, std::pair{"IMAP", "993"}}) {
    auto r = Reader(code, "alice", "secret");
    r->Host = address;
    r->Port = port;
    ASSERT_TRUE(r->Login()) << code << " " << r->LastError();
    ASSERT_TRUE(r->Stat());
    EXPECT_EQ(r->StatCount, 5) << code;
    r->Logout();
  }
  server.reset();
  const std::string log = mailtest::ReadAll(dir.File("dovecot.log"));
  EXPECT_EQ(mailtest::CountOf(log, "lip=" + address + ", TLS"), 2) << log;
}

TEST_F(DovecotTest, CertificateFailureSendsNoCredential) {
  const struct {
    const char* cert;
    bool trustCa;
  } cases[] = {{"other", true}, {"server", false}};
  for (const auto& c : cases) {
    const std::string empty = dir.File("empty.pem");
    std::ofstream(empty).close();
    mailtest::TrustOnly trust(c.trustCa ? ca.CaFile() : empty);
    StartServer(c.cert);
    for (const char* code : {"POP3", "IMAP"}) {
      auto r = Reader(code, "alice", "secret");
      EXPECT_FALSE(r->Login()) << c.cert << " " << code;
      EXPECT_NE(r->LastError().find("certificate"), std::string::npos) << r->LastError();
      r->Logout();
    }
    server.reset();
    const std::string log = mailtest::ReadAll(dir.File("dovecot.log"));
    EXPECT_EQ(log.find("alice"), std::string::npos) << log;
    std::filesystem::remove(dir.File("dovecot.log"));
  }
}

}  // namespace
