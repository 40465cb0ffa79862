// CToolBarConsole: the tool bar of the console's frames. Beside the console's buttons it shows
// "Wert:" and the name and value of the console control in use, or a gain in decibels. The
// hardware-mixer console's kind has neither.
#pragma once

#include "app/framework/colormenu.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/bars.h"
#include "platform/ui/gdi.h"
#include "app/controls/fakeedit.h"

class CSeq;

class CToolBarConsole : public CToolBar {
 public:
  static constexpr UINT kIdValue = 1700;
  static constexpr UINT kBarId = 59422;

  CToolBarConsole();
  ~CToolBarConsole() override;

  // The controller's name (from the instrument on the port and channel) and the value.
  void SetControllerValue(int value, int controller, int port, int channel);
  // The gain in decibels.
  void SetGain(float gain);
  int GetClientWidth() const;
  // The name shown for a controller: the word after the dash of its instrument name, at most 9
  // characters; "CC#n" when the name has no dash.
  static CString ShownControllerName(const CString& name, int controller);

  // 0: the sequencer's console; else the hardware mixer's. Set before creation.
  int m_nKind = 0;
  CSeq* m_pSeq = nullptr;
  int m_nRequiredWidth = 0;
  CFakeEdit& GetValueField() { return m_value; }
  CStatic& GetLabel() { return m_label; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

  CStatic m_label;
  CFakeEdit m_value;
  CBitmap m_bitmap;
  COurToolTipCtrl m_tips;
};
