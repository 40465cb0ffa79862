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

#include "app/commands/docautomation.h"
#include "app/shell/ddeserver.h"
#include "app/shell/screencolor.h"
#include "platform/com/variant.h"
#include "testing/peers.h"
#include "testing/programrun.h"
#include "testing/xvfb.h"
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
  // The result of an automation member over the program's socket; nullopt without an answer.
  std::optional<int> Invoke(const std::string& name, std::vector<VARIANT> args) const {
    const int fd = kv::dde::Connect((dir_ / "run" / "ZARVO Start 1.0").string());
    if (fd < 0) return std::nullopt;
    std::optional<std::string> reply;
    if (kv::dde::WriteFrame(fd, kv::docauto::MakeInvokeRequest(name, args))) reply = kv::dde::ReadFrame(fd);
    ::close(fd);
    VARIANT result;
    VariantInit(&result);
    if (!reply || !kv::docauto::ReadInvokeReply(*reply, &result, nullptr, nullptr)) return std::nullopt;
    return result.vt == VT_I4 ? static_cast<int>(result.lVal) : static_cast<int>(result.iVal);
  }
  static VARIANT Arg(VARTYPE vt, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt == VT_I2) v.iVal = static_cast<SHORT>(value);
    if (vt == VT_I4) v.lVal = value;
    if (vt == VT_BOOL) v.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }

  fs::path dir_;
  kvtest::XvfbServer xvfb_;
  std::string server_;
  pid_t program_ = 0;
};

TEST_F(ClipsPaneProgramTest, AClickOnADrawnClipSelectsIt) {
  const fs::path song = dir_ / "clip.mid";
  WriteClipFile(song);
  const std::vector<std::string> env = {"DISPLAY=" + xvfb_.Name(), "JACK_DEFAULT_SERVER=" + server_, "JACK_NO_START_SERVER=1",
                                        "KV_CONFIG_ROOT=" + (dir_ / "config").string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                        "XDG_DATA_HOME=" + (dir_ / "data").string()};
  kvtest::NameMidiInputForStart((dir_ / "config").string());
  program_ = kvtest::Spawn({"/bin/sh", "-c", std::string("exec '") + ZARVOST_PROGRAM + "' '" + song.string() + "' >'" +
                                                 (dir_ / "program.log").string() + "' 2>&1"},
                           env);
  ASSERT_GT(program_, 0);
  const std::string window = kvtest::WaitForWindow(xvfb_.Name(), "--sync --name 'ZARVO Start'");
  ASSERT_FALSE(window.empty()) << Log();
  for (int i = 0; i < 1500 && X("xdotool getwindowname " + window).find("clip.mid") == std::string::npos; ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(X("xdotool getwindowname " + window).find("clip.mid"), std::string::npos) << Log();

  // The colours of a fresh configuration: track 1's cycle colour, and the text colour a selected
  // clip is filled with.
  ResetScreenColorsToDefaults();
  const COLORREF clipColour = GetCycleColor(0);
  const COLORREF selectedColour = GetScreenColor(1);
  ASSERT_NE(clipColour, selectedColour);

  // The clip's box: the rightmost column in the clip colour, in the middle of its run there.
  int clickX = -1, clickY = -1;
  for (int attempt = 0; attempt < 250 && clickX < 0; ++attempt) {
    if (std::optional<Picture> shot = Screen()) {
      for (int x = shot->width - 1; x >= 0 && clickX < 0; --x) {
        int first = -1, last = -1;
        for (int y = 0; y < shot->height; ++y) {
          if (shot->At(x, y) != clipColour) continue;
          if (first < 0) first = y;
          last = y;
        }
        // A box at least a few pixels high, with the colour also a few pixels to its left.
        if (first >= 0 && last - first >= 6 && shot->At(x - 4, (first + last) / 2) == clipColour) {
          clickX = x - 3;
          clickY = (first + last) / 2;
        }
      }
    }
    if (clickX < 0) std::this_thread::sleep_for(40ms);
  }
  ASSERT_GE(clickX, 0) << "no clip in the colour " << std::hex << clipColour << " on the screen\n" << Log();

  X("xdotool mousemove " + std::to_string(clickX) + " " + std::to_string(clickY) + " click 1");
  COLORREF seen = clipColour;
  for (int i = 0; i < 250 && seen != selectedColour; ++i) {
    if (std::optional<Picture> shot = Screen()) seen = shot->At(clickX, clickY);
    if (seen != selectedColour) std::this_thread::sleep_for(40ms);
  }
  EXPECT_EQ(seen, selectedColour) << "the clicked clip is not drawn selected";

  // The clip was selected: deselecting it through automation answers 1, a second time -4, and
  // the clip shows in its colour again.
  EXPECT_EQ(Invoke("UnselectClip", {Arg(VT_I2, 0), Arg(VT_I4, 0)}), 1) << Log();
  EXPECT_EQ(Invoke("UnselectClip", {Arg(VT_I2, 0), Arg(VT_I4, 0)}), -4);
  for (int i = 0; i < 250 && seen != clipColour; ++i) {
    if (std::optional<Picture> shot = Screen()) seen = shot->At(clickX, clickY);
    if (seen != clipColour) std::this_thread::sleep_for(40ms);
  }
  EXPECT_EQ(seen, clipColour);
  // Selected again by automation, it shows inverted.
  EXPECT_EQ(Invoke("SelectClip", {Arg(VT_I2, 0), Arg(VT_I4, 0), Arg(VT_BOOL, 0)}), 1);
  for (int i = 0; i < 250 && seen != selectedColour; ++i) {
    if (std::optional<Picture> shot = Screen()) seen = shot->At(clickX, clickY);
    if (seen != selectedColour) std::this_thread::sleep_for(40ms);
  }
  EXPECT_EQ(seen, selectedColour);

  // The dump of the clips lists the clip on track 1 with its name and its span in ticks.
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = ::SysAllocString(u"clips.txt");
  EXPECT_EQ(Invoke("DumpTrackClips", {name}), 0);
  VariantClear(&name);
  std::string dump;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "data")) {
    if (entry.path().filename() != "clips.txt") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    dump.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The imported clip has no name; it ends just after its note's end (tick 15360).
  const std::string head = "Clips View Dump:\r\nTrack 1: , 0, ";
  ASSERT_EQ(dump.rfind(head, 0), 0u) << dump.substr(0, 200);
  const std::string line = dump.substr(head.size(), dump.find("\r\n", head.size()) - head.size());
  EXPECT_GE(std::atoi(line.c_str()), 15360) << line;
  EXPECT_EQ(line.substr(line.size() - 2), "; ") << line;
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2049);
}

}  // namespace
