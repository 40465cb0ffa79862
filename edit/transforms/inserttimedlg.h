// The insert-time dialog (503): where, how much in which unit, and what moves.
#pragma once

#include "app/properties/gendialog.h"

class CCmdInsertTimeProps;

class CInsertTimeDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 503;
  static constexpr int kAtId = 1019;
  static constexpr int kAmountId = 1060;
  static constexpr int kMeasuresId = 1061;
  static constexpr int kTicksId = 1062;
  static constexpr int kSecondsId = 1063;
  static constexpr int kFramesId = 1064;
  static constexpr int kEventsId = 1007;
  static constexpr int kMarkersId = 1010;
  static constexpr int kMetersId = 1009;
  static constexpr int kTemposId = 1420;

  CInsertTimeDlg(CCmdInsertTimeProps* params, CWnd* parent);
};
