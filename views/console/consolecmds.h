// The console's track edits: one property of one track (or of the selected tracks), here the
// output port that a track inserted from the console gets. The undoable shift of the track
// numbers that goes with an insert is the track list's (CCmdTrackShift).
#pragma once

#include <cstdint>

#include "edit/doccmds/trackcmds.h"

// One property of the track of the index; -1 the selected tracks, or the current track when none
// is selected. A track that does not exist yet is made, and undo takes it away again.
class CConsoleCmdSetTrackProperty : public CCmdSetTrackProperty {
 public:
  CConsoleCmdSetTrackProperty() : CCmdSetTrackProperty(-1) {}

 protected:
  // The console's edits are not echoed as statements.
  void Report() override {}
};

// The output port: 0 and above a MIDI port, negative an audio bus (-1 the first).
class CConsoleCmdTrackPort : public CConsoleCmdSetTrackProperty {
 public:
  UINT GetCommandId() override { return 32918; }
  int GetChangeHint() const override { return 7; }
  int Visit(CSelection* selection, CTrack* track) override;

  std::int32_t m_nPort = 0;

 protected:
  // (port) or (port, track); the port is folded into the project's ports or buses.
  BOOL BindScript(CSelection* selection, int argc, const void* argv, void* context) override;
};
