// Button, LED, meter, text, image and the cluster's look.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/seq.h"
#include "core/track.h"
#include "panels/clusters/sharedbitmap.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/controls/kinds.h"
#include "panels/controls/panelgdi.h"
#include "panels/controls/stock.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"

namespace {

bool IsOff(const CWidgetCtl& c, std::int32_t value) { return !c.IsEnabled() || value == c.GetLow(); }

// The outline in the DC's pen around a filled rectangle.
void OutlinedFill(HDC dc, const RECT& r, COLORREF fill) {
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ old = SelectObject(dc, brush);
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, old);
  DeleteObject(brush);
}

void FrameOutline(CWidgetCtl& c, HDC dc, int dx, int dy, int dw, int dh, const RECT* extra) {
  c.ClipToFrame(dc, dx, dy, dw, dh);
  const RECT f = c.GetFrame();
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, f.left + dx, f.top + dy, f.right + dx + dw, f.bottom + dy + dh);
  if (extra) Rectangle(dc, extra->left + dx, extra->top + dy, extra->right + dx + dw, extra->bottom + dy + dh);
  SelectObject(dc, old);
}

}  // namespace

// Button.

CWButton::CWButton(CWidget* owner) : CWidgetCtl(owner) {
  m_showValue = 0;
  m_foreColor = panelgdi::ButtonHighlight();
  m_backColor = panelgdi::ButtonFace();
  SetBackBitmap(PanelStock().buttonBack);
  SetForeBitmap(PanelStock().buttonFore);
}

CSharedBitmap CWButton::GetDefaultForeBitmap() const { return PanelStock().buttonFore; }
CSharedBitmap CWButton::GetDefaultBackBitmap() const { return PanelStock().buttonBack; }

