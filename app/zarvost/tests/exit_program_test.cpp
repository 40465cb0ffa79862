// The whole program on a display of its own: Datei > Beenden asks to save a modified project.
// Abbrechen keeps the program and the project as they were; Ja saves before the program ends.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

TEST_F(ProgramTest, ExitAsksToSaveAModifiedProject) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "exit.mid";
  WriteFormat0Song(song, {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  const pid_t pid = OpenProject(song, "exit.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "exit.log");
  SaveProject(song);
  ASSERT_EQ(MidoMeters(song), "4/4@0\n") << ReadFile(dir_ / "exit.log");

  // A meter change through the insert command: the project is modified and not saved.
  MenuPath("i", {"k"});
  ASSERT_FALSE(AwaitDialog("Takt- und Tonart").empty()) << ReadFile(dir_ / "exit.log");
  Capture(Env() + " xdotool key alt+s type 3");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Takt- und Tonart"));

  ExitFromFileMenu();
  ASSERT_FALSE(AwaitDialog("ZARVO Start").empty()) << "no save question\n" << ReadFile(dir_ / "exit.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("ZARVO Start"));
  EXPECT_EQ(::kill(pid, 0), 0) << "Abbrechen ended the program";
  EXPECT_EQ(MidoMeters(song), "4/4@0\n");

  ExitFromFileMenu();
  ASSERT_FALSE(AwaitDialog("ZARVO Start").empty()) << ReadFile(dir_ / "exit.log");
  Capture(Env() + " xdotool key Return");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "exit.log");
  EXPECT_EQ(MidoMeters(song), "3/4@0\n");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "exit.log"))) << ReadFile(dir_ / "exit.log");
}

}  // namespace
}  // namespace kvprogram
