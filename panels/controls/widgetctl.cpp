// The control base: layout, captions, range, record share, pictures and the shared paint order.
#include "panels/library/widgetctl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "panels/clusters/sharedbitmap.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/controls/panelgdi.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "platform/ui/wndapi.h"

namespace {

std::int32_t Get32(const WidgetRecord& r, int at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | r.bytes[at + i];
  return static_cast<std::int32_t>(v);
}
void Set32(WidgetRecord& r, int at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) r.bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
}
// Panel coordinates as far as a layout can reach without its sums overflowing; a damaged record
// cannot place a control beyond them.
constexpr std::int32_t kCoordinateLimit = 1 << 24;
std::int32_t Coordinate(std::int32_t v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }
RECT GetRect(const WidgetRecord& r, int at) {
  return RECT{Coordinate(Get32(r, at)), Coordinate(Get32(r, at + 4)), Coordinate(Get32(r, at + 8)),
              Coordinate(Get32(r, at + 12))};
}
void SetRect(WidgetRecord& r, int at, const RECT& rect) {
  Set32(r, at, rect.left);
  Set32(r, at + 4, rect.top);
  Set32(r, at + 8, rect.right);
  Set32(r, at + 12, rect.bottom);
}

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text);
  char* copy = new (std::nothrow) char[n + 1];
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

CWidgetCtl::CWidgetCtl(CWidget* owner)
    : m_pOwner(owner),
      m_foreColor(panelgdi::ButtonFace()),
      m_backColor(panelgdi::ButtonFace()),
      m_nameColor(panelgdi::ButtonText()),
      m_valueColor(panelgdi::ButtonText()),
      m_pBack(new CSharedBitmap),
      m_pFore(new CSharedBitmap) {}

CWidgetCtl::~CWidgetCtl() {
  delete[] m_pCaption;
  delete m_pBack;
  delete m_pFore;
}

std::int32_t CWidgetCtl::Value() const { return m_pOwner ? m_pOwner->GetValue() : 0; }

CWidgetCtl* CWidgetCtl::Clone(CWidget* owner) {
  if (owner == nullptr || GetFactory() == nullptr) return nullptr;
  CWidgetCtl* copy = GetFactory()->CreateCtl(owner);
  if (copy) copy->CopyFrom(*this);
  return copy;
}

void CWidgetCtl::GetPosition(int* x, int* y) const {
  if (x) *x = m_frame.left;
  if (y) *y = m_frame.top;
}

void CWidgetCtl::GetSize(int* cx, int* cy) const {
  if (cx) *cx = m_frame.right - m_frame.left;
  if (cy) *cy = m_frame.bottom - m_frame.top;
}

void CWidgetCtl::Layout(int x, int y, int cx, int cy) {
  m_frame = RECT{x, y, x + cx, y + cy};
  m_inner = RECT{x + 1, y + 1, x + cx - 1, y + cy - 1};
  const int x1 = x + 1, y1 = y + 1, cx1 = cx - 2, cy1 = cy - 2;
  if (m_showValue) {
    const int h = panelgdi::TextHeight(GetValueFont());
    m_valueBand = RECT{x1, y1, x1 + cx1, y1 + h};
    if (m_valueBand.bottom > m_inner.bottom) m_valueBand.bottom = m_inner.bottom;
  } else {
    m_valueBand = RECT{x1, y1, x1 + cx1, y1};
  }
  if (ShowsName()) {
    const int h = panelgdi::TextHeight(GetNameFont());
    m_nameBand = RECT{x1, y1 + cy1 - h, x1 + cx1, y1 + cy1};
    if (m_nameBand.top < m_inner.top) m_nameBand.top = m_inner.top;
  } else {
    m_nameBand = RECT{x1, y1 + cy1, x1 + cx1, y1 + cy1};
  }
  m_body = RECT{x1, std::min(m_valueBand.bottom, m_nameBand.top), x1 + cx1,
                std::max(m_valueBand.bottom, m_nameBand.top)};
  if (m_keepSquare) {
    const int w = m_body.right - m_body.left, h = m_body.bottom - m_body.top;
    if (w > h) {
      m_body.left += (w - h) / 2;
      m_body.right -= (w - h) / 2;
    } else if (h > w) {
      m_body.top += (h - w) / 2;
      m_body.bottom -= (h - w) / 2;
    }
  }
}

CSharedBitmap CWidgetCtl::GetDefaultForeBitmap() const { return GetEmptyBitmap(); }
CSharedBitmap CWidgetCtl::GetDefaultBackBitmap() const { return GetEmptyBitmap(); }

void CWidgetCtl::SetCaption(const char* text) {
  delete[] m_pCaption;
  m_pCaption = CopyText(text);
}

