// The slider and the knob: value mapping, hover preview, click and drag, spring-back.
#include <algorithm>
#include <cmath>

#include "panels/clusters/sharedbitmap.h"
#include "panels/controls/factory.h"
#include "panels/controls/kinds.h"
#include "panels/controls/panelgdi.h"
#include "panels/controls/stock.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "platform/ui/wndapi.h"

namespace {

// Applies a value from the mouse: with Shift to this widget only, else to its linked group.
void ApplyValue(CWidget* widget, std::int32_t value, int keys, int force) {
  if (keys & 4)
    widget->SetValue(value, 1, widget, 0);
  else
    widget->SetValue(value, 1, widget, force);
}

// Draws the value caption for a value on a DC of the panel window.
void ShowCaption(CWidgetCtl* control, std::int32_t value) {
  CPanel* panel = control->GetOwner() ? control->GetOwner()->GetOwner() : nullptr;
  if (panel == nullptr || panel->GetWindowHandle() == nullptr) return;
  HDC dc = GetDC(panel->GetWindowHandle());
  POINT origin = panel->GetScrollOrigin();
  SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
  control->DrawValueText(dc, value);
  ReleaseDC(panel->GetWindowHandle(), dc);
}

// A click while hovering: the previewed value (Shift: this widget, when it differs).
void ApplyPreview(CWidget* widget, std::int32_t preview, int keys) {
  if (keys & 4) {
    if (preview != widget->GetValue()) widget->SetValue(preview, 1, widget, 0);
  } else {
    widget->SetValue(preview, 1, widget, 1);
  }
}

// The release of a spring-back control.
void ApplyRest(CWidget* widget, std::int32_t rest, int keys) {
  if (keys & 4)
    widget->SetValue(rest, 1, nullptr, 0);
  else
    widget->SetValue(rest, 1, widget, 0);
}

std::int32_t StepToward(std::int32_t value, std::int32_t end) {
  if (value == end) return value;
  return value < end ? value + 1 : value - 1;
}

std::int32_t Between(std::int32_t v, std::int32_t a, std::int32_t b) {
  return std::clamp(v, std::min(a, b), std::max(a, b));
}

}  // namespace

CWSlider::CWSlider(CWidget* owner) : CWidgetCtl(owner) {
  m_foreColor = RGB(0, 128, 0);
  m_backColor = panelgdi::ButtonFace();
  CWidgetCtl::SetForeBitmap(PanelStock().slider);
}

CWSlider::~CWSlider() {
  if (m_thumbImage) DeleteObject(m_thumbImage);
}

CSharedBitmap CWSlider::GetDefaultForeBitmap() const { return PanelStock().slider; }

void CWSlider::SetForeBitmap(const CSharedBitmap& bitmap) {
  CWidgetCtl::SetForeBitmap(bitmap);
  Layout(m_frame.left, m_frame.top, m_frame.right - m_frame.left, m_frame.bottom - m_frame.top);
}

void CWSlider::ResolveBitmaps() {
  CWidgetCtl::ResolveBitmaps();
  Layout(m_frame.left, m_frame.top, m_frame.right - m_frame.left, m_frame.bottom - m_frame.top);
}

bool CWSlider::UsesPicture() const { return ShowsPictures() && HasForeBitmap(); }

void CWSlider::Layout(int x, int y, int cx, int cy) {
  CWidgetCtl::Layout(x, y, cx, cy);
  const int bw = m_body.right - m_body.left, bh = m_body.bottom - m_body.top;
  const bool horizontal = IsHorizontal();
  if (UsesPicture() && m_pFore->GetWidth() > 0 && m_pFore->GetHeight() > 0) {
    if (horizontal)
      m_thumbSize = std::min(m_pFore->GetWidth() * bh / m_pFore->GetHeight(), bw - 1);
    else
      m_thumbSize = std::min(m_pFore->GetHeight() * bw / m_pFore->GetWidth(), bh - 1);
  } else {
    m_thumbSize = std::min(13, (horizontal ? bw : bh) - 1);
  }
  if (m_pOwner && m_pOwner->GetOwner()) BuildThumbImage(bw, bh);
}

