#include "app/controls/knob.h"

#include <algorithm>
#include <cmath>

#include "app/controls/consolebitmaps.h"
#include "app/controls/faders.h"
#include "app/controls/modalloop.h"
#include "base/drawhelpers.h"
#include "platform/ui/resource.h"

using namespace kv::ctl;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct KnobShared {
  int count = 0;
  HCURSOR vertical = nullptr;
  HCURSOR circular = nullptr;
  CBitmap face;
  CBitmap mask;
  // The drag under way: vertical or circular, and the vertical travel so far.
  BOOL verticalDrag = FALSE;
  int travel = 0;
  POINT press{0, 0};
};
KnobShared g_knob;

}  // namespace

BEGIN_MESSAGE_MAP(CMFC_Knob2, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_RBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_CANCELMODE()
  ON_WM_CAPTURECHANGED()
  ON_WM_DESTROY()
  ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CMFC_Knob2::CMFC_Knob2() : m_crFace(::GetSysColor(COLOR_BTNFACE)) {
  if (g_knob.count++ == 0) {
    g_knob.face.Attach(LoadConsoleBitmap("IDB_KNOB_BASE"));
    g_knob.mask.Attach(LoadConsoleBitmap("IDB_KNOB_BASE_ALPHA", true));
    g_knob.vertical = ::LoadCursorA(AfxGetResourceHandle(), "DRAG_VERTICAL");
    g_knob.circular = ::LoadCursorA(AfxGetResourceHandle(), "DRAG_CIRCULAR");
  }
}

CMFC_Knob2::~CMFC_Knob2() {
  if (m_hWnd != nullptr) DestroyWindow();
  if (--g_knob.count == 0) {
    g_knob.face.DeleteObject();
    g_knob.mask.DeleteObject();
    g_knob.vertical = nullptr;
    g_knob.circular = nullptr;
  }
}

BOOL CMFC_Knob2::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style) {
  LPCSTR cls = RegisterControlClass(kClassName, CS_DBLCLKS, nullptr);
  return cls != nullptr && CWnd::Create(cls, "", style, rect, parent, id);
}

void CMFC_Knob2::Post(UINT code) { NotifyCommand(this, GetParent(), code, TRUE); }
void CMFC_Knob2::Send(UINT code) { NotifyCommand(this, GetParent(), code, FALSE); }

void CMFC_Knob2::Setup(float minimum, float maximum, float value, DWORD, float lowerLimit, float upperLimit, int radius, DWORD, DWORD,
                       DWORD, int styleWord, COLORREF faceColour, COLORREF pointerColour) {
  m_fMin = minimum;
  m_fMax = maximum;
  m_fValue = value;
  m_fLowerLimit = lowerLimit;
  m_fUpperLimit = upperLimit;
  m_nRadius = radius;
  m_nStyleWord = styleWord;
  m_crFace = faceColour;
  m_crPointer = pointerColour;
  m_bDragging = FALSE;
  m_bHasFocus = FALSE;
}

BOOL CMFC_Knob2::GetRightClickPoint(POINT* p) {
  if (m_ptRightClick.x == -1) return FALSE;
  if (p != nullptr) *p = m_ptRightClick;
  return TRUE;
}

void CMFC_Knob2::SetDefault(float v) { m_fDefault = ClampBetween(v, m_fMin, m_fMax); }

void CMFC_Knob2::SetMin(float v) {
  m_fMin = v;
  if (m_fValue < v) m_fValue = v;
  if (m_fMax < v) m_fMax = v;
}

void CMFC_Knob2::SetMax(float v) {
  m_fMax = v;
  if (m_fValue > v) m_fValue = v;
  if (m_fMin > v) m_fMin = v;
}

void CMFC_Knob2::SetValue(float v, BOOL notify) {
  v = ClampBetween(v, m_fLowerLimit, m_fUpperLimit);
  const bool changed = v != m_fValue;
  m_fValue = v;
  if (changed || notify) Post(kNotifyChanged);
  if (UpdatePointer() && m_hWnd != nullptr) Invalidate(FALSE);
}

