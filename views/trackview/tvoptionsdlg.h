// The track view's options dialog "Spuransichtsoptionen": how clips are drawn, what a click in the
// clips pane does with the now time, which view a double-click on a clip opens, and whether the
// wave scale is shown. It only carries the values between its controls and its members; the
// clips pane fills it and stores the results.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"

class CTrackViewOptionsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 296;
  enum : UINT {
    kVerticalRulesBox = 1426,
    kClipNamesBox = 1427,
    kClipContentsBox = 1428,
    kRightClickBox = 1429,
    kLeftClickBox = 1430,
    kMidiViewCombo = 1736,
    kAudioViewCombo = 1737,
    kWaveScaleBox = 2078,
  };

  explicit CTrackViewOptionsDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  int m_nAudioView = -1;
  int m_nMidiView = -1;
  CPropBool m_bVerticalRules;
  CPropBool m_bClipNames;
  CPropBool m_bClipContents;
  CPropBool m_bLeftClickSetsNow;
  CPropBool m_bRightClickSetsNow;
  CPropBool m_bAudioAsDb;
  CPropBool m_bWaveScale;
};

// Template 296, made once.
void RegisterTrackViewOptionsTemplate();
