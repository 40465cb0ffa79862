#include "platform/com/tests/server/test_server.h"

#include "platform/com/comobject.h"
#include "platform/com/runtime.h"
#include "platform/com/server.h"
#include "platform/com/typelib.h"

namespace {

kv::ComModule& Module();

class TestThing final : public kv::ComObject<ITestThing> {
 public:
  explicit TestThing(IUnknown* outer) : ComObject(outer, &Module()) {}

  HRESULT SetValue(LONG value) override {
    value_ = value;
    return S_OK;
  }
  HRESULT GetValue(LONG* value) override {
    if (value == nullptr) return E_POINTER;
    *value = value_;
    return S_OK;
  }

 protected:
  HRESULT FinalConstruct() override { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &marshaler_); }
  void FinalRelease() override {
    if (marshaler_ != nullptr) marshaler_->Release();
  }
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IMarshal && marshaler_ != nullptr) return marshaler_->QueryInterface(iid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

 private:
  LONG value_ = 0;
  IUnknown* marshaler_ = nullptr;
};

// No constructor taking an outer unknown: cannot be aggregated.
class TestSingle final : public kv::ComObject<ITestThing> {
 public:
  TestSingle() : ComObject(nullptr, &Module()) {}
  HRESULT SetValue(LONG) override { return E_NOTIMPL; }
  HRESULT GetValue(LONG* value) override {
    if (value == nullptr) return E_POINTER;
    *value = 7;
    return S_OK;
  }
};

const kv::ServerClass kClasses[] = {
    {&CLSID_TestThing, &kv::CreateComInstance<TestThing>, "TestThing Class", "KvTest.Thing.1", "KvTest.Thing", "Both",
     "{35CD5D33-C3B3-4AE0-866D-D5BA0AE601C5}"},
    {&CLSID_TestSingle, &kv::CreateComInstance<TestSingle>, "TestSingle Class", "KvTest.Single.1", nullptr, "Both",
     nullptr},
};

kv::ComModule& Module() {
  static kv::ComModule module(kClasses);
  return module;
}

const kv::TypeInfoData kTypes[] = {
    {"TestThing", TKIND_COCLASS, CLSID_TestThing, "TestThing Class"},
    {"ITestThing", TKIND_INTERFACE, IID_ITestThing, "ITestThing interface"},
};
const kv::TypeLibData kTypeLib = {"KvTest", LIBID_TestServer, 1, 0, 0x409, "KvTest 1.0 Type Library", kTypes, 2};

}  // namespace

KV_EXPORT_TYPELIB(kTypeLib)

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return Module().GetClassObject(clsid, iid, ppv);
}
extern "C" HRESULT DllCanUnloadNow() { return Module().CanUnloadNow(); }
extern "C" HRESULT DllRegisterServer() { return Module().RegisterServer(); }
extern "C" HRESULT DllUnregisterServer() { return Module().UnregisterServer(); }
extern "C" LONG TestServerLockCount() { return Module().GetLockCount(); }
