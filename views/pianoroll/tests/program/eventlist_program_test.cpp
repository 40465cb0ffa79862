// The event list in the whole program: the View menu opens the list saved for both tracks, N
// hides its notes, a velocity is typed into its cell, saved, and taken back.
#include "note_program_fixture.h"

namespace {

using EventListProgramTest = NoteViewProgramTest;

TEST_F(EventListProgramTest, TheViewMenuOpensTheSavedListWhoseVelocityCellTakesATypedValue) {
  if (Capture("/usr/bin/python3 -c 'import mido' && echo ok") != "ok\n") KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "song.mid";
  WriteTwoTrackSong(song);
  WriteEventListRecord({0, 1});
  pid_ = Start(song.string());
  ASSERT_GT(pid_, 0);
  ASSERT_FALSE(Search("song.mid").empty());

  const std::string before = Screen("before.png");
  Menu("a", "e");
  // The list's frame comes where its record placed it (20, 20 in the MDI client); it is drawn
  // into the main window, which it changes.
  std::string opened;
  for (int i = 0; i < 100 && (opened = Screen("eventlist.png")) == before; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_NE(opened, before);
  std::this_thread::sleep_for(500ms);
  const std::string shown = Screen("eventlist.png");

  // The keys go to the list: a click below its rows in the marker strip gives it the focus.
  Capture("xdotool mousemove 232 400 click 1");
  std::this_thread::sleep_for(300ms);
  Capture("xdotool key n");
  std::string hidden;
  for (int i = 0; i < 50 && (hidden = Screen("hidden.png")) == shown; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_NE(hidden, shown) << "N left the note rows";
  Capture("xdotool key n");
  std::this_thread::sleep_for(300ms);

  // Restored lists start on the track column: six steps right to the velocity, then the editor.
  for (int i = 0; i < 6; ++i) Capture("xdotool key Right");
  Capture("xdotool key Return");
  std::this_thread::sleep_for(200ms);
  Capture("xdotool type --delay 20 64");
  Capture("xdotool key Return");
  std::this_thread::sleep_for(300ms);

  // The keys and the socket are two ways in: the song is saved again until the edit shows.
  EXPECT_EQ(SavedVelocities("edited", "[(60, 64), (64, 100)]\n"), "[(60, 64), (64, 100)]\n");

  // Bearbeiten, Rückgängig takes the velocity back.
  Menu("b", "r");
  EXPECT_EQ(SavedVelocities("undone", "[(60, 100), (64, 100)]\n"), "[(60, 100), (64, 100)]\n");

  // Datei, Drucken prints the list into the PDF folder, a file qpdf accepts.
  fs::create_directories(dir_ / "pdf");
  Menu("d", "d");
  fs::path pdf;
  for (int i = 0; i < 200 && pdf.empty(); ++i) {
    for (const auto& entry : fs::directory_iterator(dir_ / "pdf"))
      if (entry.path().extension() == ".pdf") pdf = entry.path();
    if (pdf.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(pdf.empty()) << "nothing was printed";
  std::string checked;
  for (int i = 0; i < 100 && (checked = Capture("qpdf --check " + Quote(pdf.string()) + " >/dev/null 2>&1 && echo ok")) != "ok\n"; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(checked, "ok\n");
  // Its page is headed with the project's name (the song was last saved as "undone<N>.mid") and
  // holds both notes' rows.
  const std::string text = Capture("pdftotext -layout " + Quote(pdf.string()) + " -");
  EXPECT_NE(text.find("\"undone"), std::string::npos) << text;
  EXPECT_NE(text.find("Seite 1"), std::string::npos) << text;
  EXPECT_NE(text.find("C 5"), std::string::npos) << text;
  EXPECT_NE(text.find("E 5"), std::string::npos) << text;

  Menu("d", "b");
  EXPECT_EQ(kvtest::WaitForEnd(pid_, 30s), 0);
  pid_ = 0;
}

}  // namespace
