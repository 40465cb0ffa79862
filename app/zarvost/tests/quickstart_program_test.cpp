// The whole program's greetings on a display of its own: a plain start shows the quick start
// while "ShowQuickStart" asks for it, the dialog's box decides the next start, and the Help menu
// shows the quick start and the tip of the day at any time.
#include <gtest/gtest.h>

#include <string>

#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

class QuickStartProgramTest : public ProgramTest {
 protected:
  // True once the program has left its start-up and serves its socket: a dialog of the start
  // would have held it before that.
  bool AwaitStartedUp() {
    const std::string socket = (dir_ / "run" / "ZARVO Start 1.0").string();
    for (int i = 0; i < 1500; ++i) {
      const int fd = kv::dde::Connect(socket);
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::string QuickStartsShown() { return CountWindows("--onlyvisible --name " + Quote("^ZARVO-Schnelleinstieg$")); }
  // Toggles the dialog's show-at-start-up box and closes it with "Schließen" (its default button).
  void ToggleBoxAndClose() {
    Capture(Env() + " xdotool key alt+d");
    std::this_thread::sleep_for(200ms);
    Capture(Env() + " xdotool key Return");
    ASSERT_TRUE(AwaitGone("ZARVO-Schnelleinstieg"));
  }
  void Exit(pid_t pid, const std::string& log) {
    ExitFromFileMenu();
    ASSERT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / log);
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / log))) << ReadFile(dir_ / log);
  }
};

TEST_F(QuickStartProgramTest, TheStartShowsItUntilItsBoxIsClearedAndTheHelpMenuShowsItAgain) {
  SetAppValue("", "ShowQuickStart", 1);
  const pid_t first = Start({}, "first.log");
  ASSERT_NE(first, 0);
  ASSERT_FALSE(AwaitDialog("ZARVO-Schnelleinstieg").empty()) << ReadFile(dir_ / "first.log");
  // Modal within the start: the program serves nothing until it is closed.
  EXPECT_LT(kv::dde::Connect((dir_ / "run" / "ZARVO Start 1.0").string()), 0);
  ToggleBoxAndClose();
  ASSERT_TRUE(AwaitStartedUp()) << ReadFile(dir_ / "first.log");
  Exit(first, "first.log");
  EXPECT_EQ(GetAppValue("", "ShowQuickStart", 7), 0u);

  // Cleared: the next plain start greets with nothing.
  const pid_t second = Start({}, "second.log");
  ASSERT_NE(second, 0);
  ASSERT_FALSE(FindWindow().empty()) << ReadFile(dir_ / "second.log");
  ASSERT_TRUE(AwaitStartedUp()) << ReadFile(dir_ / "second.log");
  EXPECT_EQ(QuickStartsShown(), "0\n");
  // Help, "Schnell&einstieg...": shown with the box as the value left it, which is written back.
  MenuPath("h", {"e"});
  ASSERT_FALSE(AwaitDialog("ZARVO-Schnelleinstieg").empty()) << ReadFile(dir_ / "second.log");
  EXPECT_EQ(QuickStartsShown(), "1\n");
  ToggleBoxAndClose();
  // Help, "Tip &des Tages...": the tip of the day, whose start-up setting the fixture cleared.
  MenuPath("h", {"d"});
  ASSERT_FALSE(AwaitDialog("Tip des Tages").empty()) << ReadFile(dir_ / "second.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Tip des Tages"));
  Exit(second, "second.log");
  EXPECT_EQ(GetAppValue("", "ShowQuickStart", 7), 1u);

  // A start that opens a file, or one without the logo, greets with nothing whatever the value.
  for (const char* argument : {"/nologo", ""}) {
    SCOPED_TRACE(argument);
    std::vector<std::string> args;
    if (*argument != '\0') {
      args.push_back(argument);
    } else {
      const fs::path song = dir_ / "song.mid";
      WriteFormat0Song(song, {0x00, 0xFF, 0x2F, 0x00});
      args.push_back(song.string());
    }
    const pid_t quiet = Start(args, "quiet.log");
    ASSERT_NE(quiet, 0);
    ASSERT_FALSE(FindWindow().empty()) << ReadFile(dir_ / "quiet.log");
    ASSERT_TRUE(AwaitStartedUp()) << ReadFile(dir_ / "quiet.log");
    EXPECT_EQ(QuickStartsShown(), "0\n");
    Exit(quiet, "quiet.log");
  }
}

// The tip's start-up setting on: a plain start shows the tip of the day before the quick start.
TEST_F(QuickStartProgramTest, TheTipOfTheDayComesFirstWhenItsSettingIsOn) {
  SetAppValue("", "ShowQuickStart", 1);
  std::ofstream(dir_ / "config" / "KORVANTA.INI", std::ios::app) << "[Tip]\nStartUp=1\n";
  const pid_t pid = Start({}, "tip.log");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(AwaitDialog("Tip des Tages").empty()) << ReadFile(dir_ / "tip.log");
  EXPECT_EQ(QuickStartsShown(), "0\n");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Tip des Tages"));
  ASSERT_FALSE(AwaitDialog("ZARVO-Schnelleinstieg").empty()) << ReadFile(dir_ / "tip.log");
  // Escape: Return would press the focused picture button.
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("ZARVO-Schnelleinstieg"));
  ASSERT_TRUE(AwaitStartedUp()) << ReadFile(dir_ / "tip.log");
  Exit(pid, "tip.log");
  // Left with the box untouched: asked for again.
  EXPECT_EQ(GetAppValue("", "ShowQuickStart", 7), 1u);
}

// The recent-project button opens the project the list shows first, after the dialog and its
// list are gone.
TEST_F(QuickStartProgramTest, TheRecentProjectButtonOpensTheNewestProject) {
  const fs::path project = dir_ / "Zuletzt.kvp";
  MakeEmptyProject(project, "maker.log");
  if (HasFatalFailure()) return;
  SetAppValue("", "ShowQuickStart", 1);
  const pid_t pid = Start({}, "recent.log");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(AwaitDialog("ZARVO-Schnelleinstieg").empty()) << ReadFile(dir_ / "recent.log");
  // From the open button, which has the focus, to the recent one.
  Capture(Env() + " xdotool key Tab");
  std::this_thread::sleep_for(200ms);
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("ZARVO-Schnelleinstieg"));
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "recent.log");
  const std::string name = project.filename().string();
  EXPECT_EQ(AwaitName(window, [&](const std::string& n) { return n.rfind(name, 0) == 0; }).rfind(name, 0), 0u)
      << ReadFile(dir_ / "recent.log");
  Exit(pid, "recent.log");
}

}  // namespace
}  // namespace kvprogram
