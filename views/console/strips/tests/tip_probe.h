// The strips' tip windows as the program shows them: the pointer is moved by the display's input,
// every message goes through the windows' PreTranslateMessage before it is dispatched (as the
// program's message loop does), and the show delay runs on a test clock.
#pragma once

#include <string>

#include "platform/ui/afxcmn.h"
#include "platform/ui/testing.h"
#include "platform/ui/wnd.h"
#include "platform/ui/wndapi.h"
#include "platform/win/clock.h"
#include "views/console/strips/consolestrip.h"

namespace striptest {

inline void RunMessageLoop() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (CWnd::WalkPreTranslateTree(nullptr, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

class TipProbe {
 public:
  TipProbe() : m_use(m_clock) {}
  // The text of the strip's tip window once the pointer rested on the strip's client point past
  // the show delay; empty when no tip shows.
  std::string At(CBaseConsoleStrip* strip, POINT point) {
    kv::ui::testing::MoveMouse(strip->m_hWnd, point.x, point.y);
    RunMessageLoop();
    m_clock.Advance(1000);
    RunMessageLoop();
    return Showing(strip);
  }
  static std::string Showing(CBaseConsoleStrip* strip) {
    CToolTipCtrl* tip = strip->GetToolTipCtrl();
    if (tip == nullptr || !::IsWindowVisible(tip->m_hWnd)) return "";
    char text[128] = {};
    ::GetWindowTextA(tip->m_hWnd, text, sizeof text);
    return text;
  }
  static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  static POINT RecordCentre(CBaseConsoleStrip* strip, CBaseConsoleStrip::EStripControlIds id) {
    const CBaseConsoleStrip::ControlInfo* record = strip->FindRecord(id);
    return record != nullptr ? Centre(record->rect) : POINT{-1, -1};
  }
  // The centre of a child window in the strip's client coordinates.
  static POINT WindowCentre(CBaseConsoleStrip* strip, CWnd& child) {
    RECT r{};
    child.GetWindowRect(&r);
    POINT p = Centre(r);
    ::ScreenToClient(strip->m_hWnd, &p);
    return p;
  }

 private:
  kv::ManualClock m_clock;
  kv::ScopedClockForTesting m_use;
};

}  // namespace striptest
