// Two small controls whose owners create and paint them. CMenuSelector shows the chosen item of
// a popup menu in an inner display window with a tool tip, opens the menu on Enter and steps
// through the items with the arrow keys. CToggleButton is a push or check button without painting
// of its own (a derived class paints it), with the button messages, blinking while checked,
// double-click handling and a right-click notification. UI thread only.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"

// The selector's inner display: the text of the chosen item, its tool tip and a pressed flag.
class CMenuSelectorDisplay : public CWnd {
 public:
  CToolTipCtrl m_tips;
  BOOL m_bPressed = FALSE;
};

class CMenuSelector : public CWnd {
 public:
  static constexpr int kNoSelection = -500;
  static constexpr UINT_PTR kToolId = 0x8000;

  // Takes the item at `position`: checks it (unchecking the one before), shows its text and sets
  // the tool tip to prefix + text. FALSE when the position holds no item.
  BOOL SelectItem(int position);
  void GetSelectedText(CString* out) const;
  // The position of the chosen item; -500 when it is not in the menu.
  int GetSelectedIndex() const;
  // Takes the focus and opens the menu at the bottom-left corner, the selector its owner.
  void ShowMenu();

  CMenuSelectorDisplay m_display;
  CMenu m_menu;
  UINT m_nCommandId = 0;
  CString m_strTipPrefix;
  int m_nItems = 0;

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg UINT OnGetDlgCode();
  DECLARE_MESSAGE_MAP()
};

class CToggleButton : public CWnd {
 public:
  static constexpr UINT_PTR kBlinkTimer = 1;
  static constexpr UINT kRightRelease = 8;

  void SetCheck(BOOL state);
  BOOL GetCheck() const { return m_bChecked; }
  BOOL IsShownDown() const { return m_bShownDown; }
  int GetBlinkPhase() const { return m_nBlinkPhase; }

  BOOL m_bBlinks = FALSE;
  HFONT m_hFont = nullptr;
  int m_nTextHeight = 8;
  BOOL m_bShownDown = FALSE;
  BOOL m_bChecked = FALSE;
  UINT m_nMouseFlags = 0;
  BOOL m_bMouseEnabled = TRUE;
  BOOL m_bToggleOnPress = FALSE;
  BOOL m_bDoubleClicked = FALSE;
  BOOL m_bCheckAtPress = FALSE;
  int m_nBlinkPhase = 0;

 protected:
  void PostToOwner(UINT code);
  void Cancel();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg UINT OnGetDlgCode();
  afx_msg LRESULT OnSetCheckMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetCheckMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetStateMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetFontMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetFontMsg(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};
