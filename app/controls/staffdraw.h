// Drawing services of the staff view that other windows borrow: the music font, glyph boxes, black
// rectangles and the small meter and key staff of the transport bar.
#pragma once

#include "core/metermap.h"
#include "platform/ui/gdi.h"

// The music font's face; every musical symbol is one of its characters.
inline constexpr char kNoteFontFace[] = "QvsNote";
// The black note head is this many units of a 32000-unit font wide and high.
inline constexpr int kNoteHeadUnitsWide = 8219;
inline constexpr int kNoteHeadUnitsHigh = 6094;

// The music font at a height (negative: character height in pixels); null when the face is not
// installed, so that a missing font draws nothing instead of letters of another face.
HFONT CreateNoteFont(HDC dc, int height);

// The ink box of a character of the selected font, relative to its reference point on the
// baseline (y downwards): from the glyph metrics, else from drawing it into a monochrome bitmap.
// In logical units. An empty box when nothing could be measured.
BOOL GetGlyphBox(HDC dc, char ch, RECT* box);
// Measures through the monochrome bitmap only (devices without outlines).
BOOL GetGlyphBoxFromBitmap(HDC dc, char ch, RECT* box);

// Black rectangle of two corners in any order; equal corners widen it by one unit; at least one
// device pixel each way.
BOOL FillBlackRect(HDC dc, int left, int top, int right, int bottom);

// A small five-line staff with the entry's key signature (treble clef positions) and meter, sized
// to the rectangle; 0 when no font size lets the note head fit or the music font is missing.
int DrawMeterKeyPreview(CDC* dc, const RECT& rect, const MeterKeyEntry& meter);

// The y of a diatonic step on a staff whose top line has step topStep and lies at y.
inline int StepY(int y, int topStep, int step, int lineGap) { return y + (((topStep - step) * lineGap + 1) >> 1); }

// Key-signature steps on the treble clef (add the clef's offset): sharps, then flats.
inline constexpr int kSharpSteps[7] = {10, 7, 11, 8, 5, 9, 6};
inline constexpr int kFlatSteps[7] = {6, 9, 5, 8, 4, 7, 3};

// Draws a time-signature number (1..99) centred at x with its reference on y.
void DrawMeterNumber(HDC dc, int number, int x, int y, int noteUnit);
