// The main frame's tool bars with live fields: loop range, markers, metronome count-in, position,
// record mode and punch range, selection range and tempo. Each is a flat tool bar whose widened
// separators carry fields, combo boxes or a slider showing the sequence the transport shows;
// a click on a field opens the in-place editor over it.
#pragma once

#include <array>
#include <memory>

#include "app/bars/nowcontrols.h"
#include "app/framework/colormenu.h"
#include "app/framework/flatbar.h"
#include "core/tempomap.h"
#include "platform/ui/afxctl.h"
#include "app/controls/fakeedit.h"

class CSeq;
class CPropIntFix100;
class CCellPropEditCtrl;

// The note names of the groove-pitch combo: "None", then "A" to "G#".
extern const CString g_noteNames[13];

namespace kv::bars {

// Inserts a separator of `width` pixels at `index` (state 0: the frame's separator clean-up
// leaves it) and gives its item rectangle.
CRect InsertFieldSeparator(CToolBar& bar, int index, int width);
// A display field over `rect`: sunken edge, right-aligned, the given font.
BOOL CreateDisplayField(CFakeEdit& field, CWnd* bar, const RECT& rect, UINT id, LPCSTR text, CFont& font);
// w x the number of characters for the interface language (the second for Japanese).
int FieldUnits(int normal, int japanese);

}  // namespace kv::bars

// A flat tool bar with fields over its separators: the fields' own update handlers run with the
// bar's command update, and their look is the green-on-black display.
class CFieldBar : public CFlatBar {
 public:
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

 protected:
  // The creation common to all: the control's own, the buttons of the TOOLBAR resource and the
  // tool tips. FALSE fails the creation.
  BOOL BeginBar(UINT resource);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

  COurToolTipCtrl m_tips;
};

// A bar with two time fields (ids 1200 and 1201) holding an ordered pair of times.
class CTimePairBar : public CFieldBar {
 public:
  static constexpr UINT kIdFirst = 1200;
  static constexpr UINT kIdSecond = 1201;

 protected:
  // The pair's UTicks values; FALSE when the sequence has none.
  virtual BOOL GetPair(CSeq* seq, LONGLONG* first, LONGLONG* second) = 0;
  // Stores the ordered pair.
  virtual void StorePair(CSeq* seq, LONGLONG first, LONGLONG second) = 0;
  virtual BOOL FieldsEnabled(CSeq* seq) const = 0;
  // Whether clicks are taken (loop and record refuse while recording).
  virtual BOOL ClicksTaken(CSeq* seq) const { return FieldsEnabled(seq); }
  // The selection bar edits extended times; the others tick times.
  virtual BOOL UsesXTime() const { return FALSE; }

  // Creation of the two fields over a separator inserted at `index`.
  BOOL CreateFields(int index, UINT firstTip, UINT secondTip);
  void UpdateField(CCmdUI* cmd, int which);
  void ClickField(int which);
  afx_msg void OnUpdateFirst(CCmdUI* cmd) { UpdateField(cmd, 0); }
  afx_msg void OnUpdateSecond(CCmdUI* cmd) { UpdateField(cmd, 1); }
  afx_msg void OnFirstClicked() { ClickField(0); }
  afx_msg void OnSecondClicked() { ClickField(1); }
  DECLARE_MESSAGE_MAP()

  CFakeEdit m_first;
  CFakeEdit m_second;
  CString m_text;
  // Per field: the value and the time display switch it was last written with.
  LONGLONG m_shown[2] = {-1, -1};
  int m_shownMode[2] = {-1, -1};
};

class CToolBarLoop : public CTimePairBar {
 public:
  // The shuttle settings stored, inside a transport edit guard when the project has audio.
  static void ApplyShuttleProps(CSeq* seq, const class CSeqShuttleProps& props);

 protected:
  BOOL GetPair(CSeq* seq, LONGLONG* first, LONGLONG* second) override;
  void StorePair(CSeq* seq, LONGLONG first, LONGLONG second) override;
  BOOL FieldsEnabled(CSeq* seq) const override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  DECLARE_MESSAGE_MAP()
};

