// The remote access service as the mail programs see it: the phone book of dial-up entries and
// hanging up. There is no modem to dial here; the phone book is a setting, an INI file whose
// section names are the entries (none when the file is missing), so the machine counts as online
// through its network unless a setting names a connection.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/types.h"

using HRASCONN = std::uint32_t;  // 0: no connection

constexpr DWORD RAS_MaxEntryName = 256;

struct RASENTRYNAMEA {
  DWORD dwSize;  // the caller sets sizeof(RASENTRYNAMEA) in the first record
  CHAR szEntryName[RAS_MaxEntryName + 1];
};
static_assert(sizeof(RASENTRYNAMEA) == 264);

constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
constexpr DWORD ERROR_INVALID_SIZE = 632;

// Fills up to *cb bytes of records with the phone book's entry names; *count receives the number
// of entries. 0 on success; ERROR_BUFFER_TOO_SMALL (with *cb set to the size needed) when they do
// not fit; ERROR_INVALID_SIZE when the first record's dwSize is wrong. `phonebook` null: the
// default phone book.
DWORD RasEnumEntriesA(LPCSTR reserved, LPCSTR phonebook, RASENTRYNAMEA* entries, DWORD* cb, DWORD* count);
// Hangs a connection up (running the entry's hang-up command, platform/net/wininet.h);
// ERROR_INVALID_HANDLE for a handle that names no open connection.
DWORD RasHangUpA(HRASCONN connection);

namespace net {
// The default phone book: KV_RAS_PHONEBOOK, else $XDG_CONFIG_HOME/korvanta/rasphone.pbk
// (~/.config when XDG_CONFIG_HOME is unset). An explicit path replaces it (empty: back to that).
std::string RasPhonebookPath();
void SetRasPhonebookPath(const std::string& path);

// Runs the entry's dial command (platform/net/wininet.h). 0 and a new handle when it succeeded;
// ERROR_CANNOT_FIND_PHONEBOOK_ENTRY (623) when the entry or its command is missing, 12029 when
// the command failed.
DWORD RasDialEntry(const std::string& entry, HRASCONN* connection);
// The entry a handle was dialled for; "" when it names no open connection.
std::string RasDialledEntry(HRASCONN connection);
}  // namespace net
