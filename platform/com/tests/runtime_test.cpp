#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/com/comobject.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/reg_util.h"
#include "platform/com/runtime.h"
#include "platform/com/server.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "platform/com/tests/server/test_server.h"
#include "platform/com/typelib.h"
#include "platform/win/config.h"
#include "testing/tempdir.h"

namespace {

using kv::ComPtr;

KV_GUID(CLSID_Missing, 0x72EC5BC0, 0xCE27, 0x4817, 0xBB, 0x31, 0x5E, 0xF1, 0x98, 0x04, 0x27, 0xF5);

std::string Canonical(const char* path) {
  char* real = ::realpath(path, nullptr);
  std::string s(real != nullptr ? real : path);
  std::free(real);
  return s;
}

// Whether the library is in the process right now (without loading it).
bool Loaded(const char* path) {
  void* h = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  ::dlclose(h);
  return true;
}

// The test server's lock count, read while it is loaded.
LONG ServerLocks() {
  void* h = ::dlopen(KV_TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return -1;
  auto fn = reinterpret_cast<TestServerLockCountFn>(::dlsym(h, kTestServerLockCount));
  LONG n = fn != nullptr ? fn() : -1;
  ::dlclose(h);
  return n;
}

// Calls one of the server's registration exports, as an installer would.
HRESULT CallServerExport(const char* name) {
  void* h = ::dlopen(KV_TEST_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(h, name));
  HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  ::dlclose(h);
  return hr;
}

std::string Reg(const std::string& key, const char* value = nullptr) {
  std::string text;
  if (kv::detail::ReadRegString(HKEY_CLASSES_ROOT, key, value, &text) != ERROR_SUCCESS) return "<missing>";
  return text;
}

bool KeyExists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Every test runs on a thread initialised with CoInitialize, over an empty registry.
class ComRuntime : public testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir_.Path());
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    CoUninitialize();
    EXPECT_FALSE(Loaded(KV_TEST_SERVER_PATH)) << "a test left the server loaded";
    kv::SetConfigRootForTesting("");
  }
  void RegisterServer() { ASSERT_EQ(CallServerExport("DllRegisterServer"), S_OK); }

  kvtest::TempDir dir_;
};

