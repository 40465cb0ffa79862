// The modeless progress window of long operations: a bar with "nn% fertig" drawn across it in
// inverted colours and, when the operation can be stopped, a cancel button. It floats centred
// over its parent or lies docked, without caption, over a window of the main frame.
#pragma once

#include "platform/ui/afxdlg.h"

class CPercentDoneDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 887;
  static constexpr int kBarId = 26707;
  static constexpr UINT kTextId = 26708;

  CPercentDoneDlg(LPCSTR title, BOOL cancelAllowed, CWnd* parent, BOOL docked);
  ~CPercentDoneDlg() override;

  // Moves the bar and keeps the interface alive; returns whether the user cancelled (0 once the
  // window is gone). A total of 0 closes the window.
  BOOL SetProgress(int position, int total);

  BOOL OnInitDialog() override;
  void OnCancel() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void DrawBar();
  int GetPercent() const { return m_nPercent; }
  int GetBarWidth() const { return m_nLastBarWidth; }
  // How often an update redrew the bar (once per whole-pixel step).
  int GetBarDraws() const { return m_nBarDraws; }
  BOOL IsCancelled() const { return m_bCancelled; }

  // Whether the focus goes back to the window that was in the foreground when it closes.
  BOOL m_bFocusForeground = FALSE;

 private:
  CString m_strTitle;
  BOOL m_bCancelAllowed;
  BOOL m_bCancelled = FALSE;
  BOOL m_bDocked;
  int m_nPercent = 0;
  int m_nLastBarWidth = 0;
  int m_nBarWidth = 0;
  COLORREF m_clrBar = 0;
  COLORREF m_clrText = 0;
  CWnd* m_pParent;
  int m_nBarDraws = 0;
};
