// The parameter page of the command that finds the pulses in selected audio and turns them into
// tempo changes or MIDI notes. The page edits the command's property block in place.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/ui/afxctl.h"

struct ExtractTimingProps {
  CPropInt triggerLevel{1};  // stored as a level; the page shows decibels
  CPropInt minimumLength{1, 1, 32767};  // milliseconds
  CPropBool steadyRhythm{FALSE};
  CPropInt pulseLength{2};  // index into the note values
  CPropBool convertToNotes{TRUE};
  CPropPitch notePitch{42};
  CPropBool insertTempo{FALSE};
  CPropInt velocityMode{0};  // 0 with the pulse level, 1 fixed
  CPropInt fixedVelocity{127};
};

class CExtractTimingPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 241;
  static constexpr int kTriggerId = 1211;
  static constexpr int kMinimumLengthId = 1212;
  static constexpr int kSteadyId = 1213;
  static constexpr int kTempoId = 1214;
  static constexpr int kPulseLabelId = 1215;
  static constexpr int kPulseComboId = 1216;
  static constexpr int kNotesId = 1217;
  static constexpr int kPitchId = 1218;
  static constexpr int kVariableId = 1219;
  static constexpr int kFixedId = 1220;
  static constexpr int kVelocityId = 1221;
  static constexpr int kVelocityLabelId = 1222;

  // A positive stored trigger level becomes decibels here, then the range -96..0 applies.
  explicit CExtractTimingPropPage(ExtractTimingProps* props);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  ExtractTimingProps* m_pProps;
  CComboBox m_pulseCombo;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void EnableTempoControls(BOOL on);
  void EnableNoteControls(BOOL on);
};