TEST_F(ComRuntime, RegistrationWritesClassAndProgIdKeysAndRemovesThem) {
  RegisterServer();
  const std::string cls = "CLSID\\" + kv::GuidToString(CLSID_TestThing);
  EXPECT_EQ(Reg(cls), "TestThing Class");
  EXPECT_EQ(Reg(cls + "\\InprocServer32"), Canonical(KV_TEST_SERVER_PATH));
  EXPECT_EQ(Reg(cls + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(Reg(cls + "\\ProgID"), "KvTest.Thing.1");
  EXPECT_EQ(Reg(cls + "\\VersionIndependentProgID"), "KvTest.Thing");
  EXPECT_EQ(Reg(cls + "\\TypeLib"), "{35CD5D33-C3B3-4AE0-866D-D5BA0AE601C5}");
  EXPECT_EQ(Reg("KvTest.Thing.1"), "TestThing Class");
  EXPECT_EQ(Reg("KvTest.Thing\\CurVer"), "KvTest.Thing.1");
  EXPECT_FALSE(KeyExists("CLSID\\" + kv::GuidToString(CLSID_TestSingle) + "\\VersionIndependentProgID"));

  for (const char* progId : {"KvTest.Thing.1", "KvTest.Thing"}) {
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(kv::Utf8ToUtf16(progId).c_str(), &clsid), S_OK) << progId;
    EXPECT_EQ(clsid, CLSID_TestThing);
  }
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestSingle, &progId), S_OK);
  EXPECT_EQ(kv::Utf16ToUtf8(progId), "KvTest.Single.1");
  CoTaskMemFree(progId);

  // Registering again starts clean: a stray subkey of the class key goes.
  ASSERT_EQ(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, cls + "\\Stray", nullptr, "x"), ERROR_SUCCESS);
  RegisterServer();
  EXPECT_FALSE(KeyExists(cls + "\\Stray"));

  ASSERT_EQ(CallServerExport("DllUnregisterServer"), S_OK);
  for (const std::string& key : {cls, "CLSID\\" + kv::GuidToString(CLSID_TestSingle), std::string("KvTest.Thing.1"),
                                 std::string("KvTest.Thing"), std::string("KvTest.Single.1")})
    EXPECT_FALSE(KeyExists(key)) << key;
  EXPECT_TRUE(KeyExists("CLSID")) << "the CLSID key itself stays";
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(kv::Utf8ToUtf16("KvTest.Thing.1").c_str(), &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(ProgIDFromCLSID(CLSID_TestThing, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CallServerExport("DllUnregisterServer"), S_OK) << "removing twice is fine";
}

TEST_F(ComRuntime, TheUserTypeNamesComeFromTheClassKey) {
  RegisterServer();
  const std::string cls = "CLSID\\" + kv::GuidToString(CLSID_TestThing);
  ASSERT_EQ(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, cls + "\\AuxUserType\\3", nullptr, "Test App"), ERROR_SUCCESS);
  struct Case {
    DWORD form;
    HRESULT hr;
    const char* name;
  };
  const auto read = [](REFCLSID clsid, DWORD form, std::string* name) {
    LPOLESTR text = nullptr;
    const HRESULT hr = OleRegGetUserType(clsid, form, &text);
    *name = text != nullptr ? kv::Utf16ToUtf8(text) : "";
    CoTaskMemFree(text);
    return hr;
  };
  // Without a short name the full one serves.
  for (const Case& c : {Case{USERCLASSTYPE_FULL, S_OK, "TestThing Class"}, Case{USERCLASSTYPE_SHORT, S_OK, "TestThing Class"},
                        Case{USERCLASSTYPE_APPNAME, S_OK, "Test App"}, Case{7, E_INVALIDARG, ""}}) {
    std::string name;
    EXPECT_EQ(read(CLSID_TestThing, c.form, &name), c.hr) << c.form;
    EXPECT_EQ(name, c.name) << c.form;
  }
  std::string name;
  EXPECT_EQ(read(CLSID_TestSingle, USERCLASSTYPE_APPNAME, &name), REGDB_E_CLASSNOTREG);
  ASSERT_EQ(CallServerExport("DllUnregisterServer"), S_OK);
  EXPECT_EQ(read(CLSID_TestThing, USERCLASSTYPE_FULL, &name), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(OleRegGetUserType(CLSID_TestThing, USERCLASSTYPE_FULL, nullptr), E_INVALIDARG);
}

TEST_F(ComRuntime, CreationLoadsTheServerOnceAndUnloadsItWhenUnused) {
  RegisterServer();
  ASSERT_FALSE(Loaded(KV_TEST_SERVER_PATH));

  ComPtr<ITestThing> a;
  ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, a.AsOut()), S_OK);
  EXPECT_TRUE(Loaded(KV_TEST_SERVER_PATH));
  ASSERT_EQ(a->SetValue(42), S_OK);
  ComPtr<ITestThing> b;
  ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_ITestThing, b.AsOut()), S_OK);
  EXPECT_EQ(ServerLocks(), 2) << "both objects come from the one loaded module";
  LONG value = 0;
  ASSERT_EQ(b->GetValue(&value), S_OK);
  EXPECT_EQ(value, 0) << "a new object each time";

  CoFreeUnusedLibraries();
  EXPECT_TRUE(Loaded(KV_TEST_SERVER_PATH)) << "objects are alive";
  a.Reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(Loaded(KV_TEST_SERVER_PATH));
  b.Reset();
  EXPECT_EQ(ServerLocks(), 0);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(KV_TEST_SERVER_PATH));

  // A lock through the class factory keeps it loaded without any object.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_TestThing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.AsOut()), S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(Loaded(KV_TEST_SERVER_PATH));
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(KV_TEST_SERVER_PATH));

  // Loaded again on demand after unloading.
  ASSERT_EQ(CoCreateInstance(CLSID_TestSingle, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, a.AsOut()), S_OK);
  ASSERT_EQ(a->GetValue(&value), S_OK);
  EXPECT_EQ(value, 7);
}

