// What the groove tests read back: a file's groove names, the sheet's page and a combo box's
// entries.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "edit/transforms/groove.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

namespace kvtest {

// The names of the file's grooves in order, read at their own timebase.
inline std::vector<std::string> GrooveNames(const std::string& path) {
  std::vector<std::string> out;
  CGrvFile file;
  if (!file.OpenRead(path)) return out;
  const bool tagged = GrvReadHeader(file, nullptr);
  while (CGroove* g = tagged ? GrvReadRecord(file, 0) : GrvReadLegacyRecord(file, 0)) {
    out.push_back(g->m_name);
    CGroove::Free(g);
  }
  GrooveFileError = 0;
  return out;
}

// Whether the file's records read one after the other up to its last byte, the reading ending
// where nothing is left.
inline bool GrooveFileReadsToItsEnd(const std::string& path) {
  CGrvFile file;
  if (!file.OpenRead(path)) return false;
  const bool tagged = GrvReadHeader(file, nullptr);
  std::int64_t at = file.Tell();
  while (CGroove* g = tagged ? GrvReadRecord(file, 0) : GrvReadLegacyRecord(file, 0)) {
    CGroove::Free(g);
    at = file.Tell();
  }
  GrooveFileError = 0;
  // The record that could not be read must be the one that would start at the end.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return at == static_cast<std::int64_t>(in.tellg());
}

// The sheet's child window that holds the control.
inline HWND PageWith(HWND sheet, int id) {
  for (HWND child = ::GetWindow(sheet, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetDlgItem(child, id) != nullptr) return child;
  }
  return nullptr;
}

inline std::vector<std::string> ComboEntries(HWND dialog, int id) {
  std::vector<std::string> out;
  const HWND combo = ::GetDlgItem(dialog, id);
  for (LRESULT i = 0; i < ::SendMessageA(combo, CB_GETCOUNT, 0, 0); ++i) {
    char text[261] = {};
    ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    out.push_back(text);
  }
  return out;
}

}  // namespace kvtest
