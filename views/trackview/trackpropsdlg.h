// The track properties dialog "Spureigenschaften": record input, output, MIDI channel, bank-select
// method, bank, patch, key and time offset and name of one track. Output, channel, method, bank,
// patch and key offset reach the track the moment they change (so the change is heard) and Cancel
// puts them back; the caller applies input, time offset and name after OK.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/afxctl.h"

class CKorvantaDoc;
class CTrack;
class CTrackView;
class CToolTipCtrl;

class CTrackPropsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 298;
  enum : int {
    kTitleId = 1021,
    kInputId = 1045,
    kOutputId = 1425,
    kChannelId = 1197,
    kMethodId = 1431,
    kBankId = 1432,
    kPatchId = 1128,
    kBrowseId = 1742,
    kKeyId = 1151,
    kTimeId = 2006,
    kNameId = 1163,
    kInstrumentsId = 1433,
    kEventsId = 2054,
  };

  CTrackPropsDlg(CKorvantaDoc* document, CTrack* track, CTrackView* pane, CWnd* parent = nullptr);
  ~CTrackPropsDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  void FillPatchList(int port, int channel, int bank, int selection);
  void FillBankList(int port, int channel, int bank);
  int ReadBank();
  int ReadPatch();

  // The list handlers (public for the tests that drive the dialog without a message loop).
  void OnOutputChanged();
  void OnChannelChanged();
  void OnMethodChanged();
  void OnBankSelected();
  void OnBankEdited();
  void OnPatchChanged();
  void OnKeyChanged();

  int m_nInputFlags = 0;
  int m_nInput = -1;
  int m_nPort = 0;
  int m_nChannel = -1;
  int m_nBankSelMethod = 0;
  int m_nBank = -1;
  int m_nPatch = -1;
  CPropPitchOfs m_keyOffset;
  CPropInt m_timeOffset;
  CPropText m_name;
  bool m_bFilling = false;  // while the opening fills the bound fields

  CComboBox& Output() { return m_output; }
  CComboBox& Channel() { return m_channel; }
  CComboBox& Method() { return m_method; }
  CComboBox& Bank() { return m_bank; }
  CComboBox& Patch() { return m_patch; }
  CComboBox& Input() { return m_input; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void DrawItem(DRAWITEMSTRUCT* item);
  void MeasureItem(MEASUREITEMSTRUCT* item);
  void Echo();
  int DefaultMethod();

  CButton m_browse;
  CToolTipCtrl* m_pToolTip = nullptr;
  CKorvantaDoc* m_pDoc;
  CTrack* m_pTrack;
  CTrackView* m_pPane;
  int m_nFocusControl = kInputId;
  int m_nPrevOutput = 0;
  CComboBox m_output, m_channel, m_method, m_bank, m_patch, m_input;
  HBITMAP m_hBrowseBitmap = nullptr;
};
