// The whole program on a display of the test's own, without audio: a project with a MIDI clip
// opens in the track view, whose clips pane draws the clip in its track's colour; a click on the
// clip selects it, which the pane shows inverted and the automation socket confirms.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/screencolor.h"
#include "base/regkey.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/peers.h"
#include "testing/programrun.h"
#include "testing/xvfb.h"
#include "app/zarvost/tests/clips_socket.h"
#include "app/zarvost/tests/screen_picture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Picture = kvtest::ScreenPicture;
using kvtest::ReadPpm;

// A format 0 MIDI file: one track named "A" whose one note lasts four bars (1920 ticks at 120).
void WriteClipFile(const fs::path& path) {
  std::vector<unsigned char> track = {0x00, 0xFF, 0x03, 0x01, 'A', 0x00, 0x90, 60, 100, 0x8F, 0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 120, 'M', 'T', 'r', 'k', 0, 0, 0,
                                      static_cast<unsigned char>(track.size())};
  bytes.insert(bytes.end(), track.begin(), track.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ClipsPaneProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (kvtest::XvfbServer::FindProgram(tool).empty()) KV_MISSING_PEER(std::string(tool) + " is not installed");
    }
    dir_ = fs::temp_directory_path() / ("kvclipspane_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    std::ofstream(dir_ / "config" / "MASTER.INS") << "; no instruments\n";
    ASSERT_TRUE(xvfb_.Start(kvtest::XvfbServer::FindProgram("Xvfb"), "1024x768x24"));
    // The pane needs no audio: the program runs without a JACK server (one of a name nothing
    // holds, never started for it), and no shared server slot can keep the test waiting.
    server_ = "kvclipspane-none-" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (program_ > 0 && ::kill(program_, 0) == 0) {
      ::kill(program_, SIGKILL);
      ::waitpid(program_, nullptr, 0);
    }
    xvfb_.Stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string X(const std::string& command) const { return kvtest::RunX(xvfb_.Name(), command); }
  std::string Log() const {
    std::ifstream in(dir_ / "program.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::optional<Picture> Screen() const {
    const fs::path shot = dir_ / "screen.ppm";
    fs::remove(shot);
    X("import -window root -depth 8 " + shot.string());
    return ReadPpm(shot);
  }
  std::optional<int> Invoke(const std::string& name, std::vector<VARIANT> args) const {
    return kvtest::InvokeMember(dir_ / "run", name, std::move(args));
  }
  std::string Dump() const {
    const std::string dump = kvtest::DumpTrackClips(dir_ / "run", dir_ / "data");
    EXPECT_FALSE(dump.empty()) << "no clips dump";
    return dump;
  }
  static int ClipsOnTrack(const std::string& dump, int track) { return kvtest::ClipsOnTrack(dump, track); }
  // A value under the program's key of the user's registry, written before the program starts.
  void SetAppValue(const std::string& subkey, const char* name, DWORD value) {
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    const std::string key = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\" + subkey;
    CRegKeyBase(key.c_str(), TRUE, HKEY_CURRENT_USER).SetDword(name, value);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  // Starts the program on a file and waits until its window shows it.
  void Open(const fs::path& song) {
    const std::vector<std::string> env = {"DISPLAY=" + xvfb_.Name(), "JACK_DEFAULT_SERVER=" + server_, "JACK_NO_START_SERVER=1",
                                          "KV_CONFIG_ROOT=" + (dir_ / "config").string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                          "XDG_DATA_HOME=" + (dir_ / "data").string()};
    kvtest::NameMidiInputForStart((dir_ / "config").string());
    kvtest::MarkCoreProfiledForStart((dir_ / "config").string());
    program_ = kvtest::Spawn({"/bin/sh", "-c", std::string("exec '") + ZARVOST_PROGRAM + "' '" + song.string() + "' >'" +
                                                   (dir_ / "program.log").string() + "' 2>&1"},
                             env);
    ASSERT_GT(program_, 0);
    window_ = kvtest::WaitForWindow(xvfb_.Name(), "--sync --name 'ZARVO Start'");
    ASSERT_FALSE(window_.empty()) << Log();
    const std::string title = song.filename().string();
    for (int i = 0; i < 1500 && X("xdotool getwindowname " + window_).find(title) == std::string::npos; ++i)
      std::this_thread::sleep_for(20ms);
    ASSERT_NE(X("xdotool getwindowname " + window_).find(title), std::string::npos) << Log();
  }
  // The track view's window maximised by a double click on its caption, for room to drag in.
  void MaximiseTrackView() {
    const COLORREF caption = RGB(0, 0, 128);
    // The caption's first row, waited for: the view may not be painted yet.
    auto captionRow = [&] {
      if (std::optional<Picture> shot = Screen()) {
        for (int y = 40; y < 200; ++y)
          if (shot->At(300, y) == caption) return y;
      }
      return -1;
    };
    int captionY = -1;
    for (int i = 0; i < 250 && (captionY = captionRow()) < 0; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_GE(captionY, 0);
    X("xdotool mousemove 300 " + std::to_string(captionY + 3) + " click --repeat 2 --delay 60 1");
    // Maximised, the view's caption goes into the main window's.
    for (int i = 0; i < 250 && captionRow() == captionY; ++i) std::this_thread::sleep_for(20ms);
  }
  // The box of the rightmost clip drawn in a colour: its right x and its rows, waited for.
  struct Box {
    int right = -1, top = -1, bottom = -1;
  };
  Box FindBox(COLORREF colour) const {
    Box box;
    for (int attempt = 0; attempt < 250 && box.right < 0; ++attempt) {
      if (std::optional<Picture> shot = Screen()) {
        for (int x = shot->width - 1; x >= 4 && box.right < 0; --x) {
          int first = -1, last = -1;
          for (int y = 0; y < shot->height; ++y) {
            if (shot->At(x, y) != colour) continue;
            if (first < 0) first = y;
            last = y;
          }
          if (first >= 0 && last - first >= 6 && shot->At(x - 4, (first + last) / 2) == colour) box = Box{x, first, last};
        }
      }
      if (box.right < 0) std::this_thread::sleep_for(40ms);
    }
    return box;
  }
  // Waits until the pixel shows the colour; the colour seen last.
  COLORREF AwaitPixel(int x, int y, COLORREF colour) const {
    COLORREF seen = 0xFFFFFFFF;
    for (int i = 0; i < 250 && seen != colour; ++i) {
      if (std::optional<Picture> shot = Screen()) seen = shot->At(x, y);
      if (seen != colour) std::this_thread::sleep_for(40ms);
    }
    return seen;
  }
  // Waits until the dump lists these clip counts on tracks 1 and 2; the dump seen last.
  std::string AwaitClips(int first, int second) const {
    std::string dump;
    for (int i = 0; i < 100; ++i) {
      dump = Dump();
      if (ClipsOnTrack(dump, 1) == first && ClipsOnTrack(dump, 2) == second) break;
      std::this_thread::sleep_for(50ms);
    }
    return dump;
  }
  static VARIANT Arg(VARTYPE vt, LONG value) { return kvtest::IntArg(vt, value); }

  fs::path dir_;
  kvtest::XvfbServer xvfb_;
  std::string server_;
  pid_t program_ = 0;
  std::string window_;
};

TEST_F(ClipsPaneProgramTest, AClickOnADrawnClipSelectsIt) {
  const fs::path song = dir_ / "clip.mid";
  WriteClipFile(song);
  ASSERT_NO_FATAL_FAILURE(Open(song));

  // The colours of a fresh configuration: track 1's cycle colour, and the text colour a selected
  // clip is filled with.
  ResetScreenColorsToDefaults();
  const COLORREF clipColour = GetCycleColor(0);
  const COLORREF selectedColour = GetScreenColor(1);
  ASSERT_NE(clipColour, selectedColour);

  // The clip's box: the rightmost column in the clip colour, in the middle of its run there.
  const Box box = FindBox(clipColour);
  const int clickX = box.right - 3, clickY = (box.top + box.bottom) / 2;
  ASSERT_GE(box.right, 0) << "no clip in the colour " << std::hex << clipColour << " on the screen\n" << Log();

  X("xdotool mousemove " + std::to_string(clickX) + " " + std::to_string(clickY) + " click 1");
  EXPECT_EQ(AwaitPixel(clickX, clickY, selectedColour), selectedColour) << "the clicked clip is not drawn selected";

  // The clip was selected: deselecting it through automation answers 1, a second time -4, and
  // the clip shows in its colour again.
  EXPECT_EQ(Invoke("UnselectClip", {Arg(VT_I2, 0), Arg(VT_I4, 0)}), 1) << Log();
  EXPECT_EQ(Invoke("UnselectClip", {Arg(VT_I2, 0), Arg(VT_I4, 0)}), -4);
  EXPECT_EQ(AwaitPixel(clickX, clickY, clipColour), clipColour);
  // Selected again by automation, it shows inverted.
  EXPECT_EQ(Invoke("SelectClip", {Arg(VT_I2, 0), Arg(VT_I4, 0), Arg(VT_BOOL, 0)}), 1);
  EXPECT_EQ(AwaitPixel(clickX, clickY, selectedColour), selectedColour);

  // The dump of the clips lists the clip on track 1 with its name and its span in ticks.
  const std::string dump = Dump();
  // The imported clip has no name; it ends just after its note's end (tick 15360).
  const std::string head = "Clips View Dump:\r\nTrack 1: , 0, ";
  ASSERT_EQ(dump.rfind(head, 0), 0u) << dump.substr(0, 200);
  const std::string line = dump.substr(head.size(), dump.find("\r\n", head.size()) - head.size());
  EXPECT_GE(std::atoi(line.c_str()), 15360) << line;
  EXPECT_EQ(line.substr(line.size() - 2), "; ") << line;
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2049);
}

// A format 1 MIDI file of two tracks, each with one note of four bars: track 1's at the start,
// track 2's from bar 7.
void WriteTwoClipFile(const fs::path& path) {
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 120};
  for (unsigned char channel : {0, 1}) {
    std::vector<unsigned char> body = {static_cast<unsigned char>(0x90 | channel), 60, 100, 0x8F, 0x00,
                                       static_cast<unsigned char>(0x80 | channel), 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    const std::vector<unsigned char> delta = channel == 0 ? std::vector<unsigned char>{0x00} : std::vector<unsigned char>{0x96, 0x40};
    body.insert(body.begin(), delta.begin(), delta.end());
    bytes.insert(bytes.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<unsigned char>(body.size())});
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(ClipsPaneProgramTest, ARubberBandSelectsBothClipsAndADragMovesOrCopiesOneWithUndo) {
  const fs::path song = dir_ / "two.mid";
  WriteTwoClipFile(song);
  // Drops go ahead without the options page.
  SetAppValue("DragDrop", "AskEveryTime", 0);
  ASSERT_NO_FATAL_FAILURE(Open(song));
  ResetScreenColorsToDefaults();
  const COLORREF selected = GetScreenColor(1);
  ASSERT_NO_FATAL_FAILURE(MaximiseTrackView());

  const Box one = FindBox(GetCycleColor(0)), two = FindBox(GetCycleColor(1));
  ASSERT_GE(one.right, 0) << Log();
  ASSERT_GE(two.right, 0) << Log();
  ASSERT_LT(one.bottom, two.top);
  ASSERT_LT(one.right + 20, two.right - 60) << "track 2's clip lies later";
  const int midOne = (one.top + one.bottom) / 2, midTwo = (two.top + two.bottom) / 2;
  ASSERT_EQ(AwaitClips(1, 1).empty(), false);
  ASSERT_EQ(ClipsOnTrack(Dump(), 1), 1) << Dump().substr(0, 200);

  // A band from right of both clips to the pane's left edge, over both rows, selects both.
  auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  const int left = one.right - 30;
  int paneLeft = left;
  if (std::optional<Picture> shot = Screen()) {
    while (paneLeft > 0 && shot->At(paneLeft - 1, midOne) == GetCycleColor(0)) --paneLeft;
  }
  X("xdotool mousemove " + at(two.right + 20, two.bottom - 1) + " mousedown 1 mousemove " + at(two.right, midTwo) +
    " mousemove " + at(paneLeft + 1, one.top + 1) + " mouseup 1");
  EXPECT_EQ(AwaitPixel(left, midOne, selected), selected) << "clip 1 not selected by the band";
  EXPECT_EQ(AwaitPixel(two.right - 30, midTwo, selected), selected) << "clip 2 not selected by the band";

  // A click on empty space clears the selection; dragging clip 1 then moves it alone onto track 2,
  // and Ctrl+Z takes it back.
  // (Away from the band's press, which would make a double click of it.)
  X("xdotool mousemove " + at(two.right + 50, two.top + 2) + " click 1");
  EXPECT_EQ(AwaitPixel(left, midOne, GetCycleColor(0)), GetCycleColor(0));
  const int rowStep = two.top - one.top;
  X("xdotool mousemove " + at(left, midOne) + " mousedown 1 mousemove " + at(left, midOne + 4) + " mousemove " +
    at(left, midOne + rowStep / 2) + " mousemove " + at(left, midOne + rowStep) + " mouseup 1");
  std::string dump = AwaitClips(0, 2);
  EXPECT_EQ(ClipsOnTrack(dump, 1), 0) << dump.substr(0, 200);
  EXPECT_EQ(ClipsOnTrack(dump, 2), 2) << dump.substr(0, 200);
  X("xdotool key ctrl+z");
  dump = AwaitClips(1, 1);
  EXPECT_EQ(ClipsOnTrack(dump, 1), 1) << dump.substr(0, 200);
  EXPECT_EQ(ClipsOnTrack(dump, 2), 1) << dump.substr(0, 200);

  // With Ctrl the drag copies: clip 1 stays and track 2 gets its copy.
  // (Pressed away from the last press, which would make a double click of it.)
  const int copyX = left - 20;
  X("xdotool mousemove " + at(copyX, midOne) + " keydown ctrl mousedown 1 mousemove " + at(copyX, midOne + 4) +
    " mousemove " + at(copyX, midOne + rowStep / 2) + " mousemove " + at(copyX, midOne + rowStep) + " mouseup 1 keyup ctrl");
  dump = AwaitClips(1, 2);
  EXPECT_EQ(ClipsOnTrack(dump, 1), 1) << dump.substr(0, 200);
  EXPECT_EQ(ClipsOnTrack(dump, 2), 2) << dump.substr(0, 200);
  X("xdotool key ctrl+z");
  dump = AwaitClips(1, 1);
  EXPECT_EQ(ClipsOnTrack(dump, 2), 1) << dump.substr(0, 200);
}

}  // namespace
