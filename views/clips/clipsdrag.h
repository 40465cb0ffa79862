// The drag state of the track view's clips pane: the geometry of the dragged block that a press
// on a clip records, that a drop target of this or another pane reads, and that a file drag's
// feedback sets for the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ui/geometry.h"
#include "platform/win/types.h"

struct CClipsDragFields {
  // ---- the block another pane copies as a whole (12 words) ----
  // The selection's start and end at the press (UTicks).
  LONGLONG m_llDragStartTime = 0;
  LONGLONG m_llDragEndTime = 0;
  // Shown rows above the first and the last selected row, and their difference.
  int m_nDragFirstTrack = 0;
  int m_nDragLastTrack = 0;
  int m_nDragTrackSpan = 0;
  // Shown rows above the pressed row less those above the first selected row.
  int m_nDragOriginTrack = 0;
  // The pointer's time less the selection's start.
  LONGLONG m_llDragOriginTime = 0;
  int m_nDragState1 = 0;
  int m_nDragState2 = 0;
  // ---- the rest ----
  // The selection's start again, its first row and that row's top.
  LONGLONG m_llSelectionStart = 0;
  int m_nFirstRow = 0;
  int m_nDragFirstTrackY = 0;
  // The block's width in pixels (the longest file's for files), the rows it covers, where the
  // pointer holds it, and how far its left edge lies from the grid point it snaps to.
  int m_nBlockWidth = 0;
  int m_nRowsCovered = 0;
  int m_nDragOffsetX = 0;
  int m_nDragOffsetY = 0;
  int m_nSnapOffset = 0;
  // A file drag: 18 pixels a file.
  int m_nBlockHeight = 0;

  static constexpr std::size_t kBlockBytes = 12 * sizeof(std::int32_t);
  // What another pane's drag hands over: the block and the five values that follow it.
  void CopyFromSource(const CClipsDragFields& source) {
    std::memcpy(static_cast<void*>(this), &source, kBlockBytes);
    m_nBlockWidth = source.m_nBlockWidth;
    m_nRowsCovered = source.m_nRowsCovered;
    m_nDragOffsetX = source.m_nDragOffsetX;
    m_nDragOffsetY = source.m_nDragOffsetY;
    m_nSnapOffset = source.m_nSnapOffset;
  }
  // A file drag over the pane: every field 0 but those the feedback sets next.
  void ResetForFileDrag() { *this = CClipsDragFields{}; }
};
static_assert(offsetof(CClipsDragFields, m_llSelectionStart) == CClipsDragFields::kBlockBytes);
