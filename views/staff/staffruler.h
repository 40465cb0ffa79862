// The strip above the staves: the laid-out measures with their numbers and beat ticks and the
// time selection below, the project's markers and the loop and punch flags above. A click in the
// time band moves the now time, a drag selects a time range of the shown tracks; markers are added
// (Ctrl+click), moved, copied (Ctrl+drag), edited (right click) and deleted (Delete over one) as
// undoable steps; loop and punch flags are dragged; a click on the empty flag band selects the span
// between markers. Drags past either end scroll the page a beat at a time.
#pragma once

#include "platform/ui/wnd.h"
#include "views/staff/staffview.h"

class CStaffTimeRulerWnd : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetView(CStaffView* view) { m_view = view; }
  // The ruler's height: the time band of 3/2 lines and the flag band of 5/4 lines.
  static int GetHeight();
  static int FlagBandHeight();
  // The marker whose flag the x meets in the flag band, -1 when none.
  int HitMarker(int x) const;
  // The loop (while shown) or punch (while punch recording is on) boundary at x: 1 the start or
  // punch in, 2 the end or punch out, 0 none.
  int HitLoopFlag(int x) const;
  int HitPunchFlag(int x) const;
  // Which boundary a flag drag moves (1, 2), 0 outside one.
  int FlagSide() const { return m_flagSide; }
  // A marker at the tick: a copy of the pressed one (rulerDragMarker) or a new one; through the
  // marker dialog while stopped, with the next automatic name while playing.
  void AddMarkerAt(TIME tick);
  void MoveMarkerTo(TIME tick);
  void DeleteMarker(int index);
  // The range being dragged in the time band.
  TIME RangeStart() const { return m_rangeStart; }
  TIME RangeEnd() const { return m_rangeEnd; }
  bool RangeDragging() const { return m_rangeDragging; }
  // The button-up handling; the flags of a cancel (0xFFFE) and of a delete (0xFFFF) end a drag
  // without its effect.
  void EndDrag(UINT flags, int x);

 protected:
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  CSeq* Seq() const { return m_view != nullptr ? m_view->seq : nullptr; }
  // The (snapped) tick at a ruler x.
  TIME TickAt(int x, bool snap) const;
  // x of a tick in the ruler, kNoX when it is not on the page.
  int XOfTick(TIME tick) const;
  void DrawDragLine(int x);
  void InvertRange(CDC* dc, TIME from, TIME to);
  void SelectRange(TIME from, TIME to);
  // A click on the empty flag band: the span around the tick, or a beep.
  void SelectSpanAt(int x);
  // x of a loop or punch boundary (UTicks), kNoX off the page or past the band's usable width.
  int FlagX(LONGLONG uticks) const;
  int UsableWidth() const;
  // The marker under x edited in the marker dialog; false when none is there.
  bool EditMarkerAt(int x);
  // The cursor a drag of the kind shows, with Ctrl held or not.
  HCURSOR DragCursor(bool ctrl) const;
  void ReleaseDrag();
  // Scrolls a beat when x lies past either end; x moves to the edge and the press x follows.
  bool AutoScroll(int* x);

  TIME m_rangeStart = 0;
  TIME m_rangeEnd = 0;
  bool m_rangeDragging = false;
  int m_pressX = 0;
  bool m_ctrlAtPress = false;
  bool m_scrolled = false;
  bool m_editedOnPress = false;
  CStaffView* m_view = nullptr;
  int m_flagSide = 0;
};