void CWSlider::BuildThumbImage(int w, int h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  const int t = std::max(m_thumbSize, 1);
  const bool horizontal = IsHorizontal();
  if (m_thumbImage) DeleteObject(m_thumbImage);
  const int W = horizontal ? t : w, H = horizontal ? h : t;
  HDC screen = GetDC(nullptr);
  m_thumbImage = CreateCompatibleBitmap(screen, W, H);
  ReleaseDC(nullptr, screen);
  const int bodyH = m_body.bottom - m_body.top, bodyW = m_body.right - m_body.left;
  if (horizontal) {
    m_track.left = m_body.left + (m_thumbSize + 2) / 2;
    m_track.right = m_body.right - (m_thumbSize + 2) / 2;
    m_track.top = m_body.top + (bodyH - 3) / 2 + 1;
    m_track.bottom = m_track.top + 4;
  } else {
    m_track.top = m_body.top + (m_thumbSize + 2) / 2;
    m_track.bottom = m_body.bottom - (m_thumbSize + 2) / 2;
    m_track.left = m_body.left + (bodyW - 3) / 2 + 1;
    m_track.right = m_track.left + 4;
  }
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, m_thumbImage);
  panelgdi::FillSolid(mem, RECT{0, 0, W, H}, RGB(0, 0, 0));
  panelgdi::FillSolid(mem, RECT{1, 1, W - 1, H - 1}, m_backColor);
  panelgdi::Frame3d(mem, RECT{1, 1, W - 1, H - 1}, true);
  const int l = 2, tp = 2, r = W - 2, b = H - 2;
  if (horizontal) {
    panelgdi::CheckerFill(mem, RECT{l, tp, l + 3, b + 1}, m_backColor, panelgdi::ButtonHighlight());
    panelgdi::CheckerFill(mem, RECT{r - 2, tp, r + 1, b + 1}, m_backColor, panelgdi::ButtonShadow());
  } else {
    panelgdi::CheckerFill(mem, RECT{l, tp, r + 1, tp + 3}, m_backColor, panelgdi::ButtonHighlight());
    panelgdi::CheckerFill(mem, RECT{l, b - 2, r + 1, b + 1}, m_backColor, panelgdi::ButtonShadow());
  }
  const int c = t / 2;
  const int m = std::max((horizontal ? H : W) / 8, 2);
  auto line = [&](int at, COLORREF colour) {
    if (horizontal)
      panelgdi::FillSolid(mem, RECT{at, m, at + 1, H - m}, colour);
    else
      panelgdi::FillSolid(mem, RECT{m, at, W - m, at + 1}, colour);
  };
  line(c - 1, panelgdi::ButtonShadow());
  line(c + 1, panelgdi::ButtonHighlight());
  line(c, m_foreColor);
  SelectObject(mem, old);
  DeleteDC(mem);
}

int CWSlider::ValueToPos(std::int32_t v) const {
  const int r = m_high - m_low == 0 ? 1 : m_high - m_low;
  if (IsHorizontal()) return m_track.left + MulDiv(v - m_low, m_track.right - m_track.left, r);
  return m_track.bottom - MulDiv(v - m_low, m_track.bottom - m_track.top, r);
}

std::int32_t CWSlider::PosToValue(int p) const {
  const int r = m_high - m_low;
  if (IsHorizontal()) {
    const int w = m_track.right - m_track.left;
    return w > 0 ? m_low + MulDiv(p - m_track.left, r, w) : m_low;
  }
  const int h = m_track.bottom - m_track.top;
  return h > 0 ? m_low + MulDiv(m_track.bottom - p, r, h) : m_low;
}

