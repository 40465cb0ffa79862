// The undo action of a MIDI envelope added to a track: an output and/or an input connection put
// into the track's connection set. Undo takes them out again; the action keeps them for redo.
#pragma once

#include <string>

#include "app/undo/undoaction.h"

class CMidiInConnection;
class CTrack;
class CTrackMidiOutConnection;
class CView;

class CInsertTrackMidiConnection : public CUndoAction {
 public:
  // Adds the connections (either may be null, not both) to the track and returns the done
  // action; null, with the track as before, when the track refuses one.
  static CInsertTrackMidiConnection* Create(CTrack* track, CTrackMidiOutConnection* output, CMidiInConnection* input,
                                            CView* sender);
  ~CInsertTrackMidiConnection() override;
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  CInsertTrackMidiConnection(CTrack* track, CTrackMidiOutConnection* output, CMidiInConnection* input);
  BOOL Insert();
  void Withdraw();
  CTrackMidiOutConnection* m_pOutput;  // counted
  CMidiInConnection* m_pInput;         // counted
  CTrack* m_pTrack;
};
