// The whole program on a display of its own: in the panel view D turns design mode on, the
// strip's volume slider dragged 20 pixels to the right moves there and Ctrl+Z puts it back;
// Ctrl+C puts it on the clipboard as one widget of the panel format (read by xclip), and
// Ctrl+V pastes a second one, which a drag then shows beside the first. Presses keep apart from
// the last click, so that none is taken for a double click (which opens the properties).
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

using kvtest::FindNewGrooves;
using kvtest::Groove;
using kvtest::ScreenPicture;

TEST_F(ProgramTest, InDesignModeAPanelWidgetIsDraggedUndoneCopiedAndPasted) {
  const fs::path song = dir_ / "design.mid";
  WriteFormat0Song(song, {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  const pid_t pid = OpenProject(song, "design.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "design.log");
  const fs::path picture = dir_ / "design.ppm";
  const ScreenPicture before = AwaitScreen(Env(), picture, [](const ScreenPicture& s) {
    return s.width > 0 && s.Rgb(s.width / 2, s.height / 2) != 0 && s.Rgb(s.width / 4, s.height * 3 / 4) != 0;
  });
  // The slider grooves shown, left to right.
  const auto grooves = [&](const ScreenPicture& s) { return FindNewGrooves(s, before, 40); };
  const auto columns = [&](const ScreenPicture& s) {
    std::string text;
    for (const Groove& g : grooves(s)) text += std::to_string(g.x) + " ";
    return text;
  };

  MenuPath("a", {"c"});
  const ScreenPicture shown = AwaitScreen(Env(), picture, [&](const ScreenPicture& s) { return grooves(s).size() == 1; });
  ASSERT_EQ(grooves(shown).size(), 1u) << ReadFile(dir_ / "design.log");
  const Groove groove = grooves(shown)[0];
  const int x = groove.x, y = (groove.top + groove.bottom) / 2;
  const auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
  // A press far enough from the last click, in place and time, that it is no double click.
  const auto drag = [&](int from, int to, int dy = 0) {
    Capture(Env() + " xdotool sleep 0.6 mousemove " + at(from, y + dy) + " mousedown 1 mousemove " +
            at((from + to) / 2, y + dy) + " mousemove " + at(to, y + dy) + " sleep 0.2 mouseup 1");
  };
  const auto showsAt = [&](const std::string& wanted) {
    return columns(AwaitScreen(Env(), picture, [&](const ScreenPicture& s) { return columns(s) == wanted; }));
  };

  // Until design mode is on a drag only plays the slider; D is given until one moves it.
  Capture(Env() + " xdotool mousemove " + at(x, y));
  bool moved = false;
  for (int i = 0; i < 10 && !moved; ++i) {
    Capture(Env() + " xdotool key d");
    drag(x, x + 20);
    moved = showsAt(std::to_string(x + 20) + " ") == std::to_string(x + 20) + " ";
    if (!moved) Capture(Env() + " xdotool key d");  // back to where this round began
  }
  ASSERT_TRUE(moved) << columns(shown) << ReadFile(dir_ / "design.log");

  Capture(Env() + " xdotool key ctrl+z");
  EXPECT_EQ(showsAt(std::to_string(x) + " "), std::to_string(x) + " ");

  // A click selects it again; one widget goes on the clipboard (the keys are given again
  // until the window they went to has taken the focus).
  std::string count;
  for (int i = 0; i < 50 && count != "1"; ++i) {
    if (i % 10 == 0) Capture(Env() + " xdotool sleep 0.6 mousemove " + at(x, y) + " click 1 sleep 0.2 key ctrl+c");
    count = Capture(Env() + " xclip -selection clipboard -t CF_KorvantaConsolux -o | od -An -tu4 -N4 | tr -d ' \\n'");
    if (count != "1") std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(count, "1") << ReadFile(dir_ / "design.log");

  // The pasted copy lies in front of the first and goes where it is dragged.
  Capture(Env() + " xdotool key ctrl+v");
  drag(x, x + 60, 20);
  EXPECT_EQ(showsAt(std::to_string(x) + " " + std::to_string(x + 60) + " "), std::to_string(x) + " " + std::to_string(x + 60) + " ")
      << ReadFile(dir_ / "design.log");

  ExitFromFileMenu();
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "design.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "design.log"))) << ReadFile(dir_ / "design.log");
}

}  // namespace
}  // namespace kvprogram
