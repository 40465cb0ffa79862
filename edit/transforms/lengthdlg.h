// The length dialog (256): percent, and whether start times and durations change and audio is
// stretched. One instance serves the program, so it remembers its values.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"

class CLengthDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 256;
  static constexpr int kStartTimesId = 1275;
  static constexpr int kDurationsId = 1147;
  static constexpr int kStretchId = 1229;
  static constexpr int kPercentId = 1642;

  CLengthDlg();
  static CLengthDlg& Instance();
  BOOL OnInitDialog() override;

  CPropInt m_percent{100, 1, 5000};
  CPropBool m_startTimes{1};
  CPropBool m_durations{1};
  CPropBool m_stretch{0};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // The percent's range for the stretch box as it stands, the value brought into it.
  void ApplyStretchRange();
};
