// The loop manager's two drawn children: the waveform pane and the ruler above it. Each paints
// into an off-screen bitmap through the view and hands its mouse to the view's operations.
#pragma once

#include "platform/ui/wnd.h"

class CLoopConstrView;

class CLoopConstrPaneWnd : public CWnd {
 public:
  explicit CLoopConstrPaneWnd(CLoopConstrView* view) : m_pView(view) {}
  BOOL Create(CWnd* parent, UINT id, DWORD style);

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  CLoopConstrView* m_pView;
  bool m_bPainting = false;
};

class CLoopConstrRulerWnd : public CWnd {
 public:
  explicit CLoopConstrRulerWnd(CLoopConstrView* view) : m_pView(view) {}
  BOOL Create(CWnd* parent, UINT id);
  // The marker under (x, y), -1 when none.
  int HitMarker(int x, int y) const;
  bool IsDragging() const { return m_bDragging; }
  bool IsErasing() const { return m_bErasing; }
  int GetMarkerIndex() const { return m_nMarker; }
  int GetLastX() const { return m_nLastX; }
  // The end of a gesture that the view has finished.
  void EndGesture();

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  CLoopConstrView* m_pView;
  bool m_bDragging = false;
  bool m_bErasing = false;
  int m_nMarker = -1;
  int m_nLastX = 0;
};
