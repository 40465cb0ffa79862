#include "app/controls/panfaders.h"

#include <algorithm>
#include <cmath>

#include "app/controls/consolebitmaps.h"
#include "app/controls/faders.h"
#include "app/controls/modalloop.h"

using namespace kv::ctl;

namespace {
BOOL g_fineDrag = FALSE;
}  // namespace

BEGIN_MESSAGE_MAP(CMFC_PanFader, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_RBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_CANCELMODE()
  ON_WM_CAPTURECHANGED()
  ON_WM_DESTROY()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CMFC_PanFader::CMFC_PanFader() {
  AcquireConsoleBitmaps();
  m_pThumb = GetTintedThumb(nullptr, m_crThumb, 0);
}

CMFC_PanFader::~CMFC_PanFader() {
  if (m_hWnd != nullptr) DestroyWindow();
  m_pThumb = nullptr;
  ReleaseConsoleBitmaps();
}

BOOL CMFC_PanFader::IsFineDragging() { return g_fineDrag; }

void CMFC_PanFader::Send(UINT code) { NotifyCommand(this, GetParent(), code, FALSE); }
void CMFC_PanFader::Post(UINT code) { NotifyCommand(this, GetParent(), code, TRUE); }

void CMFC_PanFader::SetRange(float minimum, float maximum, float value, float lowerLimit, float upperLimit, DWORD, COLORREF colour,
                             const CString& caption) {
  m_fMin = minimum;
  m_fMax = maximum;
  m_fValue = value;
  m_fLowerLimit = lowerLimit;
  m_fUpperLimit = upperLimit;
  SetColor(colour);
  m_strCaption = caption;
}

float CMFC_PanFader::ValueFromPos(int pos, BOOL noClamp) const {
  return TravelValue(pos, m_nTravelLeft, m_nTravelRight, m_fMin, m_fMax, m_fLowerLimit, m_fUpperLimit, noClamp);
}

int CMFC_PanFader::PosFromValue(float value) const { return TravelPos(value, m_nTravelLeft, m_nTravelRight, m_fMin, m_fMax, true); }

int CMFC_PanFader::ClampToTravel(int pos) const {
  return std::clamp(pos, std::min(m_nTravelLeft, m_nTravelRight), std::max(m_nTravelLeft, m_nTravelRight));
}

void CMFC_PanFader::SetValue(float value, BOOL notify) {
  value = ClampBetween(value, m_fLowerLimit, m_fUpperLimit);
  if (value == m_fValue) {
    if (notify) Post(kNotifyChanged);
    return;
  }
  m_fValue = value;
  m_nPos = PosFromValue(value);
  if (m_hWnd != nullptr) Invalidate(FALSE);
  Post(kNotifyChanged);
}

void CMFC_PanFader::SetMax(float v) { SetFaderMax(v, m_fMin, m_fMax, m_fValue); }
void CMFC_PanFader::SetMin(float v) { SetFaderMin(v, m_fMin, m_fMax, m_fValue); }

CBitmap* CMFC_PanFader::TakeThumb(int kind) {
  if (m_hWnd == nullptr) return GetTintedThumb(nullptr, m_crThumb, kind);
  CClientDC dc(this);
  PaintPalette palette(dc, m_hPalette);
  return GetTintedThumb(&dc, m_crThumb, kind);
}

void CMFC_PanFader::SetColor(COLORREF c) {
  m_crThumb = c;
  m_pThumb = TakeThumb(0);
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

BOOL CMFC_PanFader::GetRightClickPoint(POINT* p) const {
  if (!m_bRightClicked) return FALSE;
  if (p != nullptr) *p = m_ptRightClick;
  return TRUE;
}

void CMFC_PanFader::OnLButtonDown(UINT flags, CPoint point) {
  if (m_bFramed) return;
  m_nMouseFlags = flags;
  m_nAnchorX = point.x;
  m_bDragging = TRUE;
  if ((flags & MK_SHIFT) != 0) {
    m_fValue = ClampBetween((m_fMin + m_fMax) / 2.0f, m_fLowerLimit, m_fUpperLimit);
    m_nPos = PosFromValue(m_fValue);
  } else if (HitsThumb(point)) {
    m_nGrabOffset = m_nPos - point.x;
  } else {
    m_nGrabOffset = 0;
    m_nPos = ClampToTravel(point.x);
    m_fValue = ValueFromPos(m_nPos, (flags & MK_CONTROL) != 0);
  }
  Invalidate(FALSE);
  SetCapture();
  SetFocus();
  Send(kNotifyPress);
  Send(kNotifyChanged);
}

void CMFC_PanFader::OnRButtonDown(UINT flags, CPoint point) {
  if (m_bFramed) return;
  m_ptRightClick = point;
  m_bRightClicked = TRUE;
  if ((flags & MK_LBUTTON) != 0) {
    ClientToScreen(&m_ptRightClick);
    const RECT band{0, m_ptRightClick.y, ::GetSystemMetrics(SM_CXSCREEN), m_ptRightClick.y + 1};
    ::ClipCursor(&band);
    m_bFine = TRUE;
    g_fineDrag = TRUE;
    return;
  }
  m_nMouseFlags = flags;
  Send(kNotifyRightPress);
}

void CMFC_PanFader::OnMouseMove(UINT flags, CPoint point) {
  if (m_bFramed) return;
  m_nMouseFlags = flags;
  if ((flags & MK_LBUTTON) == 0 || !m_bDragging) return;
  if (m_bFine) {
    CPoint screen = point;
    ClientToScreen(&screen);
    const int dx = screen.x - m_ptRightClick.x;
    if (dx != 0) {
      const float r = (m_fMax - m_fMin) * m_fFineStep;
      float step = r;
      if (dx < -5) step = -10.0f * r;
      else if (dx < 0) step = -r;
      else if (dx > 5) step = 10.0f * r;
      m_fValue = ClampBetween(m_fValue + step, m_fMin, m_fMax);
      m_nPos = PosFromValue(m_fValue);
      ::SetCursorPos(m_ptRightClick.x, m_ptRightClick.y);
    }
  } else {
    m_nPos = ClampToTravel(point.x + m_nGrabOffset);
    m_fValue = ValueFromPos(m_nPos, (flags & MK_CONTROL) != 0);
  }
  Invalidate(FALSE);
  Send(kNotifyDrag);
  Send(kNotifyChanged);
}

void CMFC_PanFader::EndFineDrag() {
  if (m_bFine) ::ClipCursor(nullptr);
  m_bFine = FALSE;
  g_fineDrag = FALSE;
}

void CMFC_PanFader::OnLButtonUp(UINT flags, CPoint) {
  if (m_bFramed) return;
  EndFineDrag();
  m_bDragging = FALSE;
  m_nMouseFlags = flags;
  Invalidate(FALSE);
  if (CWnd::GetCapture() == this) ReleaseCapture();
  Send(kNotifyRelease);
}

void CMFC_PanFader::OnCancelMode() {
  EndFineDrag();
  m_bDragging = FALSE;
  if (CWnd::GetCapture() == this) ReleaseCapture();
}

void CMFC_PanFader::OnCaptureChanged(CWnd* wnd) {
  if (wnd != this) {
    EndFineDrag();
    m_bDragging = FALSE;
  }
}

void CMFC_PanFader::OnDestroy() {
  EndFineDrag();
  CWnd::OnDestroy();
}

void CMFC_PanFader::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_ESCAPE) EndFineDrag();
  FaderKeyDown(this, key, repeat, flags, m_fValue, m_fMin, m_fMax, [this](float v) { SetValue(v, FALSE); });
  Default();
}

