// The whole program on a display of its own: Ansicht > Markierungen opens the markers view, A
// asks for a marker through the dialog ("Intro" typed), Home and L lock it, Ctrl+Z unlocks it again, as
// the saved project shows; Einfügen > Markierung... opens the same dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"
#include "core/markermap.h"
#include "core/seq.h"

namespace kvprogram {
namespace {

TEST_F(ProgramTest, TheMarkersViewAddsAMarkerThroughTheDialogAndLocksItWithUndo) {
  const fs::path song = dir_ / "marks.kvp";
  MakeEmptyProject(song, "marksmaker.log");
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "marks.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "marks.log");
  // "name:format" of every marker.
  const auto markers = [&] {
    std::string out;
    ReadProject(song, [&](CSeq* seq) {
      CMarkerMap* map = seq->GetMarkerMap();
      for (int i = 0; i < map->GetCount(); ++i) {
        out += std::string(map->GetAt(i).GetName()) + ":" + std::to_string(map->GetAt(i).format) + "\n";
      }
    });
    return out;
  };

  MenuPath("a", {"m"});
  CloseMenus();
  // A reaches the view once it is open: the key is given again until the dialog shows.
  const std::string dialog = "--onlyvisible --name '^Markierung$'";
  for (int i = 0; i < 20 && CountWindows(dialog) == "0\n"; ++i) {
    Capture(Env() + " xdotool key a");
    for (int j = 0; j < 100 && CountWindows(dialog) == "0\n"; ++j) std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(AwaitDialog("Markierung").empty()) << ReadFile(dir_ / "marks.log");
  Capture(Env() + " xdotool type Intro");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Markierung"));
  // Home selects the line, L locks its marker.
  Capture(Env() + " xdotool key Home l");
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  EXPECT_EQ(markers(), "Intro:1\n") << ReadFile(dir_ / "marks.log");

  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(markers(), "Intro:0\n") << ReadFile(dir_ / "marks.log");

  // The document's insert command opens the same dialog; Escape adds nothing.
  MenuPath("i", {"m"});
  ASSERT_FALSE(AwaitDialog("Markierung").empty()) << ReadFile(dir_ / "marks.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Markierung"));
  SaveProject(song);
  EXPECT_EQ(markers(), "Intro:0\n");

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "marks.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "marks.log"))) << ReadFile(dir_ / "marks.log");
}

}  // namespace
}  // namespace kvprogram
