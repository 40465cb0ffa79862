// The time-stretch filter's class object for tests, registered from its module before the
// engine opens (the engine finds the filter by class id).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "audio/timestretch/timestretchcontrol.h"
#include "platform/com/runtime.h"

namespace kvtest {

// The filter's class object, registered in the program from its module before the engine opens.
class TimeStretchFilterClass {
 public:
  void Register() {
    void* module = ::dlopen(KV_TIMESTRETCH_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto get = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>(::dlsym(module, "DllGetClassObject"));
    ASSERT_NE(get, nullptr);
    IUnknown* factory = nullptr;
    ASSERT_EQ(get(CLSID_AudTimeStretchFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_AudTimeStretchFilter, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &m_cookie),
              S_OK);
    factory->Release();
  }
  void Revoke() {
    if (m_cookie != 0) CoRevokeClassObject(m_cookie);
    m_cookie = 0;
  }

 private:
  DWORD m_cookie = 0;
};

}  // namespace kvtest
