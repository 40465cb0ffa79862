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
  frame.PushViewState();
  frame.SetViewState(20.0f, 5);
  EXPECT_EQ(frame.GetViewStateZoom(), 0.0f);
  std::vector<int> tracks{7};
  frame.GetSelectedTracks(&tracks);
  EXPECT_TRUE(tracks.empty());  // no document

  CTVStateManager states;
  frame.SetStateManager(&states);
  frame.SetViewState(20.0f, 5);
  EXPECT_EQ(frame.GetViewStateZoom(), 20.0f);
  EXPECT_EQ(states.m_tLeft, 5);
  for (int i = 0; i < 20; ++i) frame.PushViewState();
  EXPECT_EQ(states.GetViewStateCount(), CTVStateManager::kMaxViewStates);
  frame.SetStateManager(nullptr);
}

TEST(RulerSite, StripCountsByGroup) {
  CTVStateManager states;
  StripStateRecord shown;
  StripStateRecord hidden;
  hidden.shown = 0;
  ASSERT_EQ(states.InsertStripState(1, 0, shown), S_OK);
  ASSERT_EQ(states.InsertStripState(1, 1, hidden), S_OK);
  EXPECT_EQ(states.InsertStripState(1, 5, shown), E_INVALIDARG);
  EXPECT_EQ(states.GetStripCount(1), 2);
  EXPECT_EQ(states.GetVisibleCount(1), 1);
  EXPECT_EQ(states.GetStripCount(0), 0);
  StripStateRecord out;
  out.height = 99;
  EXPECT_EQ(states.GetStripState(1, 2, &out), 1);  // past the end: untouched
  EXPECT_EQ(out.height, 99);
  EXPECT_LT(states.GetStripState(2, 0, &out), 0);
  EXPECT_EQ(states.GetStripState(1, 1, &out), 0);
  EXPECT_EQ(out.shown, 0);
}

}  // namespace