RECT CWSlider::ThumbRect(std::int32_t value) const {
  std::int32_t v = Between(value, m_low, m_high);
  if (!m_enabled) v = m_low;
  const int p = ValueToPos(v), t = m_thumbSize;
  const bool picture = UsesPicture() && m_body.right - m_body.left >= 3 && m_body.bottom - m_body.top >= 3;
  if (IsHorizontal()) {
    if (picture) return RECT{p - t / 2 + 1, m_body.top + 1, p - t / 2 + 1 + t - 2, m_body.bottom - 1};
    return RECT{p - t / 2, m_body.top, p - t / 2 + t, m_body.bottom};
  }
  if (picture) return RECT{m_body.left + 1, p - t / 2 + 1, m_body.right - 1, p - t / 2 + 1 + t - 2};
  return RECT{m_body.left, p - t / 2, m_body.right, p - t / 2 + t};
}

void CWSlider::DrawTrack(HDC dc) {
  DrawBackground(dc, m_body);
  if (ShowsPictures() && HasBackBitmap() && m_body.right - m_body.left > 2 && m_body.bottom - m_body.top > 2) {
    m_pBack->DrawTransparent(dc, m_body.left + 1, m_body.top + 1, m_body.right - m_body.left - 2,
                             m_body.bottom - m_body.top - 2, RGB(255, 255, 255));
  } else {
    panelgdi::FillSolid(dc, m_track, RGB(0, 0, 0));
  }
}

void CWSlider::DrawThumb(HDC dc, std::int32_t value) {
  const RECT r = ThumbRect(value);
  if (UsesPicture() && m_body.right - m_body.left >= 3 && m_body.bottom - m_body.top >= 3) {
    m_pFore->DrawTransparent(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, RGB(255, 255, 255));
    return;
  }
  if (m_thumbImage == nullptr) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, m_thumbImage);
  BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

void CWSlider::DrawBody(HDC dc) {
  DrawTrack(dc);
  DrawThumb(dc, Value());
  DrawValue(dc);
}

void CWSlider::OnValueChanged(HDC dc, std::int32_t oldValue) {
  const std::int32_t now = Value();
  if (oldValue == now) return;
  const int saved = SaveDC(dc);
  ExcludeFront(dc);
  DrawValueText(dc, now);
  if (ValueToPos(oldValue) != ValueToPos(now)) {
    const int w = m_body.right - m_body.left, h = m_body.bottom - m_body.top;
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(w, 1), std::max(h, 1));
    HGDIOBJ old = SelectObject(mem, bitmap);
    SetViewportOrgEx(mem, -m_body.left, -m_body.top, nullptr);
    DrawTrack(mem);
    DrawThumb(mem, now);
    SetViewportOrgEx(mem, 0, 0, nullptr);
    const RECT a = ThumbRect(oldValue), b = ThumbRect(now);
    auto copy = [&](const RECT& r) {
      BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, r.left - m_body.left, r.top - m_body.top,
             SRCCOPY);
    };
    RECT both;
    if (IntersectRect(&both, &a, &b)) {
      RECT u;
      UnionRect(&u, &a, &b);
      copy(u);
    } else {
      copy(a);
      copy(b);
    }
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
  }
  RestoreDC(dc, saved);
}

bool CWSlider::ValueFromPointer(int x, int y, bool dragging, std::int32_t* value) {
  CPanel* panel = m_pOwner->GetOwner();
  const bool horizontal = IsHorizontal();
  int p = horizontal ? x : y;
  if (!dragging && panelgdi::CaptureWidget(panel) == nullptr) {
    panelgdi::BeginCapture(m_pOwner, panel->GetWindowHandle());
    m_lastPos = p;
    *value = std::clamp(PosToValue(p), RangeLow(), RangeHigh());
    return true;
  }
  if (m_lastPos != kNoPos) {
    const int forward = horizontal ? 1 : -1;
    const bool ahead = p == m_lastPos + forward, behind = p == m_lastPos - forward;
    if (ahead || behind) {
      const std::int32_t current = Value();
      const std::int32_t w = StepToward(current, ahead ? m_high : m_low);
      if (w == current) return false;
      if (ValueToPos(w) == m_lastPos) {
        if (horizontal)
          panelgdi::SetPointer(panel, m_lastPos, y);
        else
          panelgdi::SetPointer(panel, x, m_lastPos);
        *value = w;
        return true;
      }
    }
  }
  if (dragging) {
    if (horizontal)
      p = std::clamp(p, static_cast<int>(m_track.left), static_cast<int>(m_track.right));
    else
      p = std::clamp(p, static_cast<int>(m_track.top), static_cast<int>(m_track.bottom));
  }
  if (p == m_lastPos) return false;
  m_lastPos = p;
  *value = std::clamp(PosToValue(p), RangeLow(), RangeHigh());
  return true;
}

