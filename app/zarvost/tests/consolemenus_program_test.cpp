// The whole program on a display of its own: in the console of a project of two MIDI tracks a
// right click on a strip opens its menu; "Spur hinzufügen" and "MIDI" add a third track with its
// strip, "&Rückgängig" takes it away again, and "Modul verstecken" takes a strip out of the row.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/tests/playseq_fixture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

struct Title {
  int x = -1;
  int y = -1;
};

// The strip titles as wide as a MIDI strip's (the main strip's among them): on the topmost row
// that has them, the black runs 54 to 56 pixels wide whose row above is not black there.
std::vector<Title> MidiTitles(const Screen& s) {
  for (int y = 1; y < s.height; ++y) {
    std::vector<Title> titles;
    for (const auto& [left, width] : kvtest::BlackRuns(s, y, 54, 56))
      if (s.Rgb(left + width - width / 2, y - 1) != 0x000000) titles.push_back({left, y});
    if (!titles.empty()) return titles;
  }
  return {};
}

int TrackCount(CSeq* seq) {
  int count = 0;
  for (int i = 0; i < CTrack::kHiddenIndex; ++i) count += seq->GetTrack(i) != nullptr ? 1 : 0;
  return count;
}

TEST_F(ProgramTest, TheConsolesStripMenuAddsAMidiTrackWithUndoAndHidesAStrip) {
  const fs::path song = dir_ / "stripmenu.kvp";
  MakeEmptyProject(song, "stripmenumaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        for (int i = 0; i < 2; ++i) ASSERT_NE(kvtest::AddNoteTrack(seq, i, 0, {{0, 60 + i, 240}}), nullptr);
      },
      true);
  const pid_t pid = OpenProject(song, "stripmenu.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "stripmenu.log");
  const fs::path picture = dir_ / "stripmenu.ppm";
  Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
  const Screen opened = AwaitScreen(Env(), picture, [](const Screen& s) { return MidiTitles(s).size() >= 2; });
  const std::vector<Title> titles = MidiTitles(opened);
  ASSERT_GE(titles.size(), 2u) << ReadFile(dir_ / "stripmenu.log");
  const size_t shown = titles.size();

  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  // Opens the first strip's menu with a right click on its title and types the keys; the
  // pointer leaves for the left of the menu first.
  const auto menuKeys = [&](const std::string& keys) {
    const std::string before = menus();
    Capture(Env() + " xdotool mousemove " + std::to_string(titles[0].x + 30) + " " + std::to_string(titles[0].y + 4) +
            " click 3");
    for (int i = 0; i < 1500 && menus() == before; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_NE(menus(), before) << "the strip menu opened";
    Capture(Env() + " xdotool mousemove " + std::to_string(titles[0].x - 10) + " " + std::to_string(titles[0].y + 4));
    Capture(Env() + " xdotool key " + keys);
    for (int i = 0; i < 1500 && menus() != before; ++i) std::this_thread::sleep_for(20ms);
  };
  const auto tracks = [&] {
    SaveProject(song);
    int count = -1;
    ReadProject(song, [&](CSeq* seq) { count = TrackCount(seq); });
    return count;
  };

  // "Zur aktuellen Spur machen", "Modul verstecken", "Spur hinzufügen"; its pop-up opens on
  // "Audio", then "MIDI".
  menuKeys("Down Down Down Right Down Return");
  const Screen added = AwaitScreen(Env(), picture, [&](const Screen& s) { return MidiTitles(s).size() == shown + 1; });
  EXPECT_EQ(MidiTitles(added).size(), shown + 1) << "a third strip";
  EXPECT_EQ(tracks(), 3) << ReadFile(dir_ / "stripmenu.log");
  int port = -99;
  ReadProject(song, [&](CSeq* seq) { port = seq->GetTrack(0) != nullptr ? seq->GetTrack(0)->GetPort() : -99; });
  EXPECT_EQ(port, 0) << "a MIDI track in the strip's place";

  MenuPath("b", {"r"});
  const Screen undone = AwaitScreen(Env(), picture, [&](const Screen& s) { return MidiTitles(s).size() == shown; });
  EXPECT_EQ(MidiTitles(undone).size(), shown) << "the strip went with the undo";
  EXPECT_EQ(tracks(), 2);

  menuKeys("Down Down Return");
  const Screen hidden = AwaitScreen(Env(), picture, [&](const Screen& s) { return MidiTitles(s).size() == shown - 1; });
  EXPECT_EQ(MidiTitles(hidden).size(), shown - 1) << "one strip fewer in the row";
  EXPECT_EQ(tracks(), 2) << "hiding keeps the track";

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "stripmenu.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "stripmenu.log"))) << ReadFile(dir_ / "stripmenu.log");
}

}  // namespace
}  // namespace kvprogram
