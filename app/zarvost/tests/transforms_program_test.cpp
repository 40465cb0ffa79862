// The whole program on a display of its own: the project menu's split, insert-time and length
// commands open their dialogs; two measures inserted at measure 5 move the later notes of the saved MIDI file
// by 7680 ticks, and Ctrl+Z brings them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

// Notes at measures 1, 5 and 6 (ticks 0, 15360, 19200), 4/4.
void WriteSong(const fs::path& file) {
  WriteFormat0Song(file, {
      0x00, 0x90, 60,   100,  0x83, 0x60, 0x80, 60, 0,     // 0, 480 long
      0xF4, 0x20, 0x90, 62,   100,  0x83, 0x60, 0x80, 62, 0,  // 15360
      0x9A, 0x20, 0x90, 64,   100,  0x83, 0x60, 0x80, 64, 0,         // 19200
      0x00, 0xFF, 0x2F, 0x00});
}

// The note-on times of the file as "key@tick".
std::string Notes(const fs::path& file) {
  return MidoEvents(file, "\"%d@%d\" % (m.note, t) if m.type == \"note_on\" and m.velocity > 0 else None");
}

TEST_F(ProgramTest, TheProjectMenusTimeCommandsOpenTheirDialogsAndInsertTimeMovesTheLaterNotes) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "insert.mid";
  WriteSong(song);
  const std::string played = Notes(song);
  ASSERT_EQ(played, "60@0 62@15360 64@19200\n");

  const pid_t pid = OpenProject(song, "insert.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "insert.log");

  // Project, Time/Measures with nothing selected: at measure 5, two measures.
  MenuPath("p", {"z"});
  ASSERT_FALSE(AwaitDialog("Zeit/Takte einf.*gen").empty()) << ReadFile(dir_ / "insert.log");
  Capture(Env() + " xdotool key alt+z type 5:1:0");
  Capture(Env() + " xdotool key alt+e type 2");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Zeit/Takte einf.*gen"));
  SaveProject(song);
  EXPECT_EQ(Notes(song), "60@0 62@23040 64@26880\n") << ReadFile(dir_ / "insert.log");

  // Ctrl+Z: the notes where they were.
  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(Notes(song), played);

  // With everything selected split and length open their dialogs too (length second from the end
  // of the menu, before step recording: this edition hides fit to time and fit improvisation).
  const std::vector<std::pair<std::string, std::string>> dialogs = {
      {"l", "Clips aufteilen"}, {"Up Up Return", "L.*nge"}};
  for (const auto& [keys, title] : dialogs) {
    MenuPath("b", {"u", "a"});
    MenuPathKeys("p", {});
    Capture(Env() + " xdotool key " + keys);
    ASSERT_FALSE(AwaitDialog(title).empty()) << title << ReadFile(dir_ / "insert.log");
    Capture(Env() + " xdotool key Escape");
    ASSERT_TRUE(AwaitGone(title)) << title;
  }

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "insert.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "insert.log"))) << ReadFile(dir_ / "insert.log");
}

}  // namespace
}  // namespace kvprogram
