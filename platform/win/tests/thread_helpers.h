// Running test bodies on CreateThread threads and collecting their exit codes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/win/thread.h"

namespace kvtest {

inline constexpr DWORD kLongWait = 10000;  // generous limit for something that must happen

// Runs `body` on a CreateThread thread; the handle must be closed by the caller.
inline HANDLE Spawn(std::function<DWORD()> body) {
  auto* f = new std::function<DWORD()>(std::move(body));
  HANDLE h = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
    std::unique_ptr<std::function<DWORD()>> fn(static_cast<std::function<DWORD()>*>(p));
    return (*fn)();
  }, f, 0, nullptr);
  if (!h) delete f;
  return h;
}

// Waits for the thread, closes its handle and gives its exit code.
inline DWORD JoinThread(HANDLE h) {
  EXPECT_EQ(WaitForSingleObject(h, kLongWait), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  CloseHandle(h);
  return code;
}

}  // namespace kvtest
