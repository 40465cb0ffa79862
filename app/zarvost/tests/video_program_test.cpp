// The whole program on a display of its own: Datei > Video-Datei... imports a two-second testsrc
// clip with its sound (an AVI, an MPEG), the video view opens and its picture shows testsrc's
// colours over the black background; "]" steps the picture, also in full screen, where Ctrl+Right
// steps it too and Ctrl+S saves, and which Esc or a click leaves; the time font dialog opens from
// the picture's menu, and the picture's menu opens again right after a dialog; one Undo takes the
// clip and the sound track back, Redo brings the picture back, and the picture's context menu
// deletes it. The video goes out as an AVI with the mixed sound, also through a compressor whose
// page sets its key frames and data rate, and the clip's properties, opened from the picture, move
// its start as one undoable step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "audio/engine/videoplayer.h"
#include "audio/mix/video/videoclip.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "testing/outsideprogram.h"

namespace kvprogram {
namespace {

// testsrc's green, blue and cyan fields: neither the black background nor the red read-out.
bool TestsrcColour(const unsigned char* p) { return p[0] < 100 && (p[1] > 150 || p[2] > 150); }
int TestsrcPixels(const kvtest::ScreenPicture& shot) {
  int n = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) n += TestsrcColour(shot.Pixel(x, y)) ? 1 : 0;
  return n;
}

class VideoProgramTest : public ProgramTest {
 protected:
  // A two-second testsrc clip of 160 x 120 with a 440 Hz sine, in the given codecs; `filter`
  // follows testsrc in its filter chain.
  fs::path MakeClip(const std::string& name, const std::string& codecs, const std::string& filter = "") {
    const fs::path clip = dir_ / name;
    EXPECT_EQ(kvtest::System("ffmpeg -nostdin -y -loglevel error -f lavfi -i " +
                             Quote("testsrc=duration=2:size=160x120:rate=25" + filter) +
                             " -f lavfi -i sine=frequency=440:duration=2:sample_rate=44100 " + codecs + " " +
                             Quote(clip.string())),
              0);
    return clip;
  }
  // The project opened in the program; the screen's testsrc pixels before any video.
  pid_t Open(const fs::path& song) {
    MakeEmptyProject(song, "videomaker.log");
    if (HasFatalFailure()) return 0;
    const pid_t pid = OpenProject(song, "video.log");
    // The screen stands once the project is open, its tool bars' pictures (which hold colours of
    // testsrc's too) drawn.
    before_ = TestsrcPixels(AwaitScreen(Env(), Picture(), [](const kvtest::ScreenPicture&) { return true; }));
    return pid;
  }
  // Datei > Video-Datei... with the clip; true once the screen shows its picture. Its V is the
  // print preview's too: the first V stops on it, Return chooses.
  bool ImportShows(const fs::path& clip) {
    FileMenuItem("v Return");
    if (!TypeIntoDialog("Video-Datei", clip.string())) return false;
    return Shown();
  }
  bool Shown() {
    return TestsrcPixels(AwaitScreen(Env(), Picture(), [&](const kvtest::ScreenPicture& shot) {
             return TestsrcPixels(shot) > before_ + 3000;
           })) > before_ + 3000;
  }
  bool Gone() {
    return TestsrcPixels(AwaitScreen(Env(), Picture(), [&](const kvtest::ScreenPicture& shot) {
             return TestsrcPixels(shot) < before_ + 500;
           })) < before_ + 500;
  }
  fs::path Picture() const { return dir_ / "screen.ppm"; }
  // Whether the window of the title (a pattern) left the screen within 20 seconds.
  bool Closed(const std::string& title) {
    const std::string command = Env() + " xdotool search --onlyvisible --name " + Quote(title) + " 2>/dev/null";
    for (int i = 0; i < 1000; ++i) {
      if (Capture(command).empty()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // A right click on the picture at (x, y); the item of `key` once the context menu is shown.
  // False when no menu came up.
  bool PictureMenuItem(int x, int y, const std::string& key) {
    auto list = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
    const std::string before = list();
    Capture(Env() + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    bool shown = false;
    for (int i = 0; i < 1500 && !(shown = list() != before); ++i) std::this_thread::sleep_for(20ms);
    Capture(Env() + " xdotool key " + key);
    return shown;
  }
  // "clips|audio tracks" of the saved project. Its sound track's clip is read by an engine
  // opened here, on the program's settings folder.
  std::string Saved(const fs::path& song) {
    InProcessEngine engine(dir_ / "config");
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
  }
  // The titles of the visible top windows other than the frame, sorted.
  std::string OtherWindows() {
    return Capture(Env() + " xdotool search --onlyvisible --maxdepth 1 --name . getwindowname %@ 2>/dev/null | "
                           "grep -v 'ZARVO Start' | sort || true");
  }
  void Exit(pid_t pid, const fs::path& song) {
    // Saved, so that the program ends without asking.
    SaveProject(song);
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "video.log");
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "video.log"))) << ReadFile(dir_ / "video.log");
  }

