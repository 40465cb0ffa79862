// jnk started with "/tray" on a virtual X server with a notification area: its icon docks as the
// program starts, while the login still asks for the identity, and no main window is shown.
#include <gtest/gtest.h>

#include <string>

#include "mail/client/tests/programdriver.h"

namespace {

using JnkTrayX11 = mailtest::ClientProgramTest;

TEST_F(JnkTrayX11, IconDocksBeforeTheLogin) {
  CreateBob();
  Start({"/tray"});
  const std::string login = WaitVisible("^Choose your identity$");
  ASSERT_FALSE(login.empty());
  // The splash (of the same name) has gone by now: the window of that name is the icon.
  const std::string icon = WaitVisible("^KYR Junkwarden$");
  ASSERT_FALSE(icon.empty()) << "no icon while the login is open";
  EXPECT_FALSE(Visible("^Choose your identity$").empty()) << "the login is still open";
  ASSERT_NO_FATAL_FAILURE(LogInAsBob());
  EXPECT_EQ(Visible("^KYR Junkwarden$"), icon + "\n") << "the same icon stays";
  EXPECT_TRUE(Visible("User: bob").empty()) << "the main window is shown";
  ExitFromTheTray(icon);
  EXPECT_EQ(End(), 0);
}

}  // namespace