void CWidgetCtl::GetCaption(char* out) const {
  if (out) std::strcpy(out, m_pCaption ? m_pCaption : "");
}

void CWidgetCtl::SetRange(std::int32_t low, std::int32_t high, std::int32_t restValue, int springBack) {
  m_low = low;
  m_high = high;
  m_restValue = restValue;
  m_springBack = springBack;
  if (m_pOwner && restValue >= RangeLow() && restValue <= RangeHigh()) m_pOwner->SetValue(restValue, 1, nullptr, 0);
}

void CWidgetCtl::GetRange(std::int32_t* low, std::int32_t* high, std::int32_t* restValue, int* springBack) const {
  if (low) *low = m_low;
  if (high) *high = m_high;
  if (restValue) *restValue = m_restValue;
  if (springBack) *springBack = m_springBack;
}

HFONT CWidgetCtl::SetNameFont(HFONT font) {
  HFONT old = m_nameFont;
  m_nameFont = font;
  return old;
}

HFONT CWidgetCtl::SetValueFont(HFONT font) {
  HFONT old = m_valueFont;
  m_valueFont = font;
  return old;
}

HFONT CWidgetCtl::GetNameFont() const { return m_nameFont ? m_nameFont : panelgdi::DefaultNameFont(); }
HFONT CWidgetCtl::GetValueFont() const { return m_valueFont ? m_valueFont : panelgdi::DefaultValueFont(); }

bool CWidgetCtl::HasForeBitmap() const { return m_foreKey != 0 && m_pFore->IsLoaded(); }
bool CWidgetCtl::HasBackBitmap() const { return m_backKey != 0 && m_pBack->IsLoaded(); }

void CWidgetCtl::SetForeBitmap(const CSharedBitmap& bitmap) {
  *m_pFore = bitmap;
  m_foreKey = bitmap.IsLoaded() ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(bitmap.GetImp())) : 0;
}

void CWidgetCtl::SetBackBitmap(const CSharedBitmap& bitmap) {
  *m_pBack = bitmap;
  m_backKey = bitmap.IsLoaded() ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(bitmap.GetImp())) : 0;
}

void CWidgetCtl::SetVisible(int on) { m_visible = on ? 1 : 0; }

bool CWidgetCtl::ShowsPictures() const {
  CPanel* panel = m_pOwner ? m_pOwner->GetOwner() : nullptr;
  return panel != nullptr && panel->ShowsWidgetPictures();
}

void CWidgetCtl::CopyFrom(const CWidgetCtl& other) {
  m_frame = other.m_frame;
  m_inner = other.m_inner;
  m_body = other.m_body;
  m_valueBand = other.m_valueBand;
  m_nameBand = other.m_nameBand;
  SetVisible(other.m_visible);
  m_showBorder = other.m_showBorder;
  m_showName = other.m_showName;
  m_showValue = other.m_showValue;
  m_enabled = other.m_enabled;
  m_shadow = other.m_shadow;
  m_keepSquare = other.m_keepSquare;
  m_low = other.m_low;
  m_high = other.m_high;
  m_restValue = other.m_restValue;
  m_springBack = other.m_springBack;
  m_nameFont = other.m_nameFont;
  m_valueFont = other.m_valueFont;
  m_foreColor = other.m_foreColor;
  m_backColor = other.m_backColor;
  SetCaption(other.m_pCaption && *other.m_pCaption ? other.m_pCaption : nullptr);
  *m_pFore = *other.m_pFore;
  *m_pBack = *other.m_pBack;
  m_foreKey = other.m_foreKey;
  m_backKey = other.m_backKey;
  Layout(m_frame.left, m_frame.top, m_frame.right - m_frame.left, m_frame.bottom - m_frame.top);
}

void CWidgetCtl::ToRecord(WidgetRecord& record) const {
  SetRect(record, 16, m_frame);
  SetRect(record, 32, m_inner);
  SetRect(record, 48, m_body);
  SetRect(record, 64, m_valueBand);
  SetRect(record, 80, m_nameBand);
  Set32(record, 100, m_low);
  Set32(record, 104, m_high);
  Set32(record, 116, m_restValue);
  Set32(record, 128, m_springBack);
  Set32(record, 132, static_cast<std::int32_t>(m_foreColor));
  Set32(record, 136, static_cast<std::int32_t>(m_backColor));
  Set32(record, 140, static_cast<std::int32_t>(m_nameColor));
  Set32(record, 144, static_cast<std::int32_t>(m_valueColor));
  CPanel* panel = m_pOwner ? m_pOwner->GetOwner() : nullptr;
  IPanelPictureTable* table = panel ? panel->GetPictureTable() : nullptr;
  auto key = [&](const CSharedBitmap& picture, bool has, std::uint32_t own) -> std::uint32_t {
    if (!has) return 0;
    return table ? table->RegisterPicture(picture) : own;
  };
  Set32(record, 148, static_cast<std::int32_t>(key(*m_pFore, HasForeBitmap(), m_foreKey)));
  Set32(record, 152, static_cast<std::int32_t>(key(*m_pBack, HasBackBitmap(), m_backKey)));
  Set32(record, 156, m_keepSquare);
  std::int32_t flags = 0xC000;
  if (m_visible) flags |= 1;
  if (m_showName) flags |= 2;
  if (m_showValue) flags |= 4;
  if (m_showBorder) flags |= 8;
  Set32(record, 160, flags);
  Set32(record, 164, m_enabled);
}