void CWSlider::OnMouseMove(HWND window, int x, int y, int keys, bool first) {
  if (m_pOwner == nullptr || m_pOwner->GetOwner() == nullptr) return;
  CPanel* panel = m_pOwner->GetOwner();
  CWidget* holder = panelgdi::CaptureWidget(panel);
  if (holder == m_pOwner && (keys & 1)) {
    std::int32_t v;
    if (!ValueFromPointer(x, y, true, &v)) return;
    if (v == Value() && !first) return;
    ApplyValue(m_pOwner, v, keys, first ? 1 : 0);
    return;
  }
  if (keys & 1) return;
  if (HitBody(x, y)) {
    std::int32_t v;
    if (!ValueFromPointer(x, y, false, &v)) return;
    if (panelgdi::CaptureWidget(panel) == m_pOwner) m_preview = v;
    ShowCaption(this, v);
  } else if (holder) {
    EndHover(window);
  }
}

void CWSlider::OnButtonDown(HWND window, int, int x, int y, int keys) {
  if (m_pOwner == nullptr || m_pOwner->GetOwner() == nullptr) return;
  if (panelgdi::CaptureWidget(m_pOwner->GetOwner()) == m_pOwner) {
    ApplyPreview(m_pOwner, m_preview, keys);
    return;
  }
  panelgdi::BeginCapture(m_pOwner, window);
  m_lastPos = kNoPos;
  OnMouseMove(window, x, y, 1, true);
}

void CWSlider::OnButtonUp(HWND, int x, int y, int keys) {
  if (m_pOwner == nullptr || panelgdi::CaptureWidget(m_pOwner->GetOwner()) == nullptr) return;
  panelgdi::EndCapture(m_pOwner);
  m_lastPos = kNoPos;
  if (m_springBack) ApplyRest(m_pOwner, m_restValue, keys);
  if (HitBody(x, y)) {
    if (IsHorizontal())
      panelgdi::SetPointer(m_pOwner->GetOwner(), x, m_track.bottom - 1);
    else
      panelgdi::SetPointer(m_pOwner->GetOwner(), m_track.right - 1, y);
  }
}

void CWSlider::EndHover(HWND) {
  if (m_pOwner == nullptr || panelgdi::CaptureWidget(m_pOwner->GetOwner()) != m_pOwner) return;
  panelgdi::EndCapture(m_pOwner);
  m_lastPos = kNoPos;
  ShowCaption(this, Value());
}

void CWSlider::DrawOutline(HDC dc, int dx, int dy, int dw, int dh) {
  CWidgetCtl::DrawOutline(dc, dx, dy, dw, dh);
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, m_track.left + dx, m_track.top + dy, m_track.right + dx + dw, m_track.bottom + dy + dh);
  const RECT t = ThumbRect(Value());
  Rectangle(dc, t.left + dx, t.top + dy, t.right + dx, t.bottom + dy);
  SelectObject(dc, old);
}

// The knob.

CWKnob::CWKnob(CWidget* owner) : CWidgetCtl(owner) {
  m_keepSquare = 1;
  m_foreColor = panelgdi::ButtonHighlight();
  m_backColor = panelgdi::ButtonFace();
  SetBackBitmap(PanelStock().knobFace);
  SetForeBitmap(PanelStock().knobPointer);
}

CSharedBitmap CWKnob::GetDefaultForeBitmap() const { return PanelStock().knobPointer; }
CSharedBitmap CWKnob::GetDefaultBackBitmap() const { return PanelStock().knobFace; }

