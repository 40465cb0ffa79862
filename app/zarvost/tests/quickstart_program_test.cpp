// The whole program's greetings on a display of its own: a plain start shows the quick start
// while "ShowQuickStart" asks for it, the dialog's box decides the next start, and the Help menu
// shows the quick start and the tip of the day at any time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
  // The same without waiting.
  bool StartedUp() {
    const int fd = kv::dde::Connect((dir_ / "run" / "ZARVO Start 1.0").string());
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  std::string QuickStartsShown() { return CountWindows("--onlyvisible --name " + Quote("^ZARVO-Schnelleinstieg$")); }
  // Toggles the dialog's show-at-start-up box and closes it with "Schließen" (its default button).
  void ToggleBoxAndClose() {
    Capture(Env() + " xdotool key alt+d");
    std::this_thread::sleep_for(200ms);
    Capture(Env() + " xdotool key Return");
    ASSERT_TRUE(AwaitGone("ZARVO-Schnelleinstieg"));
  }
  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Box Geometry(const std::string& window) {
    const std::string shell = Capture(Env() + " xdotool getwindowgeometry --shell " + window);
    Box b;
    auto value = [&](const char* key) {
      const size_t at = shell.find(key);
      return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::strlen(key));
    };
    b.x = value("X="), b.y = value("Y="), b.width = value("WIDTH="), b.height = value("HEIGHT=");
    return b;
  }
  // The dialog's middle is the main window's (shown over the whole screen, as without a window
  // manager), not its corner.
  static bool InTheMiddle(const Box& d, const Box& m) {
    return d.width > 0 && m.width > 0 && std::abs((d.x + d.width / 2) - (m.x + m.width / 2)) <= 2 &&
           std::abs((d.y + d.height / 2) - (m.y + m.height / 2)) <= 2;
  }
  void ExpectInTheMiddle(const std::string& dialog, const std::string& main) {
    const Box d = Geometry(dialog), m = Geometry(main);
    EXPECT_TRUE(InTheMiddle(d, m)) << WindowName(dialog) << " at " << d.x << "," << d.y << " " << d.width << "x"
                                   << d.height << " over " << m.x << "," << m.y << " " << m.width << "x" << m.height;
  }
  static int CountInBox(const kvtest::ScreenPicture& s, const Box& b, unsigned rgb) {
    int n = 0;
    for (int y = std::max(0, b.y); y < std::min(s.height, b.y + b.height); ++y)
      for (int x = std::max(0, b.x); x < std::min(s.width, b.x + b.width); ++x) n += s.Rgb(x, y) == rgb ? 1 : 0;
    return n;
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

// A first start on a fresh configuration: its boxes come one after the other (the audio
// hardware's test, the missing MIDI devices, the tip of the day from the tips that come with the
// program, the quick start with its four pictures), each in the middle of the main window, which
// bears its name from the start.
TEST_F(QuickStartProgramTest, TheFirstStartsBoxesStandOverTheNamedMainWindow) {
  SetAppValue("", "ShowQuickStart", 1);
  std::ofstream(dir_ / "config" / "KORVANTA.INI", std::ios::app) << "[Tip]\nStartUp=1\n";
  std::ofstream(dir_ / "config" / "AUD.INI", std::ios::app) << "[Wave]\nProfiledMME=0\n";
  std::ofstream(dir_ / "config" / "QVSSEQ.INI", std::ios::app) << "[MIDI Input Devices]\n";
  const pid_t pid = Start({}, "first.log");
  ASSERT_NE(pid, 0);
  // The boxes as they come, with their places; some come before the main window is made.
  std::vector<std::pair<std::string, Box>> boxes;
  std::set<std::string> answered;
  std::string window;
  bool started = false;
  for (int round = 0; round < 1500 && !started; ++round) {
    if (window.empty()) {
      window = SearchWindows("--name " + Quote("^ZARVO Start$"), "/^[0-9]+$/{print; exit}");
      while (!window.empty() && window.back() == '\n') window.pop_back();
    }
    std::string box, name;
    std::istringstream ids(TopWindows());
    for (std::string id; ids >> id && box.empty();) {
      // Dialogs only: not the root window, the tray icon or a floating bar.
      if (id == window || id == "again" || answered.count(id) ||
          Capture(Env() + " xprop -id " + id + " WM_CLASS").find("\"#32770\"") == std::string::npos) {
        continue;
      }
      name = WindowName(id);
      box = id;
    }
    if (box.empty()) {
      started = !window.empty() && StartedUp();
      if (!started) std::this_thread::sleep_for(20ms);
      continue;
    }
    answered.insert(box);
    boxes.emplace_back(name, Geometry(box));
    // Once made, the frame is titled while the start still asks the user.
    if (!window.empty()) EXPECT_EQ(WindowName(window), "ZARVO Start") << name;
    Capture(Env() + " xdotool mousemove --window " + box + " 10 10");
    if (name == "Tip des Tages") {
      // "Nächster Tip" reads on in the file; without one it would be disabled and the file's
      // place not written back.
      Capture(Env() + " xdotool key alt+n");
      std::this_thread::sleep_for(200ms);
      Capture(Env() + " xdotool key alt+s");
    } else if (name == "ZARVO-Schnelleinstieg") {
      // The pictures' colours: a yellow folder and a blue help sign, where names alone would
      // show black on grey.
      const Box area = boxes.back().second;
      const kvtest::ScreenPicture screen = AwaitScreen(Env(), dir_ / "quick.ppm", [&](const kvtest::ScreenPicture& s) {
        return CountInBox(s, area, 0xF0C840) > 20 && CountInBox(s, area, 0x0040B0) > 20;
      });
      EXPECT_GT(CountInBox(screen, area, 0xF0C840), 20);
      EXPECT_GT(CountInBox(screen, area, 0x0040B0), 20);
      Capture(Env() + " xdotool key Escape");
    } else {
      // Each is answered so that the start goes on without more: Escape, else No (the hardware
      // test would take long), else the default button.
      for (const char* key : {"Escape", "n", "Return"}) {
        if (TopWindows().find(box) == std::string::npos) break;
        Capture(Env() + " xdotool key " + key);
        std::this_thread::sleep_for(300ms);
      }
    }
    for (int i = 0; i < 500 && TopWindows().find(box) != std::string::npos; ++i) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(started) << ReadFile(dir_ / "first.log");
  std::vector<std::string> names;
  const Box main = Geometry(window);
  ASSERT_GT(main.width, 0);
  for (const auto& [name, box] : boxes) {
    names.push_back(name);
    EXPECT_TRUE(InTheMiddle(box, main)) << name << " at " << box.x << "," << box.y;
  }
  EXPECT_GE(names.size(), 4u) << ::testing::PrintToString(names);
  for (const char* expected : {"Tip des Tages", "ZARVO-Schnelleinstieg"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << ::testing::PrintToString(names);
  Exit(pid, "first.log");
  const std::string ini = ReadFile(dir_ / "config" / "KORVANTA.INI");
  const size_t at = ini.find("FilePos=");
  ASSERT_NE(at, std::string::npos) << ini;
  EXPECT_GT(std::atol(ini.c_str() + at + 8), 0) << ini;
}

// The dialogs of a new project's first save, of opening another and of a copy stand in the
// middle of the main window.
TEST_F(QuickStartProgramTest, TheProjectsDialogsStandOverTheMainWindow) {
  const fs::path song = dir_ / "Mitte.kvp";
  pid_t pid = Start({}, "journey.log");
  ASSERT_NE(pid, 0);
  std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "journey.log");
  const std::string empty = WindowName(window);
  FileMenuItem("n");
  AwaitName(window, [&](const std::string& n) { return n != empty; });
  FileMenuItem("s");
  std::string dialog = AwaitDialog("Speichern unter");
  ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ / "journey.log");
  ExpectInTheMiddle(dialog, window);
  Capture(Env() + " xdotool type --delay 5 " + Quote(song.string()));
  Capture(Env() + " xdotool key Return");
  dialog = AwaitDialog(".*Projektinformation");
  ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ / "journey.log");
  ExpectInTheMiddle(dialog, window);
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone(".*Projektinformation"));
  AwaitName(window, [&](const std::string& n) { return n.rfind(song.filename().string(), 0) == 0; });

  FileMenuItem("f");
  dialog = AwaitDialog(".*ffnen");
  ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ / "journey.log");
  ExpectInTheMiddle(dialog, window);
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone(".*ffnen"));
  Exit(pid, "journey.log");
  if (HasFatalFailure()) return;

  ReadProject(
      song, [](CSeq* seq) { ASSERT_NE(kvtest::AddNoteTrack(seq, 0, 0, {{0, 60, 240}, {960, 62, 240}}), nullptr); }, true);
  pid = OpenProject(song, "copy.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "copy.log");
  window = FindWindow();
  MenuPath("b", {"u", "a"});
  Capture(Env() + " xdotool mousemove 600 400 key ctrl+c");
  dialog = AwaitDialog("Kopieren");
  ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ / "copy.log");
  ExpectInTheMiddle(dialog, window);
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Kopieren"));
  Exit(pid, "copy.log");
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