void CMFC_Knob2::SetColor(COLORREF c) {
  m_crPointer = c;
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

void CMFC_Knob2::SetFramed(BOOL framed) {
  m_bFramed = framed;
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CMFC_Knob2::Measure() {
  if (m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  m_nRadius = client.Width() / 2;
  m_ptCentre = POINT{client.Width() / 2, client.Height() / 2};
}

BOOL CMFC_Knob2::UpdatePointer() {
  if (m_bSizePending && m_hWnd != nullptr) {
    Measure();
    m_bSizePending = FALSE;
  }
  const float range = m_fMax - m_fMin;
  const double f = range != 0.0f ? (m_fValue - m_fMin) / range : 0.0;
  const double theta = 3.0 * kPi / 2.0 - m_dGap - f * (2.0 * kPi - 2.0 * m_dGap);
  const double r = m_nRadius - 3;
  const POINT end{static_cast<LONG>(std::floor(m_ptCentre.x + r * std::cos(theta) + 0.5)),
                  static_cast<LONG>(std::floor(m_ptCentre.y - r * std::sin(theta) + 0.5))};
  if (end.x == m_ptPointer.x && end.y == m_ptPointer.y) return FALSE;
  m_ptPointer = end;
  return TRUE;
}

double CMFC_Knob2::AngleOf(POINT p) const {
  double a = -std::atan2(static_cast<double>(p.x - m_ptCentre.x), static_cast<double>(p.y - m_ptCentre.y));
  if (a < 0) a += 2.0 * kPi;
  return a;
}

BOOL CMFC_Knob2::IsVerticalDrag() const { return m_bDragging && g_knob.verticalDrag; }

BOOL CMFC_Knob2::TrackAngle(POINT point, BOOL noClamp) {
  const double a = AngleOf(point);
  if (a > 3.0 * kPi / 2.0 && !m_bLockedMin) m_bLockedMax = TRUE;
  if (a < kPi / 2.0 && !m_bLockedMax) m_bLockedMin = TRUE;
  if (a > kPi && a < 3.0 * kPi / 2.0) m_bLockedMax = FALSE;
  if (a > kPi / 2.0 && a < kPi) m_bLockedMin = FALSE;
  if (m_bLockedMax && a < 3.0 * kPi / 2.0) return FALSE;
  if (m_bLockedMin && a > kPi / 2.0) return FALSE;
  float v;
  if (a < m_dGap) {
    v = m_fLowerLimit;
  } else if (a > 2.0 * kPi - m_dGap) {
    v = m_fUpperLimit;
  } else {
    const double sweep = 2.0 * kPi - 2.0 * m_dGap;
    v = static_cast<float>(m_fMin + (sweep > 0 ? (a - m_dGap) / sweep : 0.0) * (m_fMax - m_fMin));
    v = ClampBetween(v, m_fMin, m_fMax);
    if (!noClamp) v = ClampBetween(v, m_fLowerLimit, m_fUpperLimit);
  }
  m_fValue = v;
  return UpdatePointer();
}

BOOL CMFC_Knob2::TrackVertical(POINT point, BOOL noClamp) {
  float v = m_fValueAtPress + static_cast<float>(m_ptCentre.y - point.y) * (m_fMax - m_fMin) * 0.005f;
  v = ClampBetween(v, m_fMin, m_fMax);
  if (!noClamp) v = ClampBetween(v, m_fLowerLimit, m_fUpperLimit);
  m_fValue = v;
  return UpdatePointer();
}

void CMFC_Knob2::OnLButtonDown(UINT flags, CPoint point) {
  if (m_bFramed) return;
  if (m_bSizePending) UpdatePointer();
  m_nMouseFlags = flags;
  m_fValueAtPress = m_fValue;
  const double dx = point.x - m_ptCentre.x;
  const double dy = point.y - m_ptCentre.y;
  BOOL moved = FALSE;
  if (std::sqrt(dx * dx + dy * dy) < m_nRadius / 2.0) {
    POINT screen = point;
    ClientToScreen(&screen);
    g_knob.press = screen;
    const RECT band{screen.x, 0, screen.x + 1, ::GetSystemMetrics(SM_CYSCREEN)};
    ::ClipCursor(&band);
    g_knob.travel = 0;
    g_knob.verticalDrag = TRUE;
  } else {
    moved = TrackAngle(point, FALSE);
    g_knob.verticalDrag = FALSE;
  }
  SetFocus();
  SetCapture();
  m_bDragging = TRUE;
  if (moved) Invalidate(FALSE);
  Post(kNotifyPress);
  Post(kNotifyChanged);
}

void CMFC_Knob2::OnMouseMove(UINT flags, CPoint point) {
  if (m_bFramed) return;
  m_nMouseFlags = flags;
  if (!m_bDragging || (flags & MK_LBUTTON) == 0) {
    const double dx = point.x - m_ptCentre.x;
    const double dy = point.y - m_ptCentre.y;
    const bool near = std::sqrt(dx * dx + dy * dy) < m_nRadius / 2.0;
    ::SetCursor(near && g_knob.vertical != nullptr ? g_knob.vertical : ::LoadCursorA(nullptr, IDC_ARROW));
    return;
  }
  BOOL moved = FALSE;
  if (g_knob.verticalDrag) {
    POINT screen = point;
    ClientToScreen(&screen);
    if (screen.y == g_knob.press.y) return;
    if (g_knob.vertical != nullptr) ::SetCursor(g_knob.vertical);
    g_knob.travel += g_knob.press.y - screen.y;
    moved = TrackVertical(POINT{point.x, m_ptCentre.y - g_knob.travel}, FALSE);
    ::SetCursorPos(g_knob.press.x, g_knob.press.y);
    // No dead travel: past a limit the counter stays where the limit lies.
    const float step = (m_fMax - m_fMin) * 0.005f;
    if (step != 0.0f) {
      if (m_fValue >= m_fUpperLimit) g_knob.travel = static_cast<int>((m_fUpperLimit - m_fValueAtPress) / step);
      else if (m_fValue <= m_fLowerLimit) g_knob.travel = static_cast<int>((m_fLowerLimit - m_fValueAtPress) / step);
    }
  } else {
    moved = TrackAngle(point, FALSE);
  }
  if (moved) Invalidate(FALSE);
  Post(kNotifyDrag);
  Post(kNotifyChanged);
}

void CMFC_Knob2::EndVerticalDrag() {
  if (m_bDragging && g_knob.verticalDrag) ::ClipCursor(nullptr);
  m_bDragging = FALSE;
  m_bLockedMin = FALSE;
  m_bLockedMax = FALSE;
}

void CMFC_Knob2::OnLButtonUp(UINT, CPoint) {
  if (m_bFramed) return;
  EndVerticalDrag();
  if (CWnd::GetCapture() == this) ReleaseCapture();
  Post(kNotifyRelease);
}

void CMFC_Knob2::OnCancelMode() {
  EndVerticalDrag();
  if (CWnd::GetCapture() == this) ReleaseCapture();
}

void CMFC_Knob2::OnCaptureChanged(CWnd* wnd) {
  if (wnd != this) EndVerticalDrag();
}

void CMFC_Knob2::OnDestroy() {
  EndVerticalDrag();
  CWnd::OnDestroy();
}

void CMFC_Knob2::OnLButtonDblClk(UINT, CPoint) {
  if (m_bFramed) return;
  SetValue(m_fDefault, FALSE);
  Send(kNotifyDoubleClick);
}

void CMFC_Knob2::OnRButtonDown(UINT flags, CPoint point) {
  if (m_bFramed || (flags & MK_LBUTTON) != 0) return;
  m_ptRightClick = point;
  Post(kNotifyRightPress);
}

void CMFC_Knob2::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_ESCAPE && m_bDragging) {
    EndVerticalDrag();
    if (CWnd::GetCapture() == this) ReleaseCapture();
  }
  FaderKeyDown(this, key, repeat, flags, m_fValue, m_fMin, m_fMax, [this](float v) { SetValue(v, FALSE); });
}

void CMFC_Knob2::OnKeyUp(UINT key, UINT repeat, UINT flags) { FaderKeyUp(this, key, repeat, flags); }
void CMFC_Knob2::OnSetFocus(CWnd*) { FaderFocus(this, &m_bHasFocus, TRUE); }
void CMFC_Knob2::OnKillFocus(CWnd*) { FaderFocus(this, &m_bHasFocus, FALSE); }

UINT CMFC_Knob2::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

BOOL CMFC_Knob2::OnEraseBkgnd(CDC*) { return TRUE; }

void CMFC_Knob2::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  PaintPalette palette(dc, m_hPalette);
  Measure();
  if (m_bSizePending) UpdatePointer();
  CDC picture;
  picture.CreateCompatibleDC(&dc);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
  HGDIOBJ oldCanvas = picture.SelectObject(canvas.GetSafeHandle());
  picture.BitBlt(0, 0, client.Width(), client.Height(), &dc, 0, 0, SRCCOPY);
  if (g_knob.mask.GetSafeHandle() != nullptr) DrawMaskedThumb(&picture, &g_knob.mask, &g_knob.face, 0, 0, 30, 30);
  CPen pen(PS_SOLID, 1, m_crPointer == 0x969696 ? 0xD6E7E7 : m_crPointer);
  HGDIOBJ oldPen = picture.SelectObject(pen.GetSafeHandle());
  const POINT offsets[3] = {{-1, 0}, {0, -1}, {0, 0}};
  for (const POINT& o : offsets) {
    picture.MoveTo(m_ptPointer.x + o.x, m_ptPointer.y + o.y);
    picture.LineTo(m_ptCentre.x + o.x, m_ptCentre.y + o.y);
  }
  if (m_bFramed) {
    const CRect f(client.left + 8, client.top + 8, client.right - 10, client.bottom - 9);
    DrawOutline(&picture, CRect(f.left, f.top, f.right + 1, f.bottom + 1));
  }
  picture.SelectObject(oldPen);
  dc.BitBlt(0, 0, 30, 30, &picture, 0, 0, SRCCOPY);
  picture.SelectObject(oldCanvas);
}

