#include "app/controls/zoomfader.h"

#include <algorithm>
#include <cmath>

#include "app/controls/modalloop.h"
#include "app/controls/zoomedfader.h"
#include "base/strres.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/resource.h"
#include "platform/win/clock.h"

using namespace kv::ctl;

namespace {
int g_zoomFaders = 0;
CFont* g_labelFont = nullptr;
}  // namespace

BEGIN_MESSAGE_MAP(CZoomFader, CWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_RBUTTONDOWN()
  ON_WM_RBUTTONUP()
  ON_WM_KEYDOWN()
  ON_WM_CANCELMODE()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CZoomFader::CZoomFader(float minimum, float maximum, float lowerLimit, float upperLimit, float value, float defaultValue, BOOL logarithmic,
                       int orientation, const CString& text, const CString& secondText, BOOL popupMode, int popupHint,
                       COLORREF barColour, BOOL bipolar, BOOL axisSwap, BOOL endButtons, BOOL toolTips, float step, int popupPlacement,
                       BOOL focusAfterRelease, COLORREF textColour, BOOL showLabel)
    : m_fMin(minimum),
      m_fMax(maximum),
      m_fLowerLimit(lowerLimit),
      m_fUpperLimit(upperLimit),
      m_fDefault(defaultValue),
      m_fValue(value),
      m_fSaved(value),
      // A logarithmic scale needs positive ends; any other falls back to linear.
      m_bLog(logarithmic && minimum > 0.0f && maximum > 0.0f),
      m_nOrientation(orientation),
      m_strText(text),
      m_strText2(secondText),
      m_bPopupMode(popupMode),
      m_bAxisSwap(axisSwap),
      m_bEndButtons(endButtons),
      m_hMoveCursor(nullptr),
      m_bToolTips(toolTips),
      m_fStep(step != 0.0f ? step : 0.05f * (maximum - minimum)),
      m_nPlacement(popupPlacement),
      m_nPopupHint(popupHint),
      m_crBar(barColour),
      m_crText(textColour),
      m_bBipolar(bipolar),
      m_bFocusAfterRelease(focusAfterRelease),
      m_bShowLabel(showLabel) {
  if (m_bLog && minimum == 1.0f) m_fLogFactor = 2.0f;
  m_hMoveCursor = ::LoadCursorA(nullptr, IsDragVertical() ? IDC_SIZENS : IDC_SIZEWE);
  if (g_zoomFaders++ == 0) {
    g_labelFont = new CFont;
    g_labelFont->CreateFont(14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  }
}

CZoomFader::~CZoomFader() {
  ClosePopup();
  if (m_hWnd != nullptr) DestroyWindow();
  delete m_pToolTip;
  if (--g_zoomFaders == 0) {
    delete g_labelFont;
    g_labelFont = nullptr;
  }
}

int CZoomFader::InstancesForTesting() { return g_zoomFaders; }

BOOL CZoomFader::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style) { return CWnd::Create(nullptr, "", style, rect, parent, id); }

BOOL CZoomFader::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = RegisterControlClass(kClassName, 0, nullptr);
  return cs.lpszClass != nullptr;
}

BOOL CZoomFader::IsDragVertical() const { return (m_nOrientation == 0 && !m_bAxisSwap) || (m_nOrientation == 1 && m_bAxisSwap); }

CWnd* CZoomFader::GetPopup() const {
  if (m_pZoomed != nullptr) return reinterpret_cast<CWnd*>(m_pZoomed);
  return reinterpret_cast<CWnd*>(m_pJog);
}

void CZoomFader::Post(UINT code) { NotifyCommand(this, OwnerOrParent(this), code, TRUE); }
void CZoomFader::PostToParent(UINT code) { NotifyCommand(this, GetParent(), code, TRUE); }

