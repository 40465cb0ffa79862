// The whole program on a display of its own: Ansicht > Consolux opens a panel view with a strip
// for the current track; S takes a snapshot of its widgets into the track (the saved MIDI file
// holds the controllers, read by mido) and Ctrl+Z takes it back; every open makes a new view, and
// closing one leaves the other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

std::string MidoControllers(const fs::path& file) {
  return MidoEvents(file, "\"%d=%d@%d\" % (m.control, m.value, t) if m.type == \"control_change\" else None");
}

TEST_F(ProgramTest, ThePanelViewTakesASnapshotWithUndoAndEachOpenMakesANewView) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "panel.mid";
  WriteFormat0Song(song, {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  const pid_t pid = OpenProject(song, "panel.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "panel.log");
  SaveProject(song);
  const std::string before = MidoControllers(song);

  // Each open makes a new view.
  MenuPath("a", {"c"});
  MenuPath("a", {"c"});
  // S reaches the view once it is open and has the focus: it is given again until the
  // snapshot shows in the saved file.
  std::string after = before;
  for (int i = 0; i < 20 && after == before; ++i) {
    Capture(Env() + " xdotool key s");
    SaveProject(song);
    after = MidoControllers(song);
  }
  ASSERT_NE(after, before) << ReadFile(dir_ / "panel.log");
  EXPECT_NE(after.find("@0"), std::string::npos) << after;  // at the now time

  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(MidoControllers(song), before);

  // A panel unchanged since it was built closes at once; the first view is still there and
  // takes the next snapshot.
  Capture(Env() + " xdotool key ctrl+F4");
  EXPECT_TRUE(AwaitGone("Consolux"));
  Capture(Env() + " xdotool key s");
  SaveProject(song);
  EXPECT_EQ(MidoControllers(song), after) << ReadFile(dir_ / "panel.log");
  // With the second closed too, S takes no snapshot.
  Capture(Env() + " xdotool key ctrl+F4");
  EXPECT_TRUE(AwaitGone("Consolux"));
  Capture(Env() + " xdotool key s");
  SaveProject(song);
  EXPECT_EQ(MidoControllers(song), after);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "panel.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "panel.log"))) << ReadFile(dir_ / "panel.log");
}

}  // namespace
}  // namespace kvprogram
