// The MIDI activity icon on a real X server with a notification area (trayer): it docks into the
// tray, keeps its place while the state changes and leaves when the monitor stops.

// gtest before Xlib: Xlib's macros would break gtest's templates.
#include "ui_test_util.h"

#include "app/shell/activitymonitor.h"
#include "testing/x11session.h"
#include "x11_util.h"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using kvtest::PumpUntil;

constexpr const char* kTip = "Aktivität der MIDI-Ein-/Ausgabe";

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

TEST(ActivityMonitorX11, IconDocksIntoTheTray) {
  kvtest::X11Session session;
  if (std::string reason = session.Start(); !reason.empty()) {
    ASSERT_FALSE(session.Failed()) << reason;
    GTEST_SKIP() << reason;
  }
  const std::string trayer = kvtest::XvfbServer::FindProgram("trayer");
  if (trayer.empty()) {
    session.Stop();
    GTEST_SKIP() << "trayer is not installed";
  }
  Display* probe = XOpenDisplay(session.Server().Name().c_str());
  ASSERT_TRUE(probe);
  auto* previous = XSetErrorHandler(IgnoreXErrors);
  const pid_t tray = kvtest::StartTool({trayer, "--edge", "top", "--align", "right", "--widthtype", "request", "--expand",
                                        "true", "--height", "24", "--SetDockType", "false"},
                                       session.Server().Name());
  ASSERT_GT(tray, 0);
  const Atom selection = XInternAtom(probe, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(probe))).c_str(), False);
  ASSERT_TRUE(PumpUntil([&] { return XGetSelectionOwner(probe, selection) != 0; })) << "trayer took no tray selection";

  std::atomic<int> state{0};
  ActivityMonitorHooks hooks;
  hooks.activityState = [&state](int) { return state.load(); };
  SetActivityMonitorHooks(hooks);
  ASSERT_TRUE(StartActivityMonitor());
  Window icon = 0;
  EXPECT_TRUE(PumpUntil([&] {
    icon = kvtest::FindAnyByName(probe, kTip);
    return icon && kvtest::TopOf(probe, icon) != icon && kvtest::PidOf(probe, kvtest::TopOf(probe, icon)) == tray;
  })) << "the icon was not docked";
  XWindowAttributes a{};
  EXPECT_TRUE(PumpUntil([&] { return XGetWindowAttributes(probe, icon, &a) && a.map_state == IsViewable; }));

  // Activity changes the picture, not the place.
  state = 3;
  EXPECT_TRUE(PumpUntil([] { return ShownActivityState() == 3; }));
  EXPECT_EQ(kvtest::FindAnyByName(probe, kTip), icon);
  EXPECT_EQ(kvtest::PidOf(probe, kvtest::TopOf(probe, icon)), tray);

  StopActivityMonitor();
  EXPECT_TRUE(PumpUntil([&] { return kvtest::FindAnyByName(probe, kTip) == 0; })) << "the icon stayed";

  SetActivityMonitorHooks({});
  kill(tray, SIGTERM);
  waitpid(tray, nullptr, 0);
  XSync(probe, False);
  XCloseDisplay(probe);
  XSetErrorHandler(previous);
  session.Stop();
}

}  // namespace