  int before_ = 0;
};

TEST_F(VideoProgramTest, AnAviFileImportsIntoTheVideoViewAsOneStepWithUndoAndRedo) {
  if (kvtest::XvfbServer::FindProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path clip = MakeClip("clip.avi", "-c:v mjpeg -c:a pcm_s16le");
  const fs::path song = dir_ / "video.kvp";
  const pid_t pid = Open(song);
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "video.log");
  const auto saved = [&] { return Saved(song); };

  ASSERT_TRUE(ImportShows(clip)) << ReadFile(dir_ / "video.log");

  // "]" steps the video five frames: testsrc's counter and gradient move, and so does the time.
  const kvtest::ScreenPicture still = AwaitScreen(Env(), Picture(), [](const kvtest::ScreenPicture&) { return true; });
  // Only inside the picture: the box of its testsrc-coloured pixels.
  int left = still.width, top = still.height, right = -1, bottom = -1;
  for (int y = 0; y < still.height; ++y) {
    for (int x = 0; x < still.width; ++x) {
      if (TestsrcColour(still.Pixel(x, y))) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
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
  EXPECT_GT(changed(AwaitScreen(Env(), Picture(), [&](const kvtest::ScreenPicture& shot) { return changed(shot) > 300; })),
            300)
      << ReadFile(dir_ / "video.log");

  // Anpassen > Vollbild: the picture fills the screen, and the keys reach the view there: "]"
  // steps it, Esc goes back to the original size.
  const int windowed = TestsrcPixels(still);
  const auto full = [&](const kvtest::ScreenPicture& shot) { return TestsrcPixels(shot) > 4 * windowed; };
  ASSERT_TRUE(PictureMenuItem((left + right) / 2, (top + bottom) / 2, "p v")) << ReadFile(dir_ / "video.log");
  const kvtest::ScreenPicture whole = AwaitScreen(Env(), Picture(), full);
  ASSERT_TRUE(full(whole)) << ReadFile(dir_ / "video.log");
  const auto moved = [&](const kvtest::ScreenPicture& from) {
    return [&from](const kvtest::ScreenPicture& shot) {
      int n = 0;
      if (shot.width != from.width || shot.height != from.height) return false;
      for (int y = 0; y < shot.height; y += 2)
        for (int x = 0; x < shot.width; x += 2) n += shot.Rgb(x, y) != from.Rgb(x, y) ? 1 : 0;
      return n > 2000;
    };
  };
  Capture(Env() + " xdotool key bracketright");
  EXPECT_TRUE(moved(whole)(AwaitScreen(Env(), Picture(), moved(whole)))) << ReadFile(dir_ / "video.log");
  // Ctrl+Right steps the frame skip as well (the saved now time below tells how far), and Ctrl+S
  // saves from full screen.
  const kvtest::ScreenPicture stepped = AwaitScreen(Env(), Picture(), [](const kvtest::ScreenPicture&) { return true; });
  Capture(Env() + " xdotool key ctrl+Right");
  EXPECT_TRUE(moved(stepped)(AwaitScreen(Env(), Picture(), moved(stepped)))) << ReadFile(dir_ / "video.log");
  {
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    Capture(Env() + " xdotool key ctrl+s");
    ASSERT_TRUE(AwaitWrite(song, written)) << "Ctrl+S in full screen saved nothing\n" << ReadFile(dir_ / "video.log");
  }
  Capture(Env() + " xdotool key Escape");
  const auto back = [&](const kvtest::ScreenPicture& shot) { return TestsrcPixels(shot) < 2 * windowed; };
  EXPECT_TRUE(back(AwaitScreen(Env(), Picture(), back))) << ReadFile(dir_ / "video.log");
  // A click on the full-screen picture (its monitor is the only one) goes back as well.
  ASSERT_TRUE(PictureMenuItem((left + right) / 2, (top + bottom) / 2, "p v")) << ReadFile(dir_ / "video.log");
  ASSERT_TRUE(full(AwaitScreen(Env(), Picture(), full))) << ReadFile(dir_ / "video.log");
  Capture(Env() + " xdotool click 1");
  EXPECT_TRUE(back(AwaitScreen(Env(), Picture(), back))) << ReadFile(dir_ / "video.log");
  // "S&chriftart..." opens the time font dialog; Esc leaves the read-out as it is.
  ASSERT_TRUE(PictureMenuItem((left + right) / 2, (top + bottom) / 2, "c")) << ReadFile(dir_ / "video.log");
  EXPECT_FALSE(SearchWindow("^Schriftart$", true).empty()) << ReadFile(dir_ / "video.log");
  Capture(Env() + " xdotool key Escape");
  EXPECT_TRUE(Closed("^Schriftart$")) << ReadFile(dir_ / "video.log");
  // Saved: the now time is fifteen frames (25 a second) on, five for each step.
  {
    InProcessEngine engine(dir_ / "config");
    LONGLONG now = -1;
    ReadProject(song, [&](CSeq* seq) {
      now = seq->GetTempoMap()->TicksToRefTime(seq->GetNow());
      if (auto* clips = dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(seq->m_pAudDoc))) clips->RemoveAllClips();
    });
    EXPECT_NEAR(static_cast<double>(now), 6'000'000.0, 100'000.0);
  }

  // Datei > "Video als AVI exportieren...": the file holds the pictures and the mixed sound.
  const fs::path avi = dir_ / "export.avi";
  FileMenuItem("a");
  ASSERT_TRUE(TypeIntoDialog("Video als AVI exportieren", avi.string())) << ReadFile(dir_ / "video.log");
  for (int i = 0; i < 3000 && !fs::exists(avi); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(avi)) << ReadFile(dir_ / "video.log");
  EXPECT_EQ(Capture("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + Quote(avi.string())),
            "video\naudio\n");
  const double seconds =
      std::atof(Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(avi.string())).c_str());
  EXPECT_NEAR(seconds, 2.0, 0.1);

  // The picture's context menu, "&Video-Eigenschaften...": the start typed as the second bar
  // puts the now time before the clip, so the picture goes; one Undo brings the clip back.
  Capture(Env() + " xdotool key alt+6");
  PictureMenuItem((left + right) / 2, (top + bottom) / 2, "v");
  ASSERT_FALSE(SearchWindow("Video-Eigenschaften$", true).empty()) << ReadFile(dir_ / "video.log");
  std::string erase = " xdotool key End";
  for (int i = 0; i < 12; ++i) erase += " BackSpace";
  Capture(Env() + erase);
  Capture(Env() + " xdotool type --delay 5 2:01:000");
  Capture(Env() + " xdotool key Return");
  EXPECT_TRUE(Closed("Video-Eigenschaften$")) << ReadFile(dir_ / "video.log");
  EXPECT_TRUE(Gone()) << ReadFile(dir_ / "video.log");
  // The closed sheet holds nothing back: the next right click opens the menu.
  EXPECT_TRUE(PictureMenuItem((left + right) / 2, (top + bottom) / 2, "Escape")) << ReadFile(dir_ / "video.log");
  MenuPath("b", {"r"});
  Capture(Env() + " xdotool key alt+6");
  EXPECT_TRUE(Shown()) << ReadFile(dir_ / "video.log");

  // One step took the clip in: Undo takes the picture away, Redo brings it back.
  MenuPath("b", {"r"});
  // The menu's click brought the track view forward; Alt+6 brings the video view back.
  Capture(Env() + " xdotool key alt+6");
  EXPECT_TRUE(Gone()) << ReadFile(dir_ / "video.log");
  SaveProject(song);
  EXPECT_EQ(saved(), "0|0") << ReadFile(dir_ / "video.log");
  MenuPath("b", {"s"});
  SaveProject(song);
  EXPECT_EQ(saved(), "1|1") << ReadFile(dir_ / "video.log");
  Capture(Env() + " xdotool key alt+6");
  EXPECT_TRUE(Shown()) << ReadFile(dir_ / "video.log");
  // The picture's context menu, "&Löschen": the clip goes.
  PictureMenuItem((left + right) / 2, (top + bottom) / 2, "l");
  EXPECT_TRUE(Gone()) << ReadFile(dir_ / "video.log");
  Exit(pid, song);
}

// The export's "&Eigensch..." opens the chosen compressor's page; its key frames and data rate go
// into the written video. The clip is noisy, so that the encoder can reach the rate.
TEST_F(VideoProgramTest, TheCompressorsPageSetsTheExportedKeyFramesAndDataRate) {
  if (kvtest::XvfbServer::FindProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path clip = MakeClip("noisy.avi", "-c:v mjpeg -q:v 2 -c:a pcm_s16le", ",noise=alls=30:allf=t");
  const fs::path song = dir_ / "pages.kvp";
  const pid_t pid = Open(song);
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "video.log");
  ASSERT_TRUE(ImportShows(clip)) << ReadFile(dir_ / "video.log");

  const fs::path avi = dir_ / "pages.avi";
  FileMenuItem("a");
  ASSERT_FALSE(SearchWindow("Video als AVI exportieren$", true).empty()) << ReadFile(dir_ / "video.log");
  Capture(Env() + " xdotool type --delay 5 " + Quote(avi.string()));
  // The codec list's last entry (after the standard codec the names are sorted): MPEG-4.
  Capture(Env() + " xdotool key alt+v End alt+e");
  ASSERT_FALSE(SearchWindow("^Kompression$", true).empty()) << ReadFile(dir_ / "video.log");
  std::string erase;
  for (int i = 0; i < 10; ++i) erase += " BackSpace";
  Capture(Env() + " xdotool key alt+k End" + erase + " type --delay 5 25");
  Capture(Env() + " xdotool key alt+d End" + erase + " type --delay 5 600");
  Capture(Env() + " xdotool key Return");
  EXPECT_TRUE(Closed("^Kompression$")) << ReadFile(dir_ / "video.log");
  // Back in the file name ("&Suchen in:" holds Alt+S), Return saves.
  Capture(Env() + " xdotool key alt+n Return");
  // Finished once ffprobe reads all 50 pictures.
  const std::string probe = "ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 " + Quote(avi.string());
  std::string packets;
  for (int i = 0; i < 600; ++i) {
    packets = fs::exists(avi) ? Capture(probe + " 2>/dev/null") : "";
    if (std::count(packets.begin(), packets.end(), '\n') >= 50) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(std::count(packets.begin(), packets.end(), '\n'), 50) << ReadFile(dir_ / "video.log");
  EXPECT_EQ(Capture("ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 " + Quote(avi.string())),
            "mpeg4\n");
  // A key frame every 25 pictures (the library's own would be every 12).
  EXPECT_EQ(std::count(packets.begin(), packets.end(), 'K'), 2) << packets;
  // 600 KBit/s: the rate control of a two-second clip overshoots some, but stays well apart from
  // the library's 200 (which gives under 400 here).
  const double rate = std::atof(
      Capture("ffprobe -v error -select_streams v -show_entries stream=bit_rate -of csv=p=0 " + Quote(avi.string())).c_str());
  EXPECT_GT(rate, 600'000.0);
  EXPECT_LT(rate, 1'200'000.0);
  Exit(pid, song);
}

TEST_F(VideoProgramTest, AnMpegFileImportsToo) {
  if (kvtest::XvfbServer::FindProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path clip = MakeClip("clip.mpg", "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg");
  const fs::path song = dir_ / "mpeg.kvp";
  const pid_t pid = Open(song);
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "video.log");
  EXPECT_TRUE(ImportShows(clip)) << ReadFile(dir_ / "video.log");
  Exit(pid, song);
}

// A project whose clip list names an AVI opens without a message; with the file gone it opens
// as well, and the next save holds no record of it.
TEST_F(VideoProgramTest, AProjectWhoseClipIsGoneOpensAndSavesWithoutIt) {
  if (kvtest::XvfbServer::FindProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path clip = MakeClip("gone.avi", "-c:v mjpeg -c:a pcm_s16le");
  const fs::path song = dir_ / "gone.kvp";
  pid_t pid = Open(song);
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "video.log");
  // The program's own windows beside its frame, as an empty project shows them.
  const std::string own = OtherWindows();
  ASSERT_TRUE(ImportShows(clip)) << ReadFile(dir_ / "video.log");
  Exit(pid, song);
  ASSERT_EQ(Saved(song), "1|1");

  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "clip present" : "clip removed");
    if (!present) {
      ASSERT_TRUE(fs::remove(clip));
    }
    pid = OpenProject(song, "video.log");
    ASSERT_NE(pid, 0) << ReadFile(dir_ / "video.log");
    // A box would have come up with the document.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(OtherWindows(), own) << ReadFile(dir_ / "video.log");
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    Capture(Env() + " xdotool mousemove 600 400 key ctrl+s");
    EXPECT_TRUE(AwaitWrite(song, written)) << ReadFile(dir_ / "video.log");
    // The sound track stays: the import wrote its sound into files of its own.
    EXPECT_EQ(Saved(song), present ? "1|1" : "0|1");
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "video.log");
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "video.log"))) << ReadFile(dir_ / "video.log");
  }
}

}  // namespace
}  // namespace kvprogram