// ---- CMFC_HorzFader ------------------------------------------------------------------------------

namespace {

struct HorzShared {
  int count = 0;
  CBitmap plain, reverb, chorus;
};
HorzShared g_horz;

}  // namespace

BEGIN_MESSAGE_MAP(CMFC_HorzFader, CMFC_PanFader2)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CMFC_HorzFader::CMFC_HorzFader() {
  m_nTravelLeft = 6;
  m_nTravelRight = 48;
  AcquireConsoleBitmaps();
  if (g_horz.count++ == 0) {
    const bool deep = kv::GradientBackgrounds();
    g_horz.plain.Attach(LoadConsoleBitmap(deep ? "IDB_HORZ_FADER_BACKGROUND_24BIT" : "IDB_HORZ_FADER_BACKGROUND"));
    g_horz.reverb.Attach(LoadConsoleBitmap(deep ? "IDB_HORZ_FADER_REVERB_24BIT" : "IDB_HORZ_FADER_REVERB"));
    g_horz.chorus.Attach(LoadConsoleBitmap(deep ? "IDB_HORZ_FADER_CHORUS_24BIT" : "IDB_HORZ_FADER_CHORUS"));
  }
  m_pHorzThumb = GetTintedThumb(nullptr, m_crThumb, 1);
}

