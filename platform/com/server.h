// Building blocks of an in-process server library: the table of its classes, the class factories,
// the module lock count, and registration of its classes under HKEY_CLASSES_ROOT.
//
// A server defines one ComModule and exports the four entry points through it:
//
//   const kv::ServerClass kClasses[] = {
//     {&CLSID_Thing, &kv::CreateComInstance<CThing>, "Thing Class", "Lib.Thing.1", "Lib.Thing", "Both", nullptr},
//   };
//   kv::ComModule g_module(kClasses);
//   extern "C" HRESULT DllGetClassObject(REFCLSID c, REFIID i, LPVOID* p) { return g_module.GetClassObject(c, i, p); }
//   extern "C" HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }
//   extern "C" HRESULT DllRegisterServer() { return g_module.RegisterServer(); }
//   extern "C" HRESULT DllUnregisterServer() { return g_module.UnregisterServer(); }
//
// The objects of the server pass &g_module to their ComObject base so that each counts one lock.
// Class factories do not count (the module may unload while the runtime caches nothing of them);
// IClassFactory::LockServer does.
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/runtime.h"

namespace kv {

struct ServerClass {
  const CLSID* clsid;
  // The body of the factory's CreateInstance; kv::CreateComInstance<T> fits, a singleton writes
  // its own.
  HRESULT (*createInstance)(IUnknown* outer, REFIID iid, void** ppv);
  const char* description;               // default value of the class key and the ProgID keys
  const char* progId;                    // "Lib.Thing.1"; null for none
  const char* versionIndependentProgId;  // "Lib.Thing"; null for none
  const char* threadingModel;            // "Both", "Apartment", "Free"; null writes none
  const char* typeLib;                   // text of the type library's LIBID; null for none
};

class ComModule : public ModuleLockCount {
 public:
  explicit ComModule(std::span<const ServerClass> classes) : classes_(classes.begin(), classes.end()) {}
  ~ComModule();  // releases the class factories (the library is unloading)
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;

  // The class factory of clsid for iid, made on the first request and kept;
  // CLASS_E_CLASSNOTAVAILABLE for a class not in the table.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv);
  // S_OK when the lock count is 0, else S_FALSE.
  HRESULT CanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }
  // Registers every class with the path of the library that holds this module; the first failure
  // stops and is returned (keys already written stay).
  HRESULT RegisterServer();
  // Removes every class's keys; the first failure is returned after trying all.
  HRESULT UnregisterServer();
  // The absolute path of the library (or program) that holds this module.
  std::string ModulePath() const;

 private:
  std::vector<ServerClass> classes_;
  std::mutex mutex_;
  std::vector<std::pair<const ServerClass*, IClassFactory*>> factories_;
};

// Writes a class's keys, starting clean (the class key is deleted first):
//   <progId>                         default: description; CLSID: {clsid}
//   <versionIndependentProgId>       default: description; CLSID: {clsid}; CurVer: <progId>
//   CLSID\{clsid}                    default: description; ProgID; VersionIndependentProgID;
//                                    InprocServer32 (default: modulePath; ThreadingModel); TypeLib
// A Win32 failure is returned as an HRESULT.
HRESULT RegisterServerClass(const ServerClass& cls, const char* modulePath);
// Deletes CLSID\{clsid} and the two ProgID keys with everything below them; missing keys are fine.
HRESULT UnregisterServerClass(const ServerClass& cls);
// The absolute path of the loaded library (or program) that contains address; empty if none.
std::string ModulePathOf(const void* address);

}  // namespace kv