double CZoomFader::Fraction(float value) const {
  if (m_fMax == m_fMin) return 0.0;
  if (m_bLog) {
    const double k = m_fLogFactor;
    const double lnMin = std::log(k * m_fMin);
    if (lnMin != 0.0 && value > 0.0f) return (std::log(k * value) / lnMin - 1.0) / (std::log(k * m_fMax) / lnMin - 1.0);
    return std::log(static_cast<double>(value) / m_fMin) / std::log(static_cast<double>(m_fMax) / m_fMin);
  }
  return (static_cast<double>(value) - m_fMin) / (static_cast<double>(m_fMax) - m_fMin);
}

float CZoomFader::ValueOfFraction(double f) const {
  if (m_bLog) {
    const double k = m_fLogFactor;
    const double lnMin = std::log(k * m_fMin);
    if (lnMin != 0.0) return static_cast<float>(std::pow(k * m_fMin, 1.0 + f * (std::log(k * m_fMax) / lnMin - 1.0)) / k);
    return static_cast<float>(m_fMin * std::pow(static_cast<double>(m_fMax) / m_fMin, f));
  }
  return static_cast<float>(m_fMin + f * (static_cast<double>(m_fMax) - m_fMin));
}

void CZoomFader::SetPos(float value, BOOL notify) {
  // Callers pass stored and computed values: the fader never stands outside its scale.
  m_fValue = std::clamp(value, std::min(m_fMin, m_fMax), std::max(m_fMin, m_fMax));
  if (m_hWnd == nullptr) return;
  if (notify) Post(kNotifyChanged);
  Invalidate(TRUE);
}

void CZoomFader::SetBarColor(COLORREF c) {
  m_crBar = c;
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CZoomFader::SetTextColor(COLORREF c) {
  m_crText = c;
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CZoomFader::SetCursors(LPCSTR shiftName, LPCSTR ctrlName) {
  if (shiftName != nullptr) m_hShiftCursor = ::LoadCursorA(AfxGetResourceHandle(), shiftName);
  if (ctrlName != nullptr) m_hCtrlCursor = ::LoadCursorA(AfxGetResourceHandle(), ctrlName);
}

void CZoomFader::SetMoveCursor(LPCSTR name) {
  if (name == nullptr) return;
  if (HCURSOR cursor = ::LoadCursorA(AfxGetResourceHandle(), name)) m_hMoveCursor = cursor;
}

void CZoomFader::AddZoomMarkings() {
  static const StringTableEntry kStrings[] = {{kOutText, "Out"}, {kInText, "In"}};
  static const bool once = (kv::RegisterStringTable(nullptr, kStrings), true);
  (void)once;
  CString out;
  CString in;
  out.LoadString(kOutText);
  in.LoadString(kInText);
  if (GetSize() < 2) SetSize(2);
  SetMarking(0, out, m_fMin, 0);
  SetMarking(1, in, m_fMax, 0);
}

void CZoomFader::Measure() {
  CRect r;
  GetWindowRect(&r);
  if (m_nOrientation == 1) {
    m_nLength = r.Width();
    m_nThickness = r.Height();
  } else {
    m_nLength = r.Height();
    m_nThickness = r.Width();
  }
}

int CZoomFader::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  Measure();
  if (m_bToolTips) {
    m_pToolTip = new CToolTipCtrl;
    if (m_pToolTip->Create(this, TTS_ALWAYSTIP)) {
      CRect client(0, 0, cs->cx, cs->cy);
      m_pToolTip->AddTool(this, LPSTR_TEXTCALLBACKA, &client, 1);
    }
  }
  return 0;
}

void CZoomFader::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Measure();
}

int CZoomFader::ZoneAt(CPoint p) const {
  if (!m_bEndButtons) return 0;
  CRect r;
  GetClientRect(&r);
  const int w = r.Width();
  const int h = r.Height();
  if (m_nOrientation == 1) {
    if (p.x >= 0 && p.x <= h && p.y >= 0 && p.y <= h) return -1;
    if (p.x >= w - h && p.x <= w && p.y >= 0 && p.y <= h) return 1;
  } else {
    if (p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= w) return 1;
    if (p.x >= 0 && p.x <= w && p.y >= h - w && p.y <= h) return -1;
  }
  return 0;
}

