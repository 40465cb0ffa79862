#include "platform/com/runtime.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/reg_util.h"
#include "platform/com/taskmem.h"

namespace {

// ---- initialisation ---------------------------------------------------------------------------

std::atomic<int> g_initialisedThreads{0};
std::atomic<int> g_multithreadedThreads{0};

void UnloadUnused();

struct ThreadInit {
  int count = 0;
  bool multithreaded = false;

  // The thread's last initialisation ended.
  void End() {
    if (multithreaded) --g_multithreadedThreads;
    if (--g_initialisedThreads == 0) UnloadUnused();
  }
  // A thread that ends without CoUninitialize still stops counting.
  ~ThreadInit() {
    if (count > 0) {
      count = 0;
      End();
    }
  }
};

thread_local ThreadInit t_init;

bool Initialised() { return t_init.count > 0 || g_multithreadedThreads.load() > 0; }

// ---- loaded servers ---------------------------------------------------------------------------

struct Module {
  std::string path;
  void* handle = nullptr;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
  int calls = 0;  // DllGetClassObject calls running now
};

struct Registration {
  DWORD cookie;
  CLSID clsid;
  IUnknown* unknown;
  DWORD context;
  DWORD flags;
  bool used = false;
};

struct Runtime {
  std::mutex mutex;
  std::vector<std::unique_ptr<Module>> modules;
  std::vector<Registration> registrations;
  DWORD nextCookie = 1;
};

Runtime& State() {
  static Runtime* runtime = new Runtime;  // outlives static destructors of servers and tests
  return *runtime;
}

std::string CanonicalPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result(real);
  std::free(real);
  return result;
}

// Finds or loads the server at path and marks one call running on it.
HRESULT AcquireModule(const std::string& registeredPath, Module** out) {
  std::string path = CanonicalPath(registeredPath);
  Runtime& rt = State();
  std::lock_guard lock(rt.mutex);
  for (auto& m : rt.modules) {
    if (m->path == path) {
      ++m->calls;
      *out = m.get();
      return S_OK;
    }
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
  if (getClassObject == nullptr) {
    ::dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  auto module = std::make_unique<Module>();
  module->path = path;
  module->handle = handle;
  module->getClassObject = getClassObject;
  module->canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle, "DllCanUnloadNow"));
  module->calls = 1;
  *out = module.get();
  rt.modules.push_back(std::move(module));
  return S_OK;
}

void ReleaseModule(Module* m) {
  std::lock_guard lock(State().mutex);
  --m->calls;
}

void UnloadUnused() {
  Runtime& rt = State();
  std::vector<void*> unload;
  {
    std::lock_guard lock(rt.mutex);
    for (auto it = rt.modules.begin(); it != rt.modules.end();) {
      Module& m = **it;
      // A server without DllCanUnloadNow stays for the life of the process.
      if (m.calls == 0 && m.canUnloadNow != nullptr && m.canUnloadNow() == S_OK) {
        unload.push_back(m.handle);
        it = rt.modules.erase(it);
      } else {
        ++it;
      }
    }
  }
  // dlclose runs the server's static destructors, which may call back into the runtime.
  for (void* h : unload) ::dlclose(h);
}

HRESULT FindRegistered(REFCLSID clsid, DWORD context, IUnknown** unknown) {
  Runtime& rt = State();
  std::lock_guard lock(rt.mutex);
  for (auto it = rt.registrations.rbegin(); it != rt.registrations.rend(); ++it) {
    if (it->clsid != clsid || (it->context & context) == 0) continue;
    if (it->flags == REGCLS_SINGLEUSE && it->used) continue;
    it->used = true;
    *unknown = it->unknown;
    (*unknown)->AddRef();
    return S_OK;
  }
  return REGDB_E_CLASSNOTREG;
}

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + kv::GuidToString(clsid); }

// ---- free-threaded marshaler stand-in -----------------------------------------------------------

class FreeThreadedMarshaler final : public kv::ComObject<IMarshal> {
 public:
  explicit FreeThreadedMarshaler(IUnknown* outer) : ComObject(outer) {}
  HRESULT GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID*) override { return E_NOTIMPL; }
  HRESULT GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
  HRESULT UnmarshalInterface(IStream*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
  HRESULT DisconnectObject(DWORD) override { return E_NOTIMPL; }
};

}  // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved != nullptr) return E_INVALIDARG;
  bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
  if (t_init.count > 0) {
    if (t_init.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
    ++t_init.count;
    return S_FALSE;
  }
  t_init.count = 1;
  t_init.multithreaded = multithreaded;
  ++g_initialisedThreads;
  if (multithreaded) ++g_multithreadedThreads;
  return S_OK;
}

