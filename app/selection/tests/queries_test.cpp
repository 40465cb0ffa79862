// What a selection answers about itself, and the walks over its tracks, streams and events.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/selection/tests/selection_fixture.h"

namespace {

using kvtest::kBar;
using kvtest::kQuarter;
using kvtest::SelectionTest;
using R = std::vector<std::pair<int, int>>;

class StreamVisitor final : public IForEachStream {
 public:
  explicit StreamVisitor(std::function<int(CStream*)> answer = [](CStream*) { return kVisitNext; })
      : m_answer(std::move(answer)) {}
  int Visit(CSelection*, CStream* stream) override {
    seen.push_back(stream);
    return m_answer(stream);
  }
  std::vector<CStream*> seen;

 private:
  std::function<int(CStream*)> m_answer;
};

class EventVisitor final : public IForEachEvent {
 public:
  explicit EventVisitor(std::function<int(CStream*, int)> answer = [](CStream*, int) { return kVisitNext; })
      : m_answer(std::move(answer)) {}
  int Visit(CSelection*, CStream* stream, int index) override {
    LONGLONG at = 0;
    stream->GetEventAtUTicks(index, &at);
    seen.push_back({stream, at / kUTicksPerTick});
    return m_answer(stream, index);
  }
  // The stream and the absolute tick of each event visited.
  std::vector<std::pair<CStream*, LONGLONG>> seen;