void CZoomFader::Step(BOOL rightButton, CPoint point) {
  const float multiplier = rightButton ? 5.0f : 1.0f;
  const bool up = ZoneAt(point) > 0;
  if (up) {
    m_bPlusPressed = TRUE;
  } else {
    m_bMinusPressed = TRUE;
  }
  HWND self = m_hWnd;
  RepeatSchedule schedule(::GetTickCount());
  for (;;) {
    if (schedule.Due(::GetTickCount())) {
      const bool right = ::GetAsyncKeyState(VK_RBUTTON) < 0 || rightButton;
      bool stepped = false;
      if (up && m_fValue != m_fUpperLimit) {
        m_fValue = std::min(m_fValue + multiplier * m_fStep, m_fUpperLimit);
        stepped = true;
      } else if (!up && m_fValue != m_fLowerLimit) {
        m_fValue = std::max(m_fValue - multiplier * m_fStep, m_fLowerLimit);
        stepped = true;
      }
      if (stepped) {
        Invalidate(TRUE);
        Post(right ? kNotifyRightStep : kNotifyDragBegin);
        Post(kNotifyChanged);
      }
    }
    if (!kv::ctl::PumpWaitingMessages() || !::IsWindow(self)) return;
    if (::GetAsyncKeyState(VK_LBUTTON) >= 0 && ::GetAsyncKeyState(VK_RBUTTON) >= 0) break;
    POINT p;
    ::GetCursorPos(&p);
    ScreenToClient(&p);
    if (ZoneAt(p) == 0) break;
  }
  if (::GetAsyncKeyState(VK_LBUTTON) < 0) {
    LeftRelease();
  } else {
    RightRelease();
  }
}

CRect CZoomFader::PopupRect(const CRect& control) const {
  CRect r = control;
  const int screenW = ::GetSystemMetrics(SM_CXSCREEN);
  const int screenH = ::GetSystemMetrics(SM_CYSCREEN);
  int dx = 0;
  int dy = 0;
  if (m_nPlacement == 4) {
    const bool rightHalf = control.left > screenW / 2;
    const bool lowerHalf = control.top > screenH / 2;
    if (!IsDragVertical()) {
      dx = rightHalf ? -210 : 10;
      dy = lowerHalf ? -50 : 10;
    } else {
      dx = rightHalf ? -50 : 10;
      dy = lowerHalf ? -210 : 10;
    }
  } else if (m_nPlacement == 0) {
    dx = -40, dy = -40;
  } else if (m_nPlacement == 1) {
    dx = 20;
  } else if (m_nPlacement == 2) {
    dy = 20;
  } else if (m_nPlacement == 3) {
    dx = -20;
  }
  r.OffsetRect(dx, dy);
  return r;
}

void CZoomFader::OnLButtonDown(UINT flags, CPoint point) {
  m_fSaved = m_fValue;
  if (!m_bPopupMode) {
    SetFocus();
    SetCapture();
    Invalidate();
  }
  m_fFractionAtPress = static_cast<float>(Fraction(m_fValue));
  m_bDragging = TRUE;
  Post(kNotifyDragBegin);
  const int zone = ZoneAt(point);
  if ((flags & MK_SHIFT) != 0) {
    if (zone < 0) {
      m_fValue = m_fLowerLimit;
      m_bMinusPressed = TRUE;
    } else if (zone > 0) {
      m_fValue = m_fUpperLimit;
      m_bPlusPressed = TRUE;
    } else {
      m_fValue = m_fDefault;
    }
    Invalidate(TRUE);
    Post(kNotifyChanged);
    return;
  }
  if (zone != 0) {
    SetFocus();
    Step(FALSE, point);
    return;
  }
  if (m_bPopupMode) {
    ClosePopup();
    CRect control;
    GetWindowRect(&control);
    const CRect at = PopupRect(control);
    BOOL made = FALSE;
    if (m_bJogMode) {
      m_pJog = new CJogFader(this);
      made = m_pJog->Create(this, at, kPopupId, WS_POPUP);
    } else {
      m_pZoomed = new CZoomedFader(this);
      made = m_pZoomed->Create(this, at, kPopupId, WS_POPUP);
    }
    if (!made) ClosePopup();
    return;
  }
  SetCapture();
  SetFocus();
  m_ptPress = point;
}

