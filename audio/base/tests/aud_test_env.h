// The surroundings of an engine test: a configuration root and a user data folder of its own, the
// registry reloaded from there, message boxes and folder pickers answered and recorded, and the
// engine closed and its settings object back to its defaults afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audext.h"
#include "audio/base/inifile.h"
#include "audio/engine/wavecore.h"
#include "audio/base/auduser.h"
#include "platform/ui/dlgapi.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"

namespace kvtest {

// The dialogs the engine's window library installs, for the tests that run them (audio/ui/tests);
// null elsewhere: the engine's tests link no window code.
inline kv::audio::IAudUser*& TestWindows() {
  static kv::audio::IAudUser* windows = nullptr;
  return windows;
}

// Answers and records the engine's message boxes and folder pickers; the missing-file search and
// the refused-formats question go to the real dialogs where those are linked, else they find
// nothing and keep the devices.
class AnsweringDialogs final : public kv::audio::IAudUser {
 public:
  int MessageBox(const char* text, const char* caption, UINT) override {
    boxes.push_back({text != nullptr ? text : "", caption != nullptr ? caption : ""});
    return boxAnswer;
  }
  BOOL BrowseForFolder(const char* title, char* path, const char*) override {
    pickerTitles.push_back(title != nullptr ? title : "");
    if (pickedFolder.empty()) return FALSE;
    std::snprintf(path, 260, "%s", pickedFolder.c_str());
    return TRUE;
  }
  BOOL FindMissingFile(CEventArchive* archive, char* path, int size, bool storedExternal) override {
    return windows != nullptr ? windows->FindMissingFile(archive, path, size, storedExternal) : FALSE;
  }
  void ResetMissingFileSearch() override {
    if (windows != nullptr) windows->ResetMissingFileSearch();
  }
  INT_PTR AskBadFormats(const std::vector<std::string>& names) override {
    badFormats.push_back(names);
    return windows != nullptr ? windows->AskBadFormats(names) : badFormatAnswer;
  }
  struct Box {
    std::string text;
    std::string caption;
  };
  std::vector<Box> boxes;
  std::vector<std::string> pickerTitles;
  std::vector<std::vector<std::string>> badFormats;
  int boxAnswer = IDOK;
  INT_PTR badFormatAnswer = 2;
  std::string pickedFolder;  // empty: Cancel
  kv::audio::IAudUser* windows = TestWindows();
};

// Where the window layer is linked (audio/ui/tests/windows_env.cpp): given the test's answers as
// it starts (null as it ends), so that the windows' own message boxes and pickers take them too.
inline std::function<void(AnsweringDialogs*)>& AnswerWindowsHook() {
  static std::function<void(AnsweringDialogs*)> hook;
  return hook;
}

class AudEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir.File("config"));
    kv::registry::ReloadForTesting();
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    kv::audio::SetAudUser(&dialogs);
    if (AnswerWindowsHook()) AnswerWindowsHook()(&dialogs);
    theAudCfg = CAudConfig();
    _theAudHR = 0;
    // No test reaches the machine's sound hardware unless it installs a maker of its own.
    CAudExtension::SetCoreFactory([](DWORD) -> IDXWaveCore* { return new CNullWaveCore(); });
  }
  void TearDown() override {
    AudClose();
    CAudExtension::SetCoreFactory(nullptr);
    kv::audio::SetAudUser(nullptr);
    if (AnswerWindowsHook()) AnswerWindowsHook()(nullptr);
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
