// The computations of the drawing and dialog helpers that need no window or device context:
// colour arithmetic, the gradient switch, the dot layout of pattern bitmaps, where flicker-free
// text goes in its rectangle, and the default extensions of a file dialog's types. The helpers
// that draw are in the application shell (base/ui/drawhelpers.h).
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

// Each of red, green and blue times num / den (rounded to nearest), clamped to 0..255.
COLORREF ScaleColor(COLORREF colour, int num, int den);
// Each channel from + (to - from) * num / den (rounded to nearest), clamped to 0..255.
COLORREF BlendColor(COLORREF from, COLORREF to, int num, int den);

namespace kv {
// The application option "GradientBackgrounds" (default on); the application sets it from its
// settings. Read on the user-interface thread.
void SetGradientBackgrounds(bool on);
bool GradientBackgrounds();

// Pattern bitmaps: kind 0 fine dots (a checkerboard, periods 2 x 2), kind 1 sparse dots
// (periods 3 x 2: every third pixel of every second row, moving one column right per dotted
// row), kind 2 a solid colour (periods 1 x 1).
struct PatternPeriods {
  int x;
  int y;
};
PatternPeriods PatternPeriodsOf(int kind);
// Whether the pattern of `kind` has a dot at (x, y) (any coordinates; the pattern repeats).
bool PatternDotAt(int kind, int x, int y);

// The DrawText flags the placement reads.
constexpr UINT kTextCenter = 0x01;   // DT_CENTER
constexpr UINT kTextRight = 0x02;    // DT_RIGHT
constexpr UINT kTextVCenter = 0x04;  // DT_VCENTER

// Where DrawTextInRect puts a text box of `text` pixels in `rect`: at the top left, moved down
// by half the free height (DT_VCENTER), right by half the free width (DT_CENTER) or to the right
// edge less 2 pixels (DT_RIGHT), then clipped to the rectangle.
RECT PlaceTextBox(const RECT& rect, SIZE text, UINT flags);
}  // namespace kv

// The default extension of each file type of a file dialog (each with its leading '.').
class CFileTypeExtensions {
 public:
  explicit CFileTypeExtensions(int count);
  int GetCount() const { return m_count; }
  // 0 for an index beyond the types; otherwise stores `ext` with a '.' put in front unless it
  // is empty or begins with one, and returns 1.
  BOOL SetDefExt(LPCSTR ext, int index);
  CString GetDefExt(int index) const;
  // The first type whose extension equals `extWithDot` (case-insensitive), -1 for none.
  int FindType(const CString& extWithDot) const;

 private:
  int m_count;
  std::vector<CString> m_ext;
};
