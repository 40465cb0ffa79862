// The automation server as its callers meet it: installed by its registration, then created by
// class id through the object runtime, which loads the library. Nothing of the server is linked.
#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "platform/com/comobject.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/com/typelib.h"
#include "platform/win/registry.h"
#include "automation/tests/registered_server.h"

extern "C" HRESULT CreateAutomationDocFromClient(REFIID iid, void** ppv);

namespace {

HRESULT RunInstaller(const char* entryPoint) { return automationtest::RunEntryPoint(entryPoint); }

bool LibraryLoaded() {
  void* handle = dlopen(AUTOMATION_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

using automationtest::RegisteredServer;

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RegisteredServer);

std::string ReadValue(const std::string& key, const char* name = nullptr) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
  char buffer[1024] = {};
  DWORD size = sizeof(buffer) - 1, type = 0;
  LONG err = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(h);
  return err == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
}

bool KeyExists(const std::string& key) { return ReadValue(key) != "<no key>"; }

std::string LibraryPath() {
  char* real = realpath(AUTOMATION_LIBRARY, nullptr);
  std::string path = real ? real : AUTOMATION_LIBRARY;
  std::free(real);
  return path;
}

struct ClassInfo {
  GUID clsid;
  const char* name;
  const char* progId;
  const char* versionIndependent;
};
const ClassInfo kClasses[] = {
    {CLSID_AutomationDoc, "AutomationDoc Class", "Automation.AutomationDoc.1", "Automation.AutomationDoc"},
    {CLSID_NamedGuids, "NamedGuids Class", "Automation.NamedGuids.1", "Automation.NamedGuids"},
    {CLSID_AutomationTransport, "AutomationTransport Class", "Automation.AutomationTransport.1",
     "Automation.AutomationTransport"},
};

TEST(Registration, WritesClassKeysAndProgIdsOfTheThreeClasses) {
  for (const ClassInfo& c : kClasses) {
    const std::string clsid = kv::GuidToString(c.clsid);
    const std::string classKey = "CLSID\\" + clsid;
    CLSID found = GUID_NULL;
    EXPECT_EQ(kv::ClsidFromProgId(c.progId, &found), S_OK);
    EXPECT_EQ(found, c.clsid) << c.progId;
    found = GUID_NULL;
    EXPECT_EQ(kv::ClsidFromProgId(c.versionIndependent, &found), S_OK);
    EXPECT_EQ(found, c.clsid) << c.versionIndependent;
    EXPECT_EQ(ReadValue(c.progId), c.name);
    EXPECT_EQ(ReadValue(std::string(c.versionIndependent) + "\\CurVer"), c.progId);
    EXPECT_EQ(ReadValue(classKey), c.name);
    EXPECT_EQ(ReadValue(classKey + "\\ProgID"), c.progId);
    EXPECT_EQ(ReadValue(classKey + "\\VersionIndependentProgID"), c.versionIndependent);
    EXPECT_EQ(ReadValue(classKey + "\\InprocServer32"), LibraryPath());
    EXPECT_EQ(ReadValue(classKey + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(ReadValue(classKey + "\\TypeLib"), "{3C7DAE7F-22FE-4f0d-B90B-D7ECDC9282CD}");
  }
}

TEST(Registration, RemovalLeavesNoKeyOfTheClassesButTheClsidKey) {
  // A registration starts clean: a stale subkey under a class key goes.
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, ("CLSID\\" + kv::GuidToString(CLSID_AutomationDoc) + "\\Stale").c_str(),
                         REG_SZ, "x", 1),
            ERROR_SUCCESS);
  ASSERT_EQ(RunInstaller("DllRegisterServer"), S_OK);
  EXPECT_FALSE(KeyExists("CLSID\\" + kv::GuidToString(CLSID_AutomationDoc) + "\\Stale"));

  // A type-library registration made by an installer goes too; other libraries' keys stay.
  const kv::TypeLibData lib = {"Automation", LIBID_Automation, 2, 0, 0x409, "Automation 2.0 Type Library", nullptr, 0};
  ASSERT_EQ(kv::RegisterTypeLibrary(lib, LibraryPath().c_str()), S_OK);
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "CLSID\\{00000000-1111-2222-3333-444444444444}", REG_SZ, "other", 5),
            ERROR_SUCCESS);

  ASSERT_EQ(RunInstaller("DllUnregisterServer"), S_OK);
  for (const ClassInfo& c : kClasses) {
    EXPECT_FALSE(KeyExists("CLSID\\" + kv::GuidToString(c.clsid))) << c.name;
    EXPECT_FALSE(KeyExists(c.progId));
    EXPECT_FALSE(KeyExists(c.versionIndependent));
  }
  EXPECT_FALSE(KeyExists("TypeLib\\" + kv::GuidToString(LIBID_Automation)));
  EXPECT_TRUE(KeyExists("CLSID"));
  EXPECT_EQ(ReadValue("CLSID\\{00000000-1111-2222-3333-444444444444}"), "other");

  kv::ComPtr<IUnknown> doc;
  EXPECT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, doc.AsOut()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(RunInstaller("DllUnregisterServer"), S_OK);  // unregistering twice is no failure
  ASSERT_EQ(RunInstaller("DllRegisterServer"), S_OK);
}

