#include "views/console/strips/sections.h"

#include "app/controls/consolebitmaps.h"
#include "platform/ui/wndapi.h"

// ---- CBaseSection ----

void CBaseSection::SetWidth(int width) {
  m_nWidth = m_nMinWidth == -1 || width >= m_nMinWidth ? width : m_nMinWidth;
  m_rect.right = m_rect.left + m_nWidth;
  Layout();
}

void CBaseSection::MoveTo(POINT point) {
  int x = point.x, y = point.y;
  if (m_pAnchor != nullptr) {
    RECT r{};
    m_pAnchor->GetRect(&r);
    x += r.left;
    y += r.top;
  }
  const int w = m_rect.right - m_rect.left;
  const int h = m_rect.bottom - m_rect.top;
  m_rect = RECT{x, y, x + w, y + h};
  Layout();
}

void CBaseSection::GetRect(RECT* rect) {
  if (rect == nullptr) return;
  *rect = m_rect;
  if (!m_bVisible) rect->bottom = 0;
}

int CBaseSection::EffectiveWidth() {
  if (m_nMinWidth < 0) return m_nWidth < 0 ? 0 : m_nWidth;
  if (m_nWidth != -1 && m_nWidth < m_nMinWidth) m_nWidth = m_nMinWidth;
  return m_nWidth == -1 ? m_nMinWidth : m_nWidth;
}

void CBaseSection::Place(CWnd* window, int x, int y, int cx, int cy) {
  if (window == nullptr || window->m_hWnd == nullptr) return;
  window->SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- CPatchSection ----

CPatchSection::CPatchSection(CWnd* bin, int width, int minWidth) : CBaseSection(width, minWidth), m_pBin(bin) {
  Layout();
}

void CPatchSection::Layout() {
  if (!IsApplicable()) return;
  if (m_nMinWidth == -1) m_nMinWidth = 0;
  if (m_nWidth < 0 && m_nWidth != -1) m_nWidth = 0;
  const int width = EffectiveWidth();
  m_rect.right = m_rect.left + width;
  if (m_pBin != nullptr) {
    m_rect.bottom = m_rect.top + 50;
    if (m_pBin->m_hWnd != nullptr) m_pBin->SetWindowPos(nullptr, m_rect.left, m_rect.top, width, 50, SWP_NOZORDER);
  } else {
    m_rect.bottom = m_rect.top;
  }
}

void CPatchSection::Show() {
  CBaseSection::Show();
  if (m_pBin != nullptr && m_pBin->m_hWnd != nullptr) m_pBin->ShowWindow(SW_SHOW);
}

void CPatchSection::Hide() {
  CBaseSection::Hide();
  if (m_pBin != nullptr && m_pBin->m_hWnd != nullptr) m_pBin->ShowWindow(SW_HIDE);
}

// ---- CMutePhaseSection ----

CMutePhaseSection::CMutePhaseSection(int buttonWidth, int buttonHeight, int width, BOOL hasFirst, BOOL hasSecond)
    : CBaseSection(width, -1),
      m_nButtonWidth(buttonWidth),
      m_nButtonHeight(buttonHeight),
      m_bFirst(hasFirst),
      m_bSecond(hasSecond) {
  Layout();
}

void CMutePhaseSection::Layout() {
  if (!IsApplicable()) return;
  const int b = m_nButtonWidth;
  const int h = m_nButtonHeight;
  m_nMinWidth = 2 * b;
  const int width = EffectiveWidth();
  m_rect.right = m_rect.left + width;
  m_rect.bottom = m_rect.top + h;
  const int half = width / 2;
  const int left = m_rect.left, top = m_rect.top;
  if (m_bFirst && m_bSecond) {
    m_rcFirst = RECT{left + half - b, top, left + half, m_rect.bottom};
    m_rcSecond = RECT{left + half, top, left + half + b, top + h};
  } else if (m_bFirst || m_bSecond) {
    const int x = left + half - b / 2;
    (m_bFirst ? m_rcFirst : m_rcSecond) = RECT{x, top, x + b, top + h};
  }
}

// ---- CMutePhaseSoloSection ----

CMutePhaseSoloSection::CMutePhaseSoloSection(int buttonWidth, int buttonHeight, int width, BOOL hasFirst,
                                             BOOL hasSecond, BOOL hasThird)
    : CBaseSection(width, -1),
      m_nButtonWidth(buttonWidth),
      m_nButtonHeight(buttonHeight),
      m_bFirst(hasFirst),
      m_bSecond(hasSecond),
      m_bThird(hasThird) {
  Layout();
}

void CMutePhaseSoloSection::Layout() {
  if (!IsApplicable()) return;
  const int b = m_nButtonWidth;
  const int h = m_nButtonHeight;
  m_nMinWidth = 3 * b;
  const int w = EffectiveWidth();
  m_rect.right = m_rect.left + w;
  m_rect.bottom = m_rect.top + h;
  const int left = m_rect.left, top = m_rect.top;
  auto at = [&](int x) { return RECT{x, top, x + b, top + h}; };
  if (m_bFirst && m_bSecond && m_bThird) {
    m_rcFirst = at(left + w / 2 - 3 * b / 2);
    m_rcThird = at(left + w / 2 - b / 2);
    m_rcSecond = at(left + w / 2 + b / 2);
  } else if (m_bFirst && !m_bSecond) {
    m_rcFirst = at(left + w / 2 - b / 2);
  } else if (m_bSecond && !m_bFirst) {
    m_rcSecond = at(left + w / 2 - b / 2);
  }
}

// ---- CZoomFaderLabelPairSection ----

CZoomFaderLabelPairSection::CZoomFaderLabelPairSection(CWnd* first, CWnd* second, int labelHeight, int faderHeight,
                                                       int width, int minWidth)
    : CBaseSection(width, minWidth),
      m_pFirst(first),
      m_pSecond(second),
      m_nLabelHeight(labelHeight),
      m_nFaderHeight(faderHeight) {
  if (first != nullptr && second != nullptr) Layout();
}

void CZoomFaderLabelPairSection::Layout() {
  if (!IsApplicable()) return;
  int h0 = 0;
  if (m_pFirst->m_hWnd != nullptr) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (m_pFirst->GetWindowPlacement(&placement)) {
      h0 = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
    }
  }
  const int width = EffectiveWidth();
  m_rect.right = m_rect.left + width;
  m_rect.bottom = m_rect.top + m_nLabelHeight + m_nFaderHeight + 1;
  const int half = width / 2;
  const int left = m_rect.left, top = m_rect.top;
  Place(m_pFirst, left, top, half, m_nFaderHeight);
  Place(m_pSecond, left + half, top, half, m_nFaderHeight);
  const int labelTop = top + h0 + 1;
  m_rcFirstLabel = RECT{left, labelTop, left + half, labelTop + m_nLabelHeight};
  m_rcSecondLabel = RECT{left + half, labelTop, left + 2 * half, labelTop + m_nLabelHeight};
}

