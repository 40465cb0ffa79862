// The scrub tool in the whole program on a JACK server of the test's own: a project of one audio
// track playing a 440 Hz tone. With the track view's scrub tool ("B"), a drag across the clip is
// heard on the main outputs while the button is held, and the outputs fall silent once it is
// released.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/zarvost/tests/jack_listener.h"
#include "app/zarvost/tests/tone_project.h"

namespace kvprogram {
namespace {

// The audio track's row in the clips pane of the enlarged track view.
constexpr int kRow = 85;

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
  Capture(Env() + " xdotool mousemove 400 56 click --repeat 2 --delay 80 1");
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

}  // namespace
}  // namespace kvprogram
