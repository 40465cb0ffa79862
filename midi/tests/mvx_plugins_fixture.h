// The MIDI test plug-ins for the host's tests: registering them and reading their log.
#pragma once

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/win/types.h"
#include "testing/plugins/mvx/mvx_ids.h"

namespace kvtest {

// Calls an export of the plug-in library taking nothing and answering an HRESULT.
inline HRESULT CallMvxExport(const char* name) {
  void* library = dlopen(KV_MVX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return E_FAIL;
  auto* entry = reinterpret_cast<HRESULT (*)()>(dlsym(library, name));
  const HRESULT hr = entry != nullptr ? entry() : E_FAIL;
  dlclose(library);
  return hr;
}

inline HRESULT RegisterMvxPlugins() { return CallMvxExport("DllRegisterServer"); }

// The plug-ins' log since the last call, emptied.
inline std::string TakeMvxLog() {
  void* library = dlopen(KV_MVX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return "<not loaded>";
  auto log = reinterpret_cast<MvxTestLogFn>(dlsym(library, "MvxTestLog"));
  std::string text(static_cast<std::size_t>(log(nullptr, 0, 0)), '\0');
  log(text.data(), static_cast<int>(text.size()), 1);
  text.resize(text.size() - 1);
  dlclose(library);
  return text;
}

// The lines of the log that start with the prefix.
inline std::vector<std::string> TakeMvxLogLines(const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(TakeMvxLog());
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace kvtest
