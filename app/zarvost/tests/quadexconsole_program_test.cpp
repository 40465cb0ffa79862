// The whole program on a display of its own with the test hardware system registered: its entry
// in "&Ansicht" opens the hardware console with the system's channel and bus strips, 'C' opens the
// clock dialog, a console with a strip hidden there comes back by itself with it hidden when the
// saved project is opened anew, and an effect dragged from one patch point to another moves there
// and comes back with undo.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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

// The patch point below a strip's title: the first black run of at least 30 rows down the column
// 3 pixels in from the title box's right end (clear of the glint at the left and of centred text).
struct Box {
  int left = 0, right = 0, top = 0, bottom = 0;
  int Width() const { return right - left; }
};
std::optional<Box> PatchPoint(const Screen& s, const TitleBox& t) {
  const int x = t.left + t.width - 3;
  int run = 0;
  for (int y = 0; y <= s.height; ++y) {
    if (y < s.height && s.Rgb(x, y) == 0x000000) {
      ++run;
      continue;
    }
    if (run >= 30) return Box{t.left, t.left + t.width, y - run, y};
    run = 0;
  }
  return std::nullopt;
}

// The rows' text pixels (cyan) inside a box between two rows.
int TextPixels(const Screen& s, const Box& b, int top, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = b.left + 2; x < b.right - 2; ++x) {
      const unsigned rgb = s.Rgb(x, y);
      if ((rgb >> 16) < 0x60 && ((rgb >> 8) & 0xFF) > 0xC0 && (rgb & 0xFF) > 0xC0) ++n;
    }
  }
  return n;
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
    return AwaitStrips(picture, strips);
  }
  Screen AwaitStrips(const fs::path& picture, std::size_t strips) {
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

TEST_F(QuadexConsoleProgramTest, TheSystemsEntryOpensItsConsoleWhichComesBackWithTheProjectKeepingAHiddenStrip) {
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

  // The saved window data brings the console back by itself.
  pid = OpenProject(song, "quadex2.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "quadex2.log");
  // The restored records lay the strips out again after their first picture.
  const int spacing = opened[2].left - opened[1].left;
  const std::vector<TitleBox> again = Titles(AwaitScreen(Env(), picture, [spacing](const Screen& s) {
    const std::vector<TitleBox> t = Titles(s);
    return t.size() == 3 && t[2].left - t[1].left == spacing;
  }));
  ASSERT_EQ(again.size(), 3u) << Describe(again) << ReadFile(dir_ / "quadex2.log");
  EXPECT_EQ(again[2].left - again[1].left, opened[2].left - opened[1].left) << Describe(again);
  SaveAndExit(song);
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "quadex2.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "quadex.log") + ReadFile(dir_ / "quadex2.log")));
}

TEST_F(QuadexConsoleProgramTest, AnEffectDraggedToAnotherPatchPointMovesThereAndUndoBringsItBack) {
  const fs::path song = dir_ / "quadexfx.kvp";
  MakeEmptyProject(song, "quadexfxmaker.log");
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "quadexfx.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "quadexfx.log");
  const fs::path picture = dir_ / "quadexfx.ppm";
  const Screen opened = OpenConsole(picture, 4);
  const std::vector<TitleBox> titles = Titles(opened);
  ASSERT_EQ(titles.size(), 4u) << Describe(titles) << ReadFile(dir_ / "quadexfx.log");
  // The caption names the view and the system.

  // "Kanal 1" lists "<Kompressor" (fixed) over "Hall"; "Kanal 2/3" lists nothing.
  const std::optional<Box> first = PatchPoint(opened, titles[0]);
  const std::optional<Box> second = PatchPoint(opened, titles[1]);
  ASSERT_TRUE(first && second) << Describe(titles);
  const int middle = (first->top + first->bottom) / 2;
  const auto hallInFirst = [&](const Screen& s) { return TextPixels(s, *first, middle, first->bottom) > 0; };
  const auto anyInSecond = [&](const Screen& s) { return TextPixels(s, *second, second->top, second->bottom) > 0; };
  ASSERT_TRUE(hallInFirst(opened));
  ASSERT_GT(TextPixels(opened, *first, first->top, middle), 0);
  ASSERT_FALSE(anyInSecond(opened));

  // "Hall" dragged by its row into the second patch point: it leaves the first.
  const int fromX = (first->left + first->right) / 2, fromY = middle + (first->bottom - middle) / 2;
  const int toX = (second->left + second->right) / 2, toY = (second->top + second->bottom) / 2;
  Capture(Env() + " xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) + " mousedown 1" +
          " sleep 0.2 mousemove " + std::to_string(fromX) + " " + std::to_string(fromY + 15) +
          " sleep 0.2 mousemove " + std::to_string(toX) + " " + std::to_string(toY) +
          " sleep 0.2 mousemove " + std::to_string(toX + 2) + " " + std::to_string(toY) + " sleep 0.2 mouseup 1");
  const Screen moved = AwaitScreen(Env(), picture, [&](const Screen& s) { return !hallInFirst(s) && anyInSecond(s); });
  EXPECT_FALSE(hallInFirst(moved)) << ReadFile(dir_ / "quadexfx.log");
  EXPECT_TRUE(anyInSecond(moved));
  EXPECT_GT(TextPixels(moved, *first, first->top, middle), 0) << "the fixed effect stays";

  // Undo: back in the first patch point, gone from the second.
  Capture(Env() + " xdotool mousemove " + std::to_string(toX) + " " + std::to_string(second->bottom + 150) + " key ctrl+z");
  const Screen undone = AwaitScreen(Env(), picture, [&](const Screen& s) { return hallInFirst(s) && !anyInSecond(s); });
  EXPECT_TRUE(hallInFirst(undone)) << ReadFile(dir_ / "quadexfx.log");
  EXPECT_FALSE(anyInSecond(undone));

  SaveAndExit(song);
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "quadexfx.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "quadexfx.log")));
}

}  // namespace
}  // namespace kvprogram
