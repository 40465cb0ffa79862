// The lyrics view in the whole program: a song of three notes made by mido, its track selected,
// View > Gesangstext opens the view; typed syllables reach the track after the pause and are saved
// as lyric events at the notes' times; Ctrl+B enlarges the text, Ctrl+Z takes the syllables back
// and Ctrl+H hyphenates typed words onto the notes.
#include "app/zarvost/tests/program_fixture.h"
#include "platform/win/profile.h"

namespace {

using namespace kvprogram;

class ProgramLyricsTest : public ProgramTest {
 protected:
  std::string Lyrics(const fs::path& path) {
    return Capture("/usr/bin/python3 -c 'import mido,sys\n"
                   "f = mido.MidiFile(sys.argv[1])\n"
                   "out = []\n"
                   "for t in f.tracks:\n"
                   "  now = 0\n"
                   "  for m in t:\n"
                   "    now += m.time\n"
                   "    if m.type == \"lyrics\": out.append((now * 960 // f.ticks_per_beat, m.text))\n"
                   "print(out)' " +
                   Quote(path.string()));
  }
  // Saves as "<stem>N.mid" until the lyrics read `expected` (at most 100 tries); the last read.
  std::string SavedLyrics(const std::string& stem, const std::string& expected) {
    std::string got;
    for (int i = 0; i < 100 && got != expected; ++i) {
      const fs::path file = dir_ / (stem + std::to_string(i) + ".mid");
      if (!ExecuteScript("(FileSaveAs \"" + file.string() + "\")")) break;
      got = Lyrics(file);
      if (got != expected) std::this_thread::sleep_for(100ms);
    }
    return got;
  }
  std::string Screen(const char* name) {
    const fs::path file = dir_ / name;
    Capture(Env() + " import -window root " + Quote(file.string()));
    return ReadFile(file);
  }
};

TEST_F(ProgramLyricsTest, TheViewMenuOpensTheLyricsWhoseTypedSyllablesLandOnTheNotes) {
  if (kvtest::XvfbServer::FindProgram("python3").empty()) KV_MISSING_PEER("python3 is not installed");
  if (kvtest::XvfbServer::FindProgram("import").empty()) KV_MISSING_PEER("imagemagick is not installed");
  if (Capture("/usr/bin/python3 -c 'import mido; print(1)'") != "1\n") KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "song.mid";
  Capture("/usr/bin/python3 -c 'import mido,sys\n"
          "f = mido.MidiFile(ticks_per_beat=960)\n"
          "t = mido.MidiTrack(); f.tracks.append(t)\n"
          "for i in range(3):\n"
          "  t.append(mido.Message(\"note_on\", note=60, velocity=100, time=0 if i == 0 else 380))\n"
          "  t.append(mido.Message(\"note_off\", note=60, velocity=0, time=100))\n"
          "f.save(sys.argv[1])' " +
          Quote(song.string()));
  ASSERT_TRUE(fs::exists(song));
  // MIDI files keep the lyrics as the track holds them, hyphens included.
  kv::SetConfigRootForTesting((dir_ / "config").string());
  ::WritePrivateProfileStringA("Options", "RolandStyleLyrics", "0", "QVSSEQ.INI");
  kv::SetConfigRootForTesting("");
  const pid_t pid = Start({song.string()}, "lyrics.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "lyrics.log");
  AwaitName(window, [](const std::string& n) { return n.find("song.mid") != std::string::npos; });
  ASSERT_TRUE(ExecuteScript("(do (TrackSelect 1 -1) 0)")) << ReadFile(dir_ / "lyrics.log");

  Capture(Env() + " xdotool mousemove --window " + window + " 600 300");
  const std::string before = Screen("before.png");
  MenuPath("a", {"g"});
  std::string opened;
  for (int i = 0; i < 100 && (opened = Screen("opened.png")) == before; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_NE(opened, before) << ReadFile(dir_ / "lyrics.log");
  std::this_thread::sleep_for(500ms);

  // The notes without lyrics show as placeholders "- - -"; the typing takes their place.
  Capture(Env() + " xdotool key Home shift+End");
  Capture(Env() + " xdotool type Hal");
  Capture(Env() + " xdotool key minus");
  Capture(Env() + " xdotool type lo");
  Capture(Env() + " xdotool key space");
  Capture(Env() + " xdotool type Welt");
  EXPECT_EQ(SavedLyrics("typed", "[(0, 'Hal-'), (480, 'lo'), (960, 'Welt')]\n"),
            "[(0, 'Hal-'), (480, 'lo'), (960, 'Welt')]\n")
      << ReadFile(dir_ / "lyrics.log");

  // Ctrl+B shows the text in font B, 24 points against font A's 12.
  const std::string fontA = Screen("fonta.png");
  Capture(Env() + " xdotool key ctrl+b");
  std::string fontB;
  for (int i = 0; i < 100 && (fontB = Screen("fontb.png")) == fontA; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_NE(fontB, fontA);

  // The apply is one step of the history.
  Capture(Env() + " xdotool key ctrl+z");
  EXPECT_EQ(SavedLyrics("undone", "[]\n"), "[]\n") << ReadFile(dir_ / "lyrics.log");

  // Whole words typed, then Ctrl+H ("Trennen") hyphenates them through the dictionary: the
  // syllables move onto the notes.
  Capture(Env() + " xdotool key Home shift+End");
  Capture(Env() + " xdotool type 'Hallo Welt'");
  EXPECT_EQ(SavedLyrics("words", "[(0, 'Hallo'), (480, 'Welt')]\n"), "[(0, 'Hallo'), (480, 'Welt')]\n")
      << ReadFile(dir_ / "lyrics.log");
  Capture(Env() + " xdotool key End ctrl+h");
  EXPECT_EQ(SavedLyrics("hyphenated", "[(0, 'Hal-'), (480, 'lo'), (960, 'Welt')]\n"),
            "[(0, 'Hal-'), (480, 'lo'), (960, 'Welt')]\n")
      << ReadFile(dir_ / "lyrics.log");

  ExitFromFileMenu();
  // A question about the changed project may come; it is answered with No.
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "lyrics.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "lyrics.log"))) << ReadFile(dir_ / "lyrics.log");
}

}  // namespace
