// The whole program on a display of its own and a JACK server that tells how each client left: a
// SIGTERM while a modal dialog or a message box is open ends the dialog or box as by Cancel and
// the program as its exit command does (status 0, JACK clients closed, the unsaved project in its
// autosave copy); one that comes while the first start asks its question ends the start-up so,
// and leaves the question to the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/zarvost/tests/stop_fixture.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"

namespace kvprogram {
namespace {

class StopRequestProgramTest : public StopProgramTest {
 protected:
  // Ends the program with SIGTERM and checks that it went as its exit command goes: status 0, every
  // JACK client it had closed, its ports gone.
  void TermAndAwaitEnd(pid_t pid, const std::string& log, std::size_t heardBefore, const std::string& serverOnly) {
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Far more than an end takes: a program that holds the request never ends by itself.
    EXPECT_EQ(WaitExit(pid, 20s), 0) << ReadFile(dir_ / log);
    ExpectClientsClosed(log, heardBefore, serverOnly);
  }
  // The song `name`.mid opened and made modified (its track archived), then `open` brings up the
  // dialog or box; ended by SIGTERM, the project's autosave copy holds the archive switch.
  void EndWithUnsavedWorkWhile(const std::string& name, const std::function<void()>& open) {
    const std::string serverOnly = Ports();
    const fs::path song = dir_ / (name + ".mid");
    WriteFormat0Song(song, {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    const std::size_t heardBefore = ReadFile(dir_ / "jackd.log").size();
    const std::string log = name + ".log";
    const pid_t pid = OpenProject(song, log);
    ASSERT_NE(pid, 0) << ReadFile(dir_ / log);
    MenuPath("u", {"a"});
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(TermAndAwaitEnd(pid, log, heardBefore, serverOnly));
    EXPECT_EQ(fs::last_write_time(song, ec), written) << "the project was saved";
    ExpectAutosaveWithArchiveSwitch(name, log);
  }
  // The visible windows named as the program is, "N\n".
  std::string ProgramWindows() { return CountWindows("--onlyvisible --name " + Quote("^ZARVO Start$")); }
};

TEST_F(StopRequestProgramTest, ADialogOpenEndsAsByCancelAndTheProgramAsByExit) {
  EndWithUnsavedWorkWhile("dialog", [&] {
    // Options, "&Globale Optionen..." (the first G of the menu).
    MenuPath("o", {"g Return"});
    ASSERT_FALSE(AwaitDialog("Globale Optionen").empty());
  });
}

TEST_F(StopRequestProgramTest, AMessageBoxOpenEndsAsByCancelAndTheProgramAsByExit) {
  EndWithUnsavedWorkWhile("box", [&] {
    // Help, "&Tastora": no on-screen keyboard is installed, a warning box of the program's name
    // says so (the main window's name leads with the project's).
    MenuPath("h", {"t"});
    ASSERT_FALSE(AwaitDialog("ZARVO Start").empty()) << "no box came";
  });
}

TEST_F(StopRequestProgramTest, TheFirstStartsQuestionOpenEndsTheStartUp) {
  const std::string serverOnly = Ports();
  // Fresh engine settings on a kernel-streaming card: the first start tells it uses kernel
  // streaming, then asks whether to test the card.
  std::ofstream(dir_ / "config" / "AUD.INI") << "[Wave]\nDevices=fakeks\nFakeKsCards=Testkarte:2:2\n";
  const std::size_t heardBefore = ReadFile(dir_ / "jackd.log").size();
  const pid_t pid = Start({}, "first.log");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(AwaitDialog("ZARVOST").empty()) << ReadFile(dir_ / "first.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_FALSE(AwaitDialog("Wave Profiler \\(WDM Kernel Streaming\\)").empty()) << ReadFile(dir_ / "first.log");
  ASSERT_NO_FATAL_FAILURE(TermAndAwaitEnd(pid, "first.log", heardBefore, serverOnly));
  EXPECT_EQ(ProgramWindows(), "0\n") << "a window of the program stayed";

  // The question was not answered: the next start asks it again (the notice was, and stays away).
  const std::size_t heardAgain = ReadFile(dir_ / "jackd.log").size();
  const pid_t again = Start({}, "again.log");
  ASSERT_NE(again, 0);
  EXPECT_FALSE(AwaitDialog("Wave Profiler \\(WDM Kernel Streaming\\)").empty()) << "the question was taken as answered\n"
                                                                                 << ReadFile(dir_ / "again.log");
  ASSERT_NO_FATAL_FAILURE(TermAndAwaitEnd(again, "again.log", heardAgain, serverOnly));
}

}  // namespace
}  // namespace kvprogram
