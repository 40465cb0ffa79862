// The receive and process cycle against a scripted POP3 server, aiosmtpd and Dovecot.
#include "mail/client/mailcycle.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "mail/client/clientutils.h"
#include "mail/client/complaints.h"
#include "mail/client/filter.h"
#include "mail/client/mailreaders.h"
#include "mail/client/messaging.h"
#include "mail/client/tests/formdriver.h"
#include "mail/client/tests/mailcycle_peers.h"
#include "mail/common/programfolder.h"
#include "platform/ui/testing.h"
#include "platform/vcl/stdctrls.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;

namespace {

enum Kind { Contains = 1 };

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

struct Mailbox {
  std::string user, password;
  std::vector<std::string> messages;
  std::vector<int> failTop;
  std::vector<std::string> uidl = {};  // "id<n>" by position when empty
};

class CycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    // Only a program of this name counts as a running mail program here (tests run side by side).
    std::ofstream(dir.File("misc.ini")) << "[MailPrograms]\nKVTEST-NO-SUCH-PROGRAM.EXE=Nobody\n";
    StartClientUtilities([] { return std::string("192.0.2.10"); });
    dm = std::make_unique<TDM>(dir.path(), [this](std::string_view key, std::string_view text) {
      messages.push_back(std::string(key) + ": " + std::string(text));
    });
    filters = std::make_unique<TFilterDM>(dir.path());
    dm->FilterDM = filters.get();
    status = new TRetrievalStatusForm(nullptr);
    dm->StatusForm = status;
    dm->OnPlaySound = [this](const std::string& file) { sounds.push_back(file); };
    dm->Misc.BuiltSMTPServer = false;
    dm->NewIdentity("me", "");
    dm->EndLogin(true);
  }
  void TearDown() override {
    dm->WaitForReceive();
    dm.reset();
    delete status;
    filters.reset();
    kv::ui::testing::PumpMessages();
    vcl::TThread::CheckSynchronize();
    EndClientUtilities();
    SetProgramFolder("");
  }

  void WriteConfig(const std::vector<Mailbox>& boxes) {
    std::string j = "{";
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      j += (b ? "," : "") + Json(boxes[b].user) + ": {\"password\": " + Json(boxes[b].password) + ", \"messages\": [";
      for (std::size_t m = 0; m < boxes[b].messages.size(); ++m) j += (m ? "," : "") + Json(boxes[b].messages[m]);
      j += "], \"failtop\": [";
      for (std::size_t m = 0; m < boxes[b].failTop.size(); ++m) j += (m ? "," : "") + std::to_string(boxes[b].failTop[m]);
      j += "]";
      if (!boxes[b].uidl.empty()) {
        j += ", \"uidl\": [";
        for (std::size_t m = 0; m < boxes[b].uidl.size(); ++m) j += (m ? "," : "") + Json(boxes[b].uidl[m]);
        j += "]";
      }
      j += "}";
    }
    std::ofstream(dir.File("pop3.json")) << j << "}";
  }
  void StartPop3(const std::vector<Mailbox>& boxes) {
    WriteConfig(boxes);
    ASSERT_TRUE(pop3.Start(dir.Path(), "pop3", mailtest::kConfiguredPop3, {dir.File("pop3.json")}));
  }
  int AddAccount(const std::string& login, const std::string& password, int port, int smtpPort = 25) {
    dm->AddAccount();
    auto& a = dm->cdsAccounts;
    a.FieldByName("description")->SetAsString("Account " + login);
    a.FieldByName("host")->SetAsString("127.0.0.1");
    a.FieldByName("port")->SetAsInteger(port);
    a.FieldByName("login")->SetAsString(login);
    a.FieldByName("password")->SetAsString(password);
    a.FieldByName("email")->SetAsString(login + "@own.test");
    a.FieldByName("smtp_host")->SetAsString("127.0.0.1");
    a.FieldByName("smtp_host_port")->SetAsInteger(smtpPort);
    dm->ApplyAcc();
    return static_cast<int>(a.FieldByName("id")->AsInteger());
  }
  int AddCategory(const std::string& name, int action) {
    auto& c = filters->cdsFilterCategory;
    c.Append();
    c.FieldByName("NameCategory")->SetAsString(name);
    c.FieldByName("idAction")->SetAsInteger(action);
    c.Post();
    return static_cast<int>(c.FieldByName("id")->AsInteger());
  }
  void AddRule(int category, const std::string& fields, const std::string& content) {
    ASSERT_TRUE(filters->cdsFilterCategory.Locate("id", {vcl::TVariant(std::int64_t{category})}));
    auto& r = filters->cdsExpr;
    r.Append();
    r.FieldByName("Fields")->SetAsString(fields);
    r.FieldByName("idRule")->SetAsInteger(Contains);
    r.FieldByName("CaseMatch")->SetAsBoolean(false);
    r.FieldByName("Content")->SetAsString(content);
    r.Post();
  }
  // A subject containing the category's name is caught by it.
  void CatchSubject(const std::string& word, int action) { AddRule(AddCategory(word, action), "3", word); }

  void Receive() {
    dm->ReceiveIdentityMailExecute();
    dm->WaitForReceive();
  }
  struct Row {
    std::string from, subject, reason, uidl;
    int action, number;
  };
  std::vector<Row> Rows(vcl::TClientDataSet& box) {
    std::vector<Row> rows;
    for (box.First(); !box.Eof(); box.Next()) {
      Row r{box.FieldByName("from")->AsString(), box.FieldByName("subject")->AsString(), "",
            box.FieldByName("uidl")->AsString(), static_cast<int>(box.FieldByName("idaction")->AsInteger()),
            static_cast<int>(box.FieldByName("messagenum")->AsInteger())};
      if (&box == &dm->cdsDelBox) r.reason = box.FieldByName("Prichina")->AsString();
      rows.push_back(r);
    }
    return rows;
  }
  // "command|status" lines of the status window.
  std::vector<std::string> LogLines() {
    std::vector<std::string> v;
    for (int i = 0; i < status->LineCount(); ++i) v.push_back(status->LineText(i) + "|" + status->LineStatus(i));
    return v;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TempDir dir;
  std::unique_ptr<TDM> dm;
  std::unique_ptr<TFilterDM> filters;
  TRetrievalStatusForm* status = nullptr;
  mailtest::PythonPeer pop3;
  std::vector<std::string> messages, sounds;
};

