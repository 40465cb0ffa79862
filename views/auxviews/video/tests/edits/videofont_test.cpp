// The video view's time font dialog: what it asks the font picker for, and what OK and Cancel
// leave in the read-out.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ui/commdlg.h"
#include "ui_test_util.h"
#include "views/auxviews/video/videoview.h"

namespace {

class FontPicker final : public kv::ui::DialogService {
 public:
  std::optional<BOOL> ChooseFont(CHOOSEFONTA& cf) override {
    asked = cf;
    face = cf.lpLogFont != nullptr ? cf.lpLogFont->lfFaceName : "";
    if (!ok) return FALSE;
    std::snprintf(cf.lpLogFont->lfFaceName, sizeof cf.lpLogFont->lfFaceName, "%s", "DejaVu Sans");
    cf.iPointSize = points10;
    cf.rgbColors = RGB(0, 200, 0);
    return TRUE;
  }
  bool ok = true;
  int points10 = 480;
  CHOOSEFONTA asked{};
  std::string face;
};

class VideoFontTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::ui::SetDialogService(&picker_);
  }
  void TearDown() override {
    kv::ui::SetDialogService(nullptr);
    UiTest::TearDown();
  }
  FontPicker picker_;
};

TEST_F(VideoFontTest, OkTakesTheChosenFaceSizeAndColourAndCancelKeepsThem) {
  CVideoView view;
  view.ChooseTimeFont();
  // Screen fonts that exist, with their colour, 18 to 96 points, only the interface's scripts.
  EXPECT_EQ(picker_.asked.Flags, 0x12941u | 0x400u);
  EXPECT_EQ(picker_.asked.nFontType, 0x2000);
  EXPECT_EQ(picker_.asked.nSizeMin, 18);
  EXPECT_EQ(picker_.asked.nSizeMax, 96);
  EXPECT_EQ(view.GetTimeFace(), "DejaVu Sans");
  EXPECT_EQ(view.GetTimeFontSize(), 48);
  EXPECT_EQ(view.GetTimeColour(), RGB(0, 200, 0));
  const int tall = view.GetBandHeight();

  // The next dialog starts from the chosen font; a smaller one makes a lower band.
  picker_.points10 = 180;
  view.ChooseTimeFont();
  EXPECT_EQ(picker_.face, "DejaVu Sans");
  EXPECT_EQ(picker_.asked.rgbColors, RGB(0, 200, 0));
  EXPECT_EQ(picker_.asked.iPointSize, 480);
  EXPECT_EQ(view.GetTimeFontSize(), 18);
  EXPECT_LT(view.GetBandHeight(), tall);

  picker_.ok = false;
  const int low = view.GetBandHeight();
  view.ChooseTimeFont();
  EXPECT_EQ(view.GetTimeFace(), "DejaVu Sans");
  EXPECT_EQ(view.GetTimeFontSize(), 18);
  EXPECT_EQ(view.GetBandHeight(), low);
}

}  // namespace
