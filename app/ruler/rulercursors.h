// The ruler's own cursors, drawn in code: "TABLETOP" over the empty flag row, "MARKERMOVE" over a
// flag, "MARKERDRAG" while a flag is dragged, "MARKERCOPY" while a marker is copied or made.
#pragma once

// Registers the four pictures once, before the ruler loads them.
void RegisterRulerCursors();
