#include "settings/options/audiooptions.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ui/uiservices.h"
#include "fake_audconfig.h"
#include "platform/ui/afxdlg.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "settings/options/audiopages.h"
#include "testing/tempdir.h"
#include "options_fixture.h"

namespace {

using kvtest::FakeAudConfig;
using kvtest::ModalScript;

TEST(LatencySliderTest, FirstHalfInMillisecondsSecondHalfSpreadsTheRest) {
  struct Case {
    int position, latency;
  } cases[] = {{0, 5}, {99, 104}, {100, 105}, {200, 350}};
  for (const Case& c : cases) {
    EXPECT_EQ(kv::settings::LatencyFromSlider(c.position, 5, 350), c.latency) << c.position;
    EXPECT_EQ(kv::settings::LatencySliderPosition(c.latency, 5, 350), c.position) << c.latency;
  }
  EXPECT_EQ(kv::settings::LatencySliderPosition(150, 5, 350), 118);
  EXPECT_EQ(kv::settings::LatencySliderPosition(5000, 5, 350), 200);
  // A range that ends at the first half's end: no division by an empty second half.
  EXPECT_EQ(kv::settings::LatencySliderPosition(120, 5, 105), 100);
  EXPECT_EQ(kv::settings::LatencyFromSlider(150, 5, 105), 105);
}

class AudioOptionsTest : public kvtest::OptionsSheetTest {
 protected:
  void SetUp() override {
    OptionsSheetTest::SetUp();
    kv::settings::ResetAudioRememberedPageForTesting();
    CAudCfgDeviceProfilesPropPage::RememberedProfile() = 0;
    FakeAudConfig::Profile first, second;
    first.name = "Karte A";
    first.interleave = 1;
    first.sizes[FakeAudConfig::Cell(2, 16, TRUE)] = 256;
    second.name = "Karte B";
    audio_.profiles = {first, second};
    audio_.dataDir = config_.Path();
    audio_.pictureDir = config_.Path();
    kv::settings::InstallAudioOptionsEngine({[this]() -> IAudConfig* {
                                               audio_.AddRef();
                                               return &audio_;
                                             },
                                             [this] { return hardware_ ? TRUE : FALSE; }});
    kv::settings::InstallAudioOptionsHost({[this] { ++suspended_; }, [this] { ++resumed_; }});
  }
  void TearDown() override {
    kv::settings::InstallAudioOptionsEngine({});
    kv::settings::InstallAudioOptionsHost({});
    EXPECT_EQ(audio_.refs, 0);
    OptionsSheetTest::TearDown();
  }
  static std::vector<std::string> Items(HWND page, int id, bool combo) {
    std::vector<std::string> items;
    const LRESULT n = ::SendDlgItemMessageA(page, id, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char text[256] = {};
      ::SendDlgItemMessageA(page, id, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  // Selects an entry of a combo box as the user would.
  static void Choose(HWND page, int id, int index) {
    ::SendDlgItemMessageA(page, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
  }
  static void Toggle(HWND page, int list, int index) {
    const LRESULT on = ::SendDlgItemMessageA(page, list, LB_GETSEL, static_cast<WPARAM>(index), 0);
    ::SendDlgItemMessageA(page, list, LB_SETSEL, on > 0 ? FALSE : TRUE, index);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(list, LBN_SELCHANGE), reinterpret_cast<LPARAM>(::GetDlgItem(page, list)));
  }
  bool Called(const char* name) const { return std::find(audio_.calls.begin(), audio_.calls.end(), name) != audio_.calls.end(); }
  HRESULT Run(std::vector<std::function<void(HWND)>> steps, int startPage = -1) {
    ModalScript script(std::move(steps));
    return ShowAudioOptions(startPage);
  }
  bool RestartShown() const {
    return std::any_of(service_.texts.begin(), service_.texts.end(),
                       [](const std::string& t) { return t.find("nächsten Start") != std::string::npos; });
  }

  FakeAudConfig audio_;
  bool hardware_ = true;
  int suspended_ = 0, resumed_ = 0;
};

TEST_F(AudioOptionsTest, WithoutEngineConfigurationTheSheetFails) {
  kv::settings::InstallAudioOptionsEngine({[] { return static_cast<IAudConfig*>(nullptr); }, nullptr});
  EXPECT_EQ(ShowAudioOptions(-1), E_FAIL);
  EXPECT_EQ(suspended_, 0);
}

// The general page lists the rates below 96000, numbers the devices and shows the buffer times of
// the master's DMA size; OK without changes writes 16-bit depths and saves once.
TEST_F(AudioOptionsTest, GeneralPageShowsLatencyAndWritesSixteenBits) {
  std::vector<std::string> rates, masters, records, tabs;
  std::string bufferTime, effective;
  const HRESULT result = Run({[&](HWND sheet) {
    HWND page = Page(sheet);
    rates = Items(page, 1015, true);
    masters = Items(page, 1014, true);
    records = Items(page, 1016, true);
    bufferTime = Text(page, 1071);
    effective = Text(page, 1070);
    tabs = Tabs(sheet);
    Ok(sheet);
  }});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(tabs, (std::vector<std::string>{"Allgemein", "Erweitert", "Input-Monitoring", "Treiber", "Treiberprofile"}));
  EXPECT_EQ(rates, (std::vector<std::string>{"11025 Hz", "22050 Hz", "44100 Hz", "48000 Hz"}));
  EXPECT_EQ(masters, (std::vector<std::string>{"--- Kein ---", "1: Out A", "2: Out B"}));
  EXPECT_EQ(records, (std::vector<std::string>{"1: In A", "2: In B"}));
  EXPECT_EQ(bufferTime, "5.8 msec");
  EXPECT_EQ(effective, "17.4 msec");
  EXPECT_EQ(audio_.bitsPerSample, 16);
  EXPECT_EQ(audio_.fileBitDepth, 16);
  EXPECT_EQ(audio_.saves, 1);
  EXPECT_EQ(audio_.latency, 10);
  EXPECT_FALSE(RestartShown());
  EXPECT_EQ(suspended_, 1);
  EXPECT_EQ(resumed_, 1);
}

// Opened without a playback master the latency controls are off and neither buffer count nor
// latency is written, even when a master is chosen before OK.
TEST_F(AudioOptionsTest, NoPlaybackMasterWritesNoLatency) {
  audio_.driverId = -1;
  bool sliderOn = true, labelOn = true, countOn = true;
  EXPECT_EQ(Run({[&](HWND sheet) {
              HWND page = Page(sheet);
              sliderOn = Enabled(page, 1068);
              labelOn = Enabled(page, 1075);
              countOn = Enabled(page, 1077);
              Choose(page, 1014, 1);
              Ok(sheet);
            }}),
            0);
  EXPECT_FALSE(sliderOn || labelOn || countOn);
  EXPECT_FALSE(Called("BufferCount"));
  EXPECT_FALSE(Called("LatencyMsec"));
  EXPECT_EQ(audio_.driverId, 0);
}

// OK keeps a latency nobody touched, however often: the slider's second half is coarser than a
// millisecond. A slider the user moves is read.
TEST_F(AudioOptionsTest, OkLeavesAnUntouchedLatencyAndWritesAMovedSlider) {
  const int edges[] = {audio_.latencyMin, audio_.latencyMin + 99, audio_.latencyMin + 100, audio_.latencyMin + 101,
                       150, audio_.latencyMax - 1, audio_.latencyMax};
  for (int latency = audio_.latencyMin; latency <= audio_.latencyMax; ++latency) {
    audio_.latency = latency;
    const int runs = std::find(std::begin(edges), std::end(edges), latency) != std::end(edges) ? 10 : 1;
    for (int run = 0; run < runs; ++run) ASSERT_EQ(Run({[&](HWND sheet) { Ok(sheet); }}), 0);
    EXPECT_EQ(audio_.latency, latency);
  }
  audio_.latency = 150;
  EXPECT_EQ(Run({[&](HWND sheet) {
              HWND page = Page(sheet);
              ::SendDlgItemMessageA(page, 1068, TBM_SETPOS, TRUE, 150);
              ::SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 150),
                             reinterpret_cast<LPARAM>(::GetDlgItem(page, 1068)));
              Ok(sheet);
            }}),
            0);
  EXPECT_EQ(audio_.latency, kv::settings::LatencyFromSlider(150, audio_.latencyMin, audio_.latencyMax));
}

// Another playback master keeps the latency where its range allows and brings it into the range
// where not.
TEST_F(AudioOptionsTest, AnotherMasterKeepsTheLatencyWithinItsRange) {
  struct Case {
    int latency, minimum, maximum, written;
  };
  const Case cases[] = {{150, 5, 350, 150}, {150, 5, 200, 150}, {300, 5, 200, 200}, {8, 10, 350, 10}};
  for (const Case& c : cases) {
    audio_.latencyMin = 5;
    audio_.latencyMax = 350;
    audio_.latency = c.latency;
    EXPECT_EQ(Run({[&](HWND sheet) {
                audio_.latencyMin = c.minimum;
                audio_.latencyMax = c.maximum;
                Choose(Page(sheet), 1014, 2);
                Ok(sheet);
              }}),
              0);
    EXPECT_EQ(audio_.driverId, 1);
    EXPECT_EQ(audio_.latency, c.written) << c.latency << " in " << c.minimum << ".." << c.maximum;
  }
}

// More aux buses need a restart; another sample rate does not.
TEST_F(AudioOptionsTest, AuxBusChangeRaisesRestartSampleRateDoesNot) {
  EXPECT_EQ(Run({[&](HWND sheet) {
              Choose(Page(sheet), 1015, 3);
              Ok(sheet);
            }}),
            0);
  EXPECT_EQ(audio_.sampleRate, 48000);
  EXPECT_FALSE(RestartShown());
  EXPECT_EQ(Run({[&](HWND sheet) {
              ::SetDlgItemTextA(Page(sheet), 1049, "4");
              Ok(sheet);
            }}),
            0);
  EXPECT_EQ(audio_.auxBusses, 4);
  EXPECT_TRUE(RestartShown());
}

TEST_F(AudioOptionsTest, WithoutHardwareEveryOkTellsOfTheRestart) {
  hardware_ = false;
  for (int run = 0; run < 2; ++run) {
    service_.texts.clear();
    EXPECT_EQ(Run({[&](HWND sheet) { Ok(sheet); }}), 0);
    EXPECT_TRUE(RestartShown()) << run;
  }
}

TEST_F(AudioOptionsTest, CancelWritesNothing) {
  EXPECT_EQ(Run({[&](HWND sheet) {
              ::SetDlgItemTextA(Page(sheet), 1049, "7");
              Cancel(sheet);
            }}),
            1);
  EXPECT_TRUE(audio_.calls.empty());
  EXPECT_EQ(audio_.saves, 0);
  EXPECT_EQ(resumed_, 1);
}

// Device names: numbered on "Treiber", plain on "Input-Monitoring".
TEST_F(AudioOptionsTest, DriverListsNumberTheDevicesMonitoringDoesNot) {
  std::vector<std::string> records, playback, monitored;
  Run({[&](HWND sheet) {
    monitored = Items(Show(sheet, 2), 1057, false);
    HWND drivers = Show(sheet, 3);
    records = Items(drivers, 1057, false);
    playback = Items(drivers, 1058, false);
    Toggle(Show(sheet, 2), 1057, 1);
    Ok(sheet);
  }});
  EXPECT_EQ(monitored, (std::vector<std::string>{"In A", "In B"}));
  EXPECT_EQ(records, (std::vector<std::string>{"1: In A", "2: In B"}));
  EXPECT_EQ(playback, (std::vector<std::string>{"1: Out A", "2: Out B"}));
  EXPECT_TRUE(audio_.monitor[1]);
  EXPECT_FALSE(audio_.monitor[0]);
}

// Every playback device off: no playback master; a record master beyond the enabled devices
// becomes the first; a device change tells of the restart.
TEST_F(AudioOptionsTest, MastersFollowTheEnabledDevices) {
  audio_.inputNames.push_back("In C");
  audio_.inputEnabled[2] = TRUE;
  audio_.inputPorts.push_back(2);
  audio_.waveInId = 2;
  EXPECT_EQ(Run({[&](HWND sheet) {
              HWND drivers = Show(sheet, 3);
              Toggle(drivers, 1057, 2);
              Toggle(drivers, 1058, 0);
              Toggle(drivers, 1058, 1);
              Ok(sheet);
            }},
                3),
            0);
  EXPECT_EQ(audio_.driverId, -1);
  EXPECT_EQ(audio_.waveInId, 0);
  EXPECT_FALSE(audio_.outputEnabled[0] || audio_.outputEnabled[1]);
  EXPECT_TRUE(RestartShown());
}

// Switching profiles writes the edits of the one left at once, even when the sheet is then
// cancelled; the accelerated path is never offered.
TEST_F(AudioOptionsTest, ProfileSwitchWritesTheProfileLeft) {
  bool accelerated = true;
  std::vector<std::string> profiles;
  EXPECT_EQ(Run({[&](HWND sheet) {
              HWND page = Show(sheet, 4);
              profiles = Items(page, 1014, true);
              accelerated = Enabled(page, 1003);
              ::SetDlgItemTextA(page, 1071, "512");
              Choose(page, 1014, 1);
              Cancel(sheet);
            }}),
            1);
  EXPECT_EQ(profiles, (std::vector<std::string>{"Karte A", "Karte B"}));
  EXPECT_FALSE(accelerated);
  EXPECT_EQ(audio_.profiles[0].sizes[FakeAudConfig::Cell(0, 16, TRUE)], 512);
  EXPECT_EQ(CAudCfgDeviceProfilesPropPage::RememberedProfile(), 1);
}

// Unchecking mono access writes interleave 2 and tells of the restart; a DMA size of 3 keeps the
// page open.
TEST_F(AudioOptionsTest, MonoAccessAndDmaSizes) {
  int activeAfterThree = -1;
  EXPECT_EQ(Run({[&](HWND sheet) {
              HWND page = Show(sheet, 4);
              ::SetDlgItemTextA(page, 1073, "3");
              Ok(sheet);
              activeAfterThree = Sheet(sheet)->GetActiveIndex();
              ::SetDlgItemTextA(page, 1073, "64");
              Click(page, 1453);
              Ok(sheet);
            }}),
            0);
  EXPECT_EQ(activeAfterThree, 4);
  EXPECT_EQ(audio_.profiles[0].interleave, 2);
  EXPECT_EQ(audio_.profiles[0].sizes[FakeAudConfig::Cell(1, 16, TRUE)], 64);
  EXPECT_TRUE(RestartShown());
}

// A page whose apply step fails opens the sheet again on it; the profiler applies, runs and
// reopens on the same page objects.
TEST_F(AudioOptionsTest, FailedApplyAndProfilerReopenTheSheet) {
  int reopened = -1;
  EXPECT_EQ(Run({[&](HWND sheet) {
                   ::SetDlgItemTextA(Show(sheet, 1), 1008, "5000");
                   Ok(sheet);
                 },
                 [&](HWND sheet) {
                   reopened = Sheet(sheet)->GetActiveIndex();
                   ::SetDlgItemTextA(Page(sheet), 1008, "128");
                   Ok(sheet);
                 }}),
            0);
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(audio_.diskBufSize, 128);

  std::string auxShown;
  EXPECT_EQ(Run({[&](HWND sheet) {
                   HWND page = Show(sheet, 0);
                   ::SetDlgItemTextA(page, 1049, "6");
                   Click(page, 1023);
                 },
                 [&](HWND sheet) {
                   reopened = Sheet(sheet)->GetActiveIndex();
                   auxShown = Text(Page(sheet), 1049);
                   Ok(sheet);
                 }}),
            0);
  EXPECT_EQ(audio_.profilerRuns, 1);
  EXPECT_EQ(reopened, 0);
  EXPECT_EQ(auxShown, "6");
  EXPECT_EQ(audio_.auxBusses, 6);
}

// The advanced page offers a missing data folder for creation before it can be left; the wave
// interface switch goes into the machine's "Core" and needs a restart.
TEST_F(AudioOptionsTest, AdvancedPageCreatesFoldersAndStoresTheCore) {
  const std::string missing = config_.Path() + "/audio/data";
  int activeAfterNo = -1;
  service_.answers = {IDNO, IDYES};
  EXPECT_EQ(Run({[&](HWND sheet) {
              HWND page = Show(sheet, 1);
              ::SetDlgItemTextA(page, 1018, missing.c_str());
              Click(page, 1064);
              Click(page, 2010);
              Ok(sheet);
              activeAfterNo = Sheet(sheet)->GetActiveIndex();
              Ok(sheet);
            }}),
            0);
  EXPECT_EQ(activeAfterNo, 1);
  EXPECT_TRUE(std::filesystem::is_directory(missing));
  EXPECT_EQ(audio_.dataDir, missing);
  EXPECT_EQ(CAppRegKey("", FALSE, -1).GetDword("Core", 7), 32u);
  EXPECT_EQ(CAppRegKey("", FALSE).GetDword("ReleaseWaveForOtherApps", 7), 0u);
  EXPECT_TRUE(RestartShown());
}

}  // namespace
