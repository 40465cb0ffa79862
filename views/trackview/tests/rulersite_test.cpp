// The track view frame's side of the time ruler: the view-state history and zoom it keeps for the
// ruler, and the click options it reads.
#include <gtest/gtest.h>

#include <vector>

#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

namespace {

TEST(RulerSite, ViewStatesGoToTheStateManagerWhenThereIsOne) {
  CTrackViewFrame frame;
  EXPECT_TRUE(frame.GetSetNowOnLeftClick());  // the settings' defaults
  EXPECT_TRUE(frame.GetSetNowOnRightClick());
  // Without a state manager nothing is kept and no zoom is offered.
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
  frame.SetStateManager(nullptr);
}

}  // namespace
