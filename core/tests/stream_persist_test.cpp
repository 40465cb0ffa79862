#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "automation/guids.h"
#include "core/tests/record_streams.h"
#include "core/tests/stream_fixture.h"

namespace {

using kvtest::Bytes;

class StreamPersistTest : public kvtest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    CStream::ClearStoreLinks();
  }
  void TearDown() override {
    CStream::ClearStoreLinks();
    ModelTest::TearDown();
  }

  // Offset of the store id in a body: container block (4 + 3 x 12 + 16 + 4 + 1 + name), fades.
  static std::size_t StoreIdOffset(std::size_t nameLength) { return 4 + 36 + 16 + 4 + 1 + nameLength + 24; }
  static std::uint32_t U32At(const Bytes& body, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, body.data() + at, 4);
    return v;
  }
  // The events flag: after the id (4), shown (1), connection type (16) and clip GUID (16) of a
  // stream without envelope connection.
  static std::uint8_t EventsFlag(const Bytes& body, std::size_t nameLength) {
    return body[StoreIdOffset(nameLength) + 4 + 1 + 16 + 16];
  }
};

TEST_F(StreamPersistTest, LinkedClipsStoreTheirEventsOnceAndShareAgainAfterLoading) {
  CStream* a = NewStream();
  AddNotesAt(a, {0, 480, 960});
  CStream* b = NewStream();
  ASSERT_TRUE(b->LinkToStoreOf(a));
  CStream* lone = NewStream();
  AddNotesAt(lone, {10});

  const Bytes chunkA = kvtest::SaveChunk(a);
  const Bytes chunkB = kvtest::SaveChunk(b);
  const Bytes chunkLone = kvtest::SaveChunk(lone);
  const Bytes bodyA = kvtest::BodyOf(chunkA);
  const Bytes bodyB = kvtest::BodyOf(chunkB);
  const Bytes bodyLone = kvtest::BodyOf(chunkLone);
  // Ids are numbered per save, 4 bytes each; the linked stream repeats its store's id.
  EXPECT_EQ(U32At(bodyA, StoreIdOffset(0)), 1u);
  EXPECT_EQ(U32At(bodyB, StoreIdOffset(0)), 1u);
  EXPECT_EQ(U32At(bodyLone, StoreIdOffset(0)), 2u);
  EXPECT_EQ(EventsFlag(bodyA, 0), 1);
  EXPECT_EQ(EventsFlag(bodyB, 0), 0);
  EXPECT_EQ(EventsFlag(bodyLone, 0), 1);
  EXPECT_GT(bodyA.size(), bodyB.size());

  CStream::ClearStoreLinks();
  CTrack* other = CTrack::Create(seq, 1, 0);
  ASSERT_NE(other, nullptr);
  CStream* la = NewStream(other);
  CStream* lb = NewStream(other);
  CStream* ll = NewStream(other);
  ASSERT_EQ(kvtest::LoadChunk(la, chunkA), S_OK);
  ASSERT_EQ(kvtest::LoadChunk(lb, chunkB), S_OK);
  ASSERT_EQ(kvtest::LoadChunk(ll, chunkLone), S_OK);
  EXPECT_EQ(la->GetImp(), lb->GetImp());
  EXPECT_NE(la->GetImp(), ll->GetImp());
  EXPECT_EQ(RelTicks(lb), (std::vector<TIME>{0, 480, 960}));
  EXPECT_EQ(RelTicks(ll), (std::vector<TIME>{10}));
  EXPECT_EQ(la->GetImp()->GetSharers().GetCount(), 2);
}

TEST_F(StreamPersistTest, EachStoreKeepsTheIdItWasFirstSavedWithAmongMany) {
  // Stores 0..4 saved through streams in the order 0 1 0 2 1 3 0 4 3: a stream repeats the id
  // of its store's first stream and only that one carries the events.
  const std::vector<int> storeOf = {0, 1, 0, 2, 1, 3, 0, 4, 3};
  const std::vector<std::uint32_t> wantIds = {1, 2, 1, 3, 2, 4, 1, 5, 4};
  const std::vector<int> wantEvents = {1, 1, 0, 1, 0, 1, 0, 1, 0};
  std::vector<CStream*> first(5, nullptr);
  std::vector<CStream*> streams;
  for (int store : storeOf) {
    CStream* stream = NewStream();
    if (first[store] == nullptr) {
      AddNotesAt(stream, {static_cast<TIME>(10 * store)});
      first[store] = stream;
    } else {
      ASSERT_TRUE(stream->LinkToStoreOf(first[store]));
    }
    streams.push_back(stream);
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    const Bytes body = kvtest::BodyOf(kvtest::SaveChunk(streams[i]));
    EXPECT_EQ(U32At(body, StoreIdOffset(0)), wantIds[i]) << i;
    EXPECT_EQ(EventsFlag(body, 0), wantEvents[i]) << i;
  }
  // A new save numbers from 1 again.
  CStream::ClearStoreLinks();
  EXPECT_EQ(U32At(kvtest::BodyOf(kvtest::SaveChunk(streams[7])), StoreIdOffset(0)), 1u);
}

TEST_F(StreamPersistTest, AnIdWhoseFirstStreamWasNotLoadedGivesAnEmptyStore) {
  CStream* a = NewStream();
  AddNotesAt(a, {0, 480});
  CStream* b = NewStream();
  ASSERT_TRUE(b->LinkToStoreOf(a));
  kvtest::SaveChunk(a);
  const Bytes chunkB = kvtest::SaveChunk(b);

  CStream::ClearStoreLinks();
  CStream* loaded = NewStream();
  ASSERT_EQ(kvtest::LoadChunk(loaded, chunkB), S_OK);
  EXPECT_EQ(loaded->GetEventCount(), 0);
  EXPECT_EQ(loaded->GetImp()->GetSharers().GetCount(), 1);
}

