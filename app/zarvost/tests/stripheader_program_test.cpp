// The track strips' header in the whole program, a project of three tracks: a right click on the
// second header and "&MIDI-Spur einfügen" put a new strip in second place, "&Rückgängig" takes it
// away again; a double click in the header beside its controls opens the track's properties.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/seq.h"
#include "core/track.h"
#include "midi/tests/playseq_fixture.h"
#include "app/zarvost/tests/named_tracks.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The strips' header colour (0xRRGGBB) where no highlight lies over it; strips are 18 high.
constexpr unsigned kNumberArea = 0x96979C;
constexpr int kStrip = 18;

// The number column of the strips: the leftmost x with a run of the header colour at least two
// strips tall (the first strip is tinted as the current track), and that run's last y.
std::pair<int, int> NumberColumn(const Screen& s) {
  for (int x = 0; x < s.width; ++x) {
    int run = 0;
    for (int y = 0; y < s.height; ++y) {
      run = s.Rgb(x, y) == kNumberArea ? run + 1 : 0;
      if (run >= 2 * kStrip - 2 && (y + 1 == s.height || s.Rgb(x, y + 1) != kNumberArea)) return {x, y};
    }
  }
  return {-1, -1};
}

TEST_F(ProgramTest, TheStripMenuInsertsAMidiTrackUndoTakesItAwayAndADoubleClickOpensTheProperties) {
  const fs::path song = dir_ / "strips.kvp";
  MakeEmptyProject(song, "stripsmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(song, AddBassPianoDrums, true);
  const pid_t pid = OpenProject(song, "strips.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "strips.log");
  const fs::path picture = dir_ / "strips.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  std::pair<int, int> last{-1, -1};
  const Screen first = await([&](const Screen& s) {
    const std::pair<int, int> now = NumberColumn(s);
    const bool settled = now.first >= 0 && now == last;
    last = now;
    if (!settled) std::this_thread::sleep_for(200ms);
    return settled;
  });
  const auto [x, bottom] = NumberColumn(first);
  ASSERT_GE(x, 0) << "no track strips on the screen\n" << ReadFile(dir_ / "strips.log");
  const int top = bottom + 1 - 3 * kStrip;
  const auto middle = [&](int row) { return top + row * kStrip + kStrip / 2; };
  // Below the third strip: the pane's background, until a fourth strip lies there.
  const int probeX = x + 2;
  const unsigned background = first.Rgb(probeX, middle(3));
  ASSERT_NE(background, kNumberArea);
  const auto fourStrips = [&](const Screen& s) { return s.Rgb(probeX, middle(3)) != background; };
  // A row's name field as drawn: the name's pixels, right of the number and the icon.
  const auto name = [&](const Screen& s, int row) {
    std::vector<unsigned> band;
    for (int y = top + row * kStrip + 3; y < top + (row + 1) * kStrip - 3; ++y)
      for (int dx = 50; dx < 100; ++dx) band.push_back(s.Rgb(x + dx, y));
    return band;
  };

  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string closed = menus();
  Capture(Env() + " xdotool mousemove " + std::to_string(x + 4) + " " + std::to_string(middle(1)) + " click 3");
  for (int i = 0; i < 1500 && menus() == closed; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_NE(menus(), closed) << "no strip menu";
  Capture(Env() + " xdotool key m");
  // The new track takes the second place: "Piano" and "Drums" move down a row.
  const auto movedDown = [&](const Screen& s) {
    return fourStrips(s) && name(s, 2) == name(first, 1) && name(s, 3) == name(first, 2);
  };
  const Screen inserted = await(movedDown);
  EXPECT_TRUE(fourStrips(inserted)) << "no fourth strip";
  EXPECT_TRUE(movedDown(inserted)) << "the new strip is not the second";
  MenuPath("b", {"r"});
  const Screen undone = await([&](const Screen& s) { return !fourStrips(s) && name(s, 2) == name(first, 2); });
  EXPECT_FALSE(fourStrips(undone)) << "undo left the fourth strip";
  EXPECT_EQ(name(undone, 2), name(first, 2)) << "\"Drums\" back in the third row";

  // Between the name field and the buttons (the first idle button face, 0xD4D0C8, at the header's
  // right end): the track's properties.
  int buttons = x + 48;
  while (buttons < first.width && first.Rgb(buttons, middle(2)) != 0xD4D0C8) ++buttons;
  ASSERT_LT(buttons, first.width) << "no buttons in the header";
  const int beside = buttons - 20;
  Capture(Env() + " xdotool mousemove " + std::to_string(beside) + " " + std::to_string(middle(2)) +
          " click --repeat 2 --delay 80 1");
  ASSERT_FALSE(AwaitDialog("Spureigenschaften").empty()) << "no track properties\n" << ReadFile(dir_ / "strips.log");
  Capture(Env() + " xdotool key Escape");
  EXPECT_TRUE(AwaitGone("Spureigenschaften"));

  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "strips.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "strips.log"))) << ReadFile(dir_ / "strips.log");
  ReadProject(song, [](CSeq* seq) {
    EXPECT_EQ(seq->GetTrack(3), nullptr) << "three tracks after undo";
    ASSERT_NE(seq->GetTrack(1), nullptr);
    EXPECT_STREQ(seq->GetTrack(1)->GetName(), "Piano");
  });
}

}  // namespace
}  // namespace kvprogram
