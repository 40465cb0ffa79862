// The whole program on a display of its own: the clips pane's menu ("Ansicht" -> "Ko&nsole")
// opens the console of a project of two audio tracks, each strip with a send cluster per aux
// bus, its output and input records at the bottom; a click on the first send's switch and one
// on its pre/post picture show on the strip again after the project was saved and opened anew;
// a drag of its volume fader lowers the volume the console answers over the local socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "edit/commands/docautomation.h"
#include "app/shell/ddeserver.h"
#include "core/seq.h"
#include "core/track.h"
#include "app/zarvost/tests/clips_socket.h"
#include "app/zarvost/tests/noteclip.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "platform/com/variant.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

struct Box {
  int x = -1;
  int y = -1;
};

// The black boxes of a strip 60 wide (title, bin, output and input records: 54 to 56 pixels),
// by column, the columns left to right and each top to bottom.
std::vector<std::vector<Box>> StripColumns(const Screen& s) {
  std::vector<Box> boxes;
  for (const auto& [x, y] : kvtest::StripRecordTops(s)) boxes.push_back({x, y});
  std::vector<int> lefts;
  for (const Box& b : boxes)
    if (std::find(lefts.begin(), lefts.end(), b.x) == lefts.end()) lefts.push_back(b.x);
  std::sort(lefts.begin(), lefts.end());
  std::vector<std::vector<Box>> columns;
  for (int left : lefts) {
    std::vector<Box> column;
    for (const Box& b : boxes)
      if (b.x == left) column.push_back(b);
    if (column.size() >= 3) columns.push_back(column);
  }
  return columns;
}

bool Light(unsigned c) { return (c >> 16) > 0xD8 && ((c >> 8) & 0xFF) > 0xD8 && (c & 0xFF) > 0xD8; }

// The send clusters of the strip whose title starts at `left`, found by the bar of their pre/post
// pictures (6 light pixels, 3 rows, 3 in from the picture's left when pre, 10 when post, the
// picture 14 in and 11 down in its cluster): each cluster's top-left and whether it is post.
struct Send {
  int x = -1;
  int y = -1;
  bool post = false;
};
std::vector<Send> Sends(const Screen& s, int left) {
  std::vector<Send> sends;
  // Below the strip's title: the main window's tool bars above it draw light pictures too.
  int top = 1;
  for (const auto& column : StripColumns(s))
    if (column[0].x == left) top = column[0].y;
  for (int y = top; y < s.height; ++y) {
    int run = 0;
    for (int x = left; x <= left + 58 && x <= s.width; ++x) {
      if (x < s.width && Light(s.Rgb(x, y))) {
        ++run;
        continue;
      }
      const int start = x - run;
      if (run == 6 && !Light(s.Rgb(start, y - 1)) && (sends.empty() || y - sends.back().y > 20)) {
        const bool post = start - left > 20;
        sends.push_back({start - (post ? 10 : 3) - 14, y - 4 - 11, post});
      }
      run = 0;
    }
  }
  return sends;
}

// The lamp of a send that is on: green, 18 pixels in from the cluster's right, 17 down.
bool Lit(const Screen& s, const Send& send) {
  const unsigned c = s.Rgb(send.x + 55 - 18 + 6, send.y + 17 + 2);
  return ((c >> 8) & 0xFF) > 0xC0 && (c >> 16) < 0x80;
}

class ConsoleAudioProgramTest : public ClipMenuProgramTest {
 protected:
  // The console's volume of audio strip `strip` (from 1) over the program's local socket, or
  // nothing without an answer.
  std::optional<float> LeftVolume(int strip) const {
    const std::optional<VARIANT> v = kvtest::ConsoleValue(dir_ / "run", "GetConsoleLeftVolume", "Audio", strip);
    return v && v->vt == VT_R4 ? std::optional<float>(v->fltVal) : std::nullopt;
  }

  // Opens the console through the clips pane's menu, waits for both audio strips and makes its
  // window as large as the frame (a double click on its caption), so that the strips' records
  // at their bottoms show.
  Screen OpenConsole(const fs::path& picture) {
    ContextMenuPath(600, 400, {"Down Right", "n"});
    const Screen first = AwaitScreen(Env(), picture, [](const Screen& s) {
      const auto columns = StripColumns(s);
      return columns.size() >= 2 && Sends(s, columns[0][0].x).size() >= 2 && Sends(s, columns[1][0].x).size() >= 2;
    });
    const auto columns = StripColumns(first);
    if (columns.empty()) return first;
    const int caption = columns[0][0].y - 35;
    Capture(Env() + " xdotool mousemove " + std::to_string(columns[0][0].x + 150) + " " + std::to_string(caption) +
            " click --repeat 2 --delay 80 1");
    return AwaitScreen(Env(), picture, [](const Screen& s) {
      const auto c = StripColumns(s);
      return c.size() >= 2 && c[0].size() >= 4 && Sends(s, c[0][0].x).size() >= 2;
    });
  }
};

