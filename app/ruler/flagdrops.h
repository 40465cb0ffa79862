// The edits a time ruler makes when a flag is dropped: the loop or punch flag at a new time, a
// marker moved, or a copy of one (or a new one) made at a time. Times are UTicks.
#pragma once

#include "platform/win/types.h"

class CDocSelection;
class CKorvantaDoc;
class CSeq;
class CTrkEvtSelection;
class CWnd;

namespace kv::ruler {

// end 1 the start flag, 2 the end flag; when both flags stand together the drop side decides.
// The loop end is kept one unit (the ruler's resolution in UTicks) before a later drop point.
// Ends with hint 1 (-1) to the views.
void DropLoopFlag(CSeq* seq, int end, LONGLONG t, LONGLONG unit);
// The punch-in (1) or punch-out (2); the other point moves along when passed. Hint 1 (-1) to
// every document.
void DropPunchFlag(CSeq* seq, int end, LONGLONG t);
// Moves the marker of the index to t as one undoable step.
void MoveMarker(CSeq* seq, int index, LONGLONG t);
// A copy of the marker of the index (an empty one for -1) at t: while playing it takes the next
// automatic name, else the marker dialog asks for it; added undoably.
void CopyMarker(CSeq* seq, int index, LONGLONG t);

// The span a click on a ruler's empty flag row selects around the tick: from the last marker at or
// before it to the next (0 before the first, the song's end after the last; 0 to the end without
// markers), replaced by the loop and then the punch region when it holds the tick strictly inside
// and lies within. False when there are neither markers nor such a region.
bool SpanAroundTick(CSeq* seq, int tick, int* from, int* thru);

// The time rulers' context menu off a marker (resource 402): markers, loop, recording and grid.
constexpr UINT kTimeRulerMenu = 402;
void RegisterTimeRulerMenu();

// The document's current selection and (when asked) its holder; null without them.
CTrkEvtSelection* DocumentSelection(CKorvantaDoc* doc, CDocSelection** holder);

}  // namespace kv::ruler