std::string Mail(const std::string& from, const std::string& subject, const std::string& extraHeader = "",
                 const std::string& body = "text\r\n") {
  return "From: " + from + "\r\nTo: Me <me@own.test>, other@own.test\r\nSubject: " + subject +
         "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n" + extraHeader + "\r\n" + body;
}

std::string ExeMail(const std::string& from, const std::string& subject) {
  return "From: " + from + "\r\nSubject: " + subject +
         "\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
         "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"a.exe\"\r\n\r\nMZ\r\n--b--\r\n";
}

}  // namespace

TEST_F(CycleTest, ReceiveClassifiesEachMessageAndGoesOnAfterFailures) {
  const std::string token = dm->NoticeToken();
  StartPop3({{"bad", "right", {Mail("x@y.test", "never read")}, {}},
             {"u1",
              "p1",
              {Mail("me@own.test", "Filtered :own", "X-Junkwarden: Filtered\r\nX-Junkwarden-Token: " + token + "\r\n"),
               Mail("me@own.test", "Filtered :forged", "X-Junkwarden: Filtered\r\nX-Junkwarden-Token: guessed\r\n"),
               Mail("Fred <f@friend.test>", "FREE offer"), Mail("Bob <b@black.test>", "hello"),
               Mail("c@y.test", "broken top"), ExeMail("d@y.test", "holiday pictures"), Mail("e@y.test", "plain")},
              {5}}});
  AddAccount("bad", "wrong", pop3.Port());
  const int account = AddAccount("u1", "p1", pop3.Port());
  CatchSubject("FREE", 1);
  AddRule(AddCategory("programs", 4), "6", "*.exe");
  dm->Misc.CheckAttchment = true;
  dm->cdsFriends.Append();
  dm->cdsFriends.FieldByName("name")->SetAsString("f@friend.test");
  dm->cdsFriends.Post();
  dm->cdsBlackList.Append();
  dm->cdsBlackList.FieldByName("name")->SetAsString("black.test");
  dm->cdsBlackList.Post();
  std::vector<int> progress;
  dm->OnProgress = [&](int position, int max) { progress.push_back(position * 100 + max); };

  Receive();

  auto in = Rows(dm->cdsInBox);
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[0].subject, "Filtered :forged");
  EXPECT_EQ(in[1].from, "Fred <f@friend.test>");
  EXPECT_EQ(in[1].action, -1);
  EXPECT_EQ(in[2].subject, "plain");
  EXPECT_EQ(in[2].number, 7);
  EXPECT_EQ(in[2].uidl, "id7");
  auto del = Rows(dm->cdsDelBox);
  ASSERT_EQ(del.size(), 2u);
  EXPECT_EQ(del[0].from, "Bob <b@black.test>");
  EXPECT_EQ(del[0].action, 1);
  EXPECT_EQ(del[0].reason, "Contains in BlackList");
  EXPECT_EQ(del[1].subject, "holiday pictures");
  EXPECT_EQ(del[1].action, 4);
  EXPECT_EQ(del[1].reason, "\"Attachment filename\" contains \"*.exe\"");
  dm->cdsInBox.First();
  EXPECT_EQ(dm->cdsInBox.FieldByName("idaccount")->AsInteger(), account);
  EXPECT_EQ(dm->cdsInBox.FieldByName("to")->AsString(), "Me <me@own.test>");
  // 15 Dec 2026 10:00 UTC in days since 30 Dec 1899, shifted by the local zone.
  std::time_t sent = 1797328800;
  std::tm local{};
  ::localtime_r(&sent, &local);
  EXPECT_NEAR(dm->cdsInBox.FieldByName("date")->AsDateTime(), 25569.0 + (sent + local.tm_gmtoff) / 86400.0, 1e-6);

  // The notice counts in the progress bar; the failing TOP does not.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 6 * 100 + 7);
  const auto log = LogLines();
  EXPECT_TRUE(Has(log, "Receiving \"me\" identity mail|"));
  EXPECT_TRUE(Has(log, "Login bad|Error"));
  EXPECT_TRUE(Has(log, "Login u1|Ok"));
  EXPECT_TRUE(Has(log, "Retrieving message #5 (" + std::to_string(Mail("c@y.test", "broken top").size()) + "b size)|Error"));
  EXPECT_TRUE(Has(log, "Retrieving message #6 (" + std::to_string(ExeMail("d@y.test", "holiday pictures").size()) + "b size)|Ok"));
  EXPECT_EQ(log.back(), "Done|");
  EXPECT_TRUE(dm->Idle());
  EXPECT_TRUE(dm->ReceiveIdentityMail.Enabled());
  EXPECT_TRUE(dm->ProcessMail.Enabled());
  // The whole message was fetched only for the in-box candidates of the attachment check.
  EXPECT_EQ(mailtest::CountOf(pop3.Log(), "u1 RETR"), 4) << pop3.Log();
  EXPECT_NE(pop3.Log().find("u1 QUIT"), std::string::npos);
}

