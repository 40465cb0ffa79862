// The whole program on a display of its own: Ansicht > Takt/Tonart opens the meter/key view, A
// inserts a change through its dialog (3 beats to the measure), the saved MIDI file holds 3/4
// (read by mido), Ctrl+Z takes it back; Einfügen > Takt/Tonartwechsel... opens the same dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

TEST_F(ProgramTest, TheMeterKeyViewInsertsAChangeThroughItsDialogWithUndo) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "meter.mid";
  WriteFormat0Song(song, {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  const pid_t pid = OpenProject(song, "meter.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "meter.log");
  SaveProject(song);
  const std::string before = MidoMeters(song);
  ASSERT_EQ(before, "4/4@0\n") << ReadFile(dir_ / "meter.log");

  MenuPath("a", {"o"});
  CloseMenus();
  // A reaches the view once it is open: the key is given again until the dialog shows.
  const std::string dialog = "--onlyvisible --name '^Takt- und Tonart$'";
  for (int i = 0; i < 20 && CountWindows(dialog) == "0\n"; ++i) {
    Capture(Env() + " xdotool key a");
    for (int j = 0; j < 100 && CountWindows(dialog) == "0\n"; ++j) std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(AwaitDialog("Takt- und Tonart").empty()) << ReadFile(dir_ / "meter.log");
  Capture(Env() + " xdotool key alt+s type 3");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Takt- und Tonart"));
  SaveProject(song);
  EXPECT_EQ(MidoMeters(song), "3/4@0\n") << ReadFile(dir_ / "meter.log");

  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(MidoMeters(song), before);

  // The document's insert command opens the same dialog; Escape adds nothing.
  MenuPath("i", {"k"});
  ASSERT_FALSE(AwaitDialog("Takt- und Tonart").empty()) << ReadFile(dir_ / "meter.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Takt- und Tonart"));
  SaveProject(song);
  EXPECT_EQ(MidoMeters(song), before);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "meter.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "meter.log"))) << ReadFile(dir_ / "meter.log");
}

}  // namespace
}  // namespace kvprogram
