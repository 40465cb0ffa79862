// The whole program on a display of its own: the console of a project of more tracks than its
// window shows. The drop-down of the tool bar's playback levels button opens the playback meter
// menu, whose "-&24 dB" sets the range; the button itself switches the playback levels off. A
// frame made shorter than the strips shows the vertical scroll bar, and both bars move the row.
// The saved project keeps the console's settings in its window arrangement; opened anew the
// console comes back with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/seq.h"
#include "core/seqbag.h"
#include "core/track.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

struct Point {
  int x = -1;
  int y = -1;
};

// The strip titles as wide as a MIDI strip's: on the topmost row that has three or more, the black
// runs 54 to 56 pixels wide whose row above is not black there.
std::vector<Point> MidiTitles(const Screen& s) {
  for (int y = 1; y < s.height; ++y) {
    std::vector<Point> titles;
    for (const auto& [left, width] : kvtest::BlackRuns(s, y, 54, 56))
      if (s.Rgb(left + width - width / 2, y - 1) != 0x000000) titles.push_back({left, y});
    if (titles.size() >= 3) return titles;
  }
  return {};
}

// The first strip's topmost record below `below` (its port, under its title and bin), as the screen
// shows it.
std::optional<Point> FirstRecord(const Screen& s, int left, int right, int below) {
  std::optional<Point> best;
  for (const auto& [x, y] : kvtest::StripRecordTops(s))
    if (x >= left && x < right && y > below && (!best || y < best->y)) best = Point{x, y};
  return best;
}

// The title's text: its cyan pixels, row by row.
std::vector<bool> TitleText(const Screen& s, const Point& t) {
  std::vector<bool> bits;
  for (int y = t.y; y < t.y + 12 && y < s.height; ++y)
    for (int x = t.x; x < t.x + 54 && x < s.width; ++x) {
      const unsigned c = s.Rgb(x, y);
      bits.push_back((c >> 16) < 0x60 && ((c >> 8) & 0xFF) > 0xA0 && (c & 0xFF) > 0xA0);
    }
  return bits;
}

// The centres of the drop-down arrows of the tool bar's buttons: black triangles of 5, 3 and 1
// pixels on three rows, left to right.
std::vector<Point> DropArrows(const Screen& s, int above) {
  std::vector<Point> arrows;
  for (int y = 1; y + 2 < above; ++y)
    for (const auto& [left, width] : kvtest::BlackRuns(s, y, 5, 5)) {
      const int cx = left + 2;
      const bool below = s.Rgb(cx - 1, y + 1) == 0 && s.Rgb(cx + 1, y + 1) == 0 && s.Rgb(cx - 2, y + 1) != 0 &&
                         s.Rgb(cx + 2, y + 1) != 0 && s.Rgb(cx, y + 2) == 0 && s.Rgb(cx - 1, y + 2) != 0 &&
                         s.Rgb(cx + 1, y + 2) != 0 && s.Rgb(cx, y - 1) != 0;
      if (below) arrows.push_back({cx, y + 1});
    }
  return arrows;
}

// The top of the view's horizontal scroll bar: its left arrow's white top edge with the black
// bottom edge 15 rows below, in the column `x`: the lowest such below `from` (the strips' records
// above have edges like it).
int HorizontalBarTop(const Screen& s, int x, int from) {
  for (int y = s.height - 16; y >= from; --y)
    if (s.Rgb(x, y) == 0xFFFFFF && s.Rgb(x, y + 15) == 0x000000 && s.Rgb(x, y + 1) != 0xFFFFFF) return y;
  return -1;
}

// The right end of the strips on row y: the last pixel of the strips' dark background (dark, not
// black: the edges of a scroll bar's thumb are black).
int StripsRight(const Screen& s, int y) {
  for (int x = s.width - 1; x >= 0; --x)
    if (const unsigned c = s.Rgb(x, y); c != 0 && (c >> 16) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60)
      return x + 1;
  return -1;
}

// The console's view data in a saved project's window arrangement: the record stored under the
// console's class id, nothing when there is none.
std::optional<std::vector<std::uint8_t>> ConsoleViewData(CSeq* seq) {
  CSeqBag* bag = nullptr;
  if (!seq->m_bags.Find("WindowInstanceData", &bag) || bag == nullptr) return std::nullopt;
  // {DFFAB14C-C06C-4040-8DDA-ED3A5D6F06EC} in its stored form, then the data's length.
  const std::uint8_t id[20] = {0x4C, 0xB1, 0xFA, 0xDF, 0x6C, 0xC0, 0x40, 0x40, 0x8D, 0xDA,
                               0xED, 0x3A, 0x5D, 0x6F, 0x06, 0xEC, 136, 0, 0, 0};
  const std::uint8_t* data = bag->GetData();
  const std::size_t size = bag->GetSize();
  for (std::size_t at = 0; at + sizeof id + 136 <= size; ++at)
    if (std::memcmp(data + at, id, sizeof id) == 0) return std::vector<std::uint8_t>(data + at + 20, data + at + 20 + 136);
  return std::nullopt;
}