TEST_F(StreamPersistTest, ContainerTimesNameAndFlagsRoundTrip) {
  CStream* a = NewStream();
  AddNotesAt(a, {0, 240});
  ASSERT_EQ(a->SetStart(Ticks(1920)), S_OK);
  a->SetName(std::string(300, 'n').c_str());
  a->SetShown(0);
  const Bytes body = kvtest::BodyOf(kvtest::SaveChunk(a));
  EXPECT_EQ(body[4 + 36 + 16 + 4], 255);

  CStream::ClearStoreLinks();
  CStream* loaded = NewStream();
  ASSERT_EQ(kvtest::LoadChunk(loaded, kvtest::ChunkOf(CStream::kClassId, body)), S_OK);
  EXPECT_EQ(std::string(loaded->GetName()), std::string(255, 'n'));
  EXPECT_EQ(loaded->GetShown(), 0);
  EXPECT_EQ(loaded->GetStart().GetUTicks(), Ticks(1920).GetUTicks());
  EXPECT_EQ(RelTicks(loaded), (std::vector<TIME>{0, 240}));
}

TEST_F(StreamPersistTest, StreamsOfOneClipShareOneClipObjectAfterLoading) {
  CStream* a = NewStream();
  AddNotesAt(a, {0});
  CStream* b = NewStream();
  AddNotesAt(b, {5});
  ASSERT_EQ(b->SetClip(a->GetClipPtr()), S_OK);
  const Bytes chunkA = kvtest::SaveChunk(a);
  const Bytes chunkB = kvtest::SaveChunk(b);
  GUID clipId{};
  a->GetClipId(&clipId);

  CStream::ClearStoreLinks();
  CSeq* target = CSeq::Create(nullptr);
  ASSERT_NE(target, nullptr);
  CTrack* t = CTrack::Create(target, 0, 0);
  CStream* la = CStream::Create(t, 1, CStream::kClipStream);
  CStream* lb = CStream::Create(t, 1, CStream::kClipStream);
  ASSERT_EQ(kvtest::LoadChunk(la, chunkA), S_OK);
  ASSERT_EQ(kvtest::LoadChunk(lb, chunkB), S_OK);
  EXPECT_EQ(la->GetClipPtr(), lb->GetClipPtr());
  IClip* entered = nullptr;
  ASSERT_TRUE(target->m_clips.Lookup(clipId, &entered));
  EXPECT_EQ(entered, la->GetClipPtr());
  CSeq::Destroy(target);
}

TEST_F(StreamPersistTest, ADamagedChunkFailsWithoutHalfLinkedStores) {
  CStream* a = NewStream();
  AddNotesAt(a, {0, 480, 960});
  CStream* b = NewStream();
  ASSERT_TRUE(b->LinkToStoreOf(a));
  const Bytes chunkA = kvtest::SaveChunk(a);
  const Bytes bodyB = kvtest::BodyOf(kvtest::SaveChunk(b));
  const Bytes bodyA = kvtest::BodyOf(chunkA);

  for (const Bytes* body : {&bodyA, &bodyB}) {
    for (std::size_t cut = 0; cut < body->size(); ++cut) {
      SCOPED_TRACE(cut);
      // Each round is a load of its own, as the sequence starts one.
      CStream::ClearStoreLinks();
      seq->m_clips.RemoveAll();
      CStream* first = NewStream();
      ASSERT_EQ(kvtest::LoadChunk(first, chunkA), S_OK);
      CStream* damaged = NewStream();
      const HRESULT hr = kvtest::LoadChunk(damaged, kvtest::ChunkOf(CStream::kClassId, Bytes(body->begin(), body->begin() + cut)));
      EXPECT_TRUE(FAILED(hr));
      // Whatever was read, the stream's store knows it as a sharer.
      EXPECT_TRUE(damaged->GetImp()->GetSharers().Contains(damaged));
      EXPECT_EQ(RelTicks(first), (std::vector<TIME>{0, 480, 960}));
      CStream::Destroy(damaged);
      CStream::Destroy(first);
    }
  }
}

TEST_F(StreamPersistTest, UnknownVersionIsRefusedBeforeAnythingIsRead) {
  CStream* a = NewStream();
  CPersistArchive archive(kvtest::StreamOf({}), TRUE, TRUE);
  EXPECT_EQ(a->Persist(MakePersistId(CStream::kClassId, 1), &archive), PERSIST_E_UNKNOWNVERSION);
  EXPECT_TRUE(kvtest::ContentOf(archive.GetStream()).empty());
}

TEST_F(StreamPersistTest, AVersionZeroTimeValueLeavesTheTimeUnchanged) {
  CStream* a = NewStream();
  ASSERT_EQ(a->SetStart(Ticks(960)), S_OK);
  Bytes body = kvtest::BodyOf(kvtest::SaveChunk(a));
  // The start's time-value record: version 0 and no value.
  Bytes patched(body.begin(), body.begin() + 4);
  kvtest::Put(patched, 0, 4);
  patched.insert(patched.end(), body.begin() + 16, body.end());

  CStream::ClearStoreLinks();
  CStream* loaded = NewStream();
  ASSERT_EQ(loaded->SetStart(Ticks(480)), S_OK);
  ASSERT_EQ(kvtest::LoadChunk(loaded, kvtest::ChunkOf(CStream::kClassId, patched)), S_OK);
  EXPECT_EQ(loaded->GetStart().GetUTicks(), Ticks(480).GetUTicks());
}

}  // namespace