TEST(Registration, TheTypeLibraryIsReadableFromTheLibrary) {
  kv::TypeLibrary lib;
  ASSERT_EQ(kv::LoadTypeLibFromModule(AUTOMATION_LIBRARY, &lib), S_OK);
  EXPECT_EQ(lib.name, "Automation");
  EXPECT_EQ(lib.libid, LIBID_Automation);
  EXPECT_EQ(lib.majorVersion, 2);
  EXPECT_EQ(lib.minorVersion, 0);
  EXPECT_EQ(lib.lcid, 0x409u);
  EXPECT_EQ(lib.helpString, "Automation 2.0 Type Library");
  int coclasses = 0, interfaces = 0;
  for (const auto& t : lib.types) {
    coclasses += t.kind == TKIND_COCLASS;
    interfaces += t.kind == TKIND_INTERFACE;
    if (t.name == "ITimerCallback") {
      EXPECT_EQ(t.helpString, "IParamConnectionGroupTimerCallback interface");
    }
  }
  EXPECT_EQ(coclasses, 3);
  EXPECT_EQ(interfaces, 20);  // the private gang interface is not in it
}

TEST(Registration, AClassIdTheLibraryDoesNotServeIsNotAvailable) {
  const GUID stranger = {0x0BADC0DE, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const std::string key = "CLSID\\" + kv::GuidToString(stranger) + "\\InprocServer32";
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, LibraryPath().c_str(), 0), ERROR_SUCCESS);
  kv::ComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(stranger, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.AsOut()),
            CLASS_E_CLASSNOTAVAILABLE);
}

template <class I>
kv::ComPtr<I> Create(REFCLSID clsid) {
  kv::ComPtr<I> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kv::IidOf<I>(), object.AsOut()), S_OK);
  return object;
}

HRESULT Query(IUnknown* object, REFIID iid) {
  kv::ComPtr<IUnknown> answer;
  return object->QueryInterface(iid, answer.AsOut());
}

kv::ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  kv::ComPtr<IUnknown> identity;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, identity.AsOut()), S_OK);
  return identity;
}

TEST(NamedGuidsClass, IsOneObjectPerProcessThatCannotBeAggregated) {
  auto first = Create<INamedGuids>(CLSID_NamedGuids);
  auto second = Create<IUnknown>(CLSID_NamedGuids);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(IdentityOf(first.Get()).Get(), IdentityOf(second.Get()).Get());

  kv::ComPtr<IUnknown> aggregated;
  EXPECT_EQ(CoCreateInstance(CLSID_NamedGuids, second.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             aggregated.AsOut()),
            CLASS_E_NOAGGREGATION);

  GUID track = CONTAINER_TRACK;
  kv::ComPtr<INamedGuid> entry;
  ASSERT_EQ(first->Find(&track, &entry), S_OK);
  LPWSTR name = nullptr;
  ASSERT_EQ(entry->GetName(&name), S_OK);
  EXPECT_EQ(kv::Utf16ToUtf8(name), "In Spur");
  CoTaskMemFree(name);

  kv::ComPtr<IEnumNamedGuids> e;
  ASSERT_EQ(first->Enum(&e), S_OK);
  INamedGuid* all[100] = {};
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(100, all, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 83u);
  for (ULONG i = 0; i < fetched; ++i) all[i]->Release();

  for (IUnknown* object : {static_cast<IUnknown*>(first.Get()), static_cast<IUnknown*>(entry.Get()),
                           static_cast<IUnknown*>(e.Get())}) {
    EXPECT_EQ(Query(object, IID_IMarshal), S_OK);
  }
  EXPECT_EQ(Query(first.Get(), IID_IEnumNamedGuids), E_NOINTERFACE);  // listed in the library, not answered
  EXPECT_EQ(Query(first.Get(), IID_INamedGuid), E_NOINTERFACE);
}

