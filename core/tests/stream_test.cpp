// Streams as objects: creation, duplication, links between stores, observers and the swaps.
#include "core/stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "automation/guids.h"
#include "core/loopremix.h"
#include "core/tests/envelope_fakes.h"
#include "core/tests/stream_fixture.h"
#include "core/recorder.h"

namespace {

using kvtest::kTick;
using kvtest::ModelTest;

class StreamTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    other = CSeq::Create(nullptr);
    ASSERT_NE(other, nullptr);
    otherTrack = CTrack::Create(other, 0, 0);
    track2 = CTrack::Create(seq, 1, 0);
  }
  void TearDown() override {
    CSeq::Destroy(other);
    ModelTest::TearDown();
  }

  CSeq* other = nullptr;
  CTrack* otherTrack = nullptr;
  CTrack* track2 = nullptr;
};

TEST_F(StreamTest, OnlyClipStreamsEnterTheTrackList) {
  CStream* clip = NewStream();
  KVArray<CStream*>* list = track->GetStreams();
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetItem(0), clip);
  for (int type : {CStream::kRecordTake, CStream::kWorkingCopy}) {
    CStream* detached = CStream::Create(track, 1, type);
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(list->GetCount(), 1) << "type " << type;
    EXPECT_EQ(detached->GetTrack(), track);
    CStream::Destroy(detached);
  }

  // A fresh stream: zero window, default colour, shown, mixed content unknown, alone in its clip.
  EXPECT_EQ(clip->GetStart().GetUTicks(), 0);
  EXPECT_TRUE(clip->GetStartOffset().IsUTicks());
  EXPECT_TRUE(clip->GetStartOffset().IsZero());
  EXPECT_TRUE(clip->GetLength().IsUTicks());
  EXPECT_TRUE(clip->GetLength().IsZero());
  EXPECT_EQ(clip->GetColor(), -1);
  EXPECT_EQ(clip->GetShown(), 1);
  EXPECT_EQ(clip->GetMixedContentCache(), 2);
  EXPECT_EQ(clip->GetContentType(), CStream::kContentNone);
  EXPECT_TRUE(clip->IsContentType(CStream::kContentNone));
  EXPECT_EQ(clip->GetId(), -1);
  EXPECT_EQ(clip->SetId(5), E_NOTIMPL);
  EXPECT_EQ(clip->GetId(), -1);
  EXPECT_EQ(clip->GetSeq(), seq);
  ASSERT_EQ(clip->GetClipStreams().GetCount(), 1);
  EXPECT_EQ(clip->GetClipStreams().GetItem(0), clip);
}

TEST_F(StreamTest, ARecordTakeJoinsTheListOnlyWhenCommitted) {
  CStream* take = CStream::Create(track, 1, CStream::kRecordTake);
  take->CommitRecordTake(1);
  EXPECT_EQ(take->GetType(), CStream::kRecordTake);
  EXPECT_EQ(track->GetStreams()->GetCount(), 0);
  take->CommitRecordTake(0);
  EXPECT_EQ(take->GetType(), CStream::kClipStream);
  ASSERT_EQ(track->GetStreams()->GetCount(), 1);
  EXPECT_EQ(track->GetStreams()->GetItem(0), take);
}

TEST_F(StreamTest, DuplicateModesGiveAnEmptyASharedOrACopiedStore) {
  CStream* source = NewStream();
  AddNotesAt(source, {0, 10});
  source->SetColor(5);
  source->SetName("Piano");

  CStream* empty = source->Duplicate(track2, 0, 1, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(empty->GetImp(), source->GetImp());
  EXPECT_EQ(empty->GetEventCount(), 0);
  EXPECT_EQ(empty->GetColor(), 5);

  CStream* linked = source->Duplicate(track2, 1, 1, nullptr);
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->GetImp(), source->GetImp());
  EXPECT_TRUE(source->GetSharers().Contains(linked));
  EXPECT_EQ(source->IsLinked(), 1);
  EXPECT_EQ(linked->CountLinksInSequence(), 1);
  EXPECT_STREQ(linked->GetName(), "Piano");

  CStream* copy = source->Duplicate(track2, 2, 1, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetImp(), source->GetImp());
  EXPECT_EQ(RelTicks(copy), RelTicks(source));
  EXPECT_STREQ(copy->GetName(), "Piano");

  for (CStream* made : {empty, linked, copy}) {
    EXPECT_EQ(made->GetTrack(), track2);
    GUID a{};
    GUID b{};
    EXPECT_EQ(*made->GetGuid(&a), *source->GetGuid(&b));
    EXPECT_NE(made->GetClipPtr(), source->GetClipPtr());
  }
  EXPECT_EQ(track2->GetStreams()->GetCount(), 3);
}

