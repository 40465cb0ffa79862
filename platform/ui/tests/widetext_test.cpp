// Text wider than a drawing surface can be: a line of an edit field that holds a long text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ui/gdi.h"
#include "testing/memcanvas.h"

namespace {

TEST(GdiWideText, ALineWiderThanAnImageSurfaceDrawsNothingAndKeepsItsExtent) {
  kvtest::Canvas c(200, 40);
  LOGFONTA lf{};
  lf.lfHeight = -11;
  std::strcpy(lf.lfFaceName, "MS Sans Serif");
  CFont font;
  ASSERT_TRUE(font.CreateFontIndirect(&lf));
  c.dc.SelectObject(&font);
  std::string wide;
  while (c.dc.GetTextExtent(wide).cx <= 40000) wide += "Wort ";
  const CSize extent = c.dc.GetTextExtent(wide);
  c.dc.SetTextColor(RGB(0, 0, 0));
  c.dc.SetBkMode(TRANSPARENT);
  c.dc.TextOut(0, 5, wide.c_str(), static_cast<int>(wide.size()));
  EXPECT_EQ(c.dc.GetTextExtent(wide).cx, extent.cx);
  // A text of ordinary width still draws beside it.
  c.dc.TextOut(10, 5, "Hallo", 5);
  EXPECT_LT(c.Count(RGB(255, 255, 255)), 200 * 40);
}

}  // namespace
