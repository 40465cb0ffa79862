// The strip state manager: heights and tops of the strips, the structural changes that reach
// every snapshot alike (all or none), and the bounded undo and redo of whole layouts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/app.h"
#include "views/trackview/tvstate.h"

namespace {

StripState Strip(int height = 18, BOOL shown = TRUE) {
  StripState s;
  s.height = height;
  s.shown = shown;
  return s;
}

// Positions of the current set, ascending.
std::vector<int> Positions(const CTVStateManager& m, int kind) {
  const StripStateMap& map = m.GetCurrentSet().strips[kind];
  std::vector<int> out;
  for (int i = 0; i < map.size(); ++i) out.push_back(map.KeyAt(i));
  return out;
}

// Track strips 0 .. n-1, each with its position as lane zoom so that moves can be followed.
void Fill(CTVStateManager& m, int kind, int n) {
  for (int i = 0; i < n; ++i) {
    StripState s = Strip(20 + i);
    s.laneZoom = 1.0 + i;
    ASSERT_EQ(m.Insert(kind, i, &s), S_OK);
  }
}

double ZoomAt(const CTVStateManager& m, int kind, int position) {
  const StripState* s = m.GetCurrentSet().strips[kind].Get(position);
  return s != nullptr ? s->laneZoom : -1.0;
}

TEST(StripStates, HeightsAndSizeModes) {
  struct Case {
    int height, mode, storedHeight, storedMode;
  } cases[] = {{10, 3, 18, 1}, {10, 0, 18, 0}, {18, 2, 18, 1}, {19, 3, 19, 3}, {400, 0, 400, 0}};
  for (const Case& c : cases) {
    CTVStateManager m;
    StripState s = Strip(50);
    s.sizeMode = 2;
    ASSERT_EQ(m.Insert(0, 0, &s), S_OK);
    ASSERT_EQ(m.SetHeight(0, 0, c.height, c.mode), S_OK);
    ASSERT_EQ(m.GetState(0, 0, &s), S_OK);
    EXPECT_EQ(s.height, c.storedHeight) << c.height << "/" << c.mode;
    EXPECT_EQ(s.sizeMode, c.storedMode) << c.height << "/" << c.mode;
  }
  CTVStateManager m;
  EXPECT_EQ(m.SetHeight(0, 0, 30, 3), E_INVALIDARG);  // not below the count
  EXPECT_EQ(m.SetHeight(2, 0, 30, 3), E_INVALIDARG);
}

TEST(StripStates, TopsRunThroughTracksThenBuses) {
  CTVStateManager m;
  StripState a = Strip(18), b = Strip(40, FALSE), c = Strip(30), bus = Strip(20);
  ASSERT_EQ(m.Insert(0, 0, &a), S_OK);
  ASSERT_EQ(m.Insert(0, 1, &b), S_OK);
  ASSERT_EQ(m.Insert(0, 2, &c), S_OK);
  ASSERT_EQ(m.Insert(1, 0, &bus), S_OK);
  int top = -1;
  const int expected[] = {0, 18, 18};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(m.GetTop(0, i, &top), S_OK);
    EXPECT_EQ(top, expected[i]) << i;
  }
  ASSERT_EQ(m.GetTop(1, 0, &top), S_OK);
  EXPECT_EQ(top, 48);
  EXPECT_EQ(m.GetCount(0), 3);
  EXPECT_EQ(m.GetShownCount(0), 2);
  // The place of a new last strip: below the last one, or at its top while it is hidden.
  ASSERT_EQ(m.GetTop(0, 3, &top), S_OK);
  EXPECT_EQ(top, 48);
  StripState hidden = Strip(30, FALSE);
  ASSERT_EQ(m.SetState(0, 2, &hidden), S_OK);
  ASSERT_EQ(m.GetTop(0, 3, &top), S_OK);
  EXPECT_EQ(top, 18);
  EXPECT_EQ(m.GetTop(0, 7, &top), S_FALSE);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(m.GetTop(0, -1, &top), E_INVALIDARG);
  EXPECT_EQ(m.GetTop(0, 0, nullptr), E_POINTER);
  CTVStateManager empty;
  EXPECT_EQ(empty.GetTop(1, 0, &top), E_FAIL);

  // The n-th shown strip skips the hidden ones.
  StripState out;
  int position = -1;
  ASSERT_EQ(m.GetNthShown(0, 0, &out, &position), S_OK);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(m.GetNthShown(0, 1, &out, &position), S_FALSE);
  EXPECT_EQ(m.GetNthShown(0, 4, &out, &position), E_INVALIDARG);
}

