// Complaints and bounces: the texts, the complaint form and the batch run against a fake POP3
// server, an SMTP server recording every envelope, and dnsmasq for direct delivery.
#include "mail/client/complaints.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <fstream>
#include <memory>

#include "mail/client/tests/formdriver.h"
#include "mail/client/tests/peers.h"
#include "mail/common/programfolder.h"
#include "testing/tempdir.h"

using namespace mail;
using namespace vcl;

namespace {

// A POP3 server answering RETR n with the file <n>.eml of its folder (-ERR when there is none);
// the password "bad" is refused. Every command is logged.
const char* const kMessagePop3 = R"PY(
import os, socket, sys
portfile, folder = sys.argv[1], sys.argv[2]
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(5)
open(portfile, 'w').write('%d\n' % s.getsockname()[1])
while True:
    c, _ = s.accept(); f = c.makefile('rb')
    c.sendall(b'+OK ready\r\n')
    for raw in f:
        line = raw.decode().rstrip('\r\n')
        print('CMD ' + line, flush=True)
        verb, arg = (line.split(' ', 1) + [''])[:2]
        verb = verb.upper()
        if verb == 'CAPA': c.sendall(b'-ERR no\r\n')
        elif verb == 'PASS' and arg == 'bad': c.sendall(b'-ERR refused\r\n')
        elif verb == 'RETR':
            name = os.path.join(folder, arg + '.eml')
            if not os.path.exists(name): c.sendall(b'-ERR no such message\r\n'); continue
            body = open(name, 'rb').read().replace(b'\r\n', b'\n').split(b'\n')
            out = b'+OK\r\n' + b''.join((b'.' + l if l.startswith(b'.') else l) + b'\r\n' for l in body) + b'.\r\n'
            c.sendall(out)
        elif verb == 'QUIT':
            c.sendall(b'+OK bye\r\n'); break
        else: c.sendall(b'+OK\r\n')
    c.close()
)PY";

const char* const kSpam =
    "Received: from spammer (host.example [198.51.100.7]) by mx\r\n"
    "From: Sam <s@a.test>\r\n"
    "Subject: cheap\r\n"
    "\r\n"
    "write to offers@spam.test; %POP3 stays\r\n";

TEST(ComplaintTexts, AddressesAndHeaderValues) {
  const struct {
    const char* from;
    const char* address;
  } addresses[] = {{"Sam <s@a.test>", "s@a.test"}, {"  s@a.test ", "s@a.test"}, {"\"A, B\" < x@y.test >", "x@y.test"},
                   {"<open@end.test", "open@end.test"}, {"", ""}};
  for (const auto& c : addresses) EXPECT_EQ(GetEmailAddr(c.from), c.address) << c.from;

  const struct {
    const char* text;
    bool ok;
  } envelope[] = {{"a@x.test", true},          {"a.b-c_d@x-y.test", true}, {"a@x.test\r\nRCPT TO:<c@z.test>", false},
                  {"<a@x.test>", false},       {"Sam <a@x.test>", false},  {"a@x", false},
                  {"", false},                 {"a@x.test b@y.test", false}};
  for (const auto& c : envelope) EXPECT_EQ(IsEnvelopeAddress(c.text), c.ok) << c.text;

  EXPECT_EQ(EmailAddressesIn("to B@y.test, a@x.test and b@Y.TEST; none@here"),
            (std::vector<std::string>{"a@x.test", "B@y.test"}));
}

