// The bus row's main strip in the whole program on a JACK server of the test's own: a project
// whose audio track plays a 440 Hz tone on the first main bus; a JACK client of the test's,
// wired to the program's main outputs, hears what the strip's controls make of it: its meter
// lights while playing, its volume at the left end and its output "keine" silence the bus, a
// decibel entry sets its level and "Rückgängig" gives the output back.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/zarvost/tests/busrow_screen.h"
#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/jack_listener.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/tone_project.h"
#include "audio/base/audclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "testing/jackaudiocapture.h"
#include "testing/peers.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The in-process reader writes the project at 44.1 kHz, and the program's engine takes the
// server's rate: the server runs at the project's.
class BusAudioProgramTest : public ToneProgramTest {
 protected:
  unsigned Rate() const override { return 44100; }
};

TEST_F(BusAudioProgramTest, TheMainStripMetersItsBusAndItsVolumeAndOutputSilenceIt) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "tone.kvp";
  MakeToneProject(song, 120);
  if (HasFatalFailure()) return;
  std::ofstream(dir_ / "config" / "AUD.INI", std::ios::app) << "[Wave]\nFs=2\n";

  const pid_t pid = OpenProject(song, "tone.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "tone.log");
  const fs::path picture = dir_ / "tone.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  std::optional<std::pair<int, int>> button;
  await([&](const Screen& s) { return (button = FindBusButton(s)).has_value(); });
  ASSERT_TRUE(button.has_value()) << "no bus button on the screen\n" << ReadFile(dir_ / "tone.log");
  const int bx = button->first, by = button->second;
  Capture(Env() + " xdotool mousemove " + std::to_string(bx + 4) + " " + std::to_string(by + 4) + " click 1");
  int first = -1;
  await([&](const Screen& s) { return (first = BusStripsTop(s, bx, 3)) >= 0; });
  ASSERT_GE(first, 0) << "no bus strips shown\n" << ReadFile(dir_ / "tone.log");
  // The main strip opened to its controls by its header's maximize button: the volume below.
  Capture(Env() + " xdotool mousemove " + std::to_string(bx + 4) + " " + std::to_string(first + 10) + " click 1");
  const auto volumeShown = [&, bx = bx](const Screen& s) { return s.Rgb(bx - 200, first + 28) != s.Rgb(bx - 200, first + 3); };
  ASSERT_TRUE(volumeShown(await(volumeShown))) << "the main strip shows no volume";

  // The program's first main outputs.
  JackOutputListener listener("kvwave:out_1_L", "kvwave:out_1_R");
  ASSERT_TRUE(listener.Start(jackName_)) << "the test's JACK client found no server or outputs\n" << ReadFile(dir_ / "tone.log");
  Capture(Env() + " xdotool mousemove 600 400 click 1");
  Capture(Env() + " xdotool key space");
  const float unity = listener.HearUntil([](float level) { return level > 0.2f; });
  ASSERT_GT(unity, 0.2f) << "nothing heard on the main outputs\n" << ReadFile(dir_ / "tone.log");
  // While it plays, the main strip's meter lights: its bars' green inside the strip.
  const auto lit = [&, bx = bx](const Screen& s) { return MainMeterLit(s, bx, first); };
  EXPECT_GT(lit(await([&](const Screen& s) { return lit(s) > 20; })), 20) << "the main bus meter stays dark while playing";

  // The volume dragged to its left end silences the bus. The pointer goes back to where the drag
  // began after each move (the control's value follows the moves, not the place): moves to and fro
  // far to the left.
  const std::string row = " " + std::to_string(first + 28);
  std::string moves = " xdotool mousemove " + std::to_string(bx - 160) + row + " mousedown 1";
  for (int x : {bx - 170, bx - 400, bx - 390, bx - 400, bx - 390}) moves += " sleep 0.1 mousemove " + std::to_string(x) + row;
  Capture(Env() + moves + " sleep 0.2 mouseup 1");
  EXPECT_LT(listener.HearUntil([](float level) { return level >= 0 && level < 1e-4f; }), 1e-4f)
      << "the volume at its left end still sounds";
  // F2 (the drag gave the volume the keys), "-6" and Return: the bus plays 6 dB below unity.
  Capture(Env() + " xdotool key F2");
  std::this_thread::sleep_for(300ms);
  Capture(Env() + " xdotool key ctrl+a type --delay 30 -- -6");
  Capture(Env() + " xdotool key Return");
  const auto db = [&](float level) { return 20 * std::log10(std::max(level, 1e-9f) / unity); };
  const float six = listener.HearUntil([&](float level) { return std::abs(db(level) + 6) < 0.1f; });
  EXPECT_NEAR(db(six), -6.0, 0.1) << "F2 and -6 did not give -6 dB on the main output";

  // The bus row made taller by its splitter bar; Shift+Right shows the strips' advanced layout:
  // the main strip's output field below its levels, which its menu's "keine" silences and
  // "Rückgängig" gives back. (The meter below the levels moves while playing: the band under
  // the levels' row holds the field only where it shows no meter.)
  Capture(Env() + " xdotool mousemove 400 " + std::to_string(first - 3) + " mousedown 1 mousemove 400 " +
          std::to_string(first - 40) + " sleep 0.1 mousemove 400 300 sleep 0.2 mouseup 1");
  const int low = first;
  await([&](const Screen& s) { return (first = BusStripsTop(s, bx, 1)) >= 0 && first < low - 100; });
  ASSERT_LT(first, low - 100) << "the bus row did not grow";
  const auto outputShown = [&, bx = bx](const Screen& s) {
    int dark = 0, green = 0;
    for (int y = first + 54; y < first + 67; ++y)
      for (int x = bx - 200; x < bx - 20; ++x) {
        const unsigned c = s.Rgb(x, y);
        dark += c < 0x303030 ? 1 : 0;
        green += (c >> 16) < 0x70 && ((c >> 8) & 0xFF) > 0xD0 ? 1 : 0;
      }
    return dark > 30 && green == 0;
  };
  Capture(Env() + " xdotool mousemove 600 700");
  EXPECT_FALSE(outputShown(await([](const Screen&) { return true; }))) << "an output field in the basic layout";
  Capture(Env() + " xdotool key shift+Right");
  ASSERT_TRUE(outputShown(await(outputShown))) << "no output field in the advanced layout";
  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string closed = menus();
  // The field opens its menu from its arrow at the right.
  Capture(Env() + " xdotool mousemove " + std::to_string(bx - 35) + " " + std::to_string(first + 60) + " click 1");
  for (int i = 0; i < 1500 && menus() == closed; ++i) std::this_thread::sleep_for(20ms);
  Capture(Env() + " xdotool key Down Return");
  EXPECT_LT(listener.HearUntil([](float level) { return level >= 0 && level < 1e-4f; }), 1e-4f)
      << "the main output still sounds with no output chosen";
  MenuPath("b", {"r"});
  EXPECT_GT(listener.HearUntil([&](float level) { return level > unity * 0.4f; }), unity * 0.4f)
      << "undo did not give the main bus its output back";

  Capture(Env() + " xdotool mousemove 600 400 click 1");
  Capture(Env() + " xdotool key space");
  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "tone.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "tone.log"))) << ReadFile(dir_ / "tone.log");
}

}  // namespace
}  // namespace kvprogram