TEST_F(StreamTest, DuplicateRefusesWhatItCannotCopyAndLeavesTheTargetAlone) {
  CStream* source = NewStream();
  CStream* take = CStream::Create(track, 1, CStream::kRecordTake);
  struct Case {
    CStream* from;
    int mode;
    int check;
  };
  const Case cases[] = {{take, 0, 1}, {source, 0, 0}, {source, 0, 2}, {source, 3, 1}, {source, -1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.from->Duplicate(track2, c.mode, c.check, nullptr), nullptr) << "mode " << c.mode;
    EXPECT_EQ(track2->GetStreams()->GetCount(), 0);
  }
  CStream::Destroy(take);
}

TEST_F(StreamTest, UnlinkingAloneKeepsTheStoreAndLinkedGetsACopy) {
  CStream* a = NewStream();
  AddNotesAt(a, {0, 5});
  CStreamImp* store = a->GetImp();
  EXPECT_EQ(a->IsLinked(), 0);
  EXPECT_EQ(a->Unlink(), 1);
  EXPECT_EQ(a->GetImp(), store);

  CStream* b = a->Duplicate(track, 1, 1, nullptr);
  ASSERT_EQ(b->GetImp(), store);
  EXPECT_EQ(b->Unlink(), 1);
  EXPECT_NE(b->GetImp(), store);
  EXPECT_EQ(RelTicks(b), RelTicks(a));
  EXPECT_EQ(a->IsLinked(), 0);

  // Linking to the store one already shares, or to oneself, changes nothing.
  EXPECT_EQ(a->LinkToStoreOf(a), 0);
  ASSERT_EQ(b->LinkToStoreOf(a), 1);
  EXPECT_EQ(b->LinkToStoreOf(a), 0);
  EXPECT_EQ(a->GetImp(), store);
  EXPECT_EQ(RelTicks(a), (std::vector<TIME>{0, 5}));
}

TEST_F(StreamTest, UnlinkOtherSequencesSplitsTheStoreBySequence) {
  CStream* a1 = NewStream();
  AddNotesAt(a1, {0, 5});
  CStream* a2 = a1->Duplicate(track, 1, 1, nullptr);
  CStream* b = a1->Duplicate(otherTrack, 1, 1, nullptr);
  CStreamImp* shared = a1->GetImp();
  ASSERT_EQ(b->GetImp(), shared);
  EXPECT_EQ(a1->IsLinked(), 1);
  EXPECT_EQ(b->IsLinked(), 0) << "a link to another sequence is not a linked clip";

  a1->UnlinkOtherSequences();
  EXPECT_EQ(a1->GetImp(), shared);
  EXPECT_EQ(a2->GetImp(), shared);
  EXPECT_NE(b->GetImp(), shared);
  EXPECT_EQ(RelTicks(b), RelTicks(a1));

  ASSERT_EQ(b->LinkToStoreOf(a1), 1);
  b->UnlinkOtherSequences();
  EXPECT_EQ(b->GetImp(), shared);
  EXPECT_NE(a1->GetImp(), shared);
  EXPECT_EQ(a1->GetImp(), a2->GetImp());
}

