#include "app/controls/meterctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/mfc/cstring.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

// Shared by every meter; made by the first and deleted by the last (user-interface thread).
int g_livingMeters = 0;
CPen* g_greenPen = nullptr;
CPen* g_redPen = nullptr;

constexpr float kMarkDb = -6.0f;
constexpr RECT kEverything{-0x40000000, -0x40000000, 0x40000000, 0x40000000};
constexpr COLORREF kMarkerLow = RGB(255, 255, 0);
constexpr COLORREF kMarkerHigh = RGB(255, 64, 0);

void RegisterRangeMenu() {
  using Item = kv::ui::MenuTemplateItem;
  if (kv::ui::FindMenuTemplate(nullptr, MAKEINTRESOURCEA(CMeterCtrl::kRangeMenu)) != nullptr) return;
  Item popup{"Anzeigebereich", 0, 0, {}};
  popup.popup = {Item{"&12 dB Anzeigebereich", 40000, 0, {}}, Item{"&24 dB Anzeigebereich", 40001, 0, {}},
                 Item{"&42 dB Anzeigebereich", 40002, 0, {}}, Item{"&60 dB Anzeigebereich", 40003, 0, {}},
                 Item{"&78 dB Anzeigebereich", 40004, 0, {}}, Item{"&90 dB Anzeigebereich", 40005, 0, {}}};
  kv::ui::RegisterMenuTemplate(nullptr, CMeterCtrl::kRangeMenu, {popup});
}

RECT Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Rectangles gathered under the lock and invalidated after it.
struct Invalidations {
  RECT rect[8];
  BOOL erase[8];
  int count = 0;
  void Add(const RECT& r, BOOL e) {
    if (count < 8) {
      rect[count] = r;
      erase[count] = e;
      ++count;
    }
  }
};

}  // namespace

// ---- CMeterCtrl ----

BEGIN_MESSAGE_MAP(CMeterCtrl, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_SIZE()
  ON_WM_MOUSEMOVE()
  ON_COMMAND_RANGE(40000, 40005, OnRangeCommand)
END_MESSAGE_MAP()

CMeterCtrl::CMeterCtrl(CFont* font, CMeterCtrlHost* host)
    : m_pHost(host),
      m_pFont(font),
      m_crShadow(::GetSysColor(COLOR_BTNSHADOW)),
      m_crHighlight(::GetSysColor(COLOR_BTNHIGHLIGHT)) {
  for (int c = 0; c < 2; ++c) {
    m_levels[c].peak = m_levels[c].sum = m_levels[c].held = m_fFloor;
    m_previous[c] = m_levels[c];
    m_peaks[c].peak = m_fFloor;
  }
  if (g_livingMeters++ == 0) {
    g_greenPen = new CPen(PS_SOLID, 1, RGB(220, 255, 220));
    g_redPen = new CPen(PS_SOLID, 1, RGB(255, 220, 220));
  }
}

CMeterCtrl::~CMeterCtrl() {
  if (--g_livingMeters == 0) {
    delete g_greenPen;
    delete g_redPen;
    g_greenPen = g_redPen = nullptr;
  }
}

int CMeterCtrl::LivingMetersForTesting() { return g_livingMeters; }

void CMeterCtrl::Update() {
  if (m_pHost == nullptr) return;
  IVUMeter* meter = m_pHost->GetVUMeter();
  if (meter == nullptr) return;
  Invalidations todo;
  BOOL relayout = FALSE;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    WAVEFORMATEX format{};
    if (FAILED(meter->GetFormat(&format))) {
      meter->Release();
      return;
    }
    const int count = std::min<int>(format.nChannels, 2);
    m_previous[0] = m_levels[0];
    m_previous[1] = m_levels[1];
    if (FAILED(meter->GetLevels(count, m_levels)) || FAILED(meter->GetAccumulatedLevels(count, m_peaks)) ||
        FAILED(meter->IsEnabled(&m_dwEnable))) {
      meter->Release();
      return;
    }
    meter->Release();
    const BOOL stereo = count == 2 ? TRUE : FALSE;
    if (stereo != m_bStereo) {
      SetStereoLocked(stereo);
      relayout = TRUE;
    }
    UpdatePositions();
    BOOL clip[2] = {FALSE, FALSE};
    for (int c = 0; c < count; ++c) clip[c] = m_peaks[c].peak > m_fTop ? TRUE : FALSE;
    if (clip[0] != m_bClip[0] || clip[1] != m_bClip[1]) todo.Add(Union(m_rcClip[0], m_rcClip[1]), FALSE);
    m_bClip[0] = clip[0];
    m_bClip[1] = clip[1];
    for (int c = 0; c < count && !relayout; ++c) {
      const VUMeterVal& was = m_previous[c];
      const VUMeterVal& now = m_levels[c];
      if ((m_dwEnable & kPeakMetering) != 0 && now.peak != was.peak) {
        todo.Add((m_dwEnable & kRmsMetering) != 0 ? GetPeakChangeRect(c, was.peak, now.peak)
                                                  : GetLevelChangeRect(c, was.peak, now.peak),
                 TRUE);
      }
      if ((m_dwEnable & kRmsMetering) != 0 && now.sum != was.sum) todo.Add(GetLevelChangeRect(c, was.sum, now.sum), TRUE);
      if ((m_dwDisplayFlags & kShowHeldPeak) != 0 && now.held != was.held) {
        todo.Add(GetLevelChangeRect(c, was.held, now.held), TRUE);
      }
    }
  }
  if (m_hWnd == nullptr) return;
  if (relayout) {
    Invalidate(TRUE);
    return;
  }
  for (int i = 0; i < todo.count; ++i) InvalidateRect(&todo.rect[i], todo.erase[i]);
}