void CWButton::DrawBody(HDC dc) {
  RECT b = m_body;
  const bool off = IsOff(*this, Value());
  const bool big = b.right - b.left > 2 && b.bottom - b.top > 2;
  const CSharedBitmap& picture = off ? *m_pBack : *m_pFore;
  if (ShowsPictures() && big && (off ? HasBackBitmap() : HasForeBitmap())) {
    picture.DrawTransparent(dc, b.left + 1, b.top + 1, b.right - b.left - 2, b.bottom - b.top - 2, RGB(255, 255, 255));
    return;
  }
  if (off) {
    OutlinedFill(dc, b, m_backColor);
    b = RECT{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
    panelgdi::Frame3d(dc, b, true);
    b = RECT{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
    panelgdi::CheckerFill(dc, RECT{b.left, b.top, b.right + 1, b.top + 3}, m_backColor, panelgdi::ButtonHighlight());
    panelgdi::CheckerFill(dc, RECT{b.left, b.bottom - 2, b.right + 1, b.bottom + 1}, m_backColor,
                          panelgdi::ButtonShadow());
  } else {
    OutlinedFill(dc, b, m_foreColor);
    panelgdi::Frame3d(dc, RECT{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, false);
  }
}

void CWButton::DrawOutline(HDC dc, int dx, int dy, int dw, int dh) { FrameOutline(*this, dc, dx, dy, dw, dh, &m_body); }

void CWButton::OnButtonDown(HWND, int, int, int, int keys) {
  if (m_pOwner == nullptr || m_pOwner->GetOwner() == nullptr) return;
  const std::int32_t v = Value();
  if (keys & 4)
    m_pOwner->SetValue(v == m_low ? m_high : m_low, 1, m_pOwner, 0);
  else
    m_pOwner->SetValue(v == RangeLow() ? RangeHigh() : RangeLow(), 1, m_pOwner, 1);
}

void CWButton::OnButtonUp(HWND, int, int, int keys) {
  if (m_pOwner == nullptr || m_pOwner->GetOwner() == nullptr || !m_springBack) return;
  m_pOwner->SetValue(m_restValue, 1, (keys & 4) ? nullptr : m_pOwner, 0);
}

// LED.

CWLed::CWLed(CWidget* owner) : CWidgetCtl(owner) {
  m_keepSquare = 1;
  m_showName = 0;
  m_showValue = 0;
  m_foreColor = RGB(255, 0, 0);
  m_backColor = RGB(64, 64, 64);
}

void CWLed::DrawBody(HDC dc) {
  DrawBackground(dc, m_body);
  const bool off = IsOff(*this, Value());
  const int x = m_body.left, y = m_body.top;
  int d = m_body.right - m_body.left;
  if (ShowsPictures() && (off ? HasBackBitmap() : HasForeBitmap()) && d > 2 && m_body.bottom - m_body.top > 2) {
    (off ? *m_pBack : *m_pFore)
        .DrawTransparent(dc, x + 1, y + 1, d - 2, m_body.bottom - m_body.top - 2, RGB(255, 255, 255));
    return;
  }
  HPEN shadow = CreatePen(PS_SOLID, 1, panelgdi::ButtonShadow());
  HPEN light = CreatePen(PS_SOLID, 1, panelgdi::ButtonHighlight());
  HGDIOBJ oldPen = SelectObject(dc, shadow);
  Arc(dc, x, y, x + d, y + d, x + d, y, x, y + d);
  SelectObject(dc, light);
  Arc(dc, x, y, x + d, y + d, x, y + d, x + d, y);
  d -= 1;
  HBRUSH lens = CreateSolidBrush(off ? m_backColor : m_foreColor);
  HGDIOBJ oldBrush = SelectObject(dc, lens);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  Ellipse(dc, x, y, x + d, y + d);
  if (d > 12) {
    const int r = d * 5 / 8;
    SelectObject(dc, light);
    Arc(dc, x + 3, y + 3, x + r - 3, y + r - 3, x + 5, y, x, y + 4);
  } else {
    SetPixel(dc, x + 2, y + 3, RGB(255, 255, 255));
    SetPixel(dc, x + 3, y + 2, RGB(255, 255, 255));
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(lens);
  DeleteObject(shadow);
  DeleteObject(light);
}

void CWLed::DrawOutline(HDC dc, int dx, int dy, int dw, int dh) {
  FrameOutline(*this, dc, dx, dy, dw, dh, nullptr);
  const int d = m_body.right - m_body.left + dw - 1;
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Ellipse(dc, m_body.left + dx + 1, m_body.top + dy + 1, m_body.left + dx + 1 + d, m_body.top + dy + 1 + d);
  SelectObject(dc, old);
}

// Meter.

CWMeter::CWMeter(CWidget* owner) : CWidgetCtl(owner) {
  m_foreColor = RGB(0, 255, 0);
  m_backColor = RGB(0, 0, 0);
}

RECT CWMeter::LitRect(std::int32_t v) const {
  const RECT& b = m_body;
  const int w = b.right - b.left, h = b.bottom - b.top;
  const int r = m_high == m_low ? 1 : m_high - m_low;
  if (w > h) return RECT{b.left + 1, b.top, b.left + MulDiv(w - 1, v - m_low, r), b.bottom};
  return RECT{b.left + 1, b.bottom - MulDiv(h - 1, v - m_low, r), b.right, b.bottom};
}

void CWMeter::DrawBody(HDC dc) {
  const RECT& b = m_body;
  const bool horizontal = b.right - b.left > b.bottom - b.top;
  const RECT lit = LitRect(Value());
  const RECT unlit = horizontal ? RECT{lit.right, b.top, b.right - 1, b.bottom} : RECT{b.left + 1, b.top, b.right, lit.top};
  const RECT whole{b.left, b.top, b.right - 1, b.bottom - 1};
  if (ShowsPictures() && HasForeBitmap())
    m_pFore->StretchDraw(dc, whole, lit);
  else if (lit.right > lit.left && lit.bottom > lit.top)
    panelgdi::FillSolid(dc, lit, m_foreColor);
  if (ShowsPictures() && HasBackBitmap())
    m_pBack->StretchDraw(dc, whole, unlit);
  else if (unlit.right > unlit.left && unlit.bottom > unlit.top)
    panelgdi::FillSolid(dc, unlit, m_backColor);
  MoveToEx(dc, b.left, b.bottom - 1, nullptr);
  LineTo(dc, b.left, b.top);
  LineTo(dc, b.right - 1, b.top);
  LineTo(dc, b.right - 1, b.bottom - 1);
  LineTo(dc, b.left, b.bottom - 1);
}

void CWMeter::DrawOutline(HDC dc, int dx, int dy, int dw, int dh) {
  const RECT body{m_body.left, m_body.top, m_body.right - 1, m_body.bottom - 1};
  FrameOutline(*this, dc, dx, dy, dw, dh, &body);
  const RECT lit = LitRect(Value());
  if (m_body.right - m_body.left > m_body.bottom - m_body.top) {
    MoveToEx(dc, lit.right + dx, m_body.top + dy, nullptr);
    LineTo(dc, lit.right + dx, m_body.bottom + dy + dh);
  } else {
    MoveToEx(dc, m_body.left + dx, lit.top + dy, nullptr);
    LineTo(dc, m_body.right + dx + dw, lit.top + dy);
  }
}

// Text.

CWText::CWText(CWidget* owner) : CWidgetCtl(owner) {
  m_nameFont = panelgdi::DefaultValueFont();
  m_foreColor = panelgdi::ButtonText();
  m_backColor = panelgdi::ButtonText();
}

void CWText::Layout(int x, int y, int cx, int cy) {
  m_frame = RECT{x, y, x + cx, y + cy};
  m_inner = m_showBorder ? RECT{x + 1, y + 1, x + cx - 1, y + cy - 1} : m_frame;
  m_body = m_inner;
  m_valueBand = RECT{m_inner.left, m_inner.top, m_inner.right, 0};
  m_nameBand = RECT{m_inner.right, m_inner.top, m_inner.right, 0};
}

std::string FormatPanelTemplate(const char* text, std::int32_t value) {
  std::string out;
  bool used = false;
  for (const char* p = text; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    // Flags, width, then d or i.
    const char* q = p + 1;
    while (*q && std::strchr("-+ #0", *q)) ++q;
    while (*q >= '0' && *q <= '9') ++q;
    if (!used && (*q == 'd' || *q == 'i') && q - p < 16) {
      char format[24];
      std::snprintf(format, sizeof format, "%.*sd", static_cast<int>(q - p), p);
      char number[64];
      std::snprintf(number, sizeof number, format, value);
      out += number;
      used = true;
      p = q + 1;
      continue;
    }
    out += *p++;
  }
  return out;
}

std::string CWText::ShownText() const {
  const char* caption = m_pCaption ? m_pCaption : "";
  std::string text;
  CDependent* link = m_pOwner ? m_pOwner->GetLinkNode() : nullptr;
  if (link)
    text = *caption ? FormatPanelTemplate(caption, link->GetValue()) : std::to_string(link->GetValue());
  else
    text = caption;
  if (text.size() > 255) text.resize(255);
  if (m_pOwner && m_pOwner->GetOwner()) {
    const int n = m_pOwner->GetTrackNumber();
    CSeq* seq = m_pOwner->GetOwner()->GetSeq();
    CTrack* track = n >= 1 && seq ? seq->GetTrack(n - 1) : nullptr;
    const std::string mark = "$TrackName$";
    const std::size_t at = text.find(mark);
    if (track && at != std::string::npos) {
      text.replace(at, mark.size(), track->GetName());
      if (text.size() > 255) text.resize(255);
    }
  }
  return text;
}

void CWText::DrawBody(HDC dc) {
  DrawBackground(dc, m_body);
  if (!IsShown() || m_pCaption == nullptr) return;
  const std::string text = ShownText();
  HGDIOBJ oldFont = SelectObject(dc, GetNameFont());
  SetTextColor(dc, !m_enabled ? panelgdi::ButtonText() : (Value() == m_low ? m_backColor : m_foreColor));
  SetBkMode(dc, TRANSPARENT);
  SIZE size{0, 0};
  GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  RECT r = m_body;
  if (r.right - r.left < size.cx)
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_TOP | DT_WORDBREAK);
  else
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_TOP | DT_SINGLELINE);
  SelectObject(dc, oldFont);
}

void CWText::DrawOutline(HDC dc, int dx, int dy, int dw, int dh) { FrameOutline(*this, dc, dx, dy, dw, dh, nullptr); }

// Image.

CWImage::CWImage(CWidget* owner) : CWidgetCtl(owner) {}

void CWImage::Layout(int x, int y, int cx, int cy) {
  m_frame = m_inner = m_body = RECT{x, y, x + cx, y + cy};
  m_valueBand = RECT{x, y, x + cx, 0};
  m_nameBand = RECT{x + cx, y, x + cx, 0};
}

void CWImage::DrawBody(HDC dc) {
  if (!IsShown()) return;
  const int w = m_body.right - m_body.left, h = m_body.bottom - m_body.top;
  if (HasForeBitmap() && w >= 1 && h >= 1) {
    m_pFore->Draw(dc, m_body.left, m_body.top, w, h);
  } else if (HasBackBitmap()) {
    m_pBack->Draw(dc, m_body.left, m_body.top, w, h);
  } else {
    panelgdi::Frame3d(dc, m_frame, true);
    DrawBackground(dc, RECT{m_frame.left + 1, m_frame.top + 1, m_frame.right - 1, m_frame.bottom - 1});
  }
}

// The cluster's look.

CWClusterCtl::CWClusterCtl(CWidget* owner) : CWidgetCtl(owner) {
  m_showBorder = 1;
  m_showValue = 0;
  if ((owner == nullptr || owner->GetParentWidget() == nullptr) && PanelStock().wallpaper.IsLoaded())
    SetBackBitmap(PanelStock().wallpaper);
}

CSharedBitmap CWClusterCtl::GetDefaultBackBitmap() const { return PanelStock().wallpaper; }

void CWClusterCtl::Layout(int x, int y, int cx, int cy) {
  CPanel* panel = m_pOwner ? m_pOwner->GetOwner() : nullptr;
  if (panel && panel->GetRoot() == m_pOwner) {
    cx += x;
    cy += y;
    x = y = 0;
  }
  m_frame = RECT{x, y, x + cx, y + cy};
  const int h = ShowsName() ? panelgdi::TextHeight(GetNameFont()) : 0;
  m_nameBand = RECT{x + 1, y + 1, x + cx - 1, y + 1 + h};
  m_valueBand = RECT{x + 1, y + 1, x + cx - 1, y + 1};
  m_inner = m_body = RECT{x + 1, y + 1 + h, x + cx - 1, y + cy - 1 - h};
}

void CWClusterCtl::DrawBackground(HDC dc, const RECT& rect) {
  if (!ShowsPictures()) {
    panelgdi::FillSolid(dc, rect, m_backColor);
    return;
  }
  if (HasBackBitmap()) {
    if (!m_pBack->IsLoaded()) {
      panelgdi::FillSolid(dc, rect, panelgdi::ButtonFace());
      return;
    }
    m_pBack->Tile(dc, rect, std::min(m_frame.left, rect.left), std::min(m_frame.top, rect.top), m_backColor);
    return;
  }
  CWidget* parent = m_pOwner ? m_pOwner->GetParentWidget() : nullptr;
  if (parent && parent->GetControl())
    parent->GetControl()->DrawBackground(dc, rect);
  else
    panelgdi::FillSolid(dc, rect, m_backColor);
}

void CWClusterCtl::Paint(HDC dc, const RECT* clip) {
  if (!IsShown()) return;
  if (OutsideClip(clip)) return;
  if (m_shadow) {
    const RECT below{m_frame.left + 5, m_frame.bottom, m_frame.right + 5, m_frame.bottom + 5};
    const RECT right{m_frame.right, m_frame.top + 5, m_frame.right + 5, m_frame.bottom + 1};
    panelgdi::PatternFill(dc, below, 0x55, 0xAA, panelgdi::kDestAndNotPattern);
    panelgdi::PatternFill(dc, right, 0x55, 0xAA, panelgdi::kDestAndNotPattern);
  }
  DrawBorderAndBackground(dc);
  DrawName(dc);
}
