// The whole program on a display of its own with a JACK server of its own: the fixture that
// starts it, drives it with xdotool and reads what it wrote. One instance per test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "app/framework/userpath.h"
#include "app/shell/ddeserver.h"
#include "app/zarvost/tests/screen_picture.h"
#include "app/zarvost/tests/zarvost_fixture.h"
#include "testing/outsideprogram.h"
#include "testing/programrun.h"
#include "base/regkey.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "audio/base/audenginedoc.h"
#include "audio/engine/fxfactory.h"
#include "audio/mix/fxbus.h"
#include "audio/timestretch/timestretchcontrol.h"
#include "platform/com/guid.h"
#include "automation/guids.h"
#include "automation/server.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/event.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "platform/com/runtime.h"
#include "platform/mfc/file.h"
#include "midi/InstrMgr/insfile.h"
#include "midi/midifxhost.h"
#include "midi/midiinconnection.h"
#include "midi/InstrMgr/TreeViewNode/treeviewnode.h"
#include "midi/InstrMgr/namelist.h"
#include "midi/InstrMgr/ui/instrtreedlg.h"
#include "audio/base/audconfig.h"
#include "testing/audconfig_stub.h"
#include "testing/fakelogind.h"
#include "testing/jackd.h"
#include "testing/jackchild.h"
#include "testing/jackmidiclient.h"
#include "testing/peers.h"
#include "midi/tests/playseq_fixture.h"
#include "testing/xvfb.h"

extern char** environ;

