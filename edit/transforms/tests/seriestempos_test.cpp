// The series-of-tempos dialog: the bound values shown, stretching audio never offered.
#include <gtest/gtest.h>

#include <string>

#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "edit/transforms/seriestemposdlg.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "ui_test_util.h"

namespace {

using D = CSeriesOfTemposDlg;

class SeriesOfTemposTest : public kvtest::TransformTest {};

TEST_F(SeriesOfTemposTest, TheStretchBoxNeverShowsAndReadsFalseAfterOk) {
  SetActiveSeq(seq);
  CPropTime from(0), thru(4 * kvtest::kBar);
  CPropIntFix100 begin(12000, 800, 25000), end(12000, 800, 25000), step(100, 1, 100);
  CPropBool stretch(1);
  std::string beginShown, endShown, stepShown;
  bool stretchVisible = true;
  kvtest::ModalScript script({[&](HWND d) {
    char text[32] = {};
    ::GetDlgItemTextA(d, D::kBeginId, text, sizeof text);
    beginShown = text;
    ::GetDlgItemTextA(d, D::kEndId, text, sizeof text);
    endShown = text;
    ::GetDlgItemTextA(d, D::kStepId, text, sizeof text);
    stepShown = text;
    stretchVisible = ::IsWindowVisible(::GetDlgItem(d, D::kStretchId)) != FALSE;
    ::SetDlgItemTextA(d, D::kEndId, "140.50");
    kvtest::ClickControl(d, IDOK);
  }});
  D dialog(&from, &thru, &begin, &end, &step, &stretch, nullptr);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ASSERT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(beginShown, "120.00");
  EXPECT_EQ(endShown, "120.00");
  EXPECT_EQ(stepShown, "1.00");
  EXPECT_FALSE(stretchVisible);
  EXPECT_EQ(stretch.m_value, 0);
  EXPECT_EQ(end.m_value, 14050);
  SetActiveSeq(nullptr);
}

}  // namespace
