// The piano roll's own cursors, drawn here beside the system ones: "PENCIL", "ERASER", "SCRUB",
// "DRAGMOVE", "DRAGCOPY", "LASSOZOOM" and "NODROP".
#pragma once

// Registers them once; LoadCursorA then finds each by its name.
void RegisterPianoRollCursors();
