// The whole program on a display of its own: the console of an empty project shows its main
// strip down to its output record; a click on the record opens the output menu, whose "keine"
// the record then names, and "&Rückgängig" restores the output before; a click on its interleave
// button turns the button's picture once the engine switched the bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The main strip's title (the black box of a 60-pixel strip right of the aux container) and its
// output record (the black box as wide at the strip's bottom, 400 pixels or more below), or
// (-1, -1) for what does not show.
struct MainBoxes {
  std::pair<int, int> title{-1, -1};
  std::pair<int, int> output{-1, -1};
};

MainBoxes FindMainBoxes(const Screen& s) {
  MainBoxes found;
  for (const auto& [x, y] : kvtest::StripRecordTops(s))
    if (x > found.title.first) found.title = {x, y};
  const auto [tx, ty] = found.title;
  if (tx < 0) return found;
  for (int y = ty + 400; y < s.height && found.output.first < 0; ++y) {
    for (int left = tx - 3; left <= tx + 3 && left >= 0; ++left) {
      int run = 0;
      while (left + run < s.width && s.Rgb(left + run, y) == 0x000000) ++run;
      if (run >= 54 && (left == 0 || s.Rgb(left - 1, y) != 0x000000)) {
        found.output = {left, y};
        break;
      }
    }
  }
  return found;
}

TEST_F(ProgramTest, TheMainStripsOutputMenuSetsAnOutputAndTheUndoRestoresIt) {
  const fs::path song = dir_ / "mainout.kvp";
  MakeEmptyProject(song, "mainoutmaker.log");
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "mainout.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "mainout.log");
  const fs::path picture = dir_ / "mainout.ppm";
  Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
  // The strip's bottom lies inside the console's frame.
  const Screen opened = AwaitScreen(Env(), picture, [](const Screen& s) { return FindMainBoxes(s).output.first >= 0; });
  const MainBoxes boxes = FindMainBoxes(opened);
  ASSERT_GE(boxes.title.first, 0) << ReadFile(dir_ / "mainout.log");
  ASSERT_GE(boxes.output.first, 0) << "the main strip's output record shows; " << ReadFile(dir_ / "mainout.log");
  const auto [x, y] = boxes.output;

  // "keine" first, then the outputs (the server's one stereo pair, the bus's current one).

  const std::string menus = CountWindows("--onlyvisible --maxdepth 1 --name ''");
  Capture(Env() + " xdotool mousemove " + std::to_string(x + 27) + " " + std::to_string(y + 6) + " click 1");
  for (int i = 0; i < 1500 && CountWindows("--onlyvisible --maxdepth 1 --name ''") == menus; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_NE(CountWindows("--onlyvisible --maxdepth 1 --name ''"), menus) << "the output menu opened";
  // The menu opens below the record, an item 18 pixels high.
  Capture(Env() + " xdotool mousemove " + std::to_string(x + 30) + " " + std::to_string(y + 30) +
          " sleep 0.3 click 1");
  for (int i = 0; i < 1500 && CountWindows("--onlyvisible --maxdepth 1 --name ''") != menus; ++i) std::this_thread::sleep_for(20ms);
  // The record names the new output ("keine" or the output's name); the undo brings the old
  // name back. (This process has no device: a project read here keeps no output of its own.)
  const auto record = [&](const Screen& s) {
    std::vector<unsigned> pixels;
    for (int ry = y + 2; ry < y + 14 && ry < s.height; ++ry)
      for (int rx = x + 10; rx < x + 56 && rx < s.width; ++rx) pixels.push_back(s.Rgb(rx, ry));
    return pixels;
  };
  const std::vector<unsigned> old = record(opened);
  const Screen chose = AwaitScreen(Env(), picture, [&](const Screen& s) { return record(s) != old; });
  EXPECT_NE(record(chose), old) << "the record names the chosen output; " << ReadFile(dir_ / "mainout.log");

  MenuPath("b", {"r"});
  // The record stays selected since the click: its name, not its frame, is compared.
  const std::vector<unsigned> none = record(chose);
  const Screen undone = AwaitScreen(Env(), picture, [&](const Screen& s) { return record(s) != none; });
  EXPECT_NE(record(undone), none) << "the undo named the output before; " << ReadFile(dir_ / "mainout.log");

  SaveProject(song);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "mainout.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "mainout.log"))) << ReadFile(dir_ / "mainout.log");
}

// A click on the interleave button of the stereo bus writes the bus's switch; the engine turns
// the bus mono and the button's picture follows; a second click turns both back.
TEST_F(ProgramTest, TheMainStripsInterleaveButtonTurnsItsPictureOnceTheEngineSwitchedTheBus) {
  const fs::path song = dir_ / "mainmono.kvp";
  MakeEmptyProject(song, "mainmonomaker.log");
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "mainmono.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "mainmono.log");
  const fs::path picture = dir_ / "mainmono.ppm";
  Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
  const Screen opened = AwaitScreen(Env(), picture, [](const Screen& s) { return FindMainBoxes(s).output.first >= 0; });
  const MainBoxes boxes = FindMainBoxes(opened);
  ASSERT_GE(boxes.output.first, 0) << "the main strip's output record shows; " << ReadFile(dir_ / "mainmono.log");
  // The button lies 207 + 22 + 4 pixels above the output record's top, centred in the strip.
  const int left = boxes.output.first + (60 - 29) / 2;
  const int top = boxes.output.second - 207 - 22 - 4;
  const auto button = [&](const Screen& s) {
    std::vector<unsigned> pixels;
    for (int y = top + 2; y < top + 20 && y < s.height; ++y)
      for (int x = left + 2; x < left + 26 && x < s.width; ++x) pixels.push_back(s.Rgb(x, y));
    return pixels;
  };
  const std::vector<unsigned> stereo = button(opened);
  Capture(Env() + " xdotool mousemove " + std::to_string(left + 14) + " " + std::to_string(top + 11) + " click 1");
  const Screen mono = AwaitScreen(Env(), picture, [&](const Screen& s) { return button(s) != stereo; });
  EXPECT_NE(button(mono), stereo) << "the picture turned mono; " << ReadFile(dir_ / "mainmono.log");
  // A second click (after the double-click time) turns it back.
  std::this_thread::sleep_for(700ms);
  Capture(Env() + " xdotool mousemove " + std::to_string(left + 14) + " " + std::to_string(top + 11) + " click 1");
  const Screen back = AwaitScreen(Env(), picture, [&](const Screen& s) { return button(s) == stereo; });
  EXPECT_EQ(button(back), stereo) << "the picture turned stereo again; " << ReadFile(dir_ / "mainmono.log");

  SaveProject(song);  // the clicks marked the project
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "mainmono.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "mainmono.log"))) << ReadFile(dir_ / "mainmono.log");
}

}  // namespace
}  // namespace kvprogram