TEST_F(CycleTest, OfflineOrRunningMailProgramDoesNothing) {
  dm->cdsInBox.Append();
  dm->cdsInBox.FieldByName("subject")->SetAsString("kept");
  dm->cdsInBox.Post();
  StartClientUtilities([] { return std::string("127.0.0.1"); });
  dm->ReceiveIdentityMailExecute();
  EXPECT_FALSE(dm->ReceiveRunning());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "NoConnection: Build the connection please");

  // A program of the configured name runs.
  StartClientUtilities([] { return std::string("192.0.2.10"); });
  std::ofstream(dir.File("misc.ini")) << "[MailPrograms]\nKVCYCLE-" << ::getpid() << ".EXE=Test Mailer\n";
  const std::string exe = dir.File("KVCYCLE-" + std::to_string(::getpid()) + ".EXE");
  std::filesystem::copy_file("/bin/sleep", exe);
  mailtest::Process mailer;
  ASSERT_TRUE(mailer.Start({exe, "30"}, dir.File("mailer.log")));
  for (int i = 0; i < 1000 && RunningMailClientName().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  dm->ReceiveIdentityMailExecute();
  EXPECT_FALSE(dm->ReceiveRunning());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "CloseEmailClientMessage: Junkwarden. Please close Test Mailer email client before using this program");
  EXPECT_EQ(dm->cdsInBox.RecordCount(), 1);
  EXPECT_TRUE(dm->ReceiveIdentityMail.Enabled());
}

TEST_F(CycleTest, StopKeepsTheRowsReadSoFar) {
  StartPop3({{"u1", "p1", {Mail("a@y.test", "one"), Mail("b@y.test", "two"), Mail("c@y.test", "three"), Mail("d@y.test", "four")}, {}}});
  AddAccount("u1", "p1", pop3.Port());
  std::vector<bool> panel;
  std::vector<int> tray;
  dm->OnStatusPanel = [&](bool shown) { panel.push_back(shown); };
  dm->OnTrayAnimation = [&](TDM::TTrayAnimation a) { tray.push_back(a); };
  vcl::TAction addFriends(nullptr);
  dm->RunLockedActions.push_back(&addFriends);
  dm->OnProgress = [&](int position, int) {
    EXPECT_FALSE(dm->ReceiveIdentityMail.Enabled());
    EXPECT_FALSE(addFriends.Enabled());
    if (position == 2) dm->SetIdle(true);  // the "Stop" button
  };
  Receive();
  EXPECT_EQ(dm->cdsInBox.RecordCount(), 2);
  EXPECT_TRUE(dm->Idle());
  EXPECT_TRUE(dm->ReceiveIdentityMail.Enabled());
  EXPECT_TRUE(addFriends.Enabled());
  dm->RunLockedActions.clear();
  EXPECT_EQ(panel, (std::vector<bool>{true, false}));
  EXPECT_EQ(tray, (std::vector<int>{TDM::taReceive, TDM::taStill}));
  EXPECT_NE(pop3.Log().find("u1 QUIT"), std::string::npos);
  EXPECT_EQ(pop3.Log().find("TOP 3"), std::string::npos);
}

