#include "platform/com/reg_util.h"

#include <vector>

namespace kv::detail {

LONG ReadRegString(HKEY root, const std::string& subKey, const char* valueName, std::string* out) {
  HKEY key = nullptr;
  LONG err = RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &key);
  if (err != ERROR_SUCCESS) return err;
  DWORD type = REG_NONE;
  DWORD size = 0;
  err = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
  std::vector<BYTE> data;
  // The value may change between the two calls; try again while it grows.
  for (int attempt = 0; attempt < 4 && (err == ERROR_SUCCESS || err == ERROR_MORE_DATA); ++attempt) {
    data.resize(size + 1);
    DWORD got = size;
    err = RegQueryValueExA(key, valueName, nullptr, &type, data.data(), &got);
    if (err == ERROR_SUCCESS) {
      size = got;
      break;
    }
    if (err == ERROR_MORE_DATA) size = got;
  }
  RegCloseKey(key);
  if (err != ERROR_SUCCESS) return err;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  std::string text(reinterpret_cast<const char*>(data.data()), size);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  *out = std::move(text);
  return ERROR_SUCCESS;
}

LONG ReadRegSubKeys(HKEY root, const std::string& subKey, std::vector<std::string>* out) {
  out->clear();
  HKEY key = nullptr;
  const LONG err = RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &key);
  if (err != ERROR_SUCCESS) return err;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out->emplace_back(name, length);
  }
  RegCloseKey(key);
  return ERROR_SUCCESS;
}

LONG WriteRegString(HKEY root, const std::string& subKey, const char* valueName, const std::string& text) {
  HKEY key = nullptr;
  LONG err = RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  if (err != ERROR_SUCCESS) return err;
  err = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return err;
}

LONG DeleteRegTree(HKEY root, const std::string& subKey) {
  LONG err = RegDeleteTreeA(root, subKey.c_str());
  return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
}

}  // namespace kv::detail
