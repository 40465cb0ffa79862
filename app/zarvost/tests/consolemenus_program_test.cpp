// The whole program on a display of its own: in the console of a project of two MIDI tracks a
// right click on a strip opens its menu; "Spur hinzufügen" and "MIDI" add a third track with its
// strip, "&Rückgängig" takes it away again, and "Modul verstecken" takes a strip out of the row.
// A right click on a volume fader opens the control menu: "&Gruppe" puts the fader into the
// first gang, whose properties the menu then opens, and "Gruppe auflösen" takes it out again.
// The track manager ('m') hides a strip.
#include <gtest/gtest.h>

#include <algorithm>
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

// The first MIDI strip as the screen shows it: the top of its input row (a little left of the
// other records, below the fader) and the height of its selection rows; x −1 when not shown.
struct MidiStrip {
  Title input;
  int rowHeight = 0;
};
MidiStrip FirstMidiStrip(const Screen& s) {
  // The tops of the black records, 55 pixels of a strip 60 wide, each with a light edge above.
  std::vector<Title> boxes;
  for (const auto& [x, y] : kvtest::StripRecordTops(s)) boxes.push_back({x, y});
  std::vector<int> lefts;
  for (const Title& b : boxes) lefts.push_back(b.x);
  std::sort(lefts.begin(), lefts.end());
  for (int left : lefts) {
    std::vector<Title> column;
    for (const Title& b : boxes)
      if (b.x == left) column.push_back(b);
    // Port, channel, bank and patch stand one row height apart.
    for (size_t i = 0; i + 3 < column.size(); ++i) {
      const int h = column[i + 1].y - column[i].y;
      if (h <= 8 || column[i + 2].y - column[i + 1].y != h || column[i + 3].y - column[i + 2].y != h) continue;
      MidiStrip strip;
      strip.rowHeight = h;
      for (const Title& b : boxes)
        if (b.x >= left - 3 && b.x < left && b.y > column[i + 3].y + 191) strip.input = b;
      return strip;
    }
  }
  return {};
}

int TrackCount(CSeq* seq) {
  int count = 0;
  for (int i = 0; i < CTrack::kHiddenIndex; ++i) count += seq->GetTrack(i) != nullptr ? 1 : 0;
  return count;
}

class ConsoleMenusProgramTest : public ProgramTest {
 protected:
  // The program on a new project of two MIDI tracks, logging to `name`.log; 0 when it did not
  // open it.
  pid_t OpenTwoTrackProject(const fs::path& song, const std::string& name) {
    MakeEmptyProject(song, name + "maker.log");
    if (HasFatalFailure()) return 0;
    ReadProject(
        song,
        [](CSeq* seq) {
          for (int i = 0; i < 2; ++i) ASSERT_NE(kvtest::AddNoteTrack(seq, i, 0, {{0, 60 + i, 240}}), nullptr);
        },
        true);
    return OpenProject(song, name + ".log");
  }
  // Opens the console by Alt+3 and makes its window as large as the frame when the first MIDI
  // strip's input row (below its fader) does not show.
  MidiStrip OpenConsole(const fs::path& picture) {
    Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
    const auto whole = [](const Screen& s) { return FirstMidiStrip(s).input.x >= 0; };
    Screen opened = AwaitScreen(Env(), picture, [](const Screen& s) { return FirstMidiStrip(s).rowHeight > 0; });
    if (!whole(opened)) {
      // A double click on the console window's caption, above the strips' titles.
      const std::vector<Title> titles = MidiTitles(opened);
      if (titles.empty()) return {};
      Capture(Env() + " xdotool mousemove " + std::to_string(titles[0].x + 150) + " " +
              std::to_string(titles[0].y - 40) + " click --repeat 2 --delay 80 1");
      opened = AwaitScreen(Env(), picture, whole);
    }
    return FirstMidiStrip(opened);
  }
  // The volume fader stands centred in the strip above the input row, one row's height and 4
  // pixels apart, 191 pixels tall; its middle.
  static Title FaderOf(const MidiStrip& strip) {
    return {strip.input.x + 29, strip.input.y - strip.rowHeight - 100};
  }
};

