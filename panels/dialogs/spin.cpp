// The spin button beside a numeric field: an up band, a drag band and a down band. Holding a
// band repeats its step (at once, after 500 ms, then every 50 ms); dragging in the middle steps by
// the rows the pointer moves.
#include <cstdlib>

#include "panels/dialogs/kit.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/wndapi.h"
#include "platform/win/clock.h"

namespace kv::panels {
namespace {

enum Band { kNone, kUp, kDrag, kDown };

HWND Partner(HWND spin) { return reinterpret_cast<HWND>(::GetWindowLongPtrA(spin, 0)); }

RECT BandRect(HWND spin, Band band) {
  RECT r;
  ::GetClientRect(spin, &r);
  const int h = (r.bottom * 2 + 2) / 5;
  if (band == kUp) r.bottom = h;
  else if (band == kDown) r.top = r.bottom - h;
  else {
    r.top = h;
    r.bottom -= h;
  }
  return r;
}

Band HitBand(HWND spin, POINT p) {
  for (Band b : {kUp, kDrag, kDown}) {
    RECT r = BandRect(spin, b);
    if (::PtInRect(&r, p)) return b;
  }
  return kNone;
}

void InvertBand(HWND spin, Band band) {
  RECT r = BandRect(spin, band);
  HDC dc = ::GetDC(spin);
  ::InvertRect(dc, &r);
  ::ReleaseDC(spin, dc);
}

void Paint(HWND spin) {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(spin, &ps);
  const bool enabled = ::IsWindowEnabled(spin) != FALSE;
  HGDIOBJ brush = ::SelectObject(dc, ::GetStockObject(enabled ? BLACK_BRUSH : DKGRAY_BRUSH));
  HGDIOBJ pen = ::SelectObject(dc, ::GetStockObject(enabled ? BLACK_PEN : NULL_PEN));
  for (Band b : {kUp, kDrag, kDown}) {
    RECT r = BandRect(spin, b);
    ::DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    if (b == kDrag) continue;
    RECT in = BandRect(spin, b);
    ::InflateRect(&in, -2, -2);
    const int apex = in.right / 2 + 1;
    const int half = (in.bottom - in.top) / 2;
    POINT tri[3];
    if (b == kUp) tri[0] = {apex, in.top}, tri[1] = {apex - half, in.bottom - 1}, tri[2] = {apex + half, in.bottom - 1};
    else tri[0] = {apex, in.bottom - 1}, tri[1] = {apex - half, in.top}, tri[2] = {apex + half, in.top};
    if (in.bottom > in.top) ::Polygon(dc, tri, 3);
  }
  ::SelectObject(dc, pen);
  ::SelectObject(dc, brush);
  ::EndPaint(spin, &ps);
}

bool ButtonsDown() {
  return (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0 || (::GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0;
}

// Runs waiting messages until `until` (ms); the one met after that time is dropped.
void PumpUntil(DWORD until) {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (static_cast<LONG>(::GetTickCount() - until) >= 0) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

void Scroll(HWND spin, UINT code) {
  ::SendMessageA(Partner(spin), WM_VSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(spin));
}

void Track(HWND spin, POINT at) {
  HWND partner = Partner(spin);
  if (::GetCapture() != nullptr || !partner || !::IsWindowEnabled(partner)) return;
  const Band band = HitBand(spin, at);
  if (band == kNone) return;
  const bool tabStop = (::GetWindowLongA(spin, GWL_STYLE) & WS_TABSTOP) != 0;
  InvertBand(spin, band);
  if (!tabStop) ::SetFocus(spin);
  ::SetCapture(spin);
  HCURSOR previous = nullptr;
  if (band == kDrag)
    if (HCURSOR drag = ::LoadCursorA(nullptr, "SPINCTRL_DRAG")) previous = ::SetCursor(drag);
  POINT start{};
  ::GetCursorPos(&start);
  DWORD next = ::GetTickCount();
  bool first = true;
  while (::GetCapture() == spin && ::IsWindowEnabled(partner) && ButtonsDown()) {
    PumpUntil(next);
    if (::GetCapture() != spin) break;
    const bool page = (::GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0;
    if (band != kDrag) {
      POINT p;
      ::GetCursorPos(&p);
      ::ScreenToClient(spin, &p);
      RECT r = BandRect(spin, band);
      if (!::PtInRect(&r, p)) break;
      if (static_cast<LONG>(::GetTickCount() - next) >= 0) {
        Scroll(spin, band == kUp ? (page ? SB_PAGEUP : SB_LINEUP) : (page ? SB_PAGEDOWN : SB_LINEDOWN));
        next = ::GetTickCount() + (first ? 500 : 50);
        first = false;
      }
    } else {
      POINT p;
      ::GetCursorPos(&p);
      if (p.y != start.y) {
        const bool up = p.y < start.y;
        for (int n = std::abs(p.y - start.y); n > 0; --n)
          Scroll(spin, up ? (page ? SB_PAGEUP : SB_LINEUP) : (page ? SB_PAGEDOWN : SB_LINEDOWN));
        ::SetCursorPos(p.x, start.y);
      }
      next = ::GetTickCount();
    }
  }
  if (previous) ::SetCursor(previous);
  if (::GetCapture() == spin) ::ReleaseCapture();
  if (!tabStop && ::IsWindow(partner)) ::SetFocus(partner);
  if (::IsWindow(spin)) InvertBand(spin, band);
}

LRESULT CALLBACK SpinProc(HWND spin, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      ::SetWindowLongPtrA(spin, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_ENABLE:
      ::InvalidateRect(spin, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      Paint(spin);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      Track(spin, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
      return 0;
    default:
      return ::DefWindowProcA(spin, message, wParam, lParam);
  }
}

}  // namespace

BOOL RegisterSpinCtrlClass() {
  WNDCLASSA existing{};
  if (::GetClassInfoA(nullptr, kSpinCtrlClass, &existing)) return TRUE;
  WNDCLASSA wc{};
  wc.style = 0;
  wc.lpfnWndProc = &SpinProc;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kSpinCtrlClass;
  return ::RegisterClassA(&wc) != 0;
}

}  // namespace kv::panels