void CoUninitialize() {
  if (t_init.count == 0) return;
  if (--t_init.count == 0) t_init.End();
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID iid, LPVOID* ppv) {
  (void)serverInfo;
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (!Initialised()) return CO_E_NOTINITIALIZED;

  IUnknown* registered = nullptr;
  if (SUCCEEDED(FindRegistered(clsid, context, &registered))) {
    HRESULT hr = registered->QueryInterface(iid, ppv);
    registered->Release();
    return hr;
  }
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;

  std::string path;
  if (kv::detail::ReadRegString(HKEY_CLASSES_ROOT, ClassKey(clsid) + "\\InprocServer32", nullptr, &path) != ERROR_SUCCESS ||
      path.empty())
    return REGDB_E_CLASSNOTREG;

  Module* module = nullptr;
  HRESULT hr = AcquireModule(path, &module);
  if (FAILED(hr)) return hr;
  hr = module->getClassObject(clsid, iid, ppv);
  ReleaseModule(module);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN unknown, DWORD context, DWORD flags, LPDWORD cookie) {
  if (cookie != nullptr) *cookie = 0;
  if (unknown == nullptr || cookie == nullptr) return E_INVALIDARG;
  if (!Initialised()) return CO_E_NOTINITIALIZED;
  Runtime& rt = State();
  unknown->AddRef();
  std::lock_guard lock(rt.mutex);
  DWORD id = rt.nextCookie++;
  if (rt.nextCookie == 0) rt.nextCookie = 1;
  rt.registrations.push_back(Registration{id, clsid, unknown, context, flags});
  *cookie = id;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  Runtime& rt = State();
  IUnknown* unknown = nullptr;
  {
    std::lock_guard lock(rt.mutex);
    for (auto it = rt.registrations.begin(); it != rt.registrations.end(); ++it) {
      if (it->cookie == cookie) {
        unknown = it->unknown;
        rt.registrations.erase(it);
        break;
      }
    }
  }
  if (unknown == nullptr) return CO_E_OBJNOTREG;
  unknown->Release();
  return S_OK;
}

void CoFreeUnusedLibraries() { UnloadUnused(); }

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  return kv::ClsidFromProgId(kv::Utf16ToUtf8(std::u16string_view(progId, kv::OleStrLen(progId))).c_str(), clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (progId == nullptr) return E_INVALIDARG;
  *progId = nullptr;
  std::string text;
  HRESULT hr = kv::ProgIdFromClsid(clsid, &text);
  if (FAILED(hr)) return hr;
  *progId = kv::TaskStrDupUtf8(text);
  return *progId == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* userType) {
  if (userType == nullptr) return E_INVALIDARG;
  *userType = nullptr;
  if (form != USERCLASSTYPE_FULL && form != USERCLASSTYPE_SHORT && form != USERCLASSTYPE_APPNAME) return E_INVALIDARG;
  std::string text;
  const std::string key = ClassKey(clsid);
  bool found = false;
  if (form != USERCLASSTYPE_FULL)
    found = kv::detail::ReadRegString(HKEY_CLASSES_ROOT, key + "\\AuxUserType\\" + std::to_string(form), nullptr, &text) ==
                ERROR_SUCCESS &&
            !text.empty();
  if (!found && form != USERCLASSTYPE_APPNAME)
    found = kv::detail::ReadRegString(HKEY_CLASSES_ROOT, key, nullptr, &text) == ERROR_SUCCESS && !text.empty();
  if (!found) return REGDB_E_CLASSNOTREG;
  *userType = kv::TaskStrDupUtf8(text);
  return *userType == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CoCreateFreeThreadedMarshaler(LPUNKNOWN outer, LPUNKNOWN* marshaler) {
  if (marshaler == nullptr) return E_INVALIDARG;
  return kv::CreateComInstance<FreeThreadedMarshaler>(outer, IID_IUnknown, reinterpret_cast<void**>(marshaler));
}

namespace kv {

HRESULT ClsidFromProgId(const char* progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  std::string name(progId);
  if (name.empty()) return CO_E_CLASSSTRING;
  std::string text;
  if (detail::ReadRegString(HKEY_CLASSES_ROOT, name + "\\CLSID", nullptr, &text) != ERROR_SUCCESS) {
    std::string current;
    if (detail::ReadRegString(HKEY_CLASSES_ROOT, name + "\\CurVer", nullptr, &current) != ERROR_SUCCESS ||
        current.empty() || detail::ReadRegString(HKEY_CLASSES_ROOT, current + "\\CLSID", nullptr, &text) != ERROR_SUCCESS)
      return CO_E_CLASSSTRING;
  }
  GUID parsed;
  if (!GuidFromString(text, &parsed)) return CO_E_CLASSSTRING;
  *clsid = parsed;
  return S_OK;
}

HRESULT ProgIdFromClsid(REFCLSID clsid, std::string* progId) {
  if (progId == nullptr) return E_INVALIDARG;
  std::string text;
  if (detail::ReadRegString(HKEY_CLASSES_ROOT, ClassKey(clsid) + "\\ProgID", nullptr, &text) != ERROR_SUCCESS ||
      text.empty())
    return REGDB_E_CLASSNOTREG;
  *progId = std::move(text);
  return S_OK;
}

}  // namespace kv
