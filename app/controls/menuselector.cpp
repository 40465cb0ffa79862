#include "app/controls/menuselector.h"

#include <algorithm>

#include "app/controls/modalloop.h"
#include "platform/ui/gdi.h"

using kv::ctl::NotifyCommand;
using kv::ctl::OwnerOrParent;

// ---- CMenuSelector --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMenuSelector, CWnd)
  ON_WM_SIZE()
  ON_WM_KILLFOCUS()
  ON_WM_KEYDOWN()
  ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

BOOL CMenuSelector::SelectItem(int position) {
  if (m_menu.GetSafeHmenu() == nullptr || position < 0) return FALSE;
  CString text;
  if (m_menu.GetMenuString(static_cast<UINT>(position), text, MF_BYPOSITION) <= 0) return FALSE;
  if (m_nCommandId != 0) m_menu.CheckMenuItem(m_nCommandId, MF_BYCOMMAND | MF_UNCHECKED);
  m_menu.CheckMenuItem(static_cast<UINT>(position), MF_BYPOSITION | MF_CHECKED);
  m_nCommandId = m_menu.GetMenuItemID(position);
  if (m_display.m_hWnd != nullptr) {
    m_display.SetWindowText(text);
    if (m_display.m_tips.m_hWnd != nullptr) {
      const CString tip = m_strTipPrefix.IsEmpty() ? text : m_strTipPrefix + text;
      CRect client;
      m_display.GetClientRect(&client);
      m_display.m_tips.DelTool(&m_display, kToolId);
      m_display.m_tips.AddTool(&m_display, tip.GetString(), &client, kToolId);
    }
  }
  return TRUE;
}

int CMenuSelector::GetSelectedIndex() const {
  if (m_menu.GetSafeHmenu() == nullptr || m_nCommandId == 0) return kNoSelection;
  const int count = static_cast<int>(m_menu.GetMenuItemCount());
  for (int i = 0; i < count; ++i)
    if (m_menu.GetMenuItemID(i) == m_nCommandId) return i;
  return kNoSelection;
}

void CMenuSelector::GetSelectedText(CString* out) const {
  if (out == nullptr) return;
  out->Empty();
  const int index = GetSelectedIndex();
  if (index != kNoSelection) m_menu.GetMenuString(static_cast<UINT>(index), *out, MF_BYPOSITION);
}

void CMenuSelector::ShowMenu() {
  SetFocus();
  if (m_menu.GetSafeHmenu() == nullptr) return;
  CRect r;
  GetWindowRect(&r);
  m_menu.TrackPopupMenu(TPM_LEFTALIGN, r.left, r.bottom, this);
}

void CMenuSelector::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (m_display.m_hWnd != nullptr) m_display.SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
}

void CMenuSelector::OnKillFocus(CWnd* next) {
  CWnd::OnKillFocus(next);
  m_display.m_bPressed = FALSE;
  if (m_display.m_hWnd != nullptr) m_display.Invalidate(TRUE);
}

void CMenuSelector::OnKeyDown(UINT key, UINT, UINT) {
  switch (key) {
    case VK_RETURN: ShowMenu(); return;
    case VK_UP:
    case VK_DOWN: {
      const int index = GetSelectedIndex();
      const int count = static_cast<int>(m_menu.GetSafeHmenu() != nullptr ? m_menu.GetMenuItemCount() : 0);
      if (key == VK_UP && index > 0) SelectItem(index - 1);
      if (key == VK_DOWN && index != kNoSelection && index + 1 < count) SelectItem(index + 1);
      if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, MAKEWPARAM(0, m_nCommandId), reinterpret_cast<LPARAM>(m_hWnd));
      return;
    }
    case VK_TAB:
    case VK_ESCAPE:
    case VK_APPS: NotifyCommand(this, GetParent(), 0x0100, TRUE); return;
    default: return;
  }
}

UINT CMenuSelector::OnGetDlgCode() { return DLGC_WANTALLKEYS; }

// ---- CToggleButton --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CToggleButton, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_RBUTTONDOWN()
  ON_WM_RBUTTONUP()
  ON_WM_CANCELMODE()
  ON_WM_TIMER()
  ON_WM_KEYDOWN()
  ON_WM_GETDLGCODE()
  ON_MESSAGE(BM_SETCHECK, OnSetCheckMsg)
  ON_MESSAGE(BM_GETCHECK, OnGetCheckMsg)
  ON_MESSAGE(BM_GETSTATE, OnGetCheckMsg)
  ON_MESSAGE(BM_SETSTATE, OnSetStateMsg)
  ON_MESSAGE(WM_SETFONT, OnSetFontMsg)
  ON_MESSAGE(WM_GETFONT, OnGetFontMsg)
END_MESSAGE_MAP()

void CToggleButton::PostToOwner(UINT code) { NotifyCommand(this, OwnerOrParent(this), code, TRUE); }

