// The MIDI engine opened on the loopback core for one test: a configuration folder of its own with
// QVSSEQ.INI choosing the loopback, the loopback's devices as the test sets them, and an audio
// engine that answers as the test says. The core library is the one the engine loads by name; the
// test reaches its loopback through the same loaded file.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/audiohost.h"
#include "midi/InstrMgr/namelist.h"
#include "midi/inputmonitor.h"
#include "midi/inputthread.h"
#include "midi/seqengine.h"
#include "platform/seqcore/loopback/loopback.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "testing/tempdir.h"

namespace kvtest {

class FakeAudioHost final : public kv::midi::IAudioHost {
 public:
  BOOL AudInitializeKS() override { return kernelStreaming; }
  int AudOpen(int kind, int, int, int, int) override {
    openedKind = kind;
    ++opens;
    return answer;
  }
  void AudClose() override { ++closes; }
  IUnknown* AudGetCoreAdvise() override { return nullptr; }
  int GetNumVirtualMains() override { return virtualMains; }
  void OnBusController(int bus, int channel, int controller, int value) override {
    busControllers.push_back({bus, channel, controller, value});
  }
  BOOL AudIsHardwareInstalled() override { return hardware; }
  BOOL kernelStreaming = FALSE;
  BOOL hardware = FALSE;
  int answer = 0;
  int virtualMains = 0;
  int openedKind = -1;
  int opens = 0;
  int closes = 0;
  std::vector<std::vector<int>> busControllers;
};

// Collects what an observer receives.
class MessageLog final : public CMidiInputMonitor::CObserver {
 public:
  void OnMessage(DWORD message) override {
    std::lock_guard lock(m);
    messages.push_back(message);
  }
  void OnSysx(const BYTE* bytes, int length) override {
    std::lock_guard lock(m);
    sysx.emplace_back(bytes, bytes + length);
  }
  std::size_t Count() {
    std::lock_guard lock(m);
    return messages.size();
  }
  std::vector<DWORD> Messages() {
    std::lock_guard lock(m);
    return messages;
  }
  std::mutex m;
  std::vector<DWORD> messages;
  std::vector<std::vector<BYTE>> sysx;
};

// Waits (ten seconds by default: a loaded machine can hold a thread back for seconds) for a
// condition another thread makes true.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir.Path());
    WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
    library = dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    configure = reinterpret_cast<SeqLoopbackConfigureProc>(dlsym(library, "SeqLoopbackConfigure"));
    getLoopback = reinterpret_cast<SeqLoopbackGetProc>(dlsym(library, "SeqLoopbackGet"));
    ASSERT_NE(configure, nullptr);
    ASSERT_NE(getLoopback, nullptr);
    config.outputs = {{"Out A"}, {"Out B"}, {"Out C"}, {"Out D"}};
    config.inputs = {{"In A"}, {"In B"}, {"In C"}, {"In D"}};
    kv::midi::SetAudioHost(&audio);
  }
  void TearDown() override {
    CloseMidiEngine();
    CMidiInputMonitor::RemoveAll();
    kv::midi::SetMidiInputRoute(nullptr);
    kv::midi::SetAudioHost(nullptr);
    kv::midi::ResetNameListsForTesting();
    if (configure != nullptr) configure(nullptr);
    // The test's own reference keeps the core library loaded for the process: the JACK client
    // library it links leaves allocations behind when it is unloaded.
    kv::SetConfigRootForTesting("");
  }

  void Ports(const char* section, const char* maxKey, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      WritePrivateProfileStringA(section, std::to_string(i).c_str(), names[i].c_str(), kSeqIniName);
    }
    WritePrivateProfileStringA(section, maxKey, std::to_string(static_cast<int>(names.size()) - 1).c_str(),
                               kSeqIniName);
  }
  void OutPorts(const std::vector<std::string>& names) { Ports("MIDI Output Devices", "MaxOutPort", names); }
  void InPorts(const std::vector<std::string>& names) { Ports("MIDI Input Devices", "MaxInPort", names); }

  int Open(int kind = 0) {
    configure(&config);
    const int result = OpenMidiEngine(kind, 8, 4, 2, 1, 0, 0, 1, 0);
    loopback = getLoopback();
    return result;
  }

  // What went out since the last call: (device, bytes).
  std::vector<std::pair<int, std::vector<BYTE>>> Sent() {
    std::vector<std::pair<int, std::vector<BYTE>>> out;
    for (auto& m : loopback->TakeSent()) out.emplace_back(m.device, m.bytes);
    return out;
  }

  TempDir dir;
  FakeAudioHost audio;
  kv::seqcore::LoopbackConfig config;
  void* library = nullptr;
  SeqLoopbackConfigureProc configure = nullptr;
  SeqLoopbackGetProc getLoopback = nullptr;
  kv::seqcore::ILoopback* loopback = nullptr;
};

// The MIDI engine on the loopback core inside another fixture: QVSSEQ.INI of the configuration
// folder the test has set chooses the loopback, which offers the devices given; the engine is
// open for the object's life.
class LoopbackEngine {
 public:
  LoopbackEngine(std::vector<kv::seqcore::LoopbackDevice> inputs, std::vector<kv::seqcore::LoopbackDevice> outputs) {
    WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
    library = dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    configure = reinterpret_cast<SeqLoopbackConfigureProc>(dlsym(library, "SeqLoopbackConfigure"));
    auto get = reinterpret_cast<SeqLoopbackGetProc>(dlsym(library, "SeqLoopbackGet"));
    if (configure == nullptr || get == nullptr) return;
    config.inputs = std::move(inputs);
    config.outputs = std::move(outputs);
    configure(&config);
    kv::midi::SetAudioHost(&audio);
    opened = OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0) == 0;
    loopback = get();
  }
  ~LoopbackEngine() {
    CloseMidiEngine();
    kv::midi::SetAudioHost(nullptr);
    if (configure != nullptr) configure(nullptr);
  }
  LoopbackEngine(const LoopbackEngine&) = delete;
  LoopbackEngine& operator=(const LoopbackEngine&) = delete;
  bool Ready() const { return opened && loopback != nullptr; }

  FakeAudioHost audio;
  kv::seqcore::LoopbackConfig config;
  void* library = nullptr;
  SeqLoopbackConfigureProc configure = nullptr;
  kv::seqcore::ILoopback* loopback = nullptr;
  bool opened = false;
};

}  // namespace kvtest
