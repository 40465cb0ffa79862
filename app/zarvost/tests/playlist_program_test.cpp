// The play list in the whole program: Ansicht > Wiedergabeliste opens an empty list, A adds a
// song through the file dialog, W gives it a pause of five seconds, Strg+S saves the list as a
// ".SET" file, and Strg+Z takes back the pause and then the song, which each save shows. File,
// Open of a ".SET" file shows it in the play list window, where D deletes a song.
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

  const pid_t pid = Start({}, "playlist.log");
  ASSERT_NE(pid, 0);
  window_ = FindWindow();
  ASSERT_FALSE(window_.empty()) << ReadFile(dir_ / "playlist.log");
  FileMenuItem("f");
  ASSERT_TRUE(TypeIntoDialog("ffnen", list.string())) << ReadFile(dir_ / "playlist.log");
  const std::string named = AwaitName(window_, [](const std::string& n) { return n.find("gig.SET") != std::string::npos; });
  ASSERT_NE(named.find("gig.SET"), std::string::npos) << named << ReadFile(dir_ / "playlist.log");
  PointAtMain();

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

}  // namespace
