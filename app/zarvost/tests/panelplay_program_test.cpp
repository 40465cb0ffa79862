// The whole program on a display of its own, playing on JACK: with two MIDI tracks selected,
// Ansicht > Consolux opens a panel view with a strip for each; dragging the first strip's volume
// slider sends controller 7 on its track's port and channel to a JACK client. With the view's
// record button on, a drag while the transport plays is written into the track when it stops
// (the saved MIDI file holds it, read by mido) and Ctrl+Z takes it out again. Controller 7 from
// the client moves the slider's thumb.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

using kvtest::FindNewGrooves;
using kvtest::Groove;
using kvtest::ScreenPicture;

// A format 1 file at 960 ticks a quarter: track 1 plays on channel 3, track 2 on channel 6, a
// note at the start and one 32 quarters later, so that the transport plays on while a test
// records (it stops by itself at the end).
void WriteTwoTrackSong(const fs::path& file) {
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x03, 0xC0};
  for (unsigned char channel : {2, 5}) {
    const unsigned char on = static_cast<unsigned char>(0x90 | channel), off = static_cast<unsigned char>(0x80 | channel);
    // 30,208 ticks from the first note's end to the second note: 0x81 0xEC 0x00.
    const std::vector<unsigned char> body = {0x00, on, 60, 100, 0x83, 0x60, off, 60, 0, 0x81, 0xEC, 0x00, on, 62, 100,
                                             0x83, 0x60, off, 62, 0, 0x00, 0xFF, 0x2F, 0x00};
    bytes.insert(bytes.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<unsigned char>(body.size())});
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file's volume controllers as "channel:value@tick" (channels from 0).
std::string MidoVolumes(const fs::path& file) {
  return MidoEvents(file, "\"%d:%d@%d\" % (m.channel, m.value, t) if m.type == \"control_change\" and m.control == 7 else None");
}

// How many of the volumes (MidoVolumes) on the channel come after tick 0.
int Later(const std::string& volumes, int channel) {
  std::istringstream in(volumes);
  int later = 0;
  for (std::string entry; in >> entry;) {
    const std::size_t colon = entry.find(':'), at = entry.find('@');
    if (colon == std::string::npos || at == std::string::npos) continue;
    if (std::stoi(entry.substr(0, colon)) == channel && std::stol(entry.substr(at + 1)) > 0) ++later;
  }
  return later;
}

// The middle row of the thumb inside the groove's span [top, bottom) of column x: the mean of
// the rows that are not black there; top - 1 when the thumb lies wholly above the span.
double ThumbRow(const ScreenPicture& s, int x, int top, int bottom) {
  double sum = 0;
  int rows = 0;
  for (int y = top; y < bottom && y < s.height; ++y)
    if (s.Rgb(x, y) != 0) sum += y, ++rows;
  return rows > 0 ? sum / rows : top - 1;
}