TEST(AutomationDocClass, AnswersItsInterfacesAndTheConnectionsCollection) {
  auto doc = Create<IAutomationDoc>(CLSID_AutomationDoc);
  ASSERT_TRUE(doc);
  for (const GUID* iid : {&IID_IAutomationDoc, &IID_IAutomationRenderer, &IID_IParamConnections,
                          &IID_IParamConnectionEnvelopes, &IID_IMarshal}) {
    EXPECT_EQ(Query(doc.Get(), *iid), S_OK) << kv::GuidToString(*iid);
  }
  for (const GUID* iid : {&IID_IParamGang, &IID_IParamConnection, &IID_IEnumParamConnections,
                          &IID_IParamConnectionGroup, &IID_INamedGuids}) {
    EXPECT_EQ(Query(doc.Get(), *iid), E_NOINTERFACE) << kv::GuidToString(*iid);
  }
  kv::ComPtr<IParamConnections> connections;
  ASSERT_EQ(doc->QueryInterface(IID_IParamConnections, connections.AsOut()), S_OK);
  EXPECT_EQ(IdentityOf(connections.Get()).Get(), IdentityOf(doc.Get()).Get());

  kv::ComPtr<IEnumParamConnections> e;
  ASSERT_EQ(connections->Enum(&e), S_OK);
  EXPECT_EQ(Query(e.Get(), IID_IMarshal), S_OK);
  IParamConnection* item = nullptr;
  ULONG fetched = 1;
  EXPECT_EQ(e->Next(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // Every creation makes a new document.
  auto other = Create<IUnknown>(CLSID_AutomationDoc);
  EXPECT_NE(IdentityOf(other.Get()).Get(), IdentityOf(doc.Get()).Get());
}

// An object that aggregates a server object and hands out its interfaces as its own.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(iid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  ULONG refs = 1;
  IUnknown* inner = nullptr;
};

TEST(AggregatableClasses, AnswerThroughTheOuterUnknown) {
  for (const GUID* clsid : {&CLSID_AutomationDoc, &CLSID_AutomationTransport}) {
    Outer outer;
    ASSERT_EQ(CoCreateInstance(*clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    const GUID& iid = *clsid == CLSID_AutomationDoc ? IID_IAutomationDoc : IID_IAutomationTransport;
    IUnknown* answer = nullptr;
    ASSERT_EQ(outer.QueryInterface(iid, reinterpret_cast<void**>(&answer)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the aggregate's interfaces count on the outer object
    EXPECT_EQ(IdentityOf(answer).Get(), static_cast<IUnknown*>(&outer));
    answer->Release();
    EXPECT_EQ(outer.refs, 1u);
    outer.inner->Release();

    IUnknown* wrong = nullptr;
    EXPECT_EQ(CoCreateInstance(*clsid, &outer, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&wrong)),
              CLASS_E_NOAGGREGATION);
  }
}

TEST(AutomationTransportClass, AnswersItsInterfaceAndTheMarshaler) {
  auto transport = Create<IAutomationTransport>(CLSID_AutomationTransport);
  ASSERT_TRUE(transport);
  EXPECT_EQ(Query(transport.Get(), IID_IMarshal), S_OK);
  EXPECT_EQ(Query(transport.Get(), IID_IAutomationDoc), E_NOINTERFACE);
}

TEST(AutomationDocClass, IsCreatedFromAnotherLibraryOfTheBuild) {
  kv::ComPtr<IParamConnections> connections;
  ASSERT_EQ(CreateAutomationDocFromClient(IID_IParamConnections, connections.AsOut()), S_OK);
  GUID id = {0x1, 0x2, 0x3, {}};
  IParamConnection* found = nullptr;
  EXPECT_EQ(connections->Find(&id, &found), S_FALSE);
}

// Unloading is seen from a fresh process: the NamedGuids collection, once made, keeps the library
// loaded for the rest of the process.
class Unloading : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Unloading, TheLibraryGoesWhenNoObjectAndNoLockHoldsIt) {
  auto run = [] {
    int failures = 0;
    auto check = [&](bool ok) { failures += ok ? 0 : 1; };
    check(!LibraryLoaded());
    IUnknown* doc = nullptr;
    check(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                           reinterpret_cast<void**>(&doc)) == S_OK);
    CoFreeUnusedLibraries();
    check(LibraryLoaded());  // a live document holds it
    doc->Release();
    CoFreeUnusedLibraries();
    check(!LibraryLoaded());

    IClassFactory* factory = nullptr;
    check(CoGetClassObject(CLSID_AutomationTransport, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                           reinterpret_cast<void**>(&factory)) == S_OK);
    check(factory->LockServer(TRUE) == S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    check(LibraryLoaded());  // the server lock holds it
    IClassFactory* again = nullptr;
    check(CoGetClassObject(CLSID_AutomationTransport, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                           reinterpret_cast<void**>(&again)) == S_OK);
    check(again->LockServer(FALSE) == S_OK);
    again->Release();
    CoFreeUnusedLibraries();
    check(!LibraryLoaded());

    IUnknown* names = nullptr;
    check(CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                           reinterpret_cast<void**>(&names)) == S_OK);
    names->Release();
    CoFreeUnusedLibraries();
    check(LibraryLoaded());
    return failures;
  };
  // The child is a fresh run of this program with a configuration root of its own, which its
  // exit would leave behind.
  EXPECT_EXIT(
      {
        const int failures = run();
        std::error_code ec;
        if (const char* root = std::getenv("KV_CONFIG_ROOT")) std::filesystem::remove_all(root, ec);
        std::_Exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
