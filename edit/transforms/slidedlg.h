// The slide dialog (202): amount, unit, and whether events and markers move.
#pragma once

#include "app/properties/gendialog.h"

class CCmdSlideProps;

class CEditSlideDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 202;
  static constexpr int kAmountId = 1060;
  static constexpr int kMeasuresId = 1061;
  static constexpr int kTicksId = 1062;
  static constexpr int kSecondsId = 1063;
  static constexpr int kFramesId = 1064;
  static constexpr int kEventsId = 1007;
  static constexpr int kMarkersId = 1010;

  CEditSlideDlg(CCmdSlideProps* params, BOOL hasEvents, BOOL hasMarkers, CWnd* parent);
  BOOL OnInitDialog() override;

 private:
  BOOL m_bHasEvents;
  BOOL m_bHasMarkers;
};
