// The script editor in the whole program: a script file opened from the File menu shows in its
// view, is edited and saved in its code page, runs on the project from the view's tool bar with
// an effect that undo removes, and Escape stops a script that does not end.
#include "app/zarvost/tests/program_fixture.h"

namespace {

using namespace kvprogram;

class ProgramKalTest : public ProgramTest {
 protected:
  // The share of dark pixels in a picture of the window, kept as `name`.
  double DarkShare(const std::string& window, const std::string& name) {
    const fs::path picture = dir_ / name;
    Capture(Env() + " import -window " + window + " " + Quote(picture.string()));
    const std::string share =
        Capture("convert " + Quote(picture.string()) + " -colorspace Gray -threshold 50% -negate -format '%[fx:mean]' info:");
    return share.empty() ? -1 : std::atof(share.c_str());
  }
  // The share once two pictures in a row agree: a dialog just closed may not be painted over yet.
  double SteadyDarkShare(const std::string& window, const std::string& name) {
    double last = DarkShare(window, name);
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(100ms);
      const double now = DarkShare(window, name);
      if (now == last) break;
      last = now;
    }
    return last;
  }
  // Clicks the centre of the pixels of exactly `colour` ("#RRGGBB") in a fresh picture of the
  // window; false when there are none.
  bool ClickColour(const std::string& window, const std::string& colour) {
    const fs::path picture = dir_ / "click.png";
    Capture(Env() + " import -window " + window + " " + Quote(picture.string()));
    std::string spots = Capture("convert " + Quote(picture.string()) + " txt:- | grep -i " + Quote(colour) +
                                      " | awk -F'[,:]' '{x+=$1; y+=$2; n++} END{if (n) print int(x/n), int(y/n)}'");
    while (!spots.empty() && spots.back() == '\n') spots.pop_back();
    if (spots.empty()) return false;
    Capture(Env() + " xdotool mousemove --window " + window + " " + spots + " click 1");
    return true;
  }
  std::vector<int> KeysOf(const fs::path& project) {
    std::vector<int> keys;
    ReadProject(project, [&](CSeq* seq) {
      for (int t = 0; t < 64; ++t) {
        for (const Note& n : TrackNotes(seq, t)) keys.push_back(n.key);
      }
    });
    return keys;
  }
};

