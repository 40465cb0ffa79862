// The whole program on a display of its own with the test hardware system registered: its entry
// in "&Ansicht" opens the hardware console with the system's channel and bus strips, 'C' opens the
// clock dialog, and a strip hidden there stays hidden after the project was saved and opened anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "testing/plugins/callexport.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

struct TitleBox {
  int left = 0;
  int width = 0;
};

// The strips' title boxes: the black runs 25 to 130 wide on the topmost row that has at least
// three of them, left to right.
std::vector<TitleBox> Titles(const Screen& s) {
  for (int y = 0; y < s.height; ++y) {
    const auto runs = kvtest::BlackRuns(s, y, 25, 130);
    if (runs.size() < 3) continue;
    std::vector<TitleBox> boxes;
    for (const auto& [left, width] : runs) boxes.push_back({left, width});
    return boxes;
  }
  return {};
}

std::string Describe(const std::vector<TitleBox>& runs) {
  std::string out;
  for (const TitleBox& r : runs) out += std::to_string(r.left) + "+" + std::to_string(r.width) + " ";
  return out;
}

class QuadexConsoleProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    ASSERT_EQ(plugtest::CallExport(KV_QUADEX_SERVER_PATH, "DllRegisterServer"), S_OK);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  // "&Ansicht", then the first system's entry: the one right after "&Konsole" (the ninth item);
  // the screen once it shows `strips` strip titles, the same in two pictures in a row (the strips
  // are laid out and painted one after another).
  Screen OpenConsole(const fs::path& picture, std::size_t strips) {
    MenuPath("a", {});
    for (int i = 0; i < 9; ++i) Capture(Env() + " xdotool key Down");
    Capture(Env() + " xdotool key Return");
    std::string last;
    return AwaitScreen(Env(), picture, [strips, &last](const Screen& s) {
      const std::vector<TitleBox> titles = Titles(s);
      const std::string now = Describe(titles);
      const bool steady = titles.size() == strips && now == last;
      last = now;
      return steady;
    });
  }
  // A click on the main frame's empty client area, away from the console, gives it the keyboard.
  void FocusFrame() { Capture(Env() + " xdotool mousemove 900 650 click 1"); }
  // File, Save (the hardware's state counts the project modified), then File, Exit.
  void SaveAndExit(const fs::path& song) {
    FocusFrame();
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    FileMenuItem("s", false);
    AwaitWrite(song, written);
    FocusFrame();
    ExitFromFileMenu(900, 650);
  }
};

TEST_F(QuadexConsoleProgramTest, TheSystemsEntryOpensItsConsoleWhichKeepsAHiddenStrip) {
  const fs::path song = dir_ / "quadex.kvp";
  MakeEmptyProject(song, "quadexmaker.log");
  if (HasFatalFailure()) return;
  pid_t pid = OpenProject(song, "quadex.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "quadex.log");
  const fs::path picture = dir_ / "quadex.ppm";
  // Two channel strips ("Kanal 1", "Kanal 2/3", 120 wide) and the buses "Bus 1" (mono, 53) and
  // "Main" (stereo, 102).
  const std::vector<TitleBox> opened = Titles(OpenConsole(picture, 4));
  ASSERT_EQ(opened.size(), 4u) << Describe(opened) << ReadFile(dir_ / "quadex.log");
  EXPECT_EQ(opened[3].left - opened[2].left, 53) << Describe(opened);
  EXPECT_GT(opened[2].left - opened[1].left, 53) << Describe(opened);

  // 'C' on the console: the clock dialog.
  Capture(Env() + " xdotool mousemove " + std::to_string(opened[2].left + 20) + " 400 key C");
  ASSERT_FALSE(AwaitDialog("Clock-Quelle\\(n\\) w.*hlen").empty()) << ReadFile(dir_ / "quadex.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Clock-Quelle\\(n\\) w.*hlen"));

  // "Modul verstecken" from the mono bus's menu (a right click on its strip below the title):
  // "Main" takes its place.
  Capture(Env() + " xdotool mousemove " + std::to_string(opened[2].left + 20) + " 216 click 3");
  Capture(Env() + " xdotool key Down Return");
  const auto hidden = [&](const Screen& s) {
    const std::vector<TitleBox> t = Titles(s);
    return t.size() == 3 && t[2].left == opened[2].left;
  };
  const std::vector<TitleBox> after = Titles(AwaitScreen(Env(), picture, hidden));
  ASSERT_EQ(after.size(), 3u) << Describe(after);
  EXPECT_EQ(after[2].left, opened[2].left) << Describe(after);

  SaveAndExit(song);
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "quadex.log");

  pid = OpenProject(song, "quadex2.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "quadex2.log");
  const std::vector<TitleBox> again = Titles(OpenConsole(picture, 3));
  ASSERT_EQ(again.size(), 3u) << Describe(again) << ReadFile(dir_ / "quadex2.log");
  EXPECT_EQ(again[2].left - again[1].left, opened[2].left - opened[1].left) << Describe(again);
  SaveAndExit(song);
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "quadex2.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "quadex.log") + ReadFile(dir_ / "quadex2.log")));
}

}  // namespace
}  // namespace kvprogram