CMFC_HorzFader::~CMFC_HorzFader() {
  if (m_hWnd != nullptr) DestroyWindow();
  m_pHorzThumb = nullptr;
  if (--g_horz.count == 0) {
    g_horz.plain.DeleteObject();
    g_horz.reverb.DeleteObject();
    g_horz.chorus.DeleteObject();
  }
  ReleaseConsoleBitmaps();
}

void CMFC_HorzFader::SetColor(COLORREF c) {
  m_crThumb = c;
  m_pHorzThumb = TakeThumb(1);
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

int CMFC_HorzFader::BackgroundKind() const {
  if (m_strCaption.Find("horus") >= 0) return 2;
  if (m_strCaption.Find("ever") >= 0) return 1;
  return 0;
}

void CMFC_HorzFader::OnLButtonDown(UINT flags, CPoint point) {
  if (m_bFramed) return;
  CMFC_PanFader2::OnLButtonDown(flags, point);
}

void CMFC_HorzFader::OnLButtonUp(UINT flags, CPoint point) {
  if (m_bFramed) return;
  CMFC_PanFader::OnLButtonUp(flags, point);
}

void CMFC_HorzFader::OnLButtonDblClk(UINT flags, CPoint point) {
  if (m_bFramed) return;
  CMFC_PanFader2::OnLButtonDblClk(flags, point);
}

void CMFC_HorzFader::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  PaintPalette palette(dc, m_hPalette);
  m_nTravelLeft = 6;
  m_nTravelRight = client.Width() - 7;
  m_nPos = PosFromValue(m_fValue);
  CDC picture;
  picture.CreateCompatibleDC(&dc);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
  HGDIOBJ oldCanvas = picture.SelectObject(canvas.GetSafeHandle());
  CDC source;
  source.CreateCompatibleDC(&dc);
  const int kind = BackgroundKind();
  CBitmap& background = kind == 2 ? g_horz.chorus : kind == 1 ? g_horz.reverb : g_horz.plain;
  if (background.GetSafeHandle() != nullptr) {
    HGDIOBJ old = source.SelectObject(background.GetSafeHandle());
    picture.BitBlt(0, 0, client.Width(), client.Height(), &source, 0, 0, SRCCOPY);
    source.SelectObject(old);
  }
  ConsoleBitmaps* set = GetConsoleBitmaps();
  if (set != nullptr && set->horzLit.GetSafeHandle() != nullptr) {
    HGDIOBJ old = source.SelectObject(set->horzLit.GetSafeHandle());
    picture.BitBlt(2, 2, m_nPos + 2, 8, &source, 0, 0, SRCCOPY);
    source.SelectObject(old);
  }
  if (set != nullptr) DrawMaskedThumb(&picture, &set->horzThumbMask, m_pHorzThumb, m_nPos - 3, 2, 10, 11);
  if (m_bFramed) {
    CPen pen(PS_SOLID, 1, m_crThumb == 0x969696 ? 0x99CC33 : m_crThumb);
    HGDIOBJ oldPen = picture.SelectObject(pen.GetSafeHandle());
    DrawOutline(&picture, client);
    picture.SelectObject(oldPen);
  }
  if (m_bHasFocus) picture.DrawFocusRect(&client);
  dc.BitBlt(0, 0, client.Width(), client.Height(), &picture, 0, 0, SRCCOPY);
  picture.SelectObject(oldCanvas);
}