TEST_F(StreamTest, EveryEditGivesAnotherSequencesSharerItsOwnCopyFirst) {
  struct Edit {
    const char* name;
    std::function<void(CStream*)> run;
  };
  auto note = [](TIME t) {
    CEvent e(CEvent::kNote);
    e.SetXTime(t);
    e.SetDuration(0);
    return e;
  };
  const Edit edits[] = {
      {"InsertEventAt", [&](CStream* s) { CEvent e = note(3); s->InsertEventAt(1, &e); }},
      {"SetEventAt", [&](CStream* s) { CEvent e = note(1); s->SetEventAt(0, &e); }},
      {"SetEventAt, moved", [&](CStream* s) { s->SetEventAt(0, note(1)); }},
      {"ExchangeEventAt", [&](CStream* s) { CEvent e = note(1); s->ExchangeEventAt(0, e); }},
      {"AddEvent", [&](CStream* s) { CEvent e = note(99); s->AddEvent(&e); }},
      {"InsertEvent", [&](CStream* s) { CEvent e = note(7); s->InsertEvent(1, &e); }},
      {"ReplaceEvent", [&](CStream* s) { CEvent e = note(8); s->ReplaceEvent(1, &e); }},
      {"RemoveEvents", [](CStream* s) { s->RemoveEvents(0, 1, 0); }},
      {"RemoveAll", [](CStream* s) { s->RemoveAll(); }},
      {"Sort", [](CStream* s) { s->Sort(); }},
      {"ShiftEventsAfter", [](CStream* s) { s->ShiftEventsAfter(5 * kTick, 2 * kTick); }},
      {"ShiftEventsBack", [](CStream* s) { s->ShiftEventsBack(-5 * kTick); }},
      {"ShiftEvents", [](CStream* s) { s->ShiftEvents(kTick); }},
  };
  for (const Edit& edit : edits) {
    CStream* mine = NewStream();
    AddNotesAt(mine, {0, 10, 20});
    CStream* sibling = mine->Duplicate(track, 1, 1, nullptr);
    CStream* foreign = mine->Duplicate(otherTrack, 1, 1, nullptr);
    edit.run(mine);
    EXPECT_EQ(sibling->GetImp(), mine->GetImp()) << edit.name;
    EXPECT_NE(foreign->GetImp(), mine->GetImp()) << edit.name;
    EXPECT_EQ(RelTicks(foreign), (std::vector<TIME>{0, 10, 20})) << edit.name;
  }
}

TEST_F(StreamTest, SeparateLinksGivesAGroupItsOwnStore) {
  CStream* a = NewStream();
  AddNotesAt(a, {4});
  CStream* b = a->Duplicate(track, 1, 1, nullptr);
  CStream* c = a->Duplicate(track, 1, 1, nullptr);
  CStreamImp* shared = a->GetImp();

  CSet<CStream*> all;
  all.Add(a);
  all.Add(b);
  all.Add(c);
  EXPECT_EQ(CStream::SeparateLinks(&all), 1);
  EXPECT_EQ(a->GetImp(), shared);
  EXPECT_EQ(c->GetImp(), shared);

  CSet<CStream*> two;
  two.Add(a);
  two.Add(b);
  EXPECT_EQ(CStream::SeparateLinks(&two), 1);
  EXPECT_EQ(a->GetImp(), b->GetImp());
  EXPECT_NE(a->GetImp(), shared);
  EXPECT_EQ(c->GetImp(), shared);
  EXPECT_EQ(RelTicks(a), (std::vector<TIME>{4}));
  EXPECT_EQ(c->GetImp()->GetSharers().GetCount(), 1);

  CSet<CStream*> none;
  EXPECT_EQ(CStream::SeparateLinks(&none), 1);
}

// Tries to change its registration while it is being told.
class Meddler final : public IStreamEventsAdviseSink, public IStreamAdviseSink {
 public:
  void OnEventsInserted(CStream* stream, int, int) override {
    results.push_back(stream->AdviseEventsSink(&spare));
    results.push_back(stream->UnadviseEventsSink(this));
  }
  void OnEventsRemoved(CStream*, int, int) override {}
  void OnEventsSwapped(CStream*, int, int) override {}
  void OnStreamDestroyed(CStream* stream) override {
    results.push_back(stream->AdviseStreamSink(&spare));
    results.push_back(stream->UnadviseStreamSink(this));
  }
  kvtest::EventsLog spare;
  std::vector<int> results;
};

TEST_F(StreamTest, ObserversAreTold_AndCannotChangeTheirSetWhileBeingTold) {
  Meddler meddler;
  CStream* stream = NewStream();
  EXPECT_EQ(stream->AdviseEventsSink(&events), 1);
  EXPECT_EQ(stream->AdviseEventsSink(&events), 0);
  EXPECT_EQ(stream->UnadviseEventsSink(&meddler), 0);
  EXPECT_EQ(stream->AdviseEventsSink(&meddler), 1);
  EXPECT_EQ(stream->AdviseStreamSink(&meddler), 1);
  EXPECT_EQ(stream->AdviseStreamSink(&events), 1);

  AddNotesAt(stream, {1});
  EXPECT_EQ(meddler.results, (std::vector<int>{0, 0}));
  EXPECT_EQ(events.lines, (std::vector<std::string>{"ins 0 1"}));

  stream->RemoveEvents(0, 1, 0);
  EXPECT_EQ(events.lines.back(), "rem 0 1");

  meddler.results.clear();
  CStream::Destroy(stream);
  EXPECT_EQ(meddler.results, (std::vector<int>{0, 0}));
  EXPECT_EQ(events.lines.back(), "destroyed");
}

