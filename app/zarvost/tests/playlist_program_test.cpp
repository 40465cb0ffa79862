// The play list in the whole program: Ansicht > Wiedergabeliste opens an empty list, A adds a
// song through the file dialog, W gives it a pause of five seconds, Strg+S saves the list as a
// ".SET" file, and Strg+Z takes back the pause and then the song, which each save shows. File,
// Open of a ".SET" file shows it in the play list window, where D deletes a song. The space bar
// in the list plays its songs one after the other.
#include <poll.h>

#include "app/zarvost/tests/program_fixture.h"

namespace {

using namespace kvprogram;

class ProgramPlayListTest : public ProgramTest {
 protected:
  // Strg+S, returning once the file is written; the first save asks for the name.
  void Save(const fs::path& list, bool first) {
    std::error_code ec;
    const auto written = fs::exists(list) ? fs::last_write_time(list, ec) : fs::file_time_type{};
    Capture(Env() + " xdotool key ctrl+s");
    if (first) {
      ASSERT_TRUE(TypeIntoDialog("Speichern unter", list.string())) << ReadFile(dir_ / "playlist.log");
      ASSERT_TRUE(AwaitGone("Speichern unter"));
    }
    AwaitWrite(list, written);
    PointAtMain();
  }
  void PointAtMain() { Capture(Env() + " xdotool mousemove --window " + window_ + " 600 400"); }
  // Starts the program and opens the list "gig.SET" with File, Open.
  void OpenList(const fs::path& list, pid_t* pid) {
    *pid = Start({}, "playlist.log");
    ASSERT_NE(*pid, 0);
    window_ = FindWindow();
    ASSERT_FALSE(window_.empty()) << ReadFile(dir_ / "playlist.log");
    FileMenuItem("f");
    ASSERT_TRUE(TypeIntoDialog("ffnen", list.string())) << ReadFile(dir_ / "playlist.log");
    const std::string named = AwaitName(window_, [](const std::string& n) { return n.find("gig.SET") != std::string::npos; });
    ASSERT_NE(named.find("gig.SET"), std::string::npos) << named << ReadFile(dir_ / "playlist.log");
    PointAtMain();
  }

