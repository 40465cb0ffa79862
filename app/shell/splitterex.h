// The splitter of the track view frame: scrolling a view moves the other panes that share its
// column (horizontal) or row (vertical), also to an absolute position.
#pragma once

#include "platform/ui/splitter.h"

class CSplitterWndEx : public CSplitterWnd {
  DECLARE_DYNAMIC(CSplitterWndEx)
 public:
  // Calls the view's OnScroll with the two codes (low byte horizontal, high byte vertical; -1
  // means no scroll) and the position, then the other panes of its column for a horizontal code
  // and of its row for a vertical one. TRUE when any pane scrolled.
  BOOL ScrollViewTo(CView* view, int horizontal, int vertical, int position, BOOL doScroll);
  // Line and page codes, as ScrollViewTo.
  BOOL DoScroll(CView* view, UINT scrollCode, BOOL doScroll) override;
  // The horizontal scroll position of every pane of the view's column (SB_HORZ only).
  void SetColumnScrollPos(CView* view, int bar, int position);
};
