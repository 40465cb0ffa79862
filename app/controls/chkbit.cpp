#include "app/controls/chkbit.h"

#include "app/controls/consolebitmaps.h"
#include "app/controls/modalloop.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/capture.h"
#include "platform/ui/docview.h"
#include "platform/win/clock.h"
#include "platform/ui/resource.h"

BEGIN_MESSAGE_MAP(CChkBit, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_RBUTTONDOWN()
  ON_WM_RBUTTONUP()
  ON_WM_CANCELMODE()
  ON_WM_TIMER()
  ON_WM_ENABLE()
  ON_WM_GETDLGCODE()
  ON_MESSAGE(BM_SETCHECK, OnSetCheckMsg)
  ON_MESSAGE(BM_GETCHECK, OnGetCheckMsg)
  ON_MESSAGE(BM_GETSTATE, OnGetCheckMsg)
  ON_MESSAGE(BM_SETSTATE, OnSetStateMsg)
  ON_MESSAGE(WM_SETTEXT, OnSetTextMsg)
  ON_MESSAGE(WM_SETFONT, OnSetFontMsg)
  ON_MESSAGE(WM_GETFONT, OnGetFontMsg)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CChkBit::CChkBit(int mode, BOOL doubleClickChecks) : m_nMode(mode), m_bDoubleClickChecks(doubleClickChecks) {}

// Loaded cursors are shared by the window layer; nothing to free.
CChkBit::~CChkBit() = default;

BOOL CChkBit::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, UINT bitmapId, HBITMAP bitmap) {
  LPCSTR cls = kv::ctl::RegisterControlClass(kClassName, CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW));
  if (cls == nullptr) return FALSE;
  m_bBorder = (style & WS_BORDER) != 0 ? TRUE : FALSE;
  m_nBitmapId = bitmapId;
  m_hBitmap = bitmap;
  return CWnd::Create(cls, text != nullptr ? text : "", style & ~WS_BORDER, rect, parent, id);
}

void CChkBit::SetCursors(LPCSTR normal, LPCSTR shift, LPCSTR ctrl) {
  HINSTANCE module = AfxGetResourceHandle();
  if (normal != nullptr) m_hCursor = ::LoadCursorA(module, normal);
  if (shift != nullptr) m_hShiftCursor = ::LoadCursorA(module, shift);
  if (ctrl != nullptr) m_hCtrlCursor = ::LoadCursorA(module, ctrl);
}

void CChkBit::SetCheck(BOOL state) {
  state = state != 0 ? TRUE : FALSE;
  if (state == m_bChecked) return;
  m_bChecked = state;
  m_bShownDown = state;
  if (m_bBlinks) {
    m_nBlinkPhase = 1;
    if (m_hWnd != nullptr) {
      if (state) {
        SetTimer(kBlinkTimer, kBlinkMs, nullptr);
      } else {
        KillTimer(kBlinkTimer);
      }
    }
  }
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

LRESULT CChkBit::OnSetCheckMsg(WPARAM wParam, LPARAM) {
  SetCheck(static_cast<BOOL>(wParam));
  return 0;
}

LRESULT CChkBit::OnGetCheckMsg(WPARAM, LPARAM) { return m_bChecked; }

LRESULT CChkBit::OnSetStateMsg(WPARAM wParam, LPARAM) {
  const WPARAM state = wParam & 3;
  if (state <= 1) SetCheck(static_cast<BOOL>(state));
  return 0;
}

LRESULT CChkBit::OnSetTextMsg(WPARAM, LPARAM) {
  const LRESULT result = Default();
  RedrawWindow();
  return result;
}

LRESULT CChkBit::OnSetFontMsg(WPARAM wParam, LPARAM lParam) {
  m_hFont = reinterpret_cast<HFONT>(wParam);
  if (LOWORD(lParam) != 0) Invalidate(TRUE);
  return 0;
}

LRESULT CChkBit::OnGetFontMsg(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hFont); }

UINT CChkBit::OnGetDlgCode() { return 0x2040; }

void CChkBit::OnEnable(BOOL) {
  Default();
  Invalidate();
}

void CChkBit::OnTimer(UINT_PTR id) {
  if (id == kBlinkTimer) {
    m_nBlinkPhase = (m_nBlinkPhase + 1) % 4;
    RedrawWindow();
  }
}

BOOL CChkBit::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CChkBit::Inside(CPoint point) const {
  CRect r;
  GetClientRect(&r);
  return r.PtInRect(point);
}

