// The whole program on a display of its own: Ansicht > Markierungen opens the markers view, A
// asks for a marker through the dialog ("Intro" typed), Home and L lock it, Ctrl+Z unlocks it again, as
// the saved project and the lock bitmap on the screen show; Einfügen > Markierung... opens the same dialog; Datei > Drucken...
// prints the marker's line into the PDF folder.
#include <gtest/gtest.h>

#include <cstdlib>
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
  fs::create_directories(dir_ / "pdf");
  // The program prints into the test's folder; the setting ends with the test.
  struct PdfFolder {
    explicit PdfFolder(const fs::path& dir) { ::setenv("KV_PDF_FOLDER", dir.c_str(), 1); }
    ~PdfFolder() { ::unsetenv("KV_PDF_FOLDER"); }
  } pdfFolder(dir_ / "pdf");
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
  // The lock bitmap's yellow, counted over the screen: the tool bar shows some of its own.
  const fs::path shot = dir_ / "screen.ppm";
  const auto yellow = [](const kvtest::ScreenPicture& p) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) n += p.Rgb(x, y) == 0xFFCC00u ? 1 : 0;
    return n;
  };
  const int unlocked = yellow(AwaitScreen(Env(), shot, [](const kvtest::ScreenPicture&) { return true; }));
  ASSERT_GT(unlocked, 0);
  // The bitmap's yellow pixels: the line shows them when its marker is locked.
  constexpr int kLockYellow = 33;

  // Home selects the line, L locks its marker.
  Capture(Env() + " xdotool key Home l");
  EXPECT_EQ(yellow(AwaitScreen(Env(), shot, [&](const kvtest::ScreenPicture& p) { return yellow(p) == unlocked + kLockYellow; })),
            unlocked + kLockYellow);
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

  // Ansicht, Markierungen brings the view back to the front; Datei, Drucken prints its list.
  MenuPath("a", {"m"});
  // Unlocked again, the line shows no lock.
  EXPECT_EQ(yellow(AwaitScreen(Env(), shot, [&](const kvtest::ScreenPicture& p) { return yellow(p) == unlocked; })), unlocked);
  FileMenuItem("d", false);
  fs::path pdf;
  for (int i = 0; i < 200 && pdf.empty(); ++i) {
    for (const auto& entry : fs::directory_iterator(dir_ / "pdf"))
      if (entry.path().extension() == ".pdf") pdf = entry.path();
    if (pdf.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(pdf.empty()) << "nothing was printed";
  std::string text;
  for (int i = 0; i < 100 && text.find("Intro") == std::string::npos; ++i) {
    text = Capture("pdftotext -layout " + Quote(pdf.string()) + " - 2>/dev/null");
    if (text.find("Intro") == std::string::npos) std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(text.find("Markierungsansicht -- \"marks"), std::string::npos) << text;
  EXPECT_NE(text.find("Seite 1"), std::string::npos) << text;
  EXPECT_NE(text.find("St:Mi:Se:Fr"), std::string::npos) << text;
  EXPECT_NE(text.find("00:00:00:00"), std::string::npos) << text;
  EXPECT_NE(text.find("Intro"), std::string::npos) << text;

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "marks.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "marks.log"))) << ReadFile(dir_ / "marks.log");
}

}  // namespace
}  // namespace kvprogram
