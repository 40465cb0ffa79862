// The whole program on a display of its own, playing on a JACK server of its own that tells how
// each client left: SIGTERM or SIGINT while playing (a menu open or not) stops the transport and
// ends the program as its exit command does, with status 0 and its JACK clients closed, not
// vanished; the modified project is neither saved nor asked about: its autosave copy, written on
// the way out, keeps the unsaved work.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "app/zarvost/tests/program_fixture.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"

namespace kvprogram {
namespace {

class SigtermProgramTest : public ProgramTest {
 protected:
  std::string JackdLog() const override { return "jackd.log"; }
  // The ports alone: a verbose server makes its clients talk too, jack_lsp among them.
  std::string Ports() const {
    std::istringstream lines(JackPorts());
    std::string out;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Jack: ", 0) != 0) out += line + "\n";
    return out;
  }
  // The file of that name anywhere in the test's folder; empty when there is none.
  fs::path AutosaveCopy(const std::string& name) const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().filename() == name) return it->path();
    return {};
  }
};

// How each client the server's verbose log tells of left it ("closed", "killed"; "" while it is
// there), by name, leaving out jack_lsp's.
std::map<std::string, std::string> ClientEnds(const std::string& log) {
  std::map<int, std::string> byRef;
  std::map<std::string, std::string> ends;
  std::istringstream lines(log);
  auto refOf = [](const std::string& line, const std::string& lead) {
    return line.rfind(lead, 0) == 0 ? std::atoi(line.c_str() + lead.size()) : -1;
  };
  for (std::string line; std::getline(lines, line);) {
    // A new client as the server tells its own driver of it: its reference number and name.
    const std::string added = "Jack: JackDriver::ClientNotify ref = ", driver = " driver = system name = ";
    const std::size_t at = line.find(driver);
    if (line.rfind(added, 0) == 0 && at != std::string::npos && line.size() > 11 && line.compare(line.size() - 11, 11, " notify = 0") == 0) {
      const std::string name = line.substr(at + driver.size(), line.size() - 11 - at - driver.size());
      byRef[std::atoi(line.c_str() + added.size())] = name;
      if (name != "lsp") ends[name] = "";
      continue;
    }
    for (const auto& [lead, end] : {std::pair<std::string, std::string>{"Jack: JackEngine::ClientExternalClose ref = ", "closed"},
                                    {"Jack: JackEngine::ClientKill ref = ", "killed"}}) {
      const int ref = refOf(line, lead);
      if (ref < 0 || byRef.count(ref) == 0) continue;
      if (byRef[ref] != "lsp") ends[byRef[ref]] = end;
      byRef.erase(ref);
    }
  }
  return ends;
}

TEST_F(SigtermProgramTest, TermAndIntWhilePlayingEndTheProgramAsExitDoesAndItsJackClientsClose) {
  const std::string serverOnly = Ports();
  // SIGINT comes while a menu is open.
  for (const int signal : {SIGTERM, SIGINT}) {
    const std::string name = signal == SIGTERM ? "term" : "int";
    SCOPED_TRACE(name);
    const std::string log = name + ".log";
    // One note at the start, the end a hundred bars on: it plays for minutes.
    const fs::path song = dir_ / (name + ".mid");
    WriteFormat0Song(song, {0x00, 0x90, 60, 100, 0x97, 0xB8, 0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    const std::size_t heardBefore = ReadFile(dir_ / "jackd.log").size();
    const pid_t pid = OpenProject(song, log);
    ASSERT_NE(pid, 0) << ReadFile(dir_ / log);

    // The track archived: the project is modified, and Exit would ask to save it.
    MenuPath("u", {"a"});

    std::string playing;
    for (int i = 0; i < 10 && playing != "Yes"; ++i) {
      Capture(Env() + " xdotool key space");
      for (int j = 0; j < 50 && (playing = AskProgram(dir_ / "run", "Playing")) != "Yes"; ++j) std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(playing, "Yes") << ReadFile(dir_ / log);
    ASSERT_NE(Ports(), serverOnly) << "the program has no JACK client";
    if (signal == SIGINT) MenuPathKeys("u", {});

    ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_EQ(WaitExit(pid, 60s), 0) << ReadFile(dir_ / log);
    EXPECT_EQ(fs::last_write_time(song, ec), written) << "the project was saved";
    // No autosave was due (the settings have none): the copy comes from the end itself.
    const fs::path copy = AutosaveCopy("Automatische Sicherung von " + name + " mid.kvp");
    ASSERT_FALSE(copy.empty()) << "no autosave copy\n" << ReadFile(dir_ / log);
    bool read = false;
    ReadProject(copy, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(0);
      ASSERT_NE(track, nullptr);
      read = true;
      EXPECT_NE(track->GetStrip().GetArchive(), 0) << "the copy lacks the unsaved archive switch";
    });
    EXPECT_TRUE(read) << copy;
    fs::remove(copy, ec);
    // Once the server has let the program's ports go, it has said how its clients left: a client
    // that went without closing (its socket dropped) it names killed.
    std::string ports;
    for (int i = 0; i < 500 && (ports = Ports()) != serverOnly; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ports, serverOnly) << "ports of the program stayed";
    const std::string heard = ReadFile(dir_ / "jackd.log").substr(heardBefore);
    const std::map<std::string, std::string> ends = ClientEnds(heard);
    EXPECT_FALSE(ends.empty()) << heard;
    for (const auto& [client, end] : ends) EXPECT_EQ(end, "closed") << client;
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / log))) << ReadFile(dir_ / log);
  }
}

}  // namespace
}  // namespace kvprogram
