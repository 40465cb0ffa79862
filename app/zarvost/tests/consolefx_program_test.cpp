// The whole program on a display of its own with the test gain registered: the console shows the
// main strip and the aux container; a right click in aux 1's effects bin, "A&udio-Effekte" and
// the gain insert a row, which opens the effect's properties and which "GetPatchPointContents"
// names over the local socket; its gain set there, dragging the row onto aux 2's bin moves it
// (the same instance), with Ctrl held copies it (a new instance with the same gain, whose
// properties open); "&Rückgängig" takes the copy and then the move back. The gain inserted in the
// main strip's bin opens its properties too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/zarvost/tests/clips_socket.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "testing/plugins/callexport.h"
#include "testing/plugins/gain/gain_ids.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

struct Box {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// The empty bins of one width, top to bottom: black boxes `shortest` to `longest` wide and 20 rows
// or more high (the titles and output records are lower). A box starts below the bin's glint, so
// its top lies some rows below the bin's first row.
std::vector<Box> Bins(const Screen& s, int shortest, int longest) {
  std::vector<Box> open, done;
  for (int y = 0; y <= s.height; ++y) {
    const std::vector<std::pair<int, int>> runs =
        y < s.height ? kvtest::BlackRuns(s, y, shortest, longest) : std::vector<std::pair<int, int>>{};
    std::vector<Box> next;
    for (const auto& [left, width] : runs) {
      Box b{left, left + width, y, y + 1};
      for (const Box& o : open) {
        if (std::abs(o.left - left) <= 1 && std::abs(o.right - b.right) <= 1) b.top = o.top;
      }
      next.push_back(b);
    }
    for (const Box& o : open) {
      bool goesOn = false;
      for (const Box& n : next) goesOn = goesOn || (n.top == o.top && std::abs(n.left - o.left) <= 1);
      if (!goesOn && o.bottom - o.top >= 20) done.push_back(o);
    }
    open = next;
  }
  return done;
}

// The aux strips' bins: 100 to 140 wide (the main strip's is narrower).
std::vector<Box> AuxBins(const Screen& s) { return Bins(s, 100, 140); }

// The bin of the 60-pixel strip whose records start at x = `left`; none (left -1) when it does not
// show.
Box StripBin(const Screen& s, int left) {
  for (const Box& b : Bins(s, 50, 58)) {
    if (std::abs(b.left - left) <= 4) return b;
  }
  return Box{-1, -1, -1, -1};
}

// The text pixels (cyan) in the bin's rows, from 9 rows above the box (the bin's top).
int TextPixels(const Screen& s, const Box& b) {
  int n = 0;
  for (int y = std::max(b.top - 9, 0); y < b.bottom; ++y) {
    for (int x = b.left + 2; x < b.right - 2; ++x) {
      const unsigned rgb = s.Rgb(x, y);
      if ((rgb >> 16) < 0x60 && ((rgb >> 8) & 0xFF) > 0xC0 && (rgb & 0xFF) > 0xC0) ++n;
    }
  }
  return n;
}

class ConsoleFxProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Registered([] {
      ASSERT_EQ(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
      ASSERT_EQ(plugtest::CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"), S_OK);
      ASSERT_EQ(plugtest::CallExport(KV_GAIN_PAGES_PATH, "DllRegisterServer"), S_OK);
    });
  }
  // `work` with the program's configuration, where the plug-ins are registered.
  template <class Work>
  void Registered(Work work) {
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    work();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  // The gains in the saved project, in the file's order (the aux buses' chains one after the
  // other): each description's class id is followed by the name, two values and the bypass word,
  // then the instance; the settings follow (their size, the gain's version word and its value).
  // (The properties views' records hold the class id too, without a name after it.)
  struct Saved {
    GUID instance;
    float gain;
    bool operator==(const Saved& o) const { return instance == o.instance && gain == o.gain; }
  };
  std::vector<Saved> SavedGains(const fs::path& song) {
    SaveProject(song);
    const std::string bytes = ReadFile(song);
    const std::string clsid(reinterpret_cast<const char*>(&CLSID_TestGain), sizeof(GUID));
    std::vector<Saved> gains;
    constexpr size_t kInstance = 16 + 128 + 8 + 4, kGain = kInstance + 16 + 4 + 4;
    for (size_t at = bytes.find(clsid); at != std::string::npos && at + kGain + 4 <= bytes.size(); at = bytes.find(clsid, at + 1)) {
      if (bytes.compare(at + 16, 9, "Test Gain") != 0) continue;  // a view's record of the class
      Saved saved{};
      std::memcpy(&saved.instance, bytes.data() + at + kInstance, sizeof saved.instance);
      std::memcpy(&saved.gain, bytes.data() + at + kGain, sizeof saved.gain);
      gains.push_back(saved);
    }
    return gains;
  }
  std::optional<std::string> Contents(int aux) { return kvtest::ConsoleText(dir_ / "run", "GetPatchPointContents", "Aux", aux); }
  // The visible properties windows of the gain (named after it), once more show than last time,
  // each moved to the screen's bottom right (without a window manager they open over the
  // console); their count.
  std::string PropertiesAside() {
    const std::string search = "--onlyvisible --name " + Quote("Test Gain");
    for (int i = 0; i < 500 && CountWindows(search) == std::to_string(shown_) + "\n"; ++i) std::this_thread::sleep_for(20ms);
    const std::string count = CountWindows(search);
    for (const std::string& id : Split(Capture(Env() + " xdotool search " + search + " 2>/dev/null"))) {
      Capture(Env() + " xdotool windowmove " + id + " 630 560");
    }
    shown_ = std::atoi(count.c_str());
    return count;
  }
  static std::vector<std::string> Split(const std::string& lines) {
    std::vector<std::string> out;
    std::string line;
    for (char c : lines) {
      if (c != '\n') line += c;
      else if (!line.empty()) out.push_back(line), line.clear();
    }
    return out;
  }
  int shown_ = 0;
  // The visible windows of the gain's properties.
  std::vector<std::string> PropertiesWindows() {
    return Split(Capture(Env() + " xdotool search --onlyvisible --name " + Quote("Test Gain") + " 2>/dev/null"));
  }
  // A right click at the point in a bin, "A&udio-Effekte", the gain's own menu and its first item.
  void InsertGainAt(int x, int y) {
    const std::string menus = CountWindows("--onlyvisible --maxdepth 1 --name ''");
    Capture(Env() + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    std::string shown = menus;
    for (const char* key : {"u", "Return", "Return"}) {
      for (int i = 0; i < 1500 && CountWindows("--onlyvisible --maxdepth 1 --name ''") == shown; ++i) std::this_thread::sleep_for(20ms);
      shown = CountWindows("--onlyvisible --maxdepth 1 --name ''");
      Capture(Env() + " xdotool key " + key);
    }
  }
  // A press on the point, the row dragged out of its rectangle and over the target, released
  // there; with Ctrl held from before the press to after the release.
  void Drag(int fromX, int fromY, int toX, int toY, bool ctrl) {
    const auto at = [](int x, int y) { return " mousemove " + std::to_string(x) + " " + std::to_string(y); };
    Capture(Env() + " xdotool" + (ctrl ? " keydown ctrl" : "") + at(fromX, fromY) + " mousedown 1 sleep 0.2" +
            at(fromX, fromY + 15) + " sleep 0.2" + at(toX, toY) + " sleep 0.2" + at(toX + 2, toY) + " sleep 0.2 mouseup 1" +
            (ctrl ? " sleep 0.2 keyup ctrl" : ""));
  }
};

TEST_F(ConsoleFxProgramTest, TheGainInsertedInAnAuxBinMovesAndCopiesToTheOtherBinAndUndoPutsItBack) {
  const fs::path song = dir_ / "fx.kvp";
  MakeEmptyProject(song, "fxmaker.log");
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "fx.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "fx.log");
  const fs::path picture = dir_ / "fx.ppm";
  Capture(Env() + " xdotool mousemove 600 400 click 1 key alt+3");
  // The aux container's two bins, and the main strip's title right of them.
  const Screen opened = AwaitScreen(Env(), picture, [](const Screen& s) { return AuxBins(s).size() == 2; });
  const std::vector<Box> bins = AuxBins(opened);
  ASSERT_EQ(bins.size(), 2u) << ReadFile(dir_ / "fx.log");
  const Box first = bins[0], second = bins[1];
  EXPECT_GT(second.top, first.bottom + 60) << "aux 2 below aux 1";
  int mainTitle = -1;
  for (const auto& [x, y] : kvtest::StripRecordTops(opened))
    if (x > first.right && y < first.top) mainTitle = x;
  EXPECT_GT(mainTitle, first.right) << "the main strip beside the aux container";
  EXPECT_EQ(TextPixels(opened, first), 0);
  EXPECT_EQ(TextPixels(opened, second), 0);
  EXPECT_EQ(Contents(1), "");

  const Box mainBin = StripBin(opened, mainTitle);
  EXPECT_GE(mainBin.left, 0) << "the main strip's bin";
  // The bin's menu, "A&udio-Effekte", the gain's own menu and its first item.
  const int rowX = (first.left + first.right) / 2, rowY = first.top - 3;
  InsertGainAt(rowX, rowY);
  // The insertion opens the effect's properties; moved aside, they uncover the bins.
  ASSERT_EQ(PropertiesAside(), "1\n") << ReadFile(dir_ / "fx.log");
  const Screen inserted = AwaitScreen(Env(), picture, [&](const Screen& s) { return TextPixels(s, first) > 0; });
  ASSERT_GT(TextPixels(inserted, first), 0) << "a row in aux 1's bin; " << ReadFile(dir_ / "fx.log");
  // The display name: the plug-in's name (it has no description).
  EXPECT_EQ(Contents(1), "Test Gain");
  EXPECT_EQ(Contents(2), "");
  const std::vector<Saved> made = SavedGains(song);
  ASSERT_EQ(made.size(), 1u);

  // Dragged onto aux 2's bin: it moves there with its instance.
  const int toX = (second.left + second.right) / 2, toY = (second.top + second.bottom) / 2;
  Drag(rowX, rowY, toX, toY, false);
  const Screen moved = AwaitScreen(Env(), picture, [&](const Screen& s) { return TextPixels(s, first) == 0 && TextPixels(s, second) > 0; });
  EXPECT_EQ(TextPixels(moved, first), 0) << ReadFile(dir_ / "fx.log");
  EXPECT_GT(TextPixels(moved, second), 0);
  EXPECT_EQ(Contents(1), "");
  EXPECT_EQ(Contents(2), "Test Gain");
  EXPECT_EQ(CountWindows("--onlyvisible --name " + Quote("Test Gain")), "1\n") << "a move opens nothing";
  const std::vector<Saved> afterMove = SavedGains(song);
  ASSERT_EQ(afterMove.size(), 1u);
  EXPECT_EQ(afterMove[0].instance, made[0].instance) << "the moved effect keeps its instance";

  // Its gain set to 0.5 in its properties, whose field is the white box 70 to 85 wide there.
  const auto field = [](const Screen& s) {
    for (int y = 500; y < s.height; ++y) {
      int run = 0;
      for (int x = 630; x <= s.width; ++x) {
        if (x < s.width && s.Rgb(x, y) == 0xFFFFFF) {
          ++run;
          continue;
        }
        if (run >= 70 && run <= 85) return std::pair<int, int>{x - run / 2, y + 8};
        run = 0;
      }
    }
    return std::pair<int, int>{-1, -1};
  };
  const auto [fieldX, fieldY] = field(AwaitScreen(Env(), picture, [&](const Screen& s) { return field(s).first >= 0; }));
  ASSERT_GE(fieldX, 0) << "the gain's field shows";
  Capture(Env() + " xdotool mousemove " + std::to_string(fieldX) + " " + std::to_string(fieldY) +
          " click 1 key End BackSpace BackSpace BackSpace BackSpace type 0.5");

  // With Ctrl back onto aux 1's bin: a copy with an instance of its own.
  Drag(toX, second.top - 3, rowX, (first.top + first.bottom) / 2, true);
  EXPECT_EQ(PropertiesAside(), "2\n") << "the copy's properties open";
  const Screen copied = AwaitScreen(Env(), picture, [&](const Screen& s) { return TextPixels(s, first) > 0 && TextPixels(s, second) > 0; });
  EXPECT_GT(TextPixels(copied, first), 0) << ReadFile(dir_ / "fx.log");
  EXPECT_GT(TextPixels(copied, second), 0);
  EXPECT_EQ(Contents(1), "Test Gain");
  EXPECT_EQ(Contents(2), "Test Gain");
  // Aux 1's copy first, then aux 2's moved one.
  const std::vector<Saved> afterCopy = SavedGains(song);
  ASSERT_EQ(afterCopy.size(), 2u);
  EXPECT_NE(afterCopy[0].instance, made[0].instance) << "the copy is an instance of its own";
  EXPECT_EQ(afterCopy[0].gain, 0.5f) << "with the moved one's settings";
  EXPECT_EQ(afterCopy[1].instance, made[0].instance);
  EXPECT_EQ(afterCopy[1].gain, 0.5f);

  // "&Rückgängig" takes the copy back, once more the move.
  MenuPath("b", {"r"});
  const Screen uncopied = AwaitScreen(Env(), picture, [&](const Screen& s) { return TextPixels(s, first) == 0; });
  EXPECT_EQ(TextPixels(uncopied, first), 0) << ReadFile(dir_ / "fx.log");
  EXPECT_GT(TextPixels(uncopied, second), 0);
  MenuPath("b", {"r"});
  const Screen unmoved = AwaitScreen(Env(), picture, [&](const Screen& s) { return TextPixels(s, first) > 0 && TextPixels(s, second) == 0; });
  EXPECT_GT(TextPixels(unmoved, first), 0) << ReadFile(dir_ / "fx.log");
  EXPECT_EQ(TextPixels(unmoved, second), 0);
  EXPECT_EQ(Contents(1), "Test Gain");
  EXPECT_EQ(Contents(2), "");
  EXPECT_EQ(SavedGains(song), made) << "both chains as before the move";

  // The gain inserted in the main strip's bin opens its properties (a window that did not show
  // before) and is named as the main bus's effect.
  if (mainBin.left >= 0) {
    const std::vector<std::string> before = PropertiesWindows();
    EXPECT_EQ(kvtest::ConsoleText(dir_ / "run", "GetPatchPointContents", "Main", 1), "");
    InsertGainAt((mainBin.left + mainBin.right) / 2, (mainBin.top + mainBin.bottom) / 2);
    bool appeared = false;
    for (int i = 0; i < 500 && !appeared; ++i) {
      for (const std::string& id : PropertiesWindows()) appeared = appeared || std::find(before.begin(), before.end(), id) == before.end();
      if (!appeared) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(appeared) << "the main bus's gain opens its properties; " << ReadFile(dir_ / "fx.log");
    EXPECT_EQ(kvtest::ConsoleText(dir_ / "run", "GetPatchPointContents", "Main", 1), "Test Gain");
    SaveProject(song);  // so the program ends without asking
  }

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "fx.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "fx.log"))) << ReadFile(dir_ / "fx.log");
}

}  // namespace
}  // namespace kvprogram
