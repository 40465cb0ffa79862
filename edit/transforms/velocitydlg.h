// The velocity scale dialog (303): begin, end and whether they are percentages. One instance
// serves the program, so it remembers its values.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"

class CScaleVelocityDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 303;
  static constexpr int kBeginId = 1198;
  static constexpr int kEndId = 1199;
  static constexpr int kPercentId = 1442;

  CScaleVelocityDlg();
  static CScaleVelocityDlg& Instance();

  CPropInt m_begin{100, 0, INT32_MAX};
  CPropInt m_end{100, 0, INT32_MAX};
  CPropBool m_percent{0};
};