TEST(ComplaintTexts, BounceFillsPlaceholdersAndKeepsTheMessage) {
  std::string templ;
  for (const auto& l : DefaultErrorText()) templ += l + "\r\n";
  const std::string text = FillBounce(templ, {"pop.me.test", "s@a.test", "Fri, 18 Dec 2026 03:00:00", "me@me.test",
                                              "Subject: x\r\n\r\nsee %POP3 and %msg and %EMAIL\r\n"});
  EXPECT_NE(text.find("From: Mail Delivery Subsystem <MAILER-DAEMON@pop.me.test>\r\nTo: s@a.test\r\n"), std::string::npos);
  EXPECT_NE(text.find("received at Fri, 18 Dec 2026 03:00:00\r\n"), std::string::npos);
  EXPECT_NE(text.find(">>> RCPT To:<me@me.test>\r\n<<< 550 <me@me.test>... User unknown\r\n"), std::string::npos);
  EXPECT_NE(text.find("... while talking to pop.me.test:"), std::string::npos);
  EXPECT_NE(text.find("see %POP3 and %msg and %EMAIL"), std::string::npos) << text;
  // Case ignored; a value never breaks its line.
  EXPECT_EQ(FillBounce("To: %spamer|%Pop3", {"h\r\nBcc: c@z.test", "s@a.test", "", "", ""}), "To: s@a.test|hBcc: c@z.test");
}

TEST(ComplaintTexts, ComplaintHeadersHoldOneLineEach) {
  const std::string subject = "cheap\r\nBcc: c@z.test";
  const std::string original = "Subject: cheap\r\n\r\nbody";
  const std::string m = ComplaintMessage("me@me.test", {"a@x.test", "b@y.test"}, "UCE Complaint", &subject, "Stop it.", &original);
  EXPECT_EQ(m,
            "From: me@me.test\r\nTo: a@x.test, b@y.test\r\nSubject: UCE Complaint(cheapBcc: c@z.test)\r\n\r\nStop it.\r\n\r\n"
            "--- Below this line is a copy of the message.\r\nSubject: cheap\r\n\r\nbody");
  EXPECT_EQ(ComplaintMessage("me@me.test", {"a@x.test"}, "S", nullptr, "T", nullptr), "From: me@me.test\r\nTo: a@x.test\r\nSubject: S\r\n\r\nT");
}

class Complaints : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    std::filesystem::create_directories(dir.Path() + "/pop");
    ASSERT_TRUE(pop3.Start(dir.Path(), "pop3", kMessagePop3, {dir.Path() + "/pop"}));
    smtpPort = mailtest::FreePort();
    dm = std::make_unique<TDM>(dir.Path() + "/");
    dm->Misc.BuiltSMTPServer = false;
    dm->NewIdentity("neo", "");
  }
  void TearDown() override {
    forms.clear();
    kv::ui::testing::PumpMessages();
    dm.reset();
    SetProgramFolder("");
  }
  // An account on the fake POP3 server sending through the SMTP peer at smtpHost.
  int AddAccount(const std::string& login, const std::string& password, const std::string& email,
                 const std::string& smtpHost = "127.0.0.1", const char* smtpUser = nullptr, const char* smtpPassword = nullptr) {
    dm->AddAccount();
    auto f = [&](const char* name) { return dm->cdsAccounts.FieldByName(name); };
    f("description")->SetAsString("account " + login);
    f("host")->SetAsString("127.0.0.1");
    f("port")->SetAsInteger(pop3.Port());
    f("login")->SetAsString(login);
    f("password")->SetAsString(password);
    f("email")->SetAsString(email);
    f("smtp_host")->SetAsString(smtpHost);
    f("smtp_host_port")->SetAsInteger(smtpPort);
    if (smtpUser) {
      f("SMTPAuth")->SetAsBoolean(true);
      f("SMTPUsername")->SetAsString(smtpUser);
      f("SMTPPassword")->SetAsString(smtpPassword);
    }
    dm->cdsAccounts.Post();
    return static_cast<int>(f("id")->AsInteger());
  }
  void Message(int n, const std::string& text) { std::ofstream(dir.Path() + "/pop/" + std::to_string(n) + ".eml") << text; }
  bool StartSmtp(const char* mode, std::vector<std::string> addresses = {"127.0.0.1"}) {
    addresses.insert(addresses.begin(), {std::to_string(smtpPort), mode});
    return smtp.Start(dir.Path(), "smtp", mailtest::kSmtpPeer, addresses);
  }
  // What the SMTP peer took (after it was stopped, so that everything is written).
  std::string Taken() {
    smtp.Stop();
    return smtp.Log();
  }
  TComplaintForm* Form(int account) {
    auto* f = new TComplaintForm(nullptr, *dm);
    forms.emplace_back(f);
    f->AccountId = account;
    f->MessageNum = 1;
    f->Email = "Me <me@me.test>";
    f->Sender = "Sam <s@a.test>";
    f->Date = "Fri, 18 Dec 2026 03:00:00";
    f->Subject = "cheap";
    return f;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes.shown) out.push_back(b.text);
    return out;
  }
  void AddDelRow(int account, const std::string& from) {
    dm->cdsDelBox.Append();
    dm->cdsDelBox.FieldByName("from")->SetAsString(from);
    dm->cdsDelBox.FieldByName("date")->SetAsDateTime(25569.0 + 20805.125);  // 18 Dec 2026 03:00
    dm->cdsDelBox.FieldByName("idaccount")->SetAsInteger(account);
    dm->cdsDelBox.FieldByName("messagenum")->SetAsInteger(1);
    dm->cdsDelBox.FieldByName("idaction")->SetAsInteger(3);
    dm->cdsDelBox.Post();
  }

  kvtest::TempDir dir;
  mailtest::PythonPeer pop3, smtp;
  int smtpPort = 0;
  std::unique_ptr<TDM> dm;
  mailtest::Boxes boxes;
  std::vector<std::unique_ptr<TForm>> forms;
};

