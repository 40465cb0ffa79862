// The whole program on a display of its own: Alt+3 opens the console of a project of two MIDI
// tracks and an audio track, its strips side by side with their titles (black boxes with the
// names); "&Ansicht" -> "&Konsole" sends the same command and opens no second console; a click
// on a MIDI strip's title renames its track, which the saved project shows, and Strg+Z takes
// the rename back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/seq.h"
#include "core/track.h"
#include "midi/tests/playseq_fixture.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// A strip's title box is black and as wide as the strip less 4; track strips are 60 wide (an
// audio strip of up to four sends), the others 80.
constexpr int kStripWidths[] = {60, 80};

// The strip width of a black run of a title's width, else 0. The title is drawn from one pixel
// in: 4 to 6 pixels less than the strip.
int StripOfRun(int run) {
  for (int w : kStripWidths)
    if (run >= w - 6 && run <= w - 4) return w;
  return 0;
}

// The lefts of the black runs of a title's width on the row with the most of them, one strip
// after another; the row's y in `top`, the strips' widths in `widths`.
std::vector<int> TitleRow(const Screen& s, int* top = nullptr, std::vector<int>* widths = nullptr) {
  std::vector<int> best;
  std::vector<int> bestWidths;
  for (int y = 0; y < s.height; ++y) {
    std::vector<std::pair<int, int>> runs;
    int run = 0;
    for (int x = 0; x <= s.width; ++x) {
      const bool black = x < s.width && s.Rgb(x, y) == 0x000000;
      if (black) {
        ++run;
        continue;
      }
      if (const int w = StripOfRun(run); w != 0) runs.push_back({x - run, w});
      run = 0;
    }
    std::vector<int> row;
    std::vector<int> rowWidths;
    for (const auto& [left, w] : runs) {
      if (row.empty() || left - row.back() == rowWidths.back()) {
        row.push_back(left);
        rowWidths.push_back(w);
      } else if (row.size() < 2) {
        row = {left};
        rowWidths = {w};
      }
    }
    if (row.size() > best.size()) {
      best = row;
      bestWidths = rowWidths;
      if (top != nullptr) *top = y;
    }
  }
  if (widths != nullptr) *widths = bestWidths;
  return best;
}

TEST_F(ProgramTest, AltThreeOpensTheConsoleAndARenameOnAStripsTitleIsUndone) {
  const fs::path song = dir_ / "console.kvp";
  MakeEmptyProject(song, "consolemaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        ASSERT_NE(kvtest::AddNoteTrack(seq, 0, 0, {{0, 60, 240}}), nullptr);
        ASSERT_NE(kvtest::AddNoteTrack(seq, 1, 1, {{480, 64, 240}}), nullptr);
        ASSERT_NE(CTrack::Create(seq, 2, -1), nullptr);
      },
      true);
  const pid_t pid = Start({song.string()}, "console.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "console.log");
  const std::string title = AwaitName(window, [](const std::string& n) { return n.find("console.kvp") != std::string::npos; });
  ASSERT_EQ(title.find("console.kvp"), 0u) << title << "\n" << ReadFile(dir_ / "console.log");
  const fs::path picture = dir_ / "console.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  EXPECT_LT(TitleRow(await([](const Screen&) { return true; })).size(), 3u) << "a console before it was opened";

  Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
  // The three track strips in a row; the aux container's title is wider and the main strips
  // follow it.
  const Screen opened = await([](const Screen& s) { return TitleRow(s).size() >= 3; });
  int titleY = -1;
  std::vector<int> widths;
  const std::vector<int> row = TitleRow(opened, &titleY, &widths);
  ASSERT_EQ(row.size(), 3u) << ReadFile(dir_ / "console.log");
  EXPECT_EQ(widths, (std::vector<int>{60, 60, 60})) << "two MIDI strips, then the audio track's";
  // The titles carry the names in cyan.
  const auto cyanIn = [&](const Screen& s, int left, int width) {
    for (int y = 0; y < s.height; ++y)
      for (int x = left; x < left + width - 4 && x < s.width; ++x)
        if (const unsigned c = s.Rgb(x, y); (c >> 16) < 0x60 && ((c >> 8) & 0xFF) > 0xA0 && (c & 0xFF) > 0xA0) return true;
    return false;
  };
  for (size_t i = 0; i < row.size(); ++i) EXPECT_TRUE(cyanIn(opened, row[i], widths[i])) << row[i];

  // The menu: the same command; the one console stays the only one, where it was.
  MenuPath("a", {"k"});
  std::this_thread::sleep_for(500ms);
  const Screen again = await([&](const Screen& s) { return TitleRow(s) == row; });
  EXPECT_EQ(TitleRow(again), row);

  // The rename: one step of the project's history.
  Capture(Env() + " xdotool mousemove " + std::to_string(row[0] + 30) + " " + std::to_string(titleY) + " click 1");
  std::this_thread::sleep_for(500ms);
  Capture(Env() + " xdotool type --delay 50 Bass");
  Capture(Env() + " xdotool key Return");
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  std::string name;
  ReadProject(song, [&](CSeq* seq) { name = seq->GetTrack(0) != nullptr ? seq->GetTrack(0)->GetName() : "?"; });
  EXPECT_EQ(name, "Bass") << ReadFile(dir_ / "console.log");
  Capture(Env() + " xdotool mousemove " + std::to_string(row[0] + 30) + " " + std::to_string(titleY + 60) + " key ctrl+z");
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  ReadProject(song, [&](CSeq* seq) { name = seq->GetTrack(0) != nullptr ? seq->GetTrack(0)->GetName() : "?"; });
  EXPECT_EQ(name, "") << ReadFile(dir_ / "console.log");

  // The usual click would move the main strip's balance, which lies there, and leave the
  // project modified: the label of the folder pane.
  ExitFromFileMenu(40, 75);
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "console.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "console.log"))) << ReadFile(dir_ / "console.log");
}

}  // namespace
}  // namespace kvprogram