void CMeterCtrl::ResetLevels() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (VUMeterVal& v : m_levels) v.peak = v.sum = m_fFloor;
    UpdatePositions();
  }
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CMeterCtrl::UpdatePositions() {
  const int channels = m_bStereo ? 2 : 1;
  for (int c = 0; c < channels; ++c) {
    if ((m_dwEnable & kPeakMetering) != 0) m_nPeakPos[c] = LevelToPixel(m_levels[c].peak);
    if ((m_dwEnable & kRmsMetering) != 0) m_nRmsPos[c] = LevelToPixel(m_levels[c].sum);
    if ((m_dwDisplayFlags & kShowHeldPeak) != 0) m_nHeldPos[c] = LevelToPixel(m_levels[c].held);
  }
}

void CMeterCtrl::SetRangeDb(int range) {
  switch (range) {
    case 12: m_nScaleStep = 2; break;
    case 24:
    case 42: m_nScaleStep = 3; break;
    case 60:
    case 78:
    case 90: m_nScaleStep = 6; break;
    default:
      range = 60;
      m_nScaleStep = 3;
      break;
  }
  m_nRange = range;
  OnRangeChanged();
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CMeterCtrl::OnRangeChanged() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_fFloor = -static_cast<float>(m_nRange);
  }
  ResetLevels();
  if (m_hWnd == nullptr) return;
  CWnd* owner = GetParent();
  if (owner == nullptr) return;
  RECT r = m_rcClient;
  MapWindowPoints(owner, &r);
  owner->InvalidateRect(&r, TRUE);
}

void CMeterCtrl::SetTopDb(float top) {
  if (top == m_fTop) return;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_fTop = top;
  }
  ResetLevels();
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CMeterCtrl::SetSplit(BOOL split) {
  if ((split != FALSE) == (m_bSplit != FALSE)) return;
  MeasureLabel();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_bSplit = split && m_bStereo ? TRUE : FALSE;
    Layout();
  }
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CMeterCtrl::SetStereo(BOOL stereo) {
  if ((stereo != FALSE) == (m_bStereo != FALSE)) return;
  MeasureLabel();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    SetStereoLocked(stereo);
  }
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CMeterCtrl::SetStereoLocked(BOOL stereo) {
  m_bStereo = stereo ? TRUE : FALSE;
  Layout();
}

void CMeterCtrl::SetBarColors(COLORREF unlitLow, COLORREF litLow, COLORREF unlitHigh, COLORREF litHigh) {
  m_crUnlitLow = unlitLow;
  m_crLitLow = litLow;
  m_crUnlitHigh = unlitHigh;
  m_crLitHigh = litHigh;
}

void CMeterCtrl::SetFrameColors(COLORREF shadow, COLORREF highlight) {
  m_crShadow = shadow;
  m_crHighlight = highlight;
}

