// The drawing and dialog helpers of the foundation library that draw: display queries, gradient
// fills, bitmaps recoloured to the system colours, bitmap button faces, tinting, pattern fills,
// flicker-free text, one-pixel 3-D frames, the delayed drag start and the device-context form of
// the path shortener. All run on the user-interface thread.
#pragma once

#include "base/drawhelpers.h"
#include "platform/ui/wnd.h"

// 1 << (bits per pixel x planes of the display), the shift capped at 31; computed once.
DWORD GetDisplayColorCount();
// At least 256 colours.
BOOL IsHighColorDisplay();
// The desktop work area, else the desktop window's rectangle.
void GetWorkArea(RECT* rect);
// The palette gradient fills select and realise (null: none). Not owned.
void SetGradientPalette(HPALETTE palette);

// With "GradientBackgrounds" on and at least 256 colours: one-pixel columns from `from` to `to`
// (column i of w: BlendColor(from, to, i, w)); otherwise one fill of `fallback` (the from
// colour when it is CLR_INVALID). The background colour of the DC is kept.
void FillGradientH(CDC* dc, const RECT& rect, COLORREF from, COLORREF to, COLORREF fallback = CLR_INVALID);
// The same from top to bottom, one row at a time.
void FillGradientV(CDC* dc, const RECT& rect, COLORREF from, COLORREF to, COLORREF fallback = CLR_INVALID);

// A registered bitmap resource of at most 256 colours whose colour table entries black, grey,
// light grey and white take the given system colours (mask mode: light grey takes its colour
// and every other entry the one for grey); a new device bitmap, null when the resource is
// missing or damaged.
HBITMAP LoadSysColorBitmap(HINSTANCE module, UINT id, BOOL mask = FALSE, int sysBlack = COLOR_BTNTEXT, int sysGrey = COLOR_BTNSHADOW,
                           int sysLightGrey = COLOR_BTNFACE, int sysWhite = COLOR_BTNHIGHLIGHT);
// The face of an owner-drawn bitmap button (nothing for a disabled one).
void DrawBitmapButtonFace(HINSTANCE module, UINT id, const DRAWITEMSTRUCT* dis);
// Tints the bitmap in place with `colour` at constant `alpha`; AlphaBlend's result, 0 for null.
BOOL AlphaBlendBitmap(HBITMAP bitmap, CDC* dc, COLORREF colour, BYTE alpha);

// A dotted (kinds 0, 1) or tinted solid (kind 2) fill pattern; owns its bitmap.
class CPatternBitmap {
 public:
  CPatternBitmap(CDC* dc, int width, int height, int xOffset, int yOffset, int kind, BYTE alpha, COLORREF colour);
  ~CPatternBitmap();
  CPatternBitmap(const CPatternBitmap&) = delete;
  CPatternBitmap& operator=(const CPatternBitmap&) = delete;
  // Dots: tiles the pattern over `rect` in phase with the offsets, the dots in the colour and the
  // rest leaving the destination as it was. Solid: the colour blended over `rect` with the alpha.
  void Fill(CDC* dc, const RECT& rect);
  HBITMAP Handle() const { return m_bitmap; }
  COLORREF Colour() const { return m_colour; }

 private:
  int m_width, m_height, m_xOffset, m_yOffset, m_xPeriod, m_yPeriod;
  HBITMAP m_bitmap = nullptr;
  int m_kind;
  BYTE m_alpha;
  COLORREF m_colour;
};

// Text in a rectangle without flicker (DT_CENTER, DT_RIGHT, DT_VCENTER, DT_WORDBREAK).
void DrawTextInRect(CDC* dc, const RECT& rect, LPCSTR text, int length, UINT flags);
// One-pixel frames: shadow on top and left, highlight on bottom and right (sunken), or the other
// way round (raised). Both leave the stock black pen selected.
void Draw3dRectSunken(CDC* dc, const RECT& rect);
void Draw3dRectRaised(CDC* dc, const RECT& rect);
// After a press: updates `update`, then waits while the left button stays down until `delayMs`
// have passed since the pressing message. 0 when the button was released first (no drag);
// otherwise a mouse move with the left button is posted to `wnd` (unless one is queued) and 1.
BOOL DelayDragStart(CWnd* wnd, CWnd* update, UINT delayMs);
// CompactPathToWidth measuring with the DC's font.
BOOL CompactPathToWidth(CDC* dc, CString& path, int width);

namespace kv::app {
// Tests: the display colour count is computed again on next use.
void ResetDisplayColorCountForTesting();
// Tests: the display colour count reads `count` until the next reset.
void SetDisplayColorCountForTesting(DWORD count);
}  // namespace kv::app
