// CFakeEdit (window class "CC:FakeEdit"): a one-line field that looks like an edit box but only
// shows text; its owner hears of clicks (BN_CLICKED), keys (0x0100) and characters (0x0102) and
// does the editing itself. Focused it draws inverted; unfocused the parent chooses its colours
// (WM_CTLCOLOREDIT). UI thread only.
#pragma once

#include "platform/ui/wnd.h"

class CFakeEdit : public CWnd {
 public:
  static constexpr const char* kClassName = "CC:FakeEdit";

  CFakeEdit();
  // WS_EX_CLIENTEDGE alone becomes the field's own sunken edge; with WS_EX_STATICEDGE the window
  // keeps the client edge and loses the static one. SS_CENTER and SS_RIGHT align the text.
  BOOL Create(DWORD exStyle, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL HasClientEdge() const { return m_bOwnEdge; }
  BOOL HasFocus() const { return m_bHasFocus; }
  UINT GetLastKey() const { return m_nLastKey; }
  // A right press; owners' classes give it a use.
  virtual void OnRightClick(UINT flags, POINT point);

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg UINT OnGetDlgCode();
  afx_msg LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetFont(WPARAM wParam, LPARAM lParam);
  afx_msg void OnEnable(BOOL enabled);
  DECLARE_MESSAGE_MAP()

 private:
  void PostToOwner(UINT code);
  HFONT m_hFont;
  BOOL m_bOwnEdge = FALSE;
  BOOL m_bHasFocus = FALSE;
  UINT m_nLastKey = 0;
  COLORREF m_crDisabledText;
  COLORREF m_crDisabledBack;
};
