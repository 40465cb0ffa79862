// The whole program on a display of its own: a wave file dropped from another X program onto an
// empty project's clips pane becomes an audio track, which Projekt, "Audio-Datei exportieren..."
// mixes into a file. Then, row by row, the track strip's mute and solo buttons are clicked and the
// project exported again: what the export writes is what is heard, the mix of the first export
// while the track plays, the warning that there is nothing to mix while it is muted.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/zarvost/tests/clips_socket.h"
#include "app/zarvost/tests/drop_program.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "audio/base/tests/wave_test_util.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The faces of an idle strip button, plain and tinted as the current track's (0xRRGGBB).
constexpr unsigned kButtonFace = 0xD4D0C8, kCurrentFace = 0xE2E0B0;

bool IsFace(unsigned c) { return c == kButtonFace || c == kCurrentFace; }

// The first strip header whose mute, solo and record buttons show an idle face: a point on its
// mute button's face, left of the letter; {-1, -1} if none. The solo button is 16 pixels right.
std::pair<int, int> MuteButton(const Screen& s) {
  int run = 0;
  for (int y = 0; y < s.height; ++y) {
    int at = -1;
    for (int x = 300; x + 32 < std::min(s.width, 480) && at < 0; ++x)
      if (IsFace(s.Rgb(x, y)) && IsFace(s.Rgb(x + 16, y)) && IsFace(s.Rgb(x + 32, y))) at = x;
    run = at >= 0 ? run + 1 : 0;
    if (run == 3) return {at + 1, y - 1};
  }
  return {-1, -1};
}

class ExportMuteProgramTest : public DropProgramTest {
 protected:
  unsigned Rate() const override { return 44100; }

  // The samples of a written wave file, interleaved; empty when it cannot be read.
  static std::vector<short> Samples(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.string().c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    if (sf_read_short(f, samples.data(), static_cast<sf_count_t>(samples.size())) != static_cast<sf_count_t>(samples.size()))
      samples.clear();
    sf_close(f);
    return samples;
  }

  // The program's message box once shown, else empty after 20 seconds.
  std::string AwaitBox() {
    std::string box;
    for (int i = 0; i < 1000 && box.empty(); ++i) {
      box = Capture(Env() + " xdotool search --onlyvisible --class '^#32770$' | head -n 1");
      while (!box.empty() && box.back() == '\n') box.pop_back();
      if (!box.empty() && WindowName(box) != "ZARVO Start") box.clear();
      if (box.empty()) std::this_thread::sleep_for(20ms);
    }
    return box;
  }

  // Projekt, "Audio-Datei exportieren...": with sound, the name typed into the export dialog and
  // Return, true once the dialog has gone and the file stands. Without, the warning that there is
  // nothing to mix is answered, true once it and the dialog have gone and nothing was written.
  bool Export(const fs::path& file, bool sound) {
    MenuPath("p", {"x"});
    if (!sound) {
      const std::string box = AwaitBox();
      if (box.empty()) return false;
      Capture(Env() + " xdotool mousemove --window " + box + " 10 10 key Return");
      return AwaitGone("ZARVO Start") && AwaitGone("Audio exportieren") && !fs::exists(file);
    }
    const std::string dialog = AwaitDialog("Audio exportieren");
    if (dialog.empty()) return false;
    Capture(Env() + " xdotool windowfocus --sync " + dialog);
    Capture(Env() + " xdotool type --delay 10 " + Quote(file.string()));
    Capture(Env() + " xdotool key Return");
    if (!AwaitGone("Audio exportieren")) return false;
    for (int i = 0; i < 1500 && !fs::exists(file); ++i) std::this_thread::sleep_for(20ms);
    return fs::exists(file);
  }
};

TEST_F(ExportMuteProgramTest, TheExportMixesWhatTheStripsMuteAndSoloLetBeHeard) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "export.kvp";
  MakeEmptyProject(song, "maker.log");
  if (HasFatalFailure()) return;
  const fs::path tone = dir_ / "tone.wav";
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 " + Quote(tone.string()) + " synth 1 sine 440 vol 0.5 2>/dev/null"), 0);
  // Drops go ahead without the options page.
  SetAppValue("DragDrop", "AskEveryTime", 0);
  const pid_t pid = OpenProject(song, "export.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "export.log");

  // The file dropped on the clips pane's first row: the import makes the audio track.
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty());
  const std::string dump = DropAndAwait(window, 600, 106, {tone.string()}, 1, 1);
  ASSERT_EQ(kvtest::ClipsOnTrack(dump, 1), 1) << dump.substr(0, 300);
  const fs::path picture = dir_ / "export.ppm";
  std::pair<int, int> mute{-1, -1};
  AwaitScreen(Env(), picture, [&](const Screen& s) { return (mute = MuteButton(s)).first >= 0; });
  ASSERT_GE(mute.first, 0) << "no strip header";

  fs::create_directories(dir_ / "out");
  ASSERT_TRUE(Export(dir_ / "out" / "plain.wav", true)) << ReadFile(dir_ / "export.log");
  const std::vector<short> plain = Samples(dir_ / "out" / "plain.wav");
  ASSERT_GE(plain.size(), 2u * 44100u) << "a second of stereo";

  // Each row's clicks go on from where the rows above left the buttons: M and S are the strip's
  // mute and solo buttons, each click seen on the button before the next.
  const struct {
    const char* clicks;
    bool sound;
  } rows[] = {
      {"MMSS", true},  // nothing muted or soloed in the end
      {"M", false},    // muted
      {"S", false},    // muted and soloed
      {"M", true},     // soloed only
      {"S", true},
      {"SSMM", true},
  };
  int made = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("after ") + row.clicks + " (row " + std::to_string(made) + ")");
    for (const char* c = row.clicks; *c != '\0'; ++c) {
      const int x = mute.first + (*c == 'S' ? 16 : 0), y = mute.second;
      const Screen before = AwaitScreen(Env(), picture, [](const Screen&) { return true; });
      const unsigned face = before.Rgb(x, y);
      Capture(Env() + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
      const Screen after = AwaitScreen(Env(), picture, [&](const Screen& s) { return s.Rgb(x, y) != face; });
      ASSERT_NE(after.Rgb(x, y), face) << "the click on " << *c << " showed nothing";
    }
    const fs::path file = dir_ / "out" / ("mix" + std::to_string(made++) + ".wav");
    ASSERT_TRUE(Export(file, row.sound)) << ReadFile(dir_ / "export.log");
    if (row.sound) {
      EXPECT_EQ(Samples(file), plain) << "the exported mix is not the first one";
    }
  }

  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "export.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "export.log"))) << ReadFile(dir_ / "export.log");
}

}  // namespace
}  // namespace kvprogram
