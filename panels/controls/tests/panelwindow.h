// A panel window for tests: it paints the panel's root cluster and hands the mouse to the
// control of the capture holder or of the widget under the pointer, as the panel window does.
#pragma once

#include "panels/controls/cluster.h"
#include "panels/controls/panelgdi.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"

namespace kvtest {

// The panel the window shows.
inline CPanel*& WindowPanel() {
  static CPanel* panel = nullptr;
  return panel;
}

inline LRESULT CALLBACK PanelWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CPanel* panel = WindowPanel();
  auto* root = panel ? static_cast<CWCluster*>(panel->GetRoot()) : nullptr;
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  CWidget* w = panelgdi::CaptureWidget(panel);
  if (w == nullptr && root) w = root->HitTest(x, y);
  CWidgetCtl* c = w ? w->GetControl() : nullptr;
  const int keys = static_cast<int>(wParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (root) root->Paint(dc, nullptr);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (c) c->OnMouseMove(hwnd, x, y, keys, false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a quick second click is a click as well
      if (c) c->OnButtonDown(hwnd, 0, x, y, keys);
      return 0;
    case WM_LBUTTONUP:
      if (c) c->OnButtonUp(hwnd, x, y, keys);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// A shown top-level panel window for the panel, titled as given.
inline HWND CreatePanelWindow(CPanel* panel, const char* title, int width, int height) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PanelWindowProc;
  wc.lpszClassName = "KvTestPanel";
  RegisterClassA(&wc);
  WindowPanel() = panel;
  HWND window = CreateWindowExA(0, "KvTestPanel", title, WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                nullptr, nullptr);
  panel->SetWindowHandle(window);
  return window;
}

}  // namespace kvtest
