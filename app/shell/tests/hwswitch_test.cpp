// The hardware switch under the main window's real timers on a clock the test moves: three
// seconds of activity move the hardware, faster switching never does, a busy user delays it in
// one-second steps, playback drops a request, closing hands it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/hwswitch.h"
#include "platform/ui/messages.h"
#include "platform/ui/testing.h"
#include "platform/win/clock.h"

namespace {

LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER) {
    OnHardwareTimerEvent(w);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

class HardwareSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = MainProc;
      wc.lpszClassName = "KvHwSwitchMain";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    main = CreateWindowExA(0, "KvHwSwitchMain", "main", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(main);
    a.SetTitle("a.kvp");
    b.SetTitle("b.kvp");
    c.SetTitle("c.kvp");
    HardwareSwitchHooks hooks;
    hooks.isPlaying = [this] { return playing; };
    hooks.mainWindow = [this] { return main; };
    hooks.activeDocument = [this] { return active; };
    hooks.isTransportSequence = [this](CDocument* d) { return d == transportDoc; };
    hooks.inHardwareRelease = [this] { return released; };
    hooks.detachOwner = [this](CDocument* d) { log.push_back("detach " + std::string(d->GetTitle())); };
    hooks.attachOwner = [this](CDocument* d) { log.push_back("attach " + std::string(d->GetTitle())); };
    hooks.takeHardware = [this](CDocument* d) {
      transportDoc = d;
      switches.push_back({d, clock.Milliseconds()});
    };
    hooks.setMessageText = [this](const CString& t) { log.push_back("message " + std::string(t)); };
    hooks.releaseSoundFonts = [](CDocument*) { return 7; };
    SetHardwareSwitchHooks(hooks);
    SetTimer(main, kFrameTimer, 500, nullptr);
  }
  void TearDown() override {
    SetHardwareSwitchHooks({});
    if (main) DestroyWindow(main);
  }
  // Moves the clock in 100 ms steps, delivering the timers as they come due; notes when a
  // document became pending.
  void Run(std::uint64_t ms) {
    for (std::uint64_t t = 0; t < ms; t += 100) {
      clock.Advance(100);
      kv::ui::testing::PumpMessages();
      if (GetPendingHardwareDoc() && GetPendingHardwareDoc() != lastPending) pendingSince = clock.Milliseconds();
      lastPending = GetPendingHardwareDoc();
    }
  }
  // Owner `a`, taken at once as OpenDocumentFile does.
  void StartWithOwnerA() {
    active = &a;
    SetActiveHardwareDoc(&a);
    ASSERT_EQ(GetHardwareOwnerDoc(), &a);
    switches.clear();
    log.clear();
  }

  struct Switch {
    CDocument* doc;
    std::uint64_t at;
  };
  kv::ManualClock clock{1000};
  kv::ScopedClockForTesting useClock{clock};
  HWND main = nullptr;
  CDocument a, b, c;
  CDocument* active = nullptr;
  CDocument* transportDoc = nullptr;
  CDocument* lastPending = nullptr;
  std::uint64_t pendingSince = 0;
  bool playing = false;
  bool released = false;
  std::vector<Switch> switches;
  std::vector<std::string> log;
};

TEST_F(HardwareSwitchTest, ThreeSecondsOfActivityMoveTheHardware) {
  StartWithOwnerA();
  active = &b;
  Run(600);
  ASSERT_EQ(GetPendingHardwareDoc(), &b);
  Run(2800);
  EXPECT_TRUE(switches.empty());
  Run(400);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].doc, &b);
  EXPECT_EQ(switches[0].at - pendingSince, kHardwareSwitchDelayMs);
  EXPECT_EQ(GetHardwareOwnerDoc(), &b);
  EXPECT_EQ(GetPendingHardwareDoc(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"detach a.kvp", "attach b.kvp", "message Updating hardware state for b.kvp", "message "}));
  // Staying there changes nothing more.
  Run(5000);
  EXPECT_EQ(switches.size(), 1u);
}