 private:
  std::function<int(CStream*, int)> m_answer;
};

class TrackVisitor final : public IForEachTrack {
 public:
  int Visit(CSelection*, CTrack* track) override {
    seen.push_back(track->GetId());
    return track->GetId() == stopAt ? kVisitStop : kVisitNext;
  }
  std::vector<int> seen;
  int stopAt = -1;
};

class QueriesTest : public SelectionTest {
 protected:
  // A clip and two linked copies of it, at bars 1, 5 and 9.
  std::vector<CStream*> LinkedCopies() {
    CStream* first = NoteClip(track, 0, kBar, {0, kQuarter, 2 * kQuarter});
    CStream* a = first->Duplicate(track, 1, 1, nullptr);
    CStream* b = first->Duplicate(track, 1, 1, nullptr);
    EXPECT_EQ(a->SetStart(Ticks(4 * kBar)), S_OK);
    EXPECT_EQ(b->SetStart(Ticks(8 * kBar)), S_OK);
    return {first, a, b};
  }
};

TEST_F(QueriesTest, LinkedCopiesAreWalkedOnceUnlessEveryCopyIsAsked) {
  const std::vector<CStream*> copies = LinkedCopies();
  CTrkEvtSelection selection(seq, doc.get());
  for (CStream* s : copies) ASSERT_TRUE(selection.SelectAllEvents(s));
  EXPECT_TRUE(selection.AreSelectedClipsLinked());
  EXPECT_TRUE(selection.HasSelectedLinkedClip());

  StreamVisitor once;
  EXPECT_TRUE(selection.ForEachSelectedStream(&once, FALSE, kKindAll));
  EXPECT_EQ(once.seen.size(), 1u);
  StreamVisitor each;
  EXPECT_TRUE(selection.ForEachSelectedStream(&each, TRUE, kKindAll));
  EXPECT_EQ(each.seen.size(), 3u);

  // Events of a shared store are visited once, through the first copy that holds them.
  EventVisitor events;
  EXPECT_TRUE(selection.ForEachSelectedEvent(&events, FALSE, FALSE, kKindAll));
  EXPECT_EQ(events.seen.size(), 3u);
  EventVisitor everyCopy;
  EXPECT_TRUE(selection.ForEachSelectedEvent(&everyCopy, TRUE, FALSE, kKindAll));
  EXPECT_EQ(everyCopy.seen.size(), 9u);
}

TEST_F(QueriesTest, ALinkedWalkGoesOnAfterARemoval) {
  const std::vector<CStream*> copies = LinkedCopies();
  CTrkEvtSelection selection(seq, doc.get());
  for (CStream* s : copies) ASSERT_TRUE(selection.SelectAllEvents(s));
  EventVisitor remover([](CStream* s, int index) {
    s->RemoveEvents(index, 1, 0);
    return kVisitRemoved;
  });
  EXPECT_TRUE(selection.ForEachSelectedEvent(&remover, FALSE, TRUE, kKindAll));
  EXPECT_EQ(remover.seen.size(), 3u);
  EXPECT_EQ(copies[0]->GetEventCount(), 0);
}

TEST_F(QueriesTest, StreamWalkSkipsStreamsWithEventsButNoSelection) {
  CStream* empty = NewStream();
  CStream* unselected = NoteClip(track, 0, kBar, {0});
  CStream* selected = NoteClip(track, kBar, kBar, {0});
  CTrkEvtSelection selection(seq, doc.get());
  selection.GetEvtSel(empty);
  selection.GetEvtSel(unselected);
  ASSERT_TRUE(selection.SelectEvent(selected, 0));
  StreamVisitor visitor;
  EXPECT_TRUE(selection.ForEachSelectedStream(&visitor, FALSE, kKindAll));
  std::vector<CStream*> expected{empty, selected};
  std::sort(expected.begin(), expected.end());
  std::sort(visitor.seen.begin(), visitor.seen.end());
  EXPECT_EQ(visitor.seen, expected);

  StreamVisitor midiOnly;
  EXPECT_TRUE(selection.ForEachSelectedStream(&midiOnly, FALSE, kKindMidi));
  EXPECT_EQ(midiOnly.seen, (std::vector<CStream*>{selected}));
  StreamVisitor audioOnly;
  EXPECT_TRUE(selection.ForEachSelectedStream(&audioOnly, FALSE, kKindAudio));
  EXPECT_TRUE(audioOnly.seen.empty());

  StreamVisitor stopper([](CStream*) { return kVisitStop; });
  EXPECT_FALSE(selection.ForEachSelectedStream(&stopper, FALSE, kKindAll));
  EXPECT_EQ(stopper.seen.size(), 1u);

  // A visitor dropping the entry it is given sees every entry once.
  StreamVisitor dropper([&](CStream* s) {
    selection.RemoveEvtSel(s);
    return kVisitRemoved;
  });
  EXPECT_TRUE(selection.ForEachSelectedStream(&dropper, TRUE, kKindAll));
  EXPECT_EQ(dropper.seen.size(), 2u);
  EXPECT_EQ(selection.GetEvtSelCount(), 1);  // the unselected stream's entry
}

TEST_F(QueriesTest, AVisitorDeletingEveryEventSeesEachOnce) {
  struct Case {
    const char* name;
    R selected;
    std::vector<LONGLONG> visited;
    int left;
  };
  const Case cases[] = {
      {"all", {{0, 6}}, {0, 960, 1920, 2880, 3840, 4800}, 0},
      {"some", {{1, 3}, {4, 5}}, {960, 1920, 3840}, 3},
  };
  for (const Case& c : cases) {
    CStream* clip = NoteClip(track, 0, 2 * kBar, {0, 960, 1920, 2880, 3840, 4800}, 10);
    CTrkEvtSelection selection(seq, doc.get());
    for (auto [a, b] : c.selected) selection.GetEvtSel(clip)->GetRanges().AddRange(a, b);
    EventVisitor remover([](CStream* s, int index) {
      s->RemoveEvents(index, 1, 0);
      return kVisitRemoved;
    });
    EXPECT_TRUE(selection.ForEachSelectedEvent(&remover, FALSE, FALSE, kKindAll)) << c.name;
    std::vector<LONGLONG> ticks;
    for (const auto& seen : remover.seen) ticks.push_back(seen.second);
    EXPECT_EQ(ticks, c.visited) << c.name;
    EXPECT_EQ(clip->GetEventCount(), c.left) << c.name;
    EXPECT_TRUE(selection.IsEventSelectionEmpty()) << c.name;
    CStream::Destroy(clip);
  }
}

TEST_F(QueriesTest, EventWalkResultsSkipStopAndLeave) {
  CStream* first = NoteClip(track, 0, 2 * kBar, {0, 960, 1920, 2880}, 10);
  CStream* second = NoteClip(track, 2 * kBar, kBar, {0, 960}, 10);
  CTrkEvtSelection selection(seq, doc.get());
  selection.GetEvtSel(first)->GetRanges().AddRange(0, 4);
  selection.GetEvtSel(second)->GetRanges().AddRange(0, 2);
  // Leaving a stream after its first event.
  EventVisitor leaver([](CStream*, int) { return kVisitNextStream; });
  EXPECT_TRUE(selection.ForEachSelectedEvent(&leaver, TRUE, FALSE, kKindAll));
  EXPECT_EQ(leaver.seen.size(), 2u);
  // Removing and skipping one more.
  EventVisitor skipper([](CStream* s, int index) {
    if (s->GetEventCount() <= 2) return kVisitNext;
    s->RemoveEvents(index, 1, 0);
    return kVisitRemovedSkip;
  });
  EXPECT_TRUE(selection.ForEachSelectedEvent(&skipper, TRUE, FALSE, kKindAll));
  EXPECT_EQ(first->GetEventCount(), 2);
  // Stopping.
  EventVisitor stopper([](CStream*, int) { return kVisitStop; });
  EXPECT_FALSE(selection.ForEachSelectedEvent(&stopper, TRUE, FALSE, kKindAll));
  EXPECT_EQ(stopper.seen.size(), 1u);
}

TEST_F(QueriesTest, EventsHiddenByATrimmedClipAreNotVisited) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  // The file starts 1 s before the visible start and lasts 4 s: it ends inside the window.
  CStream* audio = AudioClipAt(audioTrack, kBar, 4.0, 1.0, 5.0);
  // The note at 0 lasts half a bar; the window starts a quarter in.
  CStream* notes = NoteClip(track, 0, kBar, {0, 2 * kQuarter}, 2 * kQuarter);
  ASSERT_EQ(notes->SetStartOffset(Ticks(kQuarter)), S_OK);
  ASSERT_EQ(notes->SetLength(Ticks(3 * kQuarter)), S_OK);
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectAllEvents(audio));
  ASSERT_TRUE(selection.SelectAllEvents(notes));
  EventVisitor checked;
  EXPECT_TRUE(selection.ForEachSelectedEvent(&checked, FALSE, FALSE, kKindAll));
  std::vector<std::pair<CStream*, LONGLONG>> expected{{notes, 2 * kQuarter}};
  LONGLONG audioAt = 0;
  audio->GetEventAtUTicks(0, &audioAt);
  expected.push_back({audio, audioAt / kUTicksPerTick});
  std::sort(expected.begin(), expected.end());
  std::sort(checked.seen.begin(), checked.seen.end());
  EXPECT_EQ(checked.seen, expected);
  EventVisitor whole;
  EXPECT_TRUE(selection.ForEachSelectedEvent(&whole, FALSE, TRUE, kKindAll));
  EXPECT_EQ(whole.seen.size(), 3u);
  EventVisitor audioOnly;
  EXPECT_TRUE(selection.ForEachSelectedEvent(&audioOnly, FALSE, TRUE, kKindAudio));
  EXPECT_EQ(audioOnly.seen.size(), 1u);
}

