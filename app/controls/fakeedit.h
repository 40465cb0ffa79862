// CFakeEdit (window class "CC:FakeEdit"): a window that looks like an edit field but only shows
// text. Its parent chooses its colours (WM_CTLCOLOREDIT); a click tells the owner through
// WM_COMMAND with the field's id and notification 0, so the owner can open a real editor over it.
#pragma once

#include "platform/ui/wnd.h"

class CFakeEdit : public CWnd {
 public:
  static constexpr const char* kClassName = "CC:FakeEdit";

  CFakeEdit() = default;
  // With WS_EX_CLIENTEDGE the field draws its own sunken edge; ES_RIGHT and ES_CENTER align.
  BOOL Create(DWORD exStyle, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL HasClientEdge() const { return m_bClientEdge; }

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetFont(WPARAM wParam, LPARAM lParam);
  afx_msg void OnEnable(BOOL enabled);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL m_bClientEdge = FALSE;
  HFONT m_hFont = nullptr;
};
