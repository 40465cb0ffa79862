// The clipboard's owner in a test, as the main window is in the program: our own data is then
// never read back from the system clipboard.
#pragma once

#include "app/document/seqclipboard.h"
#include "platform/ui/wndapi.h"

namespace kvtest {

inline HWND MakeClipboardOwner() {
  static bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_RENDERFORMAT) {
        CSeqClipboard::Get().RenderFormat(static_cast<UINT>(w));
        return 0;
      }
      return DefWindowProcA(h, m, w, l);
    };
    wc.lpszClassName = "KvPasteOwner";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "KvPasteOwner", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kvtest
