// The strip base as far as the console's controls and sections reach it: the control ids, the
// operations through which a bound control reports to its owner strip, and the console strip's
// way to the project's automation document and modified flag. The strips themselves fill these in.
#pragma once

#include "automation/automation.h"
#include "platform/ui/wnd.h"

class CBaseConsoleStrip : public CWnd {
 public:
  // The ids of the strips' child controls and drawn records.
  enum EStripControlIds : int {
    kTitle = 500,
    kEffectsBin = 501,
    kPatchRow = 502,
    kChorus = 537,
    kReverb = 538,
    kMute = 539,
    kSolo = 540,
    kVolume = 541,
    kVolumeRight = 542,
    kPan = 543,
    kPanValue = 544,
    kTrim = 545,
    kTrimValue = 546,
    kAuxSendLevel = 600,
    kAuxReturnLevel = 700,
    kAuxSendPan = 800,
    kAuxReturnBalance = 900,
    kPeakLeft = 1200,
    kPeakRight = 1201,
    kMeter = 1202,
    kRecordArm = 1204,
    kInput = 1205,
    kMidiChannel = 1206,
    kOutput = 1207,
    kOutputPort = 1208,
    kBank = 1209,
    kSendBusName = 1211,
    kSendPrePost = 1212,
    kSendMute = 1213,
    kSendPan = 1214,
    kSendLevel = 1215,
    kPhase = 1216,
    kSendPanValue = 1217,
    kSendLevelValue = 1218,
    kVolumeValue = 1219,
    kVolumeRightValue = 1220,
    kInterleave = 1222,
  };

  ~CBaseConsoleStrip() override = default;

  // A drawn button's value changed: code 2 when it came through the parameter connection, 3 from
  // the user.
  virtual void ApplyButtonState(EStripControlIds /*id*/, DWORD /*code*/) {}
  // A drawn control's highlight changed.
  virtual void SetStripOption(EStripControlIds /*id*/) {}
  // A drawn control took the keyboard focus.
  virtual void SelectControl(EStripControlIds /*id*/, BOOL /*select*/) {}
};

// A strip of the console view over a project.
class CKorvConsoleStrip : public CBaseConsoleStrip {
 public:
  // The view's automation document with a reference for the caller; null without a view.
  virtual IAutomationDoc* GetAutomationDoc() = 0;
  // Marks the view's project document modified.
  virtual void SetDocumentModified() = 0;
};
