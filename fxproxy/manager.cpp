// The exported surface: factories in, class objects out, and the registry entries of a library's
// effects and pages.
#include <cstring>
#include <string>
#include <vector>

#include "fxproxy/proxyfilters.h"
#include "fxproxy/tables.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/typelib.h"
#include "platform/media/plugin/plugin.h"
#include "platform/ui/commdlg.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"

using kv::dxpx::FactoryKind;
using kv::dxpx::Library;
using kv::dxpx::Tables;

namespace {

HRESULT Add(const void* caller, IPlugInFactory* factory, IPlugInInfo* info, FactoryKind kind) {
  if (factory == nullptr) return E_POINTER;
  return Tables::Instance().Add(caller, factory, info, kind);
}

// The filter mapper, in its newer form when there is one.
struct Mappers {
  IFilterMapper2* mapper2 = nullptr;
  IFilterMapper* mapper = nullptr;
  ~Mappers() {
    if (mapper2 != nullptr) mapper2->Release();
    if (mapper != nullptr) mapper->Release();
  }
  HRESULT Create() {
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper2));
    if (SUCCEEDED(hr)) return hr;
    mapper2 = nullptr;
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) mapper = nullptr;
    return hr;
  }
};

// Narrows into a buffer of `limit` bytes; false when it does not fit.
bool Narrow(const WCHAR* text, size_t limit, std::string* out) {
  *out = text != nullptr ? kv::Utf16ToUtf8(std::u16string_view(text)) : std::string();
  return out->size() + 1 <= limit;
}

std::string CategoryKey(const kv::dxpx::Template& t, const std::string& clsidText) {
  return std::string(t.kind == FactoryKind::kSynth ? "MvxSoftSynths\\" : "KorvantaPlugIns\\") + clsidText;
}

HRESULT RegisterWithMapper(Mappers& m, const kv::dxpx::Template& t) {
  if (m.mapper2 != nullptr) {
    const REGFILTER2 rf2 = kv::dxpx::SetupRecord();
    return m.mapper2->RegisterFilter(t.clsid, t.name, nullptr, nullptr, nullptr, &rf2);
  }
  HRESULT hr = m.mapper->RegisterFilter(t.clsid, t.name, kv::dxpx::kProxyMerit);
  for (int pin = 0; SUCCEEDED(hr) && pin < 2; ++pin) {
    const REGFILTERPINS& p = kv::dxpx::SetupPins()[pin];
    hr = m.mapper->RegisterPin(t.clsid, p.strName, p.bRendered, p.bOutput, p.bZero, p.bMany, GUID_NULL, nullptr);
    if (SUCCEEDED(hr)) hr = m.mapper->RegisterPinType(t.clsid, p.strName, MEDIATYPE_Audio, GUID_NULL);
  }
  return hr;
}

HRESULT UnregisterWithMapper(Mappers& m, const kv::dxpx::Template& t) {
  if (m.mapper2 != nullptr) return m.mapper2->UnregisterFilter(nullptr, nullptr, t.clsid);
  return m.mapper->UnregisterFilter(t.clsid);
}

// The filter's own set-up step, through COM (which reaches the plug-in library again).
void SetUpThroughObject(REFCLSID clsid, bool doRegister) {
  IAMovieSetup* setup = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAMovieSetup,
                              reinterpret_cast<void**>(&setup))))
    return;
  if (doRegister)
    setup->Register();
  else
    setup->Unregister();
  setup->Release();
}

LONG SetString(HKEY key, const char* name, const char* value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
}

// The class key and its server key; false stops the registration.
bool WriteClassKey(const std::string& clsidText, const std::string& name, const char* path) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsidText).c_str(), &key) != ERROR_SUCCESS) return false;
  bool ok = SetString(key, nullptr, name.c_str()) == ERROR_SUCCESS;
  HKEY server = nullptr;
  if (ok) ok = RegCreateKeyA(key, "InprocServer32", &server) == ERROR_SUCCESS;
  if (ok) ok = SetString(server, nullptr, path) == ERROR_SUCCESS && SetString(server, "ThreadingModel", "Both") == ERROR_SUCCESS;
  if (server != nullptr) RegCloseKey(server);
  RegCloseKey(key);
  return ok;
}

bool WriteCategoryKey(const std::string& keyPath, IPlugInInfo* info) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, keyPath.c_str(), &key) != ERROR_SUCCESS) return false;
  if (const char* d = info->GetDescription(); d != nullptr) SetString(key, "Description", d);
  if (const char* h = info->GetHelpFile(); h != nullptr) SetString(key, "HelpFilePath", h);
  const DWORD topic = DWORD(info->GetHelpTopic());
  RegSetValueExA(key, "HelpFileTopic", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&topic), sizeof topic);
  RegCloseKey(key);
  return true;
}

void RegisterTypeLibraryOf(const char* path) {
  kv::TypeLibrary lib;
  if (FAILED(kv::LoadTypeLibFromModule(path, &lib))) return;
  std::vector<kv::TypeInfoData> types;
  for (const auto& t : lib.types) types.push_back({t.name.c_str(), t.kind, t.guid, t.helpString.c_str()});
  const kv::TypeLibData data{lib.name.c_str(), lib.libid,      lib.majorVersion, lib.minorVersion,
                             lib.lcid,         lib.helpString.c_str(), types.data(), types.size()};
  kv::RegisterTypeLibrary(data, path);
}

