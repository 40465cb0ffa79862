#include "core/streamimp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/tests/record_streams.h"
#include "core/tests/stream_fixture.h"

namespace {

using kvtest::kTick;
using kvtest::ModelTest;
using kvtest::RecordingBridge;

class StoreTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    stream = NewStream();
    store = stream->GetImp();
  }

  // Notes whose stored times are the given UTicks values; the velocity tags each one.
  void FillUTicks(std::initializer_list<LONGLONG> times) {
    int tag = 1;
    for (LONGLONG t : times) {
      CEvent note(CEvent::kNote);
      note.SetTimeUTicks(t);
      note.SetVelocity(tag++);
      ASSERT_TRUE(store->InsertEvents(store->GetEventCount(), note, 1, FALSE));
    }
  }
  std::vector<int> Tags() const {
    std::vector<int> tags;
    for (int i = 0; i < store->GetEventCount(); ++i) tags.push_back(store->GetEventPtr(i)->GetVelocity());
    return tags;
  }
  CXTime Zero() const { return UTicks(0); }

  CStream* stream = nullptr;
  CStreamImp* store = nullptr;
};

TEST_F(StoreTest, CapacityIsTheNextWholeBlockAboveTheCount) {
  EXPECT_EQ(store->GetCapacity(), 256);  // Create with a hint of 1
  EXPECT_TRUE(store->SetEventCount(255));
  EXPECT_EQ(store->GetCapacity(), 256);
  EXPECT_TRUE(store->SetEventCount(256));
  EXPECT_EQ(store->GetCapacity(), 512);
  EXPECT_FALSE(store->SetEventCount(0x7FFFFF00));
  EXPECT_FALSE(store->SetEventCount(-1));
  EXPECT_EQ(store->GetEventCount(), 256);
  EXPECT_EQ(store->GetCapacity(), 512);
  EXPECT_TRUE(store->SetEventCount(0));
  EXPECT_EQ(store->GetCapacity(), 256);
}

TEST_F(StoreTest, KeepCapacityHoldsTheBlockUntilCleared) {
  ASSERT_TRUE(store->SetEventCount(300));
  ASSERT_EQ(store->GetCapacity(), 512);
  store->RemoveEvents(10, 290, FALSE);
  EXPECT_EQ(store->GetEventCount(), 10);
  EXPECT_EQ(store->GetCapacity(), 256);

  ASSERT_TRUE(store->SetEventCount(300));
  store->SetKeepCapacity(1);
  store->RemoveEvents(10, 290, FALSE);
  EXPECT_EQ(store->GetCapacity(), 512);
  CStreamImp* clone = nullptr;
  EXPECT_FALSE(store->Clone(stream, &clone));
  EXPECT_EQ(clone, nullptr);
  store->SetKeepCapacity(0);
  EXPECT_EQ(store->GetCapacity(), 256);
}

