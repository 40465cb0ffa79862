// How the next recording behaves (overdub, replace, auto punch, where loop takes go, the punch
// range), deleting the last loop take, and the automation-record commands with the pair of
// routines that bracket an automation-recording undo step.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win/types.h"

class CKorvantaDoc;
class CSeq;

// The record options dialog's values: mode 0 overdub, 1 replace, 2 auto punch; punch times in
// ticks; loop takes 0 in one track, 1 each in its own track.
class CRecordModeDlg {
 public:
  enum ERecordMode { kOverdub = 0, kReplace = 1, kAutoPunch = 2 };
  enum ELoopRecord { kTakesInOneTrack = 0, kTakesInOwnTracks = 1 };

  // Filled from the sequence: auto punch wins over replace; stored UTicks rounded to ticks.
  void Load(CSeq* seq);
  // On OK: the values into the sequence and its document, hint 1 to every document.
  void Store(CKorvantaDoc* doc);
  // The punch edits are enabled only with auto punch chosen.
  BOOL PunchEditsEnabled() const { return m_mode == kAutoPunch ? TRUE : FALSE; }

  int m_mode = kOverdub;
  std::int32_t m_punchIn = 0;
  std::int32_t m_punchOut = 0;
  int m_loopTakes = kTakesInOneTrack;
};

// UTicks to whole ticks, rounded by bit 15; ticks to UTicks, sign-extended.
std::int32_t RoundUTicks(LONGLONG uticks);
LONGLONG TicksToUTicks(std::int32_t ticks);

void SetAutoPunch(CKorvantaDoc* doc, BOOL on);
// Makes a new pending automation-record undo for the document; the begin's result.
HRESULT BeginAutomationRecordUndo(CKorvantaDoc* doc, int kind);
// No pending record: 1. Else its end's result; the record goes when that is 1.
HRESULT EndAutomationRecordUndo(CKorvantaDoc* doc, BOOL discard);
BOOL HasPendingAutomationRecordUndo(CKorvantaDoc* doc);
// Every connection group of the active document: record on or off. E_FAIL without automation.
HRESULT EnableRecordOnAllGroups(BOOL on);

// Commands.
// run shows the dialog and answers TRUE for OK.
void OnRecordOptions(const std::function<BOOL(CRecordModeDlg&)>& run);
void OnPunchToggle();
BOOL IsPunchOn();
void OnDeleteLastLoopTake();
void OnRecordAutomation();
void OnArmAllAutomation();
void OnDisarmAllAutomation();
void OnAutomationPlayback();
