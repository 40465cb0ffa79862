// The whole program on a display of its own: a project of twelve tracks opens with a strip per
// track in the track pane; a click on a strip's number selects its track alone, a drag over the
// strips selects the tracks passed, a ctrl-click adds one, as the strips' numbers show; Page Down
// brings the last strip to the top. A project of three shows the strips' headers and a click on a
// mute button mutes its track. F fits ten strips into the pane.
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
#include <tuple>
#include <vector>

#include "automation/server.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/tests/playseq_fixture.h"
#include "testing/jackd.h"
#include "testing/xvfb.h"
#include "app/zarvost/tests/named_tracks.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "app/zarvost/tests/trackpane_screen.h"

namespace kvprogram {
namespace {

constexpr int kTracks = 12;

using Screen = kvtest::ScreenPicture;

// The face of an idle mute, solo or record button.
constexpr unsigned kButtonFace = 0xD4D0C8;

// A column inside a strip's mute button on row y, right of the number column x: the header's
// buttons sit at its right end, three idle faces 16 pixels apart; -1 when there is none.
int MuteColumn(const Screen& s, int x, int y) {
  for (int c = x + 48; c + 32 < s.width; ++c)
    if (s.Rgb(c, y) == kButtonFace && s.Rgb(c + 16, y) == kButtonFace && s.Rgb(c + 32, y) == kButtonFace) return c;
  return -1;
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
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  const Screen first = AwaitSettledStrips(Env(), picture, kTracks);
  const auto [x, bottom] = NumberColumn(first, kTracks);
  ASSERT_GE(x, 0) << "no column of track strips on the screen\n" << ReadFile(dir_ / "twelve.log");
  // The middle of each strip, from the bottom of the last one up; a column clear of the numbers.
  const int column = x + 2;
  const auto middle = [&, bottom = bottom](int row) { return bottom + 1 - (kTracks - row) * kStrip + kStrip / 2; };
  // The current track (the first) is tinted over its header; a selected one's number cell
  // takes another tint, over either.
  const unsigned current = first.Rgb(column, middle(0));
  EXPECT_NE(current, kNumberArea);
  for (int row = 1; row < kTracks; ++row) EXPECT_EQ(first.Rgb(column, middle(row)), kNumberArea) << row;
  const auto selected = [&](const Screen& s) {
    std::vector<int> rows;
    for (int row = 0; row < kTracks; ++row) {
      const unsigned rgb = s.Rgb(column, middle(row));
      if (rgb != kNumberArea && rgb != current) rows.push_back(row);
    }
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
  // (Below the one strip left on screen lies the pane's background.)
  const Screen paged = await([&](const Screen& s) { return s.Rgb(column, middle(0)) == current; });
  EXPECT_EQ(paged.Rgb(column, middle(0)), current) << "the new top strip is the current track, not selected";
  EXPECT_NE(paged.Rgb(column, middle(1)), kNumberArea);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "twelve.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "twelve.log"))) << ReadFile(dir_ / "twelve.log");
}

// Three strips: their numbers, buttons and names drawn, the first track tinted as current; a
// click on the second number selects it; a click on the third track's mute button mutes it, as
// the saved project shows.
TEST_F(ProgramTest, TheStripHeadersShowNumbersButtonsAndNamesAndMuteAClickedTrack) {
  const fs::path song = dir_ / "three.kvp";
  MakeEmptyProject(song, "threemaker.log");
  if (HasFatalFailure()) return;
  ReadProject(song, AddBassPianoDrums, true);
  const pid_t pid = OpenProject(song, "three.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "three.log");
  const fs::path picture = dir_ / "headers.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  const Screen first = AwaitSettledStrips(Env(), picture, 3);
  const auto [x, bottom] = NumberColumn(first, 3);
  ASSERT_GE(x, 0) << ReadFile(dir_ / "three.log");
  const auto top = [&, bottom = bottom](int row) { return bottom + 1 - (3 - row) * kStrip; };
  const auto middle = [&](int row) { return top(row) + kStrip / 2; };
  // Dark pixels (text) between two x offsets of a strip's header.
  const auto inked = [&](const Screen& s, int row, int from, int to) {
    int n = 0;
    for (int y = top(row) + 2; y < top(row) + kStrip - 2; ++y)
      for (int dx = from; dx < to; ++dx) n += s.Rgb(x + dx, y) < 0x303030 ? 1 : 0;
    return n;
  };
  const unsigned current = first.Rgb(x + 2, middle(0));
  EXPECT_NE(current, kNumberArea) << "the first track is the current one";
  for (int row = 0; row < 3; ++row) {
    if (row > 0) EXPECT_EQ(first.Rgb(x + 2, middle(row)), kNumberArea) << row;
    EXPECT_GT(inked(first, row, 8, 22), 3) << "the number of row " << row;
    EXPECT_GT(inked(first, row, 50, 100), 3) << "the name of row " << row;
  }
  // The three buttons of an idle track look alike and unlike the header, at its right end.
  const int mute = MuteColumn(first, x, middle(1));
  ASSERT_GT(mute, x + 100) << "no idle buttons right of the name";
  const int muteDx = mute - x;

  const auto at = [&](int dx, int row) { return std::to_string(x + dx) + " " + std::to_string(middle(row)); };
  Capture(Env() + " xdotool mousemove " + at(4, 1) + " click 1");
  const Screen picked = await([&](const Screen& s) {
    const unsigned rgb = s.Rgb(x + 2, middle(1));
    return rgb != kNumberArea && rgb != current;
  });
  EXPECT_NE(picked.Rgb(x + 2, middle(1)), kNumberArea) << "track 2 selected";
  EXPECT_EQ(picked.Rgb(x + 2, middle(2)), kNumberArea);

  Capture(Env() + " xdotool mousemove " + at(muteDx, 2) + " click 1");
  const Screen muted = await([&](const Screen& s) { return s.Rgb(mute, middle(2)) == 0xFFD200; });
  EXPECT_EQ(muted.Rgb(mute, middle(2)), 0xFFD200u) << "the mute button lit";
  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "three.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "three.log"))) << ReadFile(dir_ / "three.log");
  ReadProject(song, [](CSeq* seq) {
    ASSERT_NE(seq->GetTrack(2), nullptr);
    EXPECT_EQ(seq->GetTrack(2)->GetStrip().GetMuteFlags() & 1, 1);
    EXPECT_EQ(seq->GetTrack(1)->GetStrip().GetMuteFlags() & 1, 0);
  });
}

constexpr int kTen = 10;

// The program on a project of ten note tracks, its strips settled on the screen.
class ProgramTenTracksTest : public ProgramTest {
 protected:
  // Starts the program on `name`.kvp (its log `name`.log); pid 0 on failure.
  void OpenTen(const std::string& name) {
    log = dir_ / (name + ".log");
    const fs::path song = dir_ / (name + ".kvp");
    MakeEmptyProject(song, name + "maker.log");
    if (HasFatalFailure()) return;
    ReadProject(
        song,
        [](CSeq* seq) {
          for (int t = 0; t < kTen; ++t) ASSERT_NE(kvtest::AddNoteTrack(seq, t, t, {{960 * t, 60 + t, 240}}), nullptr);
        },
        true);
    pid = OpenProject(song, name + ".log");
    ASSERT_NE(pid, 0) << ReadFile(log);
    picture = dir_ / (name + ".ppm");
    first = AwaitSettledStrips(Env(), picture, kTen);
    std::tie(x, bottom) = NumberColumn(first, kTen);
    ASSERT_GE(x, 0) << ReadFile(log);
  }
  void Close() {
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(log);
    EXPECT_FALSE(SanitizerSpoke(ReadFile(log))) << ReadFile(log);
  }
  fs::path log, picture;
  pid_t pid = 0;
  Screen first;
  int x = -1, bottom = -1;
};

// Ten tracks: F shares the track pane's height out among the ten strips, each the same height,
// together filling it.
TEST_F(ProgramTenTracksTest, FFitsTheTenTracksIntoTheTrackPane) {
  ASSERT_NO_FATAL_FAILURE(OpenTen("fit"));
  const int column = x + 2;
  const int top = bottom + 1 - kTen * kStrip;
  // Below the strips lies the pane's background down to the pane's bottom.
  const unsigned background = first.Rgb(column, bottom + 4);
  int paneBottom = bottom + 4;
  while (paneBottom + 1 < first.height && first.Rgb(column, paneBottom + 1) == background) ++paneBottom;
  ASSERT_GT(paneBottom - bottom, kTen * 2) << "room to fit into";
  // The mute buttons of the strips below the first (the current track's are tinted): runs of
  // an idle button's face in a column through them, as many pixels into each strip.
  const int buttons = MuteColumn(first, x, top + kStrip + kStrip / 2);
  ASSERT_GT(buttons, x) << "no idle buttons in the second strip";
  const unsigned face = first.Rgb(buttons, top + kStrip + kStrip / 2);
  const auto faces = [&](const Screen& s) {
    std::vector<int> starts;
    for (int y = top, run = 0; y <= paneBottom; ++y) {
      run = s.Rgb(buttons, y) == face ? run + 1 : 0;
      if (run == 4) starts.push_back(y - 3);
    }
    return starts;
  };
  const std::vector<int> before = faces(first);
  ASSERT_EQ(before.size(), static_cast<size_t>(kTen - 1));
  const int into = before[0] - (top + kStrip);
  // The number cell of the first track takes the keys.
  Capture(Env() + " xdotool mousemove " + std::to_string(column) + " " + std::to_string(top + kStrip / 2) + " click 1");
  Capture(Env() + " xdotool key f");
  const Screen fitted = AwaitScreen(Env(), picture, [&](const Screen& s) {
    const std::vector<int> f = faces(s);
    return f.size() == kTen - 1 && f[1] - f[0] > kStrip;
  });
  const std::vector<int> starts = faces(fitted);
  ASSERT_EQ(starts.size(), static_cast<size_t>(kTen - 1)) << ReadFile(log);
  const int height = starts[1] - starts[0];
  EXPECT_GT(height, kStrip);
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], height) << i;
  EXPECT_EQ(starts[0] - into - height, top) << "the first strip keeps its top";
  const int lastBottom = starts.back() - into + height;
  EXPECT_LE(lastBottom, paneBottom + 1);
  EXPECT_LT(paneBottom + 1 - lastBottom, kTen) << "the ten strips fill the pane";
  Close();
}

// The bus toggle's picture on the screen: two outlined bus strips side by side (its face is
// 11 x 11, the strips' outlines 4 x 9 from (1, 1) and (6, 1)); its top left corner, or x = -1.
std::pair<int, int> BusToggle(const Screen& s) {
  const auto ink = [&](int x, int y) { return s.Rgb(x, y) < 0x303030; };
  for (int y = 0; y + 11 < s.height; ++y)
    for (int x = 0; x + 11 < s.width; ++x) {
      bool found = true;
      for (int left : {1, 6}) {
        for (int d = 1; d <= 9 && found; ++d) found = ink(x + left, y + d) && ink(x + left + 3, y + d);
        for (int d = 0; d < 4 && found; ++d) found = ink(x + left + d, y + 1) && ink(x + left + d, y + 9);
        found = found && !ink(x + left + 1, y + 5);
      }
      if (found) return {x, y};
    }
  return {-1, -1};
}

// The bus toggle hides the bus row below the tracks and shows it again at its height: the track
// pane's bottom moves by the row's height and back.
TEST_F(ProgramTenTracksTest, TheBusToggleHidesTheBusRowAndShowsItAtItsHeight) {
  ASSERT_NO_FATAL_FAILURE(OpenTen("buses"));
  const auto [tx, ty] = BusToggle(first);
  ASSERT_GE(tx, 0) << "no bus toggle on the screen";
  // The track pane's bottom: the last row of the pane's background below the strips.
  const int column = x + 2;
  const unsigned background = first.Rgb(column, bottom + 4);
  const auto paneBottom = [&](const Screen& s) {
    int y = bottom + 4;
    if (s.Rgb(column, y) != background) return -1;
    while (y + 1 < s.height && s.Rgb(column, y + 1) == background) ++y;
    return y;
  };
  const int before = paneBottom(first);
  ASSERT_GT(before, bottom);
  const std::string toggle = std::to_string(tx + 5) + " " + std::to_string(ty + 5);
  Capture(Env() + " xdotool mousemove " + toggle + " click 1");
  const int toggled = paneBottom(AwaitScreen(Env(), picture, [&](const Screen& s) {
    const int now = paneBottom(s);
    return now > bottom && now != before;
  }));
  EXPECT_NE(toggled, before);
  Capture(Env() + " xdotool mousemove " + toggle + " click 1");
  EXPECT_EQ(paneBottom(AwaitScreen(Env(), picture, [&](const Screen& s) { return paneBottom(s) == before; })), before);
  Capture(Env() + " xdotool mousemove " + toggle + " click 1");
  EXPECT_EQ(paneBottom(AwaitScreen(Env(), picture, [&](const Screen& s) { return paneBottom(s) == toggled; })), toggled)
      << "the bus row at its height again";
  Close();
}

}  // namespace
}  // namespace kvprogram