TEST_F(QueriesTest, TheFilterDecidesWhatCountsAsSelected) {
  CStream* clip = NoteClip(track, 0, kBar, {0, kQuarter});
  CEvent controller(CEvent::kController);
  controller.SetXTime(2 * kQuarter);
  ASSERT_TRUE(clip->InsertEventAt(2, &controller));
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectAllEvents(clip));
  EXPECT_TRUE(selection.IsClipSelected(clip, FALSE));
  SetEventFilterKind(0, CEvent::kController, 0);
  EXPECT_TRUE(selection.IsEventSelected(clip, 2));  // the filter counts only while active
  selection.SetFilterActive(TRUE);
  EXPECT_TRUE(selection.IsFilterActive());
  EXPECT_FALSE(selection.IsClipSelected(clip, FALSE));
  EXPECT_FALSE(selection.IsEventSelected(clip, 2));
  EXPECT_TRUE(selection.IsEventSelected(clip, 1));
  EventVisitor visitor;
  EXPECT_TRUE(selection.ForEachSelectedEvent(&visitor, FALSE, TRUE, kKindAll));
  EXPECT_EQ(visitor.seen.size(), 2u);

  // Applying the filter deselects what fails and selects what passes in the range.
  selection.SetFilterActive(FALSE);
  CTrkEvtSelection applied(seq, doc.get());
  applied.SelectTrack(0, TRUE);
  ASSERT_TRUE(applied.DeselectEvent(clip, 0));
  SetRangeTicks(applied, 0, kBar);
  applied.ApplyEventFilter();
  EXPECT_EQ(Ranges(applied.FindEvtSel(clip)), (R{{0, 2}}));
}

