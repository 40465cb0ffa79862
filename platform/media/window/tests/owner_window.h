// The tests' own window that holds the renderer's window: a black top-level at (kOwnerX, kOwnerY),
// 300 x 200, so that whatever the picture window leaves behind shows as black.
#pragma once

#include "platform/ui/gdiapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"

namespace kvtest {

constexpr int kOwnerX = 40, kOwnerY = 30;

// For WM_ERASEBKGND: fills the client area black; true when the message was that.
inline bool EraseBlack(HWND hwnd, UINT message, WPARAM wParam) {
  if (message != WM_ERASEBKGND) return false;
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(reinterpret_cast<HDC>(wParam), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  return true;
}

// A shown owner of the class (registered by the first call; later registrations are refused,
// which leaves the first in place), or null.
inline HWND MakeOwnerWindow(const char* className, WNDPROC proc) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, "owner", WS_POPUP | WS_VISIBLE, kOwnerX, kOwnerY, 300, 200, nullptr, nullptr,
                         nullptr, nullptr);
}

}  // namespace kvtest