void CMFC_PanFader::OnKeyUp(UINT key, UINT repeat, UINT flags) { FaderKeyUp(this, key, repeat, flags); }
void CMFC_PanFader::OnSetFocus(CWnd*) { FaderFocus(this, &m_bHasFocus, TRUE); }
void CMFC_PanFader::OnKillFocus(CWnd*) { FaderFocus(this, &m_bHasFocus, FALSE); }

UINT CMFC_PanFader::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

BOOL CMFC_PanFader::OnEraseBkgnd(CDC*) { return TRUE; }

void CMFC_PanFader::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  PaintPalette palette(dc, m_hPalette);
  m_nTravelLeft = 11;
  m_nTravelRight = client.Width() - 9;
  m_nPos = PosFromValue(m_fValue);
  CDC picture;
  picture.CreateCompatibleDC(&dc);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
  HGDIOBJ oldCanvas = picture.SelectObject(canvas.GetSafeHandle());
  CDC source;
  source.CreateCompatibleDC(&dc);
  ConsoleBitmaps* set = GetConsoleBitmaps();
  if (set != nullptr && set->pan.GetSafeHandle() != nullptr) {
    HGDIOBJ old = source.SelectObject(set->pan.GetSafeHandle());
    picture.BitBlt(0, 0, client.Width(), client.Height(), &source, 0, 0, SRCCOPY);
    source.SelectObject(old);
  }
  if (set != nullptr && m_pThumb != nullptr) {
    BITMAP info{};
    m_pThumb->GetBitmap(&info);
    DrawMaskedThumb(&picture, &set->panThumbMask, m_pThumb, m_nPos - 9, 2, info.bmWidth, info.bmHeight);
  }
  if (m_bFramed) {
    CPen pen(PS_SOLID, 1, m_crThumb == 0xFF000000 ? 0x99CC33 : m_crThumb);
    HGDIOBJ oldPen = picture.SelectObject(pen.GetSafeHandle());
    DrawOutline(&picture, client);
    picture.SelectObject(oldPen);
  }
  if (m_bHasFocus) {
    CRect focus(client.left + 1, client.top + 1, client.right - 1, client.bottom);
    picture.DrawFocusRect(&focus);
  }
  dc.BitBlt(0, 0, client.Width(), client.Height(), &picture, 0, 0, SRCCOPY);
  picture.SelectObject(oldCanvas);
}

BEGIN_MESSAGE_MAP(CMFC_PanFader2, CMFC_PanFader)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

void CMFC_PanFader2::SetDefault(float v) { m_fDefault = ClampBetween(v, m_fMin, m_fMax); }

void CMFC_PanFader2::OnLButtonDown(UINT flags, CPoint point) {
  if (m_bFramed) return;
  SetFocus();
  m_bDragging = TRUE;
  m_bThumbHit = HitsThumb(point);
  if ((flags & MK_SHIFT) == 0) {
    CMFC_PanFader::OnLButtonDown(flags, point);
    return;
  }
  SetValue(m_fDefault, FALSE);
  SetCapture();
  Send(kv::ctl::kNotifyPress);
}

void CMFC_PanFader2::OnLButtonDblClk(UINT, CPoint) {
  if (m_bFramed) return;
  if (m_bThumbHit) SetValue(m_fDefault, FALSE);
  Send(kv::ctl::kNotifyDoubleClick);
}