TEST_F(HardwareSwitchTest, FasterSwitchingNeverMovesTheHardware) {
  StartWithOwnerA();
  for (CDocument* d : {&b, &c, &b, &a, &c, &b, &c}) {
    active = d;
    Run(2500);
  }
  EXPECT_TRUE(switches.empty());
  EXPECT_EQ(GetHardwareOwnerDoc(), &a);
  // Back on the owner: nothing is pending.
  active = &a;
  Run(600);
  EXPECT_EQ(GetPendingHardwareDoc(), nullptr);
  Run(4000);
  EXPECT_TRUE(switches.empty());
}

class BusyUserTest : public HardwareSwitchTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void Busy(bool on) {
    const std::string& cause = GetParam();
    if (cause == "ctrl") {
      if (on) kv::ui::testing::PressKey(VK_CONTROL);
      else kv::ui::testing::ReleaseKey(VK_CONTROL);
    } else if (cause == "capture") {
      if (on) SetCapture(main);
      else ReleaseCapture();
    } else if (cause == "disabled") {
      EnableWindow(main, on ? FALSE : TRUE);
    } else {
      released = on;
    }
  }
};

TEST_P(BusyUserTest, DelaysTheSwitchInSecondSteps) {
  SetFocus(main);
  StartWithOwnerA();
  active = &b;
  Run(600);
  ASSERT_EQ(GetPendingHardwareDoc(), &b);
  const std::uint64_t since = pendingSince;
  Busy(true);
  Run(4900);  // tries at +3000, +4000 and +5000 while busy
  EXPECT_TRUE(switches.empty());
  EXPECT_EQ(GetPendingHardwareDoc(), &b);
  Busy(false);
  Run(1200);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].at - since, 6000u);
}

INSTANTIATE_TEST_SUITE_P(Causes, BusyUserTest, ::testing::Values("ctrl", "capture", "disabled", "released"));

TEST_F(HardwareSwitchTest, RequestsDuringPlaybackAreDropped) {
  StartWithOwnerA();
  active = &b;
  Run(600);
  ASSERT_EQ(GetPendingHardwareDoc(), &b);
  playing = true;
  SetActiveHardwareDoc(&b);
  Run(3500);
  EXPECT_TRUE(switches.empty());
  EXPECT_EQ(GetPendingHardwareDoc(), nullptr);  // dropped, not deferred
  EXPECT_EQ(GetHardwareOwnerDoc(), &a);
  // After playback the frame timer finds the active project again and waits the full delay.
  playing = false;
  Run(600);
  const std::uint64_t since = pendingSince;
  Run(3500);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].at - since, kHardwareSwitchDelayMs);
}

TEST_F(HardwareSwitchTest, SwitchingToTheOwnerOfTheTransportDoesNothing) {
  StartWithOwnerA();
  SetActiveHardwareDoc(&a);
  EXPECT_TRUE(switches.empty());
  // An owner whose sequence is no longer the transport's takes it again.
  transportDoc = nullptr;
  SetActiveHardwareDoc(&a);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(log.front(), "detach a.kvp");
}

TEST_F(HardwareSwitchTest, ClosingThePendingProject) {
  // The owner still holds the transport: it keeps the hardware.
  StartWithOwnerA();
  active = &b;
  Run(600);
  ASSERT_EQ(GetPendingHardwareDoc(), &b);
  EXPECT_EQ(OnHardwareDocClosing(&b), 7);
  EXPECT_EQ(GetPendingHardwareDoc(), nullptr);
  EXPECT_EQ(GetHardwareOwnerDoc(), &a);
  active = nullptr;
  Run(4000);
  EXPECT_TRUE(switches.empty());

  // The owner lost the transport: it becomes pending and takes the hardware back 3 s later.
  active = &c;
  Run(600);
  ASSERT_EQ(GetPendingHardwareDoc(), &c);
  transportDoc = nullptr;
  active = nullptr;
  OnHardwareDocClosing(&c);
  const std::uint64_t closedAt = clock.Milliseconds();
  EXPECT_EQ(GetPendingHardwareDoc(), &a);
  EXPECT_EQ(GetHardwareOwnerDoc(), nullptr);
  Run(3500);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].doc, &a);
  EXPECT_EQ(switches[0].at - closedAt, kHardwareSwitchDelayMs);

  // Closing the owner forgets it.
  OnHardwareDocClosing(&a);
  EXPECT_EQ(GetHardwareOwnerDoc(), nullptr);
}

}  // namespace
