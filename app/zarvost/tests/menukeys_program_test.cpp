// The whole program on a display of its own, driven by menu letters alone: a letter that several
// items of a menu share walks to the next of them and Enter chooses ("Spur": B for "&Bank..." and
// "&Bereit für Aufnahme"; "Optionen": G for "&Globale Optionen..." and "MIDI-&Geräte..."), while a
// letter one item alone has chooses at once.
// In "MIDI-Geräte" the inputs' list takes Space as soon as its label's letter gave it the focus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"

namespace kvprogram {
namespace {

using MenuKeysProgramTest = ProgramTest;

TEST_F(MenuKeysProgramTest, BBEnterInTheTrackMenuArmsTheTrackAndALetterOfOneItemChoosesAtOnce) {
  const fs::path song = dir_ / "letters.kvp";
  MakeEmptyProject(song, "maker.log");
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "letters.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "letters.log");
  // Again while no dialog came: on a loaded machine the window is named before the track view
  // is there to take the click and the key.
  const auto shown = [&] { return CountWindows("--onlyvisible --name " + Quote("^Spurtyp w.*hlen$")); };
  for (int attempt = 0; attempt < 3 && shown() == "0\n"; ++attempt) {
    Capture(Env() + " xdotool mousemove 300 200 click 1");
    Capture(Env() + " xdotool key Insert");
    for (int i = 0; i < 250 && shown() == "0\n"; ++i) std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(AwaitDialog("Spurtyp w.*hlen").empty()) << ReadFile(dir_ / "letters.log");
  Capture(Env() + " xdotool key alt+m Return");
  ASSERT_TRUE(AwaitGone("Spurtyp w.*hlen"));

  // Each once the menu has opened; the archive switch last, as an archived track takes no arm.
  for (const char* keys : {"b b Return", "a"}) {
    MenuPath("u", {});
    Capture(Env() + " xdotool key " + keys);
  }
  SaveProject(song);
  bool read = false;
  ReadProject(song, [&](CSeq* seq) {
    CTrack* track = seq->GetTrack(0);
    ASSERT_NE(track, nullptr);
    read = true;
    EXPECT_NE(track->GetStrip().GetArm(), 0) << "B, B, Enter did not arm the track";
    EXPECT_NE(track->GetStrip().GetArchive(), 0) << "A, the archive's letter alone, did not archive the track";
  });
  EXPECT_TRUE(read) << ReadFile(dir_ / "letters.log");
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "letters.log");
}

// The ports the settings file names in a section, as "key=value" lines in file order.
std::string IniSection(const fs::path& file, const std::string& section) {
  std::ifstream in(file);
  std::string line, out;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inside = line == "[" + section + "]";
      continue;
    }
    if (inside && !line.empty()) out += line + "\n";
  }
  return out;
}

TEST_F(MenuKeysProgramTest, OptionsGGEnterOpensTheMidiDevicesWhereAltESpaceSelectsAnInput) {
  // No input chosen: the start warns about it, and the warning's second answer goes on without.
  std::ofstream(dir_ / "config" / "QVSSEQ.INI") << "[MIDI Input Devices]\nMaxInPort=-1\n";
  const pid_t pid = Start({}, "devices.log");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(AwaitDialog("Kein MIDI-Eingang ausgew.*hlt").empty()) << ReadFile(dir_ / "devices.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Kein MIDI-Eingang ausgew.*hlt"));
  ASSERT_FALSE(FindWindow().empty());

  MenuPath("o", {});
  Capture(Env() + " xdotool key g g Return");
  ASSERT_FALSE(AwaitDialog("MIDI-Ger.*te").empty()) << "Alt+O, G, G, Enter did not open the devices\n" << ReadFile(dir_ / "devices.log");
  EXPECT_EQ(CountWindows("--onlyvisible --name " + Quote("^Globale Optionen$")), "0\n");
  // The inputs' list by its label's letter, Space for the item under its caret, then OK.
  Capture(Env() + " xdotool key alt+e space Return");
  ASSERT_TRUE(AwaitGone("MIDI-Ger.*te"));
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "devices.log");
  const std::string inputs = IniSection(dir_ / "config" / "QVSSEQ.INI", "MIDI Input Devices");
  EXPECT_NE(inputs.find("0=JACK MIDI In 1\n"), std::string::npos) << inputs;
  EXPECT_NE(inputs.find("MaxInPort=0\n"), std::string::npos) << inputs;
}

}  // namespace
}  // namespace kvprogram
