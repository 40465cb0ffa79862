// The whole program on a display of its own: a right click on the volume slider of the panel
// view's strip opens the widget's assignment dialog, which refuses a track past 256 with its
// message and closes on OK with one in range.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

using kvtest::FindNewGroove;
using kvtest::Groove;

TEST_F(ProgramTest, ARightClickOnAPanelWidgetOpensItsAssignment) {
  const fs::path song = dir_ / "assign.mid";
  WriteFormat0Song(song, {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  const pid_t pid = OpenProject(song, "assign.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "assign.log");
  const fs::path picture = dir_ / "assign.ppm";
  // The screen once the program's window covers it (the server's own background is black).
  const kvtest::ScreenPicture before = AwaitScreen(Env(), picture, [](const kvtest::ScreenPicture& s) {
    return s.width > 0 && s.Rgb(s.width / 2, s.height / 2) != 0 && s.Rgb(s.width / 4, s.height * 3 / 4) != 0;
  });

  MenuPath("a", {"c"});
  const auto shown = [&](const kvtest::ScreenPicture& s) {
    const Groove g = FindNewGroove(s, before);
    return g.bottom - g.top >= 40;
  };
  const Groove groove = FindNewGroove(AwaitScreen(Env(), picture, shown), before);
  ASSERT_GE(groove.bottom - groove.top, 40) << ReadFile(dir_ / "assign.log");
  const std::string at = std::to_string(groove.x) + " " + std::to_string((groove.top + groove.bottom) / 2);

  Capture(Env() + " xdotool mousemove " + at + " click 3");
  const std::string dialog = AwaitDialog("Elementeigenschaften");
  ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ / "assign.log");
  Capture(Env() + " xdotool windowfocus --sync " + dialog + " sleep 0.3 key End shift+Home");
  Capture(Env() + " xdotool type 300");
  Capture(Env() + " xdotool key Return");
  ASSERT_FALSE(AwaitDialog("Fehler").empty()) << "a track past 256 is refused";
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Fehler"));
  Capture(Env() + " xdotool windowfocus --sync " + dialog + " sleep 0.3 key End shift+Home");
  Capture(Env() + " xdotool type 2");
  Capture(Env() + " xdotool key Return");
  EXPECT_TRUE(AwaitGone("Elementeigenschaften")) << ReadFile(dir_ / "assign.log");

  ExitFromFileMenu();
  // The question about the changed project is answered with No.
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "assign.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "assign.log"))) << ReadFile(dir_ / "assign.log");
}

}  // namespace
}  // namespace kvprogram