TEST_F(CycleTest, ProcessSendsNoticesAndBouncesBeforeDeleting) {
  mailtest::PythonPeer smtp;
  const int smtpPort = mailtest::FreePort();
  ASSERT_TRUE(smtp.Start(dir.Path(), "smtp", mailtest::kSmtpPeer, {std::to_string(smtpPort), "take", "127.0.0.1"}));
  StartPop3({{"u1", "p1", {Mail("Sam <s@a.test>", "BOUNCE me", "", "%POP3 stays\r\n.dot\r\n"), Mail("Nat <n@b.test>", "NOTICE me"),
                           Mail("k@c.test", "KILL me"), Mail("ok@d.test", "fine")}, {}},
             {"u2", "p2", {Mail("x@e.test", "KILL too")}, {}}});
  AddAccount("u1", "p1", pop3.Port(), smtpPort);
  AddAccount("u2", "p2", pop3.Port(), smtpPort);
  CatchSubject("BOUNCE", 3);
  CatchSubject("NOTICE", 4);
  CatchSubject("KILL", 1);
  Receive();
  ASSERT_EQ(dm->cdsDelBox.RecordCount(), 4);
  // The user moved the third row: action 0, only deleted.
  ASSERT_TRUE(dm->cdsDelBox.Locate("subject", {vcl::TVariant(std::string("KILL me"))}));
  dm->cdsDelBox.Edit();
  dm->cdsDelBox.FieldByName("idaction")->SetAsInteger(0);
  dm->cdsDelBox.Post();

  const std::string sessionsBefore = pop3.Log();
  std::vector<std::string> bounced;
  std::string smtpAtBounce, pop3AtBounce;
  dm->OnSendBounce = [&] {
    bounced.push_back(dm->BounceMessageText);
    EXPECT_EQ(dm->cdsDelBox.FieldByName("from")->AsString(), "Sam <s@a.test>");
    EXPECT_EQ(dm->BounceAccountId, dm->cdsDelBox.FieldByName("idaccount")->AsInteger());
    smtpAtBounce = smtp.Log();
    pop3AtBounce = pop3.Log().substr(sessionsBefore.size());
  };
  ASSERT_TRUE(dm->ProcessMail.Enabled());
  dm->ProcessMail.Execute();

  EXPECT_EQ(dm->cdsDelBox.RecordCount(), 0);
  ASSERT_EQ(bounced.size(), 1u);
  EXPECT_EQ(bounced[0], Mail("Sam <s@a.test>", "BOUNCE me", "", "%POP3 stays\r\n.dot\r\n"));
  EXPECT_EQ(pop3AtBounce.find("DELE"), std::string::npos) << pop3AtBounce;
  // The notice went to the account's own address before any deletion, carrying the token.
  EXPECT_NE(smtpAtBounce.find("127.0.0.1 n@b.test u1@own.test\n| From:Nat <n@b.test>\n| Subject: Filtered :NOTICE me\n"
                              "| To: Me <me@own.test>\n| X-Junkwarden: Filtered\n| X-Junkwarden-Token: " + dm->NoticeToken() + "\n| \n| From: Nat"),
            std::string::npos)
      << smtpAtBounce;
  smtp.Stop();
  EXPECT_EQ(mailtest::CountOf(smtp.Log(), "127.0.0.1 "), 1) << smtp.Log();
  const std::string session = pop3.Log().substr(sessionsBefore.size());
  EXPECT_EQ(mailtest::CountOf(session, "u1 DELE"), 3) << session;
  EXPECT_EQ(mailtest::CountOf(session, "u2 DELE 1"), 1) << session;
  // Once per change of account.
  EXPECT_EQ(mailtest::CountOf(session, "- USER"), 2) << session;
  const auto log = LogLines();
  EXPECT_EQ(log[0], "Sending header of the message|Done");
  EXPECT_TRUE(Has(log, "Deleting message #1 from account \"Account u1\"|Ok"));
  EXPECT_TRUE(Has(log, "Sending error message|Done"));
}