std::int32_t Word(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::int32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24);
}

class ConsoleViewProgramTest : public ProgramTest {
 protected:
  // The screen once it shows the strip titles, the same in two pictures in a row, and the tool
  // bar's three drop-down arrows above them (the bar may be painted after the strips).
  Screen AwaitTitles(const fs::path& picture) {
    std::vector<int> last;
    return AwaitScreen(Env(), picture, [&last](const Screen& s) {
      std::vector<int> now;
      const std::vector<Point> titles = MidiTitles(s);
      for (const Point& t : titles) now.push_back(t.x);
      const bool steady = now.size() >= 3 && now == last && DropArrows(s, titles[0].y).size() == 3;
      last = now;
      return steady;
    });
  }
  // The playback meter range and whether the playback levels show, as the saved project keeps them.
  std::pair<int, int> SavedPlaybackMeters(const fs::path& song) {
    std::pair<int, int> found{-1, -1};
    ReadProject(song, [&](CSeq* seq) {
      const auto data = ConsoleViewData(seq);
      ASSERT_TRUE(data.has_value()) << "no console in the window arrangement";
      found = {Word(*data, 84), Word(*data, 72)};
    });
    return found;
  }
  // File, Save with the keyboard given to the frame by a click on the folder pane's label (a click
  // on the console would move what lies there).
  void Save(const fs::path& song) {
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    Capture(Env() + " xdotool mousemove 40 75 click 1");
    FileMenuItem("s", false);
    if (!AwaitWrite(song, written)) ADD_FAILURE() << "File, Save wrote nothing";
  }
  void Click(const Point& p) { Capture(Env() + " xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1"); }
};