void CToggleButton::SetCheck(BOOL state) {
  state = state != 0 ? TRUE : FALSE;
  if (state == m_bChecked) return;
  m_bChecked = state;
  m_bShownDown = state;
  if (m_bBlinks && m_hWnd != nullptr) {
    m_nBlinkPhase = 1;
    if (state) {
      SetTimer(kBlinkTimer, 250, nullptr);
    } else {
      KillTimer(kBlinkTimer);
    }
  }
  PostToOwner(0x8000);
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

LRESULT CToggleButton::OnSetCheckMsg(WPARAM wParam, LPARAM) {
  SetCheck(static_cast<BOOL>(wParam));
  return 0;
}

LRESULT CToggleButton::OnGetCheckMsg(WPARAM, LPARAM) { return m_bChecked; }

LRESULT CToggleButton::OnSetStateMsg(WPARAM wParam, LPARAM) {
  if ((wParam & 3) <= 1) SetCheck(static_cast<BOOL>(wParam & 3));
  return 0;
}

LRESULT CToggleButton::OnSetFontMsg(WPARAM wParam, LPARAM lParam) {
  m_hFont = reinterpret_cast<HFONT>(wParam);
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, m_hFont != nullptr ? static_cast<HGDIOBJ>(m_hFont) : ::GetStockObject(SYSTEM_FONT));
  TEXTMETRICA tm{};
  ::GetTextMetricsA(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  m_nTextHeight = std::max(8, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
  if (LOWORD(lParam) != 0) Invalidate(TRUE);
  return 0;
}

LRESULT CToggleButton::OnGetFontMsg(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hFont); }

UINT CToggleButton::OnGetDlgCode() { return 0x2040; }

void CToggleButton::OnTimer(UINT_PTR id) {
  if (id == kBlinkTimer) {
    m_nBlinkPhase = (m_nBlinkPhase + 1) % 4;
    RedrawWindow();
  }
  Default();
}

void CToggleButton::OnLButtonDown(UINT flags, CPoint) {
  m_nMouseFlags = flags;
  SetFocus();
  if (!m_bMouseEnabled) return;
  if (m_bToggleOnPress) {
    SetCheck(!m_bChecked);
  } else {
    SetCapture();
    m_bCheckAtPress = m_bChecked;
  }
  m_bDoubleClicked = FALSE;
  PostToOwner(0x0201);
  if (!m_bToggleOnPress && !m_bShownDown) {
    m_bShownDown = TRUE;
    RedrawWindow();
  }
}

void CToggleButton::OnLButtonDblClk(UINT, CPoint) {
  if (!m_bMouseEnabled) return;
  SetCapture();
  m_bCheckAtPress = m_bChecked;
  m_bDoubleClicked = TRUE;
  if (!m_bShownDown) {
    m_bShownDown = TRUE;
    RedrawWindow();
  }
}

void CToggleButton::OnMouseMove(UINT, CPoint point) {
  if (CWnd::GetCapture() != this) return;
  CRect r;
  GetClientRect(&r);
  const BOOL down = r.PtInRect(point) ? !m_bCheckAtPress : m_bCheckAtPress;
  if (down != m_bShownDown) {
    m_bShownDown = down;
    RedrawWindow();
  }
}

void CToggleButton::OnLButtonUp(UINT, CPoint point) {
  if (CWnd::GetCapture() != this) return;
  CRect r;
  GetClientRect(&r);
  if (!r.PtInRect(point)) {
    Cancel();
    return;
  }
  ReleaseCapture();
  if (m_bDoubleClicked) {
    m_bShownDown = m_bChecked;
    PostToOwner(BN_DOUBLECLICKED);
  } else {
    if ((GetStyle() & (0x01 | 0x02 | 0x08)) != 0) {
      SetCheck(!m_bChecked);
    } else {
      m_bShownDown = FALSE;
    }
    PostToOwner(BN_CLICKED);
    PostToOwner(0x0202);
  }
  RedrawWindow();
}

// Only a press this button tracks is undone.
void CToggleButton::Cancel() {
  if (CWnd::GetCapture() != this) return;
  ReleaseCapture();
  if (m_bChecked != m_bCheckAtPress || m_bShownDown != m_bCheckAtPress) {
    m_bChecked = m_bCheckAtPress;
    m_bShownDown = m_bCheckAtPress;
    RedrawWindow();
  }
}

void CToggleButton::OnCancelMode() { Cancel(); }

void CToggleButton::OnRButtonDown(UINT flags, CPoint) { m_nMouseFlags = flags; }

void CToggleButton::OnRButtonUp(UINT flags, CPoint) {
  m_nMouseFlags = flags;
  NotifyCommand(this, GetParent(), kRightRelease, TRUE);
}

void CToggleButton::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_RETURN) {
    m_bChecked = !m_bChecked;
    m_bShownDown = !m_bShownDown;
    Invalidate(TRUE);
  }
  if (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE || key == VK_APPS) NotifyCommand(this, GetParent(), 0x0100, TRUE);
}
