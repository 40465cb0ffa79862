// The whole program on a display of its own: Datei > Datei-Information opens the file information
// of the project, a typed title reaches the project as a step when the field is left, Undo and
// Redo take it back and again, and the project opened again shows the view with the title.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"
#include "core/seq.h"

namespace kvprogram {
namespace {

TEST_F(ProgramTest, TheFileInformationTakesATypedTitleAsAStepWithUndoAndOpensAgainWithTheProject) {
  const fs::path song = dir_ / "info.kvp";
  MakeEmptyProject(song, "infomaker.log");
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "info.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "info.log");
  // "title|open flag" of the saved project.
  const auto saved = [&] {
    std::string out;
    ReadProject(song, [&](CSeq* seq) { out = std::string(seq->m_title.GetString()) + "|" + std::to_string(seq->m_bCopyrightFromFile); });
    return out;
  };
  const std::string before = saved();
  const std::string oldTitle = before.substr(0, before.find('|'));

  FileMenuItem("o");
  std::this_thread::sleep_for(500ms);
  // The title field has the focus: its text replaced, Tab leaves it.
  Capture(Env() + " xdotool key End shift+Home");
  Capture(Env() + " xdotool type --delay 5 Walzer");
  Capture(Env() + " xdotool key Tab");
  std::this_thread::sleep_for(300ms);
  {
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    Capture(Env() + " xdotool key ctrl+s");
    AwaitWrite(song, written);
  }
  EXPECT_EQ(saved(), "Walzer|1") << ReadFile(dir_ / "info.log");

  // Undo puts the old title back into the field too, or saving would take the typed one again.
  MenuPath("b", {"r"});
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  EXPECT_EQ(saved(), oldTitle + "|1") << ReadFile(dir_ / "info.log");
  // Redo: "&Erneut ausführen" shares its E with "&Einfügen"; the first E stops on it.
  MenuPath("b", {"e Return"});
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  EXPECT_EQ(saved(), "Walzer|1") << ReadFile(dir_ / "info.log");

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "info.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "info.log"))) << ReadFile(dir_ / "info.log");

  // Opened again, the project shows its file information with the title in the first field.
  const pid_t again = OpenProject(song, "info2.log");
  ASSERT_NE(again, 0) << ReadFile(dir_ / "info2.log");
  // The opened project's focus lies outside its views: another view takes it, and the menu
  // brings the file information back to the front with its title field focused; a click would
  // put the focus into the comment.
  MenuPath("a", {"m"});
  std::this_thread::sleep_for(500ms);
  FileMenuItem("o", false);
  std::this_thread::sleep_for(500ms);
  Capture(Env() + " xdotool key End");
  Capture(Env() + " xdotool type --delay 5 2");
  Capture(Env() + " xdotool key Tab");
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  EXPECT_EQ(saved(), "Walzer2|1") << ReadFile(dir_ / "info2.log");
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(again, 30s), 0) << ReadFile(dir_ / "info2.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "info2.log"))) << ReadFile(dir_ / "info2.log");
}

}  // namespace
}  // namespace kvprogram
