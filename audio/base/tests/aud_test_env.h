// The surroundings of an engine test: a configuration root and a user data folder of its own, the
// registry reloaded from there, message boxes and folder pickers answered and recorded, and the
// engine closed and its settings object back to its defaults afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audext.h"
#include "audio/base/inifile.h"
#include "audio/engine/wavecore.h"
#include "platform/ui/commdlg.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"

namespace kvtest {

class AnsweringDialogs final : public kv::ui::DialogService {
 public:
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string& caption, UINT) override {
    boxes.push_back({text, caption});
    return boxAnswer;
  }
  std::optional<std::string> BrowseForFolder(const BROWSEINFOA& bi) override {
    pickerTitles.push_back(bi.lpszTitle != nullptr ? bi.lpszTitle : "");
    return pickedFolder;
  }
  struct Box {
    std::string text;
    std::string caption;
  };
  std::vector<Box> boxes;
  std::vector<std::string> pickerTitles;
  int boxAnswer = IDOK;
  std::string pickedFolder;  // empty: Cancel
};

class AudEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir.File("config"));
    kv::registry::ReloadForTesting();
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    kv::ui::SetDialogService(&dialogs);
    theAudCfg = CAudConfig();
    _theAudHR = 0;
    // No test reaches the machine's sound hardware unless it installs a maker of its own.
    CAudExtension::SetCoreFactory([](DWORD) -> IDXWaveCore* { return new CNullWaveCore(); });
  }
  void TearDown() override {
    AudClose();
    CAudExtension::SetCoreFactory(nullptr);
    kv::ui::SetDialogService(nullptr);
    theAudCfg = CAudConfig();
    _theAudHR = 0;
    kv::registry::ReloadForTesting();
    kv::SetConfigRootForTesting("");
  }

  // The engine's settings file and the data folder the defaults lie in.
  std::string IniPath() const { return kv::ProfilePath(kAudIniName); }
  std::string DataFolder() const { return dir.File("data") + "/korvanta"; }
  void WriteIni(const std::string& text) {
    std::ofstream(IniPath(), std::ios::binary) << text;
  }
  std::string Ini(const char* section, const char* key) const {
    char value[300] = {0};
    GetPrivateProfileStringA(section, key, "", value, sizeof(value), kAudIniName);
    return value;
  }

  TempDir dir;
  AnsweringDialogs dialogs;
};

}  // namespace kvtest
