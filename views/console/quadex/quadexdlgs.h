// The hardware console's dialogs that talk straight to the system: the choice of its active
// clock sources, the varispeed of one source with its sample rate, and the patching of outputs.
#pragma once

#include <map>
#include <memory>

#include "app/controls/faders.h"
#include "app/properties/gendialog.h"
#include "platform/ui/afxdlg.h"
#include "views/console/quadex/quaxapi.h"

class CQuadexClockSourcesDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 636;
  static constexpr UINT kListId = 1935;
  static constexpr UINT kVarispeedId = 1964;

  // Holds the enumerator until the dialog ends.
  CQuadexClockSourcesDlg(IQuaxEnumClockSources* sources, CWnd* parent);
  ~CQuadexClockSourcesDlg() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override { OnOK(); }

  // The list's change: each row's source is (de)activated to match, then the rows follow what
  // the hardware reports.
  void OnSelectionChange();
  // The varispeed of the first active source that has one (nothing without).
  void OnVarispeed();
  CListBox& GetList() { return m_list; }
  // What a refused activation tells (tests read it).
  using TellFn = void (*)(CWnd* owner, const CString& text);
  static void SetTellForTesting(TellFn tell);

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  struct Row {
    IQuaxClockSource* source;
    BOOL active;
  };
  Row* RowAt(int index);
  void ReadHardware();
  void UpdateVarispeedButton();
  void ReleaseRows();

  IQuaxEnumClockSources* m_pSources;
  CListBox m_list;
};

class CQuadexVarispeedDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 638;
  static constexpr UINT kRateId = 1940;
  static constexpr UINT kSpeedId = 1941;
  static constexpr UINT kPlaceholderId = 1942;
  static constexpr UINT kFaderId = 33768;
  static constexpr UINT_PTR kRateTimer = 33968;

  CQuadexVarispeedDlg(IQuaxClockSource* source, CWnd* parent);
  ~CQuadexVarispeedDlg() override;
  BOOL OnInitDialog() override;
  // The sample-rate poll: shown when it changed.
  void PollRate();
  CMFC_Fader2& GetFader() { return m_fader; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowSpeed();

  IQuaxClockSource* m_pSource;
  CMFC_Fader2 m_fader;
  CBitmap* m_pBacking = nullptr;
  DWORD m_dwShownRate = 0;
};

class CQuaxBusOutputDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 634;
  static constexpr UINT kSignalId = 1936;
  static constexpr UINT kOutputsId = 1934;

  // Holds the output enumerator until the dialog ends.
  CQuaxBusOutputDlg(IQuaxEnum* outputs, CWnd* parent);
  ~CQuaxBusOutputDlg() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  // Every output goes back to the signal it carried when the dialog opened.
  void OnCancel() override;

  void OnSignalChange();
  // Every selected output is patched to the signal; a refused one is deselected and reported.
  void OnOutputChange();
  CComboBox& GetSignals() { return m_signals; }
  CListBox& GetOutputs() { return m_outputs; }
  using TellFn = void (*)(CWnd* owner, const CString& text, const CString& caption);
  static void SetTellForTesting(TellFn tell);

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  IUnknown* SelectedSignal();
  void FillSignals();
  void FillOutputs();
  void ReleaseOutputs();
  void ReleaseAll();

  IQuaxEnum* m_pOutputs;
  CComboBox m_signals;
  CListBox m_outputs;
  // Each output, held, with the group it carried at opening (held when there was one).
  std::map<IUnknown*, IUnknown*> m_opened;
};
