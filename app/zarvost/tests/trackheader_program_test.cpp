// The track view's header in the whole program: its tool buttons above the track strips; a
// click on the split button makes it the clips pane's tool, whose scissors the X server then
// shows over the clips; the display options arrow opens the meter menu; narrowed, the header
// hides buttons and its overflow button opens the menu of the hidden ones.
#include <optional>
#include <string>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "app/zarvost/tests/trackheader_screen.h"

// The X headers last: their macros would change the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#undef None
#undef Bool
#undef Status

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

TEST_F(ProgramTest, TheHeaderShowsItsButtonsAndTheSplitButtonPutsTheScissorsOverTheClips) {
  const fs::path song = dir_ / "header.kvp";
  MakeEmptyProject(song, "headermaker.log");
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "header.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "header.log");
  const fs::path picture = dir_ / "header.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  Box split;
  std::vector<int> arrows;
  const Screen shown = await([&](const Screen& s) {
    split = BoxOf(s, kScissorsInk, 0, s.width);
    arrows = ArrowColumns(s);
    return split.Found() && arrows.size() == 5;
  });
  ASSERT_TRUE(split.Found()) << "no split button on the screen\n" << ReadFile(dir_ / "header.log");
  ASSERT_EQ(arrows.size(), 5u) << "the header's five arrows";
  EXPECT_LT(split.top, shown.height / 3) << "the header lies above the track strips";

  Display* probe = XOpenDisplay(xvfb_.Name().c_str());
  ASSERT_NE(probe, nullptr);
  // The cursor the server shows: the scissors are 16 x 16 with their hot spot where the blades cross.
  const auto scissorsShown = [&] {
    XFixesCursorImage* image = XFixesGetCursorImage(probe);
    if (image == nullptr) return false;
    const bool match = image->width == 16 && image->height == 16 && image->xhot == 7 && image->yhot == 4 &&
                       (static_cast<unsigned long>(image->pixels[3]) >> 24) != 0;
    XFree(image);
    return match;
  };
  const int clipsX = arrows.back() + 300, clipsY = split.bottom + 120;
  Capture(Env() + " xdotool mousemove " + std::to_string(clipsX) + " " + std::to_string(clipsY));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(scissorsShown()) << "the scissors before the split tool";
  Capture(Env() + " xdotool mousemove " + std::to_string(split.CentreX()) + " " + std::to_string(split.CentreY()) + " click 1");
  Capture(Env() + " xdotool mousemove " + std::to_string(clipsX) + " " + std::to_string(clipsY) + " sleep 0.1 mousemove " +
          std::to_string(clipsX + 5) + " " + std::to_string(clipsY + 5));
  bool scissors = false;
  for (int i = 0; i < 250 && !(scissors = scissorsShown()); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(scissors) << "no scissors over the clips pane";
  XCloseDisplay(probe);

  // The display options arrow (the last) opens the meter menu; Escape closes it.
  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string before = menus();
  Capture(Env() + " xdotool mousemove " + std::to_string(arrows.back() + 3) + " " + std::to_string(split.CentreY()) + " click 1");
  std::string open = before;
  for (int i = 0; i < 500 && (open = menus()) == before; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(open, before) << "no meter menu";
  Capture(Env() + " xdotool key Escape");
  for (int i = 0; i < 500 && menus() != before; ++i) std::this_thread::sleep_for(20ms);

  // Narrowed by the bar right of the track strips, the header hides buttons from the right and
  // shows the overflow button at its right edge, whose menu opens.
  const Screen now = await([](const Screen&) { return true; });
  const unsigned face = now.Rgb(arrows.back() + 12, split.top - 1);
  int edge = arrows.back() + 8;
  while (edge < now.width && now.Rgb(edge, split.CentreY()) == face) ++edge;
  ASSERT_LT(edge, now.width) << "no end of the header";
  const int barY = split.bottom + 150;
  Capture(Env() + " xdotool mousemove " + std::to_string(edge + 1) + " " + std::to_string(barY) + " mousedown 1 mousemove " +
          std::to_string(edge - 20) + " " + std::to_string(barY) + " sleep 0.1 mousemove " + std::to_string(edge - 160) + " " +
          std::to_string(barY) + " sleep 0.2 mouseup 1");
  // The chevron: the rightmost ">" of ink in the header's row.
  const auto findChevron = [&](const Screen& s) {
    int chevron = -1;
    const auto ink = [&](int x, int y) { return s.Rgb(x, y) == 0; };
    for (int y = split.top - 4; y + 4 <= split.bottom + 4; ++y)
      for (int x = split.right + 1; x + 2 < edge; ++x)
        if (ink(x, y) && ink(x + 1, y + 1) && ink(x + 2, y + 2) && ink(x + 1, y + 3) && ink(x, y + 4) && !ink(x + 1, y) &&
            !ink(x + 2, y + 1))
          chevron = std::max(chevron, x + 1);
    return chevron;
  };
  // Found at the same place on two screens running: the layout has settled.
  int chevron = -1, last = -2;
  await([&](const Screen& s) {
    const int seen = ArrowColumns(s).size() < 5 ? findChevron(s) : -1;
    const bool settled = seen > 0 && seen == last;
    last = seen;
    chevron = seen;
    return settled;
  });
  ASSERT_GT(chevron, 0) << "no button was hidden behind an overflow button";
  const std::string closed = menus();
  Capture(Env() + " xdotool mousemove " + std::to_string(chevron - 2) + " " + std::to_string(split.CentreY()) +
          " sleep 0.1 click 1");
  std::string overflow = closed;
  for (int i = 0; i < 250 && (overflow = menus()) == closed; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(overflow, closed) << "no overflow menu";
  Capture(Env() + " xdotool key Escape");
  for (int i = 0; i < 250 && menus() != closed; ++i) std::this_thread::sleep_for(20ms);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "header.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "header.log"))) << ReadFile(dir_ / "header.log");
}

}  // namespace
}  // namespace kvprogram