// ---- CTrackMainSection ----

CTrackMainSection::CTrackMainSection(CWnd* fader, CWnd* meter, CWnd* leftPeak, CWnd* rightPeak, int width, int minWidth,
                                     DWORD value)
    : CBaseSection(width, minWidth),
      m_pFader(fader),
      m_pMeter(meter),
      m_pLeftPeak(leftPeak),
      m_pRightPeak(rightPeak),
      m_dwValue(value) {
  Layout();
}

void CTrackMainSection::Layout() {
  if (!IsApplicable()) return;
  if (m_nMinWidth == -1) m_nMinWidth = 30;
  const int width = EffectiveWidth();
  m_rect.right = m_rect.left + width;
  m_rect.bottom = m_rect.top + 191;
  const int left = m_rect.left, top = m_rect.top;
  auto place = [](CWnd* w, int x, int y, int cx, int cy) {
    if (w != nullptr && w->m_hWnd != nullptr) w->SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER);
  };
  place(m_pFader, left + 2, top, 33, 191);
  place(m_pMeter, left + 37, top, 16, 191);
  place(m_pLeftPeak, left + 36, top, 10, 16);
  place(m_pRightPeak, left + 46, top, 10, 16);
}

namespace {
void ShowIf(CWnd* w, int cmd) {
  if (w != nullptr && w->m_hWnd != nullptr) w->ShowWindow(cmd);
}
}  // namespace

void CTrackMainSection::Hide() {
  CBaseSection::Hide();
  ShowIf(m_pFader, SW_HIDE);
  ShowIf(m_pMeter, SW_HIDE);
  if (m_pLeftPeak != nullptr && m_pRightPeak != nullptr) {
    ShowIf(m_pLeftPeak, SW_HIDE);
    ShowIf(m_pRightPeak, SW_HIDE);
  }
}

void CTrackMainSection::ShowWithMeters(BOOL meters) {
  m_bVisible = TRUE;
  ShowIf(m_pFader, SW_SHOW);
  if (!meters) return;
  if (m_pMeter != nullptr) {
    ShowIf(m_pMeter, SW_SHOW);
  } else if (m_pLeftPeak != nullptr && m_pRightPeak != nullptr) {
    ShowIf(m_pLeftPeak, SW_SHOW);
    ShowIf(m_pRightPeak, SW_SHOW);
  }
}

void CTrackMainSection::SetMeter(CWnd* meter) {
  m_pMeter = meter;
  if (meter != nullptr) Layout();
}

void CTrackMainSection::SetPeaks(CWnd* left, CWnd* right) {
  m_pLeftPeak = left;
  m_pRightPeak = right;
  if (left != nullptr || right != nullptr) Layout();
}

void CTrackMainSection::ShowMeters() {
  if (m_pMeter != nullptr) {
    ShowIf(m_pMeter, SW_SHOW);
    return;
  }
  ShowIf(m_pLeftPeak, SW_SHOW);
  ShowIf(m_pRightPeak, SW_SHOW);
}

// ---- CTrackAuxSection ----

CTrackAuxSection::CTrackAuxSection(CWnd* window, DWORD value, int width, int minWidth)
    : CBaseSection(width, minWidth), m_pWindow(window), m_dwValue(value) {
  Layout();
}

void CTrackAuxSection::Layout() {
  if (!IsApplicable()) return;
  m_nMinWidth = 55;
  const int width = EffectiveWidth();
  m_rect.right = m_rect.left + width;
  m_rect.bottom = m_rect.top + 23;
  SIZE picture{0, 0};
  if (ConsoleBitmaps* set = GetConsoleBitmaps(); set != nullptr && set->auxPre.GetSafeHandle() != nullptr) {
    BITMAP info{};
    set->auxPre.GetBitmap(&info);
    picture = SIZE{info.bmWidth, info.bmHeight};
  }
  const int left = m_rect.left, top = m_rect.top;
  m_rcPicture = RECT{left + 14, top + 11, left + 14 + picture.cx, top + 11 + picture.cy};
  if (m_pWindow != nullptr) m_rcWindow = RECT{left + 38, top + 17, left + 54, top + 22};
}