// A reader builds events in the room after the last: they move along when the room grows, join
// the count only when committed, and the room not used goes back.
TEST_F(StoreTest, EventsBuiltInTheRoomAfterTheLastJoinWhenCommitted) {
  FillUTicks({0, 10});
  CEvent* room = store->TailRoom(3);
  ASSERT_NE(room, nullptr);
  // Tags stay velocities: 1 to 100 over and over.
  auto tagOf = [](int i) { return i % 100 + 1; };
  auto build = [](CEvent* at, int tag) {
    CEvent* note = std::construct_at(at, static_cast<BYTE>(CEvent::kNote), XTimeValue::FromUTicks(20 + tag), 60, 0);
    note->SetVelocity(tag);
  };
  for (int i = 0; i < 3; ++i) build(room + i, tagOf(2 + i));
  EXPECT_EQ(store->GetEventCount(), 2);
  // Growing the room keeps what was built in it.
  room = store->TailRoom(600);
  ASSERT_NE(room, nullptr);
  for (int i = 3; i < 300; ++i) build(room + i, tagOf(2 + i));
  EXPECT_FALSE(store->CommitTail(store->GetCapacity(), nullptr, FALSE));
  ASSERT_TRUE(store->CommitTail(300, nullptr, FALSE));
  ASSERT_EQ(store->GetEventCount(), 302);
  std::vector<int> expected(302);
  for (int i = 0; i < 302; ++i) expected[static_cast<size_t>(i)] = tagOf(i);
  EXPECT_EQ(Tags(), expected);
  EXPECT_EQ(store->GetEventPtr(301)->GetFlags(), 1);
  EXPECT_EQ(store->GetCapacity(), 768);
  stream->ReleaseAppendRoom();
  EXPECT_EQ(store->GetCapacity(), 512);
  EXPECT_EQ(Tags(), expected);

  // Plain records built already marked join as they stand, within the room only.
  room = store->TailRoom(2);
  ASSERT_NE(room, nullptr);
  for (int i = 0; i < 2; ++i) {
    build(room + i, tagOf(302 + i));
    room[i].SetFlags(1);
    expected.push_back(tagOf(302 + i));
  }
  EXPECT_FALSE(store->CommitTail(store->GetCapacity(), nullptr, FALSE, true));
  ASSERT_TRUE(store->CommitTail(2, nullptr, FALSE, true));
  EXPECT_EQ(Tags(), expected);
  EXPECT_EQ(store->GetEventPtr(303)->GetFlags(), 1);
}

// A reader that asks for room again after each event it inserts the ordinary way must not have
// the array shrink and grow at every insertion: the room stays until it is given back.
TEST_F(StoreTest, TheRoomAfterTheLastOutlastsOrdinaryInsertionsUntilGivenBack) {
  FillUTicks({0, 10});
  ASSERT_NE(store->TailRoom(1000), nullptr);
  ASSERT_EQ(store->GetCapacity(), 1024);
  const CEvent controller(static_cast<BYTE>(CEvent::kController), XTimeValue::FromUTicks(20), 7, 0);
  ASSERT_TRUE(store->InsertEvents(2, controller, 1, FALSE));
  store->RemoveEvents(0, 1, FALSE);
  EXPECT_EQ(store->GetCapacity(), 1024);
  EXPECT_EQ(store->GetEventCount(), 2);
  stream->ReleaseAppendRoom();
  EXPECT_EQ(store->GetCapacity(), 256);
  // Without room asked for, an insertion gives back what the count does not need, as before.
  ASSERT_TRUE(store->SetEventCount(600));
  store->RemoveEvents(2, 598, FALSE);
  EXPECT_EQ(store->GetCapacity(), 256);
}

