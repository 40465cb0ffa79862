// Chord diagrams: a chord's name over its fretboard grip.
#pragma once

#include "platform/ui/gdiapi.h"

class CEvent;

// The fret above which the grip's diagram starts: 0 unless a fingered string lies at fret 5 or
// higher, then one below the lowest fingered fret.
int GetChordBaseFret(const CEvent& chord);

// The chord at (x, y) with strings dx and frets dy apart; the name in the selected font and
// alignment. Without grid (or strings) only the name is drawn. The grid itself is still to come:
// for now the name alone is drawn.
void DrawChordDiagram(HDC dc, const CEvent& chord, int x, int y, int dx, int dy, bool grid, const int* highlight);

// The name up to "[" without surrounding blanks.
void DrawChordName(HDC dc, int x, int y, const char* name);
