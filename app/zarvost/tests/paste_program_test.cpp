// The whole program on a display of its own with the X clipboard: a MIDI file made by another
// program is offered as "Standard MIDI File"; Strg+V asks "Einfügen", Return pastes it at the now
// time, which the saved MIDI file shows, and Strg+Z takes it back. The drag and drop options of
// the edit menu keep their choice under "DragDrop".
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/shell/ddeserver.h"
#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

// Note-on keys and times as "key@tick" at 960 ticks a quarter, in time order.
std::string NotesOf(const fs::path& file) {
  return Capture("/usr/bin/python3 -c 'import mido,sys\n"
                 "f = mido.MidiFile(sys.argv[1]); t = 0; out = []\n"
                 "for m in mido.merge_tracks(f.tracks):\n"
                 "  t += m.time\n"
                 "  if m.type == \"note_on\" and m.velocity > 0: out.append((t * 960 // f.ticks_per_beat, m.note))\n"
                 "print(\" \".join(\"%d@%d\" % (n, t) for t, n in sorted(out)))' " +
                 Quote(file.string()));
}

// Writes a format 1 file of one track at 480 ticks a quarter holding the notes of `notes`, a list
// of (tick, key) in time order, each a sixteenth long.
void WriteWithMido(const fs::path& file, const std::string& notes) {
  ASSERT_EQ(std::system(("/usr/bin/python3 -c 'import mido,sys\n"
                         "f = mido.MidiFile(type=1, ticks_per_beat=480); t = mido.MidiTrack(); f.tracks.append(t)\n"
                         "now = 0\n"
                         "for at, key in " + notes + ":\n"
                         "  t.append(mido.Message(\"note_on\", note=key, velocity=90, time=at - now))\n"
                         "  t.append(mido.Message(\"note_off\", note=key, velocity=0, time=120)); now = at + 120\n"
                         "f.save(sys.argv[1])' " + Quote(file.string()))
                            .c_str()),
            0);
}

TEST_F(ProgramTest, AMidiFileOnTheXClipboardIsPastedAtTheNowTimeAndUndoTakesItBack) {
  if (kvtest::XvfbServer::FindProgram("xclip").empty()) KV_MISSING_PEER("xclip is not installed");
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  // The project: one note at the start. The clipboard: two notes, at 0 and an eighth later.
  const fs::path song = dir_ / "song.mid";
  WriteWithMido(song, "[(0, 60)]");
  const fs::path offered = dir_ / "offered.mid";
  WriteWithMido(offered, "[(0, 64), (240, 67)]");
  ASSERT_EQ(NotesOf(song), "60@0\n");

  const pid_t pid = Start({song.string()}, "paste.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "paste.log");
  AwaitName(window, [](const std::string& n) { return n.find("song.mid") != std::string::npos; });
  // Another program owns the clipboard; xclip serves it until a new owner comes.
  Capture(Env() + " xclip -selection clipboard -t 'Standard MIDI File' -i " + Quote(offered.string()) + " >/dev/null 2>&1");
  ASSERT_NE(Capture(Env() + " xclip -o -selection clipboard -t TARGETS").find("Standard MIDI File"), std::string::npos);
  // The now time at bar 2.
  const std::string socket = (dir_ / "run" / "ZARVO Start 1.0").string();
  int fd = -1;
  for (int i = 0; i < 1500 && (fd = kv::dde::Connect(socket)) < 0; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(kv::dde::WriteFrame(fd, "EXECUTE (do 0)\n(do 0)\n(= Now 3840)"));
  EXPECT_EQ(kv::dde::ReadFrame(fd).value_or(""), "ACK") << ReadFile(dir_ / "paste.log");
  ::close(fd);

  // Strg+V: the dialog at the now time; Return pastes.
  Capture(Env() + " xdotool mousemove 600 400 key ctrl+v");
  ASSERT_FALSE(AwaitDialog("Einf.*gen").empty()) << ReadFile(dir_ / "paste.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Einf.*gen"));
  SaveProject(song);
  EXPECT_EQ(NotesOf(song), "60@0 64@3840 67@4320\n") << ReadFile(dir_ / "paste.log");

  // Strg+Z: the project as it was. The menu opened and closed again gives the frame the keyboard
  // after the save.
  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(NotesOf(song), "60@0\n") << ReadFile(dir_ / "paste.log");

  // Edit, Drag and drop options: the sheet; "verschieben" chosen, OK.
  MenuPath("b", {"i"});
  ASSERT_FALSE(AwaitDialog("Drag-und-Drop-Optionen").empty()) << ReadFile(dir_ / "paste.log");
  Capture(Env() + " xdotool key alt+v");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Drag-und-Drop-Optionen"));

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "paste.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "paste.log"))) << ReadFile(dir_ / "paste.log");
  EXPECT_EQ(GetAppValue("DragDrop", "DropBehavior", 99), 2u);
}

}  // namespace
}  // namespace kvprogram
