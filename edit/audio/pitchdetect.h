// The settings of pitch detection and their page: the pitch range, the threshold, the least note
// length, the bend range, the spacing of wheel events and the destination track.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/ui/afxctl.h"

struct PitchDetectSettings {
  CPropPitch lowestPitch{45};
  CPropPitch highestPitch{93};
  CPropInt threshold{85, 0, 100};        // per cent
  CPropInt minimumDuration{15, 0, 32767};  // ticks
  CPropInt bendRange{2, 1, 24};          // semitones
  CPropInt wheelSpacing{1, 1, 100};      // ticks
  CPropInt destinationTrack{1, 1, 2048};  // from 1
  bool destinationChosen = false;
};

// Kept for the application's run.
PitchDetectSettings& PitchDetectProps();

class CDetectPitchDlg : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 275;
  static constexpr int kLowestId = 1325;
  static constexpr int kHighestId = 1326;
  static constexpr int kThresholdId = 1211;
  static constexpr int kDurationComboId = 1327;
  static constexpr int kBendRangeId = 1328;
  static constexpr int kWheelSpacingId = 1329;
  static constexpr int kDestinationId = 1021;

  explicit CDetectPitchDlg(PitchDetectSettings* settings);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The combo's text as ticks: a note value's name gives its length, other text a number (below
  // 2: 1); and the text that shows the ticks.
  static int DurationFromText(const char* text);
  static CString DurationText(int ticks);

  PitchDetectSettings* m_pSettings;
  CComboBox m_duration;
};

// Older preset blocks into the settings and their stored form; FALSE when the stream cannot be
// written.
BOOL ConvertPitchDetectPreset(const void* block, LONG_PTR bytes, IStream* stream);