TEST_F(ConsoleMenusProgramTest, TheConsolesStripMenuAddsAMidiTrackWithUndoAndHidesAStrip) {
  const fs::path song = dir_ / "stripmenu.kvp";
  const pid_t pid = OpenTwoTrackProject(song, "stripmenu");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "stripmenu.log");
  const fs::path picture = dir_ / "stripmenu.ppm";
  const MidiStrip strip = OpenConsole(picture);
  ASSERT_GE(strip.input.x, 0) << ReadFile(dir_ / "stripmenu.log");
  const std::vector<Title> titles = MidiTitles(kvtest::ReadPpm(picture).value_or(Screen{}));
  ASSERT_GE(titles.size(), 2u) << ReadFile(dir_ / "stripmenu.log");
  const size_t shown = titles.size();
  // Beside the fader no record lies.
  const Title empty{strip.input.x + 4, FaderOf(strip).y};

  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  // Opens the first strip's menu with a right click where it has no record and types the keys;
  // the pointer leaves for the left of the menu first.
  const auto menuKeys = [&](const std::string& keys) {
    const std::string before = menus();
    Capture(Env() + " xdotool mousemove " + std::to_string(empty.x) + " " + std::to_string(empty.y) + " click 3");
    for (int i = 0; i < 1500 && menus() == before; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_NE(menus(), before) << "the strip menu opened";
    Capture(Env() + " xdotool mousemove " + std::to_string(empty.x - 12) + " " + std::to_string(empty.y));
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

TEST_F(ConsoleMenusProgramTest, TheConsolesControlMenuPutsAFaderIntoAGangAndTheTrackManagerHidesAStrip) {
  const fs::path song = dir_ / "controlmenu.kvp";
  const pid_t pid = OpenTwoTrackProject(song, "controlmenu");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "controlmenu.log");
  const fs::path picture = dir_ / "controlmenu.ppm";
  const MidiStrip strip = OpenConsole(picture);
  ASSERT_GE(strip.input.x, 0) << "the strip's input row shows; " << ReadFile(dir_ / "controlmenu.log");
  const std::vector<Title> titles = MidiTitles(kvtest::ReadPpm(picture).value_or(Screen{}));
  const size_t shown = titles.size();
  const int faderX = FaderOf(strip).x, faderY = FaderOf(strip).y;

  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  // The control menu by a right click on the fader, walked by `keys` once the pointer has left
  // for the left of the menu; then until the menu has closed.
  std::string before;
  const auto controlMenu = [&](const std::string& keys, bool awaitClosed = true) {
    before = menus();
    Capture(Env() + " xdotool mousemove " + std::to_string(faderX) + " " + std::to_string(faderY) + " click 3");
    for (int i = 0; i < 1500 && menus() == before; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_NE(menus(), before) << "the control menu opened";
    Capture(Env() + " xdotool mousemove " + std::to_string(faderX - 30) + " " + std::to_string(faderY));
    Capture(Env() + " xdotool key " + keys);
    for (int i = 0; i < 1500 && awaitClosed && menus() != before; ++i) std::this_thread::sleep_for(20ms);
  };
  // "&Gruppe" opens the gangs on the first, "A".
  controlMenu("Down Right Return");
  if (HasFatalFailure()) return;
  // "&Gruppe", "Gruppe auflösen", "Gruppeneigenschaften...": enabled now that the fader is ganged;
  // its dialog takes the menu's place.
  controlMenu("Down Down Down Return", false);
  EXPECT_FALSE(AwaitDialog("Eigenschaften von Gruppe A").empty()) << ReadFile(dir_ / "controlmenu.log");
  Capture(Env() + " xdotool key Escape");
  EXPECT_TRUE(AwaitGone("Eigenschaften von Gruppe A"));
  // "Gruppe auflösen": the properties are greyed again, Return on them chooses nothing and
  // Escape closes the menu.
  controlMenu("Down Down Return");
  controlMenu("Down Down Down Return", false);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(CountWindows("--onlyvisible --name " + Quote("^Eigenschaften von Gruppe")), "0\n") << "no longer ganged";
  EXPECT_NE(menus(), before) << "the menu stays open";
  Capture(Env() + " xdotool key Escape");
  for (int i = 0; i < 1500 && menus() != before; ++i) std::this_thread::sleep_for(20ms);

  // The track manager lists the strips in order; Space takes the first one's check mark away.
  // A click right of the strips gives the console the keyboard; its 'm' opens the manager.
  Capture(Env() + " xdotool mousemove 600 " + std::to_string(faderY) + " click 1 sleep 0.2 key m");
  ASSERT_FALSE(AwaitDialog("Spur-Manager").empty()) << ReadFile(dir_ / "controlmenu.log");
  Capture(Env() + " xdotool key Home space Return");
  EXPECT_TRUE(AwaitGone("Spur-Manager"));
  const Screen hidden = AwaitScreen(Env(), picture, [&](const Screen& s) { return MidiTitles(s).size() == shown - 1; });
  EXPECT_EQ(MidiTitles(hidden).size(), shown - 1) << "the first strip left the row";

  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "controlmenu.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "controlmenu.log"))) << ReadFile(dir_ / "controlmenu.log");
}

}  // namespace
}  // namespace kvprogram
