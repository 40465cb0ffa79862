#include "app/controls/fakeedit.h"

#include "platform/ui/gdi.h"

namespace {

void RegisterFakeEditClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
    wc.lpszClassName = CFakeEdit::kClassName;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

BEGIN_MESSAGE_MAP(CFakeEdit, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_ENABLE()
  ON_MESSAGE(WM_SETTEXT, OnSetText)
  ON_MESSAGE(WM_SETFONT, OnSetFont)
  ON_MESSAGE(WM_GETFONT, OnGetFont)
END_MESSAGE_MAP()

BOOL CFakeEdit::Create(DWORD exStyle, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  RegisterFakeEditClass();
  // The edge is ours to draw, so the window itself gets none.
  m_bClientEdge = (exStyle & WS_EX_CLIENTEDGE) != 0 ? TRUE : FALSE;
  return CWnd::CreateEx(exStyle & ~WS_EX_CLIENTEDGE, kClassName, text != nullptr ? text : "", style | WS_CHILD, rect, parent, id);
}

LRESULT CFakeEdit::OnSetText(WPARAM wParam, LPARAM lParam) {
  const LRESULT result = Default();
  Invalidate();
  (void)wParam;
  (void)lParam;
  return result;
}

LRESULT CFakeEdit::OnSetFont(WPARAM wParam, LPARAM lParam) {
  m_hFont = reinterpret_cast<HFONT>(wParam);
  if (LOWORD(lParam) != 0) Invalidate();
  return 0;
}

LRESULT CFakeEdit::OnGetFont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hFont); }

void CFakeEdit::OnEnable(BOOL) { Invalidate(); }

BOOL CFakeEdit::OnEraseBkgnd(CDC*) { return TRUE; }

void CFakeEdit::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  // The parent's edit colours; without an answer the system's.
  HBRUSH brush = nullptr;
  if (CWnd* parent = GetParent()) {
    brush = reinterpret_cast<HBRUSH>(
        parent->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(m_hWnd)));
  }
  if (brush == nullptr) {
    brush = GetSysColorBrush(COLOR_WINDOW);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    dc.SetBkColor(GetSysColor(COLOR_WINDOW));
  }
  if (!IsWindowEnabled()) dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
  ::FillRect(dc.GetSafeHdc(), &r, brush);
  if (m_bClientEdge) {
    CRect edge = r;
    dc.DrawEdge(&edge, EDGE_SUNKEN, BF_RECT);
    r.DeflateRect(2, 2);
  }
  r.DeflateRect(2, 0);
  CString text;
  GetWindowText(text);
  HGDIOBJ old = m_hFont != nullptr ? dc.SelectObject(m_hFont) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  const DWORD style = GetStyle();
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  if ((style & ES_RIGHT) != 0) format |= DT_RIGHT;
  else if ((style & ES_CENTER) != 0) format |= DT_CENTER;
  dc.DrawText(text.GetString(), text.GetLength(), &r, format);
  if (old != nullptr) dc.SelectObject(old);
}

void CFakeEdit::OnLButtonDown(UINT, CPoint) {
  SetFocus();
  CWnd* owner = GetOwner();
  if (owner == nullptr) owner = GetParent();
  if (owner != nullptr) owner->PostMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), 0), reinterpret_cast<LPARAM>(m_hWnd));
}

void CFakeEdit::OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }
