// The device-context guard of the strips' drawing.
#include <gtest/gtest.h>

#include "app/controls/autodc.h"
#include "platform/ui/wndapi.h"

namespace {

TEST(AutoDCRestorer, PutsBackWhatItsFlagsName) {
  HDC screen = ::GetDC(nullptr);
  CDC dc;
  dc.Attach(::CreateCompatibleDC(screen));
  ::ReleaseDC(nullptr, screen);
  dc.SetBkColor(RGB(1, 2, 3));
  dc.SetTextColor(RGB(4, 5, 6));
  dc.SetBkMode(OPAQUE);
  const HGDIOBJ font = ::GetCurrentObject(dc.GetSafeHdc(), OBJ_FONT);
  {
    CAutoDCRestorer all(&dc, 0xFF);
    dc.SetBkColor(RGB(9, 9, 9));
    dc.SetTextColor(RGB(8, 8, 8));
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
  }
  EXPECT_EQ(dc.GetBkColor(), RGB(1, 2, 3));
  EXPECT_EQ(dc.GetTextColor(), RGB(4, 5, 6));
  EXPECT_EQ(dc.GetBkMode(), OPAQUE);
  EXPECT_EQ(::GetCurrentObject(dc.GetSafeHdc(), OBJ_FONT), font);
  {
    CAutoDCRestorer bitmapOnly(&dc, 0x20);
    dc.SetBkColor(RGB(7, 7, 7));
  }
  EXPECT_EQ(dc.GetBkColor(), RGB(7, 7, 7));
}

}  // namespace
