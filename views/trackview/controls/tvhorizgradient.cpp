#include "views/trackview/controls/tvhorizgradient.h"

#include <cmath>

#include "app/properties/property.h"
#include "app/shell/screencolor.h"
#include "base/drawhelpers.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/wndapi.h"

namespace {

// The control that holds the pointer hidden; one at a time, as only one can track the mouse.
CTVHorizGradient* g_hider = nullptr;

// The edges of the centre block, in single precision as the drawing always used them.
constexpr double kCentreLow = static_cast<float>(1.0 / 2.01);
constexpr double kCentreHigh = static_cast<float>(1.0 / 1.99);

}  // namespace

int RoundHalfAway(double value) { return static_cast<int>(value < 0.0 ? value - 0.5 : value + 0.5); }

CTVHorizGradient::CTVHorizGradient(CTVControlSite* site, int style) : CTVControl(site), m_nStyle(style) {}

CTVHorizGradient::~CTVHorizGradient() { ShowCursorAgain(); }

BOOL CTVHorizGradient::IsHidingCursor() const { return g_hider == this ? TRUE : FALSE; }

void CTVHorizGradient::HideCursorWhileTracking() {
  if (g_hider != nullptr) return;
  g_hider = this;
  ::ShowCursor(FALSE);
}

void CTVHorizGradient::ShowCursorAgain() {
  if (g_hider != this) return;
  g_hider = nullptr;
  ::ShowCursor(TRUE);
}

void CTVHorizGradient::SetGradientColors(COLORREF base, double darken) {
  m_crBase = base;
  m_crDark = DarkenColor(base, darken);
}

// ---- layout ----

void CTVHorizGradient::Layout() {
  const RECT& r = m_rect;
  const int a = GetAveCharWidth();
  m_rcSwatch = RECT{r.left, r.top, r.left + 6, r.bottom};
  m_rcLabel = RECT{r.left + 1, r.top, r.left + 6 * a - 1, r.bottom};
  if (m_bGanged) {
    m_rcLabel.left += 6;
    m_rcLabel.right += 6;
  }
  m_rcValue = RECT{m_rcLabel.right + 2, r.top, r.right - 2, r.bottom};
}

void CTVHorizGradient::SetControlSize(int width, int height, BOOL redraw) {
  const SIZE size{width, height};
  SetSize(&size, redraw);
  Layout();
}

void CTVHorizGradient::SetPosition(const POINT* point, BOOL redraw) {
  CTVControl::SetPosition(point, redraw);
  Layout();
}

BOOL CTVHorizGradient::HitTestXY(int x, int y) {
  const POINT p{x, y};
  return CTVControl::HitTest(&p);
}

// ---- drawing ----

