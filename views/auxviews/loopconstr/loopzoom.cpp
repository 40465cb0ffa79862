#include "views/auxviews/loopconstr/loopzoom.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/dlgapi.h"

namespace {
LONGLONG Round(double value) { return static_cast<LONGLONG>(std::floor(value + 0.5)); }
}  // namespace

LONGLONG CLoopZoomState::UnitAt(double x) const { return Round(x * m_spp + static_cast<double>(m_first)); }

int CLoopZoomState::PixelOf(LONGLONG unit) const {
  const auto d = [this](LONGLONG a, LONGLONG c) {
    const LONGLONG v = Round(static_cast<double>(a) / m_spp) - Round(static_cast<double>(c) / m_spp);
    return static_cast<int>(std::min<LONGLONG>(v, 32767));
  };
  if (unit > m_first) return d(unit, m_first);
  if (unit >= 0) return -d(m_first, unit);
  return -d(m_first - unit, 0);
}

bool CLoopZoomState::ZoomIn(float factor) {
  if (m_spp < kMinSamplesPerPixel) return false;
  m_spp = std::max(m_spp / factor, kMinSamplesPerPixel);
  return true;
}

bool CLoopZoomState::ZoomOut(float factor) {
  if (!(m_spp < kMaxSamplesPerPixel)) return false;
  m_spp = std::min(m_spp * factor, kMaxSamplesPerPixel);
  return true;
}

bool CLoopZoomState::SetZoom(float samplesPerPixel) {
  if (!(samplesPerPixel >= kMinSamplesPerPixel && samplesPerPixel <= kMaxSamplesPerPixel)) return false;
  m_spp = samplesPerPixel;
  return true;
}

int CLoopZoomState::ZoomOutToMaximum() {
  int made = 0;
  while (made < 31 && ZoomOut(2.0f)) ++made;
  return made;
}

void CLoopZoomState::Update(int paneWidth, LONGLONG extent) {
  const LONGLONG first = m_first;
  m_first = 0;
  m_extent = extent;
  const LONGLONG visible = UnitAt(paneWidth);
  m_page = visible < 4 ? 1 : visible / 2;
  m_line = std::max<LONGLONG>(1, visible / 16);
  m_largest = std::max<LONGLONG>(0, extent - visible);
  m_range = extent - visible < 0 ? 0 : std::max(0, PixelOf(extent - visible));
  m_enabled = PixelOf(extent) > paneWidth;
  m_first = m_enabled ? std::clamp<LONGLONG>(first, 0, m_largest) : 0;
}

int CLoopZoomState::ThumbPosition() const {
  if (m_largest <= 0) return 0;
  return static_cast<int>(static_cast<LONGLONG>(m_range) * m_first / m_largest);
}

LONGLONG CLoopZoomState::ScrollTarget(UINT code, int thumb) const {
  LONGLONG to = m_first;
  switch (code) {
    case SB_LINELEFT: to -= m_line; break;
    case SB_LINERIGHT: to += m_line; break;
    case SB_PAGELEFT: to -= m_page; break;
    case SB_PAGERIGHT: to += m_page; break;
    case SB_THUMBTRACK: to = m_range == 0 ? 0 : static_cast<LONGLONG>(thumb) * m_largest / m_range; break;
    case SB_LEFT: to = 0; break;
    case SB_RIGHT: to = m_largest; break;
    default: return m_first;
  }
  return std::clamp<LONGLONG>(to, 0, m_largest);
}

void CLoopZoomState::Centre(LONGLONG unit, int paneWidth) {
  const LONGLONG half = UnitAt(paneWidth / 2) - UnitAt(0);
  m_first = unit < half ? 0 : unit - half;
}
