// The whole program on a display of its own: two sox-made wave files dragged from another X
// program (an XDND source of the test's own) and dropped on the first audio track's row of the
// clips pane are imported onto that track and the next, each clip as long as its file, and
// are in the project saved once the import has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/zarvost/tests/drop_program.h"

namespace kvprogram {
namespace {

// The colour of the clip that marks track 1's row; nothing else on the screen has it.
constexpr COLORREF kMarkColour = RGB(40, 170, 90);

using ClipsDropProgramTest = DropProgramTest;

TEST_F(ClipsDropProgramTest, TwoWaveFilesDroppedFromAnotherProgramLandOnTheRowsUnderThePointer) {
  if (!kvtest::HaveSox() || kvtest::XvfbServer::FindProgram("soxi").empty()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "drop.kvp";
  // Two audio tracks; track 1 holds the mark.
  MakeMarkedProject(song, 2, kMarkColour);
  if (HasFatalFailure()) return;
  std::vector<std::string> waves;
  std::vector<LONGLONG> samples(2);
  waves.push_back(MakeWave("w1.wav", "1", &samples[0]));
  waves.push_back(MakeWave("w1.5.wav", "1.5", &samples[1]));
  if (HasFailure()) return;
  // Drops go ahead without the options page.
  SetAppValue("DragDrop", "AskEveryTime", 0);

  const pid_t pid = OpenProject(song, "drop.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "drop.log");
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty());
  // The mark's leftmost pixel and the middle of its rows: a point on track 1's row.
  const Mark mark = AwaitMark(kMarkColour, "drop.ppm");
  ASSERT_GE(mark.left, 40) << "no marked clip on the screen\n" << ReadFile(dir_ / "drop.log");
  const std::string dump = DropAndAwait(window, mark.left - 30, (mark.top + mark.bottom) / 2, waves, 2, 1);
  EXPECT_EQ(kvtest::ClipsOnTrack(dump, 2), 1) << dump.substr(0, 300);
  std::error_code ec;
  const auto before = fs::last_write_time(song, ec);
  SaveProject(song);
  ASSERT_NE(fs::last_write_time(song, ec), before) << "the project was not saved";
  // Each file on its own track, from the pointer's row down, as long as the file.
  std::vector<LONGLONG> first = ClipLengths(song, 0), second = ClipLengths(song, 1);
  EXPECT_EQ(first.size(), 2u) << "track 1: the mark and the first file";
  EXPECT_NE(std::find(first.begin(), first.end(), samples[0]), first.end()) << samples[0];
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], samples[1]);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "drop.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "drop.log"))) << ReadFile(dir_ / "drop.log");
}

}  // namespace
}  // namespace kvprogram
