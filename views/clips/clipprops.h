// The clip properties sheet: the selected clips' name, start, length, linked copies and colour
// on the page "In Spur"; OK sets them on every clip as one step "Clip-Eigenschaften".
#pragma once

#include <string>

#include "app/properties/gendialog.h"
#include "app/selection/selection.h"
#include "app/undo/undoaction.h"

class CClipPropSheet;
class CStream;
class CTrkEvtSelection;
class CUndoComposite;

// The collected values before the sheet opens, the edited ones after OK, and, made per clip, the
// undo action that sets one clip's values (undo and redo exchange them).
class CClipProperties : public CUndoAction, public IForEachStream {
 public:
  CClipProperties(CStream* target, std::string name, int color, LONGLONG start, LONGLONG length, LONG anchor = 0);
  // An action that has set the values on the clip; null when none can be made.
  static CClipProperties* CreateForStream(CStream* clip, const std::string& name, int color, LONGLONG start,
                                          LONGLONG length, LONG anchor);
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;
  BOOL Do();
  int Visit(CSelection* selection, CStream* stream) override;
  // Collects the selected clips' values (every linked copy on its own).
  void Collect(CTrkEvtSelection* selection);
  // Sets the values whose apply flags are on, on every selected clip, as one step of the
  // document's history; FALSE when nothing was applied.
  BOOL Apply(CTrkEvtSelection* selection);
  // The colour itself, or the track's cycle colour for -1.
  COLORREF ColorOrDefault(int color) const;

  enum Phase { kFirst = 0, kFurther = 1, kApplying = 2 };
  int m_phase = kFirst;
  CUndoComposite* m_pComposite = nullptr;
  CStream* m_pTarget;
  CStream* m_pFirstClip = nullptr;
  std::string m_name;
  int m_color;
  int m_defaultColor = -1;
  LONGLONG m_start;
  LONGLONG m_length;
  // Samples; no page edits it, so every clip keeps its own.
  LONG m_anchor;
  bool m_bAudioTrack = false;
  bool m_bApplyName = false, m_bApplyStart = false, m_bApplyLength = false, m_bApplyColor = false;
  bool m_bApplyAnchor = false;
  bool m_bSingleClip = false, m_bSameStart = false, m_bSameLength = false;
  int m_nLinkedCount = 0;
  // The groove-clip settings of a single audio clip (page "Groove-Clips").
  bool m_bGrooveAllowed = false;
  bool m_bGrooveChanged = false;
  bool m_bLoopOn = false, m_bStretchOn = false, m_bFollowPitch = false;
  int m_nBeats = 4;
  double m_dOriginalTempo = 100.0;
  int m_nRefNote = 0;
  double m_dPitchRatio = 1.0;
  LONGLONG m_nLengthSamples = 1;
  double m_dSampleRate = 1.0;

 private:
  // The groove values of the first clip (its loop data, or those its length gives).
  void CollectGroove(CStream* clip);
  void Swap();
  void NotifyTracks();
};

class CClipPropPageInTrack : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 691;
  enum : int {
    kName = 1044,
    kStart = 1019,
    kLength = 1187,
    kAnchor = 1801,
    kLinked = 1188,
    kSwatch = 1189,
    kChooseColor = 1190,
    kUseDefault = 1191
  };
  explicit CClipPropPageInTrack(CClipProperties* properties);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void OnCancel() override;
  void UpdateControls();
  void UpdateSwatch();
  // The colour dialog from the window layer; TRUE when a colour was chosen.
  BOOL PickColor();
  // The page's values back into the properties (OK).
  void StoreInto(CClipProperties* properties) const;

  CClipProperties* m_pProps;
  std::string m_name;
  LONGLONG m_startTicks = 0;
  LONGLONG m_lengthTicks = 0;
  int m_color = -1;
  bool m_bActive = false;
  bool m_bApplyName = false, m_bApplyStart = false, m_bApplyLength = false, m_bApplyColor = false;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void OnUseDefaultColor();
  void OnChooseColor();
  void OnKillFocusName();
  // The fields into the page's values; false for a start that cannot be read.
  bool ReadFields();
};

class CClipPropPageAction : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 692;
  enum : int {
    kLoop = 1990,
    kStretch = 1991,
    kBeats = 1993,
    kTempo = 1992,
    kFollowPitch = 1994,
    kRefNote = 1995,
    kSemitones = 2009,
    kCents = 1996
  };
  static constexpr int kMinBeats = 1, kMaxBeats = 256;
  static constexpr double kMinTempo = 10.0, kMaxTempo = 250.0;
  explicit CClipPropPageAction(CClipProperties* properties);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void OnCancel() override;
  // The values into the controls, and the controls enabled as the switches allow.
  void UpdateControls();
  void StoreInto(CClipProperties* properties) const;

  CClipProperties* m_pProps;
  bool m_bLoop, m_bStretch, m_bFollow;
  int m_nBeats;
  double m_dTempo;
  int m_nRefNote;
  int m_nSemitones = 0;
  double m_dCents = 0.0;
  bool m_bChanged = false;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  void Enable(int id, bool on);
  void Warn(const std::string& text);
  void OnLoopClicked();
  void OnStretchClicked();
  void OnKillFocusBeats();
  void OnKillFocusTempo();
  void OnKillFocusRefNote();
  void TakeRefNote(int index);
  void CheckTexts();
};

class CClipPropSheet : public CGenPropertySheet {
 public:
  CClipPropSheet(const char* caption, CClipProperties* properties, CWnd* parent);
  // The pages go before the base sheet lets go of them.
  ~CClipPropSheet() override;
  BOOL OnInitDialog() override;
  CClipPropPageInTrack m_inTrack;
  CClipPropPageAction m_action;
  CClipProperties* m_pProps;
};

// Runs the sheet on the selection: 1 when changes were applied, 0 when cancelled or nothing
// could be applied.
int ShowClipProperties(CTrkEvtSelection* selection);