TEST_F(QueriesTest, EventsInTheSelectionLieInsideTheRange) {
  CStream* clip = NoteClip(track, 0, 2 * kBar, {0, kBar}, 2 * kQuarter);
  CTrkEvtSelection selection(seq, doc.get());
  selection.GetEvtSel(clip)->GetRanges().AddRange(0, 2);
  SetRangeTicks(selection, kQuarter, 2 * kBar);
  EXPECT_FALSE(selection.IsEventInSelection(clip, 0, nullptr, nullptr));  // starts before the range
  CXTime start;
  CXTime end;
  EXPECT_TRUE(selection.IsEventInSelection(clip, 1, &start, &end));
  EXPECT_EQ(start.GetUTicks(), kBar * kUTicksPerTick);
  EXPECT_EQ(end.GetUTicks(), kBar * kUTicksPerTick + 1);
  EXPECT_EQ(selection.GetLastSelectedIndex(clip), 1);
  EXPECT_EQ(selection.GetLastSelectedIndex(NewStream()), -1);
}

TEST_F(QueriesTest, WholeClipsAgainstTheRange) {
  CStream* clip = NoteClip(track, kBar, kBar, {0, kQuarter});
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectAllEvents(clip));
  EXPECT_TRUE(selection.IsClipSelected(clip, TRUE));
  SetRangeTicks(selection, kBar + 1, 3 * kBar);
  EXPECT_FALSE(selection.IsClipSelected(clip, TRUE));
  EXPECT_TRUE(selection.IsClipSelected(clip, FALSE));
  SetRangeTicks(selection, 0, 2 * kBar - 1);
  EXPECT_FALSE(selection.IsClipSelected(clip, TRUE));
  SetRangeTicks(selection, kBar, 2 * kBar);
  EXPECT_TRUE(selection.IsTimeSliceSelected(clip));
}

