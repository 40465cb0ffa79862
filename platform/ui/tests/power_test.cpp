// Suspend and resume from the login manager, on a private bus with a stand-in manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/win/thread.h"
#include "platform/ui/power.h"
#include "testing/fakelogind.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

using kv::ui::PowerNotifications;

// What the power windows heard: (window, event, thread).
struct Heard {
  HWND window;
  WPARAM event;
  DWORD thread;
};
std::vector<Heard> g_heard;
HWND g_refuser = nullptr;  // answers the suspend query with a refusal

LRESULT CALLBACK PowerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_POWERBROADCAST) {
    g_heard.push_back({h, w, GetCurrentThreadId()});
    return h == g_refuser && w == PBT_APMQUERYSUSPEND ? BROADCAST_QUERY_DENY : TRUE;
  }
  return DefWindowProcA(h, m, w, l);
}

HWND MakePowerWindow() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PowerProc;
    wc.lpszClassName = "KvTestPower";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "KvTestPower", "power", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

std::vector<WPARAM> EventsOf(HWND h) {
  std::vector<WPARAM> out;
  for (const Heard& e : g_heard)
    if (e.window == h) out.push_back(e.event);
  return out;
}

class PowerNotifyTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_heard.clear();
    g_refuser = nullptr;
  }
  void TearDown() override {
    kv::ui::StopPowerNotifications();
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    UiTest::TearDown();
  }
  HWND Window() {
    windows_.push_back(MakePowerWindow());
    return windows_.back();
  }
  static bool Settled() { return kv::ui::PowerNotificationState() != PowerNotifications::kStarting; }
  std::vector<HWND> windows_;
};

// Without a bus the source ends quietly: no error, no message, no lock.
TEST_F(PowerNotifyTest, WithoutABusNothingIsHeardAndNothingIsSaid) {
  kvtest::TempDir dir;
  for (const std::string& address : {"unix:path=" + dir.File("nobus"), std::string("nonsense")}) {
    SCOPED_TRACE(address);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    HWND w = Window();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(kv::ui::StartPowerNotifications("test", "test"));
    EXPECT_FALSE(kv::ui::StartPowerNotifications("test", "test"));  // one source a process
    EXPECT_TRUE(kvtest::PumpUntil(Settled));
    EXPECT_EQ(kv::ui::PowerNotificationState(), PowerNotifications::kOff);
    EXPECT_FALSE(kv::ui::PowerInhibitorHeld());
    kv::ui::StopPowerNotifications();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    Pump();
    EXPECT_TRUE(EventsOf(w).empty());
  }
}

// A bus without a login manager on it: the lock cannot be had, and the source goes off.
TEST_F(PowerNotifyTest, ABusWithoutALoginManagerLeavesTheSourceOff) {
  kvtest::FakeLogind bus;
  if (std::string why = bus.Start(false); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(kv::ui::StartPowerNotifications("test", "test"));
  EXPECT_TRUE(kvtest::PumpUntil(Settled));
  EXPECT_EQ(kv::ui::PowerNotificationState(), PowerNotifications::kOff);
  kv::ui::StopPowerNotifications();
}

// The lock is taken at start; a suspend reaches every top-level window of the starting thread as
// the query and then the notice, on that thread, and the lock is given back after them; the
// resume follows and a new lock is taken. A refusal keeps the lock and withholds the notice.
TEST_F(PowerNotifyTest, SuspendAndResumeReachTheWindowsAndTheLockFollowsTheirAnswers) {
  kvtest::FakeLogind logind;
  if (std::string why = logind.Start(); !why.empty()) GTEST_SKIP() << why;
  HWND a = Window(), b = Window();
  const auto pump = [] { kv::ui::testing::PumpMessages(); };

  ASSERT_TRUE(kv::ui::StartPowerNotifications("ZARVO Start", "Freigabe der Geräte"));
  ASSERT_TRUE(logind.WaitForLine("inhibit sleep delay ZARVO Start", pump));
  ASSERT_TRUE(kvtest::PumpUntil([] { return kv::ui::PowerNotificationState() == PowerNotifications::kListening; }));
  EXPECT_TRUE(kv::ui::PowerInhibitorHeld());
  EXPECT_EQ(logind.Held(), 1);
  Pump();
  EXPECT_TRUE(g_heard.empty());

  // Accepted by both windows.
  logind.PrepareForSleep(true);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return EventsOf(b).size() == 2; }));
  for (HWND h : {a, b}) EXPECT_EQ(EventsOf(h), (std::vector<WPARAM>{PBT_APMQUERYSUSPEND, PBT_APMSUSPEND}));
  for (const Heard& e : g_heard) EXPECT_EQ(e.thread, GetCurrentThreadId());
  EXPECT_FALSE(kv::ui::PowerInhibitorHeld());
  ASSERT_TRUE(logind.WaitForLine("released", pump));
  EXPECT_EQ(logind.Held(), 0);

  g_heard.clear();
  logind.PrepareForSleep(false);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return EventsOf(b).size() == 1; }));
  for (HWND h : {a, b}) EXPECT_EQ(EventsOf(h), (std::vector<WPARAM>{PBT_APMRESUMESUSPEND}));
  ASSERT_TRUE(logind.WaitForLine("inhibit sleep delay", pump));
  ASSERT_TRUE(kvtest::PumpUntil([] { return kv::ui::PowerInhibitorHeld(); }));
  EXPECT_EQ(logind.Held(), 1);

  // One window refuses: nobody gets the notice, the lock stays, and the resume is the one of a
  // suspend the program did not agree to.
  g_heard.clear();
  g_refuser = b;
  logind.PrepareForSleep(true);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return EventsOf(a).size() == 1 && EventsOf(b).size() == 1; }));
  for (HWND h : {a, b}) EXPECT_EQ(EventsOf(h), (std::vector<WPARAM>{PBT_APMQUERYSUSPEND}));
  EXPECT_TRUE(kv::ui::PowerInhibitorHeld());
  EXPECT_EQ(logind.Held(), 1);
  g_heard.clear();
  g_refuser = nullptr;
  logind.PrepareForSleep(false);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return EventsOf(b).size() == 1; }));
  for (HWND h : {a, b}) EXPECT_EQ(EventsOf(h), (std::vector<WPARAM>{PBT_APMRESUMECRITICAL}));

  // The kept lock serves the next suspend; no second one was taken beside it.
  g_heard.clear();
  logind.PrepareForSleep(true);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return EventsOf(b).size() == 2; }));
  ASSERT_TRUE(logind.WaitForLine("released", pump));
  EXPECT_EQ(logind.Held(), 0);
  g_heard.clear();
  logind.PrepareForSleep(false);
  ASSERT_TRUE(logind.WaitForLine("inhibit sleep delay", pump));

  // Stopping gives the lock back.
  kv::ui::StopPowerNotifications();
  EXPECT_EQ(kv::ui::PowerNotificationState(), PowerNotifications::kOff);
  ASSERT_TRUE(logind.WaitForLine("released"));
  EXPECT_EQ(logind.Held(), 0);
  int inhibits = 0;
  for (const std::string& line : logind.Log()) inhibits += line.rfind("inhibit", 0) == 0;
  EXPECT_EQ(inhibits, 3);
}

}  // namespace
