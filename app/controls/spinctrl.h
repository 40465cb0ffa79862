// CSpinCtrl (window class "CC:SpinCtrl"): the small spin control beside a partner control: a plus
// zone at the top, a drag zone in the middle and a minus zone at the bottom (each 2/5, the middle
// what lies between). The arrow zones send the partner WM_VSCROLL line steps with auto-repeat
// (page steps with the right button); in the middle every pixel of vertical movement is one step
// and the pointer is put back, so the drag never runs out of room. Each gesture ends with the
// registered message "spinctrl_dropped" (wParam the partner's id) posted to the parent. UI thread.
#pragma once

#include "platform/ui/wnd.h"

class CSpinCtrl : public CWnd {
 public:
  static constexpr const char* kClassName = "CC:SpinCtrl";
  explicit CSpinCtrl(CWnd* partner) : m_pPartner(partner) {}
  BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER);
  CWnd* GetPartner() const { return m_pPartner; }
  // 0 top, 1 middle, 2 bottom zone of a client point; -1 outside.
  int ZoneAt(CPoint point) const;
  CRect ZoneRect(int zone) const;
  static UINT DroppedMessage();

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnPaint();
  afx_msg void OnNcPaint();
  afx_msg UINT OnGetDlgCode();
  afx_msg void OnEnable(BOOL enabled);
  DECLARE_MESSAGE_MAP()

 private:
  void Track(CPoint point);
  void Send(UINT code);
  CWnd* m_pPartner;
  BOOL m_bTracking = FALSE;
};