TEST(StripStates, BadKindsAndArguments) {
  CTVStateManager m;
  StripState s;
  EXPECT_EQ(m.Insert(2, 0, &s), E_INVALIDARG);
  EXPECT_EQ(m.Insert(-1, 0, &s), E_INVALIDARG);
  EXPECT_EQ(m.Insert(0, 1, &s), E_INVALIDARG);  // above the count
  EXPECT_EQ(m.Remove(2, 0), E_INVALIDARG);
  EXPECT_EQ(m.Shift(2, 0, 1), E_INVALIDARG);
  EXPECT_EQ(m.GetState(2, 0, &s), E_INVALIDARG);
  EXPECT_EQ(m.SetState(2, 0, &s), E_INVALIDARG);
  EXPECT_EQ(m.GetCount(2), 0);
  EXPECT_EQ(m.GetShownCount(2), 0);
  int width = 0;
  EXPECT_EQ(m.GetNameWidth(2, &width), E_INVALIDARG);
  EXPECT_EQ(m.GetNameWidth(0, nullptr), E_POINTER);
  ASSERT_EQ(m.GetNameWidth(1, &width), S_OK);
  EXPECT_EQ(width, -1);
  m.SetFirstVisible(2, 5);
  EXPECT_EQ(m.GetFirstVisible(2), 0);
  ASSERT_EQ(m.Insert(0, 0, &s), S_OK);
  EXPECT_EQ(m.Insert(0, 0, &s), E_FAIL);  // already there
  EXPECT_EQ(m.GetState(0, 1, &s), S_FALSE);
  EXPECT_EQ(m.Remove(0, 4), S_FALSE);
}

TEST(StripStates, ShiftMovesPositionsAndBack) {
  CTVStateManager m;
  Fill(m, 0, 6);
  ASSERT_EQ(m.Shift(0, 3, 1), S_OK);
  EXPECT_EQ(Positions(m, 0), (std::vector<int>{0, 1, 2, 4, 5, 6}));
  EXPECT_EQ(ZoomAt(m, 0, 4), 4.0);  // the state of 3 moved to 4
  ASSERT_EQ(m.Shift(0, 4, -1), S_OK);
  EXPECT_EQ(Positions(m, 0), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ZoomAt(m, 0, i), 1.0 + i) << i;
  // Moving 3 .. 5 down by one meets the kept 2.
  EXPECT_EQ(m.Shift(0, 3, -1), E_FAIL);
  EXPECT_EQ(Positions(m, 0), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // A moved position may pass below a kept one without meeting it: 1 2, moving 2 down by two.
  CTVStateManager gap;
  Fill(gap, 1, 3);
  ASSERT_EQ(gap.Remove(1, 0), S_OK);  // 1 2
  ASSERT_EQ(gap.Shift(1, 3, -2), S_OK);
  EXPECT_EQ(Positions(gap, 1), (std::vector<int>{0, 1}));
  EXPECT_EQ(ZoomAt(gap, 1, 0), 3.0);
  EXPECT_EQ(ZoomAt(gap, 1, 1), 2.0);
  // Tops follow the new order.
  ASSERT_EQ(m.Shift(0, 0, 1), S_OK);
  int top = -1;
  ASSERT_EQ(m.GetTop(0, 1, &top), S_OK);
  EXPECT_EQ(top, 0);
}

// A change that a snapshot refuses leaves every set as it was. A cancelled change brings back a
// current set that differs from the snapshots: they saw the insert or remove made inside it.
TEST(StripStates, StructuralChangesAreAllOrNone) {
  // Current set 0 1 3 4 and snapshot 0 1 2 3 4 (Insert inside a cancelled change).
  auto withExtraInSnapshot = [](CTVStateManager& x) {
    Fill(x, 0, 4);
    ASSERT_EQ(x.Shift(0, 2, 1), S_OK);
    ASSERT_EQ(x.PushUndo(), S_OK);
    ASSERT_EQ(x.BeginChange(), S_OK);
    StripState two = Strip(77);
    ASSERT_EQ(x.Insert(0, 2, &two), S_OK);
    ASSERT_EQ(x.CancelChange(), S_OK);
  };
  // Current set 0 1 2 3 and snapshot 0 2 3 (Remove inside a cancelled change).
  auto withGapInSnapshot = [](CTVStateManager& x) {
    Fill(x, 0, 4);
    ASSERT_EQ(x.PushUndo(), S_OK);
    ASSERT_EQ(x.BeginChange(), S_OK);
    ASSERT_EQ(x.Remove(0, 1), S_OK);
    ASSERT_EQ(x.CancelChange(), S_OK);
  };
  const short reversed[] = {3, 2, 1, 0};
  struct Case {
    const char* what;
    std::function<void(CTVStateManager&)> build;
    std::function<HRESULT(CTVStateManager&)> change;
    std::vector<int> snapshot;
  };
  const std::vector<int> extra{0, 1, 2, 3, 4}, gap{0, 2, 3};
  const Case cases[] = {
      {"Insert", withExtraInSnapshot,
       [](CTVStateManager& x) {
         StripState s = Strip(55);
         return x.Insert(0, 2, &s);
       },
       extra},
      {"Shift", withExtraInSnapshot, [](CTVStateManager& x) { return x.Shift(0, 3, -1); }, extra},
      {"Remove", withGapInSnapshot, [](CTVStateManager& x) { return x.Remove(0, 1); }, gap},
      {"Reorder", withGapInSnapshot, [&](CTVStateManager& x) { return x.Reorder(0, reversed); }, gap},
  };
  for (const Case& c : cases) {
    CTVStateManager x;
    c.build(x);
    const std::vector<int> before = Positions(x, 0);
    std::vector<double> zooms;
    for (int p : before) zooms.push_back(ZoomAt(x, 0, p));
    EXPECT_EQ(c.change(x), E_FAIL) << c.what;
    EXPECT_EQ(Positions(x, 0), before) << c.what;
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ZoomAt(x, 0, before[i]), zooms[i]) << c.what;
    ASSERT_EQ(x.Undo(), S_OK);
    EXPECT_EQ(Positions(x, 0), c.snapshot) << c.what;
  }
}

