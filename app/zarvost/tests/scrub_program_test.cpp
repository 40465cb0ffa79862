// The scrub tool in the whole program on a JACK server of the test's own: a project of one audio
// track playing a 440 Hz tone. With the track view's scrub tool ("B"), a drag across the clip is
// heard on the main outputs while the button is held, and the outputs fall silent once it is
// released. Pressed on the time ruler instead, every audio track is heard wherever the pointer
// goes, the pointer keeps to the ruler's height, and after the release the now time (its line on
// the screen and in the saved project) is where the scrub ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/jack_listener.h"
#include "app/zarvost/tests/tone_project.h"

namespace kvprogram {
namespace {

// The audio track's row in the clips pane of the enlarged track view, and a line of the time
// ruler above it.
constexpr int kRow = 85, kRulerY = 70;
// A place on the track pane, left of the clips.
constexpr int kPaneX = 300;

class ScrubProgramTest : public ToneProgramTest {
 protected:
  // The in-process reader writes the project at 44.1 kHz; the server runs at the project's rate.
  unsigned Rate() const override { return 44100; }
};

TEST_F(ScrubProgramTest, ADragWithTheScrubToolIsHeardAndSilentAfterRelease) {
  const fs::path song = dir_ / "scrub.kvp";
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  MakeToneProject(song, 120);
  if (HasFatalFailure()) return;

  const pid_t pid = OpenProject(song, "scrub.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "scrub.log");
  // The track view as large as the frame (a double click on its caption).
  MaximizeTrackView();
  std::this_thread::sleep_for(1500ms);

  JackOutputListener listener("kvwave:out_1_L", "kvwave:out_1_R");
  ASSERT_TRUE(listener.Start(jackName_)) << "the test's JACK client found no server or outputs\n" << ReadFile(dir_ / "scrub.log");
  EXPECT_LT(listener.Hear(), 0.001f) << "the stopped project already sounds";
  // The clips pane takes the keys; B picks the scrub tool.
  Capture(Env() + " xdotool mousemove 700 500 click 1 sleep 0.3 key b");
  std::this_thread::sleep_for(500ms);
  // Pressed on the audio track's row and dragged right, slowly, across the clip.
  Capture(Env() + " xdotool mousemove 520 " + std::to_string(kRow) + " mousedown 1 sleep 0.1 mousemove 530 " + std::to_string(kRow));
  std::string moves = " xdotool";
  for (int x = 540; x <= 700; x += 10) moves += " sleep 0.1 mousemove " + std::to_string(x) + " " + std::to_string(kRow);
  Capture(Env() + moves);
  const float held = listener.Hear();
  Capture(Env() + " xdotool mouseup 1");
  EXPECT_GT(held, 0.05f) << "nothing heard while scrubbing\n" << ReadFile(dir_ / "scrub.log");
  const float after = listener.HearUntil([](float level) { return level >= 0 && level < 0.001f; });
  EXPECT_LT(after, 0.001f) << "the outputs still sound after the release";

  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "scrub.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "scrub.log"))) << ReadFile(dir_ / "scrub.log");
}

// The columns right of `from` where the clips pane below the ruler differs from `before` all the
// way down: the now line, drawn inverted.
std::vector<int> NowLines(const kvtest::ScreenPicture& before, const kvtest::ScreenPicture& after, int from) {
  std::vector<int> lines;
  for (int x = from; x < after.width; ++x) {
    int changed = 0;
    for (int y = kRow; y < kRow + 200; ++y) changed += before.Rgb(x, y) != after.Rgb(x, y) ? 1 : 0;
    if (changed == 200) lines.push_back(x);
  }
  return lines;
}

// The clips pane's time zero: the now line at the start, the inverse of the background beside it.
int Origin(const kvtest::ScreenPicture& s) {
  for (int x = 400; x + 1 < s.width; ++x) {
    bool line = true;
    for (int y = kRow + 20; y < kRow + 200 && line; ++y) line = s.Rgb(x, y) == (~s.Rgb(x + 1, y) & 0xFFFFFFu);
    if (line) return x;
  }
  return -1;
}

TEST_F(ScrubProgramTest, AScrubOnTheRulerIsHeardKeepsThePointerInTheRulerAndLeavesTheNowTimeWhereItEnded) {
  const fs::path song = dir_ / "ruler.kvp";
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  MakeToneProject(song, 120);
  if (HasFatalFailure()) return;

  const pid_t pid = OpenProject(song, "ruler.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "ruler.log");
  MaximizeTrackView();
  std::this_thread::sleep_for(1500ms);
  JackOutputListener listener("kvwave:out_1_L", "kvwave:out_1_R");
  ASSERT_TRUE(listener.Start(jackName_)) << "the test's JACK client found no server or outputs\n" << ReadFile(dir_ / "ruler.log");
  Capture(Env() + " xdotool mousemove 700 500 click 1 sleep 0.3 key b");
  std::this_thread::sleep_for(500ms);
  const fs::path picture = dir_ / "ruler.ppm";
  const auto screen = [&] { return AwaitScreen(Env(), picture, [](const kvtest::ScreenPicture&) { return true; }); };
  const auto pointerY = [&] {
    std::istringstream said(Capture(Env() + " xdotool getmouselocation --shell"));
    int y = -1;
    for (std::string line; std::getline(said, line);)
      if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    return y;
  };
  // Saved by a click on the track pane first: one on the clips pane would scrub.
  const auto savedNow = [&] {
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    Capture(Env() + " xdotool mousemove " + std::to_string(kPaneX) + " 400 click 1");
    FileMenuItem("s", false);
    AwaitWrite(song, written);
    InProcessEngine engine(dir_ / "config");
    TIME now = -1;
    ReadProject(song, [&](CSeq* seq) { now = seq->GetNow(); });
    return now;
  };

  // The engine's position chases the pointer at up to the normal speed: each drag goes at about
  // that speed and rests at its end before the release, so the position has caught up there.
  const std::string ruler = " " + std::to_string(kRulerY);
  const auto drag = [&](int from, int to, const std::string& resting) {
    std::string moves = " xdotool mousemove " + std::to_string(from) + ruler + " mousedown 1";
    for (int x = from; x != to;) {
      x += to > from ? 2 : -2;
      moves += " sleep 0.1 mousemove " + std::to_string(x) + ruler;
    }
    Capture(Env() + moves + resting);
  };
  // Pressed on the ruler and dragged right; the pointer sent down over the clips pane stays at the
  // ruler's height, and the track is heard all the while.
  // The first picture that shows the now line: a loaded machine may draw the pane later.
  const kvtest::ScreenPicture start = AwaitScreen(Env(), picture, [](const kvtest::ScreenPicture& s) { return Origin(s) > 400; });
  const int origin = Origin(start);
  ASSERT_GT(origin, 400) << "no now line at the clips pane's start";
  ASSERT_LT(origin, 520);
  drag(520, 560, " sleep 0.5 mousemove 560 400");
  const int confined = pointerY();
  Capture(Env() + " xdotool mousemove 560" + ruler);
  const float held = listener.Hear();
  Capture(Env() + " xdotool sleep 2.5 mouseup 1 sleep 0.1 mousemove 300 600");
  EXPECT_GT(held, 0.05f) << "nothing heard while scrubbing on the ruler\n" << ReadFile(dir_ / "ruler.log");
  EXPECT_GE(confined, kRulerY) << "the pointer was not sent down to the ruler's bottom";
  EXPECT_LT(confined, kRow) << "the pointer left the ruler's height while scrubbing";
  EXPECT_LT(listener.HearUntil([](float level) { return level >= 0 && level < 0.001f; }), 0.001f)
      << "the outputs still sound after the release";
  const TIME far = savedNow();
  EXPECT_GT(far, 0) << "the now time did not move";
  const kvtest::ScreenPicture middle = screen();
  std::vector<int> lines = NowLines(start, middle, 500);
  ASSERT_EQ(lines.size(), 1u) << "not one now line right of the press";
  EXPECT_NEAR(lines[0], 560, 3) << "the now line is not where the scrub ended";

  // Scrubbed back to the left: the now time follows it there, and the first line is gone.
  drag(560, 530, " sleep 3 mouseup 1 sleep 0.1 mousemove 300 600");
  const TIME near = savedNow();
  lines = NowLines(middle, screen(), 500);
  ASSERT_EQ(lines.size(), 2u) << "the now line did not move once";
  EXPECT_NEAR(lines[0], 530, 3) << "the now line is not where the second scrub ended";
  EXPECT_NEAR(lines[1], 560, 3) << "the first scrub's line is still there";
  EXPECT_GT(near, 0);
  EXPECT_LT(near, far) << "the now time did not follow the scrub back";
  // Both ends on the same scale: the ticks between them match the pixels.
  EXPECT_NEAR(static_cast<double>(far) / static_cast<double>(near), (560.0 - origin) / (530.0 - origin), 0.1);

  ExitFromFileMenu(kPaneX, 400);
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "ruler.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "ruler.log"))) << ReadFile(dir_ / "ruler.log");
}

}  // namespace
}  // namespace kvprogram
