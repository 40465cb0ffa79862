// The whole program on a display of its own, as a new user meets its main window: the tool bars
// show their buttons with pictures of their own, the Transport bar's buttons play and stop, the
// Position bar and the large transport bar follow the now time while it plays, the Views bar
// opens a view, the bar chooser hides a bar for the next start too, a stored key binding runs its
// command, and the printer set-up opens over the main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/bars/barres.h"
#include "app/shell/prunemenu.h"
#include "app/views/keybindings.h"
#include "app/zarvost/tests/button_pictures.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "platform/ui/bars.h"
#include "views/pianoroll/pianorollviews.h"
#include "platform/ui/resource.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

constexpr int kW = kv::bars::kGlyphWidth, kH = kv::bars::kGlyphHeight;
using Picture = kvtest::ButtonPicture;

// The pictures of a bar's buttons, in the order of its commands; the buttons of hidden commands
// are stripped from the bar before it shows.
std::vector<Picture> BarPictures(UINT bar) {
  kv::bars::RegisterBarResources();
  std::vector<Picture> pictures = kvtest::RegisteredButtonPictures(bar, bar);
  std::erase_if(pictures, [](const Picture& p) { return IsHiddenCommand(p.command); });
  return pictures;
}

// Where the screen shows the picture, enabled or greyed, in the top `rows` of the screen.
std::vector<std::pair<int, int>> FindPicture(const Screen& s, const Picture& p, int rows = 260) {
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y + kH <= std::min(rows, s.height); ++y)
    for (int x = 0; x + kW <= s.width; ++x)
      if (kvtest::ShowsAt(s, p, x, y)) found.emplace_back(x, y);
  return found;
}

// The bars whose buttons a fresh start shows.
constexpr UINT kShownBars[] = {kv::bars::kToolBarStandard, kv::bars::kToolBarTransport, kv::bars::kToolBarViews,
                               kv::bars::kToolBarTempo};

bool AllShown(const Screen& s, UINT bar) {
  for (const Picture& p : BarPictures(bar))
    if (FindPicture(s, p).empty()) return false;
  return true;
}

// Whether a piano roll is open: the screen shows at least five of its tool bar's pictures (the
// frame's title names the project, not the view).
bool PianoRollShown(const Screen& s) {
  static const std::vector<Picture> pictures = [] {
    RegisterPianoRollResources();
    return kvtest::RegisteredButtonPictures(198, 828);
  }();
  int shown = 0;
  for (const Picture& p : pictures) shown += FindPicture(s, p).empty() ? 0 : 1;
  return shown >= 5;
}

// The place of the command's button on the bar; {-1, -1} when the screen does not show it. Of
// several places, the one whose left neighbour shows `left` (0: any).
std::pair<int, int> ButtonOf(const Screen& s, UINT bar, UINT command, UINT left = 0) {
  const std::vector<Picture> pictures = BarPictures(bar);
  const auto of = [&](UINT c) { return std::find_if(pictures.begin(), pictures.end(), [&](const Picture& p) { return p.command == c; }); };
  if (of(command) == pictures.end()) return {-1, -1};
  const auto places = FindPicture(s, *of(command));
  if (places.empty()) return {-1, -1};
  if (left == 0 || of(left) == pictures.end()) return places.front();
  const auto neighbours = FindPicture(s, *of(left));
  for (const auto& [x, y] : places)
    for (const auto& [nx, ny] : neighbours)
      if (ny == y && x - nx > kW && x - nx < 2 * kW + 8) return {x, y};
  return {-1, -1};
}

