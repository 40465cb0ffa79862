// Type libraries as data. A server library describes its types in a kv::TypeLibData table and
// exports it with KV_EXPORT_TYPELIB; the runtime reads it from the library file on request, and the
// registration keys of a type library are written and removed here.
#pragma once

#include <string>
#include <vector>

#include "platform/com/unknown.h"

using LCID = DWORD;

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

namespace kv {

struct TypeInfoData {
  const char* name;
  TYPEKIND kind;
  GUID guid;               // GUID_NULL for types without one
  const char* helpString;  // may be null
};

struct TypeLibData {
  const char* name;
  GUID libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  const char* helpString;
  const TypeInfoData* types;
  std::size_t typeCount;
};

// A copy of a library's type library that does not depend on the library staying loaded.
struct TypeLibrary {
  struct Type {
    std::string name;
    TYPEKIND kind;
    GUID guid;
    std::string helpString;
  };
  std::string name;
  GUID libid{};
  WORD majorVersion = 0;
  WORD minorVersion = 0;
  LCID lcid = 0;
  std::string helpString;
  std::vector<Type> types;
};

// The name of the function that KV_EXPORT_TYPELIB defines.
inline constexpr const char kTypeLibExport[] = "KvGetTypeLibrary";

// Reads the type library exported by the library at path. TYPE_E_CANTLOADLIBRARY when the library
// cannot be loaded or exports none; E_INVALIDARG for null arguments.
HRESULT LoadTypeLibFromModule(const char* path, TypeLibrary* out);
// Writes HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor> (default: help string) with
// <lcid in hex>\win32 = modulePath, FLAGS = "0" and HELPDIR = the library's folder.
HRESULT RegisterTypeLibrary(const TypeLibData& lib, const char* modulePath);
// Flattens a table into the copy form.
TypeLibrary CopyTypeLib(const TypeLibData& lib);

}  // namespace kv

// Removes the registration of that version of the library (and its LIBID key when no version is
// left); TYPE_E_REGISTRYACCESS when that version is not registered.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD majorVersion, WORD minorVersion, LCID lcid, SYSKIND sysKind);

// Exports table (a kv::TypeLibData with static storage) from a server library.
#define KV_EXPORT_TYPELIB(table) \
  extern "C" __attribute__((visibility("default"))) const kv::TypeLibData* KvGetTypeLibrary() { return &(table); }
