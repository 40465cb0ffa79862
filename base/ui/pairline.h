// CListBoxPairLine: a connector line between the selected items of two lists side by side in a
// dialog. It subclasses both lists (each passes every message on to its previous procedure) so
// that scrolling them repaints the connector area, and marks the dialog with the window property
// "CListBoxPairLine_this_ptr" pointing at itself. The dialog calls Draw from its paint handler.
#pragma once

#include "platform/ui/wnd.h"

class CListBoxPairLine {
 public:
  CListBoxPairLine(int penStyle, int penWidth, COLORREF colour, COLORREF background);
  virtual ~CListBoxPairLine();

  // The connector area runs between the lists (dialog client coordinates).
  void Attach(CWnd* dialog, CWnd* left, CWnd* right);
  // 0 when either list has no selection or is not a list box; 1 otherwise (drawn when at least
  // one anchor is visible).
  BOOL Draw(CDC* dc, CWnd* left, CWnd* right);
  const RECT& Area() const { return m_area; }

 private:
  RECT m_area{0, 0, 0, 0};
  COLORREF m_colour, m_background;
  int m_penStyle, m_penWidth;
  HWND m_dialog = nullptr;
};
