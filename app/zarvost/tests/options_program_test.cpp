// The Options menu's two sheets in the whole program: the global options store the tool-tip
// switch that the next start reads; the audio options write the aux buses into AUD.INI and tell
// that they take effect at the next start; the colour dialog stores the colour table.
#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

class ProgramOptionsTest : public ProgramTest {
 protected:
  // The program started afresh, its window found and under the pointer.
  pid_t StartProgram(const std::string& log) {
    const pid_t pid = Start({}, log);
    if (pid == 0) return 0;
    window_ = FindWindow();
    return window_.empty() ? 0 : pid;
  }
  // Options, "&Globale Optionen..." (the first G; "MIDI-&Geräte..." the second): "&Tooltips
  // zeigen" by its mnemonic, then OK.
  void ToggleToolTips(const std::string& log) {
    MenuPath("o", {"g Return"});
    const std::string sheet = AwaitDialog("Globale Optionen");
    ASSERT_FALSE(sheet.empty()) << ReadFile(dir_ / log);
    Capture(Env() + " xdotool key alt+t");
    std::this_thread::sleep_for(200ms);
    Capture(Env() + " xdotool key Return");
    ASSERT_TRUE(AwaitGone("Globale Optionen"));
  }
  void Exit(pid_t pid, const std::string& log) {
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / log);
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / log))) << ReadFile(dir_ / log);
  }
  std::string window_;
};

TEST_F(ProgramOptionsTest, ToolTipSwitchIsStoredAndReadAtTheNextStart) {
  const pid_t pid = StartProgram("tips.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "tips.log");
  ToggleToolTips("tips.log");
  if (HasFatalFailure()) return;
  Exit(pid, "tips.log");
  EXPECT_EQ(GetAppValue("", "ToolTips", 7), 0u);

  // The next start shows the stored switch: ticking the box again stores 1.
  const pid_t again = StartProgram("tips2.log");
  ASSERT_NE(again, 0) << ReadFile(dir_ / "tips2.log");
  ToggleToolTips("tips2.log");
  if (HasFatalFailure()) return;
  Exit(again, "tips2.log");
  EXPECT_EQ(GetAppValue("", "ToolTips", 7), 1u);
}

TEST_F(ProgramOptionsTest, AuxBusesReachAudIniAfterTheRestartNotice) {
  const pid_t pid = StartProgram("audio.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "audio.log");
  MenuPath("o", {"u"});
  const std::string sheet = AwaitDialog("Audio-Optionen");
  ASSERT_FALSE(sheet.empty()) << ReadFile(dir_ / "audio.log");
  // "Anzahl der Au&x-Busse:" moves to its field; the program opens its engine with at most two
  // aux buses, and a fresh AUD.INI has two.
  Capture(Env() + " xdotool key alt+x End BackSpace BackSpace BackSpace 1");
  std::this_thread::sleep_for(200ms);
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Audio-Optionen"));
  // The restart notice, a box of the program's name beside its main window.
  std::string boxes;
  for (int i = 0; i < 1000 && boxes != "2\n"; ++i) {
    boxes = CountWindows("--onlyvisible --name " + Quote("^ZARVO Start$"));
    if (boxes != "2\n") std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(boxes, "2\n") << ReadFile(dir_ / "audio.log");
  const std::string notice = Capture(Env() + " xdotool search --onlyvisible --name " + Quote("^ZARVO Start$"));
  std::string box;
  for (std::istringstream ids(notice); std::getline(ids, box);) {
    if (box != window_) break;
  }
  Capture(Env() + " xdotool mousemove --window " + box + " 10 10");
  Capture(Env() + " xdotool key Return");
  for (int i = 0; i < 1000 && boxes != "1\n"; ++i) {
    boxes = CountWindows("--onlyvisible --name " + Quote("^ZARVO Start$"));
    if (boxes != "1\n") std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(boxes, "1\n");
  Capture(Env() + " xdotool mousemove --window " + window_ + " 200 200");
  Exit(pid, "audio.log");
  const std::string buses = Capture(
      "/usr/bin/python3 -c " +
      Quote("import configparser,sys\nc=configparser.ConfigParser(strict=False)\nc.optionxform=str\nc.read(sys.argv[1])\n"
            "print([c[s]['NumAuxBusses'] for s in c.sections() if 'NumAuxBusses' in c[s]])") +
      " " + Quote((dir_ / "config" / "AUD.INI").string()));
  EXPECT_EQ(buses, "['1']\n") << ReadFile(dir_ / "config" / "AUD.INI");
}

// "&Farben..." opens the colour dialog; OK keeps the table for the next session.
TEST_F(ProgramOptionsTest, TheColoursCommandOpensItsDialogAndOkStoresTheTable) {
  const pid_t pid = StartProgram("colors.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "colors.log");
  MenuPath("o", {"f"});
  ASSERT_FALSE(AwaitDialog("Farben").empty()) << ReadFile(dir_ / "colors.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Farben"));
  Capture(Env() + " xdotool mousemove --window " + window_ + " 200 200");
  Exit(pid, "colors.log");
  // The window background follows the system's colour: its marker is stored.
  EXPECT_EQ(GetAppValue("Colors", "Fensterhintergrund", 7), 0x10000000u);
}

}  // namespace
}  // namespace kvprogram
