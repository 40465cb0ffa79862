// A strip's text records (title, port, channel, bank and patch rows) draw their text in the
// program's standard font, whatever font the strip's DC holds: the DC's own font is so wide that
// a 60-pixel row would show only a few letters of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/framework/baseapp.h"
#include "platform/ui/wndapi.h"
#include "views/console/strips/consolestrip.h"

namespace {

class TitleRecordStrip : public CKorvConsoleStrip {
 public:
  using CBaseConsoleStrip::ControlInfo;
};

// The columns where the record's cyan text stands (smoothed edges too), right of the glint
// picture at its left: first and one past the last.
std::pair<int, int> CyanColumns(CDC& dc, const RECT& r) {
  int first = -1, last = -1;
  for (int x = r.left + 16; x < r.right - 2; ++x)
    for (int y = r.top + 2; y < r.bottom - 2; ++y)
      if (const COLORREF c = dc.GetPixel(x, y); GetGValue(c) > 64 && GetRValue(c) < GetGValue(c) / 2) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last + 1};
}

}  // namespace

TEST(TitleRecord, TheTextIsDrawnInTheStandardFontOverTheDcsOwn) {
  CreateAppFonts(8, 0, 600);
  ASSERT_NE(g_fontNormal.GetSafeHandle(), nullptr);
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap picture;
  CDC screen;
  screen.CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_TRUE(picture.CreateCompatibleBitmap(&screen, 300, 20));
  CBitmap* oldBitmap = dc.SelectObject(&picture);
  CFont* wide = CFont::FromHandle(static_cast<HFONT>(::GetStockObject(SYSTEM_FONT)));
  CFont* oldFont = dc.SelectObject(wide);

  CString text("Acoustic Grand Piano");
  TitleRecordStrip strip;
  TitleRecordStrip::ControlInfo record{};
  record.rect = RECT{0, 0, 300, 20};
  record.text = &text;
  strip.DrawTitleRecord(&dc, record);
  const auto [first, end] = CyanColumns(dc, record.rect);

  // The width the standard font gives the text, and the DC's font is still the one selected.
  dc.SelectObject(&g_fontNormal);
  const int standard = dc.GetTextExtent(text.GetString(), text.GetLength()).cx;
  dc.SelectObject(wide);
  const int own = dc.GetTextExtent(text.GetString(), text.GetLength()).cx;
  ASSERT_LT(standard, own) << "the fonts do not differ";
  ASSERT_GE(first, 0) << "no text drawn";
  EXPECT_LE(std::abs((end - first) - standard), 2) << end - first << " against " << standard << " (own " << own << ")";
  EXPECT_EQ(dc.SelectObject(oldFont), wide) << "the DC's font was not put back";
  dc.SelectObject(oldBitmap);
  record.text = nullptr;
}
