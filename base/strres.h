// String resources: tables of UTF-8 texts by id, one table per module.
//
// There are no resource sections on Linux, so each library or program registers the texts of its
// string table at start-up (RegisterStringTable) under its module handle; a null module stands for
// the running program. Lookups copy the text out, so a loaded string stays valid however many
// are loaded after it. Registration and lookup may run on any thread (one lock).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

struct StringTableEntry {
  UINT id;
  const char* text;  // UTF-8; the table owns nothing, the texts must outlive the process's use
};

namespace kv {

// Adds the entries to the module's table; an id given again takes the later text.
void RegisterStringTable(HMODULE module, const StringTableEntry* entries, std::size_t count);
template <std::size_t N>
void RegisterStringTable(HMODULE module, const StringTableEntry (&entries)[N]) {
  RegisterStringTable(module, entries, N);
}

// The text of `id` in the module's table, or nothing when the table or the id is missing.
std::optional<std::string> FindStringResource(HMODULE module, UINT id);

// Tests: forgets every registered table.
void ResetStringTablesForTesting();

}  // namespace kv

// The text of the string `id` of `module`; empty when it is missing. Returned by value.
CString LoadStringRing(HMODULE module, UINT id);

// Loads the string `id` into `buffer` as a file-dialog filter list: every '^' becomes a NUL and
// the list ends with two NULs. 0 when the string is missing or does not fit `size` with its
// terminator, or when there is no room for the second NUL. Otherwise 1 when the entries pair up
// (descriptions and patterns), 0 when one is left over.
BOOL LoadFilterString(HMODULE module, UINT id, LPSTR buffer, int size);
