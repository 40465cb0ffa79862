#include "app/controls/spinctrl.h"

namespace {

void RegisterSpinClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = CSpinCtrl::kClassName;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSpinCtrl, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

BOOL CSpinCtrl::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style) {
  RegisterSpinClass();
  return CWnd::Create(kClassName, "", style | WS_CHILD, rect, parent, id);
}

void CSpinCtrl::Send(UINT code) {
  if (m_pOwner == nullptr || m_pOwner->m_hWnd == nullptr) return;
  m_pOwner->SendMessage(WM_VSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(m_hWnd));
}

void CSpinCtrl::OnLButtonDown(UINT, CPoint point) {
  RECT r;
  GetClientRect(&r);
  Send(point.y < (r.top + r.bottom) / 2 ? SB_LINEUP : SB_LINEDOWN);
}

void CSpinCtrl::OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }
