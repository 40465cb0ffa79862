// The server installed as an installer installs it, for test programs that create its classes by
// class id: the library is loaded by its path (AUTOMATION_LIBRARY) only to run its entry points;
// otherwise only the object runtime loads it.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/com/runtime.h"
#include "platform/win/registry.h"

namespace automationtest {

// Runs one exported entry point of the library (DllRegisterServer, DllCanUnloadNow, ...).
inline HRESULT RunEntryPoint(const char* entryPoint, int openFlags = RTLD_NOW | RTLD_LOCAL) {
  void* handle = dlopen(AUTOMATION_LIBRARY, openFlags);
  if (handle == nullptr) return CO_E_DLLNOTFOUND;
  auto entry = reinterpret_cast<HRESULT (*)()>(dlsym(handle, entryPoint));
  HRESULT hr = entry ? entry() : CO_E_ERRORINDLL;
  dlclose(handle);
  kv::registry::ReloadForTesting();  // the library wrote through its own registry access
  return hr;
}

// Each test process gets its own configuration root with the server registered in it.
class RegisteredServer : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/automation-server-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("KV_CONFIG_ROOT", root_.c_str(), 1);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(RunEntryPoint("DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::string root_;
};

}  // namespace automationtest
