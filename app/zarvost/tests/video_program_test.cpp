// The whole program on a display of its own: Datei > Video-Datei... imports a two-second testsrc
// clip with its sound, the video view opens and its picture shows testsrc's colours over the
// black background; "]" steps the picture; one Undo takes the clip and the sound track back, Redo brings the picture
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "audio/engine/videoplayer.h"
#include "audio/mix/video/videoclip.h"
#include "core/seq.h"
#include "core/track.h"

namespace kvprogram {
namespace {

TEST_F(ProgramTest, AVideoFileImportsIntoTheVideoViewAsOneStepWithUndoAndRedo) {
  if (kvtest::XvfbServer::FindProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path clip = dir_ / "clip.avi";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=2:size=160x120:rate=25 "
                         "-f lavfi -i sine=frequency=440:duration=2:sample_rate=44100 -c:v mjpeg -c:a pcm_s16le " +
                         Quote(clip.string()))
                            .c_str()),
            0);
  const fs::path song = dir_ / "video.kvp";
  MakeEmptyProject(song, "videomaker.log");
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "video.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "video.log");
  // "clips|audio tracks" of the saved project.
  const auto saved = [&] {
    std::string out;
    ReadProject(song, [&](CSeq* seq) {
      auto* clips = dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(seq->m_pAudDoc));
      int audio = 0;
      for (int i = 0; CTrack* track = seq->GetTrack(i); ++i) audio += track->IsAudio() ? 1 : 0;
      out = std::to_string(clips != nullptr ? clips->GetClipCount(FALSE) : -1) + "|" + std::to_string(audio);
      // The reader's engine keeps one track for every project.
      if (clips != nullptr) clips->RemoveAllClips();
    });
    return out;
  };

  // testsrc's green, blue and cyan fields: neither the black background nor the red read-out.
  const auto testsrcPixels = [](const kvtest::ScreenPicture& shot) {
    int n = 0;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        const unsigned char* p = shot.Pixel(x, y);
        n += p[0] < 100 && (p[1] > 150 || p[2] > 150) ? 1 : 0;
      }
    }
    return n;
  };
  const fs::path picture = dir_ / "screen.ppm";
  const int before = testsrcPixels(AwaitScreen(Env(), picture, [](const kvtest::ScreenPicture&) { return true; }));

  FileMenuItem("v");
  ASSERT_TRUE(TypeIntoDialog("Video-Datei", clip.string())) << ReadFile(dir_ / "video.log");
  const int shown = testsrcPixels(AwaitScreen(Env(), picture, [&](const kvtest::ScreenPicture& shot) {
    return testsrcPixels(shot) > before + 3000;
  }));
  EXPECT_GT(shown, before + 3000) << ReadFile(dir_ / "video.log");

  // "]" steps the video five frames: testsrc's counter and gradient move, and so does the time.
  const kvtest::ScreenPicture still = AwaitScreen(Env(), picture, [](const kvtest::ScreenPicture&) { return true; });
  // Only inside the picture: the box of its testsrc-coloured pixels.
  int left = still.width, top = still.height, right = -1, bottom = -1;
  for (int y = 0; y < still.height; ++y) {
    for (int x = 0; x < still.width; ++x) {
      const unsigned char* p = still.Pixel(x, y);
      if (p[0] < 100 && (p[1] > 150 || p[2] > 150)) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  const auto changed = [&](const kvtest::ScreenPicture& shot) {
    int n = 0;
    if (shot.width != still.width || shot.height != still.height) return 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) n += shot.Rgb(x, y) != still.Rgb(x, y) ? 1 : 0;
    return n;
  };
  Capture(Env() + " xdotool key bracketright");
  EXPECT_GT(changed(AwaitScreen(Env(), picture, [&](const kvtest::ScreenPicture& shot) { return changed(shot) > 300; })),
            300)
      << ReadFile(dir_ / "video.log");

  // One step took the clip in: Undo takes the picture away, Redo brings it back.
  MenuPath("b", {"r"});
  // The menu's click brought the track view forward; Alt+6 brings the video view back.
  Capture(Env() + " xdotool key alt+6");
  const int undone = testsrcPixels(AwaitScreen(Env(), picture, [&](const kvtest::ScreenPicture& shot) {
    return testsrcPixels(shot) < before + 500;
  }));
  EXPECT_LT(undone, before + 500) << ReadFile(dir_ / "video.log");
  SaveProject(song);
  EXPECT_EQ(saved(), "0|0") << ReadFile(dir_ / "video.log");
  MenuPath("b", {"e"});
  Capture(Env() + " xdotool key alt+6");
  const int redone = testsrcPixels(AwaitScreen(Env(), picture, [&](const kvtest::ScreenPicture& shot) {
    return testsrcPixels(shot) > before + 3000;
  }));
  EXPECT_GT(redone, before + 3000) << ReadFile(dir_ / "video.log");
  // Saved, so that the program ends without asking.
  SaveProject(song);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "video.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "video.log"))) << ReadFile(dir_ / "video.log");
}

}  // namespace
}  // namespace kvprogram