void CMeterCtrl::Reset(BOOL clipOnly) {
  if (clipOnly) {
    ResetPeaks();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (VUMeterVal& v : m_levels) v.peak = v.sum = v.held = m_fFloor;
    UpdatePositions();
  }
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CMeterCtrl::ResetPeaks() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_bClip[0] = m_bClip[1] = FALSE;
  }
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

int CMeterCtrl::GetScaleLabelCount() const {
  if (m_nScaleStep <= 0) return 0;
  return (m_nRange - 1) / m_nScaleStep;
}

CMeterCtrl::Shown CMeterCtrl::GetShown() {
  std::lock_guard<std::mutex> hold(m_lock);
  Shown s{};
  for (int c = 0; c < 2; ++c) {
    s.peak[c] = m_nPeakPos[c];
    s.rms[c] = m_nRmsPos[c];
    s.held[c] = m_nHeldPos[c];
    s.peakDb[c] = m_levels[c].peak;
    s.heldDb[c] = m_levels[c].held;
    s.clip[c] = m_bClip[c];
  }
  s.enable = m_dwEnable;
  return s;
}

int CMeterCtrl::LevelToPixelNow(float level) {
  std::lock_guard<std::mutex> hold(m_lock);
  return LevelToPixel(level);
}

float CMeterCtrl::LevelToFraction(float level) const {
  if (!(level > m_fFloor)) return 0.0f;
  return (level - m_fFloor) / (m_fTop - m_fFloor);
}

int CMeterCtrl::FractionToPixels(float fraction, int length) {
  double n = std::floor(static_cast<double>(fraction) * length);
  if (std::isnan(n) || std::fpclassify(n) == FP_SUBNORMAL) n = 0.0;
  // Far beyond any bar: the callers clamp to the bar's end.
  n = std::min(n, 1e7);
  n = std::max(n, -1e7);
  return static_cast<int>(static_cast<float>(n));
}

void CMeterCtrl::MeasureLabel() {
  if (m_sizeLabel.cx != 0 || m_sizeLabel.cy != 0 || m_hWnd == nullptr) return;
  CClientDC dc(this);
  CFont* old = m_pFont != nullptr ? dc.SelectObject(m_pFont) : nullptr;
  const CSize size = dc.GetTextExtent("96", 2);
  if (old != nullptr) dc.SelectObject(old);
  std::lock_guard<std::mutex> hold(m_lock);
  m_sizeLabel.cx = size.cx;
  m_sizeLabel.cy = size.cy;
}

CPen* CMeterCtrl::HeldPen(float held) const { return held < kMarkDb ? g_greenPen : g_redPen; }

void CMeterCtrl::Fill(CDC* dc, const RECT& r, COLORREF colour) {
  RECT visible{};
  if (::IntersectRect(&visible, &r, &m_rcDraw)) dc->FillSolidRect(&visible, colour);
}

