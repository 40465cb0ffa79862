#include "app/controls/staffdraw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

HFONT CreateNoteFont(HDC dc, int height) {
  HFONT font = ::CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, OUT_TT_PRECIS, 0, 0, 0, kNoteFontFace);
  if (font == nullptr) return nullptr;
  HDC probe = dc != nullptr ? dc : ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(probe, font);
  const bool installed = kv::ui::GetDrawingFamily(probe) == kNoteFontFace;
  ::SelectObject(probe, old);
  if (probe != dc) ::DeleteDC(probe);
  if (!installed) {
    ::DeleteObject(font);
    return nullptr;
  }
  return font;
}

namespace {

// Device pixels to logical units for a box, when the mapping mode is not the text mode.
void BoxToLogical(HDC dc, RECT* box) {
  if (::GetMapMode(dc) == MM_TEXT) return;
  POINT p[3] = {{0, 0}, {box->left, box->top}, {box->right, box->bottom}};
  ::DPtoLP(dc, p, 3);
  *box = RECT{p[1].x - p[0].x, p[1].y - p[0].y, p[2].x - p[0].x, p[2].y - p[0].y};
}

}  // namespace

BOOL GetGlyphBoxFromBitmap(HDC dc, char ch, RECT* box) {
  *box = RECT{};
  SIZE extent{};
  TEXTMETRICA tm{};
  if (!::GetTextExtentPoint32A(dc, &ch, 1, &extent) || !::GetTextMetricsA(dc, &tm)) return FALSE;
  if (extent.cx <= 0 || extent.cy <= 0) return FALSE;
  HDC mem = ::CreateCompatibleDC(dc);
  HBITMAP bitmap = ::CreateBitmap(extent.cx, extent.cy, 1, 1, nullptr);
  if (mem == nullptr || bitmap == nullptr) {
    if (bitmap) ::DeleteObject(bitmap);
    if (mem) ::DeleteDC(mem);
    return FALSE;
  }
  HGDIOBJ oldBitmap = ::SelectObject(mem, bitmap);
  HGDIOBJ oldFont = ::SelectObject(mem, ::GetCurrentObject(dc, OBJ_FONT));
  ::PatBlt(mem, 0, 0, extent.cx, extent.cy, WHITENESS);
  ::SetTextAlign(mem, TA_TOP | TA_LEFT);
  ::SetBkMode(mem, TRANSPARENT);
  ::SetTextColor(mem, RGB(0, 0, 0));
  ::TextOutA(mem, 0, 0, &ch, 1);
  int top = extent.cy, bottom = -1, left = extent.cx, right = -1;
  for (int y = 0; y < extent.cy; ++y)
    for (int x = 0; x < extent.cx; ++x)
      if ((::GetPixel(mem, x, y) & 0xFFFFFF) != 0xFFFFFF) {
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
  ::SelectObject(mem, oldFont);
  ::SelectObject(mem, oldBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(mem);
  if (bottom < 0) return FALSE;
  *box = RECT{left, top - tm.tmAscent, right + 1, bottom + 1 - tm.tmAscent};
  BoxToLogical(dc, box);
  return TRUE;
}

BOOL GetGlyphBox(HDC dc, char ch, RECT* box) {
  GLYPHMETRICS gm{};
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  if (::GetGlyphOutlineA(dc, static_cast<BYTE>(ch), GGO_METRICS, &gm, 0, nullptr, &identity) == GDI_ERROR)
    return GetGlyphBoxFromBitmap(dc, ch, box);
  *box = RECT{gm.gmptGlyphOrigin.x, -gm.gmptGlyphOrigin.y, gm.gmptGlyphOrigin.x + static_cast<int>(gm.gmBlackBoxX),
              -gm.gmptGlyphOrigin.y + static_cast<int>(gm.gmBlackBoxY)};
  BoxToLogical(dc, box);
  return TRUE;
}

BOOL FillBlackRect(HDC dc, int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left == right) ++right;
  if (top == bottom) ++bottom;
  if (::GetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY && ::GetMapMode(dc) != MM_TEXT) {
    POINT p[2] = {{left, top}, {right, bottom}};
    ::LPtoDP(dc, p, 2);
    if (p[1].x - p[0].x < 1) p[1].x = p[0].x + 1;
    if (p[1].y - p[0].y < 1) p[1].y = p[0].y + 1;
    ::DPtoLP(dc, p, 2);
    left = p[0].x, top = p[0].y, right = p[1].x, bottom = p[1].y;
  }
  return ::PatBlt(dc, left, top, right - left, bottom - top, BLACKNESS);
}

void DrawMeterNumber(HDC dc, int number, int x, int y, int noteUnit) {
  if (number < 0 || number > 99) return;
  char digits[4];
  const int n = std::snprintf(digits, sizeof digits, "%d", number);
  SIZE size{};
  if (n == 1) {
    ::GetTextExtentPoint32A(dc, digits, 1, &size);
    ::TextOutA(dc, x - size.cx / 2, y, digits, 1);
    return;
  }
  const int gap = ::MulDiv(noteUnit, 1, 12);
  ::GetTextExtentPoint32A(dc, digits, 1, &size);
  ::TextOutA(dc, x - gap - size.cx, y, digits, 1);
  ::TextOutA(dc, x + gap, y, digits + 1, 1);
}

int DrawMeterKeyPreview(CDC* cdc, const RECT& rect, const MeterKeyEntry& meter) {
  HDC dc = cdc != nullptr ? cdc->GetSafeHdc() : nullptr;
  if (dc == nullptr) return 0;
  const int w = (rect.right - rect.left + 4) / 9;
  const int h = (rect.bottom - rect.top - 1) / 6;
  if (w <= 0 || h <= 0) return 0;
  int height = -std::max(::MulDiv(w, 32000, kNoteHeadUnitsWide), ::MulDiv(h, 32000, kNoteHeadUnitsHigh));
  HFONT font = nullptr;
  RECT head{};
  for (; height < 0; ++height) {
    font = CreateNoteFont(dc, height);
    if (font == nullptr) return 0;
    HGDIOBJ old = ::SelectObject(dc, font);
    const BOOL measured = GetGlyphBox(dc, 'q', &head);
    ::SelectObject(dc, old);
    if (measured && head.right - head.left <= w && head.bottom - head.top <= h) break;
    ::DeleteObject(font);
    font = nullptr;
  }
  if (font == nullptr) return 0;
  const int u = head.right - head.left, g = head.bottom - head.top;
  const int saved = ::SaveDC(dc);
  ::SelectObject(dc, font);
  ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  ::SetTextColor(dc, RGB(0, 0, 0));
  ::SetBkMode(dc, TRANSPARENT);
  const int topY = rect.top + 2 * g;
  constexpr int kTrebleTop = 45, kTrebleR = 35;
  RECT sharp{};
  GetGlyphBox(dc, '#', &sharp);
  const int sharpWidth = sharp.right - sharp.left;
  int x = rect.left + u / 2;
  const int count = std::min(7, std::abs(meter.keySignature));
  for (int i = 0; i < count; ++i) {
    const int step = kTrebleR + (meter.keySignature > 0 ? kSharpSteps[i] : kFlatSteps[i]);
    const char glyph = meter.keySignature > 0 ? '#' : 'b';
    ::TextOutA(dc, x, StepY(topY, kTrebleTop, step, g), &glyph, 1);
    x += sharpWidth;
  }
  if (count > 0) x += u / 2;
  const int middle = topY + 2 * g;
  const int denominator = meter.beatValueExponent >= 0 && meter.beatValueExponent < 7 ? 1 << meter.beatValueExponent : 0;
  DrawMeterNumber(dc, meter.beatsPerMeasure, x + u, middle - g, u);
  DrawMeterNumber(dc, denominator, x + u, middle + g, u);
  for (int line = 0; line < 5; ++line) FillBlackRect(dc, rect.left, topY + line * g, rect.right, topY + line * g);
  ::RestoreDC(dc, saved);
  ::DeleteObject(font);
  return 1;
}
