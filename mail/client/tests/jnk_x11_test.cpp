// The program jnk as a whole on a virtual X server with a notification area (trayer), driven by
// xdotool: the first start in an empty folder, the login, the tray start, a receive run against
// Dovecot (and the window painted after it), and the ways it ends. Skipped where Xvfb, trayer or xdotool is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mail/client/datamodule.h"
#include "mail/client/tests/peers.h"
#include "mail/common/programfolder.h"
#include "testing/programrun.h"
#include "testing/tempdir.h"
#include "testing/xvfb.h"

using kvtest::RunX;
using kvtest::Spawn;
using kvtest::TempDir;
using kvtest::WaitForEnd;
using kvtest::WaitForWindow;

namespace {

class JnkX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = kvtest::XvfbServer::FindProgram("Xvfb");
    const std::string trayer = kvtest::XvfbServer::FindProgram("trayer");
    if (xvfb.empty() || trayer.empty() || kvtest::XvfbServer::FindProgram("xdotool").empty())
      GTEST_SKIP() << "Xvfb, trayer or xdotool is missing";
    ASSERT_TRUE(server.Start(xvfb, "1024x768x24"));
    display = server.Name();
    tray = Spawn({trayer, "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height",
                  "24", "--expand", "false"},
                 {"DISPLAY=" + display});
    ASSERT_GT(tray, 0);
    ASSERT_FALSE(WaitForWindow(display, "--class trayer").empty());
  }
  void TearDown() override {
    if (program > 0) {
      ::kill(program, SIGKILL);
      ::waitpid(program, nullptr, 0);
    }
    if (tray > 0) {
      ::kill(tray, SIGTERM);
      ::waitpid(tray, nullptr, 0);
    }
  }

  void Start(const std::vector<std::string>& args = {}) {
    const char* build = std::getenv("KV_TEST_BUILD_DIR");
    std::vector<std::string> argv = {std::string(build ? build : ".") + "/bin/jnk"};
    argv.insert(argv.end(), args.begin(), args.end());
    program = Spawn(argv, {"DISPLAY=" + display, "KV_MAIL_HOME=" + home.path(), "XDG_CONFIG_HOME=" + home / "config",
                           "KV_RAS_PHONEBOOK=" + home / "rasphone.pbk"});
    ASSERT_GT(program, 0);
  }
  int End(std::chrono::seconds limit = std::chrono::seconds(20)) {
    const int status = WaitForEnd(program, limit);
    program = -1;
    return status;
  }
  std::string Visible(const std::string& name) { return RunX(display, "xdotool search --onlyvisible --name '" + name + "'"); }
  // Waits for a visible window of that name; its id.
  std::string WaitVisible(const std::string& name) { return WaitForWindow(display, "--onlyvisible --name '" + name + "'"); }
  void Click(const std::string& window, int x, int y, int button = 1) {
    RunX(display, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                      (button ? " click " + std::to_string(button) : std::string()));
  }
  void Type(const std::string& text) { RunX(display, "xdotool type --delay 20 '" + text + "'"); }
  // A click into a field, then the text.
  void Fill(const std::string& window, int x, int y, const std::string& text) {
    Click(window, x, y);
    Type(text);
  }
  // Logs in as bob from the login window.
  void LogInAsBob() {
    const std::string login = WaitVisible("^Choose your identity$");
    ASSERT_FALSE(login.empty());
    Fill(login, 150, 55, "pw");
    RunX(display, "xdotool key Return");
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
      gone = Visible("^Choose your identity$").empty();
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(gone) << "the login window stayed";
  }

  kvtest::XvfbServer server;
  std::string display;
  pid_t tray = -1;
  pid_t program = -1;
  TempDir home;
};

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
  RunX(display, "xdotool key Return");
  const std::string main = WaitVisible("User: bob");
  ASSERT_FALSE(main.empty()) << "no main window names bob";
  EXPECT_NE(RunX(display, "xdotool getwindowname " + main).find("KYR Junkwarden"), std::string::npos);
  ::kill(program, SIGTERM);
  EXPECT_EQ(End(), 0);

  // The identity was stored: the next start offers it, and its password logs in.
  Start({"/TRAY"});
  ASSERT_NO_FATAL_FAILURE(LogInAsBob());
  // Started in the tray: the icon docks, no main window is mapped until it is clicked.
  const std::string icon = WaitVisible("^KYR Junkwarden$");
  ASSERT_FALSE(icon.empty());
  EXPECT_TRUE(Visible("User: bob").empty()) << "the main window is shown";
  EXPECT_FALSE(RunX(display, "xdotool search --name 'User: bob'").empty()) << "the window exists, unmapped";
  // The tray menu's "E&xit" ends it.
  const std::string unnamed = Visible("^$");
  Click(icon, 5, 5, 3);
  bool menuShown = false;
  for (int i = 0; i < 250 && !menuShown; ++i) {
    menuShown = Visible("^$") != unnamed;
    if (!menuShown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(menuShown) << "the tray menu did not open";
  RunX(display, "xdotool key x");
  EXPECT_EQ(End(), 0);
}

TEST_F(JnkX11, ReceiveMailListsThePop3AccountsHeaders) {
  TempDir mailDir;
  mailtest::Dovecot dovecot(mailDir.Path(), {{"alice", "secret"}});
  for (int i = 1; i <= 3; ++i)
    dovecot.Deliver("alice", "From: s" + std::to_string(i) + "@example.test\r\nSubject: hello " + std::to_string(i) +
                                 "\r\nMessage-ID: <m" + std::to_string(i) + "@example.test>\r\n\r\nbody\r\n");
  ASSERT_TRUE(dovecot.Start()) << dovecot.Log();
  {
    // The passwords are sealed with the key of the program's folder.
    mail::SetProgramFolder(home.path());
    mail::TDM dm(home.path());
    dm.NewIdentity("bob", "pw");
    dm.DefaultIdentity();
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
    mail::SetProgramFolder("");
  }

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
  // The window shows the run's end without further input: the mode list and the in-box grid
  // below its rows are white again, not the window's grey.
  if (!kvtest::XvfbServer::FindProgram("import").empty()) {
    auto pixel = [&](int x, int y) {
      const std::string out = RunX(display, "import -window " + main + " -crop 1x1+" + std::to_string(x) + "+" +
                                                std::to_string(y) + " txt:-");
      const std::size_t hash = out.find('#', out.find('\n'));
      return hash == std::string::npos ? std::string() : out.substr(hash, 7);
    };
    std::string list, grid;
    for (int i = 0; i < 250; ++i) {
      list = pixel(60, 300);
      grid = pixel(390, 300);
      if (list == "#FFFFFF" && grid == "#FFFFFF") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(list, "#FFFFFF") << "the mode list is not painted";
    EXPECT_EQ(grid, "#FFFFFF") << "the in-box grid is not painted";
  }
  ::kill(program, SIGTERM);
  EXPECT_EQ(End(), 0);
}
