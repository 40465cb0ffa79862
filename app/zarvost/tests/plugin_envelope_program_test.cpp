// The whole program on a display of its own with a project whose audio track's insert holds the
// test delay (registered as "Test Delay"): a right click on the track's clip, "&Hüllkurven",
// "&Erzeugen", "Test Delay 1 ..." opens the picker titled "Test Delay 1"; checking "Time" and OK
// make the delay's envelope as one step, which the clips pane draws and Bearbeiten > "&Rückgängig"
// takes away; the same menu's "Lautstärke" does so for the track's volume. The project is made and
// read back by headless driver runs, whose engine hosts the delay on the stepped WAV-file device.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "app/selection/envelopemanager.h"
#include "app/shell/screencolor.h"
#include "app/shell/valuehelpers.h"
#include "app/zarvost/tests/audiopath_driver.h"
#include "app/zarvost/tests/noteclip.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "core/envconnection.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The colour of the clip's name, by which the test finds the clip.
constexpr COLORREF kClipColour = RGB(220, 60, 60);

// KV_PATH_STEP "delaymake": a project of one audio track (track 0) whose clip holds KV_PATH_SOURCE
// at 0, named in kClipColour, the track's insert holding the delay; saved as KV_PATH_PROJECT.
// "envelopes": the project loaded; KV_PATH_OUT gets a line for each envelope stream of track 0:
// "delay" when its parameter is a plug-in's of the delay's class, "gain" for the track's volume,
// else "other"; the parameter number and the number of events.
class PluginEnvelopeDriver : public kvpath::AudioPathDriver {};

TEST_F(PluginEnvelopeDriver, DISABLED_Step) {
  const std::string project = kvpath::Told("KV_PATH_PROJECT");
  if (kvpath::Told("KV_PATH_STEP") == "delaymake") {
    seq = kvtest::MakePlaySeq();
    ASSERT_NE(seq, nullptr);
    // 16 bits, which the program plays without a warning.
    ASSERT_TRUE(seq->m_pAudDoc->SetBitDepth(16, TRUE));
    CTrack* track = AddAudioTrack(kvpath::kTrack, kvpath::Told("KV_PATH_SOURCE"), 0);
    ASSERT_NE(track, nullptr);
    CStream* clip = track->GetStreams()->GetItem(0);
    clip->SetName("Welle");
    clip->SetColor(static_cast<int>(kClipColour));
    DOvChain* chain = kvpath::InsertChain(seq, true, kvpath::kTrack);
    ASSERT_NE(chain, nullptr);
    FxInfo info;
    info.clsid = CLSID_TestDelay;
    ASSERT_EQ(chain->Insert(0, &info), S_OK) << std::hex << _theAudHR;
    ASSERT_NO_FATAL_FAILURE(Save(project));
    return;
  }
  ASSERT_NO_FATAL_FAILURE(Load(project));
  CTrack* track = seq->GetTrack(kvpath::kTrack);
  ASSERT_NE(track, nullptr);
  std::ofstream out(kvpath::Told("KV_PATH_OUT"));
  for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
    CStream* stream = track->GetStreams()->GetItem(i);
    CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
    if (connection == nullptr) continue;
    GUID category = GUID_NULL, clsid = GUID_NULL, type = GUID_NULL;
    ULONG number = 0;
    connection->GetCategoryAttributes(&category, &clsid);
    connection->GetParameterAttributes(&type, &number);
    const char* kind = type == PARAMTYPE_PLUGIN && clsid == CLSID_TestDelay ? "delay" : type == kv::param::kGainA ? "gain" : "other";
    out << kind << ' ' << number << ' ' << stream->GetEventCount() << '\n';
  }
}

class PluginEnvelopeProgramTest : public ClipMenuProgramTest {
 protected:
  void SetUp() override {
    ClipMenuProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
    source_ = (dir_ / "source.wav").string();
    ASSERT_EQ(kvtest::Run("sox -q -n -r 48000 -b 16 -c 1 '" + source_ + "' synth 2 sine 440 vol 0.5 2>/dev/null"), 0);
    // The driver records into the audio folder the program uses by default, where it looks for
    // the project's files.
    audio_ = dir_ / "data" / "korvanta" / "Audio Data";
    fs::create_directories(audio_);
    picture_ = dir_ / "screen.ppm";
    // The program finds the media server and the delay in its own configuration.
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    ASSERT_EQ(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
    ASSERT_EQ(plugtest::CallExport(KV_DELAY_PLUGIN_PATH, "DllRegisterServer"), S_OK);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }

  // One driver run of `step` on the project; 0 when it passed.
  int Drive(const std::string& step, const std::string& out = "") {
    const std::string log = (dir_ / ("driver" + std::to_string(runs_++) + ".log")).string();
    std::string said;
    const int code = kvpath::RunDriver("PluginEnvelopeDriver.DISABLED_Step",
                                       {{"KV_PATH_STEP", step},
                                        {"KV_PATH_KIND", "fx"},
                                        {"KV_PATH_OUT", out.empty() ? (dir_ / "out.wav").string() : out},
                                        {"KV_PATH_PROJECT", song_.string()},
                                        {"KV_PATH_SOURCE", source_},
                                        {"KV_PATH_DATA", audio_.string()},
                                        {"KV_UI_BACKEND", "headless"}},
                                       log, &said);
    if (code != 0) ADD_FAILURE() << step << ":\n" << said;
    return code;
  }
  // The envelope lines the driver read from the saved project.
  std::string Envelopes() {
    const fs::path out = dir_ / "envelopes.txt";
    fs::remove(out);
    if (Drive("envelopes", out.string()) != 0) return "no read";
    return ReadFile(out);
  }
  // Pixels of the colour in the rectangle.
  static int Count(const Screen& s, COLORREF colour, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = std::max(top, 0); y <= bottom && y < s.height; ++y)
      for (int x = std::max(left, 0); x <= right && x < s.width; ++x) n += s.At(x, y) == colour ? 1 : 0;
    return n;
  }