class CToolBarRecord : public CTimePairBar {
 public:
  static constexpr UINT kIdMode = 98;
  CComboBox& GetModeCombo() { return m_mode; }

 protected:
  BOOL GetPair(CSeq* seq, LONGLONG* first, LONGLONG* second) override;
  void StorePair(CSeq* seq, LONGLONG first, LONGLONG second) override;
  BOOL FieldsEnabled(CSeq* seq) const override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  afx_msg void OnUpdateMode(CCmdUI* cmd);
  afx_msg void OnModeChanged();
  afx_msg void OnCloseUp();
  DECLARE_MESSAGE_MAP()

  CComboBox m_mode;
};

class CToolBarSelect : public CTimePairBar {
 protected:
  BOOL GetPair(CSeq* seq, LONGLONG* first, LONGLONG* second) override;
  void StorePair(CSeq* seq, LONGLONG first, LONGLONG second) override;
  BOOL FieldsEnabled(CSeq* seq) const override { return seq != nullptr; }
  BOOL UsesXTime() const override { return TRUE; }
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()
};

class CToolBarMarkers : public CFieldBar {
 public:
  static constexpr UINT kIdMarkers = 99;
  static constexpr UINT kIdGroovePitch = 100;

  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  CComboBox& GetMarkerCombo() { return m_markers; }
  CComboBox& GetPitchCombo() { return m_pitch; }
  // The text an item of a combo shows.
  static CString ItemText(UINT comboId, CSeq* seq, int itemData);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnMarkerChosen();
  afx_msg void OnPitchChosen();
  afx_msg void OnCloseUp();
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  DECLARE_MESSAGE_MAP()

  CComboBox m_markers;
  CComboBox m_pitch;
  CString m_cachedName;
};

class CToolBarMetronome : public CFieldBar {
 public:
  static constexpr UINT kIdCountIn = 100;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnUpdateCountIn(CCmdUI* cmd);
  afx_msg void OnCountInClicked();
  DECLARE_MESSAGE_MAP()

  CFakeEdit m_countIn;
};

class CToolBarNow : public CFieldBar {
 public:
  static constexpr UINT kIdMBT = 50;
  static constexpr UINT kIdHMSF = 51;
  static constexpr UINT kIdSlider = 52;

  CToolBarNow();
  void UpdateNow(TIME now, CSeq* seq);
  CSliderCtrl& GetSlider() { return m_now.m_slider; }
  int GetSliderLimit() const { return m_now.m_nLimit; }
  DWORD m_dwSliderRefresh = 0;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnUpdateMBT(CCmdUI* cmd);
  afx_msg void OnUpdateHMSF(CCmdUI* cmd);
  afx_msg void OnUpdateSlider(CCmdUI* cmd);
  afx_msg void OnMBTClicked();
  afx_msg void OnHMSFClicked();
  afx_msg void OnGoToTime();
  DECLARE_MESSAGE_MAP()

  kv::bars::CNowControls m_now;
};

class CToolBarTempo : public CFieldBar {
 public:
  static constexpr UINT kIdTempo = 1420;
  // The tempo into the remembered change, as one undoable step.
  void ApplyTempo(int tempo);
  int GetLastShownTempo() const { return m_nLastTempo; }
  CCellPropEditCtrl* GetRunningEditor() const { return m_pEditor; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnUpdateTempo(CCmdUI* cmd);
  afx_msg void OnTempoClicked();
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()

  CFakeEdit m_tempo;
  CPropIntFix100* m_pProperty = nullptr;
  CCellPropEditCtrl* m_pEditor = nullptr;
  TIME m_editNow = 0;
  TempoEntry m_entry;
  int m_nEntryIndex = -1;
  int m_nLastTempo = -1;
  int m_nLastApplied = -1;
  CSeq* m_pEditSeq = nullptr;
};
