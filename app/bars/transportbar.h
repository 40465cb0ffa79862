// CTransportBar: the large floating transport window of the main frame. Its buttons send the
// transport commands to the frame; the bar itself shows and edits the now time of the sequence
// the transport shows (two time fields, a slider in measures, the meter and key at now).
#pragma once

#include "app/bars/nowcontrols.h"
#include "app/framework/colormenu.h"
#include "core/metermap.h"
#include "platform/ui/bars.h"
#include "app/controls/chkbit.h"

class CTransportBar : public CDialogBar {
 public:
  CTransportBar();
  ~CTransportBar() override;

  BOOL Create(CWnd* parent, UINT style, UINT id);
  // Shows a now time in the fields and on the slider; nothing when it is the one last shown.
  void UpdateNow(TIME now, CSeq* seq);
  void UpdateSliderRange(CSeq* seq);

  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The green-on-black look of time fields, shared with the tool bars.
  static HBRUSH TimeFieldColor(CDC* dc, UINT ctlColor, HBRUSH base);
  // The meter and key last drawn by the display (shared by all instances).
  static MeterKeyEntry& CachedMeterKey();

  int GetSliderLimit() const { return m_now.m_nLimit; }
  TIME GetLastShownNow() const { return m_now.m_lastNow; }
  CSliderCtrl& GetSlider() { return m_now.m_slider; }
  CChkBit& GetButton(UINT id);
  // The update stamp of the previous update cycle (tests move it back to force the slow part).
  DWORD m_dwLastUpdate = 0;

 protected:
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  afx_msg void OnNowMBTClicked();
  afx_msg void OnNowHMSFClicked();
  afx_msg void OnMeterKeyClicked();
  afx_msg void OnGoToTime();
  DECLARE_MESSAGE_MAP()

 private:
  // The window rectangle (bar coordinates) of a template's placeholder, which is destroyed;
  // FALSE when the template has no such item.
  BOOL TakePlaceholder(UINT id, CRect* rect);
  void ReplaceButton(UINT id, UINT bitmapId, CChkBit& button, DWORD styleBits);
  void ReplaceEdit(UINT id, CFakeEdit& field, DWORD styleBits);
  void EnableItem(UINT id, BOOL enable);
  void UpdateMeterKey(CSeq* seq);

  kv::bars::CNowControls m_now;
  CChkBit m_stop, m_play, m_record, m_recordAutomation, m_reset, m_engine, m_rewind, m_end;
  COurToolTipCtrl m_tips;
};
