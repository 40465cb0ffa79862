// The one entry a library that a script calls through `DLL` offers:
//   extern "C" uint32_t proc(int count, const KalDllArg* args);
// Arguments come in the script's order; numbers carry their 32 bits, strings their text (valid
// for the call only).
#pragma once

#include <cstdint>

extern "C" {
struct KalDllArg {
  std::int32_t type;  // 0 int, 1 word, 2 long, 3 dword, 4 string
  std::uint32_t value;
  const char* text;
};
typedef std::uint32_t (*KalDllProc)(int count, const KalDllArg* args);
}
