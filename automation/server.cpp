#include "automation/server.h"

#include <cstdio>
#include <string>

#include "automation/automation_doc.h"
#include "automation/automation_transport.h"
#include "automation/module.h"
#include "automation/named_guids.h"
#include "automation/typelib.h"
#include "platform/com/guid.h"
#include "platform/com/typelib.h"
#include "platform/win/registry.h"

namespace {

// The one NamedGuids collection of the process, built with its built-in table on first request;
// it lives until the library unloads.
class NamedGuidsSingleton {
 public:
  NamedGuidsSingleton() : hrConstruct_(collection_.FinalConstruct()) {}
  HRESULT Hand(REFIID iid, void** ppv) {
    if (FAILED(hrConstruct_)) return hrConstruct_;
    return collection_.QueryInterface(iid, ppv);
  }

 private:
  CNamedGuids collection_;
  HRESULT hrConstruct_;
};

HRESULT CreateNamedGuids(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  static NamedGuidsSingleton singleton;
  return singleton.Hand(iid, ppv);
}

constexpr const char kTypeLibText[] = "{3C7DAE7F-22FE-4f0d-B90B-D7ECDC9282CD}";

constexpr kv::ServerClass kClasses[] = {
    {&CLSID_NamedGuids, &CreateNamedGuids, "NamedGuids Class", "Automation.NamedGuids.1", "Automation.NamedGuids",
     "Both", kTypeLibText},
    {&CLSID_AutomationDoc, &kv::CreateComInstance<CAutomationDoc>, "AutomationDoc Class",
     "Automation.AutomationDoc.1", "Automation.AutomationDoc", "Both", kTypeLibText},
    {&CLSID_AutomationTransport, &kv::CreateComInstance<CAutomationTransport>, "AutomationTransport Class",
     "Automation.AutomationTransport.1", "Automation.AutomationTransport", "Both", kTypeLibText},
};

}  // namespace

kv::ComModule& AutomationServer() {
  static kv::ComModule module(kClasses);
  return module;
}

kv::ModuleLockCount& AutomationModule() { return AutomationServer(); }

HRESULT AutomationUnregisterServer() {
  HRESULT hr = AutomationServer().UnregisterServer();
  if (FAILED(hr)) return hr;
  const kv::TypeLibData& lib = AutomationTypeLibrary();
  char version[16];
  std::snprintf(version, sizeof version, "%x.%x", lib.majorVersion, lib.minorVersion);
  const std::string key = "TypeLib\\" + kv::GuidToString(lib.libid) + "\\" + version;
  HKEY probe = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) return S_OK;
  RegCloseKey(probe);
  return UnRegisterTypeLib(lib.libid, lib.majorVersion, lib.minorVersion, lib.lcid, SYS_WIN32);
}

HRESULT ServeAutomationClasses(std::vector<DWORD>* cookies) {
  for (const kv::ServerClass& c : kClasses) {
    IClassFactory* factory = nullptr;
    HRESULT hr = AutomationServer().GetClassObject(*c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    DWORD cookie = 0;
    hr = ::CoRegisterClassObject(*c.clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    if (FAILED(hr)) return hr;
    cookies->push_back(cookie);
  }
  return S_OK;
}

void RevokeAutomationClasses(std::vector<DWORD>* cookies) {
  for (DWORD cookie : *cookies) ::CoRevokeClassObject(cookie);
  cookies->clear();
}