void CMeterCtrl::DrawFrames(CDC* dc) {
  auto frame = [&](const RECT& r) {
    // A sunken frame line by line, so that a band's paint leaves the lines it does not touch.
    const RECT o{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    Fill(dc, RECT{o.left, o.top, o.right - 1, o.top + 1}, m_crShadow);
    Fill(dc, RECT{o.left, o.top, o.left + 1, o.bottom - 1}, m_crShadow);
    Fill(dc, RECT{o.right - 1, o.top, o.right, o.bottom}, m_crHighlight);
    Fill(dc, RECT{o.left, o.bottom - 1, o.right, o.bottom}, m_crHighlight);
  };
  if (m_bSplit) {
    frame(m_rcBar[0]);
    frame(m_rcClip[0]);
    if (m_bStereo) {
      frame(m_rcBar[1]);
      frame(m_rcClip[1]);
    }
  } else {
    frame(m_rcBarArea);
    frame(m_bStereo ? Union(m_rcClip[0], m_rcClip[1]) : m_rcClip[0]);
  }
}

void CMeterCtrl::DrawZone(CDC* dc, const RECT& bar, int from, int to, COLORREF colour, bool vertical) {
  if (to <= from) return;
  Fill(dc, vertical ? RECT{bar.left, from, bar.right, to} : RECT{from, bar.top, to, bar.bottom}, colour);
}

void CMeterCtrl::FillBars(CDC* dc, const Shown& shown, bool vertical) {
  const int mark = LevelToPixel(kMarkDb);
  const int channels = m_bStereo ? 2 : 1;
  const bool both = (shown.enable & kPeakMetering) != 0 && (shown.enable & kRmsMetering) != 0;
  for (int c = 0; c < channels; ++c) {
    const RECT& bar = m_rcBar[c];
    const int level = (shown.enable & kRmsMetering) != 0 ? shown.rms[c] : shown.peak[c];
    const int low = std::min(mark, level);
    const int high = std::max(mark, level);
    if (vertical) {
      DrawZone(dc, bar, high, bar.bottom, m_crLitLow, true);
      DrawZone(dc, bar, mark, high, m_crUnlitLow, true);
      DrawZone(dc, bar, low, mark, m_crLitHigh, true);
      DrawZone(dc, bar, bar.top, low, m_crUnlitHigh, true);
    } else {
      DrawZone(dc, bar, bar.left, low, m_crLitLow, false);
      DrawZone(dc, bar, low, mark, m_crUnlitLow, false);
      DrawZone(dc, bar, mark, high, m_crLitHigh, false);
      DrawZone(dc, bar, high, bar.right, m_crUnlitHigh, false);
    }
    if (both) {
      const int p = shown.peak[c];
      const RECT marker = vertical ? RECT{bar.left, p, bar.right, p + 4} : RECT{p - 4, bar.top, p, bar.bottom};
      Fill(dc, marker, shown.peakDb[c] <= kMarkDb ? kMarkerLow : kMarkerHigh);
    }
    const int h = shown.held[c];
    const RECT line = vertical ? RECT{bar.left, h, bar.right, h + 1} : RECT{h, bar.top, h + 1, bar.bottom};
    RECT visible{};
    if ((m_dwDisplayFlags & kShowHeldPeak) != 0 && ::IntersectRect(&visible, &line, &m_rcDraw)) {
      CPen* old = dc->SelectObject(HeldPen(shown.heldDb[c]));
      if (vertical) {
        dc->MoveTo(bar.left, h);
        dc->LineTo(bar.right, h);
      } else {
        dc->MoveTo(h, bar.top);
        dc->LineTo(h, bar.bottom);
      }
      if (old != nullptr) dc->SelectObject(old);
    }
  }
  Fill(dc, m_rcClip[0], shown.clip[0] ? m_crLitClip : m_crUnlitClip);
  if (m_bStereo) Fill(dc, m_rcClip[1], shown.clip[1] ? m_crLitClip : m_crUnlitClip);
  if ((m_dwDisplayFlags & kShowScale) != 0) DrawScale(dc);
}

void CMeterCtrl::OnPaint() {
  CPaintDC dc(this);
  MeasureLabel();
  HPALETTE oldPalette = nullptr;
  if (m_hPalette != nullptr) {
    oldPalette = ::SelectPalette(dc.GetSafeHdc(), m_hPalette, TRUE);
    dc.RealizePalette();
  }
  const Shown shown = GetShown();
  {
    // Layout and colours stay still while painting: the tick takes the same lock.
    std::lock_guard<std::mutex> hold(m_lock);
    // Only what the tick invalidated is drawn.
    m_rcDraw = dc.m_ps.rcPaint;
    DrawFrames(&dc);
    DrawBars(&dc, shown);
    m_rcDraw = kEverything;
  }
  if (oldPalette != nullptr) ::SelectPalette(dc.GetSafeHdc(), oldPalette, TRUE);
}

BOOL CMeterCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

void CMeterCtrl::OnLButtonDown(UINT, CPoint) {
  if (m_pHost != nullptr) {
    if (IVUMeter* meter = m_pHost->GetVUMeter()) {
      meter->ResetAccumulated();
      meter->Release();
    }
  }
  ResetPeaks();
}

void CMeterCtrl::OnRButtonDown(UINT, CPoint point) {
  RegisterRangeMenu();
  CMenu menu;
  if (!menu.LoadMenu(kRangeMenu)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  for (int i = 0; i < 6; ++i) {
    popup->CheckMenuItem(kFirstRangeCommand + i, kRanges[i] == m_nRange ? MF_CHECKED : MF_UNCHECKED);
  }
  POINT screen = point;
  ClientToScreen(&screen);
  popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, this);
}

void CMeterCtrl::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  MeasureLabel();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_rcClient = RECT{0, 0, cx, cy};
    Layout();
  }
  OnRangeChanged();
  Invalidate(TRUE);
}

void CMeterCtrl::OnMouseMove(UINT, CPoint) { ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW)); }

