// The whole program on a display of its own: the main window's bars, the lyrics, the loop manager,
// the tempo view, the event list, the staff view and the piano roll each show their tool bars with
// a picture of its own on every button, read back from the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/bars/barres.h"
#include "app/zarvost/tests/button_pictures.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "views/auxviews/loopconstr/loopconstrframe.h"
#include "views/auxviews/lyrics/lyricsframe.h"
#include "views/auxviews/tempo/tempoviewframe.h"
#include "views/eventlist/eventframe.h"
#include "views/pianoroll/pianorollviews.h"
#include "views/staff/staffframe.h"

namespace kvprogram {
namespace {

constexpr unsigned kFace = 0xC0C0C0;

// The screen's 16 x 15 pixels at (x, y).
std::vector<unsigned> ShownPicture(const kvtest::ScreenPicture& s, int x, int y) {
  std::vector<unsigned> px;
  for (int yy = 0; yy < kv::bars::kGlyphHeight; ++yy)
    for (int xx = 0; xx < kv::bars::kGlyphWidth; ++xx) px.push_back(s.Rgb(x + xx, y + yy));
  return px;
}

struct Found {
  int y = -1;
  std::vector<int> xs;  // of each button, -1 where missing
  std::vector<int> dys;  // 1 for a pressed button
};

// The bar on screen: the button row (within two pixels, a pressed button sits one lower) where
// every button's picture shows, each button's picture at its own place.
Found FindBar(const kvtest::ScreenPicture& s, const std::vector<kvtest::ButtonPicture>& buttons) {
  Found best;
  if (buttons.empty() || s.width < kv::bars::kGlyphWidth) return best;
  const int lastX = s.width - kv::bars::kGlyphWidth, lastY = s.height - kv::bars::kGlyphHeight - 2;
  for (int y = 0; y <= lastY; ++y) {
    // The first button is looked for on this row, a pressed one a row lower.
    int firstX = -1;
    for (int x = 0; x <= lastX && firstX < 0; ++x) {
      if (kvtest::ShowsAt(s, buttons[0], x, y) || kvtest::ShowsAt(s, buttons[0], x, y + 1)) firstX = x;
    }
    if (firstX < 0) continue;
    Found f{y, {}};
    int count = 0;
    for (const kvtest::ButtonPicture& b : buttons) {
      int at = -1, down = 0;
      for (int x = std::max(0, firstX - 1); x <= lastX && at < 0; ++x) {
        for (int dy = 0; dy <= 1 && at < 0; ++dy)
          if (kvtest::ShowsAt(s, b, x, y + dy)) at = x, down = dy;
      }
      f.xs.push_back(at);
      f.dys.push_back(down);
      count += at >= 0 ? 1 : 0;
    }
    if (best.y < 0 || count > static_cast<int>(std::count_if(best.xs.begin(), best.xs.end(), [](int x) { return x >= 0; })))
      best = f;
    if (count == static_cast<int>(buttons.size())) break;
  }
  return best;
}

struct ShownBar {
  const char* name;
  UINT toolBar;
  UINT bitmap;
  std::set<int> places;
};

TEST_F(ProgramTest, TheMainWindowAndTheViewsShowAPictureOfItsOwnOnEveryToolButton) {
  kv::bars::RegisterBarResources();
  RegisterLyricsResources();
  kv::loopconstr::RegisterLoopConstrResources();
  RegisterPianoRollResources();
  RegisterEventListResources();
  kv::staffview::RegisterStaffViewResources();
  kv::tempoview::RegisterTempoViewResources();
  const fs::path song = dir_ / "viewbars.mid";
  WriteFormat0Song(song, {0x00, 0xC0, 0x00, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  const pid_t pid = OpenProject(song, "viewbars.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "viewbars.log");

  struct Step {
    std::vector<std::string> keys;  // of the View menu; none for the main window, "alt+9" for the tempo view
    std::vector<ShownBar> bars;
  };
  const Step steps[] = {
      {{},
       {{"standard", kv::bars::kToolBarStandard, kv::bars::kToolBarStandard, {}},
        {"views", kv::bars::kToolBarViews, kv::bars::kToolBarViews, {}},
        // The automation record button stays hidden, as its menu item does.
        {"transport", kv::bars::kToolBarTransport, kv::bars::kToolBarTransport, {6}}}},
      {{"g"}, {{"lyrics", kLyricsToolBar, kLyricsToolBar, {}}}},
      {{"f"},
       {{"loop construction 1", kv::loopconstr::kToolBar1, kv::loopconstr::kBitmap1, {1, 2, 5, 6, 9, 10, 11, 12, 13}},
        {"loop construction 2", kv::loopconstr::kToolBar2, kv::loopconstr::kBitmap2, {4, 5, 6, 7}}}},
      {{"alt+9"}, {{"tempo", kv::tempoview::kToolBar, kv::tempoview::kBitmap, {}}}},
      {{"e"}, {{"event list", kEventListToolBar, kEventListBitmap, {}}}},
      {{"r"},
       {{"staff", kv::staffview::kToolBar, kv::staffview::kBitmap, {6, 11, 16}},
        {"staff notes", kv::staffview::kNoteToolBar, kv::staffview::kNoteBitmap, {10, 18}}}},
      {{"p"}, {{"piano roll", 198, 828, {}}}},
  };
  int shot = 0;
  for (const Step& step : steps) {
    if (&step == &steps[1]) {
      // The track view maximized by a double click on its title (the views open maximized after
      // it) and the loop explorer hidden, so that the views' wide bars show whole.
      const fs::path at = dir_ / "viewbars-title.ppm";
      int titleY = -1;
      const auto titled = [&](const kvtest::ScreenPicture& s) {
        for (int y = 40; y < 200 && titleY < 0; ++y)
          if (s.Rgb(400, y) == 0x000080) titleY = y + 4;
        return titleY >= 0;
      };
      AwaitScreen(Env(), at, titled);
      ASSERT_GE(titleY, 0) << "no track view";
      Capture(Env() + " xdotool mousemove 400 " + std::to_string(titleY) + " click --repeat 2 --delay 80 1");
      MenuPath("a", {"h"});
    }
    if (step.keys.size() == 1 && step.keys[0] == "alt+9") {
      Capture(Env() + " xdotool mousemove 600 400 click 1");
      Capture(Env() + " xdotool key alt+9");
    } else if (!step.keys.empty()) {
      MenuPath("a", step.keys);
    }
    for (const ShownBar& bar : step.bars) {
      std::vector<kvtest::ButtonPicture> buttons;
      for (const kvtest::ButtonPicture& b : kvtest::RegisteredButtonPictures(bar.toolBar, bar.bitmap))
        if (bar.places.count(b.index) == 0) buttons.push_back(b);
      ASSERT_FALSE(buttons.empty()) << bar.name;
      const fs::path picture = dir_ / ("viewbars" + std::to_string(++shot) + ".ppm");
      const auto whole = [&](const kvtest::ScreenPicture& s) {
        const Found f = FindBar(s, buttons);
        return f.y >= 0 && std::find(f.xs.begin(), f.xs.end(), -1) == f.xs.end();
      };
      const kvtest::ScreenPicture screen = AwaitScreen(Env(), picture, whole);
      const Found found = FindBar(screen, buttons);
      ASSERT_GE(found.y, 0) << bar.name << " shows no button" << ReadFile(dir_ / "viewbars.log");
      std::vector<std::vector<unsigned>> shown;
      for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_GE(found.xs[i], 0) << bar.name << ": button " << buttons[i].command << " is not shown with its picture";
        if (found.xs[i] < 0) continue;
        const std::vector<unsigned> here = ShownPicture(screen, found.xs[i], found.y + found.dys[i]);
        for (size_t j = 0; j < shown.size(); ++j)
          EXPECT_NE(here, shown[j]) << bar.name << ": two buttons look the same, the second " << buttons[i].command;
        EXPECT_TRUE(std::any_of(here.begin(), here.end(), [](unsigned c) { return c != kFace; })) << buttons[i].command;
        shown.push_back(here);
      }
    }
  }

  ExitFromFileMenu();
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "viewbars.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "viewbars.log"))) << ReadFile(dir_ / "viewbars.log");
}

}  // namespace
}  // namespace kvprogram
