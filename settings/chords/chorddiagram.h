// Chord diagrams: a chord's name over its fretboard grip.
#pragma once

#include "platform/ui/gdiapi.h"

class CEvent;

// The fret above which the grip's diagram starts: 0 unless a fingered string lies at fret 5 or
// higher, then one below the lowest fingered fret.
int GetChordBaseFret(const CEvent& chord);

// The chord with x the diagram's centre, y its bottom fret line, strings dx and frets dy apart;
// the name in the caller's font and alignment. Without grid (or strings) only the name is drawn.
// highlight: one flag per string (null for none); flagged strings are drawn in colour 15.
void DrawChordDiagram(HDC dc, const CEvent& chord, int x, int y, int dx, int dy, bool grid, const int* highlight);

// The name up to "[" without surrounding blanks; flats and sharps in the music font, raised.
void DrawChordName(HDC dc, int x, int y, const char* name);