// ---- CMFC_LEDIndicator ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMFC_LEDIndicator, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CMFC_LEDIndicator::CMFC_LEDIndicator() : m_crBackground(::GetSysColor(COLOR_BTNFACE)) {}

void CMFC_LEDIndicator::Setup(BOOL lit, COLORREF on, COLORREF off, BOOL transparent, COLORREF background) {
  m_bLit = lit;
  m_crOn = on;
  m_crOff = off;
  m_bTransparent = transparent;
  m_crBackground = background;
}

void CMFC_LEDIndicator::SetLit(BOOL lit) {
  if (lit == m_bLit) return;
  m_bLit = lit;
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

BOOL CMFC_LEDIndicator::OnEraseBkgnd(CDC*) { return TRUE; }

void CMFC_LEDIndicator::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetWindowRect(&r);
  const int w = r.Width();
  const int h = r.Height();
  CDC picture;
  picture.CreateCompatibleDC(&dc);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&dc, w, h);
  HGDIOBJ oldCanvas = picture.SelectObject(canvas.GetSafeHandle());
  if (m_bTransparent) {
    picture.BitBlt(0, 0, w, h, &dc, 0, 0, SRCCOPY);
  } else {
    picture.FillSolidRect(0, 0, w, h, m_crBackground);
  }
  const COLORREF colour = m_bLit ? m_crOn : m_crOff;
  const COLORREF half = RGB(GetRValue(colour) >> 1, GetGValue(colour) >> 1, GetBValue(colour) >> 1);
  CBrush brush(colour);
  CPen pen(PS_SOLID, 1, half);
  HGDIOBJ oldBrush = picture.SelectObject(brush.GetSafeHandle());
  HGDIOBJ oldPen = picture.SelectObject(pen.GetSafeHandle());
  picture.Ellipse(1, 4, 10, 13);
  picture.Arc(3, 6, 8, 11, 5, 6, 8, 9);
  picture.SelectObject(oldPen);
  picture.SelectObject(oldBrush);
  dc.BitBlt(0, 0, w, h, &picture, 0, 0, SRCCOPY);
  picture.SelectObject(oldCanvas);
}
