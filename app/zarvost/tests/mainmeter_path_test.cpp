// The main strip's meter on the whole path: a sox tone at -6 dB on an audio track that plays to
// bus 0 on the engine's stepped WAV-file device puts the strip's peak on the meter's -6 dB mark.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/controls/meterctrl.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/zarvost/tests/audiopath_driver.h"
#include "audio/engine/audtransport.h"
#include "base/schedule.h"
#include "base/ui/uiservices.h"
#include "platform/ui/testing.h"
#include "testing/peers.h"
#include "views/console/consoleview.h"
#include "views/console/strips/mainstrip.h"

namespace {

namespace fs = std::filesystem;
using namespace kvpath;

// A console of the one main bus, without tracks or aux buses.
class MeterConsole final : public CKorvConsoleView {
 public:
  std::vector<TrackRow> GetTrackRows() override { return {}; }
  int GetAuxBusCount() override { return -1; }
  std::vector<CString> GetMainBuses() override { return {"Bus 1"}; }
  BOOL IsTransportPlaying() override { return FALSE; }
  void PostNcDestroy() override {}
};

// KV_PATH_STEP "mainmeter": KV_PATH_SOURCE at one second on the audio track, played to bus 0
// with the main strip's meter open; KV_PATH_OUT gets the played file.
TEST_F(AudioPathDriver, DISABLED_MainMeter) {
  ASSERT_EQ(Told("KV_PATH_STEP"), "mainmeter");
  ASSERT_NO_FATAL_FAILURE(Make(Told("KV_PATH_SOURCE")));
  CAudEngineDocument* audio = CAudEngineDocument::From(seq->m_pAudDoc);
  ASSERT_NE(audio, nullptr);
  if (audio->GetVirtualBusCount() == 0) audio->SetVirtualBusCount(1);

  kv::app::InstallUiServices();
  CreateAppPalette();
  CScheduleThread scheduler;
  CBaseConsoleView::SetSchedulerForTesting(&scheduler);
  CMainStrip::SetAudioFinderForTesting([audio](CKorvantaDoc*) { return audio; });
  HWND top = ::CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 700, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  {
    CKorvantaDoc project;
    MeterConsole view;
    project.AddView(&view);
    ASSERT_TRUE(view.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 650}, CWnd::FromHandle(top), 1));
    view.OnInitialUpdate();
    const CStripInfoList& strips = view.GetAllStrips();
    ASSERT_EQ(strips.size(), 1u);
    auto* strip = dynamic_cast<CMainStrip*>(strips.front()->strip);
    ASSERT_NE(strip, nullptr);
    auto* meter = dynamic_cast<CVerticalMeterCtrl*>(
        CWnd::FromHandlePermanent(strip->GetDlgItem(CBaseConsoleStrip::kMeter)->m_hWnd));
    ASSERT_NE(meter, nullptr);
    kv::ui::testing::PumpMessages();

    KVComPtr<IAudFilterGraph> graph = audio->GetFilterGraph();
    ASSERT_TRUE(graph);
    ASSERT_TRUE(CAudTransport::SetPlayDocument(audio, FALSE));
    ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
    // The strip takes the bus's meter from the engine as the console shows playback meters.
    strip->SetShowPlaybackMeters(1);
    ASSERT_TRUE(strip->HasMeterObject());
    ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
    // Half a second into the tone.
    srctest::StepUntil(graph.Get(), kAt + kRate / 2);
    strip->UpdateMeters();
    const CMeterCtrl::Shown shown = meter->GetShown();
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(shown.peakDb[c], -6.0f, 0.2f) << c;
      EXPECT_NEAR(shown.peak[c], meter->LevelToPixelNow(-6.0f), 1) << c << ": on the -6 dB mark";
    }
    ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
    ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
    strip->SetShowPlaybackMeters(0);
    project.RemoveView(&view);
    view.DestroyWindow();
  }
  ::DestroyWindow(top);
  CMainStrip::SetAudioFinderForTesting({});
  CBaseConsoleView::SetSchedulerForTesting(nullptr);
}

TEST(MainMeterPathTest, ASoxToneAtMinusSixDecibelsPutsTheMainStripsPeakOnItsMark) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path dir = fs::temp_directory_path() / ("kvmainmeter_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  const std::string tone = (dir / "t.wav").string();
  ASSERT_EQ(kvtest::Run("sox -n -r 44100 -c 2 '" + tone + "' synth 2 sine 1000 vol -6dB 2>/dev/null"), 0);
  const std::map<std::string, std::string> told{{"KV_PATH_STEP", "mainmeter"},
                                                {"KV_PATH_OUT", (dir / "out.wav").string()},
                                                {"KV_PATH_SOURCE", tone},
                                                {"KV_PATH_DATA", (dir / "data").string()},
                                                {"KV_UI_BACKEND", "headless"}};
  std::string said;
  EXPECT_EQ(RunDriver("AudioPathDriver.DISABLED_MainMeter", told, (dir / "driver.log").string(), &said), 0) << said;
  fs::remove_all(dir);
}

}  // namespace