void CChkBit::PostToOwner(UINT code) { kv::ctl::NotifyCommand(this, kv::ctl::OwnerOrParent(this), code, TRUE); }

void CChkBit::OnLButtonDown(UINT, CPoint) {
  if (m_bAutoRepeat) {
    if (CWnd::GetCapture() != nullptr) return;
    AutoRepeat();
    return;
  }
  SetCapture();
  m_bDoubleClicked = FALSE;
  m_bCheckAtPress = m_bChecked;
  if (!m_bShownDown) {
    m_bShownDown = TRUE;
    RedrawWindow();
  }
}

void CChkBit::AutoRepeat() {
  SetCapture();
  m_bShownDown = TRUE;
  RedrawWindow();
  HWND self = m_hWnd;
  kv::ctl::RepeatSchedule schedule(::GetTickCount());
  schedule.Due(::GetTickCount());
  PostToOwner(BN_CLICKED);
  m_bRepeated = TRUE;
  for (;;) {
    if (!kv::ctl::PumpWaitingMessages() || !::IsWindow(self)) return;
    if (::GetCapture() != self || ::GetAsyncKeyState(VK_LBUTTON) >= 0) break;
    POINT p;
    ::GetCursorPos(&p);
    ScreenToClient(&p);
    if (!Inside(p)) break;
    if (schedule.Due(::GetTickCount())) PostToOwner(BN_CLICKED);
  }
  if (::GetCapture() == self) ReleaseCapture();
  m_bShownDown = FALSE;
  RedrawWindow();
}

void CChkBit::OnLButtonDblClk(UINT flags, CPoint point) {
  if (!m_bDoubleClickChecks) {
    OnLButtonDown(flags, point);
    return;
  }
  if (!m_bShownDown) PostToOwner(BN_CLICKED);
  PostToOwner(BN_DOUBLECLICKED);
  m_bDoubleClicked = TRUE;
  m_bShownDown = TRUE;
  m_bChecked = TRUE;
  RedrawWindow();
}

void CChkBit::OnMouseMove(UINT flags, CPoint point) {
  const bool shift = (flags & MK_SHIFT) != 0;
  const bool ctrl = (flags & MK_CONTROL) != 0;
  if (shift && m_hShiftCursor != nullptr) {
    ::SetCursor(m_hShiftCursor);
  } else if (ctrl && m_hCtrlCursor != nullptr) {
    ::SetCursor(m_hCtrlCursor);
  } else if (!shift && !ctrl && m_hCursor != nullptr) {
    ::SetCursor(m_hCursor);
  }
  if (m_bAutoRepeat || CWnd::GetCapture() != this || (flags & MK_LBUTTON) == 0) return;
  const BOOL down = Inside(point) ? !m_bCheckAtPress : m_bCheckAtPress;
  if (down != m_bShownDown) {
    m_bShownDown = down;
    RedrawWindow();
  }
}

void CChkBit::OnLButtonUp(UINT, CPoint point) {
  if (m_bDoubleClicked) {
    m_bDoubleClicked = FALSE;
    if (CWnd::GetCapture() == this) ReleaseCapture();
    return;
  }
  if (m_bRepeated) {
    m_bRepeated = FALSE;
    return;
  }
  if (m_bAutoRepeat || CWnd::GetCapture() != this) return;
  if (!Inside(point)) {
    OnCancelMode();
    return;
  }
  ReleaseCapture();
  if ((GetStyle() & kToggleBits) != 0) {
    SetCheck(!m_bChecked);
    m_bShownDown = m_bChecked;
  } else {
    m_bShownDown = FALSE;
  }
  PostToOwner(BN_CLICKED);
  RedrawWindow();
}

void CChkBit::OnCancelMode() {
  if (CWnd::GetCapture() != this) return;
  ReleaseCapture();
  if (m_bAutoRepeat) return;
  if (m_bChecked != m_bCheckAtPress || m_bShownDown != m_bCheckAtPress) {
    m_bChecked = m_bCheckAtPress;
    m_bShownDown = m_bCheckAtPress;
    RedrawWindow();
  }
}

void CChkBit::OnRButtonDown(UINT, CPoint) {
  SetCapture();
  Default();
}

void CChkBit::OnRButtonUp(UINT, CPoint) {
  if (CWnd::GetCapture() == this) {
    ReleaseCapture();
    kv::ctl::NotifyCommand(this, GetParent(), kRightClick, TRUE);
  }
  Default();
}

