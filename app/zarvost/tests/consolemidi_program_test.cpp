// The whole program on a display of its own, playing on JACK: the console of a project of two
// MIDI tracks shows each MIDI strip's title, bin and port, channel, bank and patch rows; a click
// on the first strip's channel row opens its menu, "Kanal: 3" sets the track's channel, which
// the saved project keeps, and "&Rückgängig" puts the old channel back; a listener on the
// track's port hears the patch on each channel, then each patch the Down key steps to. A click
// on a strip's solo button solos its track and leaves the button selected for Enter.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/clips_socket.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/tests/playseq_fixture.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

struct Box {
  int x = -1;
  int y = -1;
};

// The tops of the black boxes of a MIDI strip (55 pixels of a strip 60 wide; each box has a
// light edge above it) in the leftmost column that holds at least five of them, top to bottom.
std::vector<Box> MidiColumn(const Screen& s) {
  std::vector<Box> boxes;
  for (const auto& [x, y] : kvtest::StripRecordTops(s)) boxes.push_back({x, y});
  std::vector<int> lefts;
  for (const Box& b : boxes) lefts.push_back(b.x);
  std::sort(lefts.begin(), lefts.end());
  for (int left : lefts) {
    std::vector<Box> column;
    for (const Box& b : boxes)
      if (b.x == left) column.push_back(b);
    if (column.size() >= 5) return column;
  }
  return {};
}

// What the console answers over the program's local socket for the channel of MIDI strip
// `strip` (from 1); nothing without an answer.
std::optional<int> ConsoleMidiChannel(const fs::path& runDir, int strip) {
  const std::optional<VARIANT> v = kvtest::ConsoleValue(runDir, "GetConsoleMidiChannel", "Midi", strip);
  return v && v->vt == VT_I2 ? std::optional<int>(v->iVal) : std::nullopt;
}

int Channel(CSeq* seq, int index) {
  CTrack* track = seq->GetTrack(index);
  return track != nullptr ? track->GetStrip().GetChannel() : -99;
}

TEST_F(ProgramTest, TheConsolesMidiStripChoosesAChannelFromItsMenuAndUndoPutsTheOldOneBack) {
  const fs::path song = dir_ / "midistrip.kvp";
  MakeEmptyProject(song, "midistripmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        for (int i = 0; i < 2; ++i) {
          CTrack* track = kvtest::AddNoteTrack(seq, i, 0, {{0, 60 + i, 240}});
          ASSERT_NE(track, nullptr);
          track->GetStrip().SetChannel(i);
          track->GetStrip().SetBank(0);
          track->GetStrip().SetPatch(1);
        }
      },
      true);
  const pid_t pid = OpenProject(song, "midistrip.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "midistrip.log");
  const fs::path picture = dir_ / "midistrip.ppm";
  Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
  // The title, the bin and the port, channel, bank and patch rows, one below the other.
  const Screen opened = AwaitScreen(Env(), picture, [](const Screen& s) { return MidiColumn(s).size() >= 5; });
  const std::vector<Box> column = MidiColumn(opened);
  ASSERT_GE(column.size(), 5u) << ReadFile(dir_ / "midistrip.log");
  // The four rows stand one row height apart, the port row first.
  size_t port = 0;
  for (size_t i = 1; i + 3 < column.size() && port == 0; ++i) {
    const int h = column[i + 1].y - column[i].y;
    if (h > 8 && column[i + 2].y - column[i + 1].y == h && column[i + 3].y - column[i + 2].y == h) port = i;
  }
  ASSERT_NE(port, 0u) << "the port, channel, bank and patch rows";
  const Box channel = column[port + 1];

  // The program changes the track's port hears on the first output.
  const JackChild listener = ForkJackClient("kvseq:midi_out_1", "in", [](kvtest::JackMidiClient& client, int fd) {
    if (::write(fd, "ready\n", 6) != 6) return 3;
    std::string out;
    std::size_t seen = 0;
    int changes = 0, idle = 0;
    for (int i = 0; i < 3000 && (changes < 5 || idle < 75); ++i) {
      for (; seen < client.Count(); ++seen, idle = 0) {
        const kvtest::JackMidiClient::Arrival& a = client.At(seen);
        if (a.size == 2 && (a.bytes[0] & 0xF0) == 0xC0) {
          out += HexLine(a);
          ++changes;
        }
      }
      ++idle;
      std::this_thread::sleep_for(20ms);
    }
    return ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 4;
  });
  ASSERT_NE(listener.pid, 0);
  std::string heard;
  ASSERT_TRUE(AwaitReady(listener.fd, heard)) << "the listener found no JACK server or port";

  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  // Opens a row's menu with a click and takes the item `downs` steps from the top; the pointer
  // leaves for the left of the menu, which a long menu may have moved under it.
  const auto choose = [&](const Box& row, int downs) {
    const std::string before = menus();
    Capture(Env() + " xdotool mousemove " + std::to_string(row.x + 30) + " " + std::to_string(row.y + 4) + " click 1");
    for (int i = 0; i < 1500 && menus() == before; ++i) std::this_thread::sleep_for(20ms);
    Capture(Env() + " xdotool mousemove " + std::to_string(row.x - 10) + " " + std::to_string(row.y + 4));
    ASSERT_NE(menus(), before) << "the menu opened";
    std::string keys;
    for (int i = 0; i < downs; ++i) keys += " Down";
    Capture(Env() + " xdotool key" + keys + " Return");
    for (int i = 0; i < 1500 && menus() != before; ++i) std::this_thread::sleep_for(20ms);
  };
  // "Kanal: keiner", "Kanal: 1", "Kanal: 2", "Kanal: 3".
  choose(channel, 4);
  SaveProject(song);
  int now = -1;
  ReadProject(song, [&](CSeq* seq) { now = Channel(seq, 0); });
  EXPECT_EQ(now, 2) << ReadFile(dir_ / "midistrip.log");
  EXPECT_EQ(ConsoleMidiChannel(dir_ / "run", 1), std::optional<int>(3)) << "the console's answer over the socket";

  MenuPath("b", {"r"});
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  int second = -1;
  ReadProject(song, [&](CSeq* seq) {
    now = Channel(seq, 0);
    second = Channel(seq, 1);
  });
  EXPECT_EQ(now, 0) << ReadFile(dir_ / "midistrip.log");
  EXPECT_EQ(second, 1);

  // The patch row's menu is long enough to open under the pointer: the click's release there
  // chooses nothing, the menu stays until Escape and the patch stays.
  {
    const Box patchRow = column[port + 3];
    const std::string closed = menus();
    Capture(Env() + " xdotool mousemove " + std::to_string(patchRow.x + 30) + " " + std::to_string(patchRow.y + 4) +
            " click 1");
    for (int i = 0; i < 1500 && menus() == closed; ++i) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(menus(), closed) << "the release under the pointer chose an item";
    Capture(Env() + " xdotool key Escape");
    for (int i = 0; i < 1500 && menus() != closed; ++i) std::this_thread::sleep_for(20ms);
  }
  // The channel row's menu is opened and closed again, which leaves that row selected, Tab walks
  // on to the patch row and Down steps the patch from 1 to 4.
  {
    const std::string closed = menus();
    Capture(Env() + " xdotool mousemove " + std::to_string(channel.x + 30) + " " + std::to_string(channel.y + 4) + " click 1");
    for (int i = 0; i < 1500 && menus() == closed; ++i) std::this_thread::sleep_for(20ms);
    Capture(Env() + " xdotool key Escape");
    for (int i = 0; i < 1500 && menus() != closed; ++i) std::this_thread::sleep_for(20ms);
    Capture(Env() + " xdotool key --delay 200 Tab Tab Down Down Down");
    std::this_thread::sleep_for(500ms);
  }
  SaveProject(song);
  int patch = -1;
  ReadProject(song, [&](CSeq* seq) { patch = seq->GetTrack(0) != nullptr ? seq->GetTrack(0)->GetStrip().GetPatch() : -99; });
  EXPECT_EQ(patch, 4);
  ReadRest(listener.fd, heard);
  ::close(listener.fd);
  int status = -1;
  ::waitpid(listener.pid, &status, 0);
  // The patch again on channel 3, on channel 1 once undone, then each step's patch.
  EXPECT_EQ(heard, "ready\nc201\nc001\nc002\nc003\nc004\n") << ReadFile(dir_ / "midistrip.log");

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "midistrip.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "midistrip.log"))) << ReadFile(dir_ / "midistrip.log");
}

