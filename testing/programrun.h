// Running a whole program in a test on a virtual display: spawning it with its own environment,
// waiting for its end, and asking xdotool about its windows.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testing/outsideprogram.h"

extern char** environ;

namespace kvtest {

// The sequencer's QVSSEQ.INI in a configuration folder names the core's first MIDI input when it
// names none, so that a start of the program does not wait on the warning of a missing input:
// that of the JACK core and that of the loopback the core falls back on without a JACK server
// (a name the running core does not have is passed over).
inline void NameMidiInputForStart(const std::string& configFolder) {
  const std::string ini = configFolder + "/QVSSEQ.INI";
  std::ifstream in(ini);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  in.close();
  if (text.find("[MIDI Input Devices]") != std::string::npos) return;
  std::ofstream(ini, std::ios::app) << "\n[MIDI Input Devices]\n0=JACK MIDI In 1\n1=Loopback In 1\nMaxInPort=1\n";
}

// Puts key=value into a section of an INI file unless the section names the key already (a file
// without the section gets both), so that what a test wrote itself stands.
inline void AddIniValueUnlessNamed(const std::string& ini, const std::string& section, const std::string& key,
                                   const std::string& value) {
  std::ifstream in(ini);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  in.close();
  const std::string header = "[" + section + "]\n";
  const size_t at = text.find(header);
  if (at == std::string::npos) {
    if (!text.empty() && text.back() != '\n') text += "\n";
    text += header + key + "=" + value + "\n";
  } else {
    const size_t body = at + header.size();
    const size_t end = std::min(text.find("\n[", body), text.size());
    const std::string lines = "\n" + text.substr(body, end - body);
    if (lines.find("\n" + key + "=") != std::string::npos) return;
    text.insert(body, key + "=" + value + "\n");
  }
  std::ofstream(ini, std::ios::trunc) << text;
}

// AUD.INI in a configuration folder marks the wave-API core profiled when it says nothing of it,
// as for a user who answered the profiler's question once: a start does not wait on that question.
inline void MarkCoreProfiledForStart(const std::string& configFolder) {
  AddIniValueUnlessNamed(configFolder + "/AUD.INI", "Wave", "ProfiledMME", "1");
}

// The program's KORVANTA.INI in a configuration folder switches the tip of the day off at the
// start when it says nothing of the tip, so that a plain start does not wait on that dialog.
inline void SwitchTipOffForStart(const std::string& configFolder) {
  AddIniValueUnlessNamed(configFolder + "/KORVANTA.INI", "Tip", "StartUp", "0");
}

// Output of a command run with the display (its status in *status). Ended after 30 s: nothing
// pumps this thread's messages meanwhile, so a command that waits on our windows would never end.
inline std::string RunX(const std::string& display, const std::string& command, int* status = nullptr) {
  ExpectCanStartCommand(command);
  std::string quoted = "'";
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* pipe = kvtest::Popen("DISPLAY=" + display + " timeout -k 5 30 sh -c " + quoted + " 2>/dev/null");
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int s = ::pclose(pipe);
  if (status) *status = s;
  return out;
}

// The first window id that `xdotool search <search>` prints, waiting up to five seconds.
inline std::string WaitForWindow(const std::string& display, const std::string& search) {
  for (int i = 0; i < 250; ++i) {
    const std::string out = RunX(display, "xdotool search " + search);
    if (!out.empty()) return out.substr(0, out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// Starts argv[0] with the test's environment, `env` entries replacing those of the same name
// (KV_UI_BACKEND is always dropped, so the program draws on the display). -1 on failure.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  ExpectCanStart(argv.at(0));
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> all(env);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = name == "KV_UI_BACKEND";
    for (const auto& mine : env) replaced = replaced || mine.rfind(name + "=", 0) == 0;
    if (!replaced) all.push_back(entry);
  }
  for (auto& e : all) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

// The exit status; -1 when it was killed for running past `limit`, -2 when a signal ended it.
inline int WaitForEnd(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace kvtest
