#include "platform/com/typelib.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/com/guid.h"
#include "platform/com/reg_util.h"

namespace {

std::string VersionKey(REFGUID libid, WORD major, WORD minor) {
  char version[16];
  std::snprintf(version, sizeof version, "%x.%x", major, minor);
  return "TypeLib\\" + kv::GuidToString(libid) + "\\" + version;
}

}  // namespace

namespace kv {

TypeLibrary CopyTypeLib(const TypeLibData& lib) {
  TypeLibrary copy;
  copy.name = lib.name != nullptr ? lib.name : "";
  copy.libid = lib.libid;
  copy.majorVersion = lib.majorVersion;
  copy.minorVersion = lib.minorVersion;
  copy.lcid = lib.lcid;
  copy.helpString = lib.helpString != nullptr ? lib.helpString : "";
  for (std::size_t i = 0; i < lib.typeCount; ++i) {
    const TypeInfoData& t = lib.types[i];
    copy.types.push_back({t.name != nullptr ? t.name : "", t.kind, t.guid, t.helpString != nullptr ? t.helpString : ""});
  }
  return copy;
}

HRESULT LoadTypeLibFromModule(const char* path, TypeLibrary* out) {
  if (path == nullptr || out == nullptr) return E_INVALIDARG;
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return TYPE_E_CANTLOADLIBRARY;
  using Getter = const TypeLibData* (*)();
  auto get = reinterpret_cast<Getter>(::dlsym(handle, kTypeLibExport));
  const TypeLibData* lib = get != nullptr ? get() : nullptr;
  HRESULT hr = TYPE_E_CANTLOADLIBRARY;
  if (lib != nullptr) {
    *out = CopyTypeLib(*lib);
    hr = S_OK;
  }
  ::dlclose(handle);
  return hr;
}

HRESULT RegisterTypeLibrary(const TypeLibData& lib, const char* modulePath) {
  if (modulePath == nullptr) return E_INVALIDARG;
  std::string key = VersionKey(lib.libid, lib.majorVersion, lib.minorVersion);
  char lcid[16];
  std::snprintf(lcid, sizeof lcid, "%x", static_cast<unsigned>(lib.lcid));
  std::string path(modulePath);
  auto slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  using detail::WriteRegString;
  LONG e = WriteRegString(HKEY_CLASSES_ROOT, key, nullptr, lib.helpString != nullptr ? lib.helpString : "");
  if (e == ERROR_SUCCESS) e = WriteRegString(HKEY_CLASSES_ROOT, key + "\\" + lcid + "\\win32", nullptr, path);
  if (e == ERROR_SUCCESS) e = WriteRegString(HKEY_CLASSES_ROOT, key + "\\FLAGS", nullptr, "0");
  if (e == ERROR_SUCCESS) e = WriteRegString(HKEY_CLASSES_ROOT, key + "\\HELPDIR", nullptr, folder);
  return e == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(e);
}

}  // namespace kv

HRESULT UnRegisterTypeLib(REFGUID libid, WORD majorVersion, WORD minorVersion, LCID lcid, SYSKIND sysKind) {
  (void)lcid;
  (void)sysKind;
  std::string key = VersionKey(libid, majorVersion, minorVersion);
  HKEY probe = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
  RegCloseKey(probe);
  if (RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
  // The LIBID key goes too once no version is left under it.
  std::string libKey = "TypeLib\\" + kv::GuidToString(libid);
  HKEY lib = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &lib) == ERROR_SUCCESS) {
    DWORD subKeys = 0;
    LONG e = RegQueryInfoKeyA(lib, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    RegCloseKey(lib);
    if (e == ERROR_SUCCESS && subKeys == 0) RegDeleteKeyA(HKEY_CLASSES_ROOT, libKey.c_str());
  }
  return S_OK;
}
