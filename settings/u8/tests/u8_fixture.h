// The U-8 tests: their own registry and INI files, the control object's double registered and
// its record at hand, a port that keeps what is sent to it, audio inputs of the tests' names, and
// a project whose hints are heard.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/basedoc.h"
#include "app/shell/transportflags.h"
#include "audio/base/audchannels.h"
#include "base/ui/uiservices.h"
#include "core/midioutdev.h"
#include "platform/com/runtime.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "settings/u8/u8control.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace u8test {

using Message = std::pair<DWORD, DWORD>;  // address, value

// Keeps every long message; a message that is no data set of 12 bytes is kept as (~0, length).
class RecordingPort final : public CMidiOutDev {
 public:
  BOOL IsOpen() override { return TRUE; }
  BOOL SendLong(const BYTE* b, DWORD length) override {
    std::lock_guard<std::mutex> lock(mutex);
    raw.emplace_back(b, b + length);
    return TRUE;
  }
  std::vector<Message> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Message> out;
    for (const auto& m : raw) {
      if (m.size() != 12) {
        out.emplace_back(~0u, static_cast<DWORD>(m.size()));
        continue;
      }
      out.emplace_back((DWORD{m[6]} << 16) | (DWORD{m[7]} << 8) | m[8], m[9]);
    }
    raw.clear();
    return out;
  }
  std::mutex mutex;
  std::vector<std::vector<BYTE>> raw;
};

class NamedInputs final : public kv::audio::IAudChannelServices {
 public:
  int GetInputCount() override { return static_cast<int>(names.size()); }
  const char* GetInputDescription(int port) override {
    return port >= 0 && port < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(port)].c_str() : "";
  }
  std::vector<std::string> names{"Line 1", "Line 2", "U-8 In 1", "U-8 In 2", "U-8 In 3", "U-8 In 4", "Mic"};
};

class HintDoc final : public CKorvantaDoc {
 public:
  void NotifyViews(CView*, int hint, kv::hint::Payload payload) override {
    const LONG* value = std::get_if<LONG>(&payload);
    hints.emplace_back(hint, value != nullptr ? *value : 0);
  }
  std::vector<std::pair<int, LONG>> hints;
};

class U8Test : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting(config_.Path());
    kv::registry::ReloadForTesting();
    kv::app::InstallUiServices();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    double_ = ::dlopen(KV_U8_DOUBLE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(double_, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(double_, "DllRegisterServer"));
    log_ = reinterpret_cast<const char* (*)()>(::dlsym(double_, "KvU8DoubleLog"));
    reset_ = reinterpret_cast<void (*)(int, int)>(::dlsym(double_, "KvU8DoubleReset"));
    sendMidi_ = reinterpret_cast<HRESULT (*)(const BYTE*, DWORD)>(::dlsym(double_, "KvU8DoubleSendMidi"));
    ASSERT_TRUE(reg != nullptr && log_ != nullptr && reset_ != nullptr && sendMidi_ != nullptr);
    ASSERT_EQ(reg(), S_OK);
    reset_(0, 0);
    kv::audio::SetAudChannelServices(&inputs_);
    GetU8Link() = U8LinkState{};
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
  }
  void TearDown() override {
    if (GetU8Link().control != nullptr) ShutdownU8Control(0);
    GetU8Link() = U8LinkState{};
    SetActiveBaseDocument(nullptr);
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
    kv::audio::SetAudChannelServices(nullptr);
    Pump();
    CoUninitialize();
    if (double_ != nullptr) ::dlclose(double_);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    UiTest::TearDown();
  }

  // The double's calls since the last look, one string each.
  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    std::istringstream in(log_());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    reset_(0, 0);
    return lines;
  }
  // A script file where the profile points.
  std::string WriteScript() {
    const std::string path = config_.Path() + "/U8Effect.ctl";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f != nullptr) std::fclose(f);
    ::WritePrivateProfileStringA("WINKORV", "U8ScriptPath", path.c_str(), "KORVANTA.INI");
    return path;
  }
  // Created and linked to the recording port, without the connection's steps.
  void CreateWithPort() {
    ASSERT_EQ(CreateU8Control(), S_OK);
    GetU8Link().midiOut = &port_;
  }

  kvtest::TempDir config_;
  kvtest::RecordingService service_;
  NamedInputs inputs_;
  RecordingPort port_;
  void* double_ = nullptr;
  const char* (*log_)() = nullptr;
  void (*reset_)(int, int) = nullptr;
  HRESULT (*sendMidi_)(const BYTE*, DWORD) = nullptr;
};

}  // namespace u8test