void CWidgetCtl::FromRecord(const WidgetRecord& record) {
  m_low = Get32(record, 100);
  m_high = Get32(record, 104);
  m_restValue = std::clamp(Get32(record, 116), RangeLow(), RangeHigh());
  m_springBack = Get32(record, 128);
  m_foreColor = static_cast<COLORREF>(Get32(record, 132));
  m_backColor = static_cast<COLORREF>(Get32(record, 136));
  m_nameColor = static_cast<COLORREF>(Get32(record, 140));
  m_valueColor = static_cast<COLORREF>(Get32(record, 144));
  m_foreKey = static_cast<std::uint32_t>(Get32(record, 148));
  m_backKey = static_cast<std::uint32_t>(Get32(record, 152));
  m_keepSquare = Get32(record, 156);
  const std::int32_t flags = Get32(record, 160);
  if (flags & 0x8000) {
    SetVisible(flags & 1);
    m_showName = (flags >> 1) & 1;
    m_showValue = (flags >> 2) & 1;
    m_showBorder = (flags >> 3) & 1;
  } else {
    SetVisible(flags != 0);
  }
  m_enabled = Get32(record, 164);
  m_frame = GetRect(record, 16);
  m_inner = GetRect(record, 32);
  m_body = GetRect(record, 48);
  m_valueBand = GetRect(record, 64);
  m_nameBand = GetRect(record, 80);
  Layout(m_frame.left, m_frame.top, m_frame.right - m_frame.left, m_frame.bottom - m_frame.top);
}

void CWidgetCtl::ResolveBitmaps() {
  CPanel* panel = m_pOwner ? m_pOwner->GetOwner() : nullptr;
  IPanelPictureTable* table = panel ? panel->GetPictureTable() : nullptr;
  if (m_foreKey) {
    CSharedBitmap picture;
    if (table && table->LookUpPicture(m_foreKey, &picture))
      SetForeBitmap(picture);
    else
      SetForeBitmap(GetDefaultForeBitmap());
  }
  if (m_backKey) {
    CSharedBitmap picture;
    if (table && table->LookUpPicture(m_backKey, &picture))
      SetBackBitmap(picture);
    else
      SetBackBitmap(GetDefaultBackBitmap());
  }
}

void CWidgetCtl::DrawBackground(HDC dc, const RECT& rect) {
  if (!IsShown() || m_pOwner == nullptr) return;
  CWidget* parent = m_pOwner->GetParentWidget();
  if (parent && parent->GetControl()) parent->GetControl()->DrawBackground(dc, rect);
}

RECT CWidgetCtl::CaptionClip(const RECT& band, bool clusterClip) const {
  RECT clipFrame = m_frame;
  CWidget* parent = m_pOwner ? m_pOwner->GetParentWidget() : nullptr;
  if (clusterClip && parent && parent->GetControl()) {
    clipFrame = parent->GetControl()->GetFrame();
    clipFrame.left += 1;
    clipFrame.top += 1;
    clipFrame.right -= 1;
    clipFrame.bottom -= 1;
  }
  RECT clip = band;
  clip.left = std::min(clip.left, clipFrame.left);
  clip.right = std::max(clip.right, clipFrame.right);
  return clip;
}

void CWidgetCtl::DrawCaption(HDC dc, const char* text, const RECT& band, HFONT font, COLORREF colour,
                             bool clusterClip) {
  DrawBackground(dc, band);
  const RECT clip = CaptionClip(band, clusterClip);
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  // Centred on the band, free to spill sideways up to the clip.
  RECT wide{clip.left, band.top, clip.right, band.bottom};
  SIZE size{0, 0};
  GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size);
  const int centre = (band.left + band.right) / 2;
  wide.left = centre - size.cx / 2;
  wide.right = wide.left + size.cx;
  DrawText(dc, text, -1, &wide, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
  SelectObject(dc, oldFont);
  RestoreDC(dc, saved);
}

