#include "app/controls/spinctrl.h"

#include "app/controls/modalloop.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/gdi.h"
#include "platform/win/clock.h"

BEGIN_MESSAGE_MAP(CSpinCtrl, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_SETCURSOR()
  ON_WM_PAINT()
  ON_WM_NCPAINT()
  ON_WM_GETDLGCODE()
  ON_WM_ENABLE()
END_MESSAGE_MAP()

UINT CSpinCtrl::DroppedMessage() {
  static const UINT message = ::RegisterWindowMessageA("spinctrl_dropped");
  return message;
}

BOOL CSpinCtrl::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style) {
  DroppedMessage();
  LPCSTR cls = kv::ctl::RegisterControlClass(kClassName, 0, nullptr);
  return cls != nullptr && CWnd::Create(cls, "", style, rect, parent, id);
}

CRect CSpinCtrl::ZoneRect(int zone) const {
  CRect r;
  GetClientRect(&r);
  const int h = ::MulDiv(r.Height(), 2, 5);
  if (zone == 0) return CRect(r.left, r.top, r.right, r.top + h);
  if (zone == 2) return CRect(r.left, r.bottom - h, r.right, r.bottom);
  return CRect(r.left, r.top + h, r.right, r.bottom - h);
}

int CSpinCtrl::ZoneAt(CPoint point) const {
  for (int zone = 0; zone < 3; ++zone)
    if (ZoneRect(zone).PtInRect(point)) return zone;
  return -1;
}

void CSpinCtrl::Send(UINT code) {
  if (m_pPartner != nullptr && m_pPartner->m_hWnd != nullptr)
    m_pPartner->SendMessage(WM_VSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(m_hWnd));
}

void CSpinCtrl::OnLButtonDown(UINT, CPoint point) { Track(point); }
void CSpinCtrl::OnRButtonDown(UINT, CPoint point) { Track(point); }

void CSpinCtrl::Track(CPoint point) {
  if ((CWnd::GetCapture() != nullptr && CWnd::GetCapture() != this) || m_pPartner == nullptr || m_pPartner->m_hWnd == nullptr || !m_pPartner->IsWindowEnabled()) return;
  const int zone = ZoneAt(point);
  if (zone < 0) return;
  HWND self = m_hWnd;
  HWND partner = m_pPartner->m_hWnd;
  const CRect zoneRect = ZoneRect(zone);
  {
    CClientDC dc(this);
    dc.InvertRect(&zoneRect);
  }
  HWND previous = ::GetFocus();
  m_pPartner->SetFocus();
  m_pPartner->RedrawWindow();
  if (previous != nullptr && previous != partner) ::RedrawWindow(previous, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  SetCapture();
  m_bTracking = TRUE;
  POINT press = point;
  ClientToScreen(&press);
  kv::ctl::RepeatSchedule schedule(::GetTickCount());
  for (;;) {
    const bool right = ::GetAsyncKeyState(VK_RBUTTON) < 0;
    if (zone != 1) {
      POINT p;
      ::GetCursorPos(&p);
      ::ScreenToClient(self, &p);
      if (!zoneRect.PtInRect(p)) break;
      if (schedule.Due(::GetTickCount())) {
        UINT code = zone == 0 ? SB_LINEUP : SB_LINEDOWN;
        if (right) code = zone == 0 ? SB_PAGEUP : SB_PAGEDOWN;
        Send(code);
      }
    } else {
      POINT p;
      ::GetCursorPos(&p);
      if (p.y != press.y) {
        if (p.y > press.y) {
          Send(right ? SB_PAGEDOWN : SB_LINEDOWN);
        } else {
          Send(right ? SB_PAGEUP : SB_LINEUP);
        }
        if (::IsWindow(partner)) ::UpdateWindow(partner);
        ::SetCursorPos(p.x, press.y);
      }
    }
    if (!kv::ctl::PumpWaitingMessages() || !::IsWindow(self)) return;
    if (::GetCapture() != self || !::IsWindow(partner) || !::IsWindowEnabled(partner)) break;
    if (::GetAsyncKeyState(VK_LBUTTON) >= 0 && ::GetAsyncKeyState(VK_RBUTTON) >= 0) break;
  }
  m_bTracking = FALSE;
  if (CWnd* parent = GetParent()) parent->PostMessage(DroppedMessage(), static_cast<WPARAM>(::GetDlgCtrlID(partner)), 0);
  if (::GetCapture() == self) ReleaseCapture();
  if (::IsWindow(partner)) ::SetFocus(partner);
  CClientDC dc(this);
  dc.InvertRect(&zoneRect);
}

BOOL CSpinCtrl::OnSetCursor(CWnd*, UINT, UINT) {
  POINT p;
  ::GetCursorPos(&p);
  ScreenToClient(&p);
  const bool sizing = m_bTracking || ZoneAt(p) == 1;
  ::SetCursor(::LoadCursorA(nullptr, sizing ? IDC_SIZENS : IDC_ARROW));
  return TRUE;
}

void CSpinCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  const BOOL enabled = IsWindowEnabled();
  for (int zone = 0; zone < 3; ++zone) Draw3dRectRaised(&dc, ZoneRect(zone));
  HGDIOBJ oldPen = dc.SelectObject(enabled ? ::GetStockObject(BLACK_PEN) : ::GetStockObject(NULL_PEN));
  CPen grey(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  if (!enabled) dc.SelectObject(grey.GetSafeHandle());
  for (int zone : {0, 2}) {
    const CRect z = ZoneRect(zone);
    const int mid = (z.top + z.bottom) / 2;
    dc.MoveTo(z.left + 2, mid);
    dc.LineTo(z.right - 3, mid);
    if (zone == 0) {
      const int cx = (z.left + z.right) / 2 - 1;
      dc.MoveTo(cx, z.top + 2);
      dc.LineTo(cx, z.bottom - 2);
    }
  }
  dc.SelectObject(oldPen);
}

void CSpinCtrl::OnNcPaint() {
  Default();
  if ((GetStyle() & WS_BORDER) == 0) return;
  CWindowDC dc(this);
  CRect r;
  GetWindowRect(&r);
  r.OffsetRect(-r.left, -r.top);
  Draw3dRectSunken(&dc, r);
}

UINT CSpinCtrl::OnGetDlgCode() { return DLGC_STATIC; }

void CSpinCtrl::OnEnable(BOOL) {
  Default();
  Invalidate(TRUE);
}
