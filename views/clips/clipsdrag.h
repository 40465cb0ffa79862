// The drag state of the track view's clips pane while files or clips are dragged over it: what
// the drop feedback of a file drag from the loop explorer sets and the pane's drag drawing reads.
// The clips pane itself completes the feedback that fills these.
#pragma once

#include "platform/ui/geometry.h"
#include "platform/win/types.h"

struct CClipsDragFields {
  // Width of the longest dragged file in pixels, and 18 per dragged file.
  CSize m_sizeDragFeedback{0, 0};
  // The range the drop would cover: from the drop time to the drop time plus the longest length.
  LONGLONG m_llDragStartTime = 0;
  LONGLONG m_llDragEndTime = 0;
  // The first and last track the files would go to, and their difference.
  int m_nDragFirstTrack = 0;
  int m_nDragLastTrack = 0;
  int m_nDragTrackSpan = 0;
  // Where the drag began: time and track, kept again for the drag's start.
  LONGLONG m_llDragOriginTime = 0;
  int m_nDragOriginTrack = 0;
  // The pixel position of the first track.
  int m_nDragFirstTrackY = 0;
  // The pane's other drag fields; a file drag sets them to 0.
  int m_nDragMode = 0;
  int m_nDragOffsetX = 0;
  int m_nDragOffsetY = 0;
  BOOL m_bDragCopy = FALSE;

  // A file drag over the pane: every field 0 but those the feedback sets next.
  void ResetForFileDrag() { *this = CClipsDragFields{}; }
};