TEST_F(QueriesTest, TrackQuestionsAndTheTrackWalk) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  audioTrack->SetPort(-1);
  ASSERT_EQ(audioTrack->IsAudio(), 1);
  CTrack* third = CTrack::Create(seq, 3, 0);
  CStream* a = NoteClip(track, 0, kBar, {0});
  CStream* b = NoteClip(track, kBar, kBar, {0});
  CStream* c = NoteClip(third, 0, kBar, {0});
  CTrkEvtSelection selection(seq, doc.get());
  EXPECT_FALSE(selection.IsAnythingSelected());
  ASSERT_TRUE(selection.SelectEvent(a, 0));
  EXPECT_TRUE(selection.IsAnythingSelected());
  EXPECT_FALSE(selection.SpansSeveralStreams());
  ASSERT_TRUE(selection.SelectEvent(c, 0));
  EXPECT_TRUE(selection.SpansSeveralStreams());
  EXPECT_FALSE(selection.HasSeveralClipsOnOneTrack());
  ASSERT_TRUE(selection.SelectEvent(b, 0));
  EXPECT_TRUE(selection.HasSeveralClipsOnOneTrack());
  EXPECT_TRUE(selection.IsTrackSelected(3));
  EXPECT_FALSE(selection.IsTrackSelected(1));
  EXPECT_TRUE(selection.HasSelectedMidiTrack());
  EXPECT_FALSE(selection.HasSelectedAudioTrack());
  EXPECT_FALSE(selection.AreSelectedClipsLinked());
  EXPECT_FALSE(selection.HasEnvelopeStream());
  EXPECT_FALSE(selection.AreAllStreamsEnvelopes());
  EXPECT_TRUE(selection.HasSelectedEvents());
  EXPECT_TRUE(selection.HasAnySelectedEvent());

  selection.SelectTrack(1, TRUE);
  EXPECT_TRUE(selection.HasSelectedAudioTrack());
  TrackVisitor visitor;
  EXPECT_TRUE(selection.ForEachSelectedTrack(&visitor));
  EXPECT_EQ(visitor.seen, (std::vector<int>{3, 1, 0}));
  TrackVisitor stopping;
  stopping.stopAt = 1;
  EXPECT_FALSE(selection.ForEachSelectedTrack(&stopping));
  EXPECT_EQ(stopping.seen, (std::vector<int>{3, 1}));
  CTrack::Destroy(audioTrack);
  selection.ShiftTrackIndices(0, 0);  // keeps index 1, whose track is gone
  TrackVisitor missing;
  EXPECT_FALSE(selection.ForEachSelectedTrack(&missing));
}

TEST_F(QueriesTest, AStreamInTheSelectionHoldsEventsOrLiesOnASelectedTrackInTheRange) {
  CStream* clip = NoteClip(track, kBar, kBar, {0});
  CStream* empty = NewStream();
  ASSERT_EQ(empty->SetStart(Ticks(kBar)), S_OK);
  ASSERT_EQ(empty->SetLength(Ticks(kBar)), S_OK);
  CTrkEvtSelection selection(seq, doc.get());
  EXPECT_FALSE(selection.IsStreamInSelection(clip));
  SetRangeTicks(selection, 0, 4 * kBar);
  selection.SelectTrack(0, TRUE);
  EXPECT_TRUE(selection.IsStreamInSelection(clip));
  EXPECT_TRUE(selection.IsStreamInSelection(empty));
  SetRangeTicks(selection, 2 * kBar, 4 * kBar);
  EXPECT_TRUE(selection.IsStreamInSelection(clip));  // it holds selected events
  EXPECT_FALSE(selection.IsStreamInSelection(empty));
}

TEST_F(QueriesTest, EnvelopeQuestions) {
  CStream* envelope = Envelope(track, CONTAINER_TRACK, {0, kBar}, kQuarter);
  CTrkEvtSelection selection(seq, doc.get());
  selection.GetEvtSel(envelope);
  EXPECT_TRUE(selection.HasEnvelopeStream());
  EXPECT_TRUE(selection.AreAllStreamsEnvelopes());
  EXPECT_FALSE(selection.HasSelectedTrackEnvelopeNodes());
  ASSERT_TRUE(selection.SelectEvent(envelope, 1));
  EXPECT_TRUE(selection.HasSelectedTrackEnvelopeNodes());
  EXPECT_FALSE(selection.HasSelectedClipEnvelopeNodes());
  StreamVisitor envelopes;
  EXPECT_TRUE(selection.ForEachSelectedStream(&envelopes, FALSE, kKindEnvelopes));
  EXPECT_EQ(envelopes.seen.size(), 1u);
  StreamVisitor noEnvelopes;
  EXPECT_TRUE(selection.ForEachSelectedStream(&noEnvelopes, FALSE, kKindNoEnvelopes));
  EXPECT_TRUE(noEnvelopes.seen.empty());
  selection.GetEvtSel(NoteClip(track, 0, kBar, {0}));
  EXPECT_FALSE(selection.AreAllStreamsEnvelopes());
}

}  // namespace
