// The loop manager's horizontal zoom and scroll: samples per pixel, the first visible sample and
// the scroll bar's steps and range, computed from the pane's width and the content's extent.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

class CLoopZoomState {
 public:
  static constexpr float kMaxSamplesPerPixel = 100000.0f;
  static constexpr float kMinSamplesPerPixel = 0.03125f;

  float GetSamplesPerPixel() const { return m_spp; }
  LONGLONG GetFirstVisible() const { return m_first; }
  void SetFirstVisible(LONGLONG first) { m_first = first; }

  // The sample under pixel x of the pane.
  LONGLONG UnitAt(double x) const;
  // The pixel of a sample, relative to the pane's left edge (at most 32767 columns away).
  int PixelOf(LONGLONG unit) const;

  // False when refused (already at the limit's side); the value is clamped to the limits.
  bool ZoomIn(float factor);
  bool ZoomOut(float factor);
  // Ignored (false) unless the value lies within the limits.
  bool SetZoom(float samplesPerPixel);
  // Shift with zoom-out: doubles until refused, at most 31 times; the doublings made.
  int ZoomOutToMaximum();

  // The scroll steps and range for a pane of that width over the extent.
  void Update(int paneWidth, LONGLONG extent);
  LONGLONG GetExtent() const { return m_extent; }
  LONGLONG GetPageStep() const { return m_page; }
  LONGLONG GetLineStep() const { return m_line; }
  LONGLONG GetLargestPosition() const { return m_largest; }
  int GetScrollRange() const { return m_range; }
  bool IsScrollEnabled() const { return m_enabled; }
  // The thumb's place for the current first visible sample.
  int ThumbPosition() const;
  // A scroll-bar message: the new first visible sample (clamped), or the old one for the codes
  // that do not move it.
  LONGLONG ScrollTarget(UINT code, int thumb) const;
  // First visible such that the sample sits at the middle of a pane of that width.
  void Centre(LONGLONG unit, int paneWidth);

 private:
  float m_spp = 400.0f;
  LONGLONG m_first = 0;
  LONGLONG m_page = 1;
  LONGLONG m_line = 1;
  LONGLONG m_largest = 0;
  LONGLONG m_extent = 0;
  int m_range = 0;
  bool m_enabled = false;
};
