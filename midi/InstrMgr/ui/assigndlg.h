// The choice of instrument for every channel of every hardware output port: channels on the
// left, instruments on the right; clicking an instrument gives it to the selected channels, and
// a line joins the selection with its instrument. Define opens the definition editor.
#pragma once

#include <memory>
#include <vector>

#include "midi/InstrMgr/instrument.h"
#include "platform/ui/afxdlg.h"

constexpr UINT IDD_ASSIGN_INSTRUMENTS = 953;
constexpr UINT IDC_ASSIGN_CHANNELS = 8806;
constexpr UINT IDC_ASSIGN_INSTRUMENTS = 8807;
constexpr UINT IDC_ASSIGN_SAVE = 8808;
constexpr UINT IDC_ASSIGN_DEFINE = 8809;

class CListBoxPairLine;

class CAssignInstrumentsDlg : public CDialog {
 public:
  CAssignInstrumentsDlg(int port, int channel, CWnd* parent = nullptr);
  ~CAssignInstrumentsDlg() override;

  // Runs the dialog for a port and channel (negative values become 0).
  static INT_PTR Show(int port, int channel, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void DoDataExchange(CDataExchange* dx) override;

  // Tests: the remembered state of the save box.
  static int& SaveFlag();

 protected:
  afx_msg void OnChannelsChanged();
  afx_msg void OnInstrumentChosen();
  afx_msg void OnInstrumentDoubleClick();
  afx_msg void OnDefine();
  afx_msg void OnPaint();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  struct Kept {
    int port, channel;
    CInstrument* instrument;
    DWORD serial;
  };
  void FillInstruments();
  void ShowCommonInstrument();
  int m_nPort, m_nChannel;
  int m_bSave;
  std::unique_ptr<CListBoxPairLine> m_pPairLine;
  // The assignments as the dialog found them, for Cancel.
  std::vector<Kept> m_kept;
};
