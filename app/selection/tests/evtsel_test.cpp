// The event selection of one stream: index ranges that follow the stream's edits, the events a
// time range touches, and the questions about what is selected.
#include "app/selection/evtsel.h"

#include <gtest/gtest.h>

#include "app/selection/tests/selection_fixture.h"
#include "automation/guids.h"

namespace {

using kvtest::kQuarter;
using kvtest::SelectionTest;

class EvtSelTest : public SelectionTest {
 protected:
  // Ten notes, one every quarter from tick 0, in a clip over the whole of them.
  void SetUp() override {
    SelectionTest::SetUp();
    stream = NoteClip(track, 0, 10 * kQuarter, {0, 960, 1920, 2880, 3840, 4800, 5760, 6720, 7680, 8640}, 10);
  }
  void Select(CEvtSel& evtSel, std::initializer_list<std::pair<int, int>> ranges) {
    for (const auto& [a, b] : ranges) ASSERT_TRUE(evtSel.GetRanges().AddRange(a, b));
  }
  static void InsertNotes(CStream* s, int at, int n) {
    for (int i = 0; i < n; ++i) {
      CEvent note(CEvent::kNote);
      note.SetXTime(static_cast<TIME>(at) * kQuarter);
      ASSERT_TRUE(s->InsertEventAt(at, &note));
    }
  }
  CStream* stream = nullptr;
};

TEST_F(EvtSelTest, IndicesFollowInsertionsRemovalsAndExchanges) {
  using R = std::vector<std::pair<int, int>>;
  {
    CEvtSel evtSel(stream);
    Select(evtSel, {{3, 6}});
    InsertNotes(stream, 4, 3);
    EXPECT_EQ(Ranges(&evtSel), (R{{3, 4}, {7, 9}}));
  }
  {
    CEvtSel evtSel(stream);
    Select(evtSel, {{3, 6}});
    stream->RemoveEvents(2, 2, 0);
    EXPECT_EQ(Ranges(&evtSel), (R{{2, 4}}));
  }
  {
    // Direct calls: a negative insertion is a removal, touching ranges join, another stream's
    // news is ignored, exchanging a selected with an unselected event moves the mark.
    CEvtSel evtSel(stream);
    Select(evtSel, {{1, 2}, {4, 6}});
    evtSel.OnEventsInserted(stream, 2, -2);
    EXPECT_EQ(Ranges(&evtSel), (R{{1, 4}}));
    CStream* other = NewStream();
    evtSel.OnEventsRemoved(other, 0, 3);
    evtSel.OnEventsSwapped(other, 1, 7);
    EXPECT_EQ(Ranges(&evtSel), (R{{1, 4}}));
  }
  struct SwapCase {
    R before;
    int a, b;
    R after;
  };
  const SwapCase swaps[] = {
      {{{2, 3}}, 2, 5, {{5, 6}}},
      {{{5, 6}}, 2, 5, {{2, 3}}},
      {{{2, 3}, {5, 6}}, 2, 5, {{2, 3}, {5, 6}}},
      {{{3, 4}}, 2, 5, {{3, 4}}},
  };
  for (const SwapCase& c : swaps) {
    CEvtSel evtSel(stream);
    for (const auto& [a, b] : c.before) evtSel.GetRanges().AddRange(a, b);
    evtSel.OnEventsSwapped(stream, c.a, c.b);
    EXPECT_EQ(Ranges(&evtSel), c.after);
  }
}

TEST_F(EvtSelTest, ADestroyedSelectionNoLongerListens) {
  auto* evtSel = new CEvtSel(stream);
  Select(*evtSel, {{0, 2}});
  delete evtSel;
  InsertNotes(stream, 0, 1);  // would touch freed memory if still registered
  CEvtSel fresh(stream);
  EXPECT_TRUE(fresh.IsEmpty());
}

TEST_F(EvtSelTest, ACloneCopiesTheRangesAndListensOnItsOwn) {
  CEvtSel evtSel(stream);
  Select(evtSel, {{1, 3}, {6, 7}});
  std::unique_ptr<CEvtSel> copy(evtSel.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetStream(), stream);
  EXPECT_EQ(Ranges(copy.get()), Ranges(&evtSel));
  evtSel.GetRanges().SetLength(0);
  InsertNotes(stream, 0, 1);
  EXPECT_EQ(Ranges(copy.get()), (std::vector<std::pair<int, int>>{{2, 4}, {7, 8}}));
}

TEST_F(EvtSelTest, ATimeRangeSelectsTheEventsItTouches) {
  CEvtSel evtSel(stream);
  using R = std::vector<std::pair<int, int>>;
  struct Case {
    TIME from, thru;
    R selected;
  };
  const Case cases[] = {
      {960, 2880, {{1, 3}}},        // half-open: the note at 2880 is out
      {961, 2880, {{2, 3}}},        // a note starting before `from` counts as 1 UTick long
      {0, 10 * kQuarter, {{0, 10}}},
      {20000, 30000, {}},           // after the clip
  };
  for (const Case& c : cases) {
    const CXTime f = Ticks(c.from);
    const CXTime t = Ticks(c.thru);
    evtSel.SelectTimeRange(&f, &t);
    EXPECT_EQ(Ranges(&evtSel), c.selected) << c.from << ".." << c.thru;
  }
}

TEST_F(EvtSelTest, ARangeCoveringTheClipSelectsEventsOutsideItsWindow) {
  // The window shows only the notes from the second to the fifth.
  ASSERT_EQ(stream->SetStartOffset(Ticks(kQuarter)), S_OK);
  ASSERT_EQ(stream->SetLength(Ticks(4 * kQuarter)), S_OK);
  CEvtSel evtSel(stream);
  const CXTime f = Ticks(0);
  const CXTime t = Ticks(20 * kQuarter);
  evtSel.SelectTimeRange(&f, &t);
  EXPECT_EQ(Ranges(&evtSel), (std::vector<std::pair<int, int>>{{0, 10}}));
  EXPECT_TRUE(evtSel.IsWholeStreamSelected());
  // A range inside the window stops at its edges.
  const CXTime g = Ticks(2 * kQuarter);
  const CXTime u = Ticks(20 * kQuarter);
  evtSel.SelectTimeRange(&g, &u);
  EXPECT_EQ(Ranges(&evtSel), (std::vector<std::pair<int, int>>{{2, 5}}));
}

TEST_F(EvtSelTest, AnAudioEventReachingIntoTheRangeIsSelectedANoteIsNot) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  CStream* audio = AudioClipAt(audioTrack, 0, 10.0, 0.0, 10.0);
  CStream* notes = NoteClip(track, 0, 10 * kQuarter, {0, 5000}, 4 * kQuarter);
  const CXTime from = Ticks(kQuarter);
  const CXTime thru = Ticks(2 * kQuarter);
  CEvtSel audioSel(audio);
  audioSel.SelectTimeRange(&from, &thru);
  EXPECT_EQ(Ranges(&audioSel), (std::vector<std::pair<int, int>>{{0, 1}}));
  CEvtSel noteSel(notes);
  noteSel.SelectTimeRange(&from, &thru);
  EXPECT_TRUE(noteSel.IsEmpty());
}

