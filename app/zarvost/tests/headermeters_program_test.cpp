// The track view header's meter menu in the whole program on a JACK server of the test's own: a
// project whose audio track plays a 440 Hz tone on the first main bus. While it plays the main
// bus strip's meter lights; "Summen- und Aux-Pegel zeigen" from the display options arrow takes
// the bus meters away, and chosen again shows them, lit.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/zarvost/tests/busrow_screen.h"
#include "app/zarvost/tests/jack_listener.h"
#include "app/zarvost/tests/tone_project.h"
#include "app/zarvost/tests/trackheader_screen.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The in-process reader writes the project at 44.1 kHz; the server runs at the project's rate.
class HeaderMetersProgramTest : public ToneProgramTest {
 protected:
  unsigned Rate() const override { return 44100; }
};

TEST_F(HeaderMetersProgramTest, TheBusMetersItemHidesAndShowsTheLitBusMeters) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "meters.kvp";
  MakeToneProject(song, 120);
  if (HasFatalFailure()) return;
  std::ofstream(dir_ / "config" / "AUD.INI", std::ios::app) << "[Wave]\nFs=2\n";

  const pid_t pid = OpenProject(song, "meters.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "meters.log");
  const fs::path picture = dir_ / "meters.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  std::optional<std::pair<int, int>> button;
  Box split;
  std::vector<int> arrows;
  await([&](const Screen& s) {
    split = BoxOf(s, kScissorsInk, 0, s.width);
    arrows = ArrowColumns(s);
    return (button = FindBusButton(s)).has_value() && split.Found() && arrows.size() == 5;
  });
  ASSERT_TRUE(button.has_value()) << "no bus button on the screen\n" << ReadFile(dir_ / "meters.log");
  ASSERT_EQ(arrows.size(), 5u) << "the header's five arrows\n" << ReadFile(dir_ / "meters.log");
  const int bx = button->first, by = button->second;
  Capture(Env() + " xdotool mousemove " + std::to_string(bx + 4) + " " + std::to_string(by + 4) + " click 1");
  int first = -1;
  await([&](const Screen& s) { return (first = BusStripsTop(s, bx, 3)) >= 0; });
  ASSERT_GE(first, 0) << "no bus strips shown\n" << ReadFile(dir_ / "meters.log");
  // The main strip opened to its controls by its header's maximize button.
  Capture(Env() + " xdotool mousemove " + std::to_string(bx + 4) + " " + std::to_string(first + 10) + " click 1");
  const auto opened = [&, bx = bx](const Screen& s) { return s.Rgb(bx - 200, first + 28) != s.Rgb(bx - 200, first + 3); };
  ASSERT_TRUE(opened(await(opened))) << "the main strip did not open";

  JackOutputListener listener("kvwave:out_1_L", "kvwave:out_1_R");
  ASSERT_TRUE(listener.Start(jackName_)) << "the test's JACK client found no server or outputs\n" << ReadFile(dir_ / "meters.log");
  Capture(Env() + " xdotool mousemove 600 400 click 1");
  Capture(Env() + " xdotool key space");
  ASSERT_GT(listener.HearUntil([](float level) { return level > 0.2f; }), 0.2f)
      << "nothing heard on the main outputs\n" << ReadFile(dir_ / "meters.log");
  const auto lit = [&, bx = bx](const Screen& s) { return MainMeterLit(s, bx, first); };
  ASSERT_GT(lit(await([&](const Screen& s) { return lit(s) > 20; })), 20) << "the main bus meter stays dark while playing";

  // The display options arrow (the header's last) opens the meter menu; its fifth item is
  // "Summen- und Aux-Pegel zeigen".
  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const auto chooseBusMeters = [&] {
    const std::string closed = menus();
    Capture(Env() + " xdotool mousemove " + std::to_string(arrows.back() + 3) + " " + std::to_string(split.CentreY()) + " click 1");
    std::string open = closed;
    for (int i = 0; i < 500 && (open = menus()) == closed; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_NE(open, closed) << "no meter menu";
    Capture(Env() + " xdotool key --delay 60 Down Down Down Down Down Return");
    for (int i = 0; i < 500 && menus() != closed; ++i) std::this_thread::sleep_for(20ms);
  };
  chooseBusMeters();
  // Dark on two screens running: no bar is left while the tone still plays.
  int dark = 0;
  await([&](const Screen& s) { return (dark = lit(s) == 0 ? dark + 1 : 0) >= 2; });
  EXPECT_GE(dark, 2) << "the bus meters still show";
  EXPECT_GT(listener.Hear(), 0.2f) << "the tone stopped with the meters";
  chooseBusMeters();
  EXPECT_GT(lit(await([&](const Screen& s) { return lit(s) > 20; })), 20) << "the bus meters came back dark or not at all";

  Capture(Env() + " xdotool mousemove 600 400 click 1");
  Capture(Env() + " xdotool key space");
  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "meters.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "meters.log"))) << ReadFile(dir_ / "meters.log");
}

}  // namespace
}  // namespace kvprogram