// Large arrays: one that a store gives up serves the next store that needs one, the records
// built in that store's room moving along; a count that still needs half of one keeps it.
TEST_F(StoreTest, ALargeArrayGivenUpServesTheNextStoreAndKeepsItsRoom) {
  // A size no other array of the program has, so the one held is the one that fits best.
  const int large = 23 * 1024 + 7;
  CStream* gone = NewStream();
  ASSERT_TRUE(gone->GetImp()->SetEventCount(large - 1));
  const CEvent* given = gone->GetImp()->GetEventPtr(0);
  CStream::Destroy(gone);
  // Had the array gone back to the system, a block of its size would be placed where it was.
  const std::unique_ptr<std::byte[]> between(new std::byte[static_cast<size_t>(large + 256) * sizeof(CEvent)]);

  FillUTicks({0, 10});
  CEvent* room = store->TailRoom(3);
  ASSERT_NE(room, nullptr);
  auto build = [](CEvent* at, int tag) {
    CEvent* note = std::construct_at(at, static_cast<BYTE>(CEvent::kNote), XTimeValue::FromUTicks(20 + tag), 60, 0);
    note->SetVelocity(tag % 100 + 1);
  };
  for (int i = 0; i < 3; ++i) build(room + i, 2 + i);
  room = store->TailRoom(large - 2);
  EXPECT_EQ(room - 2, given) << "the held array";
  for (int i = 3; i < large - 2; ++i) build(room + i, 2 + i);
  ASSERT_TRUE(store->CommitTail(large - 2, nullptr, FALSE));
  stream->ReleaseAppendRoom();
  std::vector<int> expected(static_cast<size_t>(large));
  for (int i = 0; i < large; ++i) expected[static_cast<size_t>(i)] = i < 2 ? i + 1 : i % 100 + 1;
  EXPECT_EQ(Tags(), expected);

  // Down to 60 %: the array stays, the capacity follows the count; growing back reaches the same
  // records. Down to a few: one block again.
  const int kept = large * 6 / 10;
  store->RemoveEvents(kept, large - kept, FALSE);
  EXPECT_EQ(store->GetCapacity(), (kept + 256) / 256 * 256);
  EXPECT_EQ(store->GetEventPtr(0), given);
  ASSERT_TRUE(store->SetEventCount(large));
  EXPECT_EQ(store->GetEventPtr(0), given);
  store->RemoveEvents(10, large - 10, FALSE);
  EXPECT_EQ(store->GetCapacity(), 256);
  expected.resize(10);
  EXPECT_EQ(Tags(), expected);
}

// Stores that trade arrays trade their sizes too: each then grows and shrinks within its own (a
// write past the smaller array shows in the sanitizer build).
TEST_F(StoreTest, StoresThatExchangeArraysKeepTheirRecordsThroughGrowingAndShrinking) {
  CStream* other = NewStream();
  CStreamImp* large = other->GetImp();
  const int many = 30000;
  CEvent note(CEvent::kNote);
  note.SetVelocity(5);
  ASSERT_TRUE(large->InsertEvents(0, note, many, FALSE));
  FillUTicks({1, 2, 3});
  ASSERT_TRUE(store->ExchangeEvents(large));
  ASSERT_EQ(store->GetEventCount(), many);
  ASSERT_EQ(large->GetEventCount(), 3);

  note.SetVelocity(9);
  ASSERT_TRUE(large->InsertEvents(3, note, many * 6 / 10, FALSE));
  store->RemoveEvents(many * 6 / 10, many - many * 6 / 10, FALSE);
  for (int i = 0; i < large->GetEventCount(); ++i) {
    ASSERT_EQ(large->GetEventPtr(i)->GetVelocity(), i < 3 ? i + 1 : 9) << i;
  }
  for (int i = 0; i < store->GetEventCount(); ++i) ASSERT_EQ(store->GetEventPtr(i)->GetVelocity(), 5) << i;
}

