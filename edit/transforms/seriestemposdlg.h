// The series-of-tempos dialog (294): the tempo view's time range, begin and end tempo and step.
#pragma once

#include "app/properties/gendialog.h"

class CProperty;

class CSeriesOfTemposDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 294;
  static constexpr int kFromId = 1200;
  static constexpr int kThruId = 1201;
  static constexpr int kBeginId = 1198;
  static constexpr int kEndId = 1199;
  static constexpr int kStepId = 1424;
  static constexpr int kStretchId = 1229;

  CSeriesOfTemposDlg(CProperty* from, CProperty* thru, CProperty* begin, CProperty* end, CProperty* step,
                     CProperty* stretchAudio, CWnd* parent);
  BOOL OnInitDialog() override;

 private:
  CProperty* m_pStretch;
};