void CMeterCtrl::OnRangeCommand(UINT id) {
  if (id < kFirstRangeCommand || id > kFirstRangeCommand + 5) return;
  SetRangeDb(kRanges[id - kFirstRangeCommand]);
  if (m_pHost != nullptr) m_pHost->OnMeterRangeChanged();
}

// ---- CVerticalMeterCtrl ----

CVerticalMeterCtrl::CVerticalMeterCtrl(CFont* font, CMeterCtrlHost* host) : CMeterCtrl(font, host) {
  UpdatePositions();
}

void CVerticalMeterCtrl::Layout() {
  const int width = m_rcClient.right - m_rcClient.left;
  const int height = m_rcClient.bottom - m_rcClient.top;
  m_nBarThickness = m_bStereo ? width / 2 : width;
  m_nSplitGap = m_bStereo && m_bSplit ? m_sizeLabel.cx + 9 : 0;
  LayoutClipIndicators(width, height);
  LayoutBars(width, height);
}

void CVerticalMeterCtrl::LayoutClipIndicators(int width, int) {
  const int mono = m_bStereo ? 0 : 1;
  m_rcClip[0] = RECT{1, 1, m_nBarThickness - m_nSplitGap / 2 - mono, 13};
  if (m_bStereo) m_rcClip[1] = RECT{m_rcClip[0].right + m_nSplitGap, 1, width - 1, 13};
}

void CVerticalMeterCtrl::LayoutBars(int width, int height) {
  m_rcBarArea = RECT{1, 1 + 14, width - 1, height - 1};
  m_rcBar[0] = m_rcBar[1] = m_rcBarArea;
  if (m_bStereo) {
    m_rcBar[0].right = m_nBarThickness - m_nSplitGap / 2;
    m_rcBar[1].left = m_rcBar[0].right + m_nSplitGap;
  } else {
    m_rcBar[0].right = m_nBarThickness - 1;
  }
}

int CVerticalMeterCtrl::LevelToPixel(float level) {
  const int n = FractionToPixels(LevelToFraction(level), m_rcBarArea.bottom - m_rcBarArea.top);
  const int y = (m_rcClient.bottom - m_rcClient.top) - n;
  return y <= m_rcBarArea.top ? m_rcBarArea.top : y;
}

RECT CVerticalMeterCtrl::GetLevelChangeRect(int channel, float oldLevel, float newLevel) {
  const int a = LevelToPixel(oldLevel);
  const int b = LevelToPixel(newLevel);
  const RECT& bar = m_rcBar[channel & 1];
  return RECT{bar.left, std::min(a, b) - 2, bar.right, std::max(a, b) + 2};
}

RECT CVerticalMeterCtrl::GetPeakChangeRect(int channel, float oldLevel, float newLevel) {
  RECT r = GetLevelChangeRect(channel, oldLevel, newLevel);
  r.bottom += 4;
  return r;
}

void CVerticalMeterCtrl::DrawBars(CDC* dc, const Shown& shown) { FillBars(dc, shown, true); }

void CVerticalMeterCtrl::DrawScale(CDC* dc) {
  const RECT& bar = m_rcBar[0];
  const int startX = m_bSplit ? bar.right + 1 : bar.left;
  // A label's band: its text's height around the tick, from the scale's start to its end (in a
  // split meter the gap between the bars, which a moving level never touches).
  auto band = [&](double offset) {
    const int yi = static_cast<int>(bar.top + offset);
    const int right = std::max<int>(bar.right + m_nSplitGap, startX + 2 * m_sizeLabel.cx + 4);
    return RECT{startX - 1, yi - m_sizeLabel.cy - 1, right + 1, yi + m_sizeLabel.cy + 2};
  };
  ForEachLabel(dc, bar.bottom - bar.top, band, [&](double offset, const char* text, int length, CSize size) {
    const int yi = static_cast<int>(bar.top + offset);
    const int textX = startX + 2 + m_sizeLabel.cx / 2 - size.cx / 2;
    dc->MoveTo(startX, yi);
    dc->LineTo(textX, yi);
    dc->TextOut(textX, yi - size.cy / 2, text, length);
    dc->MoveTo(textX + size.cx, yi);
    dc->LineTo(bar.right + m_nSplitGap - 1, yi);
  });
}

// ---- CHorizontalMeterCtrl ----

