// A client program (jnk or jnkquarto) as a whole on a virtual X server with a notification area
// (trayer), driven by xdotool, in its own empty program folder. Skipped where Xvfb, trayer or
// xdotool is missing.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mail/client/datamodule.h"
#include "mail/common/programfolder.h"
#include "testing/programrun.h"
#include "testing/tempdir.h"
#include "testing/xvfb.h"

namespace mailtest {

class ClientProgramTest : public ::testing::Test {
 protected:
  explicit ClientProgramTest(std::string name = "jnk") : programName(std::move(name)) {}

  void SetUp() override {
    const std::string xvfb = kvtest::XvfbServer::FindProgram("Xvfb");
    const std::string trayer = kvtest::XvfbServer::FindProgram("trayer");
    if (xvfb.empty() || trayer.empty() || kvtest::XvfbServer::FindProgram("xdotool").empty())
      GTEST_SKIP() << "Xvfb, trayer or xdotool is missing";
    ASSERT_TRUE(server.Start(xvfb, "1024x768x24"));
    display = server.Name();
    tray = kvtest::Spawn({trayer, "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                          "--height", "24", "--expand", "false"},
                         {"DISPLAY=" + display});
    ASSERT_GT(tray, 0);
    ASSERT_FALSE(kvtest::WaitForWindow(display, "--class trayer").empty());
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
    std::vector<std::string> argv = {std::string(build ? build : ".") + "/bin/" + programName};
    argv.insert(argv.end(), args.begin(), args.end());
    program = kvtest::Spawn(argv, {"DISPLAY=" + display, "KV_MAIL_HOME=" + home.path(),
                                   "XDG_CONFIG_HOME=" + home / "config", "KV_RAS_PHONEBOOK=" + home / "rasphone.pbk"});
    ASSERT_GT(program, 0);
  }
  int End(std::chrono::seconds limit = std::chrono::seconds(20)) {
    const int status = kvtest::WaitForEnd(program, limit);
    program = -1;
    return status;
  }
  std::string X(const std::string& command) { return kvtest::RunX(display, command); }
  std::string Visible(const std::string& name) { return X("xdotool search --onlyvisible --name '" + name + "'"); }
  // Waits for a visible window of that name; its id.
  std::string WaitVisible(const std::string& name) {
    return kvtest::WaitForWindow(display, "--onlyvisible --name '" + name + "'");
  }
  void Click(const std::string& window, int x, int y, int button = 1) {
    X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
      (button ? " click " + std::to_string(button) : std::string()));
  }
  void Type(const std::string& text) { X("xdotool type --delay 20 '" + text + "'"); }
  // A click into a field, then the text.
  void Fill(const std::string& window, int x, int y, const std::string& text) {
    Click(window, x, y);
    Type(text);
  }
  // The identity bob (password pw) stored in the program folder before the start; `more` adds to
  // it (the passwords are sealed with the key of the program's folder).
  void CreateBob(const std::function<void(mail::TDM&)>& more = {}) {
    mail::SetProgramFolder(home.path());
    {
      mail::TDM dm(home.path());
      dm.NewIdentity("bob", "pw");
      dm.DefaultIdentity();
      if (more) more(dm);
    }
    mail::SetProgramFolder("");
  }
  // Logs in as bob from the login window.
  void LogInAsBob() {
    const std::string login = WaitVisible("^Choose your identity$");
    ASSERT_FALSE(login.empty());
    Fill(login, 150, 55, "pw");
    X("xdotool key Return");
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
      gone = Visible("^Choose your identity$").empty();
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(gone) << "the login window stayed";
  }
  // Opens the tray icon's menu and picks "E&xit".
  void ExitFromTheTray(const std::string& icon) {
    const std::string unnamed = Visible("^$");
    Click(icon, 5, 5, 3);
    bool menuShown = false;
    for (int i = 0; i < 250 && !menuShown; ++i) {
      menuShown = Visible("^$") != unnamed;
      if (!menuShown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(menuShown) << "the tray menu did not open";
    X("xdotool key x");
  }

  std::string programName;
  kvtest::XvfbServer server;
  std::string display;
  pid_t tray = -1;
  pid_t program = -1;
  kvtest::TempDir home;
};

}  // namespace mailtest
