// The whole program on a display of its own: in the panel view D turns design mode on, the
// strip's volume slider dragged 20 pixels to the right moves there and Ctrl+Z puts it back;
// Ctrl+C puts it on the clipboard as one widget of the panel format (read by xclip), and
// Ctrl+V pastes a second one, which a drag then shows beside the first. Presses keep apart from
// the last click, so that none is taken for a double click (which opens the properties). A saved
// panel opens again through the layouts dialog.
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

// "Consolux speichern..." from the button row's menu writes the panel under a name and a
// password into the panel folder; Ansicht > Layouts... lists it and loads it into a second panel
// view of that name, whose design mode asks for the password.
TEST_F(ProgramTest, ASavedPanelOpensAgainThroughTheLayoutsDialogAndAsksForItsPassword) {
  const fs::path song = dir_ / "mixer.mid";
  WriteFormat0Song(song, {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  const pid_t pid = OpenProject(song, "mixer.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "mixer.log");
  const fs::path picture = dir_ / "mixer.ppm";
  const ScreenPicture before = AwaitScreen(Env(), picture, [](const ScreenPicture& s) {
    return s.width > 0 && s.Rgb(s.width / 2, s.height / 2) != 0 && s.Rgb(s.width / 4, s.height * 3 / 4) != 0;
  });
  MenuPath("a", {"c"});
  // The panel's volume slider, and above it the caption of the panel view's frame: the first
  // navy run across the slider's column. The button row lies under the caption, above the panel.
  const ScreenPicture shownPanel =
      AwaitScreen(Env(), picture, [&](const ScreenPicture& s) { return FindNewGrooves(s, before, 40).size() == 1; });
  const std::vector<Groove> grooves = FindNewGrooves(shownPanel, before, 40);
  ASSERT_EQ(grooves.size(), 1u) << ReadFile(dir_ / "mixer.log");
  int captionBottom = -1, captionRight = -1;
  for (int y = grooves[0].top - 1; y >= 0 && captionBottom < 0; --y) {
    if (shownPanel.Rgb(grooves[0].x, y) != 0x000080u) continue;
    int left = grooves[0].x, right = grooves[0].x;
    while (left > 0 && shownPanel.Rgb(left - 1, y) == 0x000080u) --left;
    while (right + 1 < shownPanel.width && shownPanel.Rgb(right + 1, y) == 0x000080u) ++right;
    if (right - left >= 60) captionBottom = y, captionRight = right;
  }
  ASSERT_GE(captionBottom, 0) << ReadFile(dir_ / "mixer.log");

  // A right click in the button row right of its buttons; the menu's second item.
  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string shown = menus();
  const std::string row = std::to_string(captionRight - 12) + " " + std::to_string(captionBottom + 12);
  Capture(Env() + " xdotool mousemove " + row + " click 3");
  for (int i = 0; i < 1500 && menus() == shown; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_NE(menus(), shown) << "the button row's menu opened" << row;
  Capture(Env() + " xdotool key Down Down Return");
  const std::string save = AwaitDialog("Consolux speichern");
  ASSERT_FALSE(save.empty()) << ReadFile(dir_ / "mixer.log");
  Capture(Env() + " xdotool windowfocus --sync " + save + " sleep 0.3 key ctrl+a");
  Capture(Env() + " xdotool type 'Mixer 1'");
  Capture(Env() + " xdotool key Tab");
  Capture(Env() + " xdotool type geheim");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Consolux speichern"));
  // The panel folder of the test's settings.
  const fs::path file = dir_ / "config" / "Mixer 1.KorvantaConsolux";
  for (int i = 0; i < 100 && !fs::exists(file); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(file)) << ReadFile(dir_ / "mixer.log");
  // The saved panel takes its name, which the main window shows beside the project's.
  const std::string named = "--name " + Quote("^mixer\\.mid - Mixer 1 - ");
  for (int i = 0; i < 200 && CountWindows(named) != "1\n"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(CountWindows(named), "1\n") << Capture(Env() + " xdotool search --name . getwindowname %@ 2>&1");

  // The layouts dialog lists the panel file; Laden opens it in a view of its own.
  MenuPath("a", {"l"});
  const std::string layouts = AwaitDialog("Fenster-Layouts");
  ASSERT_FALSE(layouts.empty()) << ReadFile(dir_ / "mixer.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Fenster-Layouts"));
  // The new view lies where the saved one was, under the same name.
  for (int i = 0; i < 200 && CountWindows(named) != "1\n"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(CountWindows(named), "1\n") << Capture(Env() + " xdotool search --name . getwindowname %@ 2>&1");

  // The opened panel is locked, where the one that set the password is not: D asks for the
  // password (D is given until the question shows).
  const std::string ask = "--onlyvisible --name '^Consolux-Kennwort$'";
  for (int i = 0; i < 10 && CountWindows(ask) == "0\n"; ++i) {
    Capture(Env() + " xdotool key d");
    for (int j = 0; j < 100 && CountWindows(ask) == "0\n"; ++j) std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(AwaitDialog("Consolux-Kennwort").empty()) << ReadFile(dir_ / "mixer.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Consolux-Kennwort"));

  ExitFromFileMenu();
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "mixer.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "mixer.log"))) << ReadFile(dir_ / "mixer.log");
}

}  // namespace
}  // namespace kvprogram