TEST_F(CycleTest, ProcessBouncesThroughTheComplaintForm) {
  mailtest::PythonPeer smtp;
  const int smtpPort = mailtest::FreePort();
  ASSERT_TRUE(smtp.Start(dir.Path(), "smtp", mailtest::kSmtpPeer, {std::to_string(smtpPort), "take", "127.0.0.1"}));
  StartPop3({{"u1", "p1", {Mail("Sam <s@a.test>", "BOUNCE me", "", "%POP3 stays\r\n")}, {}}});
  AddAccount("u1", "p1", pop3.Port(), smtpPort);
  CatchSubject("BOUNCE", 3);
  Receive();
  ASSERT_EQ(dm->cdsDelBox.RecordCount(), 1);
  TComplaintForm form(nullptr, *dm);
  ConnectComplaintForms(*dm, form);
  const std::string sessionsBefore = pop3.Log();
  dm->ProcessMail.Execute();
  smtp.Stop();
  EXPECT_EQ(dm->cdsDelBox.RecordCount(), 0);
  // The null reverse path, the sender's bare address, the template filled, the message's own
  // placeholder kept; and the message deleted only after the bounce.
  const std::string sent = smtp.Log();
  EXPECT_EQ(mailtest::CountOf(sent, "127.0.0.1 <> s@a.test\n"), 1) << sent;
  EXPECT_NE(sent.find("| From: Mail Delivery Subsystem <MAILER-DAEMON@127.0.0.1>\n| To: s@a.test\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("%POP3 stays"), std::string::npos) << sent;
  const std::string session = pop3.Log().substr(sessionsBefore.size());
  EXPECT_EQ(mailtest::CountOf(session, "u1 DELE 1"), 1) << session;
  EXPECT_LT(session.find("RETR"), session.find("DELE")) << session;
  EXPECT_TRUE(Has(LogLines(), "Sending error message|Done"));
}

TEST_F(CycleTest, RefusedNoticeShowsErrorAndProcessingGoesOn) {
  mailtest::PythonPeer smtp;
  const int smtpPort = mailtest::FreePort();
  ASSERT_TRUE(smtp.Start(dir.Path(), "smtp", mailtest::kSmtpPeer, {std::to_string(smtpPort), "refuse", "127.0.0.1"}));
  StartPop3({{"u1", "p1", {Mail("Nat <n@b.test>", "NOTICE me")}, {}}});
  AddAccount("u1", "p1", pop3.Port(), smtpPort);
  CatchSubject("NOTICE", 4);
  Receive();
  ASSERT_EQ(dm->cdsDelBox.RecordCount(), 1);
  dm->ProcessMail.Execute();
  const auto log = LogLines();
  EXPECT_EQ(log[0], "Sending header of the message|Error");
  EXPECT_EQ(dm->cdsDelBox.RecordCount(), 0);
}

TEST_F(CycleTest, NoticeByDirectDeliveryReachesTheOwnExchanger) {
  mailtest::Dnsmasq dns;
  ASSERT_TRUE(dns.Start(dir.Path(), {"--local=/test/", "--mx-host=own.test,mx.own.test,10", "--host-record=mx.own.test,127.0.0.6"}));
  mailtest::PythonPeer smtp;
  const int smtpPort = mailtest::FreePort();
  ASSERT_TRUE(smtp.Start(dir.Path(), "smtp", mailtest::kSmtpPeer, {std::to_string(smtpPort), "take", "127.0.0.6"}));
  std::ofstream(dir.File("JNK.ini")) << "[OutsideHosts]\nDNSServer=" << dns.Server() << "\nSMTPPort=" << smtpPort << "\n";
  StartPop3({{"u1", "p1", {Mail("\"Nat, the sender\" <n@b.test>", "NOTICE me")}, {}}});
  AddAccount("u1", "p1", pop3.Port(), 1);  // no SMTP server of the account is asked
  CatchSubject("NOTICE", 4);
  Receive();
  dm->Misc.BuiltSMTPServer = true;
  dm->ProcessMail.Execute();
  EXPECT_EQ(LogLines()[0], "Sending header of the message|Done");
  smtp.Stop();
  EXPECT_NE(smtp.Log().find("127.0.0.6 n@b.test u1@own.test\n| From:\"Nat, the sender\" <n@b.test>\n"), std::string::npos) << smtp.Log();
}

TEST_F(CycleTest, AFailingAccountEndsOnlyItselfAndTheRunEndsIdle) {
  StartPop3({{"u1", "p1", {Mail("a@y.test", "one"), Mail("b@y.test", "two")}, {}}, {"u2", "p2", {Mail("c@y.test", "three")}, {}}});
  AddAccount("u1", "p1", pop3.Port());
  AddAccount("u2", "p2", pop3.Port());
  std::vector<int> tray;
  dm->OnTrayAnimation = [&](TDM::TTrayAnimation a) { tray.push_back(a); };
  bool thrown = false;
  dm->OnProgress = [&](int position, int) {
    if (position == 1 && !thrown) {
      thrown = true;
      throw vcl::Exception("window gone");
    }
  };
  Receive();
  auto in = Rows(dm->cdsInBox);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].subject, "three");
  EXPECT_TRUE(Has(LogLines(), "Error: window gone|"));
  EXPECT_TRUE(dm->Idle());
  EXPECT_TRUE(dm->ReceiveIdentityMail.Enabled());
  EXPECT_EQ(tray.back(), TDM::taStill);
}