CHorizontalMeterCtrl::CHorizontalMeterCtrl(CFont* font, CMeterCtrlHost* host) : CMeterCtrl(font, host) {
  UpdatePositions();
}

void CHorizontalMeterCtrl::Layout() {
  const int width = m_rcClient.right - m_rcClient.left;
  const int height = m_rcClient.bottom - m_rcClient.top;
  m_nBarThickness = m_bStereo ? height / 2 : height;
  m_nSplitGap = m_bStereo && m_bSplit ? m_sizeLabel.cy + 6 : 0;
  LayoutClipIndicators(width, height);
  LayoutBars(width, height);
}

void CHorizontalMeterCtrl::LayoutClipIndicators(int width, int height) {
  const int mono = m_bStereo ? 0 : 1;
  m_rcClip[0] = RECT{width - 13, 1, width - 1, m_nBarThickness - m_nSplitGap / 2 - mono};
  if (m_bStereo) m_rcClip[1] = RECT{width - 13, m_rcClip[0].bottom + m_nSplitGap, width - 1, height - 1};
}

void CHorizontalMeterCtrl::LayoutBars(int width, int height) {
  m_rcBarArea = RECT{1, 1, width - 1 - 14, height - 1};
  m_rcBar[0] = m_rcBar[1] = m_rcBarArea;
  if (m_bStereo) {
    m_rcBar[0].bottom = m_nBarThickness - m_nSplitGap / 2;
    m_rcBar[1].top = m_rcBar[0].bottom + m_nSplitGap;
  }
}

int CHorizontalMeterCtrl::LevelToPixel(float level) {
  const int n = FractionToPixels(LevelToFraction(level), m_rcBarArea.right - m_rcBarArea.left);
  return n >= m_rcBarArea.right ? m_rcBarArea.right : n;
}

RECT CHorizontalMeterCtrl::GetLevelChangeRect(int channel, float oldLevel, float newLevel) {
  const int a = LevelToPixel(oldLevel);
  const int b = LevelToPixel(newLevel);
  const RECT& bar = m_rcBar[channel & 1];
  return RECT{std::min(a, b) - 2, bar.top, std::max(a, b) + 2, bar.bottom};
}

RECT CHorizontalMeterCtrl::GetPeakChangeRect(int channel, float oldLevel, float newLevel) {
  RECT r = GetLevelChangeRect(channel, oldLevel, newLevel);
  r.left -= 4;
  return r;
}

void CHorizontalMeterCtrl::DrawBars(CDC* dc, const Shown& shown) { FillBars(dc, shown, false); }

void CHorizontalMeterCtrl::DrawScale(CDC* dc) {
  const RECT& bar = m_rcBar[0];
  const int startY = m_bSplit ? bar.bottom + 1 : bar.top;
  // A label's band: its text's width left of the tick, down the whole control.
  auto band = [&](double offset) {
    const int xi = static_cast<int>(bar.right - offset);
    return RECT{xi - 2 * m_sizeLabel.cx - 3, m_rcClient.top, xi + 2, m_rcClient.bottom};
  };
  ForEachLabel(dc, bar.right - bar.left, band, [&](double offset, const char* text, int length, CSize size) {
    const int xi = static_cast<int>(bar.right - offset);
    dc->MoveTo(xi, startY);
    dc->LineTo(xi, m_rcBarArea.bottom - 1);
    dc->TextOut(xi - size.cx - 1, startY, text, length);
  });
}

// ---- CPeakIndicator ----

BEGIN_MESSAGE_MAP(CPeakIndicator, CMFC_LEDIndicator)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CPeakIndicator::CPeakIndicator(float threshold) : m_fThreshold(threshold) {}

void CPeakIndicator::Update(IVUMeter* meter, int channel) {
  if (meter == nullptr) return;
  VUMeterVal peaks[2]{};
  if (FAILED(meter->GetAccumulatedLevels(2, peaks))) return;
  if (peaks[channel & 1].peak >= m_fThreshold) {
    SetLit(TRUE);
    m_nFallOff = 0;
    return;
  }
  m_nFallOff += 2;
  if (m_nFallOff > 40 && m_hWnd != nullptr) Invalidate(FALSE);
}

void CPeakIndicator::OnPaint() {
  if (++m_nFallOff > 40) {
    SetLit(FALSE);
    m_nFallOff = 0;
  }
  CMFC_LEDIndicator::OnPaint();
}