TEST_F(StoreTest, LookupsAreLowerAndUpperBounds) {
  FillUTicks({0, 10, 10, 10, 20});
  struct Case {
    LONGLONG t;
    int at;
    int after;
  };
  const Case cases[] = {{-5, 0, 0}, {0, 0, 1}, {5, 1, 1}, {10, 1, 4}, {15, 4, 4}, {20, 4, 5}, {30, 5, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(store->FindEventAtUTicks(Zero(), c.t), c.at) << "t = " << c.t;
    EXPECT_EQ(store->FindEventAfterUTicks(Zero(), c.t), c.after) << "t = " << c.t;
  }
  store->RemoveAllEvents(FALSE);
  EXPECT_EQ(store->FindEventAtUTicks(Zero(), 10), 0);
  EXPECT_EQ(store->FindEventAfterUTicks(Zero(), 10), 0);
}

TEST_F(StoreTest, TickLookupRoundsHalfATickUp) {
  FillUTicks({0x17FFF, 0x18000});
  EXPECT_EQ(store->FindEventAtTick(Zero(), 1), 0);  // 0x17FFF rounds to tick 1
  EXPECT_EQ(store->FindEventAtTick(Zero(), 2), 1);  // 0x18000 rounds to tick 2
  EXPECT_EQ(store->FindEventAtTick(Zero(), 3), 2);
}

TEST_F(StoreTest, SortMovesOnlyWhatIsOutOfOrder) {
  struct Case {
    std::vector<LONGLONG> times;
    bool moves;
  };
  const Case cases[] = {
      {{0, 10, 10, 20}, false}, {{5, 5, 5}, false}, {{0, 10, 20, 30, 5}, true}, {{40, 10, 20, 30}, true},
      {{10, 0}, true},
  };
  for (const Case& c : cases) {
    store->RemoveAllEvents(FALSE);
    for (LONGLONG t : c.times) {
      CEvent note(CEvent::kNote);
      note.SetTimeUTicks(t);
      ASSERT_TRUE(store->InsertEvents(store->GetEventCount(), note, 1, FALSE));
    }
    EXPECT_EQ(store->Sort(Zero()), c.moves) << c.times.size();
    std::vector<LONGLONG> sorted = c.times;
    std::sort(sorted.begin(), sorted.end());
    std::vector<LONGLONG> now;
    for (int i = 0; i < store->GetEventCount(); ++i) now.push_back(store->GetEventPtr(i)->GetTimeUTicks());
    EXPECT_EQ(now, sorted);
  }
}

TEST_F(StoreTest, ALoadTakesRoomOnceAndACutLoadGivesBackWhatItDidNotUse) {
  for (int i = 0; i < 1000; ++i) {
    CEvent note(CEvent::kNote);
    note.SetTimeUTicks(i * kTick);
    ASSERT_TRUE(store->InsertEvents(i, note, 1, FALSE));
  }
  KVComPtr<IStream> bytes = kvtest::StreamOf({});
  {
    CPersistArchive archive(bytes, TRUE, FALSE);
    ASSERT_EQ(store->Persist(MakePersistId(0x1010, 0), &archive), S_OK);
  }
  const kvtest::Bytes stored = kvtest::ContentOf(bytes);
  struct Case {
    std::size_t length;
    HRESULT result;
    int count;
  };
  // 8 bytes of colour and count, then 17 bytes a note; the cut one passes the count check.
  const Case cases[] = {{stored.size(), S_OK, 1000}, {8 + 17 * 600 + 5, STG_E_READFAULT, 600}};
  for (const Case& c : cases) {
    CStream* loaded = NewStream();
    KVComPtr<IStream> in = kvtest::StreamOf(kvtest::Bytes(stored.begin(), stored.begin() + static_cast<long>(c.length)));
    CPersistArchive archive(in, FALSE, FALSE);
    EXPECT_EQ(loaded->GetImp()->Persist(MakePersistId(0x1010, 0), &archive), c.result);
    EXPECT_EQ(loaded->GetEventCount(), c.count);
    EXPECT_EQ(loaded->GetImp()->GetCapacity(), (c.count + 256) / 256 * 256);
    EXPECT_EQ(loaded->GetImp()->GetKeepCapacity(), 0);
  }
}

TEST_F(StoreTest, SortAnnouncesEverySwapAndStableSortKeepsEqualTimesInOrder) {
  stream->AdviseEventsSink(&events);
  FillUTicks({30, 10, 20, 10, 0});
  events.lines.clear();
  EXPECT_TRUE(store->Sort(Zero()));
  EXPECT_GT(events.Count("swap"), 0);
  for (int i = 1; i < store->GetEventCount(); ++i) {
    EXPECT_LE(store->GetEventPtr(i - 1)->GetTimeUTicks(), store->GetEventPtr(i)->GetTimeUTicks());
  }
  EXPECT_FALSE(store->Sort(Zero()));  // already sorted

  // 30 records, many with equal times, in an order a stable sort must keep.
  store->RemoveAllEvents(FALSE);
  for (int i = 0; i < 30; ++i) {
    CEvent note(CEvent::kNote);
    note.SetTimeUTicks((29 - i) % 3);
    note.SetVelocity(i + 1);
    ASSERT_TRUE(store->InsertEvents(i, note, 1, FALSE));
  }
  EXPECT_TRUE(store->StableSort(Zero()));
  int previousTime = -1;
  int previousTag = 0;
  for (int i = 0; i < 30; ++i) {
    const int time = static_cast<int>(store->GetEventPtr(i)->GetTimeUTicks());
    const int tag = store->GetEventPtr(i)->GetVelocity();
    ASSERT_GE(time, previousTime);
    if (time == previousTime) {
      EXPECT_GT(tag, previousTag) << "equal times keep their order";
    }
    previousTime = time;
    previousTag = tag;
  }
  EXPECT_FALSE(store->StableSort(Zero()));
}

TEST_F(StoreTest, ShiftingBackFromInsideResortsWhileShiftingAllOnlyMarksTimes) {
  stream->AdviseEventsSink(&events);
  FillUTicks({0, 10 * kTick, 20 * kTick});
  events.lines.clear();
  store->ShiftEvents(Zero(), 10 * kTick, -15 * kTick);  // 10, 20 -> -5, 5
  EXPECT_EQ(Tags(), (std::vector<int>{2, 1, 3}));
  EXPECT_GT(events.Count("swap"), 0);

  // Reading the cached times clears their stale flags; shifting everything marks them again.
  stream->GetEventsEndTime(1, FALSE);
  stream->GetLastClipEventIndex(1);
  ASSERT_FALSE(stream->AreEventTimesStale());
  events.lines.clear();
  store->ShiftEvents(Zero(), -100 * kTick, 7 * kTick);
  EXPECT_EQ(events.Count("swap"), 0);
  EXPECT_TRUE(stream->AreEventTimesStale());
  EXPECT_EQ(store->GetEventPtr(0)->GetTimeUTicks(), 2 * kTick);
}

TEST_F(StoreTest, CloneCopiesEventsNameColourAndCapacity) {
  FillUTicks({0, 5, 9});
  store->SetName("Bass");
  store->SetColor(7);
  ASSERT_TRUE(store->SetEventCount(3));
  CStream* other = NewStream();
  CStreamImp* clone = nullptr;
  ASSERT_TRUE(store->Clone(other, &clone));
  EXPECT_EQ(clone->GetEventCount(), 3);
  EXPECT_EQ(clone->GetCapacity(), store->GetCapacity());
  EXPECT_STREQ(clone->GetName(), "Bass");
  EXPECT_EQ(clone->GetColor(), 7);
  EXPECT_EQ(clone->GetSharers().GetCount(), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(clone->GetEventPtr(i)->GetTimeUTicks(), store->GetEventPtr(i)->GetTimeUTicks());
    EXPECT_EQ(clone->GetEventPtr(i)->GetFlags(), 1);
  }
  // The clone belongs to `other` only after the stream takes it; here it goes away with it.
  ASSERT_EQ(clone->RemoveSharer(other), 0);
}

TEST_F(StoreTest, StoredFormRoundTripsAndRejectsDamage) {
  FillUTicks({0, 96 * kTick});
  store->SetColor(3);
  KVComPtr<IStream> bytes = kvtest::StreamOf({});
  {
    CPersistArchive archive(bytes, TRUE, FALSE);
    ASSERT_EQ(store->Persist(MakePersistId(0x1010, 0), &archive), S_OK);
  }
  const kvtest::Bytes stored = kvtest::ContentOf(bytes);
  ASSERT_GE(stored.size(), 8u);
  EXPECT_EQ(stored[0], 3);  // colour
  EXPECT_EQ(stored[4], 2);  // count

  CStream* loaded = NewStream();
  {
    KVComPtr<IStream> in = kvtest::StreamOf(stored);
    CPersistArchive archive(in, FALSE, FALSE);
    ASSERT_EQ(loaded->GetImp()->Persist(MakePersistId(0x1010, 0), &archive), S_OK);
  }
  ASSERT_EQ(loaded->GetEventCount(), 2);
  EXPECT_EQ(loaded->GetColor(), 3);
  EXPECT_EQ(loaded->GetChildAt(1)->GetTimeUTicks(), 96 * kTick);

  // Version 1: refused before anything is read.
  {
    KVComPtr<IStream> in = kvtest::StreamOf(stored);
    CPersistArchive archive(in, FALSE, FALSE);
    EXPECT_EQ(loaded->GetImp()->Persist(MakePersistId(0x1010, 1), &archive), MakeHresult(0x8CA2000B));
    EXPECT_EQ(kvtest::PositionOf(in), 0u);
  }
  // A count that the rest of the input cannot hold: an error, and nothing inserted.
  kvtest::Bytes damaged;
  kvtest::Put(damaged, 0, 4);
  kvtest::Put(damaged, 1000000, 4);
  kvtest::PutBytes(damaged, {1, 2, 3});
  CStream* fresh = NewStream();
  {
    KVComPtr<IStream> in = kvtest::StreamOf(damaged);
    CPersistArchive archive(in, FALSE, FALSE);
    EXPECT_TRUE(FAILED(fresh->GetImp()->Persist(MakePersistId(0x1010, 0), &archive)));
  }
  EXPECT_EQ(fresh->GetEventCount(), 0);
  // Every cut of a good record list fails cleanly.
  for (std::size_t cut = 9; cut < stored.size(); ++cut) {
    CStream* partial = NewStream();
    KVComPtr<IStream> in = kvtest::StreamOf(kvtest::Bytes(stored.begin(), stored.begin() + static_cast<long>(cut)));
    CPersistArchive archive(in, FALSE, FALSE);
    EXPECT_TRUE(FAILED(partial->GetImp()->Persist(MakePersistId(0x1010, 0), &archive))) << "cut " << cut;
    EXPECT_LE(partial->GetEventCount(), 1);
  }
}

// ---- audio accounting with two sequences that mirror their audio ----

class SharedAudioTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    other = CSeq::Create(nullptr);
    otherTrack = CTrack::Create(other, 0, -1);
    seq->m_pAudBridge = new RecordingBridge("A", &log);
    other->m_pAudBridge = new RecordingBridge("B", &log);
    linked = stream->Duplicate(otherTrack, 1, 1, nullptr);
    ASSERT_NE(linked, nullptr);
    RecordingBridge::names = {{stream, "s"}, {linked, "t"}};
    log.clear();
  }
  void TearDown() override {
    CSeq::Destroy(other);
    StoreTest::TearDown();
  }
  CEvent Audio(LONG samples) {
    kvtest::AudioClip clip(samples);
    return CEvent(clip);
  }

  std::vector<std::string> log;
  CSeq* other = nullptr;
  CTrack* otherTrack = nullptr;
  CStream* linked = nullptr;
};

