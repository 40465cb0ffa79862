// The operating-system version query. The answer is the NT family, 5.1; tests put another one in
// place (the kernel-streaming layer refuses some older systems).
#pragma once

#include <optional>

#include "platform/win/types.h"

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// FALSE (ERROR_INVALID_PARAMETER) when the size field is not the record's size.
BOOL GetVersionExA(OSVERSIONINFOA* info);

namespace kv {
// Replaces the answer of GetVersionExA for this process (size and service-pack text aside);
// nullopt restores the system's own.
void SetVersionAnswer(std::optional<OSVERSIONINFOA> answer);
}  // namespace kv
