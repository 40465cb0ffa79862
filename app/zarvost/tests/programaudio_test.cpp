// The whole program with its audio engine on a JACK server of the test's own, on a display of its
// own: its audio ports stand beside its MIDI ports, Play and Stop by real keys run the transport
// without an error box, and File Exit ends it cleanly with its ports gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/regkey.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/jackd.h"
#include "testing/programrun.h"
#include "testing/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "jack_lsp"}) {
      if (kvtest::XvfbServer::FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd2 is not installed";
    dir_ = fs::temp_directory_path() / ("kvprogramaudio_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    // Definitions of the user's own, empty: start-up reads these instead of those installed beside the program.
    std::ofstream(dir_ / "config" / "MASTER.INS") << "; no instruments\n";
    // A plain start greets with the quick start unless told not to.
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    CRegKeyBase("Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0", TRUE, HKEY_CURRENT_USER).SetDword("ShowQuickStart", 0);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    ASSERT_TRUE(xvfb_.Start(kvtest::XvfbServer::FindProgram("Xvfb"), "1024x768x24"));
    server_ = "kvprogaudio" + std::to_string(::getpid());
    {
      kvtest::JackStartLock lock;
      jackd_ = kvtest::SpawnJackd(server_, 48000, 256);
    }
    ASSERT_NE(jackd_, 0);
    bool up = false;
    for (int i = 0; i < 600 && !(up = Ports().find("system:") != std::string::npos); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(up) << "jackd did not answer";
  }
  void TearDown() override {
    if (program_ > 0 && ::kill(program_, 0) == 0) {
      ::kill(program_, SIGKILL);
      ::waitpid(program_, nullptr, 0);
    }
    kvtest::EndJackd(jackd_);
    xvfb_.Stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::vector<std::string> Env() const {
    return {"JACK_DEFAULT_SERVER=" + server_, "KV_CONFIG_ROOT=" + (dir_ / "config").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "XDG_DATA_HOME=" + (dir_ / "data").string()};
  }
  std::string X(const std::string& command) const { return kvtest::RunX(xvfb_.Name(), command); }
  std::string Ports() const { return kvtest::ListJackPorts(server_, "", [this](const std::string& c) { return X(c); }); }
  // The names of the visible top windows.
  std::multiset<std::string> Shown() const {
    std::multiset<std::string> names;
    std::istringstream ids(X("xdotool search --onlyvisible --maxdepth 1 --name ''"));
    for (std::string id; std::getline(ids, id);) names.insert(X("xdotool getwindowname " + id));
    return names;
  }
  // Waits until the visible windows differ from `before`, up to `limit`.
  bool AwaitShownChange(const std::multiset<std::string>& before, std::chrono::milliseconds limit = 10s) const {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (Shown() != before) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // A File menu item by its key, chosen once the menu is shown.
  void FileMenuItem(const std::string& key) const {
    X("xdotool mousemove 600 400 click 1");
    const std::multiset<std::string> before = Shown();
    X("xdotool key alt+d");
    AwaitShownChange(before);
    X("xdotool key " + key);
  }
  std::string Log() const {
    std::ifstream in(dir_ / "program.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  kvtest::XvfbServer xvfb_;
  std::string server_;
  pid_t jackd_ = 0;
  pid_t program_ = 0;
};

TEST_F(ProgramAudioTest, PlaysAndStopsOnTheServerAndLeavesNoPortsBehind) {
  std::vector<std::string> env = Env();
  env.push_back("DISPLAY=" + xvfb_.Name());
  kvtest::NameMidiInputForStart((dir_ / "config").string());
  kvtest::MarkCoreProfiledForStart((dir_ / "config").string());
  kvtest::SwitchTipOffForStart((dir_ / "config").string());
  program_ = kvtest::Spawn({"/bin/sh", "-c", std::string("exec '") + ZARVOST_PROGRAM + "' >'" + (dir_ / "program.log").string() + "' 2>&1"},
                           env);
  ASSERT_GT(program_, 0);
  const std::string window = kvtest::WaitForWindow(xvfb_.Name(), "--sync --name 'ZARVO Start'");
  ASSERT_FALSE(window.empty()) << Log();
  std::string ports;
  for (int i = 0; i < 500; ++i) {
    ports = Ports();
    if (ports.find("kvwave:out_1_L") != std::string::npos && ports.find("kvseq:midi_out_1") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  for (const char* port : {"kvwave:out_1_L", "kvwave:out_1_R", "kvwave:in_1_L", "kvwave:in_1_R", "kvseq:midi_out_1", "kvseq:midi_in_1"}) {
    EXPECT_NE(ports.find(port), std::string::npos) << port << " in\n" << ports;
  }

  // File New gives the transport a sequence; the window's title names it.
  const std::string empty = X("xdotool getwindowname " + window);
  FileMenuItem("n");
  std::string named;
  for (int i = 0; i < 1500 && (named = X("xdotool getwindowname " + window)) == empty; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_NE(named, empty) << Log();

  // Play and Stop by the space bar with the pointer on the project: no window comes up.
  X("xdotool mousemove 380 200 click 1");
  const std::multiset<std::string> before = Shown();
  X("xdotool key space");
  std::this_thread::sleep_for(500ms);
  X("xdotool key space");
  EXPECT_FALSE(AwaitShownChange(before, 3s)) << "a window came up: " << [&] {
    std::string all;
    for (const std::string& name : Shown()) all += name;
    return all;
  }();
  EXPECT_EQ(::waitpid(program_, nullptr, WNOHANG), 0) << "the program ended\n" << Log();

  // File Exit: a clean end, its ports gone from the server.
  FileMenuItem("b");
  const int status = kvtest::WaitForEnd(program_, 30s);
  program_ = 0;
  EXPECT_EQ(status, 0) << Log();
  const std::string log = Log();
  EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
  EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
  ports = Ports();
  EXPECT_EQ(ports.find("kvwave:"), std::string::npos) << ports;
  EXPECT_EQ(ports.find("kvseq:"), std::string::npos) << ports;
}

}  // namespace