TEST_F(SharedAudioTest, AnInsertedAudioEventIsRegisteredOncePerSharerAndCountedOnce) {
  ASSERT_EQ(stream->GetImp(), linked->GetImp());
  ASSERT_TRUE(store->InsertEvents(0, Audio(100), 1, FALSE));
  EXPECT_EQ(store->GetAudioEventCount(), 1);
  EXPECT_EQ(kvtest::AddsAndRemoves(log), (std::vector<std::string>{"A add s", "B add t"}));

  log.clear();
  ASSERT_TRUE(store->InsertEvents(1, Audio(50), 1, FALSE));
  store->RemoveEvents(1, 1, FALSE);
  EXPECT_EQ(store->GetAudioEventCount(), 1);
  EXPECT_EQ(kvtest::AddsAndRemoves(log), (std::vector<std::string>{"A add s", "A remove s", "B add t", "B remove t"}));
}

TEST_F(SharedAudioTest, AudioEventsCommittedFromTheRoomAreRegisteredOncePerSharer) {
  CEvent* room = store->TailRoom(2);
  ASSERT_NE(room, nullptr);
  std::construct_at(room, Audio(100));
  std::construct_at(room + 1, CEvent(CEvent::kNote));
  ASSERT_TRUE(store->CommitTail(2, nullptr, FALSE));
  EXPECT_EQ(store->GetEventCount(), 2);
  EXPECT_EQ(store->GetAudioEventCount(), 1);
  EXPECT_EQ(kvtest::AddsAndRemoves(log), (std::vector<std::string>{"A add s", "B add t"}));
}

