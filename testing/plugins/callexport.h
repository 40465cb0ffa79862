// A plug-in library's export called as an installer calls it.
#pragma once

#include <dlfcn.h>

#include "platform/win/types.h"

namespace plugtest {

// Loads the library, calls the export, unloads it.
inline HRESULT CallExport(const char* path, const char* name) {
  void* h = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(h, name));
  HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  ::dlclose(h);
  return hr;
}

}  // namespace plugtest
