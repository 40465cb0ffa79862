// The whole program on a display and a JACK server of its own: a project whose bank 0 is to be
// sent automatically asks "Sysex-Daten automatisch senden" when it opens, OK sends the bank's
// six bytes to the MIDI output once; Ansicht > Sysex shows the bank's row, A switches its
// auto-send off and Strg+Z switches it back, which the saved project shows each time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "core/seq.h"
#include "core/sysxbank.h"

namespace kvprogram {
namespace {

TEST_F(ProgramTest, AnAutoSendBankIsSentOnceAfterOkAndItsFlagIsToggledInTheSysexViewWithUndo) {
  const fs::path song = dir_ / "sysx.kvp";
  MakeEmptyProject(song, "sysxmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        CSysxBank* bank = CSysxBank::Create(seq, 0);
        ASSERT_NE(bank, nullptr);
        const BYTE reset[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
        ASSERT_EQ(bank->AppendData(reset, 6), 1);
        bank->SetName("Reset");
        bank->SetAutoSend(1);
      },
      true);
  const pid_t pid = Start({song.string()}, "sysx.log");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(AwaitDialog("Sysex-Daten automatisch senden").empty()) << ReadFile(dir_ / "sysx.log");

  // The system-exclusive messages of the first output, in hex, one a line, until two seconds
  // passed after the first.
  const JackChild listener = ForkJackClient("kvseq:midi_out_1", "in", [](kvtest::JackMidiClient& client, int fd) {
    if (::write(fd, "ready\n", 6) != 6) return 3;
    std::string out;
    std::size_t seen = 0;
    int after = -1;
    for (int i = 0; i < 1500 && after != 0; ++i) {
      for (; seen < client.Count(); ++seen) {
        const kvtest::JackMidiClient::Arrival& a = client.At(seen);
        if (a.size == 0 || a.bytes[0] != 0xF0) continue;
        out += HexLine(a);
        if (after < 0) after = 100;
      }
      if (after > 0) --after;
      std::this_thread::sleep_for(20ms);
    }
    return ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 4;
  });
  ASSERT_NE(listener.pid, 0);
  std::string got;
  ASSERT_TRUE(AwaitReady(listener.fd, got)) << "the listener found no JACK server or port";
  Capture(Env() + " xdotool key Return");
  EXPECT_TRUE(AwaitGone("Sysex-Daten automatisch senden"));
  ReadRest(listener.fd, got);
  ::close(listener.fd);
  int status = -1;
  ::waitpid(listener.pid, &status, 0);
  EXPECT_EQ(got, "ready\nf07e7f0901f7\n") << ReadFile(dir_ / "sysx.log");

  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty());
  AwaitName(window, [](const std::string& n) { return n.find("sysx.kvp") != std::string::npos; });
  // Ansicht > Sysex, the fifth item from the end (the loop manager, the explorer, the video view
  // and the layouts follow it): its S is the first item's too.
  MenuPath("a", {});
  Capture(Env() + " xdotool key Up Up Up Up Up Return");
  const fs::path picture = dir_ / "sysx.ppm";
  // Row 0 is selected: a run of highlight across the list.
  const auto hasSelectedRow = [](const kvtest::ScreenPicture& s) {
    for (int y = 0; y < s.height; ++y) {
      int run = 0;
      for (int x = 0; x < s.width; ++x) {
        run = s.Rgb(x, y) == 0x000080 ? run + 1 : 0;
        if (run > 150) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(hasSelectedRow(AwaitScreen(Env(), picture, hasSelectedRow))) << ReadFile(dir_ / "sysx.log");

  const auto autoSend = [&] {
    int flag = -1;
    ReadProject(song, [&](CSeq* seq) {
      CSysxBank* bank = seq->GetSysxBank(0);
      flag = bank != nullptr ? bank->GetAutoSend() : -2;
    });
    return flag;
  };
  Capture(Env() + " xdotool key a");
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  EXPECT_EQ(autoSend(), 0) << ReadFile(dir_ / "sysx.log");
  Capture(Env() + " xdotool key ctrl+z");
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  EXPECT_EQ(autoSend(), 1) << ReadFile(dir_ / "sysx.log");

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "sysx.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "sysx.log"))) << ReadFile(dir_ / "sysx.log");
}

}  // namespace
}  // namespace kvprogram
