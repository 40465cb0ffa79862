// The transpose command's dialog: steps, diatonic and whether audio is transposed too. One
// instance serves the whole program, so the values stay from one use to the next. The audio box
// keeps its own state; its value is read when the dialog ends.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"

class CTransposeDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 301;
  static constexpr int kStepsId = 1060;
  static constexpr int kDiatonicId = 1439;
  static constexpr int kAudioId = 1207;

  explicit CTransposeDlg(int selectionHasAudio);

  BOOL OnInitDialog() override;

  // The process-wide dialog; made with the audio field set.
  static CTransposeDlg& Instance();

  CPropPitchOfs m_steps{0, -127, 127};
  CPropBool m_diatonic{0};
  CPropBool m_transposeAudio{0};
  int m_nSelHasAudio;
};
