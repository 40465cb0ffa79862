#include "platform/net/ras.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/net/wininet.h"
#include "platform/vcl/inifiles.h"

namespace net {

namespace {
std::mutex gMutex;
std::string gPhonebook;
std::map<HRASCONN, std::string> gDialled;
HRASCONN gNextHandle = 1;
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

DWORD RasDialEntry(const std::string& entry, HRASCONN* connection) {
  if (connection) *connection = 0;
  const vcl::TIniFile book(RasPhonebookPath());
  const std::vector<std::string> argv = SplitCommandLine(book.ReadString(entry, "DialCommand", ""));
  if (entry.empty() || !book.SectionExists(entry) || argv.empty()) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  if (!RunArgv(argv, DialCommandTimeout())) return ERROR_INTERNET_CANNOT_CONNECT;
  std::lock_guard<std::mutex> lock(gMutex);
  const HRASCONN handle = gNextHandle++;
  gDialled[handle] = entry;
  if (connection) *connection = handle;
  return 0;
}

std::string RasDialledEntry(HRASCONN connection) {
  std::lock_guard<std::mutex> lock(gMutex);
  const auto it = gDialled.find(connection);
  return it == gDialled.end() ? std::string() : it->second;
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

DWORD RasHangUpA(HRASCONN connection) {
  std::string entry;
  {
    std::lock_guard<std::mutex> lock(net::gMutex);
    const auto it = net::gDialled.find(connection);
    if (it == net::gDialled.end()) return static_cast<DWORD>(ERROR_INVALID_HANDLE);
    entry = it->second;
    net::gDialled.erase(it);
  }
  const std::vector<std::string> argv =
      net::SplitCommandLine(vcl::TIniFile(net::RasPhonebookPath()).ReadString(entry, "HangUpCommand", ""));
  // Without a command the connection goes down by itself; the handle is forgotten either way.
  if (!argv.empty()) net::RunArgv(argv, net::DialCommandTimeout());
  return 0;
}