TEST_F(Complaints, MissingTemplatesAreWrittenAndEditedOnesReadBack) {
  TComplaintForm* f = Form(-1);
  TStringList admin;
  admin.LoadFromFile(dir.File("admin.txt"));
  ASSERT_EQ(admin.Count(), 3);
  EXPECT_EQ(admin[0], "UCE Complaint");
  EXPECT_EQ(admin[1], "One of your users is sending SPAM. Take ");
  EXPECT_EQ(admin[2], "appropriate measures, please.");
  TStringList error;
  error.LoadFromFile(dir.File("error.txt"));
  ASSERT_EQ(error.Count(), 20);
  EXPECT_EQ(error[0], "");
  EXPECT_EQ(error[1], "From: Mail Delivery Subsystem <MAILER-DAEMON@%POP3>");
  EXPECT_EQ(f->mmError->Lines().Count(), 19);
  EXPECT_EQ(f->edUserSubject->Text(), "UCE Complaint");
  EXPECT_EQ(f->mmUserText->Lines().Count(), 6);

  std::ofstream(dir.File("user.txt")) << "Please stop\nline one\nline two\n";
  std::ofstream(dir.File("error.txt")) << "ignored\nTo: %SPAMER\n";
  TComplaintForm* g = Form(-1);
  EXPECT_EQ(g->edUserSubject->Text(), "Please stop");
  ASSERT_EQ(g->mmUserText->Lines().Count(), 2);
  EXPECT_EQ(g->mmUserText->Lines()[1], "line two");
  ASSERT_EQ(g->mmError->Lines().Count(), 1);
  EXPECT_EQ(g->mmError->Lines()[0], "To: %SPAMER");
  EXPECT_EQ(g->edAdminSubject->Text(), "UCE Complaint");
}

TEST_F(Complaints, ShowListsRouteAndAddressesOfTheMessage) {
  TComplaintForm* f = Form(AddAccount("u1", "p", "me@me.test"));
  f->MessageText = std::string(kSpam) + "Received: from [10.0.0.1] by [198.51.100.7] and [203.0.113.9]\r\n";
  f->FormShow();
  EXPECT_EQ(f->btnSendAdmin->Caption(), "Send admin complain");
  EXPECT_FALSE(f->btnSendAdmin->Enabled());
  EXPECT_TRUE(f->cbAdminInclude->Checked());
  ASSERT_EQ(f->cbRoute->Items().Count(), 2);
  EXPECT_EQ(f->cbRoute->Items()[0], "198.51.100.7");
  EXPECT_EQ(f->cbRoute->ItemIndex(), 0);
  EXPECT_TRUE(f->Check->Enabled());
  ASSERT_EQ(f->clbUsers->Items().Count(), 2);
  EXPECT_EQ(f->clbUsers->Items()[0], "offers@spam.test");
  EXPECT_FALSE(f->SendUserComplain->Enabled());
  f->clbUsers->SetChecked(1, true);
  f->UsersListClickCheck();
  EXPECT_TRUE(f->SendUserComplain->Enabled());
  f->MessageText = "no address";
  f->FormShow();
  EXPECT_FALSE(f->Check->Enabled());
  EXPECT_FALSE(f->SendUserComplain->Enabled());
}