// The pixels of a rectangle of the screen.
std::vector<unsigned> Area(const Screen& s, int x, int y, int w, int h) {
  std::vector<unsigned> out;
  for (int yy = std::max(0, y); yy < std::min(s.height, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(s.width, x + w); ++xx) out.push_back(s.Rgb(xx, yy));
  return out;
}

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

class MainBarsProgramTest : public ProgramTest {
 protected:
  // A song of forty beats at 120 per minute, a note on each.
  fs::path WriteSong(const std::string& name) {
    std::vector<unsigned char> track;
    for (int i = 0; i < 40; ++i) {
      // Half a beat on, half a beat off.
      const std::vector<unsigned char> note = {0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0};
      if (i == 0) track.push_back(0x00);
      else track.insert(track.end(), {0x83, 0x60});
      track.insert(track.end(), note.begin(), note.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k',
                                        0, 0, static_cast<unsigned char>(track.size() >> 8), static_cast<unsigned char>(track.size())};
    bytes.insert(bytes.end(), track.begin(), track.end());
    const fs::path song = dir_ / name;
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return song;
  }
  Screen Shot(const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), dir_ / "bars.ppm", done); }
  std::string Playing() {
    std::string answer;
    for (int i = 0; i < 50 && (answer = AskProgram(dir_ / "run", "Playing")).empty(); ++i) std::this_thread::sleep_for(20ms);
    return answer;
  }
  bool AwaitPlaying(const std::string& state) {
    for (int i = 0; i < 500; ++i) {
      if (Playing() == state) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  Geometry GeometryOf(const std::string& window) {
    Geometry g;
    std::istringstream in(Capture(Env() + " xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline(in, line);) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") g.x = value;
      else if (key == "Y") g.y = value;
      else if (key == "WIDTH") g.w = value;
      else if (key == "HEIGHT") g.h = value;
    }
    return g;
  }
  void Click(std::pair<int, int> at, int button = 1) {
    Capture(Env() + " xdotool mousemove " + std::to_string(at.first + kW / 2) + " " + std::to_string(at.second + kH / 2) +
            " click " + std::to_string(button));
  }
  // Ends the program from the File menu, answering a save question with No.
  void Exit(pid_t pid, const std::string& log) {
    ExitFromFileMenu();
    for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
    if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / log);
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / log))) << ReadFile(dir_ / log);
  }
};

