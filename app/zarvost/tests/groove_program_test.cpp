// Groove quantize in the whole program: the edition keeps the command off its menus, so a script
// through the local socket applies a groove of the groove folder's file to the opened project;
// the notes saved as a MIDI file lie on the groove's points, and undo takes them back.
#include "app/zarvost/tests/program_fixture.h"

namespace {

using namespace kvprogram;

class ProgramGrooveTest : public ProgramTest {
 protected:
  // The groove folder the program finds under its user paths.
  void SetGrooveFolder(const fs::path& folder) {
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    CRegKeyBase("Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\UserPaths", TRUE, HKEY_CURRENT_USER)
        .SetString("GrooveFolder", folder.string().c_str());
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  // A format 0 file at 960 ticks per quarter with notes of 100 ticks at the given ticks.
  static void WriteNotes(const fs::path& path, const std::vector<int>& ticks) {
    std::vector<unsigned char> track;
    auto delta = [&](int d) {
      unsigned char bytes[4];
      int n = 0;
      bytes[n++] = static_cast<unsigned char>(d & 0x7F);
      while ((d >>= 7) > 0) bytes[n++] = static_cast<unsigned char>(0x80 | (d & 0x7F));
      while (n > 0) track.push_back(bytes[--n]);
    };
    int now = 0;
    for (int t : ticks) {
      delta(t - now);
      track.insert(track.end(), {0x90, 60, 100});
      delta(100);
      track.insert(track.end(), {0x80, 60, 0});
      now = t + 100;
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0,
                                        static_cast<unsigned char>(track.size() >> 8), static_cast<unsigned char>(track.size())};
    bytes.insert(bytes.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The note starts of the MIDI file in ticks at 960 per quarter.
  static std::string NoteTicks(const fs::path& path) {
    return Capture("/usr/bin/python3 -c 'import mido,sys\n"
                   "f = mido.MidiFile(sys.argv[1])\n"
                   "out = []\n"
                   "for t in f.tracks:\n"
                   "  now = 0\n"
                   "  for m in t:\n"
                   "    now += m.time\n"
                   "    if m.type == \"note_on\" and m.velocity > 0: out.append(now * 960 // f.ticks_per_beat)\n"
                   "print(sorted(out))' " +
                   Quote(path.string()));
  }
  bool Execute(int fd, const std::string& text) {
    return kv::dde::WriteFrame(fd, "EXECUTE " + text) && kv::dde::ReadFrame(fd).value_or("") == "ACK";
  }
};

TEST_F(ProgramGrooveTest, AScriptAppliesTheGrooveOfTheFolderAndUndoTakesItBack) {
  if (kvtest::XvfbServer::FindProgram("python3").empty()) KV_MISSING_PEER("python3 is not installed");
  if (Capture("/usr/bin/python3 -c 'import mido; print(1)'") != "1\n") KV_MISSING_PEER("python3-mido is not installed");
  // An older groove file of the folder: eighths, two steps of 96 ticks at 192 per quarter after
  // a first point on the beat.
  const fs::path grooves = dir_ / "grooves";
  fs::create_directories(grooves / "sub");
  std::string record(66, '\0');
  record[0] = 1, record[1] = 4;
  record.replace(2, 8, "Achtel  ");
  record[11] = 96, record[12] = 96;
  std::ofstream(grooves / "sub" / "eighths.grv", std::ios::binary).write(record.data(), 66);
  SetGrooveFolder(grooves);
  const fs::path song = dir_ / "song.mid";
  WriteNotes(song, {100, 600, 1400, 2000});
  const pid_t pid = Start({song.string()}, "groove.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "groove.log");
  AwaitName(window, [](const std::string& n) { return n.find("song.mid") != std::string::npos; });
  const std::string socket = (dir_ / "run" / "ZARVO Start 1.0").string();
  int fd = -1;
  for (int i = 0; i < 1500 && (fd = kv::dde::Connect(socket)) < 0; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GE(fd, 0);
  const fs::path out = dir_ / "out.mid";
  // Resolution 240 with the whole window; every note is moved to its groove point. The command
  // runs in the script's closing part, after the part run for each event.
  EXPECT_TRUE(Execute(fd, "(do (TrackSelect 1 -1) (= From 0) (= Thru End) 0)\n(do 0)\n"
                          "(do (EditGrooveQuantize40 240 100 100 0 0 2 \"sub\\\\eighths.grv\" \"Achtel\" 1) "
                          "(FileSaveAs \"" + out.string() + "\"))"))
      << ReadFile(dir_ / "groove.log");
  ASSERT_TRUE(fs::exists(out)) << ReadFile(dir_ / "groove.log");
  EXPECT_EQ(NoteTicks(out), "[0, 480, 1440, 1920]\n") << ReadFile(dir_ / "groove.log");

  // Ctrl+Z in the window takes the groove back.
  Capture(Env() + " xdotool mousemove --window " + window + " 400 300");
  Capture(Env() + " xdotool key ctrl+z");
  const fs::path undone = dir_ / "undone.mid";
  for (int i = 0; i < 100; ++i) {
    fs::remove(undone);
    EXPECT_TRUE(Execute(fd, "(FileSaveAs \"" + undone.string() + "\")"));
    if (NoteTicks(undone) == "[100, 600, 1400, 2000]\n") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(NoteTicks(undone), "[100, 600, 1400, 2000]\n") << ReadFile(dir_ / "groove.log");
  ::close(fd);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "groove.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "groove.log"))) << ReadFile(dir_ / "groove.log");
}

}  // namespace
