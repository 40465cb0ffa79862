#include "app/shell/weblinks.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/desktopopen.h"
#include "platform/win/registry.h"

namespace {

constexpr const char* kAppKey = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0";

}  // namespace

bool IsWebAddress(const std::string& url) {
  std::size_t rest = 0;
  if (::strncasecmp(url.c_str(), "http://", 7) == 0) rest = 7;
  else if (::strncasecmp(url.c_str(), "https://", 8) == 0) rest = 8;
  else return false;
  if (url.size() <= rest || url[rest] == '/') return false;  // no host
  return std::none_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

bool OpenWebAddress(const std::string& url) { return IsWebAddress(url) && kv::OpenWithDesktop(url); }

std::string KorvantaWebAddress(const std::string& builtIn) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return builtIn;
  char value[2048] = {};
  DWORD type = 0, size = sizeof value - 1;
  const bool ok = RegQueryValueExA(key, "Korvanta URL", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
                  (type == REG_SZ || type == REG_EXPAND_SZ);
  RegCloseKey(key);
  const std::string stored = ok ? std::string(value, strnlen(value, size)) : std::string();
  return IsWebAddress(stored) ? stored : builtIn;
}
