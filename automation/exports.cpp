// The entry points of the in-process server, and its type library: the only symbols the library
// exports.
#include "automation/server.h"
#include "automation/typelib.h"

#define AUTOMATION_EXPORT extern "C" __attribute__((visibility("default")))

AUTOMATION_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return AutomationServer().GetClassObject(rclsid, riid, ppv);
}

AUTOMATION_EXPORT HRESULT DllCanUnloadNow() { return AutomationServer().CanUnloadNow(); }

AUTOMATION_EXPORT HRESULT DllRegisterServer() { return AutomationServer().RegisterServer(); }

AUTOMATION_EXPORT HRESULT DllUnregisterServer() { return AutomationUnregisterServer(); }

// Stands for the type library resource of the library file.
KV_EXPORT_TYPELIB(AutomationTypeLibrary())