void CZoomFader::ClosePopup() {
  CWnd* popups[2] = {m_pZoomed, m_pJog};
  m_pZoomed = nullptr;
  m_pJog = nullptr;
  for (CWnd* p : popups) {
    if (p == nullptr) continue;
    if (p->m_hWnd != nullptr) p->DestroyWindow();
    delete p;
  }
}

void CZoomFader::MouseMoved(const CPoint* point, UINT flags) {
  if (m_bPlusPressed || m_bMinusPressed) return;
  if (point != nullptr) {
    if (ZoneAt(*point) != 0) {
      ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
    } else if ((flags & MK_SHIFT) != 0 && m_hShiftCursor != nullptr) {
      ::SetCursor(m_hShiftCursor);
    } else if ((flags & MK_CONTROL) != 0 && m_hCtrlCursor != nullptr) {
      ::SetCursor(m_hCtrlCursor);
    } else {
      ::SetCursor(m_hMoveCursor);
    }
  }
  Post(kNotifyMouseMove);
  if (point == nullptr || m_bPopupMode || !m_bDragging || m_nLength <= 0) return;
  const int d = IsDragVertical() ? m_ptPress.y - point->y : point->x - m_ptPress.x;
  const double f = std::clamp(m_fFractionAtPress + static_cast<double>(d) / (3.0 * m_nLength), 0.0, 1.0);
  m_fValue = std::clamp(ValueOfFraction(f), std::min(m_fLowerLimit, m_fUpperLimit), std::max(m_fLowerLimit, m_fUpperLimit));
  Invalidate(TRUE);
  Post(kNotifyChanged);
}

void CZoomFader::OnMouseMove(UINT flags, CPoint point) { MouseMoved(&point, flags); }

void CZoomFader::LeftRelease() {
  if (m_bFocusAfterRelease) {
    SetFocus();
    SetCapture();
    Invalidate();
  }
  if (m_bPlusPressed || m_bMinusPressed) Invalidate();
  m_bPlusPressed = FALSE;
  m_bMinusPressed = FALSE;
  m_bDragging = FALSE;
  if (CWnd::GetCapture() == this) ReleaseCapture();
  Post(kNotifyDragEnd);
}

void CZoomFader::OnLButtonUp(UINT, CPoint) { LeftRelease(); }

void CZoomFader::OnRButtonDown(UINT, CPoint point) {
  if (m_bEndButtons) {
    if (ZoneAt(point) != 0) Step(TRUE, point);
    return;
  }
  Post(kv::ctl::kNotifyRightPress);
}

void CZoomFader::RightRelease() {
  if (m_bPlusPressed || m_bMinusPressed) Invalidate();
  m_bPlusPressed = FALSE;
  m_bMinusPressed = FALSE;
  Post(kNotifyRightUp);
}

void CZoomFader::OnRButtonUp(UINT, CPoint) { RightRelease(); }

void CZoomFader::Cancel(BOOL always) {
  if (!always && CWnd::GetCapture() != this) return;
  m_bDragging = FALSE;
  m_bPlusPressed = FALSE;
  m_bMinusPressed = FALSE;
  if (CWnd::GetCapture() == this) ReleaseCapture();
  Invalidate(TRUE);
  Post(kNotifyCancel);
}

void CZoomFader::OnCancelMode() { Cancel(FALSE); }

