// The whole program on a display of its own: a project of twelve tracks opens with a strip per
// track in the track pane; a click on a strip's number selects its track alone, a drag over the
// strips selects the tracks passed, a ctrl-click adds one, as the strips' numbers show; Page Down
// brings the last strip to the top.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/server.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/tests/playseq_fixture.h"
#include "testing/jackd.h"
#include "testing/xvfb.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

// The strips' colours (0xRRGGBB): an unselected track's number area, a selected one's.
constexpr unsigned kNumberArea = 0x96979C;
constexpr unsigned kSelected = 0xFFFFFF;
constexpr int kStrip = 18;
constexpr int kTracks = 12;

using Screen = kvtest::ScreenPicture;

// The strips' number column: the leftmost column with a run of the number area's colour as tall
// as the strips below the first (whose current-track frame ends the run above); x and the bottom
// of the last strip, or x = -1.
std::pair<int, int> NumberColumn(const Screen& s) {
  for (int x = 0; x < s.width; ++x) {
    int run = 0;
    for (int y = 0; y < s.height; ++y) {
      run = s.Rgb(x, y) == kNumberArea ? run + 1 : 0;
      if (run >= (kTracks - 1) * kStrip - 2 && (y + 1 == s.height || s.Rgb(x, y + 1) != kNumberArea)) return {x, y};
    }
  }
  return {-1, -1};
}

TEST_F(ProgramTest, TheTrackPaneShowsAStripPerTrackAndClicksAndDragsSelectTracks) {
  const fs::path song = dir_ / "twelve.kvp";
  MakeEmptyProject(song, "twelvemaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        for (int t = 0; t < kTracks; ++t) ASSERT_NE(kvtest::AddNoteTrack(seq, t, t, {{960 * t, 60 + t, 240}}), nullptr);
      },
      true);
  const pid_t pid = Start({song.string()}, "twelve.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "twelve.log");
  const std::string title = AwaitName(window, [](const std::string& n) { return n.find("twelve.kvp") != std::string::npos; });
  ASSERT_EQ(title.find("twelve.kvp"), 0u) << title << "\n" << ReadFile(dir_ / "twelve.log");
  const fs::path picture = dir_ / "trackpane.ppm";
  // Waits until the screen satisfies `done`; the last screen seen.
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  // The strips where they stay: the same column on two screens in a row, as the window may
  // still be arranged when they first show.
  std::pair<int, int> last{-1, -1};
  const Screen first = await([&](const Screen& s) {
    const std::pair<int, int> now = NumberColumn(s);
    const bool settled = now.first >= 0 && now == last;
    last = now;
    if (!settled) std::this_thread::sleep_for(200ms);
    return settled;
  });
  const auto [x, bottom] = NumberColumn(first);
  ASSERT_GE(x, 0) << "no column of track strips on the screen\n" << ReadFile(dir_ / "twelve.log");
  // The middle of each strip, from the bottom of the last one up; a column clear of the numbers.
  const int column = x + 2;
  const auto middle = [&, bottom = bottom](int row) { return bottom + 1 - (kTracks - row) * kStrip + kStrip / 2; };
  for (int row = 0; row < kTracks; ++row) EXPECT_EQ(first.Rgb(column, middle(row)), kNumberArea) << row;
  const auto selected = [&](const Screen& s) {
    std::vector<int> rows;
    for (int row = 0; row < kTracks; ++row)
      if (s.Rgb(column, middle(row)) == kSelected) rows.push_back(row);
    return rows;
  };
  const auto awaitSelected = [&](const std::vector<int>& wanted) {
    return selected(await([&](const Screen& s) { return selected(s) == wanted; }));
  };
  const auto at = [&](int row) { return std::to_string(column) + " " + std::to_string(middle(row)); };

  Capture(Env() + " xdotool mousemove " + at(3) + " click 1");
  EXPECT_EQ(awaitSelected({3}), (std::vector<int>{3}));
  Capture(Env() + " xdotool mousemove " + at(5) + " mousedown 1 mousemove " + at(4) + " sleep 0.1 mousemove " + at(3) +
          " sleep 0.1 mousemove " + at(2) + " sleep 0.1 mouseup 1");
  EXPECT_EQ(awaitSelected({2, 3, 4, 5}), (std::vector<int>{2, 3, 4, 5}));
  Capture(Env() + " xdotool mousemove " + at(8) + " keydown ctrl click 1 keyup ctrl");
  EXPECT_EQ(awaitSelected({2, 3, 4, 5, 8}), (std::vector<int>{2, 3, 4, 5, 8}));
  // A plain click on one of several selected tracks leaves it alone.
  Capture(Env() + " xdotool mousemove " + at(4) + " click 1");
  EXPECT_EQ(awaitSelected({4}), (std::vector<int>{4}));
  // Page Down: the last strip comes to the top, the selected one out of sight.
  Capture(Env() + " xdotool key Next");
  const Screen paged = await([&](const Screen& s) { return selected(s).empty(); });
  EXPECT_TRUE(selected(paged).empty());
  EXPECT_EQ(paged.Rgb(column, middle(0)), kNumberArea);
  EXPECT_NE(paged.Rgb(column, middle(1)), kNumberArea);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "twelve.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "twelve.log"))) << ReadFile(dir_ / "twelve.log");
}

}  // namespace
}  // namespace kvprogram
