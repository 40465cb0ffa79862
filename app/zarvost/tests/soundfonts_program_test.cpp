// The whole program on a display of its own with the synthesizer device named like its first
// output port: "SoundFon&ts..." of the Options menu opens the bank dialog, "&Anfügen..." loads a
// General MIDI bank for bank 1, the project keeps it when saved, and a new start loads it again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
    ProgramTest::TearDown();
  }
  void Exit(pid_t pid, const std::string& log) {
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / log);
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / log))) << ReadFile(dir_ / log);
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
  MenuPath("o", {"t"});
  ASSERT_FALSE(AwaitDialog("SoundFont-B.*nke").empty()) << ReadFile(dir_ / "fonts.log");
  // Bank 1 is selected: "&Anfügen..." asks for its file.
  Capture(Env() + " xdotool key alt+a");
  ASSERT_TRUE(TypeIntoDialog("SoundFont-Datei", kGmBank)) << ReadFile(dir_ / "fonts.log");
  ASSERT_TRUE(AwaitGone("SoundFont-Datei"));
  ASSERT_FALSE(AwaitDialog("SoundFont-B.*nke").empty());
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("SoundFont-B.*nke"));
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

}  // namespace
}  // namespace kvprogram
