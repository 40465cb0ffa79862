// The painted horizontal fader at the narrowest widths: where it has no travel left it stands at
// its minimum, wherever the pointer is.
#include <cmath>

#include "console_fixture.h"
#include "views/console/controls/paintedcontrols.h"

namespace {

class PaintedFaderTest : public consoletest::ConsoleTest {};

TEST_F(PaintedFaderTest, ThePaintedHorizontalFaderWithoutTravelStandsAtItsMinimum) {
  struct Case {
    int width;
    int x;  // from the fader's left edge
    float value;
  };
  // The travel runs from left + 5 to right - 7: none at 12 pixels, one pixel at 13.
  const Case cases[] = {{12, 0, -1.0f}, {12, 5, -1.0f}, {12, 6, -1.0f}, {12, 40, -1.0f},
                        {11, 5, -1.0f}, {13, 5, -1.0f}, {13, 6, 1.0f},  {13, 40, 1.0f}};
  for (const Case& c : cases) {
    CConsolePaintedHorizontalFader fader;
    Own(fader, CBaseConsoleStrip::kAuxSendLevel, -1.0f, 1.0f);
    fader.m_rect = RECT{20, 0, 20 + c.width, 23};
    fader.SetValue(0.5f, 0);
    fader.SetValueFromPixel(20 + c.x);
    const float value = fader.GetValue();
    EXPECT_FALSE(std::isnan(value)) << c.width << " " << c.x;
    EXPECT_FLOAT_EQ(value, c.value) << c.width << " " << c.x;
  }
}

}  // namespace