TEST_F(SharedAudioTest, RemovingEverythingTellsEachBridgeOnceAndNeverPerEvent) {
  ASSERT_TRUE(store->InsertEvents(0, Audio(100), 2, FALSE));
  log.clear();
  store->RemoveAllEvents(FALSE);
  EXPECT_EQ(store->GetAudioEventCount(), 0);
  EXPECT_EQ(kvtest::AddsAndRemoves(log), (std::vector<std::string>{"A remove-all s", "B remove-all t"}));
}

TEST_F(SharedAudioTest, AWorkingCopyNeverReachesTheBridgeButCountsItsAudio) {
  ASSERT_TRUE(store->InsertEvents(0, Audio(100), 1, FALSE));
  log.clear();
  CStream* copy = stream->CreateWorkingCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetAudioEventCount(), 1);
  copy->RemoveEvents(0, 1, 0);
  EXPECT_EQ(copy->GetAudioEventCount(), 0);
  CStream::Destroy(copy);
  EXPECT_TRUE(kvtest::AddsAndRemoves(log).empty());
}

TEST_F(SharedAudioTest, ShiftingAudioRebuildsEachBridgeOnce) {
  ASSERT_TRUE(store->InsertEvents(0, Audio(100), 1, FALSE));
  log.clear();
  store->ShiftEvents(Zero(), 0, kTick);
  EXPECT_EQ(kvtest::AddsAndRemoves(log), (std::vector<std::string>{"A rebuild", "B rebuild"}));
}

