// The media layer is called from threads of every kind: one that never initialised the object
// runtime is initialised for the scope of a call that creates registered objects; a thread
// initialised already stays as it is.
#pragma once

#include "platform/com/runtime.h"

namespace kv::media {

class CScopedObjectRuntime {
 public:
  CScopedObjectRuntime() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~CScopedObjectRuntime() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  CScopedObjectRuntime(const CScopedObjectRuntime&) = delete;
  CScopedObjectRuntime& operator=(const CScopedObjectRuntime&) = delete;

 private:
  HRESULT m_hr;
};

}  // namespace kv::media
