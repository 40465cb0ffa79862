#include "platform/win/version.h"

#include <cstring>
#include <mutex>

#include "platform/win/sync.h"

namespace {
std::mutex g_lock;
std::optional<OSVERSIONINFOA> g_answer;
}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  OSVERSIONINFOA answer{};
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_answer) {
      answer = *g_answer;
    } else {
      answer.dwMajorVersion = 5;
      answer.dwMinorVersion = 1;
      answer.dwBuildNumber = 2600;
      answer.dwPlatformId = VER_PLATFORM_WIN32_NT;
    }
  }
  answer.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  answer.szCSDVersion[sizeof(answer.szCSDVersion) - 1] = '\0';
  *info = answer;
  return TRUE;
}

namespace kv {
void SetVersionAnswer(std::optional<OSVERSIONINFOA> answer) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_answer = answer;
}
}  // namespace kv