int CWKnob::Diameter() const { return std::min(m_body.right - m_body.left, m_body.bottom - m_body.top); }

POINT CWKnob::Centre() const {
  return POINT{m_body.left + (m_body.right - m_body.left) / 2, m_body.top + (m_body.bottom - m_body.top) / 2};
}

POINT CWKnob::ValueToPoint(std::int32_t v, int cx, int cy) const {
  const int r = m_high - m_low == 0 ? 1 : m_high - m_low;
  const double angle = 2.36 + 4.71 * static_cast<double>(v - m_low) / r;
  int radius = Diameter() / 2;
  if (ShowsPictures() && HasForeBitmap()) radius = radius * 4 / 5;
  return POINT{cx + static_cast<int>(std::cos(angle) * (radius - 2)), cy + static_cast<int>(std::sin(angle) * (radius - 2))};
}

std::int32_t CWKnob::PointToValue(int x, int y) const {
  const POINT c = Centre();
  int dx = x - c.x, dy = y - c.y;
  if (dx == 0 && dy == 0) dx = dy = 1;
  double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 57.295827908797776;
  // The factor is a little above 180 / pi: straight down would land just past 90 degrees and
  // snap to the minimum; it belongs to the maximum.
  if (dx == 0 && dy > 0) a = 90;
  if (a > 45 && a <= 90)
    a = 45;
  else if (a > 90 && a < 135)
    a = 135;
  a -= 135;
  if (a < 0) a += 360;
  return m_low + static_cast<std::int32_t>(static_cast<double>(m_high - m_low) * a / 270);
}

void CWKnob::DrawFace(HDC dc) {
  const int d = Diameter();
  if (ShowsPictures() && HasBackBitmap() && d >= 3) {
    m_pBack->DrawTransparent(dc, m_body.left + 1, m_body.top + 1, d - 2, d - 2, RGB(255, 255, 255));
    return;
  }
  HBRUSH brush = CreateSolidBrush(m_backColor);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Ellipse(dc, m_body.left, m_body.top, m_body.left + d, m_body.top + d);
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HPEN shadow = CreatePen(PS_SOLID, 1, panelgdi::ButtonShadow());
  const int l = m_body.left + 1, t = m_body.top + 1, r = m_body.left + d - 1, b = m_body.top + d - 1;
  SelectObject(dc, white);
  Arc(dc, l, t, r, b, r, t, l, b);
  SelectObject(dc, shadow);
  Arc(dc, l, t, r, b, l, b, r, t);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(white);
  DeleteObject(shadow);
  DeleteObject(brush);
}

void CWKnob::DrawPointer(HDC dc, std::int32_t value, bool draw) {
  const std::int32_t v = Between(value, m_low, m_high);
  const POINT c = Centre();
  const POINT p = ValueToPoint(v, c.x, c.y);
  const bool picture = ShowsPictures() && HasForeBitmap();
  const int pw = m_pFore->GetWidth(), ph = m_pFore->GetHeight();
  if (draw) {
    if (picture) {
      m_pFore->DrawTransparent(dc, p.x - (pw + 1) / 2, p.y - (ph + 1) / 2, CSharedBitmap::kNaturalSize,
                               CSharedBitmap::kNaturalSize, RGB(255, 255, 255));
      return;
    }
    HPEN pen = CreatePen(PS_SOLID, 1, m_foreColor);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, p.x - 1, p.y, nullptr);
    LineTo(dc, c.x - 1, c.y);
    MoveToEx(dc, p.x, p.y - 1, nullptr);
    LineTo(dc, c.x, c.y - 1);
    MoveToEx(dc, p.x, p.y, nullptr);
    LineTo(dc, c.x, c.y);
    SelectObject(dc, old);
    DeleteObject(pen);
    return;
  }
  RECT r = picture ? RECT{p.x - (pw + 1) / 2, p.y - (ph + 1) / 2, p.x - (pw + 1) / 2 + pw, p.y - (ph + 1) / 2 + ph}
                   : RECT{std::min(p.x, c.x) - 1, std::min(p.y, c.y) - 1, std::max(p.x, c.x) + 2, std::max(p.y, c.y) + 2};
  const int saved = SaveDC(dc);
  POINT origin{0, 0};
  GetWindowOrgEx(dc, &origin);
  HRGN region = CreateRectRgn(r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y);
  SelectClipRgn(dc, region);
  DeleteObject(region);
  DrawFace(dc);
  RestoreDC(dc, saved);
}

