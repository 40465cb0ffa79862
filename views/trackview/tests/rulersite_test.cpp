// The track view frame's side of the time ruler: the view-state history and zoom it keeps for the
// ruler, and the click options it reads.
#include "ruler_frame.h"

#include <vector>

#include "app/ruler/xtimeruler.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

namespace {

using kvtest::RulerPlainPane;

// The test frame around the ruler answers for it through a track view frame's site.
class TrackSiteFrame : public CFrameWnd, public CRulerSite {
 public:
  BOOL RulerPressToTool(CWnd* w, UINT f, CPoint p) override { return track.RulerPressToTool(w, f, p); }
  BOOL RulerToolBusy() override { return track.RulerToolBusy(); }
  void RulerMoveToTool(CWnd* w, UINT f, CPoint p) override { track.RulerMoveToTool(w, f, p); }
  void RulerUpToTool(CWnd* w, UINT f, CPoint p) override { track.RulerUpToTool(w, f, p); }
  BOOL GetSetNowOnLeftClick() override { return FALSE; }
  BOOL GetSetNowOnRightClick() override { return FALSE; }
  void ShowTimeInStatusBar(LONGLONG) override {}
  void GetSelectedTracks(std::vector<int>* tracks) override { tracks->clear(); }
  void PushUndo() override { track.PushUndo(); }
  void SetViewState(float zoom, LONGLONG left) override { track.SetViewState(zoom, left); }
  float GetViewStateZoom() override { return track.GetViewStateZoom(); }
  CTrackViewFrame track;
};

class RulerZoomTest : public kvtest::RulerFrameTest {
 protected:
  void SetUp() override {
    kvtest::RulerFrameTest::SetUp();
    site = new TrackSiteFrame;
    site->track.SetStateManager(&states);
    MakeFrame([](int r, int c) -> const CRuntimeClass* {
      return r == 0 && c == 1 ? nullptr : RUNTIME_CLASS(RulerPlainPane);
    }, site);
  }
  CTVStateManager states;
  TrackSiteFrame* site = nullptr;
};

TEST_F(RulerZoomTest, AZoomCommandIsAnUndoStepOfTheLayout) {
  const float before = ruler->GetZoom();
  ruler->SetZoom(before);  // the current set learns the zoom it starts with
  ruler->SetZoom(before * 2.0f);
  EXPECT_EQ(states.GetHorizontalZoom(), before * 2.0f);
  EXPECT_EQ(states.GetLeftTime(), ruler->GetLeftTime());
  EXPECT_EQ(states.GetUndoCount(), 0) << "a zoom change alone is no undo step";
  ruler->SendMessage(WM_COMMAND, CXTimeRulerView::kIdZoomIn);
  ASSERT_EQ(states.GetUndoCount(), 1);
  EXPECT_GT(ruler->GetZoom(), before * 2.0f);
  EXPECT_EQ(states.GetHorizontalZoom(), ruler->GetZoom());
  ASSERT_EQ(states.Undo(), S_OK);
  EXPECT_EQ(states.GetHorizontalZoom(), before * 2.0f);
  ruler->RestoreZoom();
  EXPECT_EQ(ruler->GetZoom(), before * 2.0f);
}

TEST(RulerSite, ViewStatesGoToTheStateManagerWhenThereIsOne) {
  CTrackViewFrame frame;
  EXPECT_TRUE(frame.GetSetNowOnLeftClick());  // the settings' defaults
  EXPECT_TRUE(frame.GetSetNowOnRightClick());
  // The frame has a manager of its own; without one nothing is kept and no zoom is offered.
  ASSERT_NE(frame.GetStateManager(), nullptr);
  EXPECT_EQ(frame.GetViewStateZoom(), 1.0f);
  CTVStateManager* own = frame.GetStateManager();
  frame.SetStateManager(nullptr);
  frame.PushUndo();
  frame.SetViewState(20.0f, 5);
  EXPECT_EQ(frame.GetViewStateZoom(), 0.0f);
  std::vector<int> tracks{7};
  frame.GetSelectedTracks(&tracks);
  EXPECT_TRUE(tracks.empty());  // no document

  // As the ruler's zoom command does it: the layout before the change is an undo step, the zoom
  // after it lands in the current set; undo brings the earlier zoom back.
  CTVStateManager states;
  frame.SetStateManager(&states);
  frame.SetViewState(20.0f, 5);
  frame.PushUndo();
  frame.SetViewState(25.0f, 9);
  EXPECT_EQ(frame.GetViewStateZoom(), 25.0f);
  EXPECT_EQ(states.GetLeftTime(), 9);
  ASSERT_EQ(states.Undo(), S_OK);
  EXPECT_EQ(frame.GetViewStateZoom(), 20.0f);
  EXPECT_EQ(states.GetLeftTime(), 5);
  for (int i = 0; i < 20; ++i) frame.PushUndo();
  EXPECT_EQ(states.GetUndoCount(), CTVStateManager::kMaxHistory);
  frame.SetStateManager(own);
}

}  // namespace
