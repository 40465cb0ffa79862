// Delivers queued window messages the way a program's loop does (a modeless dialog's messages
// through the dialog when one is given) until `done` holds or about ten seconds pass.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/ui/dlgapi.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"

namespace kvtest {

inline bool PumpUntil(HWND dialog, const std::function<bool()>& done) {
  for (int round = 0; round < 2000; ++round) {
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

}  // namespace kvtest
