// For the tests that ask the whole program to end from outside: how its JACK clients left the
// test's verbose server, and where the autosave copy written on the way out lies.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {

// How each client the server's verbose log tells of left it ("closed", "killed"; "" while it is
// there), by name, leaving out jack_lsp's.
inline std::map<std::string, std::string> ClientEnds(const std::string& log) {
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

// The file of that name anywhere under `dir`; empty when there is none.
inline std::filesystem::path FindFileUnder(const std::filesystem::path& dir, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename() == name) return it->path();
  return {};
}

// The program on a server that logs how its clients come and go.
class StopProgramTest : public ProgramTest {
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
  fs::path AutosaveCopy(const std::string& name) const { return FindFileUnder(dir_, name); }
  // Once the server has let the program's ports go, it has said how its clients left: every one
  // closed (one that went without closing, its socket dropped, it names killed).
  void ExpectClientsClosed(const std::string& log, std::size_t heardBefore, const std::string& serverOnly) {
    std::string ports;
    for (int i = 0; i < 500 && (ports = Ports()) != serverOnly; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ports, serverOnly) << "ports of the program stayed";
    const std::string heard = ReadFile(dir_ / "jackd.log").substr(heardBefore);
    const std::map<std::string, std::string> ends = ClientEnds(heard);
    EXPECT_FALSE(ends.empty()) << heard;
    for (const auto& [client, end] : ends) EXPECT_EQ(end, "closed") << client;
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / log))) << ReadFile(dir_ / log);
  }
  // The autosave copy of the song `name`.mid written on the way out, which holds the first
  // track's unsaved archive switch; its path, empty when there is none.
  fs::path ExpectAutosaveWithArchiveSwitch(const std::string& name, const std::string& log) {
    const fs::path copy = AutosaveCopy("Automatische Sicherung von " + name + " mid.kvp");
    EXPECT_FALSE(copy.empty()) << "no autosave copy\n" << ReadFile(dir_ / log);
    if (copy.empty()) return copy;
    bool read = false;
    ReadProject(copy, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(0);
      ASSERT_NE(track, nullptr);
      read = true;
      EXPECT_NE(track->GetStrip().GetArchive(), 0) << "the copy lacks the unsaved archive switch";
    });
    EXPECT_TRUE(read) << copy;
    return copy;
  }
};

}  // namespace kvprogram