TEST_F(MainBarsProgramTest, TheBarsShowPicturesOfTheirOwnAndTheirButtonsPlayStopAndOpenAView) {
  const fs::path song = WriteSong("bars.mid");
  const pid_t pid = OpenProject(song, "bars.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "bars.log");
  const Screen shown = Shot([](const Screen& s) {
    for (UINT bar : kShownBars)
      if (!AllShown(s, bar)) return false;
    return true;
  });
  // Every button of the four bars is on the screen (their pictures are told apart by the
  // screenshot test of every bar).
  for (UINT bar : kShownBars) EXPECT_TRUE(AllShown(shown, bar)) << bar;

  // The Position bar and the large transport bar, from the View menu's bar list.
  MenuPath("a", {"s", "p"});
  MenuPath("a", {"s", "g"});
  const std::string large = SearchWindow("^Transport$", true);
  ASSERT_FALSE(large.empty()) << "the large transport bar does not show\n" << ReadFile(dir_ / "bars.log");
  const Geometry largeAt = GeometryOf(large);
  const auto nowBar = [&](const Screen& s) {
    return ButtonOf(s, kv::bars::kToolBarNow, 32907);
  };
  // Once the bars stand where the Position bar pushed them: two pictures of the bar rows agree.
  std::vector<unsigned> rows;
  const Screen withNow = Shot([&](const Screen& s) {
    std::vector<unsigned> now = Area(s, 0, 0, s.width, 60);
    const bool settled = nowBar(s).first >= 0 && now == rows;
    rows = std::move(now);
    if (!settled) std::this_thread::sleep_for(200ms);
    return settled;
  });
  const auto nowButton = nowBar(withNow);
  ASSERT_GE(nowButton.first, 0) << "the Position bar does not show";
  // The bar's row, from the screen's left edge to its right: the time field moves with the now time.
  const auto nowRow = [&](const Screen& s) { return Area(s, 0, nowButton.second - 4, s.width, kH + 8); };
  const auto largeArea = [&](const Screen& s) { return Area(s, largeAt.x, largeAt.y, largeAt.w, largeAt.h); };

  // The Transport bar's play and stop buttons side by side: the large transport bar draws the
  // same pictures.
  const auto play = ButtonOf(withNow, kv::bars::kToolBarTransport, 32797, 32799);
  std::pair<int, int> stop{-1, -1};
  for (const auto& [x, y] : FindPicture(withNow, BarPictures(kv::bars::kToolBarTransport)[1]))
    if (y == play.second && play.first - x > kW && play.first - x < 2 * kW + 8) stop = {x, y};
  ASSERT_GE(play.first, 0);
  ASSERT_GE(stop.first, 0);
  Click(play);
  ASSERT_TRUE(AwaitPlaying("Yes")) << ReadFile(dir_ / "bars.log");
  std::this_thread::sleep_for(300ms);
  const Screen early = Shot([](const Screen&) { return true; });
  std::this_thread::sleep_for(1500ms);
  const Screen later = Shot([](const Screen&) { return true; });
  EXPECT_NE(nowRow(early), nowRow(later)) << "the Position bar's time stands still while playing";
  EXPECT_NE(largeArea(early), largeArea(later)) << "the large transport bar's time stands still while playing";
  Click(stop);
  ASSERT_TRUE(AwaitPlaying("No")) << ReadFile(dir_ / "bars.log");
  std::this_thread::sleep_for(500ms);
  const Screen stopped = Shot([](const Screen&) { return true; });
  std::this_thread::sleep_for(1000ms);
  const Screen still = Shot([](const Screen&) { return true; });
  EXPECT_EQ(nowRow(stopped), nowRow(still)) << "the Position bar's time moves after the stop";

  // The Views bar's piano-roll button opens the piano roll.
  const auto pianoRoll = ButtonOf(still, kv::bars::kToolBarViews, 32803);
  ASSERT_GE(pianoRoll.first, 0);
  Click(pianoRoll);
  EXPECT_TRUE(PianoRollShown(Shot(PianoRollShown))) << "the Views bar's button opened no piano roll\n" << ReadFile(dir_ / "bars.log");
  Exit(pid, "bars.log");
}

TEST_F(MainBarsProgramTest, TheChooserHidesABarForTheNextStartAndAStoredKeyRunsItsCommand) {
  // Ctrl+Shift+P opens the piano roll: no table of the program binds it.
  const int slot = 62 + ('P' - 'A');
  SetAppValue("Key Bindings", std::to_string(slot).c_str(), static_cast<DWORD>(CKeyBindings::IndexOfCommand(32803)));
  const fs::path song = WriteSong("chooser.mid");
  pid_t pid = OpenProject(song, "chooser.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "chooser.log");

  const auto standardShown = [](const Screen& s) { return ButtonOf(s, kv::bars::kToolBarStandard, 57601).first >= 0; };
  const auto standardGone = [](const Screen& s) {
    return ButtonOf(s, kv::bars::kToolBarStandard, 57601).first < 0 && ButtonOf(s, kv::bars::kToolBarTransport, 32797).first >= 0;
  };
  const Screen first = Shot(standardShown);
  const auto open = ButtonOf(first, kv::bars::kToolBarStandard, 57601);
  ASSERT_GE(open.first, 0) << ReadFile(dir_ / "chooser.log");

  // The bars' menu on a right click, its chooser, "&Standard" off, "Schließen".
  const auto chooser = [&](std::pair<int, int> at) {
    const std::string before = CountWindows("--onlyvisible --maxdepth 1 --name ''");
    Click(at, 3);
    for (int i = 0; i < 500 && CountWindows("--onlyvisible --maxdepth 1 --name ''") == before; ++i) std::this_thread::sleep_for(20ms);
    Capture(Env() + " xdotool key s");
    const std::string dialog = AwaitDialog("Symbolleisten");
    if (dialog.empty()) return false;
    Capture(Env() + " xdotool key alt+s");
    std::this_thread::sleep_for(300ms);
    Capture(Env() + " xdotool key Return");
    return AwaitGone("Symbolleisten");
  };
  ASSERT_TRUE(chooser(open)) << ReadFile(dir_ / "chooser.log");
  const Screen hidden = Shot(standardGone);
  EXPECT_TRUE(standardGone(hidden)) << "the Standard bar still shows";

  Capture(Env() + " xdotool mousemove 600 400 click 1");
  Capture(Env() + " xdotool key ctrl+shift+p");
  EXPECT_TRUE(PianoRollShown(Shot(PianoRollShown))) << "the bound key did not open the piano roll\n" << ReadFile(dir_ / "chooser.log");
  Exit(pid, "chooser.log");

  // The next start keeps the bar hidden; the chooser shows it again.
  pid = OpenProject(song, "chooser2.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "chooser2.log");
  const Screen again = Shot(standardGone);
  EXPECT_TRUE(standardGone(again)) << "the Standard bar is back at the next start";
  const auto play = ButtonOf(again, kv::bars::kToolBarTransport, 32797);
  ASSERT_GE(play.first, 0);
  ASSERT_TRUE(chooser(play)) << ReadFile(dir_ / "chooser2.log");
  EXPECT_TRUE(standardShown(Shot(standardShown))) << "the chooser did not show the Standard bar again";
  Exit(pid, "chooser2.log");
}

TEST_F(MainBarsProgramTest, ThePrinterSetUpOpensCentredOverTheMainWindow) {
  const pid_t pid = Start({}, "setup.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "setup.log");
  MenuPath("d", {"r"});
  const std::string dialog = AwaitDialog("Druckereinrichtung");
  ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ / "setup.log");
  const Geometry main = GeometryOf(window), box = GeometryOf(dialog);
  EXPECT_NEAR(box.x + box.w / 2, main.x + main.w / 2, 8);
  EXPECT_NEAR(box.y + box.h / 2, main.y + main.h / 2, 8);
  Capture(Env() + " xdotool key Escape");
  EXPECT_TRUE(AwaitGone("Druckereinrichtung"));
  Exit(pid, "setup.log");
}

}  // namespace
}  // namespace kvprogram