TEST_F(ConsoleViewProgramTest, TheMeterMenuAndTheScrollBarsWorkAndTheProjectKeepsTheConsolesSettings) {
  const fs::path song = dir_ / "row.kvp";
  MakeEmptyProject(song, "rowmaker.log");
  if (HasFatalFailure()) return;
  // Sixteen MIDI tracks and two audio tracks: a row wider than the screen.
  ReadProject(
      song, [](CSeq* seq) { for (int i = 0; i < 18; ++i) ASSERT_NE(CTrack::Create(seq, i, i < 16 ? 0 : -1), nullptr); },
      true);
  pid_t pid = OpenProject(song, "row.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "row.log");
  const fs::path picture = dir_ / "row.ppm";
  Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
  const Screen opened = AwaitTitles(picture);
  const std::vector<Point> titles = MidiTitles(opened);
  ASSERT_GE(titles.size(), 3u) << ReadFile(dir_ / "row.log");

  // The tool bar's three drop-downs: record, playback and main levels.
  const std::vector<Point> arrows = DropArrows(opened, titles[0].y);
  ASSERT_EQ(arrows.size(), 3u) << ReadFile(dir_ / "row.log");
  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string before = menus();
  Click(arrows[1]);
  for (int i = 0; i < 1500 && menus() == before; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_NE(menus(), before) << "the playback meter menu did not open";
  Capture(Env() + " xdotool key 2");
  for (int i = 0; i < 1500 && menus() != before; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(menus(), before) << "the menu stayed";
  // The button beside the arrow switches the playback levels off.
  Click({arrows[1].x - 18, arrows[1].y});
  std::this_thread::sleep_for(300ms);

  // A frame made shorter than the strips by a drag of its bottom edge (just below the view's
  // horizontal bar): the strips end a scroll bar's width earlier, where the vertical bar stands.
  const int barTop = HorizontalBarTop(opened, titles[0].x + 2, titles[0].y + 100);
  ASSERT_GT(barTop, 0);
  const int fullRight = StripsRight(opened, titles[0].y + 250);
  ASSERT_GT(fullRight, 0);
  // Each step once the program has seen the one before: a press already released sizes nothing.
  for (const std::string& step : {"mousemove 600 " + std::to_string(barTop + 18) + " mousedown 1",
                                  "mousemove 600 " + std::to_string(barTop + 10),
                                  "mousemove 600 " + std::to_string(barTop - 150), std::string("mouseup 1")}) {
    Capture(Env() + " xdotool " + step);
    std::this_thread::sleep_for(300ms);
  }
  const Screen shorter = AwaitScreen(Env(), picture, [&](const Screen& s) {
    return HorizontalBarTop(s, titles[0].x + 2, titles[0].y + 100) < barTop - 100;
  });
  const int shortTop = HorizontalBarTop(shorter, titles[0].x + 2, titles[0].y + 100);
  ASSERT_LT(shortTop, barTop - 100) << "the frame did not get shorter";
  const int shortRight = StripsRight(shorter, titles[0].y + 250);
  EXPECT_EQ(shortRight, fullRight - 16) << "no vertical scroll bar";
  int light = 0;
  for (int y = titles[0].y + 20; y < shortTop - 20; ++y) light += shorter.Rgb(fullRight - 8, y) == 0xC0C0C0 ? 1 : 0;
  EXPECT_GT(light, (shortTop - titles[0].y - 40) / 2) << "the bar's track is not there";

  // The horizontal bar's right arrow moves the row left a line of 60 (one MIDI strip: the second
  // title stands where the first stood), the vertical bar's down arrow moves it up a line of 15.
  ASSERT_EQ(titles[1].x - titles[0].x, 60);
  const std::vector<bool> secondName = TitleText(shorter, titles[1]);
  ASSERT_NE(TitleText(shorter, titles[0]), secondName);
  Click({fullRight - 24, shortTop + 8});
  const Screen left = AwaitScreen(Env(), picture, [&](const Screen& s) { return TitleText(s, titles[0]) == secondName; });
  EXPECT_EQ(TitleText(left, titles[0]), secondName) << "the row did not move left";
  const int band = titles[0].y + 40;
  const std::optional<Point> record = FirstRecord(left, titles[0].x - 4, titles[0].x + 20, band);
  ASSERT_TRUE(record.has_value());
  Click({fullRight - 8, shortTop - 8});
  const Screen up = AwaitScreen(Env(), picture, [&](const Screen& s) {
    const auto now = FirstRecord(s, titles[0].x - 4, titles[0].x + 20, band - 20);
    return now && now->y == record->y - 15;
  });
  const std::optional<Point> moved = FirstRecord(up, titles[0].x - 4, titles[0].x + 20, band - 20);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->y, record->y - 15) << "the row did not move up";

  Save(song);
  EXPECT_EQ(SavedPlaybackMeters(song), std::make_pair(24, 0));
  ExitFromFileMenu(40, 75);
  ASSERT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "row.log");

  // Opened anew the console comes back; its levels button switches the restored playback levels
  // on again and the range stays as it was chosen.
  pid = OpenProject(song, "again.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "again.log");
  const Screen again = AwaitTitles(picture);
  const std::vector<Point> restored = DropArrows(again, MidiTitles(again).empty() ? 0 : MidiTitles(again)[0].y);
  ASSERT_EQ(restored.size(), 3u) << "the console did not come back";
  Click({restored[1].x - 18, restored[1].y});
  std::this_thread::sleep_for(300ms);
  Save(song);
  EXPECT_EQ(SavedPlaybackMeters(song), std::make_pair(24, 1));
  ExitFromFileMenu(40, 75);
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "again.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "row.log") + ReadFile(dir_ / "again.log")));
}

TEST_F(ConsoleViewProgramTest, ThePointerRestingOnAStripsTitleShowsItsNameInATipWindow) {
  const fs::path song = dir_ / "tips.kvp";
  MakeEmptyProject(song, "tipsmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song, [](CSeq* seq) { for (int i = 0; i < 3; ++i) ASSERT_NE(CTrack::Create(seq, i, 0), nullptr); }, true);
  const pid_t pid = OpenProject(song, "tips.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "tips.log");
  Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
  const std::vector<Point> titles = MidiTitles(AwaitTitles(dir_ / "tips.ppm"));
  ASSERT_GE(titles.size(), 3u) << ReadFile(dir_ / "tips.log");
  const auto shown = [&](const std::string& name) { return CountWindows("--onlyvisible --name '" + name + "'") == "1\n"; };
  const auto await = [&](const std::string& name, bool visible) {
    for (int i = 0; i < 250 && shown(name) != visible; ++i) std::this_thread::sleep_for(20ms);
    return shown(name) == visible;
  };
  const auto rest = [&](const Point& title) {
    Capture(Env() + " xdotool mousemove " + std::to_string(title.x + 27) + " " + std::to_string(title.y + 4));
  };
  rest(titles[1]);
  EXPECT_TRUE(await("^Track 2$", true)) << "no tip over the second strip's title";
  // On to the next strip's title: its tip in place of the one before.
  rest(titles[2]);
  EXPECT_TRUE(await("^Track 3$", true)) << "no tip over the third strip's title";
  EXPECT_TRUE(await("^Track 2$", false)) << "the second strip's tip stayed";
  ExitFromFileMenu(40, 75);
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "tips.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "tips.log")));
}

}  // namespace
}  // namespace kvprogram
