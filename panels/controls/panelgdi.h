// What the widget controls share of the window layer: the system colours and default fonts
// read once, the 8 x 8 patterns, the panel window's capture and pointer placement.
#pragma once

#include <cstdint>

#include "platform/ui/gdiapi.h"

class CPanel;
class CWidget;

namespace panelgdi {

COLORREF ButtonFace();
COLORREF ButtonText();
COLORREF ButtonHighlight();
COLORREF ButtonShadow();
// 8-point "MS Sans Serif" and 6-point "Small Fonts", normal weight, variable pitch, Swiss.
HFONT DefaultValueFont();
HFONT DefaultNameFont();
// Height of "X" in the font.
int TextHeight(HFONT font);

// Fills the rectangle with an 8 x 8 pattern of the two row bytes, in the given ternary raster
// operation, white background and black text (so set bits take the pattern's colour).
void PatternFill(HDC dc, const RECT& r, BYTE even, BYTE odd, DWORD rop);
// A two-colour checkerboard (rows 0xAA, 0x55) of the two colours, without outline.
void CheckerFill(HDC dc, const RECT& r, COLORREF a, COLORREF b);
void FillSolid(HDC dc, const RECT& r, COLORREF colour);
// A raised (or sunken) one-pixel 3-D frame just inside r.
void Frame3d(HDC dc, const RECT& r, bool raised);
// Destination AND NOT pattern.
constexpr DWORD kDestAndNotPattern = 0x000A0329;

// The panel window's mouse capture, held by one widget at a time.
void BeginCapture(CWidget* widget, HWND window);
CWidget* CaptureWidget(CPanel* panel);
void EndCapture(CWidget* widget);
// Puts the mouse pointer on a panel point.
void SetPointer(CPanel* panel, int x, int y);


}  // namespace panelgdi
