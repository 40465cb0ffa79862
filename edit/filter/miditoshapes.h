// MIDI controllers to envelopes: the events of one controller-like message (controller, RPN,
// NRPN, pitch wheel or channel aftertouch) on one channel or all of them leave the MIDI clips of
// the affected tracks within the selection's range and become jump steps of a track envelope,
// which a MIDI output connection of the track plays as the same message. Clips left empty go.
// Everything happens on the dupe-and-swap copy, so undo brings events, clips, envelope and
// connection back together. Main thread.
#pragma once

#include <string>

#include "app/selection/selection.h"
#include "app/undo/command.h"
#include "core/xtime.h"
#include "platform/win/types.h"

class CMidiToShapesDialog;

// The document's enabling test for the command: never while a recording runs, else when the
// selection holds a MIDI track or MIDI events.
bool IsControllerConversionAvailable(CSelection* selection);

class CCmdMidiToShapes : public CCommand, public IForEachTrack {
 public:
  static constexpr UINT kCommandId = 32948;

  UINT GetCommandId() override { return kCommandId; }
  std::string GetName() override;
  // No script word: scripts cannot call it.
  std::string GetScriptName() override { return {}; }
  BOOL CanAudition() override { return FALSE; }

  // Takes the selection's range, asks for the message on the current track and executes; FALSE
  // without a current track (before the dialog) or when the user cancels.
  BOOL RunInteractive(CSelection* selection) override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  // One track: 0 go on (also when nothing is converted), 2 stop with failure.
  int Visit(CSelection* selection, CTrack* track) override { return OnTrack(selection, track); }
  int OnTrack(CSelection* selection, CTrack* track);

  // The level of a message value: 14-bit kinds (wheel, RPN, NRPN) and 7-bit kinds; the middle
  // value is exactly 0.5.
  static double FourteenBitLevel(int value);
  static double SevenBitLevel(int value);

  int m_nType = 3;     // 1 wheel, 2 channel aftertouch, 3 controller, 4 RPN, 5 NRPN
  int m_nNumber = 0;   // controller, RPN or NRPN number
  int m_nChannel = -1; // 0..15, -1 all channels
  CXTime m_from;
  CXTime m_thru;

 private:
  // The stream's new MIDI output connection for the parameter, unless the track has one.
  int EnsureMidiOutput(CTrack* track, const GUID& parameterType, ULONG parameter);
};
