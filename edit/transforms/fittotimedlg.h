// The fit-to-time dialog (244): the new end, whether the tempo map or the event times change,
// stretching audio, and the selection's range shown in measures or SMPTE time.
#pragma once

#include <cstdint>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"

class CCmdFitToTime;
class CSelection;

class CFitToTimeDlg : public CGenDialog {
 public:
  enum Fit : std::int32_t { kTempoMap = 0, kEventTimes = 1 };
  static constexpr UINT kTemplateId = 244;
  static constexpr int kNewEndId = 1226;
  static constexpr int kTempoMapId = 1227;
  static constexpr int kEventTimesId = 1228;
  static constexpr int kStretchId = 1229;
  static constexpr int kFormatId = 466;
  static constexpr int kFromId = 1200;
  static constexpr int kThruId = 1201;

  CFitToTimeDlg(CSelection* selection, CCmdFitToTime* command);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // The display format kept between runs: true for SMPTE time.
  static bool& Smpte();

  CPropEnum<Fit> m_fit{kEventTimes, kTempoMap, kEventTimes};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowTimes();
  CSelection* m_pSelection;
  CCmdFitToTime* m_pCommand;
  bool m_bSmpte = false;
};
