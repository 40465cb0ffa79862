// Automatic clefs, staff assignment and the percussion layouts.
#include <gtest/gtest.h>

#include "core/layouts.h"
#include "views/staff/tests/staff_fixture.h"

namespace {

using kvtest::AddNote;

class StavesTest : public kvtest::StaffSeqTest {
 protected:
  // A track whose notes have the given keys.
  CTrack* TrackWithKeys(int number, std::initializer_list<int> keys) {
    CStream* stream = Stream(number);
    TIME t = 0;
    for (int key : keys) AddNote(stream, t += 960, key, 480);
    return Track(number);
  }
};

TEST_F(StavesTest, TheClefFollowsTheRangeOfTheNotesOnce) {
  const struct {
    std::initializer_list<int> keys;
    int clef, split;
  } cases[] = {{{36, 84}, -127, 60}, {{50, 70}, 10, 0}, {{36, 55}, -2, 0}, {{30, 50}, -9, 0}, {{}, 10, 0},
               {{48, 72}, -127, 60}, {{49, 72}, 10, 0}, {{42, 43}, -9, 0}, {{43, 43}, -2, 0}};
  int number = 0;
  for (const auto& c : cases) {
    CTrack* track = TrackWithKeys(number, c.keys);
    int split = -1, drum = 0;
    EXPECT_EQ(CStaffView::ChooseTrackClef(track, &split, &drum, view->isDrumTrack), c.clef) << number;
    EXPECT_EQ(split, c.split) << number;
    EXPECT_EQ(drum, -1) << number;
    EXPECT_EQ(track->m_nStaffClef, c.clef);
    EXPECT_EQ(track->m_nStaffSplitKey, c.split);
    ++number;
  }
  // Once chosen, low notes added later do not split the treble track.
  CTrack* treble = Track(1);
  AddNote(Stream(1), 20000, 20, 100);
  AddNote(Stream(1), 21000, 100, 100);
  int split = -1;
  EXPECT_EQ(CStaffView::ChooseTrackClef(treble, &split, nullptr, view->isDrumTrack), 10);
  EXPECT_EQ(split, 0);
}

TEST_F(StavesTest, DrumPatchesGetPercussionStaves) {
  drumTracks = {0, 1};
  TrackWithKeys(0, {38, 38, 38});
  TrackWithKeys(1, {36, 42});
  ASSERT_TRUE(view->AssignStaves(Set({0, 1})));
  ASSERT_EQ(view->staffCount, 2);
  EXPECT_EQ(view->staves[0].clefCode, 126);
  EXPECT_EQ(view->staves[0].topLineStep, 37);
  CPercLayout* one = Track(0)->GetPercLayout();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->GetDefaultMidiNote(), 38);
  EXPECT_EQ(one->GetMappingCount(), 0);
  EXPECT_EQ(CStaffView::GetPercDisplayKey(Track(0), 38, nullptr, 100), 64);

  EXPECT_EQ(view->staves[1].clefCode, 127);
  EXPECT_EQ(view->staves[1].topLineStep, 45);
  CPercLayout* gm = Track(1)->GetPercLayout();
  ASSERT_NE(gm, nullptr);
  EXPECT_EQ(gm->GetMappingCount(), 21);
  StaffNote note{};
  note.head = 0;
  EXPECT_EQ(CStaffView::GetPercDisplayKey(Track(1), 46, &note, 100), 79);
  EXPECT_EQ(note.head, 1 | 64);  // cross in a circle
  EXPECT_EQ(CStaffView::GetPercDisplayKey(Track(1), 36, &note, 20), 65);
  EXPECT_EQ(note.head, 128);  // a quiet note: head in parentheses
  EXPECT_EQ(CStaffView::GetPercDisplayKey(Track(1), 99, &note, 100), 60);  // the default
  EXPECT_EQ(note.head & 7, 2);
  EXPECT_EQ(CStaffView::GetPercInputNote(Track(1), 72, 0, nullptr, 100), 40);  // the later of 38 and 40
  EXPECT_EQ(CStaffView::GetPercInputNote(Track(1), 72, 1, nullptr, 100), 38);
  EXPECT_EQ(CStaffView::GetPercInputNote(Track(1), 61, 0, nullptr, 100), 58);
  EXPECT_EQ(CStaffView::GetPercInputNote(Track(2), 61, 0, nullptr, 100), 0);  // no layout
  EXPECT_EQ(CStaffView::GetPercDisplayKey(Track(2), 61, nullptr, 100), 0);
}

TEST_F(StavesTest, StavesAreAssignedInTrackOrderUpToTwentyFour) {
  // Ten tracks, three of them split: 13 staves.
  for (int n = 0; n < 10; ++n) TrackWithKeys(n, n % 4 == 1 ? std::initializer_list<int>{36, 84} : std::initializer_list<int>{62});
  ASSERT_TRUE(view->AssignStaves(Set({9, 3, 0, 1, 2, 4, 5, 6, 7, 8})));
  EXPECT_EQ(view->staffCount, 13);
  EXPECT_EQ(view->trackEntryCount, 10);
  EXPECT_EQ(view->trackEntries[0].track, 0);
  EXPECT_EQ(view->trackEntries[1].track, 1);
  EXPECT_EQ(view->trackEntries[1].splitKey, 60);
  EXPECT_EQ(view->trackEntries[2].firstStaff, 3);
  EXPECT_EQ(view->staves[1].clefCode, 10);
  EXPECT_EQ(view->staves[1].topLineStep, 45);
  EXPECT_EQ(view->staves[2].clefCode, -2);
  EXPECT_EQ(view->staves[2].topLineStep, 33);

  // Twenty split tracks: twelve shown, the set trimmed to them.
  CStaffView other;
  other.findOrCreateStream = view->findOrCreateStream;
  other.isDrumTrack = view->isDrumTrack;
  auto* set = new CStaffView::TrackSet(16, 0, FALSE);
  for (int n = 20; n < 40; ++n) set->SetAt(n, TrackWithKeys(n, {30, 90}));
  ASSERT_TRUE(other.AssignStaves(set));
  EXPECT_EQ(other.staffCount, 24);
  EXPECT_EQ(other.trackEntryCount, 12);
  EXPECT_EQ(other.GetTrackSet()->GetCount(), 12);
  EXPECT_FALSE(other.GetTrackSet()->Lookup(32, nullptr));
  EXPECT_TRUE(other.GetTrackSet()->Lookup(31, nullptr));
}

TEST_F(StavesTest, ClefCodesGiveTheirTopLines) {
  const struct {
    int stored, clef, top;
  } cases[] = {{-9, -9, 26}, {-2, -2, 33}, {2, 2, 37}, {3, 3, 38}, {4, 4, 39}, {10, 10, 45}, {5, 10, 45}};
  int n = 0;
  for (const auto& c : cases) {
    Track(n)->m_nStaffClef = c.stored;
    Track(n)->m_nStaffSplitKey = 0;
    ++n;
  }
  ASSERT_TRUE(view->AssignStaves(Set({0, 1, 2, 3, 4, 5, 6})));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(view->staves[i].clefCode, cases[i].clef) << i;
    EXPECT_EQ(view->staves[i].topLineStep, cases[i].top) << i;
  }
}

TEST_F(StavesTest, ATrackWithoutAStreamFailsTheAssignment) {
  TrackWithKeys(0, {60});
  Track(1);
  failStreamOf = 1;
  EXPECT_FALSE(view->AssignStaves(Set({0, 1})));
}

}  // namespace