TEST_F(StreamTest, OnlyASwapNotificationLeavesTheCachedTimesAlone) {
  CStream* stream = NewStream();
  AddNotesAt(stream, {0, 1});
  auto refresh = [&] {
    stream->GetEventsEndTime(1, FALSE);
    stream->GetLastClipEventIndex(1);
    ASSERT_FALSE(stream->AreEventTimesStale());
  };
  refresh();
  stream->OnEventsSwapped(0, 1);
  EXPECT_FALSE(stream->AreEventTimesStale());
  stream->OnEventsInserted(1, 1);
  EXPECT_TRUE(stream->AreEventTimesStale());
  refresh();
  stream->OnEventsRemoved(1, 1);
  EXPECT_TRUE(stream->AreEventTimesStale());
  refresh();
  stream->InvalidateEventTimes();
  EXPECT_TRUE(stream->AreEventTimesStale());
}

TEST_F(StreamTest, DestroyingHandlesNullAndLeavesTheListAndTheClip) {
  CStream::Destroy(nullptr);
  CStream* stream = NewStream();
  AddNotesAt(stream, {0});
  IClip* clip = nullptr;
  stream->GetClip(&clip);
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(track->GetEventCount(), 1);
  CStream::Destroy(stream);
  EXPECT_EQ(track->GetStreams()->GetCount(), 0);
  EXPECT_EQ(track->GetEventCount(), 0);
  int count = -1;
  clip->GetStreamCount(&count);
  EXPECT_EQ(count, 0);
  clip->Release();
}

TEST_F(StreamTest, MoveToTrackChangesListParentAndCounts) {
  CStream* stream = NewStream();
  AddNotesAt(stream, {0, 1});
  ASSERT_EQ(track->GetEventCount(), 2);
  ASSERT_EQ(track2->GetEventCount(), 0);
  stream->MoveToTrack(track2, 1);
  EXPECT_EQ(stream->GetTrack(), track2);
  EXPECT_EQ(track->GetStreams()->GetCount(), 0);
  EXPECT_EQ(track2->GetStreams()->GetCount(), 1);
  EXPECT_EQ(track->GetCachedEventCount(), -1);
  EXPECT_EQ(track2->GetCachedEventCount(), -1);
  EXPECT_EQ(track2->GetEventCount(), 2);
}

TEST_F(StreamTest, TheNextRecordPassFollowsTheRecordersCount) {
  EXPECT_EQ(GetNextRecordPass(), 1);
  LoopRecordPassCount = 4;
  EXPECT_EQ(GetNextRecordPass(), 5);
  LoopRecordPassCount = 0;
}

// ---- swaps ----

// Everything SwapContents must move, read from outside.
struct Contents {
  CStreamImp* store;
  std::string name;
  GUID guid;
  LONGLONG start;
  LONGLONG offset;
  LONGLONG length;
  LONGLONG fadeIn;
  LONGLONG fadeOut;
  int type;
  int shown;
  int cursor;
  int pass;
  int mixed;
  CStreamLoopRemix* loop;
  CParamConnectionEnvelope* connection;
  IClip* clip;
  std::vector<TIME> events;

  static Contents Of(CStream* s) {
    Contents c;
    c.store = s->GetImp();
    c.name = s->GetName();
    s->GetGuid(&c.guid);
    c.start = s->GetStart().GetUTicks();
    c.offset = s->GetStartOffset().GetUTicks();
    c.length = s->GetLength().GetUTicks();
    c.fadeIn = s->GetFadeIn().GetUTicks();
    c.fadeOut = s->GetFadeOut().GetUTicks();
    c.type = s->GetType();
    c.shown = s->GetShown();
    c.cursor = s->GetPlayCursor();
    c.pass = s->GetRecordPass();
    c.mixed = s->GetMixedContentCache();
    c.loop = s->GetLoopRemix();
    c.connection = s->GetEnvelopeConnection();
    c.clip = s->GetClipPtr();
    for (int i = 0; i < s->GetEventCount(); ++i) c.events.push_back(s->GetChildAt(i)->GetTime());
    return c;
  }
  bool operator==(const Contents& o) const {
    return store == o.store && name == o.name && guid == o.guid && start == o.start && offset == o.offset &&
           length == o.length && fadeIn == o.fadeIn && fadeOut == o.fadeOut && type == o.type && shown == o.shown &&
           cursor == o.cursor && pass == o.pass && mixed == o.mixed && loop == o.loop && connection == o.connection &&
           clip == o.clip && events == o.events;
  }
};

class SwapTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    seq->m_pAudDoc = new kvtest::FakeAudDocument();
    a = NewStream();
    AddNotesAt(a, {0, 10});
    a->SetName("A");
    a->SetStart(Ticks(100));
    a->SetStartOffset(Ticks(5));
    a->SetLength(Ticks(50));
    a->SetShown(0);
    a->SetPlayCursor(3);
    a->SetRecordPass(2);
    a->HasMixedContent();
    a->CreateLoopRemix();
    a->GetLoopRemix()->SetBeats(4);
    IParamConnection* connection = nullptr;
    a->GetParamConnection(&connection);
    ASSERT_NE(connection, nullptr);
    connection->Release();

    // A record take, so that the type changes hands too.
    b = CStream::Create(track2, 1, CStream::kRecordTake);
    ASSERT_NE(b, nullptr);
    AddNotesAt(b, {7});
    b->SetName("B");
    b->SetStart(Ticks(300));
    b->SetLength(Ticks(20));

    a->AdviseEventsSink(&logA);
    b->AdviseEventsSink(&logB);
  }
  void TearDown() override {
    // Not in a list: the sequence does not destroy it.
    CStream::Destroy(b);
    StreamTest::TearDown();
  }

  kvtest::FakeConnectionFactory factory;
  kvtest::EventsLog logA;
  kvtest::EventsLog logB;
  CStream* a = nullptr;
  CStream* b = nullptr;
};

TEST_F(SwapTest, ContentsChangeHandsWhileLockObserversAndTrackStay) {
  const Contents beforeA = Contents::Of(a);
  const Contents beforeB = Contents::Of(b);
  CHeapCriticalSection* lockA = a->GetLock();
  CHeapCriticalSection* lockB = b->GetLock();

  a->SwapContents(b);
  EXPECT_TRUE(Contents::Of(a) == beforeB);
  EXPECT_TRUE(Contents::Of(b) == beforeA);
  EXPECT_EQ(a->GetTrack(), track);
  EXPECT_EQ(b->GetTrack(), track2);
  EXPECT_EQ(a->GetLock(), lockA);
  EXPECT_EQ(b->GetLock(), lockB);
  // The connection, the loop data and the clip refer to the object that now holds them.
  EXPECT_EQ(b->GetEnvelopeConnection()->GetDescendent(), static_cast<CPCEDescendent*>(b));
  EXPECT_EQ(b->GetLoopRemix()->GetStream(), b);
  EXPECT_EQ(b->GetClipStreams().GetItem(0), b);
  EXPECT_EQ(a->GetClipStreams().GetItem(0), a);
  EXPECT_TRUE(a->GetSharers().Contains(a));
  EXPECT_FALSE(a->GetSharers().Contains(b));

  // Each object still answers to its own observers.
  AddNotesAt(a, {30});
  EXPECT_EQ(logA.lines, (std::vector<std::string>{"ins 1 1"}));
  EXPECT_TRUE(logB.lines.empty());
  a->RemoveEvents(1, 1, 0);

  a->SwapContents(b);
  EXPECT_TRUE(Contents::Of(a) == beforeA);
  EXPECT_TRUE(Contents::Of(b) == beforeB);
  EXPECT_EQ(a->GetEnvelopeConnection()->GetDescendent(), static_cast<CPCEDescendent*>(a));
  EXPECT_EQ(a->GetLoopRemix()->GetStream(), a);
}

TEST_F(SwapTest, TwoThreadsSwappingOnePairInOppositeDirectionsFinish) {
  const Contents beforeA = Contents::Of(a);
  constexpr int kRounds = 400;
  std::thread forward([&] {
    for (int i = 0; i < kRounds; ++i) a->SwapContents(b);
  });
  std::thread backward([&] {
    for (int i = 0; i < kRounds; ++i) b->SwapContents(a);
  });
  forward.join();
  backward.join();
  EXPECT_TRUE(Contents::Of(a) == beforeA);
}

TEST_F(SwapTest, SwappingEventStoresPutsAnEditedWorkingCopyInPlace) {
  CStream* copy = a->CreateWorkingCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetType(), CStream::kWorkingCopy);
  EXPECT_EQ(track->GetStreams()->GetCount(), 1);
  EXPECT_NE(copy->GetImp(), a->GetImp());
  AddNotesAt(copy, {40});
  EXPECT_EQ(RelTicks(a), (std::vector<TIME>{0, 10}));

  CStreamImp* edited = copy->GetImp();
  EXPECT_EQ(a->SwapEventStores(copy), 1);
  EXPECT_EQ(a->GetImp(), edited);
  EXPECT_EQ(RelTicks(a), (std::vector<TIME>{0, 10, 40}));
  EXPECT_EQ(RelTicks(copy), (std::vector<TIME>{0, 10}));
  EXPECT_TRUE(a->GetSharers().Contains(a));
  EXPECT_FALSE(a->GetSharers().Contains(copy));
  CStream::Destroy(copy);
  EXPECT_EQ(RelTicks(a), (std::vector<TIME>{0, 10, 40}));
}

// ---- the envelope connection ----

TEST_F(StreamTest, TheConnectionIsMadeOnceAndOnlyWithAnAutomationDocument) {
  kvtest::FakeConnectionFactory factory;
  CStream* stream = NewStream();
  EXPECT_EQ(stream->GetParamConnection(nullptr), nullptr) << "no audio document";
  EXPECT_EQ(stream->GetContentType(), CStream::kContentNone);

  seq->m_pAudDoc = new kvtest::FakeAudDocument();
  IParamConnection* first = nullptr;
  stream->GetParamConnection(&first);
  ASSERT_NE(first, nullptr);
  IParamConnection* second = nullptr;
  stream->GetParamConnection(&second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(factory.made.size(), 1u);
  EXPECT_EQ(factory.made[0]->GetDescendent(), static_cast<CPCEDescendent*>(stream));
  first->Release();
  second->Release();
  EXPECT_EQ(stream->GetContentType(), CStream::kContentEnvelope) << "an empty stream with a connection";
}

TEST_F(StreamTest, DuplicateAimsTheCopiedConnectionAtItsNewTrackOrClip) {
  kvtest::FakeConnectionFactory factory;
  seq->m_pAudDoc = new kvtest::FakeAudDocument();
  CStream* source = NewStream();
  IParamConnection* connection = nullptr;
  source->GetParamConnection(&connection);
  connection->Release();
  kvtest::FakeEnvelopeConnection* made = factory.made[0];
  made->containerKind = CONTAINER_TRACK;
  made->containerNumber = 0;
  made->parameterType = CONTAINER_MAIN;  // any GUID: it is copied

  CStream* onTrack = source->Duplicate(track2, 0, 1, nullptr);
  ASSERT_NE(onTrack, nullptr);
  ASSERT_EQ(factory.made.size(), 2u);
  EXPECT_EQ(factory.made[1]->containerKind, CONTAINER_TRACK);
  EXPECT_EQ(factory.made[1]->containerNumber, 1);
  EXPECT_EQ(factory.made[1]->parameterType, CONTAINER_MAIN);
  EXPECT_EQ(factory.made[1]->locks, (std::vector<LONG>{1, 0}));

  made->containerKind = CONTAINER_CLIP;
  CStream* onClip = source->Duplicate(track2, 0, 1, nullptr);
  ASSERT_EQ(factory.made.size(), 3u);
  GUID clipId{};
  onClip->GetClipId(&clipId);
  EXPECT_EQ(factory.made[2]->containerNumber, static_cast<INT>(0x80000000u));
  EXPECT_EQ(factory.made[2]->containerGuid, clipId);
}

TEST_F(StreamTest, AFirstShapeAimsTheEnvelopeAtItsTrack) {
  kvtest::FakeConnectionFactory factory;
  seq->m_pAudDoc = new kvtest::FakeAudDocument();
  CStream* envelope = NewStream(track2);
  CEvent segment = Segment(0, 10, 0.0, 1.0);
  ASSERT_TRUE(envelope->InsertEventAt(0, &segment));
  ASSERT_EQ(factory.made.size(), 1u);
  kvtest::FakeEnvelopeConnection* connection = factory.made[0];
  EXPECT_EQ(connection->type, CONNTYPE_ENVELOPE);
  EXPECT_EQ(connection->containerKind, CONTAINER_TRACK);
  EXPECT_EQ(connection->containerNumber, 1);
  EXPECT_EQ(connection->binds, 0) << "bound only for the transport's sequence or while loading";

  // A switched-off connection is left as it is.
  connection->type = CONNTYPE_DISABLED;
  connection->containerKind = GUID_NULL;
  envelope->OnEventChanged(0);
  EXPECT_EQ(connection->type, CONNTYPE_DISABLED);
  EXPECT_EQ(connection->containerKind, GUID_NULL);
}

TEST_F(StreamTest, AClipEnvelopeOnAnAudioTrackAimsAtItsClipAndRebuildsTheGraph) {
  kvtest::FakeConnectionFactory factory;
  auto* document = new kvtest::FakeAudDocument();
  seq->m_pAudDoc = document;
  CTrack* audioTrack = CTrack::Create(seq, 2, -1);
  ASSERT_EQ(audioTrack->IsAudio(), 1);
  CStream* data = NewStream(audioTrack);
  kvtest::AudioClip clip(1000);
  CEvent audio(clip);
  ASSERT_TRUE(data->InsertEventAt(0, &audio));
  CStream* envelope = NewStream(audioTrack);
  ASSERT_EQ(envelope->SetClip(data->GetClipPtr()), S_OK);
  CEvent segment = Segment(0, 10, 0.0, 1.0);
  ASSERT_TRUE(envelope->InsertEventAt(0, &segment));

  ASSERT_EQ(factory.made.size(), 1u);
  kvtest::FakeEnvelopeConnection* connection = factory.made[0];
  GUID clipId{};
  envelope->GetClipId(&clipId);
  EXPECT_EQ(connection->containerKind, CONTAINER_CLIP);
  EXPECT_EQ(connection->containerNumber, static_cast<INT>(0x80000000u));
  EXPECT_EQ(connection->containerGuid, clipId);
  EXPECT_EQ(document->graph.invalidations, 1);
  EXPECT_FALSE(envelope->IsNonClipEnvelope());
}

TEST_F(StreamTest, ExchangingAnAudioEventTradesThePayloadsWithoutCopies) {
  CStream* stream = NewStream();
  kvtest::AudioClip held(1000);
  CEvent audio(held);
  audio.SetTimeUTicks(0);
  ASSERT_TRUE(stream->InsertEventAt(0, &audio));
  const CAudEvent* inStream = stream->GetChildAt(0)->GetAudEvent();
  kvtest::AudioClip shorter(400);
  CEvent other(shorter);
  other.SetTimeUTicks(0);
  const CAudEvent* given = other.GetAudEvent();
  stream->ExchangeEventAt(0, other);
  EXPECT_EQ(stream->GetChildAt(0)->GetAudEvent(), given);
  EXPECT_EQ(other.GetAudEvent(), inStream);
  EXPECT_EQ(stream->GetAudioEventCount(), 1);
  // Trading back restores the first payload where it was.
  stream->ExchangeEventAt(0, other);
  EXPECT_EQ(stream->GetChildAt(0)->GetAudEvent(), inStream);
  EXPECT_EQ(other.GetAudEvent(), given);
  EXPECT_EQ(stream->GetAudioEventCount(), 1);
}

TEST_F(StreamTest, ATrackEnvelopeFitsItsEventsWhenAnEditIsSwappedIn) {
  kvtest::FakeConnectionFactory factory;
  seq->m_pAudDoc = new kvtest::FakeAudDocument();
  CStream* envelope = NewStream();
  CEvent first = Segment(0, 10, 0.0, 1.0);
  ASSERT_TRUE(envelope->InsertEventAt(0, &first));
  ASSERT_TRUE(envelope->IsNonClipEnvelope());
  envelope->SetStartOffset(Ticks(3));

  CStream* copy = envelope->CreateWorkingCopy();
  ASSERT_NE(copy, nullptr);
  CEvent added = Segment(100, 20, 1.0, 0.0);
  ASSERT_TRUE(copy->InsertEventAt(1, &added));
  envelope->SwapEventStores(copy);
  EXPECT_TRUE(envelope->GetStartOffset().IsZero());
  EXPECT_EQ(envelope->GetLength().GetUTicks(), 120 * kTick + 1);
  EXPECT_EQ(factory.made.size(), 1u) << "the working copy never binds an envelope";
  CStream::Destroy(copy);
}

}  // namespace
