// The frame's vertical zoom level as the clips pane reads it: where the track-size fader stands.
// It decides whether the hover test keeps off a clip's border, and a zoom lasso hands it back to
// that fader.
#include <gtest/gtest.h>

#include "app/controls/zoomfader.h"
#include "clipspane_fixture.h"

namespace {

using VerticalZoomTest = ClipsPaneTest;

TEST_F(VerticalZoomTest, AboveLevelThreeTheHoverTestKeepsFourPixelsOffTheBorder) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  CStream* clip = Clip(1, "A", 3840, 3840, 2);
  frame->FitTrackRangeToWindow(0, 1);
  CRect box;
  pane->GetClipRect(1, clip, &box);
  ASSERT_GT(box.Height(), 20);
  struct Case {
    int level;
    bool border;  // a point 2 pixels inside the box is hit
  };
  for (const Case& c : {Case{0, true}, Case{3, true}, Case{4, false}, Case{17, false}, Case{96, false}}) {
    frame->m_nTrackSizePos = c.level;
    EXPECT_EQ(pane->GetVerticalZoomLevel(), c.level);
    for (const CPoint& p : {CPoint(box.left + 2, box.top + 2), CPoint(box.right - 3, box.bottom - 3),
                            CPoint(box.left + 40, box.top + 2)}) {
      int row = -1;
      CStream* found = nullptr;
      EXPECT_EQ(pane->HitTestClip(p.x, p.y, &row, &found, TRUE, -1, 0), c.border) << c.level << " " << p.x << "," << p.y;
      // Without the inset the whole box counts at every level.
      EXPECT_TRUE(pane->HitTestClip(p.x, p.y, &row, &found, FALSE, -1, 0)) << c.level;
      EXPECT_EQ(found, clip);
    }
    int row = -1;
    CStream* found = nullptr;
    EXPECT_TRUE(pane->HitTestClip(box.CenterPoint().x, box.CenterPoint().y, &row, &found, TRUE, -1, 0)) << c.level;
  }
}

// A lasso of the zoom tool zooms the rows to fit and hands the frame's level to the track-size
// fader, which stays on its scale of 3 to 96 even when a stored state left the level outside it.
TEST_F(VerticalZoomTest, AZoomLassoLeavesTheTrackSizeFaderOnItsScale) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2, 3}));
  CZoomFader* fader = frame->GetFader(CTrackViewFrame::kIdTrackFader);
  ASSERT_NE(fader, nullptr);
  ASSERT_EQ(fader->m_fMin, 3.0f);
  ASSERT_EQ(fader->m_fMax, 96.0f);
  struct Case {
    int level;
    float stands;
  };
  for (const Case& c : {Case{17, 17.0f}, Case{3, 3.0f}, Case{96, 96.0f}, Case{200, 96.0f}, Case{40, 40.0f}}) {
    frame->m_nTrackSizePos = c.level;
    fader->SetPos(50.0f, FALSE);
    frame->FitTrackRangeToWindow(0, 3);
    const int height = pane->GetRowHeight(1);
    pane->OnZoomTool();
    ASSERT_TRUE(pane->GetTool(CMouseTool::kZoom)->IsActive());
    const int top = Row(1).top + 3, bottom = Row(2).bottom - 3;
    pane->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X(960 * kU), top));
    pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(X(2880 * kU), bottom));
    pane->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(X(2880 * kU), bottom));
    Pump();
    EXPECT_GT(pane->GetRowHeight(1), height) << c.level << ": two of four rows fill the pane";
    EXPECT_EQ(fader->GetPos(), c.stands) << c.level;
    if (pane->GetTool(CMouseTool::kZoom)->IsActive()) pane->OnZoomTool();
  }
}

}  // namespace
