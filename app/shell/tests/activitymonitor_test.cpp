// The MIDI activity icon: what the engine reports reaches the tray icon, states it does not know
// leave the icon alone, the setting decides the start and the command keeps the choice.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/shell/activitymonitor.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"

namespace {

constexpr const char* kKey = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\MIDI Activity Monitor";

class ActivityMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir.Path());
    kv::registry::ReloadForTesting();
    ActivityMonitorHooks hooks;
    hooks.activityState = [this](int residue) {
      lastResidue = residue;
      ++polls;
      return state.load();
    };
    SetActivityMonitorHooks(hooks);
  }
  void TearDown() override {
    ExitActivityMonitor();
    SetActivityMonitorHooks({});
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      kv::ui::testing::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kv::ui::testing::PumpMessages();
    return true;
  }
  // The worker has asked the engine `n` more times (and whatever it posted was delivered).
  void WaitPolls(int n) {
    const int until = polls.load() + n;
    ASSERT_TRUE(PumpUntil([&] { return polls.load() >= until; }));
  }
  void SetSetting(const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  DWORD Setting(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 99;
    DWORD value = 99, size = sizeof value;
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
  }
  static std::vector<kv::ui::TrayIconInfo> OurIcons() {
    std::vector<kv::ui::TrayIconInfo> out;
    for (const auto& i : kv::ui::TrayIcons())
      if (i.tip == "Aktivität der MIDI-Ein-/Ausgabe") out.push_back(i);
    return out;
  }

  kvtest::TempDir dir;
  std::atomic<int> state{0};
  std::atomic<int> polls{0};
  std::atomic<int> lastResidue{0};
};

TEST_F(ActivityMonitorTest, IconFollowsTheEnginesStates) {
  ASSERT_TRUE(StartActivityMonitor());
  ASSERT_EQ(OurIcons().size(), 1u);
  EXPECT_EQ(ShownActivityState(), 0);
  const HICON idle = OurIcons()[0].icon;
  ASSERT_NE(idle, nullptr);
  std::vector<HICON> seen{idle};
  for (int s : {1, 2, 3, 0}) {
    state = s;
    ASSERT_TRUE(PumpUntil([&] { return ShownActivityState() == s; })) << s;
    ASSERT_EQ(OurIcons().size(), 1u);
    if (s != 0) EXPECT_EQ(std::find(seen.begin(), seen.end(), OurIcons()[0].icon), seen.end()) << s;
    seen.push_back(OurIcons()[0].icon);
  }
  EXPECT_EQ(OurIcons()[0].icon, idle);
  // 4 and above are no states of the icon: it keeps showing the last one.
  state = 2;
  ASSERT_TRUE(PumpUntil([&] { return ShownActivityState() == 2; }));
  const HICON out = OurIcons()[0].icon;
  for (int s : {4, 7, 0xFFFF}) {
    state = s;
    WaitPolls(5);
    EXPECT_EQ(ShownActivityState(), 2) << s;
    EXPECT_EQ(OurIcons()[0].icon, out) << s;
  }
  // Only the low 16 bits of the answer count.
  state = 0x10001;
  ASSERT_TRUE(PumpUntil([&] { return ShownActivityState() == 1; }));
  EXPECT_EQ(lastResidue.load(), 200);  // the default residue
}

TEST_F(ActivityMonitorTest, StoppingJoinsTheThreadAndRemovesTheIcon) {
  ASSERT_TRUE(StartActivityMonitor());
  EXPECT_TRUE(StartActivityMonitor());  // already running: one icon, one thread
  EXPECT_EQ(OurIcons().size(), 1u);
  WaitPolls(2);
  state = 3;  // a change may be queued for the icon while it stops
  StopActivityMonitor();
  const int after = polls.load();
  EXPECT_FALSE(IsActivityMonitorRunning());
  EXPECT_TRUE(OurIcons().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(polls.load(), after) << "the worker still polls";
  EXPECT_TRUE(OurIcons().empty());
  EXPECT_EQ(ShownActivityState(), -1);
}

TEST_F(ActivityMonitorTest, SettingDecidesTheStartAndTheCommandKeepsTheChoice) {
  SetSetting("Enabled", 0);
  StartActivityMonitorAtStartup();
  EXPECT_FALSE(IsActivityMonitorRunning());
  EXPECT_TRUE(OurIcons().empty());

  ToggleMidiActivityMonitor();
  EXPECT_TRUE(IsActivityMonitorRunning());
  EXPECT_EQ(OurIcons().size(), 1u);
  EXPECT_EQ(Setting("Enabled"), 1u);

  ToggleMidiActivityMonitor();
  EXPECT_FALSE(IsActivityMonitorRunning());
  EXPECT_TRUE(OurIcons().empty());
  EXPECT_EQ(Setting("Enabled"), 0u);

  // Enabled (missing means enabled) with a residue of its own, handed to every poll.
  SetSetting("Enabled", 1);
  SetSetting("Residue", 350);
  StartActivityMonitorAtStartup();
  ASSERT_TRUE(IsActivityMonitorRunning());
  WaitPolls(2);
  EXPECT_EQ(lastResidue.load(), 350);
}

TEST_F(ActivityMonitorTest, DrawnPicturesStandInForMissingResources) {
  ActivityMonitorHooks hooks;
  hooks.activityState = [](int) { return 0; };
  int asked = 0;
  hooks.loadIcon = [&asked](int) -> HICON {
    ++asked;
    return nullptr;
  };
  SetActivityMonitorHooks(hooks);
  ASSERT_TRUE(StartActivityMonitor());
  EXPECT_EQ(asked, 4);
  ASSERT_EQ(OurIcons().size(), 1u);
  EXPECT_NE(OurIcons()[0].icon, nullptr);
}

}  // namespace
