#include "app/controls/zoomfader.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/capture.h"
#include "platform/ui/gdi.h"

namespace {

constexpr int kThumb = 8;  // thumb length in pixels along the travel

void RegisterFaderClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = CZoomFader::kClassName;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

BEGIN_MESSAGE_MAP(CZoomFader, CWnd)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_CANCELMODE()
END_MESSAGE_MAP()

CZoomFader::CZoomFader(float minimum, float maximum, float initial, float reset, BOOL logarithmic, Orientation orientation)
    : m_fValue(initial),
      m_fMin(std::min(minimum, maximum)),
      m_fMax(std::max(minimum, maximum)),
      m_fReset(reset),
      // a logarithmic scale needs a positive range
      m_bLog(logarithmic && std::min(minimum, maximum) > 0.0f),
      m_nOrientation(orientation) {
  m_fValue = Clamp(initial);
}

BOOL CZoomFader::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style) {
  RegisterFaderClass();
  return CWnd::Create(kClassName, "", style | WS_CHILD, rect, parent, id);
}

float CZoomFader::Clamp(float value) const {
  if (std::isnan(value)) return m_fMin;
  return std::clamp(value, m_fMin, m_fMax);
}

double CZoomFader::Fraction(float value) const {
  if (m_fMax <= m_fMin) return 0.0;
  if (m_bLog) return std::log(static_cast<double>(value) / m_fMin) / std::log(static_cast<double>(m_fMax) / m_fMin);
  return (static_cast<double>(value) - m_fMin) / (static_cast<double>(m_fMax) - m_fMin);
}

void CZoomFader::Travel(int* start, int* length) const {
  CRect r;
  GetClientRect(&r);
  const int extent = m_nOrientation == kHorizontal ? r.Width() : r.Height();
  *start = kThumb / 2;
  *length = std::max(1, extent - kThumb);
}

float CZoomFader::ValueAt(CPoint point) const {
  int start = 0;
  int length = 1;
  Travel(&start, &length);
  // vertical faders rise towards the top
  const int along = m_nOrientation == kHorizontal ? point.x - start : length - (point.y - start);
  const double f = std::clamp(static_cast<double>(along) / length, 0.0, 1.0);
  const double v = m_bLog ? m_fMin * std::pow(static_cast<double>(m_fMax) / m_fMin, f) : m_fMin + f * (static_cast<double>(m_fMax) - m_fMin);
  return Clamp(static_cast<float>(v));
}

void CZoomFader::Notify(UINT code, BOOL post) {
  CWnd* parent = GetParent();
  if (parent == nullptr || parent->m_hWnd == nullptr) return;
  const WPARAM wp = MAKEWPARAM(GetDlgCtrlID(), code);
  if (post) {
    parent->PostMessage(WM_COMMAND, wp, reinterpret_cast<LPARAM>(m_hWnd));
  } else {
    parent->SendMessage(WM_COMMAND, wp, reinterpret_cast<LPARAM>(m_hWnd));
  }
}

void CZoomFader::SetPos(float value, BOOL notify) {
  m_fValue = Clamp(value);
  if (m_hWnd != nullptr) Invalidate();
  if (notify && m_hWnd != nullptr) Notify(kNotifyChanged, FALSE);
}

void CZoomFader::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  int start = 0;
  int length = 1;
  Travel(&start, &length);
  const int at = start + static_cast<int>(std::lround(Fraction(m_fValue) * length));
  CRect groove = r;
  CRect thumb = r;
  if (m_nOrientation == kHorizontal) {
    groove.DeflateRect(start, r.Height() / 2 - 1);
    thumb.left = at - kThumb / 2;
    thumb.right = thumb.left + kThumb;
  } else {
    groove.DeflateRect(r.Width() / 2 - 1, start);
    thumb.top = r.bottom - at - kThumb / 2;
    thumb.bottom = thumb.top + kThumb;
  }
  dc.Draw3dRect(&groove, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  dc.FillSolidRect(&thumb, GetSysColor(COLOR_BTNFACE));
  dc.Draw3dRect(&thumb, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

void CZoomFader::OnLButtonDown(UINT, CPoint point) {
  SetCapture();
  m_bDragging = TRUE;
  Notify(kNotifyDragBegin, TRUE);
  m_fValue = ValueAt(point);
  Invalidate();
  Notify(kNotifyChanged, TRUE);
}

void CZoomFader::OnMouseMove(UINT, CPoint point) {
  if (!m_bDragging) return;
  const float value = ValueAt(point);
  if (value == m_fValue) return;
  m_fValue = value;
  Invalidate();
  Notify(kNotifyChanged, TRUE);
}

void CZoomFader::OnLButtonUp(UINT, CPoint) { EndDrag(); }

void CZoomFader::OnCancelMode() { EndDrag(); }

void CZoomFader::EndDrag() {
  if (!m_bDragging) return;
  m_bDragging = FALSE;
  if (GetCapture() == this) ReleaseCapture();
  Notify(kNotifyDragEnd, TRUE);
}
