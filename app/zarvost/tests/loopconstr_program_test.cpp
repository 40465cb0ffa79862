// The whole program on a display of its own: a project of one sox-made audio clip, all of it
// selected, opens Ansicht > "Schlei&fen-Manager"; the loop manager shows the clip's waveform
// with its end line, dragging that line left shortens the clip as the saved project shows, and
// Bearbeiten > "&Rückgängig" gives the length back; its bars' fields and sliders show their tips.
// On a JACK server of the test's own, a tone selected in the workspace bar's loop explorer is heard
// until the explorer stops it, or until a file is dropped on the project's clips pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/jack_listener.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/tone_project.h"
#include "app/zarvost/tests/screen_picture.h"
#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "base/regkey.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "testing/xdndsource.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The columns of the screen that hold a black vertical line of at least `length` rows whose
// left neighbour is the wave's white ground: the loop manager's slip end lines. Each as x and
// the middle row of its run.
std::vector<std::pair<int, int>> EndLines(const Screen& s, int length) {
  std::vector<std::pair<int, int>> out;
  for (int x = 1; x < s.width; ++x) {
    int run = 0;
    for (int y = 0; y < s.height; ++y) {
      const bool line = s.At(x, y) == RGB(0, 0, 0) && s.At(x - 1, y) == RGB(255, 255, 255);
      run = line ? run + 1 : 0;
      if (run == length) out.emplace_back(x, y - length / 2);
    }
  }
  return out;
}

class LoopConstrProgramTest : public ToneProgramTest {
 protected:
  double ClipSeconds(const fs::path& song) {
    double seconds = -1;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(0);
      ASSERT_NE(track, nullptr);
      ASSERT_GE(track->GetStreams()->GetCount(), 1);
      CStream* clip = track->GetStreams()->GetItem(0);
      seconds = clip->GetEnd().GetSeconds() - clip->GetOffsetStart().GetSeconds();
    });
    return seconds;
  }
  // Opens a menu of the bar by keys only (a click would change the selection).
  void MenuKeys(const std::string& mnemonic, const std::string& key) {
    auto list = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
    const std::string before = list();
    Capture(Env() + " xdotool key alt+" + mnemonic);
    for (int i = 0; i < 1500 && list() == before; ++i) std::this_thread::sleep_for(20ms);
    Capture(Env() + " xdotool key " + key);
  }
};

TEST_F(LoopConstrProgramTest, TheLoopManagerShowsTheSelectedClipAndItsEndLineSlipsItWithUndo) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "loop.kvp";
  MakeToneProject(song, 2, {}, "Ton", true);
  if (HasFatalFailure()) return;
  const double before = ClipSeconds(song);
  ASSERT_NEAR(before, 2.0, 0.01);

  const pid_t pid = OpenProject(song, "loop.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "loop.log");
  const fs::path picture = dir_ / "loopconstr.ppm";
  const std::vector<std::pair<int, int>> earlier = EndLines(AwaitScreen(Env(), picture, [](const Screen&) { return true; }), 60);
  // Bearbeiten > Auswählen > Alles, then Ansicht > Schleifen-Manager.
  MenuPath("b", {"u", "a"});
  std::this_thread::sleep_for(300ms);
  MenuKeys("a", "f");
  std::pair<int, int> line{-1, -1};
  const Screen shown = AwaitScreen(Env(), picture, [&](const Screen& s) {
    for (const auto& l : EndLines(s, 60)) {
      if (std::find(earlier.begin(), earlier.end(), l) == earlier.end()) line = l;
    }
    return line.first >= 0;
  });
  ASSERT_GE(line.first, 0) << "no loop manager with the clip's end line\n" << ReadFile(dir_ / "loop.log");
  // Its waveform: the tone crosses the white ground left of the end line.
  int drawn = 0;
  for (int x = std::max(0, line.first - 200); x < line.first; ++x) {
    for (int y = line.second - 30; y < line.second + 30; ++y) {
      const COLORREF c = shown.At(x, y);
      drawn += c != RGB(255, 255, 255) && c != RGB(0, 0, 0) ? 1 : 0;
    }
  }
  EXPECT_GT(drawn, 200) << "no waveform left of the end line";

  // The end line 50 pixels left: a quarter of the clip at 400 samples a pixel is 45 pixels.
  const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  Capture(Env() + " xdotool mousemove " + at(line.first, line.second) + " mousedown 1 mousemove " + at(line.first - 10, line.second) +
          " sleep 0.1 mousemove " + at(line.first - 50, line.second) + " sleep 0.1 mouseup 1");
  AwaitScreen(Env(), picture, [&](const Screen& s) {
    for (const auto& l : EndLines(s, 60)) {
      if (l.first < line.first - 30) return true;
    }
    return false;
  });
  SaveProject(song);
  const double cut = ClipSeconds(song);
  EXPECT_LT(cut, before - 0.3) << ReadFile(dir_ / "loop.log");
  EXPECT_GT(cut, 1.0);

  MenuPath("b", {"r"});
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  EXPECT_NEAR(ClipSeconds(song), before, 1e-3) << "undo did not give the length back";

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "loop.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "loop.log"))) << ReadFile(dir_ / "loop.log");
}

