// The programs' binding of the remote access service: bound once at start, so that the programs
// also run where the service is missing (then every call reports -1).
#pragma once

#include "platform/net/ras.h"

namespace mail {

struct TRasApi {
  bool Loaded = false;
  DWORD (*EnumEntriesA)(LPCSTR, LPCSTR, RASENTRYNAMEA*, DWORD*, DWORD*) = nullptr;
  DWORD (*HangUpA)(HRASCONN) = nullptr;
};

// The process's binding (bound on first use). Tests may replace it.
TRasApi& RasApi();

// -1 when the service is not loaded or the function is unbound; else the function's result
// (0 for success).
int RasEnumEntries(LPCSTR reserved, LPCSTR phonebook, RASENTRYNAMEA* entries, DWORD* size, DWORD* count);
int RasHangUp(HRASCONN connection);

}  // namespace mail
