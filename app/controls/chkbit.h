// CChkBit (window class "CC:ChkBit"): a button that shows a bitmap. With the style bits 1, 2 or 8
// it is a check button that toggles its own state when clicked; with none of them a push button.
// A click tells the owner through WM_COMMAND with the button's id. Command updates set its
// enabled and check state (BM_SETCHECK); a blinking check button flashes while checked.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CChkBit : public CWnd {
 public:
  static constexpr const char* kClassName = "CC:ChkBit";
  static constexpr UINT_PTR kBlinkTimer = 1;
  static constexpr UINT kBlinkMs = 250;
  static constexpr UINT_PTR kRepeatTimer = 2;
  static constexpr DWORD kToggleBits = 0x1 | 0x2 | 0x8;

  CChkBit() = default;
  ~CChkBit() override;

  // The low style bits choose the kind; WS_BORDER becomes the button's own border. The bitmap is
  // a registered bitmap resource (0: none).
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, UINT bitmapId);
  void SetCheck(int state);
  int GetCheck() const { return m_nCheck; }
  void SetBlink(BOOL blink) { m_bBlink = blink; }
  BOOL IsToggle() const { return (m_dwKind & kToggleBits) != 0; }
  // Whether the blinking button shows its lit phase now.
  BOOL IsLit() const { return m_bLit; }

  BOOL m_bAutoRepeat = FALSE;
  UINT m_nCursorId = 0;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnEnable(BOOL enabled);
  afx_msg LRESULT OnSetCheck(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetCheck(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void PostCommand();
  void UpdateBlink();
  CBitmap m_bitmap;
  DWORD m_dwKind = 0;
  BOOL m_bBorder = FALSE;
  BOOL m_bBlink = FALSE;
  BOOL m_bLit = TRUE;
  BOOL m_bBlinking = FALSE;
  BOOL m_bTracking = FALSE;
  BOOL m_bPressed = FALSE;
  int m_nCheck = 0;
};
