// The whole program on a display of its own: the console of an empty project shows the aux
// strips with their output records; a click on aux 1's title renames the bus, which the saved
// project keeps, and "&Rückgängig" takes the rename back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/mix/fxbus.h"
#include "core/seq.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

struct Box {
  int x = -1;
  int y = -1;
  int width = 0;
};

// The top edges of the black boxes as wide as an aux strip's title, bin and output record, top
// to bottom: a run whose right end has no black above it (the names are centred, the bins'
// glint is at the left).
std::vector<Box> AuxBoxes(const Screen& s) {
  std::vector<Box> boxes;
  for (int y = 0; y < s.height; ++y) {
    int run = 0;
    for (int x = 0; x <= s.width; ++x) {
      if (x < s.width && s.Rgb(x, y) == 0x000000) {
        ++run;
        continue;
      }
      if (run >= 100 && run <= 140 && y > 0 && s.Rgb(x - 3, y - 1) != 0x000000) boxes.push_back({x - run, y, run});
      run = 0;
    }
  }
  // The aux strips' column: the boxes at the left most of them share.
  int column = -1;
  size_t most = 0;
  for (const Box& b : boxes) {
    const size_t n = static_cast<size_t>(std::count_if(boxes.begin(), boxes.end(), [&](const Box& o) { return std::abs(o.x - b.x) <= 2; }));
    if (n > most) most = n, column = b.x;
  }
  std::vector<Box> stacked;
  for (const Box& b : boxes) {
    if (std::abs(b.x - column) <= 2) stacked.push_back(b);
  }
  return stacked;
}

std::string LoopName(CSeq* seq, int index) {
  IFxLoop* loop = nullptr;
  IFxChain* chain = nullptr;
  if (!seq->GetFxLoop(index, &loop, &chain, 0) || loop == nullptr) return "?";
  std::string name = loop->GetName();
  loop->Release();
  return name;
}

TEST_F(ProgramTest, AnAuxBusRenamedInTheConsoleIsSavedAndUndone) {
  const fs::path song = dir_ / "buses.kvp";
  MakeEmptyProject(song, "busesmaker.log");
  if (HasFatalFailure()) return;
  std::string before;
  ReadProject(song, [&](CSeq* seq) { before = LoopName(seq, 0); });
  const pid_t pid = OpenProject(song, "buses.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "buses.log");
  const fs::path picture = dir_ / "buses.ppm";
  Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
  // Two aux strips one below the other, each its title, its bin and its output record.
  const Screen opened = AwaitScreen(Env(), picture, [](const Screen& s) { return AuxBoxes(s).size() >= 6; });
  const std::vector<Box> boxes = AuxBoxes(opened);
  ASSERT_GE(boxes.size(), 6u) << ReadFile(dir_ / "buses.log");
  const Box title = boxes[0];
  std::string seen;
  for (const Box& b : boxes) seen += std::to_string(b.x) + "," + std::to_string(b.y) + " ";
  EXPECT_LE(std::abs(boxes[3].x - title.x), 2) << "aux 2's title below aux 1: " << seen;
  EXPECT_GT(boxes[3].y, title.y + 60);

  Capture(Env() + " xdotool mousemove " + std::to_string(title.x + title.width / 2) + " " + std::to_string(title.y + 6) +
          " click 1");
  std::this_thread::sleep_for(500ms);
  Capture(Env() + " xdotool key ctrl+a BackSpace");
  Capture(Env() + " xdotool type --delay 50 Hall");
  Capture(Env() + " xdotool key Return");
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  std::string name;
  ReadProject(song, [&](CSeq* seq) { name = LoopName(seq, 0); });
  EXPECT_EQ(name, "Hall") << ReadFile(dir_ / "buses.log");

  MenuPath("b", {"r"});
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  ReadProject(song, [&](CSeq* seq) { name = LoopName(seq, 0); });
  EXPECT_EQ(name, before) << ReadFile(dir_ / "buses.log");

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "buses.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "buses.log"))) << ReadFile(dir_ / "buses.log");
}

}  // namespace
}  // namespace kvprogram