void CZoomFader::OnKeyDown(UINT key, UINT, UINT) {
  const float range = std::fabs(m_fMax - m_fMin);
  switch (key) {
    case VK_ESCAPE:
      m_fValue = m_fSaved;
      Post(kNotifyChanged);
      Cancel(FALSE);
      return;
    case 187:
    case 107: SetPos(std::min(m_fValue + 1.0f, m_fUpperLimit), TRUE); break;
    case 189:
    case 109: SetPos(std::max(m_fValue - 1.0f, m_fLowerLimit), TRUE); break;
    case 221: SetPos(std::min(m_fValue + 0.1f * range, m_fUpperLimit), TRUE); break;
    case 219: SetPos(std::max(m_fValue - 0.1f * range, m_fLowerLimit), TRUE); break;
    case VK_TAB: PostToParent(::GetKeyState(VK_SHIFT) < 0 ? 0x80EB : 0x80EA); return;
    default: return;
  }
  PostToParent(kNotifyChanged);
  PostToParent(kv::ctl::kNotifyKeyDown);
}

void CZoomFader::OnSetFocus(CWnd*) { Invalidate(TRUE); }
void CZoomFader::OnKillFocus(CWnd*) { Invalidate(TRUE); }
UINT CZoomFader::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB; }

BOOL CZoomFader::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr == nullptr || hdr->code != TTN_NEEDTEXTA || m_pToolTip == nullptr || hdr->hwndFrom != m_pToolTip->m_hWnd)
    return CWnd::OnNotify(wParam, lParam, result);
  // The text, cut to the request's buffer.
  auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
  const std::string text = m_strText.GetString();
  const size_t n = std::min(text.size(), sizeof info->szText - 1);
  std::copy_n(text.data(), n, info->szText);
  info->szText[n] = 0;
  info->lpszText = info->szText;
  return TRUE;
}

BOOL CZoomFader::OnCommand(WPARAM wParam, LPARAM lParam) {
  CWnd* popup = GetPopup();
  if (popup == nullptr || reinterpret_cast<HWND>(lParam) != popup->m_hWnd) return CWnd::OnCommand(wParam, lParam);
  switch (HIWORD(wParam)) {
    case kNotifyDragEnd: {
      ClosePopup();
      if (m_bPopupMode) {
        CRect w;
        GetWindowRect(&w);
        const double f = Fraction(m_fValue);
        const int x = m_bEndButtons ? static_cast<int>((m_nLength - 2 * m_nThickness) * f + m_nThickness) : static_cast<int>(m_nLength * f);
        if (m_nOrientation == 1) {
          ::SetCursorPos(w.left + x, w.bottom - m_nThickness / 2);
        } else {
          ::SetCursorPos(w.left + m_nThickness / 2, w.bottom - x);
        }
      }
      LeftRelease();
      break;
    }
    case kNotifyChanged:
      RedrawWindow();
      Post(kNotifyChanged);
      break;
    case kNotifyMouseMove: MouseMoved(nullptr, 0); break;
    case kNotifyCancel:
      ClosePopup();
      m_fValue = m_fSaved;
      Post(kNotifyChanged);
      Cancel(TRUE);
      break;
    default: break;
  }
  return TRUE;
}

namespace {

void Glyph(CDC& dc, CRect r, bool plus) {
  if (r.Width() % 2 == 0) r.right -= 1;
  if (r.Height() % 2 == 0) r.bottom -= 1;
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  HGDIOBJ old = dc.SelectObject(::GetStockObject(BLACK_PEN));
  dc.MoveTo(r.left + 2, cy);
  dc.LineTo(r.right - 2, cy);
  if (plus) {
    dc.MoveTo(cx, r.top + 2);
    dc.LineTo(cx, r.bottom - 2);
  }
  dc.SelectObject(old);
}

void Frame3d(CDC& dc, const CRect& r, bool sunken) {
  const COLORREF hi = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF sh = ::GetSysColor(COLOR_BTNSHADOW);
  dc.Draw3dRect(&r, sunken ? sh : hi, sunken ? hi : sh);
}

}  // namespace

