// The whole program on a display of its own, playing on a JACK server of its own that tells how
// each client left: SIGTERM or SIGINT while playing (a menu open or not) stops the transport and
// ends the program as its exit command does, with status 0 and its JACK clients closed, not
// vanished; the modified project is neither saved nor asked about: its autosave copy, written on
// the way out, keeps the unsaved work.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "app/zarvost/tests/stop_fixture.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"

namespace kvprogram {
namespace {

using SigtermProgramTest = StopProgramTest;

TEST_F(SigtermProgramTest, TermAndIntWhilePlayingEndTheProgramAsExitDoesAndItsJackClientsClose) {
  const std::string serverOnly = Ports();
  // SIGINT comes while a menu is open.
  for (const int signal : {SIGTERM, SIGINT}) {
    const std::string name = signal == SIGTERM ? "term" : "int";
    SCOPED_TRACE(name);
    const std::string log = name + ".log";
    // One note at the start, the end a hundred bars on: it plays for minutes.
    const fs::path song = dir_ / (name + ".mid");
    WriteFormat0Song(song, {0x00, 0x90, 60, 100, 0x97, 0xB8, 0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    const std::size_t heardBefore = ReadFile(dir_ / "jackd.log").size();
    const pid_t pid = OpenProject(song, log);
    ASSERT_NE(pid, 0) << ReadFile(dir_ / log);

    // The track archived: the project is modified, and Exit would ask to save it.
    MenuPath("u", {"a"});

    std::string playing;
    for (int i = 0; i < 10 && playing != "Yes"; ++i) {
      Capture(Env() + " xdotool key space");
      for (int j = 0; j < 50 && (playing = AskProgram(dir_ / "run", "Playing")) != "Yes"; ++j) std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(playing, "Yes") << ReadFile(dir_ / log);
    ASSERT_NE(Ports(), serverOnly) << "the program has no JACK client";
    if (signal == SIGINT) MenuPathKeys("u", {});

    ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_EQ(WaitExit(pid, 60s), 0) << ReadFile(dir_ / log);
    EXPECT_EQ(fs::last_write_time(song, ec), written) << "the project was saved";
    // No autosave was due (the settings have none): the copy comes from the end itself.
    const fs::path copy = ExpectAutosaveWithArchiveSwitch(name, log);
    if (copy.empty()) return;
    fs::remove(copy, ec);
    ExpectClientsClosed(log, heardBefore, serverOnly);
  }
}

}  // namespace
}  // namespace kvprogram