TEST_F(ComRuntime, CreationFailures) {
  RegisterServer();
  const CLSID CLSID_BadPath = {0x11111111, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  const CLSID CLSID_NoEntry = {0x22222222, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  const CLSID CLSID_NotServed = {0x33333333, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  const CLSID CLSID_NoPath = {0x44444444, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto inproc = [](REFCLSID c) { return "CLSID\\" + kv::GuidToString(c) + "\\InprocServer32"; };
  ASSERT_EQ(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, inproc(CLSID_BadPath), nullptr, dir_.File("none.so")), 0);
  ASSERT_EQ(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, inproc(CLSID_NoEntry), nullptr, KV_TEST_NOENTRY_PATH), 0);
  ASSERT_EQ(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, inproc(CLSID_NotServed), nullptr, KV_TEST_SERVER_PATH), 0);
  ASSERT_EQ(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, "CLSID\\" + kv::GuidToString(CLSID_NoPath), nullptr, "x"), 0);

  struct Case {
    const char* what;
    const CLSID* clsid;
    DWORD context;
    HRESULT result;
  };
  const Case cases[] = {
      {"unregistered class", &CLSID_Missing, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"class key without a server", &CLSID_NoPath, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"only a local server asked", &CLSID_TestThing, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {"library missing", &CLSID_BadPath, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"library without DllGetClassObject", &CLSID_NoEntry, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
      {"server does not serve the class", &CLSID_NotServed, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* p = &p;
    EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, c.context, IID_IUnknown, &p), c.result);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_FALSE(Loaded(KV_TEST_NOENTRY_PATH)) << "a library that is no server is not kept";

  void* p = &p;
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStreamInit, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

// An object that aggregates the server's TestThing and hands out its ITestThing.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner != nullptr ? inner->QueryInterface(iid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack

  IUnknown* inner = nullptr;
  ULONG refs = 1;
};

TEST_F(ComRuntime, AggregationKeepsTheOuterIdentity) {
  RegisterServer();
  Outer outer;
  void* p = &p;
  EXPECT_EQ(CoCreateInstance(CLSID_TestSingle, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, &outer, CLSCTX_INPROC_SERVER, IID_ITestThing, &p), CLASS_E_NOAGGREGATION)
      << "an aggregate is asked for its inner unknown only";

  ASSERT_EQ(CoCreateInstance(CLSID_TestThing, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  EXPECT_EQ(outer.refs, 1u) << "creating the aggregate takes no reference on the outer object";

  ITestThing* thing = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_ITestThing, reinterpret_cast<void**>(&thing)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "references on the aggregate's interfaces count on the outer object";
  IUnknown* identity = nullptr;
  ASSERT_EQ(thing->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();

  IMarshal* marshal = nullptr;
  ASSERT_EQ(thing->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
  CLSID cls;
  EXPECT_EQ(marshal->GetUnmarshalClass(IID_ITestThing, thing, 0, nullptr, 0, &cls), E_NOTIMPL);
  ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer)) << "the marshaler aggregated in the aggregate keeps it too";
  identity->Release();
  marshal->Release();
  thing->Release();
  EXPECT_EQ(outer.refs, 1u);

  EXPECT_EQ(ServerLocks(), 1);
  outer.inner->Release();
  outer.inner = nullptr;
  EXPECT_EQ(ServerLocks(), 0) << "releasing the inner unknown destroys the aggregate";
}

TEST_F(ComRuntime, ClassesRegisteredByTheProgram) {
  class Local final : public kv::ComObject<ITestThing> {
   public:
    HRESULT SetValue(LONG) override { return S_OK; }
    HRESULT GetValue(LONG* v) override {
      *v = 5;
      return S_OK;
    }
  };
  class LocalFactory final : public kv::ComObject<IClassFactory> {
   public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
      return kv::CreateComInstance<Local>(outer, iid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
  };
  LocalFactory* factory = nullptr;
  ASSERT_EQ(kv::NewComObject(&factory), S_OK);

  DWORD multi = 0;
  DWORD single = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_Missing, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &multi), S_OK);
  ComPtr<ITestThing> t;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(CoCreateInstance(CLSID_Missing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, t.AsOut()), S_OK);
    LONG v = 0;
    t->GetValue(&v);
    EXPECT_EQ(v, 5);
  }
  EXPECT_EQ(CoCreateInstance(CLSID_Missing, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestThing, t.AsOut()),
            REGDB_E_CLASSNOTREG)
      << "registered for another context";
  ASSERT_EQ(CoRevokeClassObject(multi), S_OK);
  EXPECT_EQ(CoRevokeClassObject(multi), CO_E_OBJNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_Missing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, t.AsOut()),
            REGDB_E_CLASSNOTREG);

  ASSERT_EQ(CoRegisterClassObject(CLSID_Missing, factory, CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, &single), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_Missing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, t.AsOut()), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_Missing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, t.AsOut()),
            REGDB_E_CLASSNOTREG)
      << "a single-use registration serves once";
  ASSERT_EQ(CoRevokeClassObject(single), S_OK);
  EXPECT_EQ(CoRegisterClassObject(CLSID_Missing, nullptr, CLSCTX_INPROC_SERVER, 0, &single), E_INVALIDARG);
  factory->Release();
}

