#include "base/modversion.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/win/path.h"

#ifndef KV_FILE_VERSION
#define KV_FILE_VERSION "10.5.0.269"
#endif

namespace {

// The program's version, set by the build. Projects remember the FileVersion of the program that
// saved them; the builds 10.5.0.0 to 10.5.0.268 were pre-releases whose files the loader refuses.
constexpr VersionStringEntry kProgramVersion[] = {
    {"CompanyName", "Korvanta Music Software"},
    {"FileDescription", "ZARVOST"},
    {"FileVersion", KV_FILE_VERSION},
    {"InternalName", "ZARVOST"},
    {"LegalCopyright", "© Korvanta Music Software"},
    {"OriginalFilename", "zarvost"},
    {"ProductName", "ZARVOST"},
    {"ProductVersion", "10.5"},
    {"Comments", ""},
};

struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      const unsigned char x = static_cast<unsigned char>(a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i]);
      const unsigned char y = static_cast<unsigned char>(b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

using Table = std::map<std::string, std::string, NoCaseLess>;

struct Registry {
  std::mutex mutex;
  std::map<HMODULE, Table> byModule;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

HMODULE Normalize(HMODULE module) {
  if (!module) return nullptr;
  static const HMODULE program = GetModuleHandleA(nullptr);
  return module == program ? nullptr : module;
}

}  // namespace

namespace kv {

void RegisterVersionStrings(HMODULE module, const VersionStringEntry* entries, std::size_t count) {
  if (!entries) return;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Table& table = r.byModule[Normalize(module)];
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].key) table[entries[i].key] = entries[i].value ? entries[i].value : "";
  }
}

void ResetVersionStringsForTesting() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.byModule.clear();
}

}  // namespace kv

BOOL GetModuleVersionString(HMODULE module, LPCSTR key, CString& out) {
  out.Empty();
  if (!key) return FALSE;
  module = Normalize(module);
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const auto table = r.byModule.find(module);
    if (table != r.byModule.end()) {
      const auto it = table->second.find(key);
      if (it != table->second.end()) {
        out = it->second.c_str();
        return TRUE;
      }
    }
  }
  if (module) return FALSE;
  const std::string wanted = key;
  for (const VersionStringEntry& e : kProgramVersion) {
    if (!NoCaseLess()(wanted, e.key) && !NoCaseLess()(e.key, wanted)) {
      out = e.value;
      return TRUE;
    }
  }
  return FALSE;
}
