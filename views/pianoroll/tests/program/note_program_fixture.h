// The note views in the whole program: a display and a JACK server of the test's own, a song of
// two MIDI tracks and the settings holding a view record for them.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/ddeserver.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "platform/win/types.h"
#include "testing/jackd.h"
#include "testing/peers.h"
#include "testing/programrun.h"
#include "testing/xvfb.h"


namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A format 1 file of two tracks, one note each (key 60 and 64, velocity 100) at tick 0.
void WriteTwoTrackSong(const fs::path& path) {
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0};
  for (unsigned char key : {60, 64}) {
    const std::vector<unsigned char> track = {0x00, 0x90, key, 100, 0x83, 0x60, 0x80, key, 0, 0x00, 0xFF, 0x2F, 0x00};
    bytes.insert(bytes.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<unsigned char>(track.size())});
    bytes.insert(bytes.end(), track.begin(), track.end());
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class NoteViewProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "python3", "qpdf", "pdftotext"}) {
      if (kvtest::XvfbServer::FindProgram(tool).empty()) KV_MISSING_PEER(std::string(tool) + " is not installed");
    }
    if (!kvtest::HaveJackd()) KV_MISSING_PEER("jackd2 is not installed");
    dir_ = fs::temp_directory_path() / ("kvnoteview_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    std::ofstream(dir_ / "config" / "MASTER.INS") << "; no instruments\n";
    ASSERT_TRUE(xvfb_.Start(kvtest::XvfbServer::FindProgram("Xvfb"), "1024x768x24"));
    jackName_ = "kvnoteview" + std::to_string(::getpid());
    kvtest::JackStartLock lock;
    jackd_ = kvtest::SpawnJackd(jackName_, 48000, 1024);
    ASSERT_NE(jackd_, 0);
    // The program looks for the server once when it starts: it has to take clients by then.
    bool up = false;
    for (int i = 0; i < 600 && !up; ++i) {
      up = kvtest::ListJackPorts(jackName_, "", [this](const std::string& c) { return kvtest::RunX(xvfb_.Name(), c); })
               .find("system:") != std::string::npos;
      if (!up) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(up) << "jackd " << jackName_ << " did not come up";
  }
  void TearDown() override {
    if (pid_ > 0 && ::kill(pid_, 0) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (jackd_ != 0) kvtest::EndJackd(jackd_);
    xvfb_.Stop();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    if (!dir_.empty() && ::getenv("KV_KEEP_TEST_DIR") == nullptr) fs::remove_all(dir_);
  }

  // A placement in the MDI client at (20, 20), as the records begin.
  static std::vector<BYTE> PlacementRecord(size_t size) {
    std::vector<BYTE> record(size, 0);
    const std::int32_t words[] = {44, 0, 1, -1, -1, -1, -1, 20, 20, 820, 520};
    std::memcpy(record.data(), words, sizeof words);
    return record;
  }
  // The piano roll's record of the settings for the two tracks (40 pixels a quarter note, rows of
  // zoom 2, the Draw tool), then the program on the song with the roll opened from the View menu.
  // `more` sets further fields of the record (offset, value).
  void StartWithPianoRoll(const fs::path& song, bool open, const std::vector<std::pair<int, std::int32_t>>& more = {}) {
    std::vector<BYTE> record = PlacementRecord(128 + 8);
    std::vector<std::pair<int, std::int32_t>> fields = {{52, 40}, {56, 2}, {100, 6}, {104, 1}, {124, 2}, {128, 0}, {132, 1}};
    fields.insert(fields.end(), more.begin(), more.end());
    for (const auto& [offset, value] : fields) std::memcpy(record.data() + offset, &value, 4);
    WriteViewRecord("{B14B7585-5430-4323-B98B-8E3C60713404}", record);
    pid_ = Start(song.string());
    ASSERT_GT(pid_, 0);
    ASSERT_FALSE(Search("song.mid").empty());
    if (open) Menu("a", "p");
  }
  // The event list record of the settings: a placement, then the shown track indexes.
  void WriteEventListRecord(const std::vector<std::int32_t>& tracks) {
    std::vector<BYTE> record = PlacementRecord(48 + 4 * tracks.size());
    const auto count = static_cast<std::int32_t>(tracks.size());
    std::memcpy(record.data() + 44, &count, 4);
    std::memcpy(record.data() + 48, tracks.data(), 4 * tracks.size());
    WriteViewRecord("{14646781-F781-11CF-B2A5-00AA0061EA5D}", record);
  }
  // A view's record under its class id in the settings.
  void WriteViewRecord(const char* classId, const std::vector<BYTE>& record) {
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\View Data", 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExA(key, classId, 0, REG_BINARY, record.data(),
                               static_cast<DWORD>(record.size())),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }

  pid_t Start(const std::string& file) {
    kvtest::NameMidiInputForStart((dir_ / "config").string());
    kvtest::MarkCoreProfiledForStart((dir_ / "config").string());
    return kvtest::Spawn({ZARVOST_PROGRAM, file},
                         {"DISPLAY=" + xvfb_.Name(), "JACK_DEFAULT_SERVER=" + jackName_,
                          "KV_CONFIG_ROOT=" + (dir_ / "config").string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                          "XDG_DATA_HOME=" + (dir_ / "data").string(), "KV_PDF_FOLDER=" + (dir_ / "pdf").string()});
  }
  // A command line with the test's display.
  std::string Capture(const std::string& command) { return kvtest::RunX(xvfb_.Name(), command); }

  std::string Search(const std::string& pattern) {
    const std::string command = "xdotool search --onlyvisible --name " + Quote(pattern) + " 2>/dev/null | head -n 1";
    std::string id;
    for (int i = 0; i < 400 && id.empty(); ++i) {
      id = Capture(command);
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
      if (id.empty()) std::this_thread::sleep_for(50ms);
    }
    return id;
  }
  // The record of a class id as the program left it; empty when there is none.
  std::vector<BYTE> ReadViewRecord(const char* classId) {
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    std::vector<BYTE> record(4096);
    DWORD size = static_cast<DWORD>(record.size());
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\View Data", 0,
                        KEY_READ, &key) != ERROR_SUCCESS) {
      size = 0;
    } else {
      DWORD type = 0;
      if (::RegQueryValueExA(key, classId, nullptr, &type, record.data(), &size) != ERROR_SUCCESS) size = 0;
      ::RegCloseKey(key);
    }
    record.resize(size);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    return record;
  }
  // A picture of the whole screen, kept in the test's folder as `name`; its bytes.
  std::string Screen(const char* name) {
    const fs::path file = dir_ / name;
    Capture("import -window root " + Quote(file.string()));
    return ReadFile(file);
  }
  std::string Windows() { return Capture("xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | wc -l"); }
  // A menu of the bar by its mnemonic, then its item's key once the menu is shown.
  void Menu(const std::string& mnemonic, const std::string& item) {
    // The click that gives the window the focus lands on a view: two menus in a row must not
    // make it a double click, which opens the cell under it for editing.
    const auto since = std::chrono::steady_clock::now() - lastMenuClick_;
    if (since < 1s) std::this_thread::sleep_for(1s - since);
    Capture("xdotool mousemove 600 300 click 1");
    lastMenuClick_ = std::chrono::steady_clock::now();
    const std::string before = Windows();
    Capture("xdotool key alt+" + mnemonic);
    for (int i = 0; i < 1500 && Windows() == before; ++i) std::this_thread::sleep_for(20ms);
    Capture("xdotool key " + item);
  }
  // Datei, Beenden. The focus clicks before the menus land on the grid, where the Draw tool
  // adds a note, so the project may ask to be saved: No. The program's exit status.
  int ExitAnsweringNo() {
    Menu("d", "b");
    for (int i = 0; i < 1500 && ::kill(pid_, 0) == 0; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      const std::string box = Capture("xdotool search --onlyvisible --class '^#32770$' 2>/dev/null | head -n 1");
      if (!box.empty() && Capture("xdotool getwindowname " + box) == "ZARVO Start\n") {
        Capture("xdotool mousemove --window " + box.substr(0, box.find('\n')) + " 10 10 key alt+n");
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    const int status = kvtest::WaitForEnd(pid_, 30s);
    pid_ = 0;
    return status;
  }
  // A KAL script through the program's socket; its reply.
  std::string Execute(const std::string& script) {
    const std::string socket = (dir_ / "run" / "ZARVO Start 1.0").string();
    int fd = -1;
    for (int i = 0; i < 1500 && (fd = kv::dde::Connect(socket)) < 0; ++i) std::this_thread::sleep_for(20ms);
    if (fd < 0) return {};
    std::string reply = kv::dde::WriteFrame(fd, "EXECUTE " + script) ? kv::dde::ReadFrame(fd).value_or("") : std::string();
    ::close(fd);
    return reply;
  }
  std::string Velocities(const fs::path& file) {
    return Capture("/usr/bin/python3 -c 'import mido,sys; print(sorted((m.note, m.velocity) for m in mido.MidiFile(sys.argv[1]) "
                   "if m.type == \"note_on\" and m.velocity > 0))' " +
                   Quote(file.string()));
  }
  // Saves the song as MIDI files "<stem>N.mid" until one holds `expected` (or 100 tries); the
  // notes and velocities of the last one.
  std::string SavedVelocities(const std::string& stem, const std::string& expected) {
    std::string got;
    for (int i = 0; i < 100 && got != expected; ++i) {
      const fs::path file = dir_ / (stem + std::to_string(i) + ".mid");
      if (Execute("(FileSaveAs \"" + file.string() + "\")") != "ACK") break;
      got = Velocities(file);
      if (got != expected) std::this_thread::sleep_for(100ms);
    }
    return got;
  }

  fs::path dir_;
  std::chrono::steady_clock::time_point lastMenuClick_{};
  kvtest::XvfbServer xvfb_;
  std::string jackName_;
  pid_t jackd_ = 0;
  pid_t pid_ = 0;
};

}  // namespace