  // The next line the child writes to `fd` within 20 s, without its newline; empty at its end.
  static std::string ReadLine(int fd, std::string& buffer) {
    for (int i = 0; i < 200 && buffer.find('\n') == std::string::npos; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t end = buffer.find('\n');
    if (end == std::string::npos) return {};
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    return line;
  }

  // The selected line of the list: a band of the highlight colour over 150 pixels wide inside
  // the list's black border, with the list's white above or below it.
  struct Band {
    int left = -1, top = -1, height = 0;
  };
  static Band SelectedBand(const kvtest::ScreenPicture& s) {
    // Rows of over 150 pixels of a colour (the focus frame's dotted rows count), and its first.
    const auto count = [&](int y, unsigned colour, int* first) {
      int n = 0;
      for (int x = 0; x < s.width; ++x) {
        if (s.Rgb(x, y) != colour) continue;
        if (n++ == 0 && first != nullptr) *first = x;
      }
      return n;
    };
    for (int y = 0; y < s.height; ++y) {
      Band band;
      if (count(y, kHighlight, &band.left) <= 150) continue;
      band.top = y;
      while (y < s.height && count(y, kHighlight, nullptr) > 150) ++y;
      band.height = y - band.top;
      const bool white = (band.top > 0 && count(band.top - 1, 0xFFFFFF, nullptr) > 150) ||
                         (y < s.height && count(y, 0xFFFFFF, nullptr) > 150);
      // The list's black edge lies just left of it, or one dot of the focus frame further: the
      // frame's dots fall on every other pixel counted from the screen's edge.
      const bool edge = band.left > 1 && (s.Rgb(band.left - 1, band.top + 2) == 0 || s.Rgb(band.left - 2, band.top + 2) == 0);
      if (white && edge) return band;
    }
    return {};
  }
  // Whether the band holds writing in its first forty pixels (the "Aktuell" mark), inside its
  // focus frame.
  static bool Marked(const kvtest::ScreenPicture& s, const Band& band) { return Ink(s, band) > 10; }
  static int Ink(const kvtest::ScreenPicture& s, const Band& band) {
    int ink = 0;
    for (int y = band.top + 2; y < band.top + band.height - 2; ++y)
      for (int x = band.left + 2; x < band.left + 40 && x < s.width; ++x) ink += s.Rgb(x, y) != kHighlight ? 1 : 0;
    return ink;
  }
  static constexpr unsigned kHighlight = 0x000080;

  std::string window_;
};

TEST_F(ProgramPlayListTest, ASongIsAddedGivenAPauseSavedAndBothAreUndone) {
  const fs::path song = dir_ / "first.mid";
  WriteMidiFile(song, false);
  const fs::path list = dir_ / "shows.SET";

  const pid_t pid = Start({}, "playlist.log");
  ASSERT_NE(pid, 0);
  window_ = FindWindow();
  ASSERT_FALSE(window_.empty()) << ReadFile(dir_ / "playlist.log");
  const std::string empty = WindowName(window_);
  MenuPath("a", {"w"});
  const std::string named = AwaitName(window_, [&](const std::string& n) { return n != empty; });
  ASSERT_NE(named.find("Play List"), std::string::npos) << named << ReadFile(dir_ / "playlist.log");
  PointAtMain();

  Capture(Env() + " xdotool key a");
  ASSERT_TRUE(TypeIntoDialog("Song der Wiedergabeliste hinzuf.*gen", song.string())) << ReadFile(dir_ / "playlist.log");
  ASSERT_TRUE(AwaitGone("Song der Wiedergabeliste hinzuf.*gen"));
  PointAtMain();
  // The song's line comes before the end line: select it.
  Capture(Env() + " xdotool key Up");

  Capture(Env() + " xdotool key w");
  ASSERT_FALSE(AwaitDialog("Pause").empty()) << ReadFile(dir_ / "playlist.log");
  Capture(Env() + " xdotool key alt+w Tab End BackSpace");
  Capture(Env() + " xdotool type --delay 5 5");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Pause"));
  PointAtMain();

  Save(list, true);
  if (HasFatalFailure()) return;
  EXPECT_EQ(ReadFile(list), song.string() + " 5 0\r\n") << ReadFile(dir_ / "playlist.log");

  Capture(Env() + " xdotool key ctrl+z");
  Save(list, false);
  EXPECT_EQ(ReadFile(list), song.string() + " 0 0\r\n") << "the pause is undone";
  Capture(Env() + " xdotool key ctrl+z");
  Save(list, false);
  EXPECT_EQ(ReadFile(list), "") << "the song is undone";

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "playlist.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "playlist.log"))) << ReadFile(dir_ / "playlist.log");
}

TEST_F(ProgramPlayListTest, ASetFileOpensFromTheFileMenuAndADeleteIsUndone) {
  const fs::path list = dir_ / "gig.SET";
  const std::string stored = "/m/Songs/My Song.kvp 5 0\r\nsong.kvp -1 0\r\n";
  std::ofstream(list, std::ios::binary) << stored;

  pid_t pid = 0;
  OpenList(list, &pid);
  if (HasFatalFailure()) return;

  // The first line is selected when the list opens.
  Capture(Env() + " xdotool key d");
  Save(list, false);
  EXPECT_EQ(ReadFile(list), "song.kvp -1 0\r\n") << ReadFile(dir_ / "playlist.log");
  Capture(Env() + " xdotool key ctrl+z");
  Save(list, false);
  EXPECT_EQ(ReadFile(list), stored);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "playlist.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "playlist.log"))) << ReadFile(dir_ / "playlist.log");
}

// The list plays from the window's own space bar (not the main window's, which would play the
// project): song 1's note comes out, then song 2's, and the selected line with "Aktuell" moves
// from line 1 to line 2. The second song lasts three seconds, so that the screen is read while
// it plays.
TEST_F(ProgramPlayListTest, TheSpaceBarPlaysTheListsSongsOneAfterTheOther) {
  const fs::path first = dir_ / "one.mid", second = dir_ / "two.mid";
  // A note of one second (1920 ticks at 960 a quarter and 120 bpm), and one of three.
  WriteFormat0Song(first, {0x00, 0x90, 60, 100, 0x8F, 0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  WriteFormat0Song(second, {0x00, 0x90, 62, 100, 0xAD, 0x00, 0x80, 62, 0, 0x00, 0xFF, 0x2F, 0x00});
  const fs::path list = dir_ / "gig.SET";
  std::ofstream(list, std::ios::binary) << first.string() << " 0 0\r\n" << second.string() << " 0 0\r\n";

  pid_t pid = 0;
  OpenList(list, &pid);
  if (HasFatalFailure()) return;
  const fs::path picture = dir_ / "playlist.ppm";
  // The first line is selected when the list opens, without a mark while stopped.
  const kvtest::ScreenPicture stopped =
      AwaitScreen(Env(), picture, [](const kvtest::ScreenPicture& s) { return SelectedBand(s).top >= 0; });
  const Band line1 = SelectedBand(stopped);
  ASSERT_GE(line1.top, 0) << ReadFile(dir_ / "playlist.log");
  EXPECT_FALSE(Marked(stopped, line1));
  // The list window's caption: the highlight colour's first rows above the line.
  int caption = line1.top - 1;
  while (caption > 0 && stopped.Rgb(line1.left + 100, caption) != kHighlight) --caption;
  while (caption > 0 && stopped.Rgb(line1.left + 100, caption - 1) == kHighlight) --caption;
  caption += 3;

  // Each note-on of the first output as its key, a line at once; the end after song 2's note-off.
  const JackChild listener = ForkJackClient("kvseq:midi_out_1", "in", [](kvtest::JackMidiClient& client, int fd) {
    if (::write(fd, "ready\n", 6) != 6) return 3;
    std::size_t seen = 0;
    for (int i = 0; i < 1000; ++i) {
      for (; seen < client.Count(); ++seen) {
        const kvtest::JackMidiClient::Arrival& a = client.At(seen);
        if (a.size != 3) continue;
        const bool on = (a.bytes[0] & 0xF0) == 0x90 && a.bytes[2] != 0;
        if (on) {
          const std::string line = std::to_string(a.bytes[1]) + "\n";
          if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 4;
        } else if (a.bytes[1] == 62) {
          return 0;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return 5;
  });
  ASSERT_NE(listener.pid, 0);
  std::string got;
  ASSERT_TRUE(AwaitReady(listener.fd, got)) << "the listener found no JACK server or port";
  got.erase(0, 6);
  Capture(Env() + " xdotool key space");
  const std::string note1 = ReadLine(listener.fd, got);
  const std::string note2 = ReadLine(listener.fd, got);
  EXPECT_EQ(note1, "60") << ReadFile(dir_ / "playlist.log");
  EXPECT_EQ(note2, "62") << ReadFile(dir_ / "playlist.log");
  if (note2 == "62") {
    // Song 2 plays in front of the list: a click on the list's caption brings it back, with
    // the selection and its mark one line lower.
    Capture(Env() + " xdotool mousemove " + std::to_string(line1.left + 150) + " " + std::to_string(caption) + " click 1");
    const auto moved = [&](const kvtest::ScreenPicture& s) {
      const Band b = SelectedBand(s);
      return b.top == line1.top + line1.height && Marked(s, b);
    };
    const kvtest::ScreenPicture during = AwaitScreen(Env(), picture, moved);
    const Band line2 = SelectedBand(during);
    EXPECT_EQ(line2.top, line1.top + line1.height) << "line 1 at " << line1.top;
    EXPECT_TRUE(Marked(during, line2));
  }
  ::close(listener.fd);
  int status = -1;
  ::waitpid(listener.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int i = 0; i < 1500 && AskProgram(dir_ / "run", "Playing") != "No"; ++i) std::this_thread::sleep_for(20ms);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "playlist.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "playlist.log"))) << ReadFile(dir_ / "playlist.log");
}

}  // namespace
