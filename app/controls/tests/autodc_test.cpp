// The device-context guard of the strips' drawing.
#include <gtest/gtest.h>

#include "app/controls/autodc.h"
#include "platform/ui/recorder.h"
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

namespace {

// Each flag puts back its own attribute and nothing else, on a recording memory DC.
TEST(AutoDCRestorer, EachFlagPutsBackExactlyItsAttribute) {
  struct State {
    COLORREF back, text;
    int mode, rop, stretch, map;
    HGDIOBJ pen, brush, font;
  };
  const auto read = [](CDC& dc) {
    const HDC h = dc.GetSafeHdc();
    return State{::GetBkColor(h),       ::GetTextColor(h),        ::GetBkMode(h),
                 ::GetROP2(h),          ::GetStretchBltMode(h),   ::GetMapMode(h),
                 ::GetCurrentObject(h, OBJ_PEN), ::GetCurrentObject(h, OBJ_BRUSH), ::GetCurrentObject(h, OBJ_FONT)};
  };
  for (UINT flag : {0x001u, 0x002u, 0x004u, 0x008u, 0x010u, 0x040u, 0x100u, 0x200u}) {
    SCOPED_TRACE(flag);
    kv::ui::CRecordingDC dc(20, 10);
    const State before = read(dc);
    State changed{};
    {
      CAutoDCRestorer guard(&dc, flag);
      dc.SetBkColor(RGB(9, 9, 9));
      dc.SetTextColor(RGB(8, 8, 8));
      dc.SetBkMode(before.mode == OPAQUE ? TRANSPARENT : OPAQUE);
      ::SetROP2(dc.GetSafeHdc(), R2_XORPEN);
      ::SetStretchBltMode(dc.GetSafeHdc(), before.stretch == HALFTONE ? COLORONCOLOR : HALFTONE);
      dc.SelectObject(::GetStockObject(WHITE_PEN));
      dc.SelectObject(::GetStockObject(BLACK_BRUSH));
      dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
      changed = read(dc);
    }
    const State after = read(dc);
    EXPECT_EQ(after.back, flag == 0x001 ? before.back : changed.back);
    EXPECT_EQ(after.text, flag == 0x002 ? before.text : changed.text);
    EXPECT_EQ(after.mode, flag == 0x004 ? before.mode : changed.mode);
    EXPECT_EQ(after.pen, flag == 0x008 ? before.pen : changed.pen);
    EXPECT_EQ(after.brush, flag == 0x010 ? before.brush : changed.brush);
    EXPECT_EQ(after.font, flag == 0x040 ? before.font : changed.font);
    EXPECT_EQ(after.rop, flag == 0x100 ? before.rop : changed.rop);
    EXPECT_EQ(after.stretch, flag == 0x200 ? before.stretch : changed.stretch);
    EXPECT_EQ(after.map, MM_TEXT);  // the only mapping there is
  }
}

}  // namespace
