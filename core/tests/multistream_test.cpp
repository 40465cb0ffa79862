// Walking the events of several streams in time order, and the patch in effect at a tick.
#include "core/multistream.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/tests/stream_fixture.h"

namespace {

using kvtest::ModelTest;

class MultiStreamTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    first = NewStream();
    second = NewStream();
    AddNotesAt(first, {0, 10});
    AddNotesAt(second, {5, 10});
  }
  // (stream, index) of every event from the start, stepping with Next.
  std::vector<std::pair<CStream*, int>> Walk(CMultiStreamIter& it) {
    std::vector<std::pair<CStream*, int>> out;
    it.Move(0, 0);
    CStream* s = nullptr;
    int i = 0;
    while (it.GetCurrent(&s, &i)) {
      out.emplace_back(s, i);
      it.Next();
    }
    return out;
  }

  CStream* first = nullptr;
  CStream* second = nullptr;
};

TEST_F(MultiStreamTest, MergesInTimeOrderWithTheEarlierStreamFirstOnTies) {
  CMultiStreamIter it(&seq->m_tracks);
  it.Restart(0);
  EXPECT_EQ(it.GetTotal(), 4);
  EXPECT_EQ(it.GetStreamCount(), 2);
  const std::vector<std::pair<CStream*, int>> expected = {{first, 0}, {second, 0}, {first, 1}, {second, 1}};
  EXPECT_EQ(Walk(it), expected);
  // Backwards gives the same order reversed.
  std::vector<std::pair<CStream*, int>> back;
  it.Move(2, 0);
  while (it.Prev()) {
    CStream* s = nullptr;
    int i = 0;
    ASSERT_TRUE(it.GetCurrent(&s, &i));
    back.emplace_back(s, i);
  }
  const std::vector<std::pair<CStream*, int>> reversed(expected.rbegin(), expected.rend());
  EXPECT_EQ(back, reversed);
}

TEST_F(MultiStreamTest, SeeksAndMovesLikeAFile) {
  CMultiStreamIter it(&seq->m_tracks);
  it.Rebuild();
  EXPECT_EQ(it.SeekTime(6), 2);
  TIME tick = 0;
  ASSERT_TRUE(it.GetEventTime(3, &tick));
  EXPECT_EQ(tick, 10);
  EXPECT_EQ(it.Move(2, 1), 3) << "one back from the end is the last event";
  EXPECT_EQ(it.Move(0, 0), 0);
  EXPECT_EQ(it.Move(1, 2), 2);
  EXPECT_EQ(it.Move(1, -5), 0) << "stepping stops at the start";
  EXPECT_EQ(it.Move(7, 3), 0) << "an unknown origin changes nothing";
  EXPECT_EQ(it.SeekAfterTime(5), 2);
  EXPECT_EQ(it.SeekAfterTime(10), 4);
  EXPECT_EQ(it.SeekTime(11), 4);
  EXPECT_EQ(it.GetCurrent(nullptr, nullptr), 0);
  EXPECT_EQ(it.Next(), 0);
  CEvent event;
  ASSERT_TRUE(it.GetEvent(&event, 1));
  EXPECT_EQ(event.GetTime(), 5);
}

TEST_F(MultiStreamTest, PatchChaseFindsTheLastPatchChangeAtOrBeforeTheTick) {
  CTrack* other = CTrack::Create(seq, 1, 0);
  ASSERT_NE(other, nullptr);
  CDict<int, CTrack*> tracks;
  tracks.Add(1, other);
  CMultiStreamIter it(&tracks);
  it.Restart(0);
  CPatchChase empty;
  empty.Chase(2, 7, &it, 100);
  EXPECT_EQ(empty.GetBank(), 2);
  EXPECT_EQ(empty.GetPatch(), 7);

  CStream* s = NewStream(other);
  AddNotesAt(s, {100, 3000});
  CEvent patch(CEvent::kPatch | 3);
  patch.SetDataWord2(131);
  patch.SetDataByte(0, 42);
  patch.SetXTime(1500);
  ASSERT_TRUE(s->InsertEventAt(1, &patch));
  it.Restart(0);
  CPatchChase chase;
  chase.Chase(2, 7, &it, 1000);
  EXPECT_EQ(chase.GetBank(), 2);
  EXPECT_EQ(chase.GetPatch(), 7);
  chase.Chase(2, 7, &it, 2000);
  EXPECT_EQ(chase.GetBank(), 131);
  EXPECT_EQ(chase.GetPatch(), 42);
  chase.Chase(2, 7, &it, 2500);
  EXPECT_EQ(chase.GetPatch(), 42) << "a patch found earlier stands";
  chase.Chase(2, 7, &it, 500);
  EXPECT_EQ(chase.GetPatch(), 7) << "going back searches from the start again";
}

}  // namespace
