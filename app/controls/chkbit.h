// CChkBit (window class "CC:ChkBit"): a small push or check button that draws itself: a bitmap
// resource (or its text) on a face in the system button colours, with optional 3-D edges,
// blinking while checked, auto-repeat while held, a cursor per modifier key, a double-click that
// checks it and a right-click notification. The style bits 0x01, 0x02 or 0x08 make it toggle on a
// click. BN_CLICKED and BN_DOUBLECLICKED go to the owner (else the parent) as posted WM_COMMAND,
// code 8 (right click) to the parent. It takes part in the idle command-UI update like a tool-bar
// button (CChkBitCmdUI). UI thread only.
#pragma once

#include "platform/ui/cmdtarget.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CChkBit : public CWnd {
 public:
  static constexpr const char* kClassName = "CC:ChkBit";
  static constexpr UINT_PTR kBlinkTimer = 1;
  static constexpr UINT kBlinkMs = 250;
  static constexpr DWORD kToggleBits = 0x1 | 0x2 | 0x8;
  static constexpr UINT kRightClick = 8;

  // mode 1: a text button; any other: a bitmap button.
  explicit CChkBit(int mode = 0, BOOL doubleClickChecks = FALSE);
  ~CChkBit() override;

  // WS_BORDER becomes the button's own 3-D edges; the rest, button bits included, is the window's.
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, UINT bitmapId, HBITMAP bitmap = nullptr);
  // Cursor resources by name, each optional.
  void SetCursors(LPCSTR normal, LPCSTR shift, LPCSTR ctrl);
  void SetCheck(BOOL state);
  BOOL GetCheck() const { return m_bChecked; }
  void SetCheckedBitmap(UINT id) { m_nCheckedBitmapId = id; }
  void SetCheckedBitmapHandle(HBITMAP bitmap) { m_hCheckedBitmap = bitmap; }
  void SetBlink(BOOL blink) { m_bBlinks = blink; }
  BOOL IsToggle() const { return m_hWnd != nullptr && (GetStyle() & kToggleBits) != 0; }
  BOOL IsShownDown() const { return m_bShownDown; }
  int GetBlinkPhase() const { return m_nBlinkPhase; }
  // Whether the face is drawn now (a blinking checked button hides it in phase 0).
  BOOL IsFaceShown() const { return !(m_bBlinks && m_bChecked && m_nBlinkPhase == 0); }

  BOOL m_bBlinks = FALSE;
  BOOL m_bAutoRepeat = FALSE;
  BOOL m_bCommandUI = TRUE;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnEnable(BOOL enabled);
  afx_msg UINT OnGetDlgCode();
  afx_msg LRESULT OnSetCheckMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetCheckMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetStateMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetTextMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetFontMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetFontMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void PostToOwner(UINT code);
  void AutoRepeat();
  BOOL Inside(CPoint point) const;
  int m_nMode;
  BOOL m_bBorder = FALSE;
  HCURSOR m_hCursor = nullptr;
  HCURSOR m_hCtrlCursor = nullptr;
  HCURSOR m_hShiftCursor = nullptr;
  HFONT m_hFont = nullptr;
  UINT m_nBitmapId = 0;
  HBITMAP m_hBitmap = nullptr;
  UINT m_nCheckedBitmapId = 0;
  HBITMAP m_hCheckedBitmap = nullptr;
  BOOL m_bShownDown = FALSE;
  BOOL m_bChecked = FALSE;
  BOOL m_bDoubleClickChecks;
  BOOL m_bDoubleClicked = FALSE;
  BOOL m_bCheckAtPress = FALSE;
  int m_nBlinkPhase = 0;
  BOOL m_bRepeated = FALSE;
};

// The command-UI item of a CChkBit: enabling, checking and texts go to the button.
class CChkBitCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on = TRUE) override;
  void SetCheck(int check = 1) override;
  void SetText(LPCSTR text) override;
};
