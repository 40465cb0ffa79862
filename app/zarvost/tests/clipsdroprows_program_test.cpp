// The whole program on a display of its own: a sox-made wave file dropped from another X program
// on the last track's row goes into that track, and one dropped on the empty row below it gets a
// new track there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/zarvost/tests/drop_program.h"

namespace kvprogram {
namespace {

// The colour of the clip that marks track 1's row; nothing else on the screen has it.
constexpr COLORREF kMarkColour = RGB(170, 60, 140);

using ClipsDropRowsProgramTest = DropProgramTest;

TEST_F(ClipsDropRowsProgramTest, AFileDroppedOnTheRowBelowTheLastTrackGetsANewTrack) {
  if (!kvtest::HaveSox() || kvtest::XvfbServer::FindProgram("soxi").empty()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "rows.kvp";
  // One audio track, which holds the mark.
  MakeMarkedProject(song, 1, kMarkColour);
  if (HasFatalFailure()) return;
  std::vector<LONGLONG> samples(2);
  const std::string first = MakeWave("r1.wav", "1", &samples[0]);
  const std::string second = MakeWave("r1.5.wav", "1.5", &samples[1]);
  if (HasFailure()) return;
  SetAppValue("DragDrop", "AskEveryTime", 0);

  const pid_t pid = OpenProject(song, "rows.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "rows.log");
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty());
  const Mark mark = AwaitMark(kMarkColour, "rows.ppm");
  ASSERT_GE(mark.left, 40) << "no marked clip on the screen\n" << ReadFile(dir_ / "rows.log");
  const int x = mark.left - 30;
  // Row 1, then the middle of the empty row of 18 pixels below it (the clip's box lies one pixel
  // inside its row).
  std::string dump = DropAndAwait(window, x, (mark.top + mark.bottom) / 2, {first}, 1, 2);
  ASSERT_EQ(kvtest::ClipsOnTrack(dump, 1), 2) << dump.substr(0, 300);
  dump = DropAndAwait(window, x, mark.bottom + 2 + 9, {second}, 2, 1);
  EXPECT_EQ(kvtest::ClipsOnTrack(dump, 2), 1) << dump.substr(0, 300);
  EXPECT_EQ(kvtest::ClipsOnTrack(dump, 1), 2) << dump.substr(0, 300);
  SaveProject(song);
  const std::vector<LONGLONG> one = ClipLengths(song, 0), two = ClipLengths(song, 1);
  EXPECT_EQ(one.size(), 2u) << "track 1: the mark and the first file";
  EXPECT_NE(std::find(one.begin(), one.end(), samples[0]), one.end()) << samples[0];
  ASSERT_EQ(two.size(), 1u) << "track 2: the second file";
  EXPECT_EQ(two[0], samples[1]);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "rows.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "rows.log"))) << ReadFile(dir_ / "rows.log");
}

}  // namespace
}  // namespace kvprogram
