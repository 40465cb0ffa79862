// Streams' events: lookups by absolute time, plain and placed edits, envelopes, shifts, the extent
// queries and the clip-wide timing.
#include <gtest/gtest.h>

#include "core/loopremix.h"
#include "core/tests/stream_fixture.h"
#include "core/loadstate.h"

namespace {

using kvtest::kTick;
using kvtest::ModelTest;
using kvtest::RecordingBridge;

constexpr LONGLONG kBeat = CStreamLoopRemix::kUTicksPerBeat;

CEvent NoteAt(TIME tick, int duration = 0) {
  CEvent note(CEvent::kNote);
  note.SetXTime(tick);
  note.SetDuration(duration);
  return note;
}

class EditTest : public ModelTest {};

// ---- lookups ----

TEST_F(EditTest, LookupsTakeAbsoluteTimesAgainstTheStreamStart) {
  CStream* s = NewStream();
  s->SetStart(Ticks(100));
  AddNotesAt(s, {0, 10, 10, 20});
  EXPECT_EQ(s->FindEventAtTIME(110, 0), 1);
  EXPECT_EQ(s->FindEventAfterTIME(110), 3);
  const CXTime t110 = Ticks(110);
  const CXTime t95 = Ticks(95);
  EXPECT_EQ(s->FindEventAfterTime(&t110, 0), 3);
  EXPECT_EQ(s->FindEventAfterTime(&t95, 0), 0);
  EXPECT_EQ(s->FindEventAtTime(&t110, 0), 1);

  // The last event at or before a time.
  const CXTime t112 = Ticks(112);
  const CXTime t50 = Ticks(50);
  EXPECT_EQ(s->FindEventAtTimeEx(&t112, 0), 2);
  EXPECT_EQ(s->FindEventAtTimeEx(&t50, 0), 4) << "nothing before: the count";
}

TEST_F(EditTest, TheClipFlagConfinesLookupsToTheWindow) {
  CStream* s = NewStream();
  s->SetStart(Ticks(100));
  AddNotesAt(s, {0, 10, 10, 20});
  s->SetStartOffset(Ticks(5));
  s->SetLength(Ticks(10));  // window 105..115
  struct Case {
    TIME t;
    int at;
    int atEx;
  };
  const Case cases[] = {
      {90, 1, 4},   // before the window: the first event inside it; nothing visible before
      {105, 1, 4},  // at the window start
      {110, 1, 4},  // nothing visible lies before 110: the events at 10 are at it
      {114, 4, 2},  // the next event (20) lies beyond the window
      {116, 4, 2},  // after the window end
  };
  for (const Case& c : cases) {
    const CXTime t = Ticks(c.t);
    EXPECT_EQ(s->FindEventAtTime(&t, 1), c.at) << "t = " << c.t;
    EXPECT_EQ(s->FindEventAtTimeEx(&t, 1), c.atEx) << "t = " << c.t;
  }
}

TEST_F(EditTest, CountingARangeTakesEventsThatReachIntoItAndThoseAtItsEnd) {
  CStream* s = NewStream();
  s->SetStart(Ticks(100));
  CEvent longNote = NoteAt(0, 15);
  ASSERT_TRUE(s->InsertEventAt(0, &longNote));
  AddNotesAt(s, {8, 10, 30});
  const CXTime from = Ticks(105);
  const CXTime to = Ticks(110);
  int first = -1;
  EXPECT_EQ(s->CountEventsInRange(&from, &to, 0, &first), 3);
  EXPECT_EQ(first, 0);
  const CXTime after = Ticks(116);
  const CXTime end = Ticks(130);
  EXPECT_EQ(s->CountEventsInRange(&after, &end, 0, &first), 1);
  EXPECT_EQ(first, 3);
}

TEST_F(EditTest, EventAccessGivesAbsoluteTimesAndCopies) {
  CStream* s = NewStream();
  s->SetStart(Ticks(100));
  AddNotesAt(s, {60});
  LONGLONG uticks = 0;
  s->GetEventAtUTicks(0, &uticks);
  EXPECT_EQ(uticks, 160 * kTick);
  TIME tick = 0;
  s->GetEventAtTicks(0, &tick);
  EXPECT_EQ(tick, 160);
  CXTime at(Converter());
  s->GetEventAt(0, &at);
  EXPECT_EQ(at.GetUTicks(), 160 * kTick);
  const CEvent copy = s->GetEventCopy(0);
  EXPECT_EQ(copy.GetTime(), 160);
  EXPECT_EQ(s->GetChildAt(0)->GetTime(), 60) << "the record keeps its relative time";
  int first = 0;
  int last = 0;
  s->GetEventSampleRange(0, &first, &last);
  EXPECT_EQ(first, 4410);  // 160 ticks at 100 BPM: 0.1 s
  EXPECT_EQ(last, first);  // no duration
}

// ---- plain and placed edits ----

TEST_F(EditTest, AddEventOnAnEmptyStreamMovesTheStartToTheEvent) {
  CStream* s = NewStream();
  CEvent note = NoteAt(500);
  ASSERT_TRUE(s->AddEvent(&note));
  EXPECT_EQ(s->GetStart().GetUTicks(), 500 * kTick);
  EXPECT_EQ(RelTicks(s), (std::vector<TIME>{0}));
  CEvent later = NoteAt(540);
  ASSERT_TRUE(s->AddEvent(&later));
  EXPECT_EQ(RelTicks(s), (std::vector<TIME>{0, 40}));
}

TEST_F(EditTest, APlacedEventLengthensOnlyTheLinkedClipsItFallsOutOf) {
  CStream* s = NewStream();
  s->SetLength(Ticks(100));
  AddNotesAt(s, {0});
  CStream* u = s->Duplicate(track, 1, 1, nullptr);
  u->SetStart(Ticks(1000));
  u->SetLength(Ticks(300));
  CEvent note = NoteAt(150);
  ASSERT_TRUE(s->InsertEvent(1, &note));
  EXPECT_EQ(RelTicks(s), (std::vector<TIME>{0, 150}));
  EXPECT_EQ(s->GetLength().GetUTicks(), 150 * kTick + 1);
  EXPECT_EQ(u->GetLength().GetUTicks(), 300 * kTick);
}

TEST_F(EditTest, APlacedEventBeforeTheStartMovesTheStartAndKeepsOtherEvents) {
  CStream* s = NewStream();
  s->SetStart(Ticks(100));
  s->SetLength(Ticks(100));
  AddNotesAt(s, {10});
  CEvent early = NoteAt(40);
  ASSERT_TRUE(s->InsertEvent(0, &early));
  EXPECT_EQ(s->GetStart().GetUTicks(), 40 * kTick);
  EXPECT_EQ(RelTicks(s), (std::vector<TIME>{0, 70}));
  EXPECT_EQ(s->GetOffsetStart().GetUTicks(), 40 * kTick) << "the window grows to show it";
  EXPECT_EQ(s->GetEnd().GetUTicks(), 200 * kTick);
}

TEST_F(EditTest, ReplaceEventPlacesTheNewEventWithoutResorting) {
  CStream* s = NewStream();
  s->SetLength(Ticks(100));
  AddNotesAt(s, {0, 10, 20});
  CEvent moved = NoteAt(50);
  s->ReplaceEvent(0, &moved);
  EXPECT_EQ(RelTicks(s), (std::vector<TIME>{50, 10, 20}));
  EXPECT_EQ(s->GetChildAt(0)->GetFlags(), 1);
  EXPECT_EQ(s->GetMixedContentCache(), 2);
}

TEST_F(EditTest, MergeTakesWhatTheSourceWindowShowsUnlessAllIsAsked) {
  CStream* source = NewStream();
  source->SetStart(Ticks(100));
  AddNotesAt(source, {0, 50});
  source->SetLength(Ticks(40));
  CStream* target = NewStream();
  ASSERT_TRUE(target->MergeEvents(source, 2, 0, nullptr));
  ASSERT_EQ(target->GetEventCount(), 1);
  TIME tick = 0;
  target->GetEventAtTicks(0, &tick);
  EXPECT_EQ(tick, 100);

  CStream* all = NewStream();
  const CXTime shift = Ticks(10);
  ASSERT_TRUE(all->MergeEvents(source, 2, 1, &shift));
  ASSERT_EQ(all->GetEventCount(), 2);
  all->GetEventAtTicks(1, &tick);
  EXPECT_EQ(tick, 160);

  // Merging a stream into its own store works on a copy of it.
  CStream* self = source->Duplicate(track, 1, 1, nullptr);
  ASSERT_TRUE(self->MergeEvents(source, 2, 1, nullptr));
  EXPECT_NE(self->GetImp(), source->GetImp());
  EXPECT_EQ(source->GetEventCount(), 2);
  EXPECT_EQ(self->GetEventCount(), 4);
}

// ---- envelopes ----

TEST_F(EditTest, ANewNodeSnapsNeighboursThatNearlyMeetIt) {
  struct Case {
    double value;
    bool snaps;
  };
  const Case cases[] = {{0.505, true}, {0.495, true}, {0.51, false}, {0.5, false}};
  for (const Case& c : cases) {
    // Before the new segment: 0 .. 100 ending at 0.5. After it: 200 .. 300 starting at 0.8.
    CStream* s = NewStream();
    CEvent first = Segment(0, 100, 0.0, 0.5);
    CEvent third = Segment(200, 100, 0.8, 1.0);
    ASSERT_TRUE(s->InsertEvent(0, &first));
    ASSERT_TRUE(s->InsertEvent(1, &third));
    // The new segment starts at c.value and ends 0.3 above it.
    CEvent middle = Segment(100, 100, c.value, c.value + 0.3);
    ASSERT_TRUE(s->InsertEvent(1, &middle));
    ASSERT_EQ(s->GetEventCount(), 3);
    EXPECT_DOUBLE_EQ(ShapeAt(s, 0)->GetEndValue(), c.snaps ? c.value : 0.5) << c.value;
    EXPECT_DOUBLE_EQ(ShapeAt(s, 2)->GetStartValue(), c.snaps ? c.value + 0.3 : 0.8) << c.value;
  }
}

TEST_F(EditTest, AZeroLengthNodeAtAnExistingSegmentsStartIsNotInserted) {
  CStream* s = NewStream();
  CEvent first = Segment(0, 100, 0.2, 0.5);
  ASSERT_TRUE(s->InsertEvent(0, &first));
  CEvent point = Segment(0, 0, 0.7, 0.7);
  EXPECT_EQ(s->InsertEvent(0, &point), 1);
  EXPECT_EQ(s->GetEventCount(), 1);
  EXPECT_DOUBLE_EQ(ShapeAt(s, 0)->GetStartValue(), 0.2);
}

TEST_F(EditTest, RepairingOverlapsLeavesSegmentsThatFollowOneAnother) {
  {
    CStream* s = NewStream();
    for (int i = 0; i < 2; ++i) {
      CEvent same = Segment(0, 100, 0.0, 1.0);
      ASSERT_TRUE(s->InsertEventAt(i, &same));
    }
    EXPECT_EQ(s->RepairEnvelopeOverlaps(), 1);
    EXPECT_EQ(s->GetEventCount(), 1);
    EXPECT_EQ(s->RepairEnvelopeOverlaps(), 0);
  }
  {
    CStream* s = NewStream();
    CEvent longer = Segment(0, 100, 0.0, 1.0);
    CEvent shorter = Segment(0, 40, 0.0, 1.0);
    ASSERT_TRUE(s->InsertEventAt(0, &longer));
    ASSERT_TRUE(s->InsertEventAt(1, &shorter));
    EXPECT_EQ(s->RepairEnvelopeOverlaps(), 1);
    ASSERT_EQ(s->GetEventCount(), 2);
    EXPECT_EQ(ShapeAt(s, 0)->GetDuration().GetUTicks(), 40 * kTick);
    EXPECT_EQ(ShapeAt(s, 1)->GetStart().GetUTicks(), 40 * kTick + 1);
    EXPECT_EQ(s->GetChildAt(1)->GetTimeUTicks(), 40 * kTick + 1);
    EXPECT_EQ(ShapeAt(s, 1)->GetEndTime().GetUTicks(), 100 * kTick);
    EXPECT_NEAR(ShapeAt(s, 1)->GetStartValue(), 0.4, 1e-3) << "the longer curve stays in place";
  }
  {
    CStream* s = NewStream();
    CEvent early = Segment(0, 100, 0.0, 1.0);
    CEvent late = Segment(50, 100, 0.0, 1.0);
    ASSERT_TRUE(s->InsertEventAt(0, &early));
    ASSERT_TRUE(s->InsertEventAt(1, &late));
    EXPECT_EQ(s->RepairEnvelopeOverlaps(), 1);
    EXPECT_EQ(ShapeAt(s, 0)->GetEndTime().GetUTicks(), 50 * kTick - 1);
    EXPECT_NEAR(ShapeAt(s, 0)->GetEndValue(), 0.5, 1e-3);
  }
  CStream* midi = NewStream();
  AddNotesAt(midi, {0, 0});
  EXPECT_EQ(midi->RepairEnvelopeOverlaps(), E_UNEXPECTED);
  EXPECT_EQ(midi->GetEventCount(), 2);
}

TEST_F(EditTest, SortingAnEnvelopeKeepsSegmentsOfOneStartInOrder) {
  CStream* s = NewStream();
  const double values[] = {0.9, 0.1, 0.5, 0.3};
  const TIME starts[] = {50, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    CEvent segment = Segment(starts[i], 10, values[i], values[i]);
    ASSERT_TRUE(s->InsertEventAt(i, &segment));
  }
  s->Sort();
  EXPECT_DOUBLE_EQ(ShapeAt(s, 0)->GetStartValue(), 0.1);
  EXPECT_DOUBLE_EQ(ShapeAt(s, 1)->GetStartValue(), 0.5);
  EXPECT_DOUBLE_EQ(ShapeAt(s, 2)->GetStartValue(), 0.3);
  EXPECT_DOUBLE_EQ(ShapeAt(s, 3)->GetStartValue(), 0.9);
}

// ---- shifts ----

TEST_F(EditTest, ShiftingAfterAPointMovesEventsOrTheWholeStream) {
  CStream* inside = NewStream();
  AddNotesAt(inside, {0, 10, 20});
  EXPECT_EQ(inside->ShiftEventsAfter(10 * kTick, 5 * kTick), 1);
  EXPECT_EQ(RelTicks(inside), (std::vector<TIME>{0, 15, 25}));
  EXPECT_EQ(inside->GetStart().GetUTicks(), 0);

  // A stream that starts after the point moves by the delta from its own start.
  CStream* later = NewStream();
  later->SetStart(Ticks(500));
  AddNotesAt(later, {0, 10});
  EXPECT_EQ(later->ShiftEventsAfter(100 * kTick, 50 * kTick), 1);
  EXPECT_EQ(later->GetStart().GetUTicks(), 550 * kTick);
  EXPECT_EQ(RelTicks(later), (std::vector<TIME>{0, 10}));
}

TEST_F(EditTest, ShiftingBackOnlyMovesEventsEarlier) {
  CStream* s = NewStream();
  AddNotesAt(s, {0, 10, 20});
  s->ShiftEventsBack(5 * kTick);
  EXPECT_EQ(RelTicks(s), (std::vector<TIME>{0, 10, 20}));
  s->ShiftEventsBack(-5 * kTick);
  EXPECT_EQ(RelTicks(s), (std::vector<TIME>{0, 5, 15}));

  // Events before the stream start stay where they are.
  CStream* t = NewStream();
  AddNotesAt(t, {-10, 0, 10});
  t->ShiftEvents(3 * kTick);
  EXPECT_EQ(RelTicks(t), (std::vector<TIME>{-10, 3, 13}));
}

// ---- extent and content ----

TEST_F(EditTest, TheFirstEventDecidesTheContentAndMixesAreFound) {
  CStream* s = NewStream();
  EXPECT_EQ(s->GetContentType(), CStream::kContentNone);
  EXPECT_TRUE(s->IsContentType(CStream::kContentNone));
  EXPECT_FALSE(s->IsContentType(CStream::kContentMidi));
  AddNotesAt(s, {0});
  EXPECT_EQ(s->HasMixedContent(), 0);
  kvtest::AudioClip clip(100);
  CEvent audio(clip);
  ASSERT_TRUE(s->InsertEventAt(1, &audio));
  EXPECT_EQ(s->GetContentType(), CStream::kContentMidi);
  EXPECT_TRUE(s->IsContentType(CStream::kContentNone));
  EXPECT_EQ(s->HasMixedContent(), 1);
  EXPECT_EQ(s->GetEventContentType(1), CStream::kContentAudio);
  EXPECT_EQ(s->GetEventContentType(2), CStream::kContentNone);
  CEvent segment = Segment(0, 1, 0, 1);
  ASSERT_TRUE(s->InsertEventAt(0, &segment));
  EXPECT_EQ(s->GetContentType(), CStream::kContentEnvelope);
}

TEST_F(EditTest, TheEventsEndNeverLiesBeforeTheStart) {
  CStream* s = NewStream();
  s->SetStart(Ticks(100));
  EXPECT_EQ(s->GetEventsEndTime(1, FALSE).GetUTicks(), 100 * kTick);
  AddNotesAt(s, {-20, -10}, 5);
  EXPECT_EQ(s->GetEventsEndTime(1, FALSE).GetUTicks(), 100 * kTick);
  CEvent note = NoteAt(30, 10);
  ASSERT_TRUE(s->InsertEventAt(2, &note));
  EXPECT_EQ(s->GetEventsEndTime(1, FALSE).GetUTicks(), 140 * kTick);
  s->SetLength(Ticks(25));
  EXPECT_EQ(s->GetEventsEndTime(1, TRUE).GetUTicks(), 125 * kTick) << "clamped to the window";
  EXPECT_EQ(s->IsTailTrimmed(), 1);
  EXPECT_EQ(s->IsHeadTrimmed(), 1);  // events start at 80, the window at 100

  CXTime start = Ticks(7);
  CXTime end = Ticks(8);
  s->GetTimeRange(&start, &end, 3);
  EXPECT_EQ(start.GetUTicks(), 7 * kTick);
  EXPECT_EQ(end.GetUTicks(), 8 * kTick);
  s->GetTimeRange(&start, &end, 2);
  EXPECT_EQ(start.GetUTicks(), 80 * kTick);
  EXPECT_EQ(end.GetUTicks(), 140 * kTick);
  EXPECT_EQ(s->GetLastClipEventIndex(1), 1);
  EXPECT_EQ(s->GetLastClipEventIndex(0), 2);
  EXPECT_EQ(s->GetLastEventTick(1), 90);
}

TEST_F(EditTest, EventsFitTheClipWhenNoneShowsInTheWindow) {
  CStream* s = NewStream();
  s->SetLength(Ticks(100));
  AddNotesAt(s, {100});
  EXPECT_TRUE(s->EventsFitClip()) << "the window's end is exclusive";
  CEvent atStart = NoteAt(0);
  ASSERT_TRUE(s->InsertEventAt(0, &atStart));
  EXPECT_FALSE(s->EventsFitClip());

  CStream* groove = NewStream();
  kvtest::AudioClip clip(44100);
  CEvent audio(clip);
  ASSERT_TRUE(groove->InsertEventAt(0, &audio));
  groove->SetLength(Seconds(0.5));
  groove->CreateLoopRemix();
  groove->GetLoopRemix()->SetGrooveClip(1);
  groove->SetStartOffset(Seconds(5.0));
  EXPECT_FALSE(groove->EventsFitClip());
}

TEST_F(EditTest, TrimmingAudioToItsWindowCutsHeadAndTail) {
  CStream* s = NewStream();
  kvtest::AudioClip clip(44100);
  CEvent audio(clip);
  ASSERT_TRUE(s->InsertEventAt(0, &audio));
  ASSERT_TRUE(s->GetStartOffset().IsSeconds()) << "audio clips keep absolute time";
  s->SetStartOffset(Seconds(0.25));
  s->SetLength(Seconds(0.5));
  EXPECT_FALSE(s->EventsFitClip());

  EXPECT_EQ(s->TrimAudioToClip(), 1);
  auto* trimmed = static_cast<kvtest::AudioClip*>(s->GetChildAt(0)->GetAudEvent());
  EXPECT_EQ(trimmed->deletes, (std::vector<std::pair<LONG, LONG>>{{33075, 44100}, {0, 11025}}));
  EXPECT_EQ(trimmed->GetDuration(), 22050);
  EXPECT_TRUE(s->GetStartOffset().IsZero());
  EXPECT_EQ(s->GetChildAt(0)->GetUTicks(s->GetStart()), 0);
  EXPECT_EQ(s->GetStart().GetUTicks(), 400 * kTick);
  EXPECT_NEAR(s->GetLength().GetSeconds(), 0.5, 1e-9);
  // A second crop finds nothing outside the window to delete.
  s->TrimAudioToClip();
  EXPECT_EQ(static_cast<kvtest::AudioClip*>(s->GetChildAt(0)->GetAudEvent())->GetDuration(), 22050);
}

// ---- clip timing ----

class ClipTimingTest : public ModelTest {
 protected:
  // A MIDI stream with two envelope streams in its clip.
  void MakeClip() {
    data = NewStream();
    AddNotesAt(data, {0, 10});
    for (CStream*& envelope : envelopes) {
      envelope = NewStream();
      ASSERT_EQ(envelope->SetClip(data->GetClipPtr()), S_OK);
    }
  }
  CStream* data = nullptr;
  CStream* envelopes[2] = {nullptr, nullptr};
};

TEST_F(ClipTimingTest, AWindowChangeOnAnyStreamReachesTheWholeClip) {
  MakeClip();
  ASSERT_EQ(data->GetClipStreams().GetCount(), 3);
  EXPECT_EQ(data->GetClipStreams().GetItem(0), data) << "the data stream comes first";
  envelopes[0]->SetLength(Ticks(77));
  for (CStream* s : {data, envelopes[0], envelopes[1]}) EXPECT_EQ(s->GetLength().GetUTicks(), 77 * kTick);
  envelopes[1]->SetStart(Ticks(300));
  for (CStream* s : {data, envelopes[0], envelopes[1]}) EXPECT_EQ(s->GetStart().GetUTicks(), 300 * kTick);
  data->SetStartOffset(Ticks(4));
  for (CStream* s : {data, envelopes[0], envelopes[1]}) EXPECT_EQ(s->GetStartOffset().GetUTicks(), 4 * kTick);

  IClip* clip = data->GetClipPtr();
  LONG from = 0;
  LONG to = 0;
  clip->GetExtent(&from, &to);
  EXPECT_EQ(from, data->GetOffsetStart().GetSamples(nullptr, 0));
  EXPECT_EQ(to, data->GetEnd().GetSamples(nullptr, 0));
  EXPECT_EQ(clip->CheckStreams(track), S_OK);
}

TEST_F(ClipTimingTest, AnUnchangedStartLeavesTheAudioAlone) {
  std::vector<std::string>& log = bridgeLog;
  seq->m_pAudBridge = new RecordingBridge("A", &log);
  CStream* s = NewStream();
  RecordingBridge::names = {{s, "s"}};
  kvtest::AudioClip clip(100);
  CEvent audio(clip);
  ASSERT_TRUE(s->InsertEventAt(0, &audio));
  log.clear();
  s->SetStart(Ticks(0));
  EXPECT_TRUE(log.empty());
  s->SetStart(Ticks(10));
  EXPECT_EQ(log, (std::vector<std::string>{"A remove-all s", "A add-all s", "A sort s"}));
}

TEST_F(ClipTimingTest, ALoopingClipKeepsItsOffsetInsideOneLoop) {
  CStream* s = NewStream();
  AddNotesAt(s, {0});
  s->CreateLoopRemix();
  s->GetLoopRemix()->SetLoopEnabled(1);
  s->GetLoopRemix()->SetBeats(4);
  const LONGLONG loop = 4 * kBeat;
  s->SetStart(Ticks(1000));
  const LONGLONG start = 1000 * kTick;

  s->SetStartOffset(UTicks(loop * 5 / 2));
  EXPECT_EQ(s->GetStartOffset().GetUTicks(), loop / 2);
  EXPECT_EQ(s->GetStart().GetUTicks(), start + 2 * loop);
  EXPECT_EQ(s->GetOffsetStart().GetUTicks(), start + loop * 5 / 2) << "the visible start stays";

  CStream* t = NewStream();
  AddNotesAt(t, {0});
  t->CreateLoopRemix();
  t->GetLoopRemix()->SetLoopEnabled(1);
  t->GetLoopRemix()->SetBeats(4);
  t->SetStart(Ticks(10000));
  t->SetStartOffset(UTicks(-loop / 2));
  EXPECT_EQ(t->GetStartOffset().GetUTicks(), loop / 2);
  EXPECT_EQ(t->GetStart().GetUTicks(), 10000 * kTick - loop);
}

TEST_F(ClipTimingTest, ChangingTheTimeFormConvertsEveryStreamOfTheClip) {
  data = NewStream();
  envelopes[0] = NewStream();
  ASSERT_EQ(envelopes[0]->SetClip(data->GetClipPtr()), S_OK);
  // Build the seconds form as a project load leaves it.
  SetLoadingProjectFile(seq);
  CEvent note(CEvent::kNote);
  note.SetRawTime(XTimeValue::FromSeconds(0.6));
  ASSERT_TRUE(data->InsertEventAt(0, &note));
  CEvent segment = Segment(0, 10, 0, 1);
  segment.SetRawTime(XTimeValue::FromSeconds(0.3));
  ASSERT_TRUE(envelopes[0]->InsertEventAt(0, &segment));
  SetLoadingProjectFile(nullptr);
  for (CStream* s : {data, envelopes[0]}) {
    s->CBaseSeqCont::SetStartOffset(Seconds(0.0));
    ASSERT_TRUE(s->GetStartOffset().IsSeconds());
  }

  data->SetStartOffset(Seconds(0.0));  // a MIDI clip without a parameter collection: UTicks
  EXPECT_TRUE(data->GetStartOffset().IsUTicks());
  EXPECT_TRUE(envelopes[0]->GetStartOffset().IsUTicks());
  EXPECT_TRUE(data->GetChildAt(0)->GetRawTime().IsUTicks());
  EXPECT_EQ(data->GetChildAt(0)->GetTime(), 960);
  EXPECT_TRUE(envelopes[0]->GetChildAt(0)->GetRawTime().IsUTicks());
  EXPECT_EQ(envelopes[0]->GetChildAt(0)->GetTime(), 480);
}

TEST_F(ClipTimingTest, MovingTheStartKeepsEveryEventAndWindowInPlace) {
  CStream* s = NewStream();
  s->SetStart(Ticks(100));
  AddNotesAt(s, {20, 30});
  s->SetStartOffset(Ticks(10));
  s->SetLength(Ticks(50));
  CStream* twin = s->Duplicate(track, 1, 1, nullptr);
  twin->SetStart(Ticks(1000));
  twin->SetStartOffset(Ticks(0));

  const XTimeValue newStart = XTimeValue::FromUTicks(50 * kTick);
  EXPECT_EQ(s->MoveStartKeepEvents(&newStart), S_OK);
  EXPECT_EQ(s->GetStart().GetUTicks(), 50 * kTick);
  EXPECT_EQ(s->GetStartOffset().GetUTicks(), 60 * kTick);
  EXPECT_EQ(s->GetOffsetStart().GetUTicks(), 110 * kTick);
  EXPECT_EQ(s->GetEnd().GetUTicks(), 160 * kTick);
  LONGLONG at = 0;
  s->GetEventAtUTicks(0, &at);
  EXPECT_EQ(at, 120 * kTick);
  // The linked clip shares the shifted events and moves its start the other way.
  EXPECT_EQ(twin->GetOffsetStart().GetUTicks(), 1000 * kTick);
  twin->GetEventAtUTicks(1, &at);
  EXPECT_EQ(at, 1030 * kTick);

  s->CreateLoopRemix();
  s->GetLoopRemix()->SetGrooveClip(1);
  const XTimeValue elsewhere = XTimeValue::FromUTicks(0);
  EXPECT_EQ(s->MoveStartKeepEvents(&elsewhere), E_FAIL);
  EXPECT_EQ(s->GetStart().GetUTicks(), 50 * kTick);
}

// ---- loops ----

TEST_F(ClipTimingTest, LoopRepetitionsFillTheSpanRoundedUp) {
  CStream* s = NewStream();
  EXPECT_EQ(s->GetLoopRepeatCount(UTicks(9 * kBeat)), 3) << "four beats by default";
  s->CreateLoopRemix();
  s->GetLoopRemix()->SetBeats(4);
  EXPECT_EQ(s->GetLoopRepeatCount(UTicks(9 * kBeat)), 3);
  EXPECT_EQ(s->GetLoopRepeatCount(UTicks(8 * kBeat)), 2);
  s->GetLoopRemix()->SetBeats(3);
  EXPECT_EQ(s->GetLoopRepeatCount(UTicks(9 * kBeat)), 3);
}

TEST_F(ClipTimingTest, LengtheningALoopRepeatsTheFirstBarAndShorteningTrimsIt) {
  CStream* s = NewStream();
  AddNotesAt(s, {0, 960, 3840});
  s->CreateLoopRemix();
  s->GetLoopRemix()->SetLoopEnabled(1);
  s->GetLoopRemix()->SetBeats(4);
  s->SetLength(Ticks(3 * 3840));
  EXPECT_EQ(RelTicks(s), (std::vector<TIME>{0, 960, 3840, 3840, 4800, 7680, 8640}));
  EXPECT_EQ(s->GetImp()->GetLoopCount(), 3);
  s->SetLength(Ticks(3840));
  EXPECT_EQ(RelTicks(s), (std::vector<TIME>{0, 960}));

  // Without a beat count the loop has no length to copy.
  CStream* t = NewStream();
  AddNotesAt(t, {0, 10});
  t->CreateLoopRemix();
  t->GetLoopRemix()->SetLoopEnabled(1);
  t->SetLength(Ticks(9 * 960));
  EXPECT_EQ(RelTicks(t), (std::vector<TIME>{0, 10}));
  EXPECT_EQ(t->GetImp()->GetLoopCount(), 3);
  // Refreshing for a shorter clip never lowers the high-water count.
  t->CBaseSeqCont::SetLength(Ticks(960));
  t->RefreshLoopRepeatCount();
  EXPECT_EQ(t->GetImp()->GetLoopCount(), 3);
}

TEST_F(EditTest, ANeighbourOverlapsOnlyWhenItReachesAcrossOneEdge) {
  auto clip = [&](TIME start, TIME length) {
    CStream* s = NewStream();
    EXPECT_EQ(s->SetStart(Ticks(start)), S_OK);
    EXPECT_EQ(s->SetLength(Ticks(length)), S_OK);
    return s;
  };
  CStream* middle = clip(1000, 1000);
  EXPECT_FALSE(middle->OverlapsNeighbour());
  CStream* inside = clip(1200, 100);  // wholly inside: no partial overlap
  EXPECT_FALSE(middle->OverlapsNeighbour());
  CStream* across = clip(1900, 500);  // starts inside, ends after
  EXPECT_TRUE(middle->OverlapsNeighbour());
  EXPECT_TRUE(across->OverlapsNeighbour());
  CStream::Destroy(across);
  CStream* before = clip(500, 600);  // starts before, ends inside
  EXPECT_TRUE(middle->OverlapsNeighbour());
  EXPECT_TRUE(before->OverlapsNeighbour());
  CStream::Destroy(before);
  clip(2000, 100);  // touching is no overlap
  EXPECT_FALSE(middle->OverlapsNeighbour());
  (void)inside;
}

}  // namespace
