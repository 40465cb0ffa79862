// The staff view's print configuration ("Partituransicht-Druckkonfiguration"): the staff size
// (rastral) used on paper.
#pragma once

#include "app/properties/gendialog.h"

class CPrintConfigDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 370;
  static constexpr int kIdRastral = 1595;
  // The command of the preview bar's "Kon&figurieren..." button.
  static constexpr UINT kIdPrintConfig = 33054;

  explicit CPrintConfigDlg(CWnd* parent);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The chosen rastral index 0..8; -1 before one is set.
  int m_rastral = -1;
};
