#include "app/controls/fakeedit.h"

#include <algorithm>
#include <string>

#include "app/controls/modalloop.h"
#include "platform/ui/gdi.h"

BEGIN_MESSAGE_MAP(CFakeEdit, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_GETDLGCODE()
  ON_WM_ENABLE()
  ON_MESSAGE(WM_SETTEXT, OnSetText)
  ON_MESSAGE(WM_SETFONT, OnSetFont)
  ON_MESSAGE(WM_GETFONT, OnGetFont)
END_MESSAGE_MAP()

CFakeEdit::CFakeEdit()
    : m_hFont(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT))),
      m_crDisabledText(::GetSysColor(COLOR_BTNSHADOW)),
      m_crDisabledBack(::GetSysColor(COLOR_BTNFACE)) {}

BOOL CFakeEdit::Create(DWORD exStyle, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  LPCSTR cls = kv::ctl::RegisterControlClass(kClassName, CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_IBEAM));
  if (cls == nullptr) return FALSE;
  if ((exStyle & WS_EX_CLIENTEDGE) != 0) {
    if ((exStyle & WS_EX_STATICEDGE) != 0) {
      exStyle &= ~WS_EX_STATICEDGE;
    } else {
      exStyle &= ~WS_EX_CLIENTEDGE;
      m_bOwnEdge = TRUE;
    }
  }
  return CWnd::CreateEx(exStyle, cls, text != nullptr ? text : "", style, rect, parent, id);
}

void CFakeEdit::OnRightClick(UINT, POINT) {}

void CFakeEdit::PostToOwner(UINT code) { kv::ctl::NotifyCommand(this, kv::ctl::OwnerOrParent(this), code, TRUE); }

LRESULT CFakeEdit::OnSetText(WPARAM, LPARAM) {
  const LRESULT result = Default();
  RedrawWindow();
  return result;
}

LRESULT CFakeEdit::OnSetFont(WPARAM wParam, LPARAM lParam) {
  m_hFont = reinterpret_cast<HFONT>(wParam);
  if (LOWORD(lParam) != 0) Invalidate(TRUE);
  return 0;
}

LRESULT CFakeEdit::OnGetFont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hFont); }

void CFakeEdit::OnEnable(BOOL) {
  Default();
  Invalidate(TRUE);
}

UINT CFakeEdit::OnGetDlgCode() { return DLGC_STATIC; }

BOOL CFakeEdit::OnEraseBkgnd(CDC*) { return TRUE; }

void CFakeEdit::OnSetFocus(CWnd*) {
  m_bHasFocus = TRUE;
  Invalidate(TRUE);
}

void CFakeEdit::OnKillFocus(CWnd*) {
  m_bHasFocus = FALSE;
  Invalidate(TRUE);
}

void CFakeEdit::OnLButtonDown(UINT, CPoint) {
  PostToOwner(BN_CLICKED);
  SetFocus();
}

void CFakeEdit::OnRButtonDown(UINT flags, CPoint point) { OnRightClick(flags, point); }

void CFakeEdit::OnKeyDown(UINT key, UINT, UINT) {
  Default();
  m_nLastKey = key;
  PostToOwner(0x0100);
}

void CFakeEdit::OnChar(UINT key, UINT, UINT) {
  Default();
  m_nLastKey = key;
  PostToOwner(0x0102);
}

void CFakeEdit::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  HGDIOBJ oldFont = m_hFont != nullptr ? dc.SelectObject(m_hFont) : nullptr;
  HBRUSH brush = nullptr;
  if (!IsWindowEnabled()) {
    dc.SetTextColor(m_crDisabledText);
    dc.SetBkColor(m_crDisabledBack);
    brush = ::GetSysColorBrush(COLOR_BTNFACE);
  } else if (m_bHasFocus) {
    dc.SetTextColor(::GetSysColor(COLOR_WINDOW));
    dc.SetBkColor(::GetSysColor(COLOR_WINDOWTEXT));
    brush = ::GetSysColorBrush(COLOR_WINDOWTEXT);
  } else {
    dc.SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
    dc.SetBkColor(::GetSysColor(COLOR_WINDOW));
    brush = ::GetSysColorBrush(COLOR_WINDOW);
    if (CWnd* parent = GetParent()) {
      auto answer = reinterpret_cast<HBRUSH>(
          parent->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(m_hWnd)));
      if (answer != nullptr) brush = answer;
    }
  }
  const DWORD style = GetStyle();
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX;
  if ((style & SS_CENTER) != 0) format = (format & ~DT_LEFT) | DT_CENTER;
  else if ((style & SS_RIGHT) != 0) format = (format & ~DT_LEFT) | DT_RIGHT;
  if (m_bOwnEdge) {
    CRect edge = r;
    dc.DrawEdge(&edge, dc.GetBkColor() == 0 ? EDGE_ETCHED : EDGE_SUNKEN, BF_RECT);
    r.DeflateRect(2, 2);
    r.right -= 1;
    r.bottom -= 1;
    dc.IntersectClipRect(&r);
  }
  ::FillRect(dc.GetSafeHdc(), &r, brush);
  char text[129] = {0};
  const int length = ::GetWindowTextA(m_hWnd, text, sizeof text);
  // The rest of the rectangle in the background colour, then the text over it.
  dc.ExtTextOut(r.left, r.top, ETO_OPAQUE, &r, std::string());
  dc.SetBkMode(TRANSPARENT);
  dc.DrawText(std::string(text, static_cast<size_t>(std::max(0, length))), &r, format);
  if (oldFont != nullptr) dc.SelectObject(oldFont);
}