// A whois server for every query: the administrators of 203.0.113.9, nothing for the rest.
const char* const kWhoisPeer = R"PY(
import socket, sys
portfile = sys.argv[1]
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(5)
open(portfile, 'w').write('%d\n' % s.getsockname()[1])
while True:
    c, _ = s.accept()
    q = c.makefile('rb').readline().decode().rstrip('\r\n')
    print('Q ' + q, flush=True)
    if q == '203.0.113.9': c.sendall(b'NetRange: 203.0.113.0 - 203.0.113.255\nabuse: b@y.test\ntech: a@x.test\n')
    c.close()
)PY";

TEST_F(Complaints, CheckFillsTheAdminListFromWhois) {
  mailtest::Dnsmasq dns;
  ASSERT_TRUE(dns.Start(dir.Path(), {"--local=/test/", "--host-record=registry.test,127.0.0.1"}));
  mailtest::PythonPeer whois;
  ASSERT_TRUE(whois.Start(dir.Path(), "whois", kWhoisPeer));
  TComplaintForm* f = Form(AddAccount("u1", "p", "me@me.test"));
  f->Whois.Hosts.DNSServer = dns.Server();
  f->Whois.Hosts.WhoisServer = "registry.test";
  f->Whois.Hosts.WhoisPort = whois.Port();
  f->Whois.WhiteListFile = dir.File("wdlist.ini");
  f->Whois.TimeoutMs = 10000;
  int dials = 0, hangUps = 0;
  f->OnDialUp = [&] { ++dials; };
  f->OnHangUpIfSet = [&] { ++hangUps; };
  f->MessageText = "Received: from x [203.0.113.9]\r\nReceived: from y [198.51.100.250]\r\n";
  f->FormShow();
  ASSERT_EQ(f->cbRoute->Items().Count(), 2);
  f->cbRoute->SetItemIndex(1);
  f->Check->Execute();
  ASSERT_EQ(f->clbAdmins->Items().Count(), 2);
  EXPECT_EQ(f->clbAdmins->Items()[0], "a@x.test");
  EXPECT_NE(f->mmIPInfo->Text().find("abuse: b@y.test"), std::string::npos);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(f->tsAdmin->Enabled());
  f->cbRoute->SetItemIndex(0);
  f->Check->Execute();
  EXPECT_EQ(f->clbAdmins->Items().Count(), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"NO COMPLAINT"});
  EXPECT_EQ(dials, 2);
  EXPECT_EQ(hangUps, 2);
}

TEST_F(Complaints, AdminComplaintGoesToEveryCheckedAddressInOneToLine) {
  ASSERT_TRUE(StartSmtp("take"));
  TComplaintForm* f = Form(AddAccount("u1", "p", "me@me.test"));
  f->MessageText = kSpam;
  f->Subject = "cheap\r\nBcc: c@z.test";
  f->FormShow();
  for (const char* a : {"a@x.test", "b@y.test", "n@unchecked.test"}) f->clbAdmins->Items().Add(a);
  f->clbAdmins->SetChecked(0, true);
  f->clbAdmins->SetChecked(1, true);
  f->AdminListClickCheck();
  ASSERT_TRUE(f->SendAdminComplain->Enabled());
  f->SendAdminComplain->Execute();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Admin message sent."});
  const std::string log = Taken();
  EXPECT_EQ(mailtest::CountOf(log, "127.0.0.1 me@me.test a@x.test,b@y.test\n"), 1) << log;
  EXPECT_NE(log.find("| To: a@x.test, b@y.test\n| Subject: UCE Complaint(cheapBcc: c@z.test)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("| Bcc:"), std::string::npos);
  EXPECT_NE(log.find("| --- Below this line is a copy of the message.\n| Received: from spammer"), std::string::npos) << log;
}

TEST_F(Complaints, RefusedRecipientIsAnErrorNotASuccess) {
  ASSERT_TRUE(StartSmtp("refuse"));
  TComplaintForm* f = Form(AddAccount("u1", "p", "me@me.test"));
  f->MessageText = kSpam;
  f->FormShow();
  f->clbUsers->SetChecked(0, true);
  f->UsersListClickCheck();
  f->SendUserComplain->Execute();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"SMTP send error"});
  EXPECT_EQ(Taken(), "");
}

// An SMTP server that takes mail only after AUTH as user "u" with password "p w".
const char* const kAuthSmtp = R"PY(
import sys, time, warnings
warnings.simplefilter('ignore')
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
portfile, port = sys.argv[1], int(sys.argv[2])
def auth(server, session, envelope, mechanism, data):
    return AuthResult(success=(data.login == b'u' and data.password == b'p w'), handled=False)
class Handler:
    async def handle_DATA(self, server, session, envelope):
        print('%s %s' % (envelope.mail_from, ','.join(envelope.rcpt_tos)), flush=True)
        return '250 taken'
c = Controller(Handler(), hostname='127.0.0.1', port=port, authenticator=auth, auth_required=True, auth_require_tls=False)
c.start()
open(portfile, 'w').write('%d\n' % port)
while True: time.sleep(3600)
)PY";

TEST_F(Complaints, SmtpLoginUsesTheAccountsStoredCredentials) {
  ASSERT_TRUE(smtp.Start(dir.Path(), "smtp", kAuthSmtp, {std::to_string(smtpPort)}));
  for (const char* password : {"p w", "wrong"}) {
    TComplaintForm* f = Form(AddAccount(std::string("u-") + password, "p", "me@me.test", "127.0.0.1", "u", password));
    f->MessageText = kSpam;
    f->FormShow();
    f->clbUsers->SetChecked(0, true);
    f->UsersListClickCheck();
    f->SendUserComplain->Execute();
  }
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"User message sent.", "SMTP send error"}));
  const std::string log = Taken();
  EXPECT_EQ(mailtest::CountOf(log, "me@me.test offers@spam.test\n"), 1) << log;
}

TEST_F(Complaints, UnreachableServerOrNoServerSendsNothing) {
  // Nothing listens on the SMTP port.
  TComplaintForm* f = Form(AddAccount("u1", "p", "me@me.test"));
  f->MessageText = kSpam;
  f->SendErrorMessage->Execute();
  TComplaintForm* g = Form(AddAccount("u2", "p", "me@me.test", ""));
  g->MessageText = kSpam;
  g->SendErrorMessage->Execute();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"SMTP send error",
                                                  "Because of SMTP Server absent (Settings->Accounts) this function is not available"}));
}

TEST_F(Complaints, FailedRetrievalSendsNothing) {
  ASSERT_TRUE(StartSmtp("take"));
  const struct {
    const char* password;
    bool message;
  } cases[] = {{"p", false}, {"bad", true}};
  for (const auto& c : cases) {
    std::filesystem::remove(dir.Path() + "/pop/1.eml");
    if (c.message) Message(1, kSpam);
    TComplaintForm* f = Form(AddAccount(c.password == std::string("p") ? "u1" : "u2", c.password, "me@me.test"));
    f->SendErrorMessage->Execute();
    EXPECT_TRUE(f->MessageText.empty());
  }
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Retrive message error", "Retrive message error"}));
  EXPECT_EQ(Taken(), "");
}

TEST_F(Complaints, ErrorMessageRetrievesAndBouncesToTheBareAddressFromTheNullPath) {
  ASSERT_TRUE(StartSmtp("take"));
  Message(1, kSpam);
  TComplaintForm* f = Form(AddAccount("u1", "p", "me@me.test"));
  bool checked = false;
  f->OnClientRunningCheck = [&] { return checked = true, false; };
  f->SendErrorMessage->Execute();
  EXPECT_TRUE(checked);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error message sent."});
  const std::string log = Taken();
  EXPECT_EQ(mailtest::CountOf(log, "127.0.0.1 <> s@a.test\n"), 1) << log;
  EXPECT_NE(log.find("| From: Mail Delivery Subsystem <MAILER-DAEMON@127.0.0.1>\n| To: s@a.test\n"), std::string::npos) << log;
  EXPECT_NE(log.find("| Subject: Returned mail: User unknown\n| \n| \n| The original message was received at Fri, 18 Dec 2026 "
                     "03:00:00\n"),
            std::string::npos);
  EXPECT_NE(log.find("| <me@me.test>\n"), std::string::npos);
  EXPECT_NE(log.find("| write to offers@spam.test; %POP3 stays"), std::string::npos) << log;
  EXPECT_NE(pop3.Log().find("CMD RETR 1"), std::string::npos);
}

TEST_F(Complaints, RunningMailProgramStopsTheFormsSends) {
  ASSERT_TRUE(StartSmtp("take"));
  TComplaintForm* f = Form(AddAccount("u1", "p", "me@me.test"));
  f->MessageText = kSpam;
  f->OnClientRunningCheck = [] { return true; };
  f->SendErrorMessage->Execute();
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(Taken(), "");
}

TEST_F(Complaints, SendBounceAnswersTheDeletedRowsSender) {
  ASSERT_TRUE(StartSmtp("take"));
  const int account = AddAccount("u1", "p", "me@me.test");
  TComplaintForm* f = Form(-1);
  int checks = 0;
  f->OnClientRunningCheck = [&] { return ++checks, true; };  // a notice only
  AddDelRow(account, "\"Sam S.\" <s@a.test>");
  f->MessageText = kSpam;
  EXPECT_TRUE(f->SendBounce());
  EXPECT_EQ(checks, 1);
  // Nothing retrieved: no bounce with an empty copy; a sender without an address: none at all.
  f->MessageText.clear();
  EXPECT_FALSE(f->SendBounce());
  AddDelRow(account, "Sam\r\nRCPT TO: c@z.test");
  f->MessageText = kSpam;
  EXPECT_FALSE(f->SendBounce());
  EXPECT_TRUE(boxes.shown.empty());
  const std::string log = Taken();
  EXPECT_EQ(mailtest::CountOf(log, "| From: Mail Delivery"), 1) << log;
  EXPECT_NE(log.find("127.0.0.1 <> s@a.test\n"), std::string::npos) << log;
  EXPECT_NE(log.find("received at Fri, 18 Dec 2026 03:00:00"), std::string::npos) << log;
  EXPECT_NE(log.find("%POP3 stays"), std::string::npos);
}

TEST_F(Complaints, BuiltInDeliveryBouncesToTheSendersExchanger) {
  mailtest::Dnsmasq dns;
  ASSERT_TRUE(dns.Start(dir.Path(), {"--local=/test/", "--mx-host=a.test,mx.a.test,10", "--host-record=mx.a.test,127.0.0.2"}));
  std::ofstream(dir.File("JNK.ini")) << "[OutsideHosts]\nDNSServer=" << dns.Server() << "\nSMTPPort=" << smtpPort << "\n";
  ASSERT_TRUE(StartSmtp("take", {"127.0.0.2"}));
  dm->Misc.BuiltSMTPServer = true;
  const int account = AddAccount("u1", "p", "me@me.test", "");
  TComplaintForm* f = Form(-1);
  AddDelRow(account, "Sam <s@a.test>");
  f->MessageText = kSpam;
  EXPECT_TRUE(f->SendBounce());
  // A domain without a reachable exchanger is a failure, not a success.
  AddDelRow(account, "x@nowhere.test");
  EXPECT_FALSE(f->SendBounce());
  const std::string log = Taken();
  EXPECT_EQ(mailtest::CountOf(log, "127.0.0.2 <> s@a.test\n"), 1) << log;
  EXPECT_NE(log.find("%POP3 stays"), std::string::npos);
}

