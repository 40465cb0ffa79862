// The program jnk as a whole on a virtual X server with a notification area (trayer), driven by
// xdotool: the first start in an empty folder, the login, the tray start, a receive run against
// Dovecot (and its rows on the screen after it), and the ways it ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mail/client/tests/peers.h"
#include "mail/client/tests/programdriver.h"
#include "mail/client/tests/screenpixels.h"
#include "testing/tempdir.h"

using kvtest::TempDir;

namespace {

using JnkX11 = mailtest::ClientProgramTest;
using mailtest::PixelRows;

// The bands of consecutive pixel rows that hold anything but white: one for each drawn grid row.
std::vector<std::string> DrawnBands(const std::vector<std::string>& rows) {
  std::vector<std::string> bands;
  bool inBand = false;
  for (const std::string& row : rows) {
    const bool drawn = row.find_first_not_of('\xff') != std::string::npos;
    if (drawn && !inBand) bands.emplace_back();
    if (drawn) bands.back() += row;
    inBand = drawn;
  }
  return bands;
}

}  // namespace

TEST_F(JnkX11, ExitInTheLoginWindowEndsTheProgram) {
  Start();
  const std::string login = WaitVisible("^Choose your identity$");
  ASSERT_FALSE(login.empty());
  Click(login, 265, 97);  // "Exit"
  EXPECT_EQ(End(), 0);
}

TEST_F(JnkX11, FirstStartShowsTheSplashThenLogsInANewIdentity) {
  Start();
  // The splash comes first, alone; the login window follows once it went.
  const std::string splash = WaitVisible("^KYR Junkwarden$");
  ASSERT_FALSE(splash.empty());
  EXPECT_TRUE(Visible("^Choose your identity$").empty());
  const std::string login = WaitVisible("^Choose your identity$");
  ASSERT_FALSE(login.empty());
  EXPECT_TRUE(Visible("^KYR Junkwarden$").empty()) << "the splash is gone";

  Click(login, 60, 97);  // "New identity"
  const std::string dialog = WaitVisible("^Password Dialog$");
  ASSERT_FALSE(dialog.empty());
  Fill(dialog, 150, 20, "bob");
  Fill(dialog, 150, 50, "pw");
  Fill(dialog, 150, 80, "pw");
  X("xdotool key Return");
  const std::string main = WaitVisible("User: bob");
  ASSERT_FALSE(main.empty()) << "no main window names bob";
  EXPECT_NE(X("xdotool getwindowname " + main).find("KYR Junkwarden"), std::string::npos);
  ::kill(program, SIGTERM);
  EXPECT_EQ(End(), 0);

  // The identity was stored: the next start offers it, and its password logs in.
  Start({"/TRAY"});
  ASSERT_NO_FATAL_FAILURE(LogInAsBob());
  // Started in the tray: the icon docks, no main window is mapped until it is clicked.
  const std::string icon = WaitVisible("^KYR Junkwarden$");
  ASSERT_FALSE(icon.empty());
  EXPECT_TRUE(Visible("User: bob").empty()) << "the main window is shown";
  // The icon can dock before the main window carries its name; it comes, unmapped.
  EXPECT_FALSE(kvtest::WaitForWindow(display, "--name 'User: bob'").empty()) << "the window exists, unmapped";
  EXPECT_TRUE(Visible("User: bob").empty()) << "the main window is shown";
  // The tray menu's "E&xit" ends it.
  ExitFromTheTray(icon);
  EXPECT_EQ(End(), 0);
}

TEST_F(JnkX11, ReceiveMailListsThePop3AccountsHeaders) {
  TempDir mailDir;
  mailtest::Dovecot dovecot(mailDir.Path(), {{"alice", "secret"}});
  for (int i = 1; i <= 3; ++i)
    dovecot.Deliver("alice", "From: s" + std::to_string(i) + "@example.test\r\nSubject: hello " + std::to_string(i) +
                                 "\r\nMessage-ID: <m" + std::to_string(i) + "@example.test>\r\n\r\nbody\r\n");
  ASSERT_TRUE(dovecot.Start()) << dovecot.Log();
  CreateBob([&](mail::TDM& dm) {
    dm.AddAccount();
    auto& a = dm.cdsAccounts;
    a.FieldByName("description")->SetAsString("Dovecot");
    a.FieldByName("host")->SetAsString("127.0.0.1");
    a.FieldByName("port")->SetAsInteger(dovecot.Pop3Port());
    a.FieldByName("proto")->SetAsString("POP3");
    a.FieldByName("login")->SetAsString("alice");
    a.FieldByName("password")->SetAsString("secret");
    a.FieldByName("email")->SetAsString("alice@own.test");
    dm.ApplyAcc();
  });

  Start({"/tray"});
  ASSERT_NO_FATAL_FAILURE(LogInAsBob());
  const std::string icon = WaitVisible("^KYR Junkwarden$");
  ASSERT_FALSE(icon.empty());
  Click(icon, 5, 5);
  const std::string main = WaitVisible("User: bob");
  ASSERT_FALSE(main.empty()) << "a click on the icon shows the main window";
  EXPECT_TRUE(Visible("^KYR Junkwarden$").empty()) << "the icon went";

  Click(main, 58, 36);  // "Receive Mail"
  // The run lists the three headers and leaves the messages on the server.
  bool listed = false;
  for (int i = 0; i < 500 && !listed; ++i) {
    listed = dovecot.Log().find("Logged out top=3/") != std::string::npos;
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(listed) << dovecot.Log();
  EXPECT_EQ(dovecot.MessageCount("alice"), 3) << "receiving leaves the messages on the server";
  // The window shows the run's end without further input: the in-box grid draws one row for each
  // header, three distinct rows on white, and the mode list below its entries is white again, not
  // the window's grey. The strip spans the From, To and Subject columns from below the title row
  // down to the header pane.
  if (kvtest::XvfbServer::FindProgram("import").empty()) GTEST_SKIP() << "import is missing";
  std::vector<std::string> bands;
  std::string list;
  for (int i = 0; i < 250; ++i) {
    bands = DrawnBands(PixelRows(display, main, 168, 73, 480, 327));
    const auto listRows = PixelRows(display, main, 60, 300, 1, 1);
    list = listRows.empty() ? std::string() : listRows[0];
    if (bands.size() == 3 && list == "\xff\xff\xff") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(list, "\xff\xff\xff") << "the mode list is not painted";
  ASSERT_EQ(bands.size(), 3u) << "the in-box grid does not show three rows";
  EXPECT_NE(bands[0], bands[1]);
  EXPECT_NE(bands[1], bands[2]);
  EXPECT_NE(bands[0], bands[2]);
  ::kill(program, SIGTERM);
  EXPECT_EQ(End(), 0);
}
