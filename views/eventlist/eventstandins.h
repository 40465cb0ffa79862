// Dialogs of other subsystems that the event list opens, declared here with the least behaviour
// until they are built: each answers as if the user cancelled.
#pragma once

#include <vector>

#include "app/framework/activeseq.h"
#include "core/seq.h"
#include "edit/dialogs/eventpropsdlg.h"
#include "settings/chords/chordpropsdlg.h"
#include "platform/win/types.h"

class CEvent;
class CEventView;
class CWnd;

// The bank/patch dialog of a patch change on the active project's track (focus 0 the method,
// 1 the bank, 2 the patch); TRUE when the event was changed.
inline BOOL EditPatchEvent(CEvent* event, int trackIndex, int focus, CWnd* parent) {
  return EditPatchEvent(GetActiveSeq(), trackIndex, event, parent, focus);
}
// The chord dialog on a chord event of the active project's track, whose port and channel sound the
// grip; TRUE on OK.
inline BOOL EditChordEvent(CEvent* event, int trackIndex, CWnd* view) {
  CSeq* seq = GetActiveSeq();
  return EditChordEvent(event, seq != nullptr ? seq->GetTrack(trackIndex) : nullptr, view);
}
