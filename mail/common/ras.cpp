#include "mail/common/ras.h"

namespace mail {

TRasApi& RasApi() {
  static TRasApi api{true, &::RasEnumEntriesA, &::RasHangUpA};
  return api;
}

int RasEnumEntries(LPCSTR reserved, LPCSTR phonebook, RASENTRYNAMEA* entries, DWORD* size, DWORD* count) {
  const TRasApi& api = RasApi();
  if (!api.Loaded || !api.EnumEntriesA) return -1;
  return static_cast<int>(api.EnumEntriesA(reserved, phonebook, entries, size, count));
}

int RasHangUp(HRASCONN connection) {
  const TRasApi& api = RasApi();
  if (!api.Loaded || !api.HangUpA) return -1;
  return static_cast<int>(api.HangUpA(connection));
}

}  // namespace mail