// The loop explorer of the workspace bar on a JACK server of the test's own, heard by a JACK
// client of the test's on the program's main outputs: a sox-made tone selected in its list and
// "Audio wiedergeben" sounds through the open project's graph; "Wiedergabe stoppen" silences it.
class LoopAuditionProgramTest : public LoopConstrProgramTest {
 protected:
  unsigned Rate() const override { return 44100; }
  // The folder the explorer opens at, written before the program starts.
  void SetWaveFolder(const fs::path& folder) {
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    CRegKeyBase("Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\UserPaths", TRUE, HKEY_CURRENT_USER)
        .SetString("WavFileFolder", folder.string().c_str());
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
};

TEST_F(LoopAuditionProgramTest, AFileSelectedInTheExplorerIsHeardThroughTheProjectAndStops) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path waves = dir_ / "waves";
  fs::create_directories(waves);
  const std::string wave = (waves / "tone.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 '" + wave + "' synth 1 sine 440 vol 0.5 2>/dev/null"), 0);
  SetWaveFolder(waves);
  const fs::path song = dir_ / "audition.kvp";
  MakeEmptyProject(song, "auditionmaker.log");
  if (HasFatalFailure()) return;
  // Drops go ahead without the options page.
  SetAppValue("DragDrop", "AskEveryTime", 0);
  const pid_t pid = OpenProject(song, "audition.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "audition.log");
  const fs::path picture = dir_ / "audition.ppm";
  // The file list right of the folder tree shows the one file of the folder below its header.
  const auto listed = [](const Screen& s) {
    int dark = 0;
    for (int y = 88; y < 104; ++y)
      for (int x = 112; x < 170; ++x) dark += s.Rgb(x, y) < 0x404040 ? 1 : 0;
    return dark > 20;
  };
  ASSERT_TRUE(listed(AwaitScreen(Env(), picture, listed))) << "no file in the explorer's list\n" << ReadFile(dir_ / "audition.log");
  JackOutputListener listener("kvwave:out_1_L", "kvwave:out_1_R");
  ASSERT_TRUE(listener.Start(jackName_)) << "the test's JACK client found no server or outputs\n" << ReadFile(dir_ / "audition.log");
  EXPECT_LT(listener.Hear(), 1e-4f) << "sound before the audition";
  Capture(Env() + " xdotool mousemove 135 96 click 1");
  std::this_thread::sleep_for(300ms);
  // "Audio wiedergeben" on the explorer's tool bar: the tone at the file's level.
  Capture(Env() + " xdotool mousemove 105 56 click 1");
  const auto tone = listener.HearToneUntil([](const JackOutputListener::Tone& t) { return t.level > 0.1f; });
  ASSERT_GT(tone.level, 0.1f) << "the audition is not heard\n" << ReadFile(dir_ / "audition.log");
  EXPECT_NEAR(tone.hertz, 440.0, 2.0);
  EXPECT_NEAR(20 * std::log10(tone.level / 0.5f), 0.0, 1.0) << "heard at " << tone.level;
  // "Wiedergabe stoppen".
  Capture(Env() + " xdotool mousemove 128 56 click 1");
  const float first = listener.Hear();
  EXPECT_TRUE((first >= 0 && first < 1e-4f) || listener.Hear() < 1e-4f) << "the audition goes on after the stop";

  // Heard again, then a wave file dropped from another program on the project's clips pane: the
  // project tells the explorer before it imports the file, and the audition stops.
  Capture(Env() + " xdotool mousemove 105 56 click 1");
  ASSERT_GT(listener.HearToneUntil([](const JackOutputListener::Tone& t) { return t.level > 0.1f; }).level, 0.1f)
      << "the audition is not heard again\n" << ReadFile(dir_ / "audition.log");
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(kvtest::DropUri(xvfb_.Name(), static_cast<Window>(std::stoul(window)), 700, 400, "file://" + wave + "\r\n"))
      << "the drop was not taken";
  EXPECT_LT(listener.HearUntil([](float level) { return level >= 0 && level < 1e-4f; }), 1e-4f)
      << "the audition goes on after the drop\n" << ReadFile(dir_ / "audition.log");
  SaveProject(song);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "audition.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "audition.log"))) << ReadFile(dir_ / "audition.log");
}