void CTVHorizGradient::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible) return;
  const int saved = dc->SaveDC();
  dc->SetBkMode(TRANSPARENT);
  const COLORREF frameColor = GetScreenColor(45);
  const RECT frame{m_rcLabel.right, m_rect.top, m_rect.right, m_rect.bottom};
  dc->Draw3dRect(&frame, frameColor, frameColor);
  RECT fill{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
  if (m_bGanged) fill.left = m_rcSwatch.right + 1;

  const double v = GetValue();
  const double range = m_dMax - m_dMin;
  if (m_nStyle == 2) {
    fill.left += 2;
    fill.right -= 2;
  }
  const int w = fill.right - fill.left;
  const int x0 = fill.left;
  if (w > 0 && range > 0.0) {
    if (m_nStyle == 2) {
      const int c = x0 + static_cast<int>(w * (range / 2.0) / range);
      const int p = x0 + static_cast<int>(v * w / range);
      if (v > range / 2.0) {
        FillGradientH(dc, RECT{c - 2, fill.top, p + 2, fill.bottom}, m_crDark, m_crBase);
      } else if (v >= range * kCentreLow && v <= range * kCentreHigh) {
        const RECT block{p - 2, fill.top, c + 2, fill.bottom};
        dc->FillSolidRect(&block, m_crDark);
      } else {
        FillGradientH(dc, RECT{p - 2, fill.top, c + 2, fill.bottom}, m_crBase, m_crDark);
      }
    } else {
      const int right = x0 + static_cast<int>((v - m_dMin) * w / range);
      const int den = static_cast<int>(range) * 100;
      const COLORREF end =
          den != 0 ? BlendColor(m_crDark, m_crBase, static_cast<int>(v * 100), den) : m_crBase;
      if (right > x0) FillGradientH(dc, RECT{x0, fill.top, right, fill.bottom}, m_crDark, end);
    }
  }

  CFont* oldFont = GetControlFont() != nullptr ? dc->SelectObject(GetControlFont()) : nullptr;
  dc->SetTextColor(GetValueTextColor());
  const CString text = FormatValue(v);
  RECT valueRect = m_rcValue;
  dc->DrawText(text, text.GetLength(), &valueRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  dc->SetTextColor(IsDisabled() ? RGB(0xC8, 0xC8, 0xC8) : GetLabelColor());
  CString label = m_strLabel;
  if (m_nMode != 0) label += "+";
  RECT labelRect = m_rcLabel;
  dc->DrawText(label, label.GetLength(), &labelRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  if (oldFont != nullptr) dc->SelectObject(oldFont);

  if (m_bGanged) {
    dc->FillSolidRect(&m_rcSwatch, m_crGang);
    dc->Draw3dRect(&m_rcSwatch, frameColor, frameColor);
  }
  DrawFocusFrame(dc);
  DrawRecordFrame(dc);
  dc->RestoreDC(saved);
  m_bDirty = FALSE;
}

// ---- mouse ----

HRESULT CTVHorizGradient::OnLButtonDown(UINT flags, const POINT* point) {
  HideCursorWhileTracking();
  return CTVControl::OnLButtonDown(flags, point);
}

HRESULT CTVHorizGradient::OnLButtonUp(UINT flags, const POINT* point) {
  if (m_bTracking) ShowCursorAgain();
  return CTVControl::OnLButtonUp(flags, point);
}

void CTVHorizGradient::OnRButtonDown(UINT flags, const POINT* point) { CTVControl::OnRButtonDown(flags, point); }

void CTVHorizGradient::OnLButtonDblClk(UINT flags, const POINT* point) {
  HideCursorWhileTracking();
  SetValue(GetDefaultValue(), 0);
  CTVControl::OnLButtonDblClk(flags, point);
}

void CTVHorizGradient::EndTracking() {
  if (m_bTracking) EndTouch();
  CTVControl::EndTracking();
  ShowCursorAgain();
}

double CTVHorizGradient::GetDragDelta(const POINT* point) {
  if (point == nullptr) return 0.0;
  return (m_dMax - m_dMin) * (point->x - m_ptPress.x) * 0.5 / kDragScale;
}

void CTVHorizGradient::OnMouseMove(UINT flags, const POINT* point) {
  if (!m_bTracking || point == nullptr || point->x == m_ptLast.x) return;
  if (m_pSite != nullptr) {
    POINT screen = m_ptPress;
    m_pSite->ClientToScreen(&screen);
    ::SetCursorPos(screen.x, screen.y);
  }
  const double delta = GetDragDelta(point);
  if ((flags & MK_SHIFT) == 0) SetValue(GetValue() + delta, 0);
  CTVControl::OnMouseMove(flags, point);
}

// ---- keys ----

int CTVHorizGradient::OnKeyDown(UINT virtualKey, UINT repeat, UINT flags) {
  switch (virtualKey) {
    case VK_ADD:
    case VK_OEM_PLUS:
      SetValue(GetValue() + GetStep(), 0);
      break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
      SetValue(GetValue() - GetStep(), 0);
      break;
    case VK_OEM_6:
      SetValue(GetValue() + GetLargeStep(), 0);
      break;
    case VK_OEM_4:
      SetValue(GetValue() - GetLargeStep(), 0);
      break;
    case VK_RETURN:
    case VK_F2:
      EditValue();
      return 1;
    case VK_ESCAPE:
      if (!m_bTracking) break;
      EndTracking();
      return 1;
    default:
      break;
  }
  return CTVControl::OnKeyDown(virtualKey, repeat, flags);
}

// ---- value text and entry ----

CString CTVHorizGradient::FormatValue(double) {
  CString text;
  text.Format("%3.1lf", GetValue());
  return text;
}

RECT CTVHorizGradient::EditRect() const {
  return RECT{m_rect.left, m_rect.top - 2, m_rect.right, m_rect.bottom + 2};
}

BOOL CTVHorizGradient::EditInPlace(CProperty* property) {
  if (m_bTracking || m_pSite == nullptr) return FALSE;
  const RECT rect = EditRect();
  BOOL changed = FALSE;
  const BOOL entered = m_pSite->EditPropertyInPlace(property, &rect, &changed);
  return entered ? TRUE : FALSE;
}

BOOL CTVHorizGradient::EditValue() {
  if (m_bTracking) return FALSE;
  double low = 0.0, high = 0.0;
  if (m_nMode == 0) {
    low = m_dDisplayLow;
    high = m_dDisplayHigh;
  } else {
    low = m_dDisplayLowOther;
    high = m_dDisplayHighOther;
  }
  CPropInt property(RoundHalfAway(NormalToDisplay(GetValue())), RoundHalfAway(low), RoundHalfAway(high));
  if (!EditInPlace(&property)) return FALSE;
  SetValue(DisplayToNormal(property.m_value), 0);
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
  return TRUE;
}