TEST_F(EvtSelTest, RestrictingKeepsOnlyEventsInTheRange) {
  CEvtSel evtSel(stream);
  Select(evtSel, {{0, 10}});
  const CXTime s = Ticks(2 * kQuarter);
  const CXTime e = Ticks(5 * kQuarter);
  evtSel.RestrictToTimeRange(&s, &e);
  EXPECT_EQ(Ranges(&evtSel), (std::vector<std::pair<int, int>>{{2, 5}}));
}

TEST_F(EvtSelTest, WholeStreamAndTimeSlice) {
  CEvtSel evtSel(stream);
  EXPECT_FALSE(evtSel.IsWholeStreamSelected());
  Select(evtSel, {{0, 10}});
  EXPECT_TRUE(evtSel.IsWholeStreamSelected());
  CStream* empty = NewStream();
  CEvtSel none(empty);
  EXPECT_FALSE(none.IsWholeStreamSelected());

  CEvtSel slice(stream);
  Select(slice, {{2, 5}});
  EXPECT_TRUE(slice.IsTimeSlice(Ticks(2 * kQuarter), Ticks(5 * kQuarter)));
  EXPECT_FALSE(slice.IsTimeSlice(Ticks(kQuarter), Ticks(5 * kQuarter)));  // event 1 lies in the range
  EXPECT_FALSE(slice.IsTimeSlice(Ticks(2 * kQuarter), Ticks(6 * kQuarter)));  // event 5 too
  Select(slice, {{7, 8}});
  EXPECT_FALSE(slice.IsTimeSlice(Ticks(2 * kQuarter), Ticks(5 * kQuarter)));
}

