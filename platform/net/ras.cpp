#include "platform/net/ras.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/vcl/inifiles.h"

namespace net {

namespace {
std::mutex gMutex;
std::string gPhonebook;
}  // namespace

std::string RasPhonebookPath() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gPhonebook.empty()) return gPhonebook;
  if (const char* p = std::getenv("KV_RAS_PHONEBOOK"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/korvanta/rasphone.pbk";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/korvanta/rasphone.pbk";
}

void SetRasPhonebookPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(gMutex);
  gPhonebook = path;
}

}  // namespace net

DWORD RasEnumEntriesA(LPCSTR, LPCSTR phonebook, RASENTRYNAMEA* entries, DWORD* cb, DWORD* count) {
  if (!cb || !count) return ERROR_INVALID_PARAMETER;
  if (entries && entries[0].dwSize != sizeof(RASENTRYNAMEA)) return ERROR_INVALID_SIZE;
  vcl::TStringList names;
  vcl::TIniFile(phonebook && *phonebook ? std::string(phonebook) : net::RasPhonebookPath()).ReadSections(names);
  *count = static_cast<DWORD>(names.Count());
  const DWORD needed = *count * static_cast<DWORD>(sizeof(RASENTRYNAMEA));
  if (!entries || *cb < needed) {
    *cb = needed;
    return ERROR_BUFFER_TOO_SMALL;
  }
  *cb = needed;
  for (int i = 0; i < names.Count(); ++i) {
    RASENTRYNAMEA& e = entries[i];
    e.dwSize = sizeof(RASENTRYNAMEA);
    std::memset(e.szEntryName, 0, sizeof e.szEntryName);
    std::strncpy(e.szEntryName, names[i].c_str(), RAS_MaxEntryName);
  }
  return 0;
}

DWORD RasHangUpA(HRASCONN) {
  // Nothing is ever dialled here, so no handle names an open connection.
  return static_cast<DWORD>(ERROR_INVALID_HANDLE);
}