  // The driver's project opened by the program, its track view maximised, where the clip is wide;
  // clip_ holds the clip's place and opened_ the screen then.
  void OpenWideClip() {
    song_ = dir_ / "delay.kvp";
    ASSERT_EQ(Drive("delaymake"), 0);
    ASSERT_EQ(Envelopes(), "");
    pid_ = OpenProject(song_, "delay.log");
    ASSERT_NE(pid_, 0) << ReadFile(dir_ / "delay.log");
    const auto wide = [&](const Screen& s) {
      clip_ = FindNamedClip(s, kClipColour);
      return clip_.right - clip_.left > 40;
    };
    const Screen first = AwaitScreen(Env(), picture_, [&](const Screen& s) { return FindNamedClip(s, kClipColour).nameY >= 0; });
    ASSERT_TRUE(MaximiseTrackView(first)) << "no track view caption\n" << ReadFile(dir_ / "delay.log");
    opened_ = AwaitScreen(Env(), picture_, wide);
    ASSERT_TRUE(wide(opened_)) << "no clip on the screen\n" << ReadFile(dir_ / "delay.log");
    ResetScreenColorsToDefaults();
  }
  // Pixels of the envelope colour along the track's row from the clip on: a track envelope runs
  // along the whole row.
  int Drawn(const Screen& s, COLORREF line) const {
    return Count(s, line, clip_.left, clip_.nameY - 2, s.width - 30, clip_.nameY + 20);
  }
  // The clip's menu walked from the right click on it, away from the fade handles in its corners.
  void CreateMenuKeys(const std::string& keys) {
    ContextMenuPath((clip_.left + clip_.right) / 2, clip_.nameY + 12, {"h", "e", keys});
  }
  // The new envelope's line on the screen, and the saved project's envelopes as `saved`.
  void LineShownAndSaved(COLORREF line, int before, const std::string& saved) {
    const Screen shown = AwaitScreen(Env(), picture_, [&](const Screen& s) { return Drawn(s, line) > before + 20; });
    EXPECT_GT(Drawn(shown, line), before + 20) << "no envelope line";
    SaveProject(song_);
    EXPECT_EQ(Envelopes(), saved);
  }
  // Bearbeiten, "&Rückgängig": the line goes from the screen and the envelope from the saved project.
  void UndoTakesAway(COLORREF line, int before) {
    MenuPath("b", {"r"});
    const Screen undone = AwaitScreen(Env(), picture_, [&](const Screen& s) { return Drawn(s, line) <= before; });
    EXPECT_LE(Drawn(undone, line), before) << "undo left the line";
    SaveProject(song_);
    EXPECT_EQ(Envelopes(), "") << "undo left the envelope";
  }
  void Exit() {
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid_, 30s), 0) << ReadFile(dir_ / "delay.log");
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "delay.log"))) << ReadFile(dir_ / "delay.log");
  }

  fs::path song_, audio_;
  fs::path picture_;
  pid_t pid_ = 0;
  NamedClip clip_;
  Screen opened_;
  std::string source_;
  int runs_ = 0;
};

// The track's "Lautstärke" item: the volume envelope's line along the track; undo takes it away.
TEST_F(PluginEnvelopeProgramTest, TheCreateMenusVolumeDrawsTheTracksGainEnvelopeThatUndoTakesBack) {
  ASSERT_NO_FATAL_FAILURE(OpenWideClip());
  const COLORREF line = CEnvelopeManager::GetEnvelopeColor(kv::param::kGainA, 0);
  const int before = Drawn(opened_, line);
  // The items by name: "Automatisierte Stummschaltung", four aux sends, "Lautstärke", "Pan".
  CreateMenuKeys("Down Down Down Down Down Return");
  // The mixer registers the track's volume for any parameter number, -1.
  LineShownAndSaved(line, before, "gain 4294967295 1\n");
  UndoTakesAway(line, before);
  Exit();
}

TEST_F(PluginEnvelopeProgramTest, ThePickerOfTheDelayMakesItsTimeEnvelopeThatUndoTakesBack) {
  ASSERT_NO_FATAL_FAILURE(OpenWideClip());
  // The third row's colour, which the picker gives its envelope.
  const COLORREF line = CEnvelopeManager::GetEnvelopeColor(PARAMTYPE_PLUGIN, 2);
  const int before = Drawn(opened_, line);
  // The plug-in's item is the last of the create menu.
  CreateMenuKeys("Up Return");
  ASSERT_FALSE(AwaitDialog("Test Delay 1").empty()) << "no picker\n" << ReadFile(dir_ / "delay.log");
  // The rows come by name: "Feedback", "Mix", "Time". The last checked; OK.
  Capture(Env() + " xdotool key Down Down Down space Return");
  ASSERT_TRUE(AwaitGone("Test Delay 1"));
  LineShownAndSaved(line, before, "delay 0 1\n");
  UndoTakesAway(line, before);
  Exit();
}

}  // namespace
}  // namespace kvprogram