namespace kvprogram {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Output of a shell command line (stderr dropped).
inline std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = kvtest::Popen(command + " 2>/dev/null");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The screen as the X server shows it, taken again until `done` holds (at most `attempts` times,
// about ten seconds by default); the last one seen.
inline kvtest::ScreenPicture AwaitScreen(const std::string& env, const fs::path& file,
                                         const std::function<bool(const kvtest::ScreenPicture&)>& done, int attempts = 250) {
  std::optional<kvtest::ScreenPicture> s;
  for (int i = 0; i < attempts; ++i) {
    fs::remove(file);
    Capture(env + " import -window root -depth 8 " + Quote(file.string()));
    s = kvtest::ReadPpm(file);
    if (s && done(*s)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return s.value_or(kvtest::ScreenPicture{});
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes a format-0 MIDI file at 960 ticks a quarter with the given track bytes.
inline void WriteFormat0Song(const fs::path& file, const std::vector<unsigned char>& track) {
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                      static_cast<unsigned char>(track.size())};
  bytes.insert(bytes.end(), track.begin(), track.end());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What python3-mido reads of a MIDI file: for each message m at tick t (960 a quarter), the text
// that the expression `pick` gives (None leaves the message out), joined by spaces.
inline std::string MidoEvents(const fs::path& file, const std::string& pick) {
  return Capture("/usr/bin/python3 -c 'import mido,sys\n"
                 "f = mido.MidiFile(sys.argv[1]); t = 0; out = []\n"
                 "for m in mido.merge_tracks(f.tracks):\n"
                 "  t += m.time\n"
                 "  s = (lambda m, t: " + pick + ")(m, t * 960 // f.ticks_per_beat)\n"
                 "  if s is not None: out.append(s)\n"
                 "print(\" \".join(out))' " +
                 Quote(file.string()));
}

// The file's time signatures as "numerator/denominator@tick".
inline std::string MidoMeters(const fs::path& file) {
  return MidoEvents(file, "\"%d/%d@%d\" % (m.numerator, m.denominator, t) if m.type == \"time_signature\" else None");
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kvtest::XvfbServer::FindProgram("Xvfb").empty() || kvtest::XvfbServer::FindProgram("xdotool").empty() ||
        kvtest::XvfbServer::FindProgram("xwininfo").empty() || kvtest::XvfbServer::FindProgram("xprop").empty()) {
      GTEST_SKIP() << "Xvfb, xdotool or x11-utils are not installed";
    }
    if (!kvtest::HaveJackd() || kvtest::XvfbServer::FindProgram("jack_lsp").empty()) GTEST_SKIP() << "jackd2 is not installed";
    dir_ = fs::temp_directory_path() / ("kvprogram_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    // Definitions of the user's own, empty: start-up reads these instead of those installed beside the program.
    std::ofstream(dir_ / "config" / "MASTER.INS") << "; no instruments\n";
    // A server cycle lost on a loaded machine is no dropout notice for these tests to answer: the
    // status bar shows it alone.
    SetAppValue("Audio Dropout", "Show Dropout Dialog", 0);
    // A plain start greets with the quick start unless told not to; the tests that want it ask.
    SetAppValue("", "ShowQuickStart", 0);
    // The click that gives the window the focus before a menu lands in the clips pane: it must
    // not move the now time that inserts and pastes use.
    SetAppValue("Track View", "SetNowOnLeftClick", 0);
    ASSERT_TRUE(xvfb_.Start(kvtest::XvfbServer::FindProgram("Xvfb"), "1024x768x24"));
    // A name of its own for each test: a client of this process keeps what it knew of a server
    // by that name after the server has gone.
    static int serial = 0;
    jackName_ = "kvzarvost" + std::to_string(::getpid()) + "n" + std::to_string(++serial);
    kvtest::JackStartLock lock;
    jackd_ = kvtest::SpawnJackd(jackName_, Rate(), Period(), JackdLog().empty() ? std::string() : (dir_ / JackdLog()).string());
    ASSERT_NE(jackd_, 0);
    bool up = false;
    for (int i = 0; i < 600 && !up; ++i) {
      up = JackPorts().find("system:") != std::string::npos;
      if (!up) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(up) << "jackd did not answer";
  }
  void TearDown() override {
    if (windowManager_ > 0) {
      ::kill(windowManager_, SIGTERM);
      ::waitpid(windowManager_, nullptr, 0);
    }
    for (pid_t pid : programs_) {
      if (pid > 0 && ::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    kvtest::EndJackd(jackd_);
    xvfb_.Stop();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A value under the program's key of the user's registry, written before the program starts.
  void SetAppValue(const std::string& subkey, const char* name, DWORD value) {
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    std::string key = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0";
    if (!subkey.empty()) key += "\\" + subkey;
    CRegKeyBase(key.c_str(), TRUE, HKEY_CURRENT_USER).SetDword(name, value);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }

  // A value under the program's key of the user's registry as the program left it.
  DWORD GetAppValue(const std::string& subkey, const char* name, DWORD fallback) {
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    std::string key = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0";
    if (!subkey.empty()) key += "\\" + subkey;
    const DWORD value = CRegKeyBase(key.c_str(), FALSE, HKEY_CURRENT_USER).GetDword(name, fallback);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    return value;
  }

  // jack_lsp's list of the test's server, with `flags` (" -c" and so on).
  std::string JackPorts(const std::string& flags = "") const { return kvtest::ListJackPorts(jackName_, flags, Capture); }

  // Frames of a JACK cycle.
  virtual unsigned Period() const { return 1024; }
  // Frames a second of the server.
  virtual unsigned Rate() const { return 48000; }
  // A file in the test's folder that takes the server's verbose output; empty: none.
  virtual std::string JackdLog() const { return {}; }

  std::string Env() const {
    return "DISPLAY=" + Quote(xvfb_.Name()) + " JACK_DEFAULT_SERVER=" + Quote(jackName_) + " KV_CONFIG_ROOT=" + Quote((dir_ / "config").string()) +
           " XDG_RUNTIME_DIR=" + Quote((dir_ / "run").string()) + " XDG_DATA_HOME=" + Quote((dir_ / "data").string());
  }

  // Starts the program with `args`; its output goes to `log`.
  pid_t Start(std::vector<std::string> args, const std::string& log) {
    kvtest::NameMidiInputForStart((dir_ / "config").string());
    kvtest::MarkCoreProfiledForStart((dir_ / "config").string());
    kvtest::SwitchTipOffForStart((dir_ / "config").string());
    std::vector<std::string> env = {"DISPLAY=" + xvfb_.Name(), "JACK_DEFAULT_SERVER=" + jackName_,
                                    "KV_CONFIG_ROOT=" + (dir_ / "config").string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                    "XDG_DATA_HOME=" + (dir_ / "data").string()};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      // The test program's own window layer is not the program's.
      bool ours = v.rfind("KV_UI_BACKEND=", 0) == 0;
      for (const std::string& set : env) ours = ours || v.rfind(set.substr(0, set.find('=') + 1), 0) == 0;
      if (!ours) env.push_back(v);
    }
    args.insert(args.begin(), ZARVOST_PROGRAM);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string logPath = (dir_ / log).string();
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, ZARVOST_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;
    programs_.push_back(pid);
    return pid;
  }

  // The exit status, or -1 when it did not end within `limit`.
  static int WaitExit(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  // The first window whose name matches, waited for up to 20 s; empty when none came. xdotool
  // ends with an X error when a window goes while it looks at it (a menu or dialog closing), so
  // each look is one short search, repeated.
  std::string SearchWindow(const std::string& pattern, bool visibleOnly) {
    const std::string command = Env() + " xdotool search " + (visibleOnly ? "--onlyvisible " : "") + "--name " +
                                Quote(pattern) + " 2>/dev/null | head -n 1";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string id;
    while (id.empty() && std::chrono::steady_clock::now() < deadline) {
      id = Capture(command);
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
      if (id.empty()) std::this_thread::sleep_for(50ms);
    }
    return id;
  }

  std::string FindWindow() { return SearchWindow("ZARVO Start", false); }

  // Runs script lines through the program's conversation socket; true when it acknowledged.
  bool ExecuteScript(const std::string& text) {
    const std::string socket = (dir_ / "run" / "ZARVO Start 1.0").string();
    int fd = -1;
    for (int i = 0; i < 1500 && (fd = kv::dde::Connect(socket)) < 0; ++i) std::this_thread::sleep_for(20ms);
    if (fd < 0) return false;
    const bool ok = kv::dde::WriteFrame(fd, "EXECUTE " + text) && kv::dde::ReadFrame(fd).value_or("") == "ACK";
    ::close(fd);
    return ok;
  }

  // What `xdotool search <args>` finds, put by the awk `program` (which prints "again" when the
  // search met an X error). A search that met a closing window ends with an X error and a short
  // list, so such a search is made again.
  std::string SearchWindows(const std::string& args, const std::string& program) {
    const std::string command = Env() + " xdotool search " + args + " 2>&1 | sort | awk '" + program + "'";
    std::string found;
    for (int i = 0; i < 50; ++i) {
      found = Capture(command);
      if (found != "again\n") break;
      std::this_thread::sleep_for(20ms);
    }
    return found;
  }
  // How many windows `xdotool search <args>` finds, as "N\n".
  std::string CountWindows(const std::string& args) {
    return SearchWindows(args, "/X Error|BadWindow/{bad=1} /^[0-9]+$/{n++} END{print bad ? \"again\" : n+0}");
  }

  // File, Exit by the keyboard: the pointer rests on the window so that it has the input focus.
  // The item is chosen once the menu's own window is on the screen.
  // The click that gives the frame the keyboard goes to (x, y): away from a view's controls.
  // Makes the track view as large as the frame by a double click on its caption, again while the
  // frame's background still shows right of it: on a loaded machine the first double click can
  // reach the view before it takes clicks, or come apart into two single ones. The clips pane's
  // colour at (700, 300) tells the view is drawn; the same colour at (900, 300) that it is large.
  void MaximizeTrackView() {
    constexpr unsigned kBackground = 0x808080;
    const fs::path picture = dir_ / "maximize.ppm";
    const auto drawn = [](const kvtest::ScreenPicture& s) { return s.width > 900 && s.height > 300 && s.Rgb(700, 300) != kBackground; };
    const auto large = [&](const kvtest::ScreenPicture& s) { return drawn(s) && s.Rgb(900, 300) == s.Rgb(700, 300); };
    if (large(AwaitScreen(Env(), picture, [&](const kvtest::ScreenPicture& s) { return drawn(s) && (large(s) || s.Rgb(900, 300) == kBackground); }))) return;
    for (int attempt = 0; attempt < 4; ++attempt) {
      Capture(Env() + " xdotool mousemove 400 56 click --repeat 2 --delay 80 1");
      if (large(AwaitScreen(Env(), picture, large))) return;
    }
  }

  void ExitFromFileMenu(int x = 600, int y = 400) {
    Capture(Env() + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    const std::string named = Env() + " xwininfo -root -children | grep -c -v 'has no name\\|^$'";
    auto list = [&] { return Capture(named) + CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
    const std::string before = list();
    Capture(Env() + " xdotool key alt+d");
    for (int i = 0; i < 1500 && list() == before; ++i) std::this_thread::sleep_for(20ms);
    Capture(Env() + " xdotool key b");
  }

  std::string WindowName(const std::string& window) {
    std::string name = Capture(Env() + " xdotool getwindowname " + window);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }

  // The window's name once `done` holds for it (polled on the window's own changes), else the
  // last one seen after 20 seconds.
  template <class Done>
  std::string AwaitName(const std::string& window, Done done) {
    std::string name;
    for (int i = 0; i < 1000; ++i) {
      name = WindowName(window);
      if (done(name)) break;
      std::this_thread::sleep_for(20ms);
    }
    return name;
  }

  // Opens the File menu by its mnemonic and chooses the item of `key` once the menu is shown.
  // Without `click` the focus stays where it is (the click may give it to another view).
  void FileMenuItem(const std::string& key, bool click = true) {
    if (click) Capture(Env() + " xdotool mousemove 600 400 click 1");
    auto list = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
    const std::string before = list();
    Capture(Env() + " xdotool key alt+d");
    for (int i = 0; i < 1500 && list() == before; ++i) std::this_thread::sleep_for(20ms);
    Capture(Env() + " xdotool key " + key);
  }

  // Waits for the visible dialog named `title`, types `text` into its focused field and Enter.
  bool TypeIntoDialog(const std::string& title, const std::string& text) {
    if (SearchWindow(title + "$", true).empty()) return false;
    Capture(Env() + " xdotool type --delay 5 " + Quote(text));
    Capture(Env() + " xdotool key Return");
    return true;
  }

  // File, Save of a project not saved yet: the name typed into the save dialog, the project
  // information notice of a first save answered; returns once the title names the file.
  bool SaveAsFirstTime(const std::string& window, const fs::path& file) {
    FileMenuItem("s");
    if (!TypeIntoDialog("Speichern unter", file.string()) || !TypeIntoDialog("Projektinformation", "")) return false;
    const std::string name = file.filename().string();
    return AwaitName(window, [&](const std::string& n) { return n.rfind(name, 0) == 0; }).rfind(name, 0) == 0;
  }

  // Waits until the file's time differs from `before` and the file stands again (it is replaced
  // whole). False when nothing was written.
  bool AwaitWrite(const fs::path& file, fs::file_time_type before) {
    std::error_code ec;
    for (int i = 0; i < 3000 && fs::last_write_time(file, ec) == before; ++i) std::this_thread::sleep_for(20ms);
    for (int i = 0; i < 1500 && !fs::exists(file); ++i) std::this_thread::sleep_for(20ms);
    return fs::exists(file) && fs::last_write_time(file, ec) != before;
  }

  // Starts the program on the project and waits until its window names it; 0 when it did not.
  pid_t OpenProject(const fs::path& song, const std::string& log) {
    const pid_t pid = Start({song.string()}, log);
    if (pid == 0) return 0;
    const std::string window = FindWindow();
    const std::string name = song.filename().string();
    if (window.empty()) return 0;
    if (AwaitName(window, [&](const std::string& n) { return n.find(name) != std::string::npos; }).find(name) != 0) return 0;
    AwaitSettledScreen();
    return pid;
  }
  // Waits (at most about eight seconds) until two pictures of the screen 200 ms apart agree above
  // the status bar: the frame is named before its views are drawn and take clicks and keys, which
  // on a loaded machine or in a sanitizer build can be seconds later.
  void AwaitSettledScreen() {
    std::vector<unsigned> last;
    AwaitScreen(
        Env(), dir_ / "settled.ppm",
        [&](const kvtest::ScreenPicture& s) {
          std::vector<unsigned> now;
          for (int y = 0; y + 30 < s.height; y += 2)
            for (int x = 0; x < s.width; x += 2) now.push_back(s.Rgb(x, y));
          const bool settled = !now.empty() && now == last;
          last = std::move(now);
          if (!settled) std::this_thread::sleep_for(200ms);
          return settled;
        },
        25);
  }

  // File, Save, returning once the file is written.
  void SaveProject(const fs::path& song) {
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    FileMenuItem("s");
    // A save that wrote nothing must not let the test read the old file as the new one.
    if (!AwaitWrite(song, written)) ADD_FAILURE() << "File, Save wrote nothing to " << song;
  }

  // A fresh project made by the program and saved as `file`; the program has ended.
  void MakeEmptyProject(const fs::path& file, const std::string& log) {
    const pid_t maker = Start({}, log);
    ASSERT_NE(maker, 0);
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << ReadFile(dir_ / log);
    const std::string empty = WindowName(window);
    FileMenuItem("n");
    AwaitName(window, [&](const std::string& n) { return n != empty; });
    ASSERT_TRUE(SaveAsFirstTime(window, file)) << ReadFile(dir_ / log);
    ExitFromFileMenu();
    ASSERT_EQ(WaitExit(maker, 30s), 0) << ReadFile(dir_ / log);
  }

  // Waits for the visible dialog whose whole title matches and puts the pointer on it: without a
  // window manager the keyboard goes to the window under the pointer. The search's pattern does
  // not match letters beyond ASCII: titles give them as ".*".
  std::string AwaitDialog(const std::string& title) {
    const std::string id = SearchWindow("^" + title + "$", true);
    if (!id.empty()) Capture(Env() + " xdotool mousemove --window " + id + " 10 10");
    return id;
  }
  // A visible box of the program's name other than its main window, waited for up to 20 s;
  // empty when none came.
  std::string AwaitBox(const std::string& window) {
    const std::string command = Env() + " xdotool search --onlyvisible --name " + Quote("^ZARVO Start$") + " 2>/dev/null";
    for (int i = 0; i < 1000; ++i) {
      std::istringstream ids(Capture(command));
      for (std::string id; ids >> id;) {
        if (id != window) return id;
      }
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }
  // Waits until no window of the title is shown: the next keys must reach the window below it.
  bool AwaitGone(const std::string& title) {
    auto shown = [&] { return CountWindows("--onlyvisible --name " + Quote("^" + title + "$")); };
    for (int i = 0; i < 1500 && shown() != "0\n"; ++i) std::this_thread::sleep_for(20ms);
    return shown() == "0\n";
  }

  // Opens a menu of the bar by its mnemonic and walks `keys`, each once the menu it acts on is
  // shown (a key that opens a sub-menu waits for that one too).
  void MenuPath(const std::string& mnemonic, const std::vector<std::string>& keys) {
    Capture(Env() + " xdotool mousemove 600 400 click 1");
    MenuPathKeys(mnemonic, keys);
  }
  // The same by the keys alone, for a window that has the keyboard already: the click above lands
  // in the clips pane, which clears a selection made just before.
  void MenuPathKeys(const std::string& mnemonic, const std::vector<std::string>& keys) {
    auto list = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
    std::string before = list();
    menuBase_ = before;
    Capture(Env() + " xdotool key alt+" + mnemonic);
    for (size_t k = 0; k < keys.size(); ++k) {
      for (int i = 0; i < 1500 && list() == before; ++i) std::this_thread::sleep_for(20ms);
      before = list();
      Capture(Env() + " xdotool key " + keys[k]);
    }
    // A menu opened alone is waited for, so that what follows looks at it and not at the last one.
    if (keys.empty()) {
      for (int i = 0; i < 1500 && list() == before; ++i) std::this_thread::sleep_for(20ms);
    }
  }

  // The visible top windows' ids, sorted.
  std::string TopWindows() {
    return SearchWindows("--onlyvisible --maxdepth 1 --name ''",
                         "/X Error|BadWindow/{bad=1} /^[0-9]+$/{ids = ids $0 \" \"} END{print bad ? \"again\" : ids}");
  }
  // Waits for a box to come and answers it with Return; false when none came. Returns once the
  // answered box is gone, also when the next box has come in its place.
  bool AnswerBox(const std::string& before) {
    auto boxes = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
    for (int i = 0; i < 1000 && boxes() == before; ++i) std::this_thread::sleep_for(20ms);
    if (boxes() == before) return false;
    const std::string shown = TopWindows();
    Capture(Env() + " xdotool key Return");
    for (int i = 0; i < 1000 && TopWindows() == shown; ++i) std::this_thread::sleep_for(20ms);
    return true;
  }
  // Closes the open menus and waits until their windows are gone.
  void CloseMenus() {
    auto list = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
    const std::string open = list();
    Capture(Env() + " xdotool key Escape Escape");
    // The windows are as before the menu opened: a chosen item closed it, nothing goes away.
    if (open == std::exchange(menuBase_, std::string())) return;
    for (int i = 0; i < 1500 && list() == open; ++i) std::this_thread::sleep_for(20ms);
  }

  // The darkest grey level (0 black to 255 white) in the band of `rows` pixel rows from `top` of
  // the newest visible menu window's picture inside its frame; the picture is kept as `picture`.
  int DarkestInMenuBand(const fs::path& picture, int top, int rows) {
    std::string id = Capture(Env() + " xdotool search --onlyvisible --maxdepth 1 --name '' | tail -n 1");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    if (id.empty()) return -1;
    Capture(Env() + " import -window " + id + " " + Quote(picture.string()));
    const std::string band = Capture("convert " + Quote(picture.string()) + " -shave 3x3 -crop 10000x" + std::to_string(rows) + "+0+" +
                                     std::to_string(top) + " -colorspace Gray -format '%[fx:int(255*minima)]' info:");
    return band.empty() ? -1 : std::atoi(band.c_str());
  }

  // The effect buses as the program's engine gives them, over a fresh settings file's counts (two
  // aux buses, one virtual main), so that the saved bus blocks load into holders.
  class ReaderFxBuses final : public kv::audio::IFxBusServices {
   public:
    IFxFactory* GetFxFactory() override { return &factory_; }
    int GetFxLoopCount() override { return factory_.GetAuxBusCount(); }
    int GetFxMasterCount() override { return factory_.GetNumVirtualMains(); }

   private:
    CFxFilterList filters_;
    CFxFactory factory_{&filters_, [] { return 2; }, [] { return 1; }};
  };

  // The engine's configuration as a fresh settings file gives it, for writing a project: on one
  // pair of outputs, so that the main bus of a project read and saved keeps playing to them.
  class ReaderAudConfig final : public kvtest::AudConfigStub {
   public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetMaxAuxBusses(int* n) override { return Give(n, 16); }
    HRESULT GetNumAuxBusses(int* n) override { return Give(n, 2); }
    HRESULT GetMaxVirtualMains(int* n) override { return Give(n, 64); }
    HRESULT GetNumVirtualMains(int* n) override { return Give(n, 1); }
    HRESULT GetActiveOutputCount(int* n) override { return Give(n, 1); }

   private:
    static HRESULT Give(int* out, int value) {
      *out = value;
      return S_OK;
    }
  };

  // A clip of 3840 ticks on track 1 of seq, which is made when it is missing; null on failure.
  static CStream* AddFirstTrackClip(CSeq* seq) {
    CTrack* track = seq->GetTrack(0);
    if (track == nullptr) track = CTrack::Create(seq, 0, 0);
    CStream* clip = track != nullptr ? CStream::Create(track, 1, CStream::kClipStream) : nullptr;
    if (clip != nullptr) clip->SetLength(CXTime(clip->GetTimeConverter(), static_cast<TIME>(3840)));
    return clip;
  }

  // The note times in ticks of a track of the saved project, in order.
  std::vector<TIME> NoteTicks(const fs::path& song, int trackIndex = 0) {
    std::vector<TIME> out;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(trackIndex);
      ASSERT_NE(track, nullptr);
      for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
        CStream* stream = track->GetStreams()->GetItem(s);
        for (int i = 0; i < stream->GetEventCount(); ++i) {
          TIME at = 0;
          if (stream->GetEventAtTicks(i, &at)->GetKind() == CEvent::kNote) out.push_back(at);
        }
      }
    });
    std::sort(out.begin(), out.end());
    return out;
  }

  // Reads the project file as the stream reader does (with the engine's documents, its effect
  // buses and the built-in automation server) and hands the sequence to `check`; with `save`,
  // writes the sequence back to the file afterwards.
  template <class Check>
  void ReadProject(const fs::path& path, Check check, bool save = false) {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::vector<DWORD> served;
    ASSERT_EQ(ServeAutomationClasses(&served), S_OK);
    kv::audio::SetAudDocumentServices(&kv::audio::EngineDocumentServices());
    static ReaderFxBuses buses;
    kv::audio::SetFxBusServices(&buses);
    // The bus counts of a project with audio tracks are checked against the configuration's.
    ReaderAudConfig config;
    kv::audio::SetAudConfig(&config);
    // Tracks keep their MIDI effect inserts, which only the engine's host reads.
    kv::midi::InstallMidiFxFactory();
    struct Uninstall {
      ~Uninstall() {
        kv::midi::RemoveMidiFxFactory();
        kv::audio::SetAudConfig(nullptr);
      }
    } uninstall;
    CSeq* seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    CFile file;
    ASSERT_TRUE(file.Open(path.string().c_str(), CFile::modeRead));
    EXPECT_EQ(seq->LoadFile(&file, path.string().c_str()), 21);
    file.Close();
    check(seq);
    if (save) {
      EXPECT_EQ(seq->SaveFile(path.string().c_str()), 21);
    }
    CSeq::Destroy(seq);
    kv::audio::SetFxBusServices(nullptr);
    kv::audio::SetAudDocumentServices(nullptr);
    RevokeAutomationClasses(&served);
    ::CoUninitialize();
  }

  // A JACK client in a child process on the test's server (testing/jackchild.h).
  using JackChild = kvtest::JackChild;
  JackChild ForkJackClient(const std::string& from, const std::string& to,
                           const std::function<int(kvtest::JackMidiClient&, int)>& work) {
    return kvtest::ForkJackClient(jackName_, from, to, work);
  }
  static std::string HexLine(const kvtest::JackMidiClient::Arrival& a) { return kvtest::HexLine(a); }
  // The frame at which the client first heard a note-on of `status` and `key`, waited for up to a
  // minute; none when it did not come.
  static std::optional<jack_nframes_t> AwaitNoteOn(const kvtest::JackMidiClient& client, std::uint8_t status, std::uint8_t key) {
    for (int i = 0; i < 3000; ++i) {
      for (std::size_t n = 0; n < client.Count(); ++n) {
        const auto& a = client.At(n);
        if (a.size == 3 && a.bytes[0] == status && a.bytes[1] == key && a.bytes[2] != 0) return a.frame;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  static bool AwaitReady(int fd, std::string& got) { return kvtest::AwaitReady(fd, got); }
  static void ReadRest(int fd, std::string& got) { kvtest::ReadRest(fd, got); }

  // Starts a window manager (openbox) on the test's display and waits until it manages the screen;
  // a reason when it cannot.
  std::string StartWindowManager() {
    const std::string openbox = kvtest::XvfbServer::FindProgram("openbox");
    if (openbox.empty()) return "openbox is not installed";
    std::vector<std::string> env = {"DISPLAY=" + xvfb_.Name(), "HOME=" + dir_.string()};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("HOME=", 0) != 0) env.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir_ / "openbox.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(openbox.c_str()), nullptr};
    const int rc = posix_spawn(&windowManager_, openbox.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return "openbox did not start";
    for (int i = 0; i < 1000; ++i) {
      if (Capture(Env() + " xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos) return "";
      std::this_thread::sleep_for(20ms);
    }
    return "openbox does not manage the screen\n" + ReadFile(dir_ / "openbox.log");
  }

  struct Note {
    int key, velocity;
    TIME tick;
    int duration;
  };
  // The notes of the clips of track `index`.
  static std::vector<Note> TrackNotes(CSeq* seq, int index) {
    std::vector<Note> out;
    CTrack* track = seq->GetTrack(index);
    if (track == nullptr) return out;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        TIME tick = 0;
        CEvent* e = stream->GetEventAtTicks(i, &tick);
        if (e != nullptr && e->GetKind() == CEvent::kNote) out.push_back({e->GetDataByte(0), e->GetNoteVel(), tick, e->GetDuration()});
      }
    }
    return out;
  }

  static bool SanitizerSpoke(const std::string& log) {
    return log.find("AddressSanitizer") != std::string::npos || log.find("LeakSanitizer") != std::string::npos ||
           log.find("runtime error:") != std::string::npos;
  }

  fs::path dir_;
  kvtest::XvfbServer xvfb_;
  std::string jackName_;
  pid_t jackd_ = 0;
  std::vector<pid_t> programs_;
  pid_t windowManager_ = 0;
  // The top windows before the last menu path opened its menu ("N\n").
  std::string menuBase_;
};

}  // namespace kvprogram
