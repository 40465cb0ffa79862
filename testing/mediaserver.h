// Registering the media layer's in-process server, as an installation has it, in the current
// configuration root, so that intelligent connect finds the decoders and the compressor
// categories list the encoders: for tests and benchmarks that build media graphs from files.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com/unknown.h"

namespace kvtest {

// The server beside the programs: <build>/bin/<program> and <build>/lib/libkvmediaserver.so.
inline std::string MediaServerPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "lib" / "libkvmediaserver.so").string();
}

// Calls one of the server's exports (DllRegisterServer, DllUnregisterServer); its result.
inline HRESULT CallMediaServer(const char* entry) {
  void* module = ::dlopen(MediaServerPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "media server: %s\n", ::dlerror());
    return E_FAIL;
  }
  auto call = reinterpret_cast<HRESULT (*)()>(::dlsym(module, entry));
  const HRESULT hr = call != nullptr ? call() : E_FAIL;
  ::dlclose(module);
  return hr;
}
inline HRESULT RegisterMediaServer() { return CallMediaServer("DllRegisterServer"); }

}  // namespace kvtest
