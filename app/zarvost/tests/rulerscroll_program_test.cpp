// The whole program on a display of its own: a song whose measures are of many lengths opens in
// the track view with the measure lines shown. The horizontal scroll bar's arrows, its page area and
// its thumb scroll the clips pane, and after each the time ruler's measure ticks stand exactly over
// the pane's measure lines and the clip drawn between them: a ruler left behind, or moved by
// another step, puts its ticks of other lengths over other measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/screencolor.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The quarters of each measure, in no order that repeats: no shift of the ruler against the pane
// lines up more than a tick or two.
constexpr int kMeasures[] = {4, 3, 5, 7, 2, 2, 6, 2, 4, 6, 2, 6, 3, 2, 2, 5, 5, 2, 3, 2, 6, 5, 2, 6, 2,
                             3, 7, 7, 6, 2, 6, 6, 5, 2, 3, 2, 6, 3, 4, 5, 3, 6, 2, 6, 4, 6, 7, 3, 2, 6,
                             6, 7, 3, 4, 2, 6, 7, 2, 6, 2, 6, 3, 5, 7, 6, 5, 4, 5, 6, 5, 4, 4, 3, 3, 7};

void AppendVarLen(std::vector<unsigned char>* out, unsigned value) {
  std::vector<unsigned char> bytes = {static_cast<unsigned char>(value & 0x7F)};
  for (value >>= 7; value != 0; value >>= 7) bytes.insert(bytes.begin(), static_cast<unsigned char>((value & 0x7F) | 0x80));
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// One track: a time signature at every measure's start and one note through all of them.
std::vector<unsigned char> MetersTrack() {
  std::vector<unsigned char> track = {0x00, 0x90, 60, 100};
  unsigned delta = 0;
  for (int quarters : kMeasures) {
    AppendVarLen(&track, delta);
    track.insert(track.end(), {0xFF, 0x58, 0x04, static_cast<unsigned char>(quarters), 0x02, 24, 8});
    delta = static_cast<unsigned>(quarters) * 960;
  }
  AppendVarLen(&track, delta);
  track.insert(track.end(), {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  return track;
}

// Columns where a colour runs down at least `length` pixels between two rows: 1-pixel lines, not
// text or the edges of boxes; neighbours in one column of a wider run count once (its left).
std::vector<int> VerticalLines(const Screen& s, unsigned colour, int top, int bottom, int length) {
  std::vector<int> xs;
  for (int x = 0; x < s.width; ++x) {
    int run = 0, longest = 0;
    for (int y = std::max(0, top); y < std::min(bottom, s.height); ++y) {
      run = s.Rgb(x, y) == colour ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest >= length && (xs.empty() || xs.back() != x - 1)) xs.push_back(x);
  }
  return xs;
}

// The ruler's measure ticks (grey, the height of its scale row) and the clips pane's measure lines
// below it, within the clips column.
struct Columns {
  std::vector<int> ticks, lines;
  int left = 0, right = 0;
};

constexpr unsigned kTickGrey = 0x808080;
constexpr int kRulerTop = 40, kRulerBottom = 150, kPaneTop = 150;

unsigned RgbOf(COLORREF c) {
  return (static_cast<unsigned>(GetRValue(c)) << 16) | (static_cast<unsigned>(GetGValue(c)) << 8) | GetBValue(c);
}

Columns ColumnsOf(const Screen& s) {
  ResetScreenColorsToDefaults();
  const unsigned line = RgbOf(GetScreenColor(2));
  // The clips column: the run of the pane's background and lines through the screen's middle on a
  // row below the track.
  const int y = s.height / 2, middle = s.width / 2;
  const unsigned back = s.Rgb(middle, y) == line ? s.Rgb(middle + 2, y) : s.Rgb(middle, y);
  const auto inPane = [&](int x) {
    return s.Rgb(x, y) == back || (s.Rgb(x, y) == line && x > 0 && x + 1 < s.width && s.Rgb(x - 1, y) == back && s.Rgb(x + 1, y) == back);
  };
  int left = middle, right = middle;
  while (left > 0 && inPane(left - 1)) --left;
  while (right + 1 < s.width && inPane(right + 1)) ++right;
  Columns c{VerticalLines(s, kTickGrey, kRulerTop, kRulerBottom, 12), VerticalLines(s, line, kPaneTop, s.height - 60, 120), left, right};
  for (std::vector<int>* xs : {&c.ticks, &c.lines})
    xs->erase(std::remove_if(xs->begin(), xs->end(), [&](int x) { return x < left + 2 || x > right - 2; }), xs->end());
  return c;
}

// The white left edges of the scroll bar's buttons on its row, from the left: its left arrow's, its
// thumb's, its right arrow's (the track between them is grey).
std::vector<int> ButtonEdges(const Screen& s, int y, int from) {
  std::vector<int> xs;
  for (int x = std::max(0, from); x < s.width; ++x)
    if (s.Rgb(x, y) == 0xFFFFFF && (x == 0 || s.Rgb(x - 1, y) != 0xFFFFFF)) xs.push_back(x);
  return xs;
}

std::string Text(const std::vector<int>& xs) {
  std::ostringstream out;
  for (int x : xs) out << x << ' ';
  return out.str();
}

// Every measure line of the pane has a ruler tick over it and the ruler has no measure tick between
// the first and the last line that no line is under (a pixel apart at most); at least three lines.
bool Aligned(const Columns& c, std::string* why = nullptr) {
  const auto near = [](const std::vector<int>& xs, int x) {
    return std::any_of(xs.begin(), xs.end(), [x](int v) { return std::abs(v - x) <= 1; });
  };
  bool ok = c.lines.size() >= 3;
  for (int x : c.lines) ok = ok && near(c.ticks, x);
  for (int x : c.ticks)
    if (!c.lines.empty() && x > c.lines.front() + 1 && x < c.lines.back() - 1) ok = ok && near(c.lines, x);
  if (why != nullptr) *why = "ruler ticks: " + Text(c.ticks) + "\npane lines: " + Text(c.lines);
  return ok;
}

class RulerScrollProgramTest : public ProgramTest {
 protected:
  // A picture of the screen once the pane's lines differ from `before` and the ruler's ticks stand
  // over them (about ten seconds at most); the last one seen.
  Screen AwaitMoved(const Columns& before) {
    return AwaitScreen(Env(), dir_ / "scroll.ppm", [&](const Screen& s) {
      const Columns now = ColumnsOf(s);
      const bool done = now.lines != before.lines && Aligned(now);
      if (!done) std::this_thread::sleep_for(100ms);
      return done;
    });
  }
  void Click(int x, int y) {
    // Clicks apart, so that no two make a double click.
    std::this_thread::sleep_for(600ms);
    Capture(Env() + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
};

TEST_F(RulerScrollProgramTest, TheRulersMeasuresStayOverTheClipsAfterArrowPageAndThumbScrolls) {
  const fs::path song = dir_ / "meters.mid";
  WriteFormat0Song(song, MetersTrack());
  SetAppValue("Track View", "VerticalRules", 1);
  const pid_t pid = OpenProject(song, "meters.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "meters.log");
  MaximizeTrackView();

  const fs::path picture = dir_ / "meters.ppm";
  Screen shown = AwaitScreen(Env(), picture, [](const Screen& s) { return Aligned(ColumnsOf(s)); });
  std::string why;
  ASSERT_TRUE(Aligned(ColumnsOf(shown), &why)) << "the ruler does not match the pane at the start\n" << why << ReadFile(dir_ / "meters.log");

  // The bar under the clips column: its right arrow left of the zoom buttons, its page area left
  // of that, its thumb right of its left arrow.
  const int barY = shown.height - 35;
  const int rightArrow = shown.width - 68;
  const auto thumbOf = [&](const Screen& s) {
    const std::vector<int> edges = ButtonEdges(s, barY, ColumnsOf(s).left - 4);
    return edges.size() >= 3 ? edges[1] : -1;
  };
  const auto thumb = [&] { return thumbOf(shown); };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::function<void()> check = [] {};
  };
  int dropped = -1;
  const Step steps[] = {
      {"arrow right", [&] { Click(rightArrow, barY); }},
      {"arrow right again", [&] { Click(rightArrow, barY); }},
      {"page right", [&] { Click(rightArrow - 40, barY); }},
      // Far enough that the thumb's position no longer fits in the message's 16 bits.
      {"thumb dragged right",
       [&] {
         const int from = thumb() + 6;
         ASSERT_GT(from, 6) << "no thumb on the bar";
         std::this_thread::sleep_for(600ms);
         const std::string y = " " + std::to_string(barY);
         Capture(Env() + " xdotool mousemove " + std::to_string(from) + y + " mousedown 1 sleep 0.2 mousemove " +
                 std::to_string(from + 60) + y + " sleep 0.2 mousemove " + std::to_string(from + 250) + y + " sleep 0.3 mouseup 1");
         dropped = from + 250 - 6;
       },
       // The thumb stays where it was dropped: the ruler took the whole position.
       [&] {
         shown = AwaitScreen(Env(), picture, [&](const Screen& s) { return std::abs(thumbOf(s) - dropped) <= 3; });
         EXPECT_NEAR(thumb(), dropped, 3) << "the thumb went back from where it was dropped";
       }},
      {"page left", [&] { Click(thumb() - 30, barY); }},
  };
  for (const Step& step : steps) {
    const Columns before = ColumnsOf(shown);
    step.act();
    shown = AwaitMoved(before);
    const Columns after = ColumnsOf(shown);
    EXPECT_NE(after.lines, before.lines) << step.what << ": the pane did not scroll";
    EXPECT_TRUE(Aligned(after, &why)) << step.what << ": the ruler's measures left the pane's\n" << why;
    step.check();
  }

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "meters.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "meters.log"))) << ReadFile(dir_ / "meters.log");
}

}  // namespace
}  // namespace kvprogram