TEST_F(ProgramKalTest, AScriptFileOpensIsEditedSavedAndRunsOnTheProject) {
  const fs::path song = dir_ / "song.mid";
  WriteMidiFile(song, false);
  // The script raises every note by an octave; the comment holds an "ä" in code page 850.
  const fs::path script = dir_ / "t.KAL";
  const std::string stored = "; \x84\r\n(do (TrackSelect 1 -1) (= From 0) (= Thru End) 0)\r\n(+= Note.Key 12)\r\n";
  std::ofstream(script, std::ios::binary) << stored;
  const fs::path out = dir_ / "out.kvp";
  const fs::path undone = dir_ / "undone.kvp";

  const pid_t pid = Start({song.string()}, "kalview.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "kalview.log");
  AwaitName(window, [](const std::string& n) { return n.find("song.mid") != std::string::npos; });

  // File, Open of the script: the main window names its view, which shows the text.
  FileMenuItem("f");
  ASSERT_TRUE(TypeIntoDialog("ffnen", script.string())) << ReadFile(dir_ / "kalview.log");
  const std::string named = AwaitName(window, [](const std::string& n) { return n.find("t.KAL - KAL-Ansicht") != std::string::npos; });
  ASSERT_NE(named.find("t.KAL - KAL-Ansicht"), std::string::npos) << named;
  Capture(Env() + " xdotool mousemove --window " + window + " 600 400");
  const double before = SteadyDarkShare(window, "kal_before.png");

  // Typing at the end marks it modified and shows the new text.
  Capture(Env() + " xdotool key ctrl+End");
  Capture(Env() + " xdotool type --delay 5 " + Quote("(FileSaveAs \"" + out.string() + "\")"));
  const std::string modified = AwaitName(window, [](const std::string& n) { return n.find("t.KAL* - KAL-Ansicht") != std::string::npos; });
  ASSERT_NE(modified.find("t.KAL* - KAL-Ansicht"), std::string::npos) << modified;
  // The title changes with the first letter; the text is painted after it.
  double typed = DarkShare(window, "kal_typed.png");
  for (int i = 0; i < 50 && typed <= before; ++i) {
    std::this_thread::sleep_for(100ms);
    typed = DarkShare(window, "kal_typed.png");
  }
  EXPECT_GT(typed, before);

  // File, Save writes the text in code page 850.
  const auto written = fs::last_write_time(script);
  Capture(Env() + " xdotool key ctrl+s");
  AwaitWrite(script, written);
  EXPECT_EQ(ReadFile(script), stored + "(FileSaveAs \"" + out.string() + "\")");
  AwaitName(window, [](const std::string& n) { return n.find("t.KAL - KAL-Ansicht") != std::string::npos; });

  // The tool bar's Run button runs the script on the project window.
  ASSERT_TRUE(ClickColour(window, "#00A040"));
  for (int i = 0; i < 1500 && !fs::exists(out); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(out)) << ReadFile(dir_ / "kalview.log");
  AwaitName(window, [](const std::string& n) { return n.find("song.mid") != std::string::npos || n.find("out.kvp") != std::string::npos; });
  EXPECT_EQ(KeysOf(out), std::vector<int>{72});

  // Undo takes the step back: the project saved by a script the local socket sends has the old key.
  Capture(Env() + " xdotool key ctrl+z");
  // The key and the socket are two ways in: the project is saved again until the undo has come.
  std::vector<int> keys;
  for (int i = 0; i < 100 && keys != std::vector<int>{60}; ++i) {
    if (i > 0) std::this_thread::sleep_for(50ms);
    const int fd = kv::dde::Connect((dir_ / "run" / "ZARVO Start 1.0").string());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(kv::dde::WriteFrame(fd, "EXECUTE (do (FileSaveAs \"" + undone.string() + "\") 5)"));
    EXPECT_EQ(kv::dde::ReadFrame(fd).value_or(""), "ACK");
    ::close(fd);
    EXPECT_EQ(AskProgram(dir_ / "run", "ReturnMessage"), "5 ");
    ASSERT_TRUE(fs::exists(undone)) << ReadFile(dir_ / "kalview.log");
    keys = KeysOf(undone);
  }
  EXPECT_EQ(keys, std::vector<int>{60});

  // Back in the view, a script that never ends stops on Escape: its box, then the error box.
  Capture(Env() + " xdotool key ctrl+F6");
  const std::string back = AwaitName(window, [](const std::string& n) { return n.find("t.KAL - KAL-Ansicht") != std::string::npos; });
  ASSERT_NE(back.find("t.KAL - KAL-Ansicht"), std::string::npos) << back;
  Capture(Env() + " xdotool key ctrl+Home ctrl+shift+End");
  Capture(Env() + " xdotool type --delay 5 " + Quote("(do (long n) (while 1 (++ n)))"));
  AwaitName(window, [](const std::string& n) { return n.find("t.KAL* - KAL-Ansicht") != std::string::npos; });
  const std::string boxes = CountWindows("--onlyvisible --maxdepth 1 --name ''");
  ASSERT_TRUE(ClickColour(window, "#00A040"));
  std::this_thread::sleep_for(500ms);
  Capture(Env() + " xdotool key Escape");
  EXPECT_TRUE(AnswerBox(boxes)) << ReadFile(dir_ / "kalview.log");
  EXPECT_TRUE(AnswerBox(boxes)) << ReadFile(dir_ / "kalview.log");

  // The menus answer again; the script is saved so that the end asks nothing.
  Capture(Env() + " xdotool key ctrl+F6");
  AwaitName(window, [](const std::string& n) { return n.find("t.KAL* - KAL-Ansicht") != std::string::npos; });
  Capture(Env() + " xdotool key ctrl+s");
  AwaitName(window, [](const std::string& n) { return n.find("t.KAL - KAL-Ansicht") != std::string::npos; });
  EXPECT_EQ(ReadFile(script), "(do (long n) (while 1 (++ n)))");
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "kalview.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "kalview.log"))) << ReadFile(dir_ / "kalview.log");
}

}  // namespace
