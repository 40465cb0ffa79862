// The whole program on a display of its own with the synthesizer device named like its first
// output port: "SoundFon&ts..." of the Options menu opens the bank dialog, "&Anfügen..." loads a
// General MIDI bank for bank 1, the project keeps it when saved, and a new start loads it again.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/zarvost/tests/jack_listener.h"
#include "app/zarvost/tests/program_fixture.h"
#include "core/seq.h"

namespace kvprogram {
namespace {

const char* const kGmBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

class ProgramSoundFontsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!fs::exists(kGmBank)) KV_MISSING_PEER("fluid-soundfont-gm is not installed");
    ::setenv("SFMAN_DEVICES", "JACK MIDI Out 1", 1);
    ::unsetenv("SFMAN_AUDIO");
    std::ofstream(dir_ / "config" / "QVSSEQ.INI") << "[MIDI Output Devices]\n0=JACK MIDI Out 1\nMaxOutPort=0\n";
  }
  void TearDown() override {
    ::unsetenv("SFMAN_DEVICES");
    ::unsetenv("SFMAN_AUDIO");
    ProgramTest::TearDown();
  }
  void Exit(pid_t pid, const std::string& log) {
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / log);
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / log))) << ReadFile(dir_ / log);
  }
  // Bank 1 of the open program's project loaded through the bank dialog.
  void LoadBankOne(const std::string& log) {
    MenuPath("o", {"t"});
    ASSERT_FALSE(AwaitDialog("SoundFont-B.*nke").empty()) << ReadFile(dir_ / log);
    // Bank 1 is selected: "&Anfügen..." asks for its file.
    Capture(Env() + " xdotool key alt+a");
    ASSERT_TRUE(TypeIntoDialog("SoundFont-Datei", kGmBank)) << ReadFile(dir_ / log);
    ASSERT_TRUE(AwaitGone("SoundFont-Datei"));
    ASSERT_FALSE(AwaitDialog("SoundFont-B.*nke").empty());
    Capture(Env() + " xdotool key Escape");
    ASSERT_TRUE(AwaitGone("SoundFont-B.*nke"));
  }
  std::string BankOne(const fs::path& song) {
    std::string name = "<none>";
    ReadProject(song, [&](CSeq* seq) {
      char* bank = nullptr;
      if (seq->m_soundFonts.GetBank(1, &bank) && bank != nullptr) name = bank;
    });
    return name;
  }
};

TEST_F(ProgramSoundFontsTest, TheBankDialogLoadsABankThatTheProjectKeeps) {
  const fs::path song = dir_ / "fonts.kvp";
  MakeEmptyProject(song, "fontsmaker.log");
  if (HasFatalFailure()) return;
  ASSERT_EQ(BankOne(song), "<none>");

  pid_t pid = OpenProject(song, "fonts.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "fonts.log");
  ASSERT_NO_FATAL_FAILURE(LoadBankOne("fonts.log"));
  SaveProject(song);
  Exit(pid, "fonts.log");
  EXPECT_EQ(BankOne(song), kGmBank);
  EXPECT_EQ(ReadFile(dir_ / "fonts.log").find("SoundFont-Fehler"), std::string::npos);

  // A new start loads the project's bank; the dialog opens again and the entry stays.
  pid = OpenProject(song, "fonts2.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "fonts2.log");
  MenuPath("o", {"t"});
  ASSERT_FALSE(AwaitDialog("SoundFont-B.*nke").empty()) << ReadFile(dir_ / "fonts2.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("SoundFont-B.*nke"));
  Exit(pid, "fonts2.log");
  EXPECT_EQ(BankOne(song), kGmBank);
}

// With the synthesizer on JACK, the program's output port of the device's name reaches it: a note
// of a track on that port, played from bank 1, sounds on the device's JACK outputs.
TEST_F(ProgramSoundFontsTest, ANoteOnTheDevicesPortSoundsOnItsJackOutputs) {
  ::setenv("SFMAN_AUDIO", "jack", 1);
  const fs::path song = dir_ / "note.mid";
  // Bank 1 (controller 0), program 0, then middle C held for four beats.
  WriteFormat0Song(song, {0x00, 0xB0, 0x00, 0x01, 0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x9E, 0x00, 0x80, 0x3C, 0x00,
                          0x00, 0xFF, 0x2F, 0x00});
  const pid_t pid = OpenProject(song, "note.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "note.log");
  ASSERT_NO_FATAL_FAILURE(LoadBankOne("note.log"));
  JackOutputListener listener("JACK MIDI Out 1:left", "JACK MIDI Out 1:right");
  ASSERT_TRUE(listener.Start(jackName_)) << "no synthesizer outputs on the server\n" << ReadFile(dir_ / "note.log");
  EXPECT_LT(listener.Hear(), 1e-4f) << "sound before the note";
  Capture(Env() + " xdotool key space");
  EXPECT_GT(listener.HearUntil([](float level) { return level > 0.01f; }), 0.01f) << ReadFile(dir_ / "note.log");
  Capture(Env() + " xdotool key space");
  // The bank changed the project: its question at the exit is answered with No.
  ExitFromFileMenu();
  const std::string question = "--onlyvisible --name " + Quote("^ZARVO Start$");
  for (int i = 0; i < 1500 && ::kill(pid, 0) == 0 && CountWindows(question) == "0\n"; ++i) std::this_thread::sleep_for(20ms);
  Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "note.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "note.log"))) << ReadFile(dir_ / "note.log");
}

}  // namespace
}  // namespace kvprogram
