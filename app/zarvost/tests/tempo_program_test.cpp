// The whole program on a display of its own: Einfügen > Tempowechsel... sets 150.00 at the now
// time, the saved MIDI file holds that tempo (read by mido), and Ctrl+Z takes it back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

// A note at tick 0 and no tempo event.
void WriteSong(const fs::path& file) {
  WriteFormat0Song(file, {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
}

// The file's tempo events as "microseconds@tick".
std::string Tempos(const fs::path& file) {
  return MidoEvents(file, "\"%d@%d\" % (m.tempo, t) if m.type == \"set_tempo\" else None");
}

TEST_F(ProgramTest, TheTempoDialogFromTheInsertMenuSetsTheTempoAtTheNowTimeWithUndo) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "tempo.mid";
  WriteSong(song);
  const pid_t pid = OpenProject(song, "tempo.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "tempo.log");
  SaveProject(song);
  const std::string before = Tempos(song);
  ASSERT_EQ(before, "500000@0\n") << ReadFile(dir_ / "tempo.log");  // a file without a tempo plays at 120

  MenuPath("i", {"t"});
  ASSERT_FALSE(AwaitDialog("Tempo").empty()) << ReadFile(dir_ / "tempo.log");
  Capture(Env() + " xdotool key alt+m type 150");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Tempo"));
  SaveProject(song);
  EXPECT_EQ(Tempos(song), "400000@0\n") << ReadFile(dir_ / "tempo.log");

  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(Tempos(song), before);

  // The series of tempos opens from the same menu.
  MenuPath("i", {"p"});
  ASSERT_FALSE(AwaitDialog("Tempowechsel einf.*gen").empty()) << ReadFile(dir_ / "tempo.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Tempowechsel einf.*gen"));

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "tempo.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "tempo.log"))) << ReadFile(dir_ / "tempo.log");
}

}  // namespace
}  // namespace kvprogram
