// A zoom fader's position stays on its scale whatever its callers hand it: stored view states,
// automation values and zoom levels worked out by the views.
#include "controls_fixture.h"

#include "app/controls/zoomfader.h"

namespace {

using kvctltest::ControlsTest;

TEST_F(ControlsTest, ZoomFaderPositionsStayOnTheScale) {
  struct Case {
    float minimum, maximum;
    BOOL log;
    float given, stands;
  };
  const Case cases[] = {
      {3.0f, 96.0f, FALSE, 0.0f, 3.0f},   {3.0f, 96.0f, FALSE, 200.0f, 96.0f}, {3.0f, 96.0f, FALSE, -5.0f, 3.0f},
      {3.0f, 96.0f, FALSE, 3.0f, 3.0f},   {3.0f, 96.0f, FALSE, 96.0f, 96.0f},  {3.0f, 96.0f, FALSE, 17.0f, 17.0f},
      {1.0f, 100.0f, TRUE, 500.0f, 100.0f}, {1.0f, 100.0f, TRUE, 0.5f, 1.0f},  {1.0f, 100.0f, TRUE, 10.0f, 10.0f},
  };
  for (const Case& c : cases) {
    for (BOOL window : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << c.given << " on " << c.minimum << ".." << c.maximum << " window " << window);
      CZoomFader fader(c.minimum, c.maximum, c.minimum, c.maximum, 17.0f, c.minimum, c.log, 0, "Zoom", "", TRUE, 128,
                       0x000040, FALSE, FALSE, FALSE, FALSE, 0.0f, 4, FALSE, 0, 18);
      if (window) ASSERT_TRUE(fader.Create(RECT{10, 10, 26, 110}, &parent, 33125));
      parent.Clear();
      fader.SetPos(c.given, TRUE);
      EXPECT_EQ(fader.GetPos(), c.stands);
      EXPECT_GE(fader.Fraction(fader.GetPos()), 0.0);
      EXPECT_LE(fader.Fraction(fader.GetPos()), 1.0);
      Pump();
      // The owner hears of the change only from a fader with a window.
      EXPECT_EQ(parent.Codes(), window ? std::vector<UINT>{CZoomFader::kNotifyChanged} : std::vector<UINT>{});
      if (window) fader.DestroyWindow();
    }
  }
}

}  // namespace