TEST_F(CycleTest, MessageGoneSinceReceiveIsNotDeleted) {
  StartPop3({{"u1", "p1", {Mail("a@y.test", "KILL one"), Mail("b@y.test", "keep"), Mail("c@y.test", "KILL three")}, {}}});
  AddAccount("u1", "p1", pop3.Port());
  CatchSubject("KILL", 1);
  Receive();
  ASSERT_EQ(dm->cdsDelBox.RecordCount(), 2);
  // Another program took message 1 away: message 3 is now number 2.
  WriteConfig({{"u1", "p1", {Mail("b@y.test", "keep"), Mail("c@y.test", "KILL three")}, {}, {"id2", "id3"}}});
  dm->ProcessMail.Execute();
  const std::string log = pop3.Log();
  EXPECT_NE(log.find("u1 DELE 2"), std::string::npos) << log;
  EXPECT_EQ(mailtest::CountOf(log, "DELE"), 1) << log;
  auto rows = Rows(dm->cdsDelBox);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].subject, "KILL one");
  EXPECT_TRUE(Has(LogLines(), "Deleting message #1 from account \"Account u1\"|Error"));
}

TEST_F(CycleTest, ProcessingStartsTheIdentitysMailProgramWhenAsked) {
  dm->cdsIdentities.Edit();
  dm->cdsIdentities.FieldByName("mailclient")->SetAsString("Toucher [/usr/bin/touch " + dir.File("started") + "]");
  dm->cdsIdentities.FieldByName("startmailclient")->SetAsBoolean(false);
  dm->cdsIdentities.Post();
  std::vector<int> updates;
  dm->OnUpdateStatus = [&] { updates.push_back(1); };
  dm->ProcessMailExecute();
  EXPECT_EQ(updates.size(), 1u);
  dm->cdsIdentities.Edit();
  dm->cdsIdentities.FieldByName("startmailclient")->SetAsBoolean(true);
  dm->cdsIdentities.Post();
  dm->ProcessMailExecute();
  bool started = false;
  for (int i = 0; i < 250 && !started; ++i) {
    started = std::filesystem::exists(dir.File("started"));
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(started);
  dm->cdsIdentities.Edit();
  dm->cdsIdentities.FieldByName("mailclient")->SetAsString("Gone [/nonexistent/mailer]");
  dm->cdsIdentities.Post();
  dm->RunMailClientExecute();
  EXPECT_EQ(messages, std::vector<std::string>{"Error_running_mail_client: Error running mail client"});
}

TEST_F(CycleTest, ProcessMailFollowsTheDeletedBoxOnIdle) {
  // The boxes change outside a receive run (the user deletes, a frame moves rows): the actions
  // follow at the application's next idle.
  dm->ProcessMailUpdate();
  ASSERT_FALSE(dm->ProcessMail.Enabled());
  dm->cdsDelBox.Append();
  dm->cdsDelBox.FieldByName("from")->SetAsString("x@spam.test");
  dm->cdsDelBox.Post();
  vcl::Application()->ProcessMessages();
  EXPECT_TRUE(dm->ProcessMail.Enabled());
  EXPECT_TRUE(dm->RunMailClient.Enabled());
  dm->cdsDelBox.Delete();
  vcl::Application()->ProcessMessages();
  EXPECT_FALSE(dm->ProcessMail.Enabled());
  EXPECT_FALSE(dm->RunMailClient.Enabled());
}

TEST_F(CycleTest, TimerReceivesThenProcessesOnlyWhatIsThere) {
  StartPop3({{"u1", "p1", {Mail("a@y.test", "hello")}, {}}});
  AddAccount("u1", "p1", pop3.Port());
  dm->Misc.TimerEnabled = true;
  dm->Misc.Minuts = "00";
  dm->Misc.Hours = "00";
  dm->SetupTimer();
  EXPECT_FALSE(dm->Timer()->Enabled());
  dm->Misc.Minuts = "02";
  dm->SetupTimer();
  EXPECT_TRUE(dm->Timer()->Enabled());
  EXPECT_EQ(dm->Timer()->Interval(), 120000u);

  dm->TimerTimer();
  EXPECT_EQ(sounds, std::vector<std::string>{dir.File("notify.wav")});
  EXPECT_EQ(dm->cdsInBox.RecordCount(), 1);
  EXPECT_FALSE(dm->ProcessMail.Enabled());
  // One session (the receive run's), no deletion, no processing log.
  EXPECT_EQ(mailtest::CountOf(pop3.Log(), "- USER"), 1);
  EXPECT_EQ(pop3.Log().find("DELE"), std::string::npos);
  EXPECT_FALSE(Has(LogLines(), "Sending header of the message|Done"));
}

TEST_F(CycleTest, RetrieveBodyShowsDecodedHeaderAndLastTextPart) {
  const std::string message =
      "From: =?ISO-8859-1?Q?J=FCrgen?= <j@y.test>\r\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe?=\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/alternative; boundary=\"x\"\r\n\r\n--x\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<b>html</b>\r\n"
      "--x\r\nContent-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe\r\n--x--\r\n";
  StartPop3({{"u1", "p1", {message}, {}}});
  AddAccount("u1", "p1", pop3.Port());
  Receive();
  ASSERT_EQ(dm->cdsInBox.RecordCount(), 1);
  dm->cdsInBox.First();
  EXPECT_EQ(dm->cdsInBox.FieldByName("subject")->AsString(), "Gr\xc3\xbc\xc3\x9f" "e");
  dm->RetrieveBody.Execute();
  EXPECT_EQ(dm->cdsInBox.FieldByName("header")->AsString(),
            "From: J\xc3\xbcrgen <j@y.test>\r\nSubject: Gr\xc3\xbc\xc3\x9f" "e\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/alternative; boundary=\"x\"\n\rGr\xc3\xbc\xc3\x9f" "e");
  EXPECT_TRUE(messages.empty());
}

TEST(Messaging, TextPartsAndHeaderLines) {
  struct Case {
    const char* what;
    std::string message, text;
  } cases[] = {
      {"plain Latin-1", "Content-Type: text/plain; charset=iso-8859-1\r\n\r\nGr\xfc\xdf" "e\r\n", "Gr\xc3\xbc\xc3\x9f" "e\r\n"},
      {"base64 UTF-8", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\nR3LDvMOfZQ==\r\n",
       "Gr\xc3\xbc\xc3\x9f" "e"},
      {"no text part", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: image/png\r\n\r\nxx\r\n--b--\r\n", ""},
      {"last of two", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\n"
                      "Content-Type: text/plain\r\n\r\ntwo\r\n--b--\r\n", "two"},
  };
  for (const auto& c : cases) {
    std::string text = "old";
    TMessaging::DecodeTextPart(c.message, text);
    EXPECT_EQ(text, c.text) << c.what;
  }
  auto lines = TMessaging::DecodeLines("Subject: =?utf-8?B?R3LDvMOfZQ==?=\r\n =?utf-8?q?x?=\r\nX: y\r\n\r\nBody: no\r\n");
  ASSERT_EQ(lines->Count(), 3);
  EXPECT_EQ((*lines)[0], "Subject: Gr\xc3\xbc\xc3\x9f" "e");
  EXPECT_EQ((*lines)[1], " x");
}

TEST(CycleParts, NoticeMarksAndAddresses) {
  auto notice = HeaderNotice("Eve <e@x.test>\r\nBcc: c@z.test", "hi\r\nBcc: c@z.test", "me@own.test", "tok", "A: 1\r\nB: 2");
  ASSERT_EQ(notice.size(), 8u);
  EXPECT_EQ(notice[0], "From:Eve <e@x.test>Bcc: c@z.test");
  EXPECT_EQ(notice[1], "Subject: Filtered :hiBcc: c@z.test");
  EXPECT_EQ(notice[4], "X-Junkwarden-Token: tok");
  EXPECT_EQ(notice[7], "B: 2");
  EXPECT_TRUE(IsOwnNotice("Filtered", "tok", "tok"));
  EXPECT_FALSE(IsOwnNotice("Filtered", "", "tok"));
  EXPECT_FALSE(IsOwnNotice("filtered", "tok", "tok"));
  EXPECT_FALSE(IsOwnNotice("Filtered", "", ""));
  EXPECT_EQ(GetEmailAddr(" Sam <s@a.test> "), "s@a.test");
  EXPECT_EQ(GetEmailAddr("s@a.test"), "s@a.test");
  for (const char* bad : {"", "a", "a@b", "a b@c.test", "a@b.test>\r\nRCPT TO:<x@y.test", "@b.test", "a@b@c.test"})
    EXPECT_FALSE(IsPlainAddress(bad)) << bad;
  EXPECT_TRUE(IsPlainAddress("a.b-c@d.e.test"));
}

TEST_F(CycleTest, NoticeTokenIsPrivateAndKept) {
  const std::string token = dm->NoticeToken();
  EXPECT_EQ(token.size(), 32u);
  struct stat st{};
  ASSERT_EQ(::stat(dir.File("notice.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TDM other(dir.path());
  EXPECT_EQ(other.NoticeToken(), token);
}

// ---- against Dovecot -------------------------------------------------------------------------

namespace {

std::string Numbered(int i, bool caught) {
  return "From: s" + std::to_string(i) + "@example.test\r\nSubject: " + (caught ? "KILL " : "keep ") + std::to_string(i) +
         "\r\nMessage-ID: <m" + std::to_string(i) + "@example.test>\r\n\r\nbody " + std::to_string(i) + "\r\n";
}

class DovecotCycle : public CycleTest {
 protected:
  void StartServer(const std::vector<bool>& caught) {
    server.reset();
    dovecotDir = std::make_unique<TempDir>();
    server = std::make_unique<mailtest::Dovecot>(dovecotDir->Path(), std::vector<mailtest::Dovecot::User>{{"alice", "secret"}});
    for (std::size_t i = 0; i < caught.size(); ++i) server->Deliver("alice", Numbered(static_cast<int>(i) + 1, caught[i]));
    ASSERT_TRUE(server->Start()) << server->Log();
  }
  // The subjects left on the server, read by a session of its own.
  std::vector<std::string> Left(const std::string& proto) {
    auto r = CreateMailReader(proto);
    r->Host = "127.0.0.1";
    r->Port = std::to_string(proto == "IMAP" ? server->ImapPort() : server->Pop3Port());
    r->Username = "alice";
    r->Password = "secret";
    r->AuthType = 1;
    std::vector<std::string> subjects;
    EXPECT_TRUE(r->Login()) << r->LastError();
    EXPECT_TRUE(r->Stat());
    for (int i = 1; i <= r->StatCount; ++i) {
      EXPECT_TRUE(r->Top(i, 0));
      for (int l = 0; l < r->FullResult.Count(); ++l)
        if (r->FullResult[l].rfind("Subject: ", 0) == 0) subjects.push_back(r->FullResult[l].substr(9));
    }
    r->Logout();
    return subjects;
  }
  void AddDovecotAccount(const std::string& proto) {
    const int id = AddAccount("alice", "secret", proto == "IMAP" ? server->ImapPort() : server->Pop3Port());
    ASSERT_TRUE(dm->cdsAccounts.Locate("id", {vcl::TVariant(std::int64_t{id})}));
    dm->cdsAccounts.Edit();
    dm->cdsAccounts.FieldByName("proto")->SetAsString(proto);
    dm->cdsAccounts.Post();
  }

  std::unique_ptr<TempDir> dovecotDir;
  std::unique_ptr<mailtest::Dovecot> server;
};

}  // namespace

TEST_F(DovecotCycle, ProcessDeletesExactlyTheDeletedBoxMessages) {
  for (const char* proto : {"POP3", "IMAP"}) {
    SCOPED_TRACE(proto);
    StartServer({false, true, false, true, true});
    while (!dm->cdsAccounts.IsEmpty()) dm->cdsAccounts.Delete();
    AddDovecotAccount(proto);
    if (filters->cdsFilterCategory.IsEmpty()) CatchSubject("KILL", 1);
    Receive();
    ASSERT_EQ(dm->cdsDelBox.RecordCount(), 3) << server->Log();
    ASSERT_EQ(dm->cdsInBox.RecordCount(), 2);
    // The user moves one back to the in-box: it stays on the server.
    ASSERT_TRUE(dm->cdsDelBox.Locate("subject", {vcl::TVariant(std::string("KILL 4"))}));
    dm->cdsDelBox.Delete();
    dm->ProcessMail.Execute();
    EXPECT_EQ(dm->cdsDelBox.RecordCount(), 0);
    EXPECT_EQ(Left(proto), (std::vector<std::string>{"keep 1", "keep 3", "KILL 4"}));
  }
}

TEST_F(DovecotCycle, MessageDeletedByAnotherClientIsNotConfusedWithItsSuccessor) {
  StartServer({true, false, true, false});
  AddDovecotAccount("POP3");
  CatchSubject("KILL", 1);
  Receive();
  ASSERT_EQ(dm->cdsDelBox.RecordCount(), 2);
  {
    auto other = CreateMailReader("POP3");
    other->Host = "127.0.0.1";
    other->Port = std::to_string(server->Pop3Port());
    other->Username = "alice";
    other->Password = "secret";
    other->AuthType = 1;
    ASSERT_TRUE(other->Login());
    ASSERT_TRUE(other->Dele(1));
    other->Logout();
  }
  dm->ProcessMail.Execute();
  // Old message 3 (now 2) went, nothing else; the row of message 1 stays.
  EXPECT_EQ(Left("POP3"), (std::vector<std::string>{"keep 2", "keep 4"}));
  auto rows = Rows(dm->cdsDelBox);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].subject, "KILL 1");
  EXPECT_TRUE(Has(LogLines(), "Deleting message #1 from account \"Account alice\"|Error"));
}
