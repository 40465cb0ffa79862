// The whole program on a display of its own: the Insert key in an empty project asks for the
// track type and makes a MIDI track, the track menu duplicates it, and the edit menu takes both
// back, as the saved project shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "core/seq.h"
#include "core/track.h"

namespace kvprogram {
namespace {

TEST_F(ProgramTest, TheInsertKeyMakesAMidiTrackTheTrackMenuDuplicatesItAndUndoTakesThemBack) {
  const fs::path song = dir_ / "edits.kvp";
  MakeEmptyProject(song, "maker.log");
  if (HasFatalFailure()) return;
  struct Track {
    int index;
    int port;
  };
  auto tracks = [&] {
    std::vector<Track> out;
    ReadProject(song, [&](CSeq* seq) {
      for (int id = 0; id < 2047; ++id)
        if (CTrack* t = seq->GetTrack(id)) out.push_back({id, t->GetPort()});
    });
    return out;
  };
  const pid_t pid = OpenProject(song, "edits.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "edits.log");
  const std::string window = FindWindow();
  Capture(Env() + " xdotool mousemove 300 200 click 1 sleep 0.3");

  Capture(Env() + " xdotool key Insert");
  ASSERT_FALSE(AwaitDialog("Spurtyp w.*hlen").empty()) << ReadFile(dir_ / "edits.log");
  Capture(Env() + " xdotool key alt+m Return");
  ASSERT_TRUE(AwaitGone("Spurtyp w.*hlen"));
  SaveProject(song);
  SCOPED_TRACE("inserted");
  std::vector<Track> now = tracks();
  ASSERT_EQ(now.size(), 1u) << ReadFile(dir_ / "edits.log");
  EXPECT_EQ(now[0].index, 0);
  EXPECT_GE(now[0].port, 0);

  // Track, Duplicate: the copy takes the next index.
  MenuPath("u", {"d"});
  ASSERT_FALSE(AwaitDialog("Duplizieren").empty()) << ReadFile(dir_ / "edits.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Duplizieren"));
  SaveProject(song);
  SCOPED_TRACE("duplicated");
  now = tracks();
  ASSERT_EQ(now.size(), 2u) << ReadFile(dir_ / "edits.log");
  EXPECT_EQ(now[1].index, 1);

  // Edit, Undo: the copy, then the inserted track.
  MenuPath("b", {"r"});
  SaveProject(song);
  SCOPED_TRACE("one undone");
  EXPECT_EQ(tracks().size(), 1u);
  MenuPath("b", {"r"});
  SaveProject(song);
  SCOPED_TRACE("both undone");
  EXPECT_TRUE(tracks().empty());

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "edits.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "edits.log"))) << ReadFile(dir_ / "edits.log");
}

}  // namespace
}  // namespace kvprogram