TEST_F(LoopAuditionProgramTest, TheLoopManagersBarsMakeALoopChangeItWithUndoAndPreviewIt) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "groove.kvp";
  MakeToneProject(song, 1, {}, "Ton", true);
  if (HasFatalFailure()) return;
  const auto beats = [&] {
    int count = -1;
    SaveProject(song);
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(0);
      ASSERT_NE(track, nullptr);
      CStream* clip = track->GetStreams()->GetItem(0);
      count = clip->GetLoopRemix() != nullptr && clip->IsGrooveClip() ? static_cast<int>(clip->GetLoopRemix()->GetBeats()) : 0;
    });
    return count;
  };
  const pid_t pid = OpenProject(song, "groove.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "groove.log");
  const fs::path picture = dir_ / "groove.ppm";
  AwaitScreen(Env(), picture, [](const Screen&) { return true; });
  // The clip selected, Ansicht > Schleifen-Manager; its frame maximized by a double click on its
  // title and the workspace bar hidden (Ansicht > Schleifen-Explorer), so that both bars show
  // whole from the left end of the screen.
  MenuPath("b", {"u", "a"});
  std::this_thread::sleep_for(300ms);
  MenuKeys("a", "f");
  const auto titled = [](const Screen& s) { return s.Rgb(500, 78) == 0x000080; };
  ASSERT_TRUE(titled(AwaitScreen(Env(), picture, titled))) << "no loop manager\n" << ReadFile(dir_ / "groove.log");
  Capture(Env() + " xdotool mousemove 500 78 click --repeat 2 --delay 80 1");
  MenuKeys("a", "h");
  // The beats field's text, dark on white once the loop is on.
  const auto fieldOn = [](const Screen& s) {
    int dark = 0;
    for (int y = 47; y < 60; ++y)
      for (int x = 118; x < 146; ++x) dark += s.Rgb(x, y) < 0x404040 ? 1 : 0;
    return dark > 5;
  };
  // Both bars whole and the clip's wave at the screen's left end (the workspace bar gone).
  const auto laidOut = [](const Screen& s) {
    const unsigned wave = s.Rgb(60, 400);
    return s.Rgb(738, 55) != s.Rgb(738, 30) && (wave >> 16) < 0x90 && (wave & 0xFF) > 0xA0;
  };
  ASSERT_TRUE(laidOut(AwaitScreen(Env(), picture, laidOut))) << "the bars do not show whole\n" << ReadFile(dir_ / "groove.log");
  EXPECT_FALSE(fieldOn(AwaitScreen(Env(), picture, [&](const Screen& s) { return !fieldOn(s); })))
      << "the beats field is on before the loop";

  // "Schleife aktivieren": a loop of two beats with its grid markers, red triangles above the ruler.
  Capture(Env() + " xdotool mousemove 13 55 click 1");
  const auto markers = [](const Screen& s) {
    int red = 0;
    for (int y = 96; y < 115; ++y)
      for (int x = 0; x < 300; ++x) red += s.Rgb(x, y) >> 16 > 0xC0 && ((s.Rgb(x, y) >> 8) & 0xFF) < 0x40 ? 1 : 0;
    return red;
  };
  const Screen looped = AwaitScreen(Env(), picture, [&](const Screen& s) { return fieldOn(s) && markers(s) > 10; });
  EXPECT_TRUE(fieldOn(looped)) << "the beats field stays off";
  EXPECT_GT(markers(looped), 10) << "no markers in the pane's band";
  EXPECT_EQ(beats(), 2);

  // The pointer resting on a button, a field or a slider shows its tip.
  const auto tipAt = [&](int x, int y, const std::string& name) {
    Capture(Env() + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    std::string shown;
    for (int i = 0; i < 150 && (shown = CountWindows("--onlyvisible --name '" + name + "'")) != "1\n"; ++i) std::this_thread::sleep_for(20ms);
    return shown == "1\n";
  };
  const struct {
    int x, y;
    const char* name;
  } tips[] = {{12, 53, "^Schleife aktivieren$"}, {130, 53, "^Schl.*ge im Clip$"}, {588, 53, "^Grobe Tonh.*he$"}, {651, 53, "^Feinstimmung \\(Cent\\)$"},
              {200, 79, "^Automatische Vorgabe-Markierung$"}, {545, 79, "^.*bergangserkennung$"}};
  for (const auto& tip : tips) EXPECT_TRUE(tipAt(tip.x, tip.y, tip.name)) << "no tip " << tip.name << " at " << tip.x << "," << tip.y;

  // Four beats typed into the field and Return: one step, which Rückgängig takes back.
  Capture(Env() + " xdotool mousemove 128 53 click 1");
  Capture(Env() + " xdotool key End BackSpace BackSpace BackSpace type 4");
  Capture(Env() + " xdotool key Return");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(beats(), 4) << ReadFile(dir_ / "groove.log");
  MenuPath("b", {"r"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(beats(), 2) << "undo did not give the beats back";

  // "Schleife vorhören": the tone, on past the clip's own second; "Vorhören beenden" ends it.
  JackOutputListener listener("kvwave:out_1_L", "kvwave:out_1_R");
  ASSERT_TRUE(listener.Start(jackName_)) << "the test's JACK client found no server or outputs\n" << ReadFile(dir_ / "groove.log");
  Capture(Env() + " xdotool mousemove 738 55 click 1");
  const auto tone = listener.HearToneUntil([](const JackOutputListener::Tone& t) { return t.level > 0.1f; });
  ASSERT_GT(tone.level, 0.1f) << "the loop's preview is not heard\n" << ReadFile(dir_ / "groove.log");
  EXPECT_NEAR(tone.hertz, 440.0, 2.0);
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1200ms);
  const auto later = listener.HearTone();
  EXPECT_GT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_GT(later.level, 0.1f) << "the loop does not repeat past the clip's length";
  EXPECT_NEAR(later.hertz, 440.0, 2.0);
  Capture(Env() + " xdotool mousemove 715 55 click 1");
  EXPECT_LT(listener.HearUntil([](float level) { return level >= 0 && level < 1e-4f; }), 1e-4f) << "the preview goes on after its stop";

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "groove.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "groove.log"))) << ReadFile(dir_ / "groove.log");
}

}  // namespace
}  // namespace kvprogram