HRESULT RegisterLibrary(Library& library) {
  Mappers m;
  HRESULT hr = m.Create();
  if (FAILED(hr)) {
    MessageBoxA(nullptr, "DirectShow not installed", "Plug-In Error", MB_OK);
    return hr;
  }
  char path[260 + 1] = {};
  if (GetModuleFileNameA(library.Module(), path, 260) == 0) return hr;
  RegisterTypeLibraryOf(path);
  for (const kv::dxpx::Template& t : library.Templates()) {
    std::string clsidText, name;
    clsidText = kv::GuidToString(t.clsid);
    if (clsidText.size() + 1 > 64 || !Narrow(t.name, 128, &name)) break;
    if (!WriteClassKey(clsidText, name, path)) break;
    if (t.info == nullptr) continue;  // a property page: its class key only
    hr = RegisterWithMapper(m, t);
    if (FAILED(hr)) break;
    SetUpThroughObject(t.clsid, true);
    if (!WriteCategoryKey(CategoryKey(t, clsidText), t.info)) break;
  }
  return hr;
}

HRESULT UnregisterLibrary(Library& library) {
  Mappers m;
  HRESULT hr = m.Create();
  if (FAILED(hr)) return hr;
  for (const kv::dxpx::Template& t : library.Templates()) {
    if (t.info == nullptr) continue;  // a page keeps its class key
    hr = UnregisterWithMapper(m, t);
    if (FAILED(hr)) break;
    SetUpThroughObject(t.clsid, false);
    const std::string clsidText = kv::GuidToString(t.clsid);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, CategoryKey(t, clsidText).c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsidText).c_str());
  }
  return hr;
}

}  // namespace

HRESULT CActiveMovieManager::AddFactoryOf(const void* library, IInPlaceFactory* f) {
  return Add(library, f, f, FactoryKind::kInPlace);
}
HRESULT CActiveMovieManager::AddFactoryOf(const void* library, IBufToBufFactory* f) {
  return Add(library, f, f, FactoryKind::kBufToBuf);
}
HRESULT CActiveMovieManager::AddFactoryOf(const void* library, IAsyncFactory* f) {
  return Add(library, f, f, FactoryKind::kAsync);
}
HRESULT CActiveMovieManager::AddFactoryOf(const void* library, ISynthFactory* f) {
  return Add(library, f, f, FactoryKind::kSynth);
}
HRESULT CActiveMovieManager::AddFactoryOf(const void* library, IPropPageFactory* f) {
  return Add(library, f, nullptr, FactoryKind::kPropPage);
}

namespace {

// The calling library's classes first: a plug-in's class objects are its own.
HRESULT ClassObjectFor(const void* caller, REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  std::shared_ptr<Library> own = Tables::Instance().FindByCode(caller);
  int index = 0;
  std::shared_ptr<Library> library = Tables::Instance().FindClass(clsid, own.get(), &index);
  if (library == nullptr && own == nullptr) library = Tables::Instance().FindClass(clsid, nullptr, &index);
  if (library == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  return kv::dxpx::MakeClassFactory(std::move(library), index, iid, ppv);
}

HRESULT CanUnloadFor(const void* caller) {
  std::shared_ptr<Library> own = Tables::Instance().FindByCode(caller);
  return own == nullptr || own->Locks()->GetLockCount() == 0 ? S_OK : S_FALSE;
}

}  // namespace

HRESULT CActiveMovieManager::GetClassObjectOf(const void* library, REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return ClassObjectFor(library, clsid, iid, ppv);
}

HRESULT CActiveMovieManager::CanUnloadNowOf(const void* library) { return CanUnloadFor(library); }

HRESULT CActiveMovieManager::RegisterServer(HMODULE module) {
  std::shared_ptr<Library> library = Tables::Instance().Find(module);
  if (library == nullptr) {
    // Nothing added: only the mapper's presence is told.
    Mappers m;
    HRESULT hr = m.Create();
    if (FAILED(hr)) MessageBoxA(nullptr, "DirectShow not installed", "Plug-In Error", MB_OK);
    return hr;
  }
  return RegisterLibrary(*library);
}

HRESULT CActiveMovieManager::UnregisterServerOf(const void* caller) {
  std::shared_ptr<Library> library = Tables::Instance().FindByCode(caller);
  if (library == nullptr) {
    Mappers m;
    return m.Create();
  }
  return UnregisterLibrary(*library);
}

extern "C" int RegisterAX(const char* path) {
  // The thread's own initialisation, undone at the end: an installer's thread is left as it came.
  const bool initialised = SUCCEEDED(CoInitialize(nullptr));
  struct Uninitialise {
    bool on;
    ~Uninitialise() {
      if (on) CoUninitialize();
    }
  } uninitialise{initialised};
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) return 0;
  using Entry = HRESULT (*)();
  auto entry = reinterpret_cast<Entry>(GetProcAddress(module, "DllRegisterServer"));
  const bool ok = entry != nullptr && SUCCEEDED(entry());
  FreeLibrary(module);
  // Its factories went with it, unless another load keeps it in the process.
  if (GetModuleHandleA(path) != module) Tables::Instance().Drop(module);
  return ok ? 1 : 0;
}

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return ClassObjectFor(nullptr, clsid, iid, ppv);
}

// KVDXPX1 itself stays while any library's object lives.
extern "C" HRESULT DllCanUnloadNow() { return Tables::Instance().AnyLocked() ? S_FALSE : S_OK; }
