// The choice of instruments to import from a definition file: the file's instrument names in a
// sorted list with multiple selection; OK is enabled while at least one is selected and hands
// the chosen names back in list order.
#pragma once

#include "midi/InstrMgr/insfile.h"
#include "platform/ui/afxdlg.h"

constexpr UINT IDD_IMPORT_INSTRUMENTS = 952;
constexpr UINT IDC_IMPORT_INSTRUMENT_LIST = 8801;

class CImportInstrumentsDlg : public CDialog {
 public:
  // `names` lists the file's instruments; after OK it holds the chosen ones.
  CImportInstrumentsDlg(CNameFilter& names, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  afx_msg void OnSelChange();
  void UpdateOk();
  DECLARE_MESSAGE_MAP()

 private:
  CNameFilter& m_names;
};

namespace kv::midi {
// The dialog templates of the instrument definitions (again is harmless).
void RegisterInstrumentDialogs();
}  // namespace kv::midi
