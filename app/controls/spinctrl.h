// CSpinCtrl (window class "CC:SpinCtrl"): the small up/down control beside a typed field. A click
// on its upper half sends its owner a vertical scroll line up, on its lower half line down.
#pragma once

#include "platform/ui/wnd.h"

class CSpinCtrl : public CWnd {
 public:
  static constexpr const char* kClassName = "CC:SpinCtrl";
  explicit CSpinCtrl(CWnd* owner) : m_pOwner(owner) {}
  BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE);
  CWnd* GetOwnerWnd() const { return m_pOwner; }

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void Send(UINT code);
  CWnd* m_pOwner;
};