TEST(StripStates, HidingASelectedTrackDeselectsIt) {
  SetUserInterfaceThread(TRUE);
  auto doc = std::make_unique<CKorvantaDoc>();
  CTrack::Create(doc->GetSeq(), 0, 0);
  CTrack::Create(doc->GetSeq(), 1, 0);
  doc->RebuildTrackMap();
  CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
  ASSERT_NE(selection, nullptr);
  selection->SelectTrack(1, TRUE);
  CTVStateManager m;
  Fill(m, 0, 2);
  Fill(m, 1, 2);
  EXPECT_EQ(m.SetShown(0, 1, FALSE, nullptr), E_POINTER);
  EXPECT_EQ(m.SetShown(0, 5, FALSE, doc.get()), E_FAIL);
  // A bus strip of the same position leaves the track alone.
  ASSERT_EQ(m.SetShown(1, 1, FALSE, doc.get()), S_OK);
  EXPECT_TRUE(selection->IsTrackSelected(1));
  ASSERT_EQ(m.SetShown(0, 1, FALSE, doc.get()), S_OK);
  EXPECT_FALSE(selection->IsTrackSelected(1));
  EXPECT_EQ(m.GetShownCount(0), 1);
}

TEST(StripStates, HistoryIsBoundedAndRedoEmptiesOnANewChange) {
  CTVStateManager m;
  Fill(m, 0, 1);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(m.PushUndo(), S_OK);
    ASSERT_EQ(m.SetHeight(0, 0, 100 + i, 3), S_OK);
  }
  EXPECT_EQ(m.GetUndoCount(), 15);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(m.Undo(), S_OK) << i;
  EXPECT_EQ(m.Undo(), S_FALSE);
  StripState s;
  ASSERT_EQ(m.GetState(0, 0, &s), S_OK);
  EXPECT_EQ(s.height, 104);  // the oldest kept: before the sixth change
  EXPECT_EQ(m.GetRedoCount(), 15);
  ASSERT_EQ(m.Redo(), S_OK);
  ASSERT_EQ(m.GetState(0, 0, &s), S_OK);
  EXPECT_EQ(s.height, 105);
  ASSERT_EQ(m.PushUndo(), S_OK);
  EXPECT_EQ(m.GetRedoCount(), 0);
  EXPECT_EQ(m.Redo(), S_FALSE);

  // A bracketed change: the state before it is the undo step; cancelling restores it.
  ASSERT_EQ(m.Undo(), S_OK);
  ASSERT_EQ(m.GetRedoCount(), 1);
  ASSERT_EQ(m.BeginChange(), S_OK);
  EXPECT_EQ(m.BeginChange(), S_FALSE);
  EXPECT_EQ(m.PushUndo(), S_FALSE);
  ASSERT_EQ(m.SetHeight(0, 0, 60, 3), S_OK);
  ASSERT_EQ(m.CommitChange(), S_OK);
  EXPECT_EQ(m.GetRedoCount(), 0);
  ASSERT_EQ(m.BeginChange(), S_OK);
  ASSERT_EQ(m.SetHeight(0, 0, 70, 3), S_OK);
  ASSERT_EQ(m.CancelChange(), S_OK);
  ASSERT_EQ(m.GetState(0, 0, &s), S_OK);
  EXPECT_EQ(s.height, 60);
  ASSERT_EQ(m.Undo(), S_OK);
  ASSERT_EQ(m.GetState(0, 0, &s), S_OK);
  EXPECT_EQ(s.height, 105);
}

TEST(StripStates, ReorderMovesEveryState) {
  CTVStateManager m;
  Fill(m, 1, 4);
  ASSERT_EQ(m.PushUndo(), S_OK);
  const short order[] = {2, 0, 3, 1};  // 0 goes to 2, 1 to 0, ...
  ASSERT_EQ(m.Reorder(1, order), S_OK);
  const double expected[] = {2.0, 4.0, 1.0, 3.0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ZoomAt(m, 1, i), expected[i]) << i;
  ASSERT_EQ(m.Undo(), S_OK);  // the snapshot was reordered alike
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ZoomAt(m, 1, i), expected[i]) << i;
  const short twice[] = {0, 0, 1, 2};
  EXPECT_EQ(m.Reorder(1, twice), E_INVALIDARG);
  EXPECT_EQ(m.Reorder(1, nullptr), E_POINTER);
}

}  // namespace
