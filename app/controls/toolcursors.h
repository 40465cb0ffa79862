// Cursors of the editing tools that several views share, drawn in code: "PENCIL" (draw),
// "ERASER" (erase), "LASSOZOOM" (the lasso of the zoom tool), "SCRUB", "DRAGMOVE", "DRAGCOPY"
// and "NODROP".
#pragma once

#include <initializer_list>

#include "platform/ui/cursors.h"

// A cursor picture from rows of text: 'X' black, '.' white, anything else transparent; rows
// from the top, padded to 32 x 32.
kv::ui::CursorPicture CursorFromRows(std::initializer_list<const char*> rows, POINT hotSpot);

// Registers the pictures once, before a view loads them.
void RegisterToolCursors();
