// The panel library's start and end and its palette, and the sizes of the default track strips.
#pragma once

#include "platform/win/types.h"

// The first panel starts the library (registration once per process, fonts, palette, metrics,
// colours, the kinds' pictures); TRUE at once while panels exist.
BOOL PanelLibraryStartup();
// With no panel left: frees what the start-up made. The registration stays.
BOOL PanelLibraryShutdown();
// The application's palette (null clears it); painting selects it, else the halftone palette.
void SetPanelPalette(HPALETTE palette);
HPALETTE GetPanelPalette();
HPALETTE SelectPanelPalette(HDC dc);
void RestorePanelPalette(HDC dc, HPALETTE previous);

// Heights of knob, button and slider and the strip's sizes for a character width, line height
// and screen height.
struct TrackStripMetrics {
  int knob;
  int button;
  int slider;
  int stripWidth;
  int controlWidth;
  int stripHeight;
};
TrackStripMetrics ComputeTrackStripMetrics(int charWidth, int lineHeight, int screenHeight);