LRESULT CChkBit::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  if (!m_bCommandUI) return 0;
  CWnd* owner = GetOwner();
  CFrameWnd* target = owner != nullptr ? dynamic_cast<CFrameWnd*>(owner) : nullptr;
  if (target == nullptr) target = GetParentFrame();
  if (target == nullptr) return 0;
  CChkBitCmdUI ui;
  ui.m_nID = static_cast<UINT>(GetDlgCtrlID());
  ui.m_pOther = this;
  ui.DoUpdate(target, FALSE);
  return 0;
}

void CChkBit::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  const BOOL enabled = IsWindowEnabled();
  int textIndex = COLOR_BTNTEXT;
  int faceIndex = COLOR_BTNFACE;
  if (enabled) {
    if (m_bChecked && m_bShownDown) faceIndex = m_bDoubleClicked ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
  } else {
    textIndex = COLOR_BTNSHADOW;
  }
  dc.FillSolidRect(&r, ::GetSysColor(faceIndex));
  const int d = m_bShownDown ? 1 : 0;
  if (IsFaceShown()) {
    if (m_nMode == 1) {
      CRect t = r;
      t.DeflateRect(4, 0);
      t.OffsetRect(d, 0);
      CString text;
      GetWindowText(text);
      HGDIOBJ oldFont = dc.SelectObject(m_hFont != nullptr ? static_cast<HGDIOBJ>(m_hFont) : ::GetStockObject(DEFAULT_GUI_FONT));
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(::GetSysColor(textIndex));
      const DWORD style = GetStyle();
      UINT format = DT_SINGLELINE | DT_VCENTER;
      if ((style & BS_CENTER) == BS_CENTER) format |= DT_CENTER;
      else if ((style & BS_RIGHT) != 0) format |= DT_RIGHT;
      dc.DrawText(std::string(text.GetString()), &t, format);
      dc.SelectObject(oldFont);
    } else {
      HBITMAP handle = m_bChecked && m_hCheckedBitmap != nullptr ? m_hCheckedBitmap : m_hBitmap;
      const UINT id = m_bChecked && m_nCheckedBitmapId != 0 ? m_nCheckedBitmapId : m_nBitmapId;
      if (id != 0) {
        HBITMAP face = LoadSysColorBitmap(AfxGetResourceHandle(), id, !enabled, textIndex, COLOR_BTNSHADOW, faceIndex, COLOR_BTNHIGHLIGHT);
        if (face != nullptr) {
          BITMAP info{};
          ::GetObjectA(face, sizeof info, &info);
          CDC memory;
          memory.CreateCompatibleDC(&dc);
          HGDIOBJ old = memory.SelectObject(face);
          if (info.bmWidth > r.Width() || info.bmHeight > r.Height()) {
            dc.StretchBlt(d + 1, d + 1, r.Width(), r.Height(), &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
          } else {
            dc.BitBlt((r.Width() - info.bmWidth) / 2 + d, (r.Height() - info.bmHeight) / 2 + d, info.bmWidth, info.bmHeight, &memory, 0, 0,
                      SRCCOPY);
          }
          memory.SelectObject(old);
          ::DeleteObject(face);
        }
      } else if (handle != nullptr) {
        BITMAP info{};
        ::GetObjectA(handle, sizeof info, &info);
        DrawTransparentBitmap(&dc, handle, (r.Width() - info.bmWidth) / 2 + d, (r.Height() - info.bmHeight) / 2 + d,
                              static_cast<int>(0x80000000), static_cast<int>(0x80000000), 0xFFFFFF);
      }
    }
  }
  if (m_bBorder) {
    CRect edge = r;
    if (m_bShownDown) {
      dc.DrawEdge(&edge, EDGE_SUNKEN, BF_SOFT | BF_LEFT | BF_TOP);
      edge = r;
      dc.DrawEdge(&edge, BDR_RAISEDOUTER, BF_SOFT | BF_RIGHT | BF_BOTTOM);
    } else {
      dc.DrawEdge(&edge, EDGE_RAISED, BF_SOFT | BF_RECT);
    }
  }
}

void CChkBitCmdUI::Enable(BOOL on) {
  m_bEnableChanged = TRUE;
  if (m_pOther != nullptr) m_pOther->EnableWindow(on);
}

void CChkBitCmdUI::SetCheck(int check) {
  if (auto* button = dynamic_cast<CChkBit*>(m_pOther)) button->SetCheck(check != 0);
}

void CChkBitCmdUI::SetText(LPCSTR text) {
  if (m_pOther != nullptr) m_pOther->SetWindowText(text);
}