TEST_F(ComRuntime, InitialisationRules) {
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "nested on the fixture's initialisation";
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

  void* p = nullptr;
  HRESULT unInitialised = S_OK;
  std::thread([&] { unInitialised = CoCreateInstance(CLSID_Missing, nullptr, CLSCTX_ALL, IID_IUnknown, &p); }).join();
  EXPECT_EQ(unInitialised, CO_E_NOTINITIALIZED) << "an apartment thread does not cover other threads";

  // A thread initialised as multithreaded covers every thread of the process while it lasts.
  HRESULT mta = E_FAIL;
  HRESULT covered = S_OK;
  std::thread([&] {
    mta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::thread([&] { covered = CoCreateInstance(CLSID_Missing, nullptr, CLSCTX_ALL, IID_IUnknown, &p); }).join();
    CoUninitialize();
  }).join();
  EXPECT_EQ(mta, S_OK);
  EXPECT_EQ(covered, REGDB_E_CLASSNOTREG);
  std::thread([&] { unInitialised = CoCreateInstance(CLSID_Missing, nullptr, CLSCTX_ALL, IID_IUnknown, &p); }).join();
  EXPECT_EQ(unInitialised, CO_E_NOTINITIALIZED);
}

TEST_F(ComRuntime, TypeLibraryIsReadFromTheServerAndRegistered) {
  kv::TypeLibrary lib;
  ASSERT_EQ(kv::LoadTypeLibFromModule(KV_TEST_SERVER_PATH, &lib), S_OK);
  EXPECT_EQ(lib.name, "KvTest");
  EXPECT_EQ(lib.libid, LIBID_TestServer);
  EXPECT_EQ(lib.majorVersion, 1);
  EXPECT_EQ(lib.lcid, 0x409u);
  ASSERT_EQ(lib.types.size(), 2u);
  EXPECT_EQ(lib.types[1].name, "ITestThing");
  EXPECT_EQ(lib.types[1].kind, TKIND_INTERFACE);
  EXPECT_EQ(lib.types[1].guid, IID_ITestThing);
  EXPECT_EQ(kv::LoadTypeLibFromModule(KV_TEST_NOENTRY_PATH, &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(kv::LoadTypeLibFromModule(dir_.File("none.so").c_str(), &lib), TYPE_E_CANTLOADLIBRARY);

  const kv::TypeLibData data = {"KvTest", LIBID_TestServer, 1, 0, 0x409, "KvTest 1.0 Type Library", nullptr, 0};
  ASSERT_EQ(kv::RegisterTypeLibrary(data, KV_TEST_SERVER_PATH), S_OK);
  const std::string key = "TypeLib\\" + kv::GuidToString(LIBID_TestServer);
  EXPECT_EQ(Reg(key + "\\1.0"), "KvTest 1.0 Type Library");
  EXPECT_EQ(Reg(key + "\\1.0\\409\\win32"), KV_TEST_SERVER_PATH);
  EXPECT_EQ(UnRegisterTypeLib(LIBID_TestServer, 1, 0, 0x409, SYS_WIN32), S_OK);
  EXPECT_FALSE(KeyExists(key));
  EXPECT_EQ(UnRegisterTypeLib(LIBID_TestServer, 1, 0, 0x409, SYS_WIN32), TYPE_E_REGISTRYACCESS);
}

TEST(ComTaskAllocator, SizesReallocationAndInjectedFailure) {
  IMalloc* malloc = nullptr;
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &malloc), S_OK);
  EXPECT_EQ(CoGetMalloc(0, &malloc), E_INVALIDARG);
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &malloc), S_OK);
  auto* p = static_cast<char*>(CoTaskMemAlloc(5));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcde", 5);
  EXPECT_EQ(malloc->GetSize(p), 5u);
  p = static_cast<char*>(CoTaskMemRealloc(p, 1000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 5), "abcde");
  EXPECT_EQ(malloc->GetSize(p), 1000u);

  kv::FailTaskAllocationForTesting(2);
  void* first = CoTaskMemAlloc(1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(CoTaskMemRealloc(p, 2000), nullptr) << "the second allocation fails";
  EXPECT_EQ(malloc->GetSize(p), 1000u) << "a failed reallocation keeps the block";
  void* third = CoTaskMemAlloc(1);
  EXPECT_NE(third, nullptr) << "only one allocation fails";
  kv::FailTaskAllocationForTesting(0);

  EXPECT_EQ(CoTaskMemAlloc(~static_cast<SIZE_T>(0)), nullptr);
  CoTaskMemFree(first);
  CoTaskMemFree(third);
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
}

}  // namespace
