// The whole program on a display of its own, with a window manager that frames its windows and
// without one: the quick start, File, Open, File, Save As and the global options each stand in
// the middle of the main window, frame over frame, also when one opens right after another closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

// A window's frame on the screen: the window manager's decoration around the client, the client
// alone without a window manager.
struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  int CentreX() const { return x + width / 2; }
  int CentreY() const { return y + height / 2; }
  bool operator==(const Frame&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Frame& f) {
  return out << f.width << "x" << f.height << "+" << f.x << "+" << f.y;
}

class DialogCentreProgramTest : public ProgramTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Managed() const { return GetParam(); }

  Frame FrameOf(const std::string& window) {
    const std::string info = Capture(Env() + " xwininfo -id " + window + " 2>/dev/null");
    auto value = [&](const char* key) {
      const size_t at = info.find(key);
      return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(key));
    };
    Frame f{value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
    // left, right, top, bottom
    const std::string extents = Capture(Env() + " xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null");
    const size_t equals = extents.find('=');
    if (equals == std::string::npos) return f;
    std::istringstream in(extents.substr(equals + 1));
    int l = 0, r = 0, t = 0, b = 0;
    char comma = 0;
    if (!(in >> l >> comma >> r >> comma >> t >> comma >> b)) return f;
    return Frame{f.x - l, f.y - t, f.width + l + r, f.height + t + b};
  }
  // The frame once the window manager has framed the window and left it where it stays: the same
  // in reads 100 ms apart (over 3 s at most).
  Frame SettledFrame(const std::string& window) {
    Frame last = FrameOf(window);
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(100ms);
      const Frame now = FrameOf(window);
      if (now == last && (!Managed() || FramedByManager(window))) return now;
      last = now;
    }
    return last;
  }
  bool FramedByManager(const std::string& window) {
    return Capture(Env() + " xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null").find('=') != std::string::npos;
  }
  void ExpectCentred(const std::string& dialog, const std::string& owner) {
    ASSERT_FALSE(dialog.empty());
    const Frame d = SettledFrame(dialog), o = SettledFrame(owner);
    EXPECT_GT(d.width, 0);
    EXPECT_LE(std::abs(d.CentreX() - o.CentreX()), 3) << WindowName(dialog) << " " << d << " over " << o;
    EXPECT_LE(std::abs(d.CentreY() - o.CentreY()), 3) << WindowName(dialog) << " " << d << " over " << o;
  }
};

TEST_P(DialogCentreProgramTest, EachDialogStandsInTheMiddleOfItsOwner) {
  if (Managed()) {
    if (const std::string reason = StartWindowManager(); !reason.empty()) {
      if (std::getenv("CI") != nullptr) FAIL() << reason;
      GTEST_SKIP() << reason;
    }
  }
  SetAppValue("", "ShowQuickStart", 1);
  const pid_t pid = Start({}, "centre.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "centre.log");
  {
    SCOPED_TRACE("quick start");
    ASSERT_NO_FATAL_FAILURE(ExpectCentred(AwaitDialog("ZARVO-Schnelleinstieg"), window));
    Capture(Env() + " xdotool key Escape");
    ASSERT_TRUE(AwaitGone("ZARVO-Schnelleinstieg"));
  }
  // A project for Save As.
  FileMenuItem("n");
  AwaitSettledScreen();
  {
    SCOPED_TRACE("File, Open");
    FileMenuItem("f");
    ASSERT_NO_FATAL_FAILURE(ExpectCentred(AwaitDialog(".*ffnen"), window));
    Capture(Env() + " xdotool key Escape");
    ASSERT_TRUE(AwaitGone(".*ffnen"));
  }
  {
    // Right after the last one closed, as the next one too.
    SCOPED_TRACE("File, Save As");
    FileMenuItem("u");
    ASSERT_NO_FATAL_FAILURE(ExpectCentred(AwaitDialog("Speichern unter"), window));
    Capture(Env() + " xdotool key Escape");
    ASSERT_TRUE(AwaitGone("Speichern unter"));
  }
  {
    SCOPED_TRACE("Options, Global Options");
    MenuPath("o", {"g Return"});
    ASSERT_NO_FATAL_FAILURE(ExpectCentred(AwaitDialog("Globale Optionen"), window));
    Capture(Env() + " xdotool key Escape");
    ASSERT_TRUE(AwaitGone("Globale Optionen"));
  }
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "centre.log");
}

INSTANTIATE_TEST_SUITE_P(Managers, DialogCentreProgramTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Framed" : "Bare"; });

}  // namespace
}  // namespace kvprogram
