// The split dialog (289) and the unlink dialog (302).
#pragma once

#include "app/properties/gendialog.h"

class CSelection;
struct SplitClipsParamBlock;
class CProperty;

class CSplitClipsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 289;
  static constexpr int kAtTimeId = 1381;
  static constexpr int kRepeatedlyId = 1382;
  static constexpr int kAtMarkersId = 1384;
  static constexpr int kAtPausesId = 1385;
  static constexpr int kTimeId = 1019;
  static constexpr int kStartMeasureId = 1278;
  static constexpr int kEveryId = 1383;
  static constexpr int kPauseId = 1386;
  static constexpr int kTrimId = 2013;
  static constexpr int kFormatId = 2071;

  CSplitClipsDlg(CSelection* selection, SplitClipsParamBlock* params);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void EnableForType(int type);
  void ShowTime();
  CSelection* m_pSelection;
  SplitClipsParamBlock* m_pParams;
};

class CUnlinkClipsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 302;
  static constexpr int kNewGroupId = 1440;
  static constexpr int kIndependentId = 1441;
  explicit CUnlinkClipsDlg(CProperty* method);
};
