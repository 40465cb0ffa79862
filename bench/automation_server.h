// The automation server of a benchmark: registered in a configuration folder of the process's
// own (under the temporary folder, named by `tag`) and its document created by class id, as the
// program loads it. Null when the server cannot be registered.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "automation/automation.h"
#include "automation/guids.h"
#include "platform/com/runtime.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"

namespace kvbench {

inline IAutomationDoc* OpenAutomationServer(const char* library, const std::string& tag) {
  const auto root = std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  setenv("KV_CONFIG_ROOT", root.c_str(), 1);
  kv::SetConfigRootForTesting(root.string());
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return nullptr;
  void* server = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = server != nullptr ? reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer")) : nullptr;
  if (registerServer == nullptr || FAILED(registerServer())) return nullptr;
  dlclose(server);
  kv::registry::ReloadForTesting();
  IAutomationDoc* document = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                              reinterpret_cast<void**>(&document))))
    return nullptr;
  return document;
}

}  // namespace kvbench
