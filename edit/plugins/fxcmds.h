// The effect plug-ins of the selected tracks applied to their events for good: identities, the
// confirmation of their interactive run and the option it sets; the MIDI effects' processing (the
// audio effects' comes with the audio effect commands).
#pragma once

#include "edit/audio/audcmdclasses.h"

class CCmdApplyMidiFx : public CCmdAudBase {
 public:
  UINT GetCommandId() override { return 33154; }
  // The confirmation; Cancel runs nothing.
  BOOL RunInteractive(CSelection* selection) override;
  // Runs each selected MIDI track's insert chain over its events (or, when the chain makes events
  // from nothing, into a new clip) and, with the option, empties the chain; that is not undone.
  BOOL DoIt(CSelection* working) override;
  // Notes the project's sequence: its inserts hold the effects, the working copy its events.
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  // Whether the effects leave the track inserts afterwards.
  BOOL m_bRemoveFromInserts = TRUE;

 private:
  CSeq* m_pSeq = nullptr;
};

class CCmdApplyAudioFx : public CCmdAudBase {
 public:
  UINT GetCommandId() override { return 33286; }
  BOOL RunInteractive(CSelection* selection) override;
  BOOL m_bRemoveFromInserts = TRUE;
};