// A click on the first strip's solo button solos its track and selects the button, so Enter flips
// it again; each state is the saved project's.
TEST_F(ProgramTest, AClickOnTheMidiStripsSoloSolosTheTrackAndEnterOnTheSelectedButtonFlipsItBack) {
  const fs::path song = dir_ / "midisolo.kvp";
  MakeEmptyProject(song, "midisolomaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        for (int i = 0; i < 2; ++i) ASSERT_NE(kvtest::AddNoteTrack(seq, i, 0, {{0, 60 + i, 240}}), nullptr);
      },
      true);
  const pid_t pid = OpenProject(song, "midisolo.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "midisolo.log");
  const fs::path picture = dir_ / "midisolo.ppm";
  Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
  const Screen opened = AwaitScreen(Env(), picture, [](const Screen& s) { return MidiColumn(s).size() >= 5; });
  const std::vector<Box> column = MidiColumn(opened);
  ASSERT_GE(column.size(), 5u) << ReadFile(dir_ / "midisolo.log");
  // Below the patch row and the chorus and reverb faders the strip's background runs down to the
  // mute, solo and arm buttons; the solo spans 21 to 39 of the strip, whose rows begin at 2.
  const int x = column.front().x + 28;
  const int from = column.back().y + 19 + 54;
  const unsigned background = opened.Rgb(x, from);
  int top = from;
  while (top < opened.height && opened.Rgb(x, top) == background) ++top;
  ASSERT_LT(top, opened.height) << "the buttons";
  ASSERT_EQ(opened.Rgb(x - 20, top), opened.Rgb(x, top)) << "mute and solo side by side";
  const std::string solo = std::to_string(x) + " " + std::to_string(top + 6);
  const auto soloed = [&] {
    SaveProject(song);
    int state = -1;
    ReadProject(song, [&](CSeq* seq) {
      state = seq->GetTrack(0) != nullptr ? seq->GetTrack(0)->GetStrip().GetSolo() : -9;
    });
    return state;
  };
  Capture(Env() + " xdotool mousemove " + solo + " click 1");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(soloed(), 1) << ReadFile(dir_ / "midisolo.log");
  // Clicked again it is off; Enter on the button the click selected puts it on.
  Capture(Env() + " xdotool mousemove " + solo + " click 1");
  Capture(Env() + " xdotool key Return");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(soloed(), 1);
  Capture(Env() + " xdotool mousemove " + solo + " click 1");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(soloed(), 0);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "midisolo.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "midisolo.log"))) << ReadFile(dir_ / "midisolo.log");
}

}  // namespace
}  // namespace kvprogram
