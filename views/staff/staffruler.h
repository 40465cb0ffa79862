// The strip above the staves: the laid-out measures with their numbers and beat ticks and the
// time selection below, the project's markers above. A click in the time band moves the now time,
// a drag selects a time range of the shown tracks; markers are added (Ctrl+click), moved, copied
// (Ctrl+drag) and deleted (Delete over one) as undoable steps.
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

  TIME m_rangeStart = 0;
  TIME m_rangeEnd = 0;
  bool m_rangeDragging = false;
  int m_pressX = 0;
  bool m_ctrlAtPress = false;
  CStaffView* m_view = nullptr;
};