// A delete can destroy a clip that still holds its events: they leave each bridge while the
// stream still belongs to the clip it was placed under, or the engine keeps freed events.
TEST_F(SharedAudioTest, AStreamDestroyedWithItsAudioTakesItOffEachBridgeBeforeLeavingItsClip) {
  ASSERT_TRUE(store->InsertEvents(0, Audio(100), 1, FALSE));
  ASSERT_NE(stream->GetClipPtr(), nullptr);
  ASSERT_NE(linked->GetClipPtr(), nullptr);
  log.clear();
  CStream::Destroy(linked);
  EXPECT_EQ(kvtest::AddsAndRemoves(log), (std::vector<std::string>{"B remove t"}));
  log.clear();
  CStream::Destroy(stream);
  EXPECT_EQ(kvtest::AddsAndRemoves(log), (std::vector<std::string>{"A remove-all s"}));
}

TEST_F(StoreTest, TheLastSharerLeavingTellsItAndDestroysTheStore) {
  FillUTicks({0, 1});
  CStream* twin = NewStream();
  ASSERT_TRUE(twin->LinkToStoreOf(stream));
  twin->AdviseEventsSink(&events);
  stream->AdviseEventsSink(&events);
  CStream::Destroy(stream);
  EXPECT_TRUE(events.lines.empty()) << "the store lives on for the twin";
  EXPECT_EQ(twin->GetEventCount(), 2);
  CStream::Destroy(twin);
  EXPECT_EQ(events.lines, (std::vector<std::string>{"rem 0 2"}));
}

}  // namespace