void CWidgetCtl::DrawValueText(HDC dc, std::int32_t value) {
  if (!IsShown() || !m_showValue || !m_enabled) return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  const int saved = SaveDC(dc);
  // The caption draws inside this clip anyway; cut to it first, the siblings in front that lie
  // outside it need no cutting.
  const RECT clip = CaptionClip(m_valueBand, true);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  ExcludeFront(dc);
  SetBkColor(dc, m_backColor);
  DrawCaption(dc, text, m_valueBand, GetValueFont(), m_valueColor, true);
  RestoreDC(dc, saved);
}

void CWidgetCtl::DrawValue(HDC dc) { DrawValueText(dc, Value()); }

void CWidgetCtl::DrawName(HDC dc) {
  if (!IsShown() || !ShowsName()) return;
  DrawCaption(dc, m_pCaption, m_nameBand, GetNameFont(), m_nameColor, GetType() != 0);
}

void CWidgetCtl::DrawBorderAndBackground(HDC dc) {
  if (!IsShown() || !m_showBorder) return;
  panelgdi::Frame3d(dc, m_frame, true);
  DrawBackground(dc, m_inner);
}

void CWidgetCtl::DrawDisabledHatch(HDC dc) {
  if (!IsShown() || m_enabled) return;
  const RECT r{m_frame.left, m_frame.top, m_frame.right + 1, m_frame.bottom + 1};
  panelgdi::PatternFill(dc, r, 0x44, 0x11, panelgdi::kDestAndNotPattern);
}

void CWidgetCtl::ClipToFrame(HDC dc, int dx, int dy, int dw, int dh) {
  POINT origin{0, 0};
  GetWindowOrgEx(dc, &origin);
  dx -= origin.x;
  dy -= origin.y;
  HRGN region = CreateRectRgn(m_frame.left + dx, m_frame.top + dy, m_frame.right + dx + dw, m_frame.bottom + dy + dh);
  SelectClipRgn(dc, region);
  DeleteObject(region);
}

void CWidgetCtl::InvertOutline(HDC dc, int dx, int dy, int dw, int dh) {
  if (!IsShown()) return;
  const int saved = SaveDC(dc);
  RECT r{m_frame.left + dx, m_frame.top + dy, m_frame.right + dx + dw, m_frame.bottom + dy + dh};
  ClipToFrame(dc, dx, dy, dw, dh);
  InvertRect(dc, &r);
  RECT in{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
  InvertRect(dc, &in);
  RestoreDC(dc, saved);
}

void CWidgetCtl::DrawOutline(HDC dc, int dx, int dy, int dw, int dh) {
  ClipToFrame(dc, dx, dy, dw, dh);
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, m_frame.left + dx, m_frame.top + dy, m_frame.right + dx + dw, m_frame.bottom + dy + dh);
  SelectObject(dc, old);
}

bool CWidgetCtl::OutsideClip(const RECT* clip) const {
  if (clip == nullptr) return false;
  CPanel* panel = m_pOwner ? m_pOwner->GetOwner() : nullptr;
  const POINT origin = panel ? panel->GetScrollOrigin() : POINT{0, 0};
  const RECT window{m_frame.left - origin.x, m_frame.top - origin.y, m_frame.right - origin.x, m_frame.bottom - origin.y};
  RECT both;
  return !IntersectRect(&both, &window, clip);
}

void CWidgetCtl::Paint(HDC dc, const RECT* clip) {
  if (!IsShown()) return;
  if (OutsideClip(clip)) return;
  DrawBorderAndBackground(dc);
  DrawBody(dc);
  DrawValue(dc);
  DrawName(dc);
  DrawDisabledHatch(dc);
}

void CWidgetCtl::OnValueChanged(std::int32_t oldValue) {
  CPanel* panel = m_pOwner ? m_pOwner->GetOwner() : nullptr;
  if (panel == nullptr || panel->GetWindowHandle() == nullptr) return;
  HDC dc = GetDC(panel->GetWindowHandle());
  POINT origin = panel->GetScrollOrigin();
  SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
  OnValueChanged(dc, oldValue);
  ReleaseDC(panel->GetWindowHandle(), dc);
}

void CWidgetCtl::ExcludeFront(HDC dc) {
  if (auto* cluster = dynamic_cast<CWCluster*>(m_pOwner ? m_pOwner->GetParentWidget() : nullptr))
    cluster->ExcludeFrontSiblings(dc, m_pOwner);
}

void CWidgetCtl::OnValueChanged(HDC dc, std::int32_t /*oldValue*/) {
  const int saved = SaveDC(dc);
  ExcludeFront(dc);
  DrawValueText(dc, Value());
  DrawBody(dc);
  RestoreDC(dc, saved);
}
