#include "app/shell/screencolor.h"

#include <gtest/gtest.h>

#include "base/ui/drawhelpers.h"
#include "platform/ui/internal/screen.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "testing/tempdir.h"

namespace {

class ScreenColorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir_.Path());
    kv::registry::ReloadForTesting();
    saved_ = kv::ui::GetScreenInfo();
    SetDepth(32);
  }
  void TearDown() override {
    FreeScreenColors();
    SetScreenColorsHintSender(nullptr);
    kv::ui::SetScreenInfo(saved_);
    kv::app::ResetDisplayColorCountForTesting();
    ResetScreenColorsToDefaults();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  static void SetDepth(int bits) {
    kv::ui::ScreenInfo info = kv::ui::GetScreenInfo();
    info.bitsPerPixel = bits;
    kv::ui::SetScreenInfo(info);
    kv::app::ResetDisplayColorCountForTesting();
  }
  kvtest::TempDir dir_;
  kv::ui::ScreenInfo saved_;
};

TEST_F(ScreenColorTest, DefaultsFollowTheDisplayAndMarkersResolveToSystemColours) {
  InitScreenColors();
  EXPECT_EQ(GetScreenColor(2), 0xC0C0C0u);
  EXPECT_EQ(GetScreenColor(0), ::GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(GetScreenColor(7), ::GetSysColor(COLOR_WINDOWTEXT));  // set B follows the text colour
  EXPECT_EQ(GetScreenColor(46), 0u);
  SetDepth(8);
  InitScreenColors();
  EXPECT_EQ(GetScreenColor(2), 0x808000u);
  EXPECT_EQ(GetScreenColor(7), 0u);
  EXPECT_EQ(ResolveColor(0x60000000), ::GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(ResolveColor(0x70000000), 0x70000000u);  // not a marker
  EXPECT_EQ(ResolveColor(0x10000001), 0x10000001u);
}

TEST_F(ScreenColorTest, AssignmentsThenStoredColoursOverlayTheDefaults) {
  {
    CAppRegKey assign("Color Assignments", TRUE);
    assign.SetDword("Zeilen", 16);             // follows the window background
    assign.SetDword("Werte", 22);              // past the palette: unchanged
    assign.SetDword("Zeichnen", 0xFFFFFFFF);   // unchanged
    assign.SetDword("Löschen", 9);             // palette entry
    assign.SetDword("Events", 3);
    CAppRegKey colors("Colors", TRUE);
    colors.SetDword("Events", 0x123456);       // "Colors" wins over the assignment
  }
  InitScreenColors();
  EXPECT_EQ(GetScreenColorTable()[2].color, 0x10000000u);
  EXPECT_EQ(GetScreenColor(2), ::GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(GetScreenColorTable()[4].color, 0xFF8000u);
  EXPECT_EQ(GetScreenColorTable()[5].color, 0xFF0080u);
  EXPECT_EQ(GetScreenColorTable()[6].color, 0xFF0000u);
  EXPECT_EQ(GetScreenColorTable()[16].color, 0x123456u);
  EXPECT_NE(GetGridPen(), nullptr);
  EXPECT_NE(GetBackgroundBrush(), nullptr);
  EXPECT_NE(g_hbrScreenEvents, nullptr);

  GetScreenColorTable()[3].color = 0x30000000;
  SaveScreenColors();
  GetScreenColorTable()[3].color = 0;
  InitScreenColors();
  EXPECT_EQ(GetScreenColorTable()[3].color, 0x30000000u);  // markers are stored as markers
}

TEST_F(ScreenColorTest, CycleColoursRepeatEveryTenTracks) {
  InitScreenColors();
  EXPECT_EQ(GetCycleColor(0), GetScreenColor(22));
  EXPECT_EQ(GetCycleColor(9), GetScreenColor(31));
  EXPECT_EQ(GetCycleColor(10), GetScreenColor(22));
  EXPECT_EQ(GetCycleColor(23), GetScreenColor(25));
}

TEST_F(ScreenColorTest, HlsConversionAndShading) {
  WORD h = 0, l = 0, s = 0;
  RGBToHLS(RGB(128, 128, 128), &h, &l, &s);
  EXPECT_EQ(h, 160);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(l, 120);
  struct Case {
    COLORREF colour;
    WORD h, l, s;
  };
  for (const Case& c : {Case{RGB(255, 0, 0), 0, 120, 240}, Case{RGB(0, 255, 0), 80, 120, 240}, Case{RGB(0, 0, 255), 160, 120, 240},
                        Case{RGB(255, 255, 255), 160, 240, 0}, Case{RGB(0, 0, 0), 160, 0, 0}}) {
    RGBToHLS(c.colour, &h, &l, &s);
    EXPECT_EQ(h, c.h) << std::hex << c.colour;
    EXPECT_EQ(l, c.l) << std::hex << c.colour;
    EXPECT_EQ(s, c.s) << std::hex << c.colour;
    EXPECT_EQ(HLSToRGB(h, l, s), c.colour);
  }
  // Lightening all the way gives white, darkening all the way black; hue stays.
  EXPECT_EQ(LightenColor(RGB(200, 30, 30), 1.0), RGB(255, 255, 255));
  EXPECT_EQ(DarkenColor(RGB(200, 30, 30), 1.0), RGB(0, 0, 0));
  RGBToHLS(DarkenColor(RGB(200, 30, 30), 0.2), &h, &l, &s);
  WORD h0 = 0, l0 = 0, s0 = 0;
  RGBToHLS(RGB(200, 30, 30), &h0, &l0, &s0);
  EXPECT_EQ(h, h0);
  EXPECT_EQ(l, l0 - static_cast<int>(l0 * 0.2));
}

TEST_F(ScreenColorTest, RefreshRemakesObjectsAndTellsTheDocuments) {
  InitScreenColors();
  std::vector<std::pair<int, long>> hints;
  SetScreenColorsHintSender([&](int hint, long param) { hints.emplace_back(hint, param); });
  GetScreenColorTable()[16].color = RGB(1, 2, 3);
  RefreshScreenColors();
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0], std::make_pair(24, -1L));
  LOGPEN pen{};
  ASSERT_NE(::GetObjectA(GetEventPen(), sizeof pen, &pen), 0);
  EXPECT_EQ(pen.lopnColor, RGB(1, 2, 3));
}

TEST_F(ScreenColorTest, CustomColoursOfAnotherSizeReadAsZero) {
  COLORREF in[16];
  for (int i = 0; i < 16; ++i) in[i] = static_cast<COLORREF>(i * 0x10101);
  SaveCustomColors(in, 16);
  COLORREF out[16] = {};
  LoadCustomColors(out, 16);
  EXPECT_EQ(std::vector<COLORREF>(out, out + 16), std::vector<COLORREF>(in, in + 16));
  {
    CAppRegKey colors("Colors", TRUE);
    colors.SetBinary("Custom Colors", in, 12);
  }
  LoadCustomColors(out, 16);
  EXPECT_EQ(std::vector<COLORREF>(out, out + 16), std::vector<COLORREF>(16, 0));
}

TEST_F(ScreenColorTest, WallpaperSettingNamesTheMode) {
  SetWallpaper(1, nullptr);
  EXPECT_EQ(GetWallpaperMode(), 1);
  SetWallpaper(0, nullptr);
  EXPECT_EQ(GetWallpaperMode(), 0);
  SetWallpaper(2, "/tmp/some picture.bmp");
  CString path;
  EXPECT_EQ(GetWallpaperMode(&path), 2);
  EXPECT_STREQ(path, "/tmp/some picture.bmp");
}

}  // namespace
