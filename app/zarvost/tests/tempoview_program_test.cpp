// The whole program on a display of its own: Alt+9 opens the tempo view, whose curve runs
// across the graph as one line of the curve's colour; D and a drag across the graph draw tempo
// changes that the saved MIDI file holds (read by mido), and Ctrl+Z takes them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

// The file's tempo events as "microseconds@tick".
std::string Tempos(const fs::path& file) {
  return MidoEvents(file, "\"%d@%d\" % (m.tempo, t) if m.type == \"set_tempo\" else None");
}

// The longest run of the curve's colour on one pixel row (either default colour set).
struct CurveRun {
  int y = -1;
  int x = 0;
  int length = 0;
};
CurveRun LongestCurveRun(const kvtest::ScreenPicture& s) {
  CurveRun best;
  for (int y = 0; y < s.height; ++y) {
    int run = 0;
    for (int x = 0; x < s.width; ++x) {
      const unsigned c = s.Rgb(x, y);
      run = c == 0x0080FF || c == 0xFF00FF ? run + 1 : 0;
      if (run > best.length) best = CurveRun{y, x - run + 1, run};
    }
  }
  return best;
}

TEST_F(ProgramTest, AltNineOpensTheTempoViewWhereADrawnStrokeAddsChangesWithUndo) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "tempoview.mid";
  // 100.00 beats per minute (600000 us) at tick 0, a note, the end.
  WriteFormat0Song(song, {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF,
                          0x2F, 0x00});
  const pid_t pid = OpenProject(song, "tempoview.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "tempoview.log");
  SaveProject(song);
  const std::string before = Tempos(song);
  ASSERT_EQ(before, "600000@0\n") << ReadFile(dir_ / "tempoview.log");

  Capture(Env() + " xdotool mousemove 600 400 click 1");
  Capture(Env() + " xdotool key alt+9");
  const fs::path picture = dir_ / "tempoview.ppm";
  // The curve: one tempo over the whole graph, a long horizontal line.
  const auto curveShown = [](const kvtest::ScreenPicture& s) { return LongestCurveRun(s).length > 150; };
  const CurveRun curve = LongestCurveRun(AwaitScreen(Env(), picture, curveShown));
  ASSERT_GT(curve.length, 150) << ReadFile(dir_ / "tempoview.log");
  // It lies on the row of 100.00: 9200 hundredths (143.75 rows at 0.64 per row) above the grey
  // band below 8.00, whatever the graph's top.
  const kvtest::ScreenPicture shown = *kvtest::ReadPpm(picture);
  const auto grey = [&](int x, int y) { return shown.Rgb(x, y) == 0xC0C0C0; };
  int band = -1;
  for (int y = curve.y + 1; y + 6 < shown.height && band < 0; ++y) {
    bool all = true;
    for (int dy = 0; dy < 6 && all; ++dy) {
      for (int dx : {5, 9, 13}) all = all && grey(curve.x + dx, y + dy);
    }
    if (all) band = y;
  }
  ASSERT_GT(band, 0) << "no grey band below the curve";
  EXPECT_NEAR(band - curve.y, 144, 2);

  // Focus to the graph with a click of the select tool, then D and a diagonal drag above the curve.
  const int x0 = curve.x + 20;
  const int y0 = std::max(0, curve.y - 80);
  Capture(Env() + " xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " click 1");
  std::this_thread::sleep_for(300ms);
  Capture(Env() + " xdotool key d");
  std::this_thread::sleep_for(300ms);
  Capture(Env() + " xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1");
  for (int k = 1; k <= 10; ++k) {
    Capture(Env() + " xdotool mousemove " + std::to_string(x0 + 8 * k) + " " + std::to_string(y0 + 4 * k));
  }
  Capture(Env() + " xdotool mouseup 1");
  std::this_thread::sleep_for(300ms);
  // Back to the select tool: saving clicks into the window, which must draw nothing.
  Capture(Env() + " xdotool key s");
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  const std::string drawn = Tempos(song);
  const auto changes = std::count(drawn.begin(), drawn.end(), '@');
  EXPECT_GE(changes, 3) << drawn << ReadFile(dir_ / "tempoview.log");
  EXPECT_EQ(drawn.rfind("600000@0 ", 0), 0u) << drawn;  // the first change stays

  // The stroke is one step.
  Capture(Env() + " xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0));
  Capture(Env() + " xdotool key ctrl+z");
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  EXPECT_EQ(Tempos(song), before) << ReadFile(dir_ / "tempoview.log");

  ExitFromFileMenu();
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "tempoview.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "tempoview.log"))) << ReadFile(dir_ / "tempoview.log");
}

}  // namespace
}  // namespace kvprogram
