// How the next recording behaves (overdub, replace, auto punch, where loop takes go, the punch
// range), deleting the last loop take, and the automation-record commands with the pair of
// routines that bracket an automation-recording undo step.
#pragma once

#include <cstdint>
#include <functional>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "platform/win/types.h"

struct IParamConnection;

class CKorvantaDoc;
class CSeq;

// The record options dialog "Aufnahmeoptionen": the record mode (overdub, replace, auto punch),
// the punch times in ticks, shown and editable only with auto punch, and where loop takes go.
class CRecordModeDlg : public CGenDialog {
 public:
  enum ERecordMode { kOverdub = 0, kReplace = 1, kAutoPunch = 2 };
  enum ELoopRecord { kTakesInOneTrack = 0, kTakesInOwnTracks = 1 };
  static constexpr UINT kTemplateId = 281;
  enum : int {
    kIdOverdub = 1363,
    kIdReplace = 1364,
    kIdAutoPunch = 1365,
    kIdPunchIn = 1200,
    kIdPunchOut = 1201,
    kIdPunchInLabel = 1337,
    kIdPunchOutLabel = 1338,
    kIdTakesInOneTrack = 1701,
    kIdTakesInOwnTracks = 1702,
  };

  explicit CRecordModeDlg(CWnd* parent = nullptr);

  // Filled from the sequence: auto punch wins over replace; stored UTicks rounded to ticks.
  void Load(CSeq* seq);
  // On OK: the values into the sequence and its document, hint 1 to every document.
  void Store(CKorvantaDoc* doc);
  // The punch edits are enabled only with auto punch chosen.
  BOOL PunchEditsEnabled() const { return m_mode.Get() == kAutoPunch ? TRUE : FALSE; }

  BOOL OnInitDialog() override;

  CPropEnum<ERecordMode> m_mode{kOverdub, kOverdub, kAutoPunch};
  CPropTime m_punchIn{0, 0, 0x7FFFFFFF};
  CPropTime m_punchOut{0, 0, 0x7FFFFFFF};
  CPropEnum<ELoopRecord> m_loopTakes{kTakesInOneTrack, kTakesInOneTrack, kTakesInOwnTracks};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // The punch edits and labels follow the auto-punch button.
  void EnablePunchControls();
};

// The automation record options dialog "Optionen für Automationsaufnahme": the automation record
// mode (touch, overwrite, auto punch) and the automation punch times in ticks.
class CAutomationRecordModeDlg : public CGenDialog {
 public:
  enum EMode { kTouch = 0, kOverwrite = 1, kAutoPunch = 2 };
  static constexpr UINT kTemplateId = 773;
  enum : int {
    kIdTouch = 2051,
    kIdOverwrite = 2052,
    kIdAutoPunch = 2053,
    kIdPunchIn = 1200,
    kIdPunchOut = 1201,
    kIdPunchInLabel = 1337,
    kIdPunchOutLabel = 1338,
  };

  explicit CAutomationRecordModeDlg(CWnd* parent = nullptr);
  // "&Ersetzen" and "&Auto-Punch" are not offered; the punch fields follow the auto-punch mode.
  BOOL OnInitDialog() override;
  // A punch-out before the punch-in becomes the punch-in.
  void OnOK() override;
  // Filled from the document's automation record mode and punch range.
  void Load(CKorvantaDoc* doc);
  // On OK: mode and punch range into the document, hint 1 to every document.
  void Store(CKorvantaDoc* doc);

  CPropEnum<EMode> m_mode{kTouch, kTouch, kAutoPunch};
  CPropTime m_punchIn{0, 0, 0x7FFFFFFF};
  CPropTime m_punchOut{0, 0, 0x7FFFFFFF};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void EnablePunchControls();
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
// A snapshot of the one parameter of `connection` into its envelope at the now time, as one undo
// step: the other record-enabled groups are disarmed for it and armed again afterwards.
void SnapshotOneParameter(CKorvantaDoc* doc, IParamConnection* connection);
// Every connection group of the active document: record on or off. E_FAIL without automation.
HRESULT EnableRecordOnAllGroups(BOOL on);

// Update rules of the commands.
BOOL CanRecordOptions();
BOOL CanPunchToggle();
BOOL CanDeleteLastLoopTake();
BOOL CanRecordAutomation();
BOOL IsRecordAutomationChecked();
BOOL CanAutomationSnapshot();
BOOL CanArmAllAutomation();
BOOL IsAutomationPlaybackOn();

// Commands.
// run shows the dialog and answers TRUE for OK; by default the dialog runs modally.
void OnRecordOptions(const std::function<BOOL(CRecordModeDlg&)>& run = {});
void OnPunchToggle();
BOOL IsPunchOn();
// The selection's range as the punch range, with auto punch (also of automation) on.
void OnPunchFromSelection();
void OnAutomationRecordOptions(const std::function<BOOL(CAutomationRecordModeDlg&)>& run = {});
// The selection's range as the automation punch range, automation auto punch on.
void OnAutomationPunchFromSelection();
void OnDeleteLastLoopTake();
void OnRecordAutomation();
// Record-enabled connections write their current values, as one undo step.
void OnAutomationSnapshot();
void OnArmAllAutomation();
void OnDisarmAllAutomation();
void OnAutomationPlayback();
