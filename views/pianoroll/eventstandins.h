// Dialogs of other subsystems that the event list opens, declared here with the least behaviour
// until they are built: each answers as if the user cancelled.
#pragma once

#include <vector>

#include "app/framework/activeseq.h"
#include "edit/dialogs/eventpropsdlg.h"
#include "platform/win/types.h"

class CEvent;
class CEventView;
class CWnd;

// The bank/patch dialog of a patch change on the active project's track (focus 0 the method,
// 1 the bank, 2 the patch); TRUE when the event was changed.
inline BOOL EditPatchEvent(CEvent* event, int trackIndex, int focus, CWnd* parent) {
  return EditPatchEvent(GetActiveSeq(), trackIndex, event, parent, focus);
}
// The chord dialog on a chord event; TRUE on OK.
inline BOOL EditChordEvent(CEvent*, int /*trackIndex*/, CEventView* /*view*/) { return FALSE; }
