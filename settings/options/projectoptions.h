// The project options sheet "Projektoptionen": the sequence's timebase, metronome, recorded MIDI
// channels with the echo, and two playback options of the MIDI output. OK files the change in the
// document's history as one step; Cancel changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "app/undo/undoaction.h"
#include "core/metronome.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/smpte.h"

class CKorvantaDoc;

// The clock page "Zeitgeber": the timebase as an index of the timebase table. Clock source and
// SMPTE settings ride along unbound; the owner takes back only the timebase.
class CClockPropPage : public CGenPropertyPage {
 public:
  enum ETimebase : int { kFirstTimebase = 0, kTimebase120 = 3, kLastTimebase = 14 };
  static constexpr UINT kTemplateId = 207;
  static constexpr int kFirstButtonId = 1084;

  CClockPropPage();
  // Its position in 48, 72, ..., 960; 3 for a timebase not in the table.
  static int IndexOfTimebase(int timebase);
  // The table's entry; 120 outside 0 to 14.
  static int TimebaseOfIndex(int index);

  CPropEnum<ETimebase> m_timebase{kTimebase120, kFirstTimebase, kLastTimebase};
  CPropEnum<CSeq::Clock> m_clock{CSeq::kClockInternal, CSeq::kClockInternal, CSeq::kClockAudio};
  CPropEnum<SmpteFormat> m_smpteFormat{kSmpte30, kSmpte24, kSmpte30};
  CPropFrames m_smpteOffset{0, 0, INT32_MAX};
};

class CMetroPropPage : public CGenPropertyPage {
 public:
  enum ECountInUnits : int { kMeasures = 0, kBeats = 1 };
  static constexpr UINT kTemplateId = 140;
  CMetroPropPage();

  CPropBool m_playback, m_recording, m_accent;
  CPropInt m_countIn{0, 0, 0x7FFFFFFF};
  CPropEnum<ECountInUnits> m_countInUnit{kMeasures, kMeasures, kBeats};
  CPropBool m_pcSpeaker, m_midiNote;
  CPropInt m_port{1, 1, 1};
  CPropInt m_channel{10, 1, 16};
  CPropInt m_duration{6, 0, 0x7FFFFFFF};
  CPropPitch m_firstKey;
  CPropInt m_firstVelocity{127, 1, 127};
  CPropPitch m_otherKey;
  CPropInt m_otherVelocity{100, 1, 127};
};

class CMidiInputPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 479;
  static constexpr int kFirstChannelId = 1109;
  enum : int { kIdDisabled = 1101, kIdManual = 1102, kIdAuto = 1103, kIdPort = 1104, kIdChannel = 1105,
               kIdKeyOffset = 1106, kIdVelocityOffset = 1107, kIdLocalOn = 1108 };
  CMidiInputPropPage();
  BOOL OnInitDialog() override;

  CPropBool m_channels[16];
  CPropEnum<CMidiEcho::Mode> m_echoMode{CMidiEcho::kAuto, CMidiEcho::kDisabled, CMidiEcho::kAuto};
  CPropInt m_echoPort{1, 1, 1};
  CPropInt m_echoChannel{1, 0, 16};
  CPropInt m_keyOffset{0, -127, 127};
  CPropInt m_velocityOffset{0, -127, 127};
  CPropInt m_localOnPort{0, 0, 0};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // 1104 to 1107 follow "&Manuell".
  void EnableEchoFields();
};

class CMidiOutPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 541;
  CMidiOutPropPage();

  // Bound: 1140 and 1141.
  CPropBool m_resetAfterStop, m_chaseBeforePlay;
  // Carried through unchanged.
  CPropBool m_songPosition, m_syncSwitchA, m_syncSwitchB, m_sendMmc;
  CPropInt m_syncPort{1, INT32_MIN, INT32_MAX};  // 1-based
  CPropInt m_syncDelay{0, INT32_MIN, INT32_MAX};
  CPropInt m_mmcDeviceId{0, INT32_MIN, INT32_MAX};
};

namespace kv::settings {

// What the sheet edits of a sequence, as the sequence stores it.
struct ProjectSettings {
  int timebase = 0;
  CMetronome metronome;
  CSeqInputProps input;
  CSeqOutputProps output;
  int echoMode = 0, echoPort = 0, echoChannel = 0, echoKeyOffset = 0, echoVelocityOffset = 0;
  int localOnPort = -1;

  static ProjectSettings Of(CSeq* seq);
};

// The settings before and after one OK of the sheet; undo and redo put one or the other back.
class CProjectOptionsChange final : public CUndoAction {
 public:
  CProjectOptionsChange(CKorvantaDoc* doc, ProjectSettings before, ProjectSettings after);
  std::string GetName() override;
  // Puts the new settings in place.
  BOOL Do();
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  void Apply(const ProjectSettings& to, const ProjectSettings& from);
  CKorvantaDoc* m_pDoc;
  ProjectSettings m_before, m_after;
};

// Tests: the remembered page back to the first.
void ResetProjectOptionsPageForTesting();

}  // namespace kv::settings

// Runs the sheet for the document's sequence; -1 opens on (and afterwards remembers) the page
// last left. TRUE on OK.
BOOL ShowProjectOptions(CKorvantaDoc* doc, int startPage);