TEST_F(ConsoleAudioProgramTest, AudioStripsShowTheirSendsKeepTheSendSwitchesAcrossASaveAndTheirFaderSetsTheVolume) {
  const fs::path song = dir_ / "audiostrip.kvp";
  MakeEmptyProject(song, "audiostripmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        for (int i = 0; i < 2; ++i) ASSERT_NE(CTrack::Create(seq, i, -1), nullptr);
      },
      true);
  pid_t pid = OpenProject(song, "audiostrip.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "audiostrip.log");
  const fs::path picture = dir_ / "audiostrip.ppm";
  const Screen opened = OpenConsole(picture);
  const auto columns = StripColumns(opened);
  ASSERT_GE(columns.size(), 2u) << ReadFile(dir_ / "audiostrip.log");
  for (size_t c = 0; c < 2; ++c) EXPECT_EQ(Sends(opened, columns[c][0].x).size(), 2u) << "strip " << c;
  const std::vector<Box>& strip = columns[0];
  // Title, bin, output and input.
  ASSERT_GE(strip.size(), 4u);
  // The first send on and after the fader.
  const Send send = Sends(opened, strip[0].x)[0];
  EXPECT_FALSE(send.post);
  Capture(Env() + " xdotool mousemove " + std::to_string(send.x + 45) + " " + std::to_string(send.y + 19) + " click 1");
  Capture(Env() + " xdotool mousemove " + std::to_string(send.x + 20) + " " + std::to_string(send.y + 16) + " click 1");
  const int left = strip[0].x;
  const Screen clicked = AwaitScreen(Env(), picture, [left](const Screen& s) {
    const std::vector<Send> now = Sends(s, left);
    return !now.empty() && now[0].post && Lit(s, now[0]);
  });
  const std::vector<Send> shown = Sends(clicked, left);
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown[0].post && Lit(clicked, shown[0])) << "the clicks reached the first send";

  // The first strip's volume fader dragged down by its thumb (above the strip's output record):
  // the console's volume of the track, read over the local socket, goes down with it.
  const std::optional<float> before = LeftVolume(1);
  ASSERT_TRUE(before.has_value()) << ReadFile(dir_ / "audiostrip.log");
  const int thumbX = left + 11, thumbY = strip[strip.size() - 2].y - 146;
  Capture(Env() + " xdotool mousemove " + std::to_string(thumbX) + " " + std::to_string(thumbY) + " mousedown 1" +
          " sleep 0.1 mousemove " + std::to_string(thumbX) + " " + std::to_string(thumbY + 20) +
          " sleep 0.1 mousemove " + std::to_string(thumbX) + " " + std::to_string(thumbY + 60) + " sleep 0.2 mouseup 1");
  std::optional<float> after;
  for (int i = 0; i < 250 && (!(after = LeftVolume(1)) || *after >= *before); ++i) std::this_thread::sleep_for(40ms);
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(*after, *before) << "the fader's drag did not lower the track's volume";

  SaveProject(song);
  ExitFromFileMenu(40, 75);
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "audiostrip.log");

  // Opened anew the console comes back by itself, as large as the frame as it was saved: the lamp
  // of a send that is on, and the post-fader picture's bar on the right.
  pid = OpenProject(song, "audiostrip2.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "audiostrip2.log");
  const Screen again = AwaitScreen(Env(), picture, [](const Screen& s) {
    const auto c = StripColumns(s);
    return c.size() >= 2 && c[0].size() >= 4 && Sends(s, c[0][0].x).size() >= 2;
  });
  const auto columns2 = StripColumns(again);
  ASSERT_GE(columns2.size(), 2u) << ReadFile(dir_ / "audiostrip2.log");
  const std::vector<Send> sends = Sends(again, columns2[0][0].x);
  ASSERT_GE(sends.size(), 2u);
  EXPECT_TRUE(Lit(again, sends[0])) << "the first send is on";
  EXPECT_FALSE(Lit(again, sends[1])) << "the second send is off";
  EXPECT_TRUE(sends[0].post) << "after the fader";
  EXPECT_FALSE(sends[1].post) << "before the fader";

  ExitFromFileMenu(40, 75);
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "audiostrip2.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "audiostrip.log") + ReadFile(dir_ / "audiostrip2.log")));
}

}  // namespace
}  // namespace kvprogram