TEST_F(EvtSelTest, QuestionsFollowTheContentOfTheStream) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  CStream* audio = AudioClipAt(audioTrack, 0, 2.0, 0.0, 2.0);
  CEvtSel audioSel(audio);
  CEvtSel noteSel(stream);
  EXPECT_FALSE(audioSel.HasSelectedAudioEvents());
  EXPECT_FALSE(noteSel.HasSelectedMidiEvents());
  Select(audioSel, {{0, 1}});
  Select(noteSel, {{0, 1}});
  EXPECT_TRUE(audioSel.HasSelectedAudioEvents());
  EXPECT_TRUE(audioSel.HasSelectedPlainAudioEvents());
  EXPECT_FALSE(audioSel.HasSelectedMidiEvents());
  EXPECT_TRUE(noteSel.HasSelectedMidiEvents());
  EXPECT_FALSE(noteSel.HasSelectedAudioEvents());
  EXPECT_FALSE(noteSel.IsOnEnvelopeStream());

  CXTime start;
  CXTime end;
  EXPECT_TRUE(noteSel.IsEventSelected(stream, 0, &start, &end));
  EXPECT_EQ(start.GetUTicks(), 0);
  EXPECT_EQ(end.GetUTicks(), 1);  // without note lengths
  EXPECT_FALSE(noteSel.IsEventSelected(audio, 0, nullptr, nullptr));
  EXPECT_FALSE(noteSel.IsEventSelected(stream, 1, nullptr, nullptr));
}

TEST_F(EvtSelTest, EnvelopeNodesAreClipOrTrackNodesByTheirContainer) {
  CStream* trackEnvelope = Envelope(track, CONTAINER_TRACK, {0}, kQuarter);
  CEvtSel evtSel(trackEnvelope);
  EXPECT_TRUE(evtSel.IsOnEnvelopeStream());
  EXPECT_FALSE(evtSel.HasSelectedTrackEnvelopeNodes());
  Select(evtSel, {{0, 1}});
  EXPECT_TRUE(evtSel.HasSelectedTrackEnvelopeNodes());
  EXPECT_FALSE(evtSel.HasSelectedClipEnvelopeNodes());
  EXPECT_FALSE(evtSel.HasSelectedMidiEvents());

  // An envelope in the clip of a data stream is a clip envelope.
  CStream* clipEnvelope = NewStream();
  ASSERT_EQ(clipEnvelope->SetClip(stream->GetClipPtr()), S_OK);
  ASSERT_EQ(clipEnvelope->SetEnvelopeTarget(&CONTAINER_CLIP, 0, &GUID_NULL, &GUID_NULL, 0, &GUID_NULL, &GUID_NULL, FALSE),
            S_OK);
  CEvent node = Segment(0, kQuarter, 0.0, 1.0);
  ASSERT_TRUE(clipEnvelope->InsertEventAt(0, &node));
  CEvtSel clipSel(clipEnvelope);
  Select(clipSel, {{0, 1}});
  EXPECT_TRUE(clipSel.HasSelectedClipEnvelopeNodes());
  EXPECT_FALSE(clipSel.HasSelectedTrackEnvelopeNodes());
}

}  // namespace
