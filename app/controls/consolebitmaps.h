// The shared console bitmaps: one process-wide, reference-counted set of pictures and the label
// font that faders, pan faders, horizontal faders and strips draw with, and two caches of thumbs
// tinted to a colour (kind 0 pan thumbs, kind 1 horizontal-fader thumbs). The colour variant of
// each picture follows the display's colour count. UI thread only.
#pragma once

#include "platform/ui/gdi.h"

struct ConsoleBitmaps {
  CBitmap horzThumbMask;          // 10 x 11, 1 bit: 0 on the thumb
  CBitmap horzThumbMaskInverted;  // 1 on the thumb
  CBitmap panThumbMask;           // 18 x 9
  CBitmap panThumbMaskInverted;
  CBitmap consoleBackground;  // 893 x 715
  CBitmap horzBackground;     // 55 x 23
  CBitmap horzLit;            // 51 x 9
  CBitmap pan;                // 56 x 12
  CBitmap auxPre;             // 19 x 11
  CBitmap auxPost;
  CBitmap menuGlint;           // 14 x 7
  CBitmap menuButtonBackground;  // 230 x 24
  CFont labelFont;             // "Arial", height 12 (none when it cannot be made)
};

// The first acquisition empties the thumb caches and loads the set; each adds a reference.
void AcquireConsoleBitmaps();
// At the last release every picture, the font and every cached thumb are deleted.
void ReleaseConsoleBitmaps();
// The set while acquired (null otherwise).
ConsoleBitmaps* GetConsoleBitmaps();
// The thumb of `kind` tinted to `colour` (0xFF000000: untinted), owned by its cache; null for
// another kind.
CBitmap* GetTintedThumb(CDC* dc, COLORREF colour, int kind);
// Draws `bitmap` at (x, y) with its top-left pixel's colour transparent; width or height
// 0x80000000 take the bitmap's own, other sizes stretch it. Opaque pixels are AND-ed with `andColour`.
void DrawTransparentBitmap(CDC* dc, HBITMAP bitmap, int x, int y, int width, int height, COLORREF andColour = 0xFFFFFF);

namespace kv::ctl {
// Tests: how many acquisitions are outstanding and how many thumbs the caches hold.
int ConsoleBitmapRefsForTesting();
int CachedThumbsForTesting();
// A resource picture of the console by name (a DIB section unless `device`), or the "_24BIT"
// form of `name` above 256 colours when `pick` is set.
HBITMAP LoadConsoleBitmap(const char* name, bool device = false);
// `name` + "_24BIT" above 256 display colours, else `plain`.
const char* PickVariant(const char* deep, const char* plain);
}  // namespace kv::ctl