// What the JACK client has written since the last look, read until `done` holds of all of it
// (at most about ten seconds).
bool AwaitHeard(int fd, std::string& heard, const std::function<bool(const std::string&)>& done) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!done(heard)) {
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return done(heard);
    heard.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

TEST_F(ProgramTest, APanelStripPlaysRecordsIntoItsTrackWithUndoAndFollowsTheInput) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  // The first JACK MIDI ports are the program's port 0 both ways.
  std::ofstream(dir_ / "config" / "QVSSEQ.INI") << "[MIDI Output Devices]\n0=JACK MIDI Out 1\nMaxOutPort=0\n"
                                                    "[MIDI Input Devices]\n0=JACK MIDI In 1\nMaxInPort=0\n";
  const fs::path song = dir_ / "play.mid";
  WriteTwoTrackSong(song);
  const pid_t pid = OpenProject(song, "play.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "play.log");
  const fs::path picture = dir_ / "play.ppm";
  const ScreenPicture before = AwaitScreen(Env(), picture, [](const ScreenPicture& s) {
    return s.width > 0 && s.Rgb(s.width / 2, s.height / 2) != 0 && s.Rgb(s.width / 4, s.height * 3 / 4) != 0;
  });

  // The client hears the program's first output and plays into its first input; a byte on the
  // command pipe makes it send controller 7 = 100 on channel 3.
  int commands[2] = {-1, -1};
  ASSERT_EQ(::pipe(commands), 0);
  const int commandIn = commands[0], commandOut = commands[1];
  const JackChild client = ForkJackClient("kvseq:midi_out_1", "in", [&](kvtest::JackMidiClient& jack, int fd) {
    ::close(commandOut);
    if (!jack.Connect(jack.OutName(), "kvseq:midi_in_1")) return 5;
    if (::write(fd, "ready\n", 6) != 6) return 3;
    ::fcntl(commandIn, F_SETFL, O_NONBLOCK);
    for (std::size_t seen = 0;; std::this_thread::sleep_for(10ms)) {
      for (; seen < jack.Count(); ++seen) {
        const kvtest::JackMidiClient::Arrival& a = jack.At(seen);
        if (a.size == 3 && (a.bytes[0] & 0xF0) == 0xB0 && a.bytes[1] == 7) {
          const std::string line = HexLine(a);
          if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 4;
        }
      }
      char c = 0;
      const ssize_t n = ::read(commandIn, &c, 1);
      if (n == 0) return 0;
      if (n == 1) jack.Send({0xB2, 7, 100});
    }
  });
  ::close(commandIn);
  ASSERT_NE(client.pid, 0);
  struct EndClient {
    int fd, commands;
    pid_t pid;
    ~EndClient() {
      ::close(commands);
      ::close(fd);
      ::waitpid(pid, nullptr, 0);
    }
  } endClient{client.fd, commandOut, client.pid};
  std::string heard;
  ASSERT_TRUE(AwaitReady(client.fd, heard)) << "the client found no JACK server or port\n" << JackPorts();
  heard.clear();

  // Both tracks selected: two strips, two volume sliders side by side.
  ASSERT_TRUE(ExecuteScript("(do (TrackSelect 1 -1) 0)")) << ReadFile(dir_ / "play.log");
  MenuPath("a", {"c"});
  const auto grooves = [&](const ScreenPicture& s) { return FindNewGrooves(s, before, 40); };
  const ScreenPicture shown = AwaitScreen(Env(), picture, [&](const ScreenPicture& s) { return grooves(s).size() == 2; });
  ASSERT_EQ(grooves(shown).size(), 2u) << ReadFile(dir_ / "play.log");
  const Groove groove = grooves(shown)[0];
  const int x = groove.x, top = groove.top, bottom = groove.bottom, length = bottom - top;
  const auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
  // A drag down the first slider from a quarter of the groove to its end, in steps.
  const auto drag = [&] {
    std::string moves = " mousemove " + at(x, top + length / 4) + " mousedown 1";
    for (int y = top + length / 4; y <= bottom + 4; y += 4) moves += " sleep 0.05 mousemove " + at(x, y);
    Capture(Env() + " xdotool" + moves + " sleep 0.2 mouseup 1");
  };
  const auto thumb = [&] { return ThumbRow(AwaitScreen(Env(), picture, [](const ScreenPicture&) { return true; }), x, top, bottom); };

  // Played, the slider sends its values to track 1's port and channel, down to 0.
  drag();
  EXPECT_TRUE(AwaitHeard(client.fd, heard, [](const std::string& h) { return h.find("b20700\n") != std::string::npos; }))
      << heard << ReadFile(dir_ / "play.log");
  EXPECT_EQ(heard.find("b5"), std::string::npos) << "track 2's channel: " << heard;
  EXPECT_EQ(heard.rfind("b2", 0), 0u) << heard;
  EXPECT_GT(thumb(), top + length / 2) << "the thumb went down with the drag";
  // Outside recording the slider sets the track's volume, which the file keeps at its start.
  SaveProject(song);
  const std::string played = MidoVolumes(song);
  EXPECT_EQ(Later(played, 2), 0) << played;

  // The record button: the red mark in the view's button row, between the frame's caption (the
  // first navy run above the slider) and the panel.
  int captionBottom = -1, captionLeft = -1, captionRight = -1;
  for (int y = top - 1; y >= 0 && captionBottom < 0; --y) {
    if (shown.Rgb(x, y) != 0x000080u) continue;
    int left = x, right = x;
    while (left > 0 && shown.Rgb(left - 1, y) == 0x000080u) --left;
    while (right + 1 < shown.width && shown.Rgb(right + 1, y) == 0x000080u) ++right;
    if (right - left >= 60) captionBottom = y, captionLeft = left, captionRight = right;
  }
  ASSERT_GE(captionBottom, 0) << ReadFile(dir_ / "play.log");
  long sumX = 0, sumY = 0, marks = 0;
  for (int y = captionBottom + 1; y < top; ++y)
    for (int px = captionLeft; px <= captionRight; ++px)
      if (shown.Rgb(px, y) == 0xC00000u) sumX += px, sumY += y, ++marks;
  ASSERT_GT(marks, 0) << "the record button's mark";
  Capture(Env() + " xdotool mousemove " + at(static_cast<int>(sumX / marks), static_cast<int>(sumY / marks)) + " click 1");

  // Space plays (the pointer stays on the view, which has the keyboard), a drag is recorded,
  // Space stops and writes it into track 1 as one step.
  std::string playing;
  for (int i = 0; i < 10 && playing != "Yes"; ++i) {
    Capture(Env() + " xdotool mousemove " + at(x, bottom + 2) + " key space");
    for (int j = 0; j < 50 && (playing = AskProgram(dir_ / "run", "Playing")) != "Yes"; ++j) std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(playing, "Yes") << ReadFile(dir_ / "play.log");
  std::this_thread::sleep_for(300ms);
  drag();
  Capture(Env() + " xdotool key space");
  for (int i = 0; i < 1500 && (playing = AskProgram(dir_ / "run", "Playing")) != "No"; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(playing, "No");
  SaveProject(song);
  const std::string recorded = MidoVolumes(song);
  // The drag's values on channel 3 after the start, down to 0; none on track 2's channel.
  EXPECT_GE(Later(recorded, 2), 2) << recorded << ReadFile(dir_ / "play.log");
  EXPECT_EQ(recorded.find("5:"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find(" 2:0@"), std::string::npos) << recorded;

  Capture(Env() + " xdotool mousemove " + at(x, bottom + 2) + " key ctrl+z");
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  EXPECT_EQ(MidoVolumes(song), played) << ReadFile(dir_ / "play.log");

  // The thumb at the end of the groove again; controller 7 = 100 from the client puts it near
  // the top, a quarter of the way down where 127 is at the top.
  drag();
  double low = -1;
  for (int i = 0; i < 50 && (low = thumb()) < top + length / 2; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_GT(low, top + length / 2);
  ASSERT_EQ(::write(commandOut, "1", 1), 1);
  double high = low;
  for (int i = 0; i < 50 && (high = thumb()) > top + length / 2; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_LT(high, top + length / 2) << low << " " << ReadFile(dir_ / "play.log");
  EXPECT_GT(low - high, length / 3.0) << low << " " << high;

  ExitFromFileMenu();
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "play.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "play.log"))) << ReadFile(dir_ / "play.log");
}

}  // namespace
}  // namespace kvprogram