TEST_F(Complaints, BatchOverTwoAccountsUsesEachAccountsServers) {
  ASSERT_TRUE(StartSmtp("take", {"127.0.0.1", "127.0.0.2"}));
  Message(1, "From: one\r\nSubject: 1\r\n\r\nfirst %EMAIL\r\n");
  Message(2, "From: two\r\nSubject: 2\r\n\r\nsecond\r\n");
  const int a1 = AddAccount("u1", "p", "one@me.test", "127.0.0.1");
  const int a2 = AddAccount("u2", "p", "two@me.test", "127.0.0.2");
  auto row = [&](int account, int num, const char* from, bool selected) {
    dm->cdsInBox.Append();
    dm->cdsInBox.FieldByName("from")->SetAsString(from);
    dm->cdsInBox.FieldByName("idaccount")->SetAsInteger(account);
    dm->cdsInBox.FieldByName("messagenum")->SetAsInteger(num);
    dm->cdsInBox.FieldByName("Selected")->SetAsBoolean(selected);
    dm->cdsInBox.Post();
  };
  row(a2, 2, "B <b@b.test>", true);
  row(a1, 1, "A <a@a.test>", true);
  row(a1, 3, "C <c@c.test>", true);  // not on the server
  row(a2, 1, "D <d@d.test>", false);
  auto* s = new TStatusErrorMessageSend(nullptr, *dm);
  forms.emplace_back(s);
  std::vector<bool> controls;
  s->OnEnableControls = [&](bool on) { controls.push_back(on); };
  s->FormShow();
  EXPECT_EQ(dm->cdsInBox.IndexName(), "id_asc");
  ASSERT_EQ(s->lvTasks->Items.size(), 8u);
  EXPECT_EQ(s->GroupCount(), 2);
  EXPECT_EQ(s->ProgressBar->Max, 6);
  EXPECT_EQ(s->lvTasks->Items[0]->Caption, "Connect to POP3 server  127.0.0.1");
  EXPECT_EQ(s->lvTasks->Items[3]->Caption, "Send error messages to  127.0.0.1");
  EXPECT_EQ(s->lvTasks->Items[7]->Caption, "Send error messages to  127.0.0.2");
  EXPECT_FALSE(s->btnClose->Enabled());
  s->Run();
  EXPECT_TRUE(s->btnClose->Enabled());
  EXPECT_FALSE(s->btnAbort->Enabled());
  EXPECT_EQ(controls, (std::vector<bool>{false, true, false, true}));
  // Account 1: message 1 taken, message 3 missing; account 2: message 2.
  const char* status[] = {"Done", "Error", "Done", "Error", "Done", "Done", "Done", "Done"};
  for (size_t i = 0; i < 8; ++i) {
    ASSERT_GT(s->lvTasks->Items[i]->SubItems.Count(), 0) << i;
    EXPECT_EQ(s->lvTasks->Items[i]->SubItems[0], status[i]) << i;
  }
  EXPECT_EQ(s->ProgressBar->Position(), 5);
  const std::string log = Taken();
  EXPECT_EQ(mailtest::CountOf(log, "<> "), 2) << log;
  EXPECT_NE(log.find("127.0.0.1 <> a@a.test\n"), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.2 <> b@b.test\n"), std::string::npos) << log;
  EXPECT_NE(log.find("| first %EMAIL"), std::string::npos) << log;
  EXPECT_NE(log.find("| <one@me.test>"), std::string::npos) << log;
  EXPECT_EQ(log.find("d@d.test"), std::string::npos);
}

TEST_F(Complaints, BatchEndsItsPhaseAtAFailedLogin) {
  ASSERT_TRUE(StartSmtp("take"));
  Message(1, "Subject: 1\r\n\r\nx\r\n");
  const int a1 = AddAccount("u1", "bad", "one@me.test");
  dm->cdsInBox.Append();
  dm->cdsInBox.FieldByName("from")->SetAsString("a@a.test");
  dm->cdsInBox.FieldByName("idaccount")->SetAsInteger(a1);
  dm->cdsInBox.FieldByName("messagenum")->SetAsInteger(1);
  dm->cdsInBox.FieldByName("Selected")->SetAsBoolean(true);
  dm->cdsInBox.Post();
  auto* s = new TStatusErrorMessageSend(nullptr, *dm);
  forms.emplace_back(s);
  int dials = 0, hangUps = 0;
  s->OnDialUp = [&] { ++dials; };
  s->OnHangUpIfSet = [&] { ++hangUps; };
  // Shown modally, the run starts when the window comes up; Close is enabled after it.
  mailtest::ModalSteps steps;
  steps.Then([&](TWinControl* w) {
    EXPECT_EQ(w, s);
    EXPECT_TRUE(s->btnClose->Enabled());
    EXPECT_FALSE(s->btnAbort->Enabled());
    mailtest::ClickCentre(s->btnClose);
    return true;
  });
  EXPECT_EQ(s->ShowModal(), mrOk);
  EXPECT_TRUE(steps.Done());
  EXPECT_EQ(dials, 1);
  EXPECT_EQ(hangUps, 1);
  EXPECT_EQ(s->lvTasks->Items[0]->SubItems[0], "Error");
  EXPECT_EQ(s->lvTasks->Items[1]->SubItems.Count(), 0);
  // Not retrieved: the bounce is refused, not sent empty.
  EXPECT_EQ(s->lvTasks->Items[3]->SubItems[0], "Error");
  EXPECT_EQ(Taken(), "");
}

TEST_F(Complaints, AbortStopsTheRunBeforeTheNextRow) {
  ASSERT_TRUE(StartSmtp("take"));
  Message(1, "Subject: 1\r\n\r\nx\r\n");
  const int a1 = AddAccount("u1", "p", "one@me.test");
  dm->cdsInBox.Append();
  dm->cdsInBox.FieldByName("from")->SetAsString("a@a.test");
  dm->cdsInBox.FieldByName("idaccount")->SetAsInteger(a1);
  dm->cdsInBox.FieldByName("messagenum")->SetAsInteger(1);
  dm->cdsInBox.FieldByName("Selected")->SetAsBoolean(true);
  dm->cdsInBox.Post();
  auto* s = new TStatusErrorMessageSend(nullptr, *dm);
  forms.emplace_back(s);
  s->OnEnableControls = [&](bool on) {
    if (!on) s->AbortClick();
  };
  s->FormShow();
  s->Run();
  EXPECT_TRUE(s->btnClose->Enabled());
  for (const auto& item : s->lvTasks->Items) EXPECT_EQ(item->SubItems.Count(), 0);
  EXPECT_EQ(pop3.Log().find("RETR"), std::string::npos);
  EXPECT_EQ(Taken(), "");
}

TEST_F(Complaints, MessagesComeThroughTheFormsTranslator) {
  std::ofstream(dir.File("language.ini")) << "[Config]\nLanguage=German\n";
  std::ofstream(dir.File("German.lng")) << "[German]\nSMTP_Error=Kein SMTP-Server\njnkComplaint.Error=Fehler\n"
                                           "StatusErrorMessageSend.Messages.Connect2Pop3=Verbinden mit <proto>-Server\n";
  TComplaintForm* f = Form(AddAccount("u1", "p", "me@me.test", " "));
  f->MessageText = kSpam;
  f->SendErrorMessage->Execute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Kein SMTP-Server");
  EXPECT_EQ(boxes.shown[0].caption, "Fehler");
  dm->cdsInBox.Append();
  dm->cdsInBox.FieldByName("idaccount")->SetAsInteger(f->AccountId);
  dm->cdsInBox.FieldByName("Selected")->SetAsBoolean(true);
  dm->cdsInBox.Post();
  auto* s = new TStatusErrorMessageSend(nullptr, *dm);
  forms.emplace_back(s);
  s->FormShow();
  EXPECT_EQ(s->lvTasks->Items[0]->Caption, "Verbinden mit POP3-Server  127.0.0.1");
  EXPECT_EQ(s->lvTasks->Items[1]->Caption, "Retrive headers from  127.0.0.1");
}

}  // namespace
