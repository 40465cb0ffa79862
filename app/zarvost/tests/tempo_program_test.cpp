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

// Format 0 at 960 ticks a quarter without a tempo event: one note at tick 0.
void WriteSong(const fs::path& file) {
  const std::vector<unsigned char> track = {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                      static_cast<unsigned char>(track.size())};
  bytes.insert(bytes.end(), track.begin(), track.end());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file's tempo events as "microseconds@tick", the ticks at 960 a quarter.
std::string Tempos(const fs::path& file) {
  return Capture("/usr/bin/python3 -c 'import mido,sys\n"
                 "f = mido.MidiFile(sys.argv[1]); t = 0; out = []\n"
                 "for m in mido.merge_tracks(f.tracks):\n"
                 "  t += m.time\n"
                 "  if m.type == \"set_tempo\": out.append(\"%d@%d\" % (m.tempo, t * 960 // f.ticks_per_beat))\n"
                 "print(\" \".join(out))' " +
                 Quote(file.string()));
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
