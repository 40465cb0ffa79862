// The preset row of an effect's properties window: the presets of the effect's class behind its
// combo box, and the class's memory of the preset and page last used.
#pragma once

#include "edit/plugins/presetmanager.h"

class CPresetComboHandler : public CPresetManager {
 public:
  // Fills the combo box at once; without `persist` every operation does nothing and gives FALSE.
  CPresetComboHandler(HWND combo, const CLSID& clsid, IAdviseNewPreset* sink, IPersistStream* persist, IUnknown* effect)
      : CPresetManager(combo, clsid, sink, persist, effect) {
    AttachRecall();
    Fill(FALSE);
  }
  BOOL LoadPreset() { return ApplySelection(); }
  BOOL SavePreset() { return Save(); }
  BOOL DeletePreset() { return Delete(); }
  // The settings no longer equal the class's last preset.
  void ForgetLastPreset() {
    if (PresetRecallInfo* recall = GetRecall()) recall->presetPosition = -1;
  }
};
