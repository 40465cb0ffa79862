// The settings of remove silence and their page: the gate's levels and times and whether the
// clips are split at the closed stretches.
#pragma once

#include <cstdint>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "audio/mix/audfx.h"

struct RemoveSilenceSettingsRecord {
  // Decibels once a page has shown them; older presets and scripts may hold per cent of full
  // scale above 0.
  CPropInt openLevel{1, -96, 100};
  CPropInt closeLevel{1, -96, 100};
  CPropWord attack{0, 0, 65535};
  CPropWord hold{0, 0, 65535};
  CPropWord release{0, 0, 65535};
  CPropWord lookAhead{1, 1, 65535};
  CPropBool split{1};
  bool stockInitialised = false;

  AudGateParams GetGate() const;
};

// Kept for the application's run.
RemoveSilenceSettingsRecord& RemoveSilenceSettings();
// The first interactive run takes the engine's stock gate once; the split option stays.
void InitRemoveSilenceSettings();
// A level above 0 read as per cent of full scale, in whole decibels towards zero (50: -6).
std::int32_t PercentToDecibels(std::int32_t level);

class CRemoveSilenceDlg : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 282;
  static constexpr int kOpenLevelId = 1368;
  static constexpr int kCloseLevelId = 1369;
  static constexpr int kAttackId = 1370;
  static constexpr int kHoldId = 1371;
  static constexpr int kReleaseId = 1372;
  static constexpr int kLookAheadId = 1212;
  static constexpr int kSplitId = 1373;

  // Levels above 0 become decibels, and both levels are held to -96..0.
  explicit CRemoveSilenceDlg(RemoveSilenceSettingsRecord* settings);
};

// Older preset blocks into the settings and their stored form; FALSE when the stream cannot be
// written.
BOOL ConvertRemoveSilencePreset(const void* block, LONG_PTR bytes, IStream* stream);
