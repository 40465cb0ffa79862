// Version information of the program's modules.
//
// Linux binaries carry no version resource, so the version strings come from constant tables of
// ours: the program's own is built in here, and a library with strings of its own registers them
// under its module handle. Any thread may read them (one lock).
#pragma once

#include <cstddef>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

struct VersionStringEntry {
  const char* key;    // "FileVersion", "ProductName", ...
  const char* value;  // UTF-8
};

namespace kv {
// The strings of the module (null: the running program); a key given again takes the later value.
// Without a registration the program answers with its built-in table.
void RegisterVersionStrings(HMODULE module, const VersionStringEntry* entries, std::size_t count);
template <std::size_t N>
void RegisterVersionStrings(HMODULE module, const VersionStringEntry (&entries)[N]) {
  RegisterVersionStrings(module, entries, N);
}
// Tests: back to the built-in table only.
void ResetVersionStringsForTesting();
}  // namespace kv

// `out` starts empty; 1 with the value of `key` (as under \StringFileInfo\040904b0\) when the
// module has it, else 0. Keys compare without regard to case.
BOOL GetModuleVersionString(HMODULE module, LPCSTR key, CString& out);
