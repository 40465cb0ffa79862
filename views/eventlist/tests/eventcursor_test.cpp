#include "views/eventlist/eventcursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <tuple>
#include <vector>

#include "core/tests/stream_fixture.h"

namespace {

using kvtest::AudioClip;

class EventCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
  }
  void TearDown() override { CSeq::Destroy(seq); }

  CXTime Ticks(TIME t) const { return CXTime(seq->GetTimeServer(), t); }
  CTrack* Track(int index) {
    CTrack* track = CTrack::Create(seq, index, 0);
    EXPECT_NE(track, nullptr);
    shown.Add(index, track);
    return track;
  }
  // A clip starting at `start` whose window holds [start + offset, start + offset + length).
  CStream* Clip(CTrack* track, TIME start, TIME offset = 0, TIME length = 100000) {
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    EXPECT_NE(stream, nullptr);
    stream->SetStart(Ticks(start));
    stream->SetStartOffset(Ticks(offset));
    stream->SetLength(Ticks(length));
    return stream;
  }
  // Appends an event of the kind byte at a tick relative to the stream's start.
  static void Add(CStream* stream, int kind, TIME tick) {
    CEvent event(kind);
    event.SetXTime(tick);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event));
  }
  std::pair<CStream*, int> Current() const {
    CStream* stream = nullptr;
    int index = -1;
    cursor.GetCurrent(&stream, &index);
    return {stream, index};
  }

  CSeq* seq = nullptr;
  CDict<int, CTrack*> shown;
  CEventListCursor cursor{&shown};
};

TEST_F(EventCursorTest, EqualTicksGoLowTrackFirstForwardAndHighTrackFirstBackward) {
  CStream* one = Clip(Track(1), 0);
  CStream* two = Clip(Track(2), 0);
  Add(one, 0x90, 0);
  Add(one, 0x90, 480);
  Add(two, 0x91, 480);
  Add(two, 0x91, 960);
  cursor.Rebuild();
  ASSERT_EQ(cursor.GetTotal(), 4);

  const std::vector<std::pair<CStream*, int>> order{{one, 0}, {one, 1}, {two, 0}, {two, 1}};
  EXPECT_EQ(cursor.Seek(INT_MIN), 0);
  for (size_t r = 0; r < order.size(); ++r) {
    EXPECT_EQ(Current(), order[r]) << "forward row " << r;
    EXPECT_TRUE(cursor.Next());
  }
  EXPECT_FALSE(cursor.Next());
  for (size_t r = order.size(); r-- > 0;) {
    ASSERT_TRUE(cursor.Prev());
    EXPECT_EQ(Current(), order[r]) << "backward row " << r;
  }
  EXPECT_FALSE(cursor.Prev());

  // From the tie itself: a step on and back lands on the same event.
  EXPECT_EQ(cursor.Seek(480), 1);
  EXPECT_EQ(Current(), order[1]);
  ASSERT_TRUE(cursor.Next());
  ASSERT_TRUE(cursor.Prev());
  EXPECT_EQ(Current(), order[1]);
  // Backward from the later event the higher track comes first.
  cursor.Seek(960);
  ASSERT_TRUE(cursor.Prev());
  EXPECT_EQ(Current(), order[2]);
}

TEST_F(EventCursorTest, EventsOutsideTheClipWindowAreRowsOnlyWithShowOutside) {
  CStream* clip = Clip(Track(0), 960, 240, 480);
  Add(clip, 0x90, 0);    // before the window
  Add(clip, 0x90, 240);  // its first tick
  Add(clip, 0x90, 600);
  Add(clip, 0x90, 720);  // at the window's end: outside
  Add(clip, 0x90, 900);
  cursor.Rebuild();
  EXPECT_EQ(cursor.GetTotal(), 2);
  EXPECT_EQ(cursor.Seek(INT_MIN), 0);
  EXPECT_EQ(Current(), std::make_pair(clip, 1));
  cursor.Next();
  EXPECT_EQ(Current(), std::make_pair(clip, 2));
  cursor.Next();
  EXPECT_EQ(Current().first, nullptr);
  EXPECT_FALSE(cursor.Next());
  cursor.Prev();
  cursor.Prev();
  EXPECT_FALSE(cursor.Prev());
  EXPECT_EQ(Current(), std::make_pair(clip, 1));

  cursor.SetShowOutside(true);
  cursor.Rebuild();
  EXPECT_EQ(cursor.GetTotal(), 5);
  EXPECT_EQ(cursor.Seek(960), 0);
  EXPECT_EQ(Current(), std::make_pair(clip, 0));
}

TEST_F(EventCursorTest, SeekBoundsAndEmptyLists) {
  cursor.Rebuild();
  EXPECT_EQ(cursor.GetTotal(), 0);
  EXPECT_EQ(cursor.Seek(0), 0);
  CStream* stream = nullptr;
  int index = 0;
  EXPECT_FALSE(cursor.GetAtRow(0, &stream, &index));

  CStream* clip = Clip(Track(3), 0);
  cursor.Rebuild();
  EXPECT_EQ(cursor.GetStreamCount(), 1);
  EXPECT_EQ(cursor.GetTotal(), 0);
  EXPECT_FALSE(cursor.GetAtRow(0, &stream, &index));

  Add(clip, 0xB0, 10);
  Add(clip, 0xB0, 20);
  cursor.Rebuild();
  EXPECT_EQ(cursor.Seek(INT_MIN), 0);
  EXPECT_EQ(cursor.Seek(INT_MAX), 2);
  EXPECT_FALSE(cursor.GetCurrent(&stream, &index));
  EXPECT_EQ(cursor.Seek(15), 1);
  EXPECT_EQ(cursor.Seek(21), 2);
  EXPECT_FALSE(cursor.GetAtRow(2, &stream, &index));
  EXPECT_FALSE(cursor.GetAtRow(-1, &stream, &index));
}

