// The program as a whole on a virtual X server with a notification area (trayer): started in the
// tray, restored by a double click on its icon, ended by the tray menu's "Exit". Skipped where
// Xvfb, trayer or xdotool is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "mail/client/tests/peers.h"
#include "mail/postharbor/tests/postharborrun.h"
#include "platform/vcl/inifiles.h"
#include "testing/programrun.h"
#include "testing/tempdir.h"
#include "testing/xvfb.h"

using kvtest::RunX;
using kvtest::Spawn;
using kvtest::TempDir;
using kvtest::WaitForEnd;
using kvtest::WaitForWindow;

TEST(PostharborX11, TrayIconRestoresTheWindowAndItsMenuEndsTheProgram) {
  const std::string xvfb = kvtest::XvfbServer::FindProgram("Xvfb");
  const std::string trayer = kvtest::XvfbServer::FindProgram("trayer");
  const std::string xdotool = kvtest::XvfbServer::FindProgram("xdotool");
  if (xvfb.empty() || trayer.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb, trayer or xdotool is missing";
  kvtest::XvfbServer server;
  ASSERT_TRUE(server.Start(xvfb, "800x600x24"));
  const std::string display = server.Name();
  const pid_t tray = Spawn({trayer, "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                            "--height", "24", "--expand", "false"},
                           {"DISPLAY=" + display});
  ASSERT_GT(tray, 0);
  ASSERT_FALSE(WaitForWindow(display, "--class trayer").empty());

  TempDir home;
  const int port = mailtest::FreePort();
  vcl::TIniFile(home / "dedavid.ini").WriteInteger("POP3", "Port", port);
  const auto start = [&](const std::string& argument) { return phtest::StartPostharbor(home, display, {argument}); };

  // Started in the tray: the icon docks in the panel, the main window is not shown.
  pid_t program = start("/tray");
  ASSERT_GT(program, 0);
  const std::string icon = WaitForWindow(display, "--onlyvisible --name Postharbor");
  ASSERT_FALSE(icon.empty());
  EXPECT_EQ(RunX(display, "xdotool search --onlyvisible --name Postharbor"), icon + "\n") << "only the icon is mapped";
  EXPECT_FALSE(RunX(display, "xdotool search --name Postharbor").empty());
  EXPECT_TRUE(mailtest::Accepting(port));

  // A double click on the icon shows the window and takes the icon away.
  RunX(display, "xdotool mousemove --window " + icon + " 0 5 click --repeat 2 --delay 60 1");
  std::string window;
  for (int i = 0; i < 250 && window.empty(); ++i) {
    const std::string shown = RunX(display, "xdotool search --onlyvisible --name Postharbor");
    if (!shown.empty() && shown != icon + "\n") window = shown.substr(0, shown.find('\n'));
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(window.empty()) << "the main window was not shown";
  EXPECT_EQ(RunX(display, "xdotool search --onlyvisible --name Postharbor"), window + "\n") << "the icon went";
  ::kill(program, SIGTERM);
  EXPECT_EQ(WaitForEnd(program, std::chrono::seconds(10)), 0);

  // Again, in capitals; the tray menu's "E&xit" ends it.
  program = start("/TRAY");
  ASSERT_GT(program, 0);
  const std::string again = WaitForWindow(display, "--onlyvisible --name Postharbor");
  ASSERT_FALSE(again.empty());
  // The menu is a window without a name: the key goes once a new one is shown, however long a
  // busy machine takes to open it.
  const std::string unnamed = RunX(display, "xdotool search --onlyvisible --name '^$'");
  RunX(display, "xdotool mousemove --window " + again + " 0 5 click 3");
  bool menuShown = false;
  for (int i = 0; i < 250 && !menuShown; ++i) {
    menuShown = RunX(display, "xdotool search --onlyvisible --name '^$'") != unnamed;
    if (!menuShown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(menuShown) << "the tray menu did not open";
  RunX(display, "xdotool key x");
  EXPECT_EQ(WaitForEnd(program, std::chrono::seconds(10)), 0);
  const std::string log = mailtest::ReadAll(home / "Logs/log.txt");
  EXPECT_TRUE(log.ends_with("Mail collector terminated due TERM signal\r\n")) << log;
  EXPECT_EQ(mailtest::CountOf(log, "Started and ready to serve"), 2);
  ::kill(tray, SIGTERM);
  ::waitpid(tray, nullptr, 0);
}