void CZoomFader::OnPaint() {
  CPaintDC dc(this);
  HPALETTE oldPal = m_hPalette != nullptr ? ::SelectPalette(dc, m_hPalette, TRUE) : nullptr;
  if (m_bSizePending) {
    m_bSizePending = FALSE;
    if (m_nOrientation == 1) {
      SetWindowPos(nullptr, 0, 0, m_nLength, m_nThickness, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      SetWindowPos(nullptr, 0, 0, m_nThickness, m_nLength, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    CRect client;
    GetClientRect(&client);
    TEXTMETRICA tm{};
    HGDIOBJ old = g_labelFont != nullptr ? dc.SelectObject(g_labelFont->GetSafeHandle()) : nullptr;
    dc.GetTextMetrics(&tm);
    if (old != nullptr) dc.SelectObject(old);
    m_ptLabel = CPoint(client.Width() / 2 - (m_strText.GetLength() * tm.tmAveCharWidth) / 2 - 1, client.Height() / 2 - tm.tmHeight / 2);
  }
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  const double f = std::clamp(Fraction(m_fValue), 0.0, 1.0);
  const int t = m_nThickness;
  const int len = m_nLength;
  if (m_nOrientation == 1) {
    int x;
    if (m_bEndButtons) {
      Frame3d(dc, CRect(t, 0, len - t, t), false);
      const CRect minus(0, 0, t, t);
      const CRect plus(len - t, 0, len, t);
      Frame3d(dc, minus, m_bMinusPressed != FALSE);
      Frame3d(dc, plus, m_bPlusPressed != FALSE);
      Glyph(dc, minus, false);
      Glyph(dc, plus, true);
      x = static_cast<int>((len - 2 * (m_nMargin + t) - 1) * f + m_nMargin + t);
    } else {
      Frame3d(dc, CRect(0, 0, len, t), false);
      x = static_cast<int>((len - 2 * m_nMargin - 1) * f + m_nMargin);
    }
    const int top = m_bEndButtons ? 2 : 1;
    const int bottom = m_bEndButtons ? client.Height() - 2 : client.Height() - 1;
    CRect bar;
    if (m_bBipolar) {
      bar = x > len / 2 ? CRect(len / 2, top, x + 1, bottom) : CRect(x, top, len / 2 + 1, bottom);
    } else {
      bar = CRect(m_bEndButtons ? t + 1 : 1, top, x + 1, bottom);
    }
    dc.FillSolidRect(&bar, m_crBar);
    if (m_bShowLabel && g_labelFont != nullptr) {
      HGDIOBJ old = dc.SelectObject(g_labelFont->GetSafeHandle());
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(m_crText);
      dc.IntersectClipRect(&client);
      dc.TextOut(m_ptLabel.x, m_ptLabel.y, std::string(m_strText.GetString()));
      dc.SelectObject(old);
    }
  } else {
    int bottomEnd;
    int span;
    int trackEnd;
    if (m_bEndButtons) {
      Frame3d(dc, CRect(0, t, t, len - t), false);
      const CRect plus(0, 0, t, t);
      const CRect minus(0, len - t, t, len);
      Frame3d(dc, plus, m_bPlusPressed != FALSE);
      Frame3d(dc, minus, m_bMinusPressed != FALSE);
      Glyph(dc, plus, true);
      Glyph(dc, minus, false);
      bottomEnd = len - m_nMargin - t - 1;
      span = len - 2 * (m_nMargin + t) - 1;
      trackEnd = len - t - 1;
    } else {
      Frame3d(dc, CRect(0, 0, t, len), false);
      bottomEnd = len - m_nMargin - 1;
      span = len - 2 * m_nMargin - 1;
      trackEnd = len - 1;
    }
    const int y = static_cast<int>(bottomEnd - span * f);
    CRect bar;
    if (m_bBipolar) {
      const int mid = len / 2;
      bar = y < mid ? CRect(1, y, t - 1, mid + 1) : CRect(1, mid - 1, t - 1, y);
    } else {
      bar = CRect(1, y, t - 1, trackEnd);
    }
    dc.FillSolidRect(&bar, m_crBar);
  }
  if (!m_bPopupMode && ::GetFocus() == m_hWnd) {
    CRect focus = client;
    focus.DeflateRect(1, 1);
    dc.DrawFocusRect(&focus);
  }
  if (oldPal != nullptr) ::SelectPalette(dc, oldPal, TRUE);
}