TEST_F(EventCursorTest, HidingAKindHidesEveryChannelOfIt) {
  CStream* clip = Clip(Track(0), 0);
  Add(clip, 0x90, 0);
  Add(clip, 0x92, 10);
  Add(clip, 0xB3, 20);
  Add(clip, 0x9F, 30);
  Add(clip, CEvent::kText, 40);
  cursor.SetKindShown(0x90, false);
  EXPECT_FALSE(cursor.IsKindShown(0x90));
  cursor.Rebuild();
  EXPECT_EQ(cursor.GetTotal(), 2);
  CEvent event;
  EXPECT_EQ(cursor.GetEventAtRow(event, 0).GetKindByte(), 0xB3);
  EXPECT_EQ(cursor.GetEventAtRow(event, 1).GetKindByte(), CEvent::kText);
  cursor.ToggleKind(0x90);
  cursor.ToggleKind(0xB0);
  cursor.Rebuild();
  EXPECT_EQ(cursor.GetTotal(), 4);
}

TEST_F(EventCursorTest, NegativeTicksAreHiddenExceptAudio) {
  CStream* clip = Clip(Track(0), -960, 0, 100000);
  Add(clip, 0x90, 0);  // tick -960
  AudioClip audio(100);
  CEvent wave(audio);
  wave.SetXTime(480);  // tick -480
  ASSERT_TRUE(clip->InsertEventAt(1, &wave));
  Add(clip, 0x90, 1920);  // tick 960
  cursor.Rebuild();
  ASSERT_EQ(cursor.GetTotal(), 2);
  CEvent event;
  EXPECT_EQ(cursor.GetEventAtRow(event, 0).GetKind(), CEvent::kAudio);
  EXPECT_EQ(cursor.GetEventAtRow(event, 1).GetKind(), CEvent::kNote);
}

// Many streams with random kinds and times: every row reached by jumps in any order, by steps
// and by RowOf agrees with a plain sort of the passing events.
TEST_F(EventCursorTest, JumpsStepsAndRowOfAgreeWithAPlainMerge) {
  std::mt19937 random(131);
  const int kinds[] = {0x90, 0x93, 0xB0, 0xC0, CEvent::kText};
  std::vector<CStream*> streams;
  for (int t = 0; t < 3; ++t) {
    CTrack* track = Track(t * 2);
    for (int s = 0; s < 2; ++s) {
      CStream* clip = Clip(track, 100 * s, 50, 4000);
      TIME tick = 0;
      for (int i = 0; i < 300; ++i) {
        tick += static_cast<TIME>(random() % 30);
        Add(clip, kinds[random() % 5], tick);
      }
      streams.push_back(clip);
    }
  }
  cursor.SetKindShown(0xB0, false);
  cursor.Rebuild();

  // The reference: (tick, position, index) of every passing event.
  std::vector<std::tuple<TIME, int, int>> rows;
  for (size_t p = 0; p < streams.size(); ++p) {
    CStream* clip = streams[p];
    const LONGLONG lo = CXTime(clip->GetOffsetStart()).GetUTicks();
    const LONGLONG hi = CXTime(clip->GetEnd()).GetUTicks();
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      LONGLONG at = 0;
      const CEvent* event = clip->GetEventAtUTicks(i, &at);
      if (event->GetKind() == 0xB0 || at < lo || at >= hi) continue;
      rows.emplace_back(UTicksToTicks(at), static_cast<int>(p), i);
    }
  }
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(cursor.GetTotal(), static_cast<int>(rows.size()));
  ASSERT_GT(rows.size(), 500u);

  auto expect = [&](int r) {
    CStream* stream = nullptr;
    int index = -1;
    ASSERT_TRUE(cursor.GetAtRow(r, &stream, &index)) << r;
    EXPECT_EQ(stream, streams[static_cast<size_t>(std::get<1>(rows[r]))]) << r;
    EXPECT_EQ(index, std::get<2>(rows[r])) << r;
  };
  std::vector<int> order(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) order[r] = static_cast<int>(r);
  std::shuffle(order.begin(), order.end(), random);
  for (int r : order) expect(r);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) expect(r);
  for (int r = static_cast<int>(rows.size()); r-- > 0;) expect(r);
  for (size_t k = 0; k < rows.size(); k += 37) {
    const auto& [tick, p, i] = rows[k];
    EXPECT_EQ(cursor.RowOf(streams[static_cast<size_t>(p)], i), static_cast<int>(k));
    EXPECT_EQ(cursor.Seek(tick), static_cast<int>(std::lower_bound(rows.begin(), rows.end(),
                                                                   std::make_tuple(tick, -1, -1)) -
                                                  rows.begin()));
  }
  EXPECT_EQ(cursor.Move(2, 1), static_cast<int>(rows.size()) - 1);
  EXPECT_EQ(cursor.Move(1, -5), static_cast<int>(rows.size()) - 6);
  EXPECT_EQ(cursor.Move(0, static_cast<int>(rows.size()) + 10), static_cast<int>(rows.size()));
}

}  // namespace
