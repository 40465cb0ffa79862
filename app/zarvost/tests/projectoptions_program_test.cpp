// The whole program on a display of its own: the project's Options menu opens the project options,
// whose timebase reaches the saved MIDI file and goes back with Ctrl+Z; the INI editor stores a key
// that the next reader finds; the loop dialog and the MIDI devices dialog open from the same menu.
// A start without an output in use warns, and the devices dialog sets the ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

// Format 0 at 48 ticks a quarter: one note.
void WriteSong(const fs::path& file) {
  const std::vector<unsigned char> track = {0x00, 0x90, 60, 100, 0x30, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x00, 48, 'M', 'T', 'r', 'k', 0, 0, 0,
                                      static_cast<unsigned char>(track.size())};
  bytes.insert(bytes.end(), track.begin(), track.end());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file's ticks per quarter note as its header holds them.
int Division(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[14] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  return in ? header[12] * 256 + header[13] : -1;
}

class ProgramProjectOptionsTest : public ProgramTest {
 protected:
  void Exit(pid_t pid, const std::string& log) {
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / log);
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / log))) << ReadFile(dir_ / log);
  }
  // The value of a key of QVSSEQ.INI or KORVANTA.INI as a reader of INI files finds it.
  std::string IniValue(const std::string& file, const std::string& section, const std::string& key) {
    return Capture("/usr/bin/python3 -c " +
                   Quote("import configparser,sys\nc=configparser.ConfigParser(strict=False,interpolation=None)\n"
                         "c.optionxform=str\nc.read(sys.argv[1])\nprint(c.get(sys.argv[2],sys.argv[3],fallback='<none>'))") +
                   " " + Quote((dir_ / "config" / file).string()) + " " + Quote(section) + " " + Quote(key));
  }
};

TEST_F(ProgramProjectOptionsTest, OptionsMenuDialogsChangeTheProjectAndTheSettings) {
  const fs::path song = dir_ / "options.mid";
  WriteSong(song);
  ASSERT_EQ(Division(song), 48);
  const pid_t pid = OpenProject(song, "options.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "options.log");

  // The timebase the program gave the project as its saved file tells it.
  SaveProject(song);
  const int opened = Division(song);
  const std::vector<int> table = {48, 72, 96, 120, 144, 168, 192, 216, 240, 360, 384, 480, 600, 720, 960};
  const auto at = std::find(table.begin(), table.end(), opened);
  ASSERT_NE(at, table.end()) << opened;
  ASSERT_NE(opened, 960);

  // Options, "&Projektoptionen...": Tab reaches the chosen timebase of the clock page; steps up the
  // group pass 48 and come round to 960; OK.
  MenuPath("o", {"p"});
  ASSERT_FALSE(AwaitDialog("Projektoptionen").empty()) << ReadFile(dir_ / "options.log");
  Capture(Env() + " xdotool key Tab");
  for (auto i = table.begin(); i <= at; ++i) Capture(Env() + " xdotool key Up");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Projektoptionen"));
  SaveProject(song);
  EXPECT_EQ(Division(song), 960) << ReadFile(dir_ / "options.log");

  // Ctrl+Z: the timebase the project had.
  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(Division(song), opened);

  // "Initia&lisierungsdatei...": "Foo" set to "1".
  MenuPath("o", {"l"});
  ASSERT_FALSE(AwaitDialog("Initialisierungsdatei-Einstellungen").empty()) << ReadFile(dir_ / "options.log");
  Capture(Env() + " xdotool key alt+o type Foo");
  Capture(Env() + " xdotool key alt+w type 1");
  Capture(Env() + " xdotool key alt+e");
  std::this_thread::sleep_for(200ms);
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Initialisierungsdatei-Einstellungen"));
  EXPECT_EQ(IniValue("KORVANTA.INI", "WINKORV", "Foo"), "1\n");

  // "A&uto-Shuttle..." stands last before the clock sources; "MIDI-&Geräte..." third (its mnemonic
  // is also the global options').
  MenuPath("o", {});
  Capture(Env() + " xdotool key Up Up Return");
  ASSERT_FALSE(AwaitDialog("Schleife/Auto-Shuttle").empty()) << ReadFile(dir_ / "options.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Schleife/Auto-Shuttle"));
  MenuPath("o", {});
  Capture(Env() + " xdotool key Up Up Up Up Up Up Up Return");
  ASSERT_FALSE(AwaitDialog("MIDI-Ger.*te").empty()) << ReadFile(dir_ / "options.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("MIDI-Ger.*te"));

  Exit(pid, "options.log");
}

// No output named and none to be opened: after the main window the output warning; its first
// button leads to the devices dialog, where outputs 2 and 4 of four, moved up, become the ports
// that QVSSEQ.INI keeps.
TEST_F(ProgramProjectOptionsTest, StartWithoutOutputWarnsAndTheDevicesDialogSetsThePorts) {
  std::ofstream(dir_ / "config" / "QVSSEQ.INI") << "[Options]\nJackMidiPorts=4\n"
                                                   "[MIDI Output Devices]\nMaxOutPort=-1\n"
                                                   "[MIDI Input Devices]\n0=JACK MIDI In 1\nMaxInPort=0\n";
  const pid_t pid = Start({}, "ports.log");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(AwaitDialog("Kein MIDI-Ausgang ausgew.*hlt").empty()) << ReadFile(dir_ / "ports.log");
  Capture(Env() + " xdotool key Return");
  const std::string devices = AwaitDialog("MIDI-Ger.*te");
  ASSERT_FALSE(devices.empty()) << ReadFile(dir_ / "ports.log");
  // The outputs' list by its label; from the top, the second and the fourth toggled on; "nach
  // &oben"; back in the list, Return for the default button. On a busy machine the keys could
  // reach the warning's window before the dialog holds the focus.
  Capture(Env() + " xdotool windowfocus --sync " + devices);
  std::this_thread::sleep_for(300ms);
  Capture(Env() + " xdotool key alt+a Home Down space Down Down space");
  std::this_thread::sleep_for(200ms);
  Capture(Env() + " xdotool key alt+o");
  std::this_thread::sleep_for(200ms);
  Capture(Env() + " xdotool key alt+a Return");
  ASSERT_TRUE(AwaitGone("MIDI-Ger.*te")) << ReadFile(dir_ / "ports.log")
                                          << CountWindows("--onlyvisible --name " + Quote("^Kein MIDI-.*$"));
  EXPECT_EQ(CountWindows("--onlyvisible --name " + Quote("^Kein MIDI-.*$")), "0\n");
  Exit(pid, "ports.log");
  EXPECT_EQ(IniValue("QVSSEQ.INI", "MIDI Output Devices", "0"), "JACK MIDI Out 2\n");
  EXPECT_EQ(IniValue("QVSSEQ.INI", "MIDI Output Devices", "1"), "JACK MIDI Out 4\n");
  EXPECT_EQ(IniValue("QVSSEQ.INI", "MIDI Output Devices", "MaxOutPort"), "1\n");
  EXPECT_EQ(IniValue("QVSSEQ.INI", "MIDI Input Devices", "0"), "JACK MIDI In 1\n");
}

}  // namespace
}  // namespace kvprogram
