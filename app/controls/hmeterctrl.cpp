#include "app/controls/hmeterctrl.h"

#include <algorithm>

#include "audio/mix/vumeter.h"

BEGIN_MESSAGE_MAP(CMeterCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CMeterCtrl::SetRangeDb(int db) { m_nRange = db >= 12 && db <= 90 ? db : kDefaultRange; }

void CMeterCtrl::SetFrameColors(COLORREF topLeft, COLORREF bottomRight) {
  m_crFrame[0] = topLeft;
  m_crFrame[1] = bottomRight;
}

void CMeterCtrl::SetColors(COLORREF low, COLORREF lowLit, COLORREF high, COLORREF highLit) {
  m_crBars[0] = low;
  m_crBars[1] = lowLit;
  m_crBars[2] = high;
  m_crBars[3] = highLit;
}

HRESULT CMeterCtrl::Poll() {
  if (m_pHost == nullptr) return S_FALSE;
  IVUMeter* source = m_pHost->GetVUMeter();
  if (source == nullptr) return S_FALSE;
  WAVEFORMATEX format{};
  int channels = 2;
  if (source->GetFormat(&format) == S_OK && format.nChannels > 0) channels = std::min<int>(format.nChannels, 8);
  VUMeterVal values[8]{};
  const HRESULT hr = source->GetLevels(channels, values);
  source->Release();
  if (hr != S_OK) return S_FALSE;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_levels.assign(static_cast<std::size_t>(channels), 0.0f);
    for (int c = 0; c < channels; ++c) {
      const float db = values[c].peak;
      m_levels[static_cast<std::size_t>(c)] = std::clamp(1.0f + db / static_cast<float>(m_nRange), 0.0f, 1.0f);
    }
  }
  if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  return S_OK;
}

void CMeterCtrl::Reset(int) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    std::fill(m_levels.begin(), m_levels.end(), 0.0f);
  }
  if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

std::vector<float> CMeterCtrl::GetLevels() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_levels;
}

void CMeterCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect rect;
  GetClientRect(&rect);
  dc.FillSolidRect(&rect, RGB(0, 0, 0));
  dc.Draw3dRect(&rect, m_crFrame[0], m_crFrame[1]);
  const std::vector<float> levels = GetLevels();
  if (levels.empty()) return;
  const int inner = rect.Height() - 2;
  const int bar = std::max(1, inner / static_cast<int>(levels.size()));
  for (std::size_t c = 0; c < levels.size(); ++c) {
    const int top = rect.top + 1 + static_cast<int>(c) * bar;
    const int lit = static_cast<int>(levels[c] * static_cast<float>(rect.Width() - 2));
    const RECT r{rect.left + 1, top, rect.left + 1 + lit, top + bar};
    dc.FillSolidRect(&r, levels[c] > 0.9f ? m_crBars[3] : m_crBars[1]);
  }
}
