// The series-of-controllers dialog (237): the kind of event, its number from the instrument's
// names, the channel, the value range and the time range. Each kind keeps its own last range.
#pragma once

#include "app/properties/gendialog.h"

class CSelection;
class CNameList;
class IInstrument;
struct InsertControllersParamBlock;

class CSeriesOfControllersDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 237;
  static constexpr int kWheelId = 1193;
  static constexpr int kControllerId = 1152;
  static constexpr int kRpnId = 1194;
  static constexpr int kNrpnId = 1195;
  static constexpr int kNumberId = 1196;
  static constexpr int kChannelId = 1197;
  static constexpr int kBeginId = 1198;
  static constexpr int kEndId = 1199;
  static constexpr int kFromId = 1200;
  static constexpr int kThruId = 1201;

  CSeriesOfControllersDlg(CSelection* selection, InsertControllersParamBlock* params);
  ~CSeriesOfControllersDlg() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  // Takes the current range as the range type's and loads the new type's.
  void RefreshForType(int type);

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void SetNames(CNameList* names);
  CSelection* m_pSelection;
  InsertControllersParamBlock* m_pParams;
  IInstrument* m_pInstrument = nullptr;
  CNameList* m_pNames = nullptr;
};