void CWKnob::DrawBody(HDC dc) {
  DrawFace(dc);
  DrawPointer(dc, m_enabled ? Value() : RangeLow() + (RangeHigh() - RangeLow()) / 2, true);
}

void CWKnob::OnValueChanged(HDC dc, std::int32_t oldValue) {
  if (oldValue == Value()) return;
  const int saved = SaveDC(dc);
  ExcludeFront(dc);
  DrawValueText(dc, Value());
  DrawPointer(dc, oldValue, false);
  DrawPointer(dc, Value(), true);
  RestoreDC(dc, saved);
}

void CWKnob::OnMouseMove(HWND window, int x, int y, int keys, bool first) {
  if (m_pOwner == nullptr || m_pOwner->GetOwner() == nullptr) return;
  CPanel* panel = m_pOwner->GetOwner();
  CWidget* holder = panelgdi::CaptureWidget(panel);
  if (holder == m_pOwner && (keys & 1)) {
    const std::int32_t v = std::clamp(PointToValue(x, y), RangeLow(), RangeHigh());
    if (v == Value() && !first) return;
    ApplyValue(m_pOwner, v, keys, first ? 1 : 0);
    return;
  }
  if (keys & 1) return;
  if (HitBody(x, y)) {
    const std::int32_t v = std::clamp(PointToValue(x, y), RangeLow(), RangeHigh());
    if (holder == nullptr) panelgdi::BeginCapture(m_pOwner, window);
    m_preview = v;
    ShowCaption(this, v);
  } else if (holder) {
    EndHover(window);
  }
}

void CWKnob::OnButtonDown(HWND window, int, int x, int y, int keys) {
  if (m_pOwner == nullptr || m_pOwner->GetOwner() == nullptr) return;
  if (panelgdi::CaptureWidget(m_pOwner->GetOwner()) == m_pOwner) {
    ApplyPreview(m_pOwner, m_preview, keys);
    return;
  }
  panelgdi::BeginCapture(m_pOwner, window);
  OnMouseMove(window, x, y, 1, true);
}

void CWKnob::OnButtonUp(HWND, int, int, int keys) {
  if (m_pOwner == nullptr || panelgdi::CaptureWidget(m_pOwner->GetOwner()) != m_pOwner) return;
  panelgdi::EndCapture(m_pOwner);
  if (m_springBack) ApplyRest(m_pOwner, m_restValue, keys);
}

void CWKnob::EndHover(HWND) {
  if (m_pOwner == nullptr || panelgdi::CaptureWidget(m_pOwner->GetOwner()) != m_pOwner) return;
  panelgdi::EndCapture(m_pOwner);
  ShowCaption(this, Value());
}

void CWKnob::DrawOutline(HDC dc, int dx, int dy, int dw, int dh) {
  CWidgetCtl::DrawOutline(dc, dx, dy, dw, dh);
  const int w = m_frame.right - m_frame.left + dw;
  const int h = m_nameBand.top - m_valueBand.bottom + dh;
  const int d = std::min(w, h) - 1;
  const int cx = m_frame.left + dx + w / 2, cy = m_valueBand.bottom + dy + h / 2;
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Ellipse(dc, cx - d / 2, cy - d / 2, cx - d / 2 + d, cy - d / 2 + d);
  const POINT p = ValueToPoint(Value(), cx, cy);
  MoveToEx(dc, cx, cy, nullptr);
  LineTo(dc, p.x, p.y);
  SelectObject(dc, old);
}
