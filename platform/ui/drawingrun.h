// A run of drawing calls under one hold of the drawing layer's lock.
#pragma once

#include "platform/ui/gdiapi.h"

namespace kv::ui {
// Holds the drawing layer's lock for a run of many small drawing calls on this thread: each call
// then finds it held by its own thread, which costs far less than taking it. Other threads' drawing calls wait until the
// run ends: keep a run short (one row of a view, say) and never wait on another thread in it.
class DrawingRun {
 public:
  DrawingRun();
  ~DrawingRun();
  DrawingRun(const DrawingRun&) = delete;
  DrawingRun& operator=(const DrawingRun&) = delete;
};

// Joined lines through `count` points with the current pen: exactly MoveTo(points[0]) and a
// LineTo to each further point (so recorded too), the DC and its target prepared once. The
// current position ends at the last point. FALSE for an unknown DC or no points.
BOOL DrawLineRun(HDC dc, const POINT* points, int count);
}  // namespace kv::ui
