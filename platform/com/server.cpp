#include "platform/com/server.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/com/guid.h"
#include "platform/com/reg_util.h"

namespace kv {

namespace {

class ClassFactory final : public ComObject<IClassFactory> {
 public:
  ClassFactory(const ServerClass* cls, ModuleLockCount* module) : cls_(cls), module_(module) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return cls_->createInstance(outer, iid, ppv);
  }

  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      module_->Lock();
    } else {
      module_->Unlock();
    }
    return S_OK;
  }

 private:
  const ServerClass* cls_;
  ModuleLockCount* module_;
};

HRESULT FromWin32(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(err); }

}  // namespace

ComModule::~ComModule() {
  for (auto& [cls, factory] : factories_) factory->Release();
}

HRESULT ComModule::GetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  const ServerClass* cls = nullptr;
  for (const auto& c : classes_) {
    if (*c.clsid == clsid) {
      cls = &c;
      break;
    }
  }
  if (cls == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* factory = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (auto& [c, f] : factories_) {
      if (c == cls) factory = f;
    }
    if (factory == nullptr) {
      ClassFactory* made = nullptr;
      HRESULT hr = NewComObject(&made, cls, static_cast<ModuleLockCount*>(this));
      if (FAILED(hr)) return hr;
      factories_.emplace_back(cls, made);
      factory = made;
    }
    factory->AddRef();
  }
  HRESULT hr = factory->QueryInterface(iid, ppv);
  factory->Release();
  return hr;
}

HRESULT ComModule::RegisterServer() {
  std::string path = ModulePath();
  if (path.empty()) return E_UNEXPECTED;
  for (const auto& c : classes_) {
    HRESULT hr = RegisterServerClass(c, path.c_str());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ComModule::UnregisterServer() {
  HRESULT first = S_OK;
  for (const auto& c : classes_) {
    HRESULT hr = UnregisterServerClass(c);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

std::string ComModule::ModulePath() const { return ModulePathOf(this); }

HRESULT RegisterServerClass(const ServerClass& cls, const char* modulePath) {
  if (cls.clsid == nullptr || modulePath == nullptr) return E_INVALIDARG;
  const std::string clsidText = GuidToString(*cls.clsid);
  const std::string description = cls.description != nullptr ? cls.description : "";
  const std::string classKey = "CLSID\\" + clsidText;
  using detail::WriteRegString;
  HKEY root = HKEY_CLASSES_ROOT;

  if (cls.progId != nullptr) {
    if (LONG e = WriteRegString(root, cls.progId, nullptr, description)) return FromWin32(e);
    if (LONG e = WriteRegString(root, std::string(cls.progId) + "\\CLSID", nullptr, clsidText)) return FromWin32(e);
  }
  if (cls.versionIndependentProgId != nullptr) {
    std::string vi = cls.versionIndependentProgId;
    if (LONG e = WriteRegString(root, vi, nullptr, description)) return FromWin32(e);
    if (LONG e = WriteRegString(root, vi + "\\CLSID", nullptr, clsidText)) return FromWin32(e);
    if (cls.progId != nullptr)
      if (LONG e = WriteRegString(root, vi + "\\CurVer", nullptr, cls.progId)) return FromWin32(e);
  }
  if (LONG e = detail::DeleteRegTree(root, classKey)) return FromWin32(e);
  if (LONG e = WriteRegString(root, classKey, nullptr, description)) return FromWin32(e);
  if (cls.progId != nullptr)
    if (LONG e = WriteRegString(root, classKey + "\\ProgID", nullptr, cls.progId)) return FromWin32(e);
  if (cls.versionIndependentProgId != nullptr)
    if (LONG e = WriteRegString(root, classKey + "\\VersionIndependentProgID", nullptr, cls.versionIndependentProgId))
      return FromWin32(e);
  if (LONG e = WriteRegString(root, classKey + "\\InprocServer32", nullptr, modulePath)) return FromWin32(e);
  if (cls.threadingModel != nullptr)
    if (LONG e = WriteRegString(root, classKey + "\\InprocServer32", "ThreadingModel", cls.threadingModel))
      return FromWin32(e);
  if (cls.typeLib != nullptr)
    if (LONG e = WriteRegString(root, classKey + "\\TypeLib", nullptr, cls.typeLib)) return FromWin32(e);
  return S_OK;
}

HRESULT UnregisterServerClass(const ServerClass& cls) {
  if (cls.clsid == nullptr) return E_INVALIDARG;
  HRESULT first = FromWin32(detail::DeleteRegTree(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(*cls.clsid)));
  for (const char* name : {cls.progId, cls.versionIndependentProgId}) {
    if (name == nullptr || *name == 0) continue;
    HRESULT hr = FromWin32(detail::DeleteRegTree(HKEY_CLASSES_ROOT, name));
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  char* real = ::realpath(info.dli_fname, nullptr);
  if (real == nullptr) return info.dli_fname;
  std::string path(real);
  std::free(real);
  return path;
}

}  // namespace kv
