// Delivers queued window messages the way a program's loop does (a modeless dialog's messages
// through the dialog when one is given) until `done` holds or about ten seconds pass (a minute at
// most where `done` itself is slow).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/ui/dlgapi.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"

namespace kvtest {

inline bool PumpUntil(HWND dialog, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (int round = 0; round < 2000 && std::chrono::steady_clock::now() < deadline; ++round) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (dialog && IsDialogMessageA(dialog, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    kv::ui::testing::PumpMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Drives the next modal window of the thread: `first` once the window is up on the server (it
// usually starts real input that ends the window), then lets the window run for up to about
// `waits` × 5 ms.
inline void DriveModal(std::function<void(HWND)> first, int waits = 2000) {
  auto calls = std::make_shared<int>(0);
  kv::ui::testing::SetModalDriver([first, calls, waits](HWND modal) {
    if ((*calls)++ == 0) {
      for (int i = 0; i < 50; ++i) kv::ui::testing::PumpMessages();
      first(modal);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return *calls < waits;
  });
}

}  // namespace kvtest
