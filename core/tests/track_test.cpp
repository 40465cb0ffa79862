// Tracks: creation and re-keying in the sequence's dictionary, the port rule, the counts kept
// through the strip, moving between sequences, and the operations over the stream list.
#include <gtest/gtest.h>

#include "audio/base/audchannels.h"
#include "core/event.h"
#include "core/layouts.h"
#include "core/metermap.h"
#include "core/tests/stream_fixture.h"

namespace {

using kvtest::kTick;

class TrackTest : public kvtest::ModelTest {
 protected:
  // A stream whose container starts at the tick with the length in ticks.
  CStream* StreamAt(TIME start, TIME length, CTrack* on = nullptr) {
    CStream* stream = NewStream(on);
    stream->SetLength(Ticks(length));
    stream->SetStart(Ticks(start));
    return stream;
  }
  // Appends controller events (number, channel) at relative ticks.
  static void AddControllers(CStream* stream, int number, int channel, std::initializer_list<TIME> ticks) {
    for (TIME t : ticks) {
      CEvent event(CEvent::kController | channel);
      event.SetCtrlNum(number);
      event.SetXTime(t);
      ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event));
    }
  }
};

TEST_F(TrackTest, CreationRefusesBadAndUsedIndexesAndGivesTheDefaults) {
  EXPECT_EQ(CTrack::Create(seq, -1, 0), nullptr);
  EXPECT_EQ(CTrack::Create(nullptr, 3, 0), nullptr);
  EXPECT_EQ(CTrack::Create(seq, 0, 5), nullptr);
  EXPECT_EQ(seq->GetTrack(0), track);
  EXPECT_EQ(track->GetPort(), 0);

  EXPECT_NE(track->GetTabLayout(), nullptr);
  EXPECT_EQ(track->GetPercLayout(), nullptr);
  EXPECT_EQ(track->m_nStaffClef, -127);
  EXPECT_EQ(track->m_nStaffSplitKey, 0);
  EXPECT_NE(track->GetConnections(), nullptr);
  EXPECT_EQ(track->GetCachedEventCount(), -1);
  EXPECT_EQ(track->GetEventCount(), 0);
  EXPECT_EQ(track->GetCachedEventCount(), 0);
  CXTime low;
  CXTime high;
  EXPECT_EQ(track->GetLowTime(&low)->GetUTicks(), 0);
  EXPECT_EQ(track->GetHighTime(&high)->GetUTicks(), 0);
  EXPECT_EQ(track->SetOrphan(TRUE), E_NOTIMPL);
}

TEST_F(TrackTest, SetIdKeepsTheDictionaryAndTheHiddenIndex) {
  CTrack* other = CTrack::Create(seq, 4, 0);
  ASSERT_NE(other, nullptr);
  struct Case {
    int index;
    HRESULT expected;
  } cases[] = {{0, S_FALSE}, {-1, E_FAIL}, {4, E_FAIL}, {2047, S_OK}, {9, S_OK}};
  for (const Case& c : cases) {
    const int before = track->GetId();
    EXPECT_EQ(track->SetId(c.index), c.expected) << c.index;
    const int now = c.expected == S_OK ? c.index : before;
    EXPECT_EQ(track->GetId(), now);
    EXPECT_EQ(seq->GetTrack(now), track);
  }
  EXPECT_EQ(seq->GetTrack(0), nullptr);
  EXPECT_EQ(seq->GetTrack(4), other);

  // Only index 2047 takes the hidden flag, and the hidden track stays there.
  EXPECT_EQ(other->SetHidden(1), 0);
  ASSERT_EQ(track->SetId(2047), S_OK);
  ASSERT_EQ(track->SetHidden(1), 1);
  EXPECT_EQ(track->SetId(5), E_FAIL);
  EXPECT_EQ(track->SetId(2047), S_FALSE);
  EXPECT_EQ(track->GetId(), 2047);
}

TEST_F(TrackTest, SetIdMovesTheMidiEffectInsert) {
  ASSERT_TRUE(seq->GetMidiFxInsert(0, nullptr, nullptr, TRUE));
  ASSERT_EQ(track->SetId(7), S_OK);
  EXPECT_FALSE(seq->GetMidiFxInsert(0, nullptr, nullptr, FALSE));
  EXPECT_TRUE(seq->GetMidiFxInsert(7, nullptr, nullptr, FALSE));
}

TEST_F(TrackTest, PortChangesKindOnlyWithoutStreams) {
  track->SetPort(-1);
  EXPECT_EQ(track->IsAudio(), 1);
  track->SetPort(0);
  EXPECT_EQ(track->IsAudio(), 0);

  StreamAt(0, 960);
  track->SetPort(-2);
  EXPECT_EQ(track->GetPort(), 0);
  track->SetPort(3);
  EXPECT_EQ(track->GetPort(), 3);

  CTrack* audio = CTrack::Create(seq, 1, -1);
  StreamAt(0, 960, audio);
  audio->SetPort(0);
  EXPECT_EQ(audio->GetPort(), -1);
  audio->SetPort(-3);
  EXPECT_EQ(audio->GetPort(), -3);

  // The hidden track is never an audio track and keeps its port.
  CTrack* hidden = CTrack::Create(seq, 2047, 0);
  ASSERT_EQ(hidden->SetHidden(1), 1);
  hidden->SetPort(-1);
  EXPECT_EQ(hidden->GetPort(), 0);
  EXPECT_EQ(hidden->IsAudio(), 0);
}

TEST_F(TrackTest, StripSettingsThroughTheTrack) {
  struct FourInputs final : kv::audio::IAudChannelServices {
    int GetInputCount() override { return 4; }
  } channels;
  kv::audio::SetAudChannelServices(&channels);
  CXStrip& strip = track->GetStrip();

  strip.SetKeyOffset(12);
  strip.SetKeyOffset(128);
  EXPECT_EQ(strip.GetKeyOffset(), 12);

  track->ChangeMuteFlags(CXStrip::kMuteUser, 0);
  track->ChangeMuteFlags(CXStrip::kMuteUser, CXStrip::kMuteUser);
  BYTE flags = 0xFF;
  EXPECT_EQ(*track->GetMuteFlags(&flags) & CXStrip::kMuteUser, 0);
  EXPECT_EQ(seq->GetMutedCount(), 0);

  strip.ChangeInputFlags(1, 1);
  EXPECT_EQ(strip.GetInputFlags() & 1u, 1u);
  strip.SetInput(5);
  EXPECT_EQ(strip.GetInput(), 1);
  for (double trim : {-0.5, 1.5}) {
    strip.SetTrim(trim);
    EXPECT_GE(strip.GetTrim(), 0.0);
    EXPECT_LE(strip.GetTrim(), 1.0);
  }
  kv::audio::SetAudChannelServices(nullptr);
}

TEST_F(TrackTest, CountsNeverDriftAndDestroyLowersThem) {
  CXStrip& strip = track->GetStrip();
  strip.SetSolo(1);
  strip.SetSolo(2);
  EXPECT_EQ(seq->GetSoloCount(), 1);
  EXPECT_TRUE(seq->HasSoloTracks());
  strip.SetArm(1);
  track->SetMute(1);
  track->SetMute(1);
  EXPECT_EQ(seq->GetArmedCount(), 1);
  EXPECT_EQ(seq->GetMutedCount(), 1);

  CTrack::Destroy(track);
  track = nullptr;
  EXPECT_EQ(seq->GetSoloCount(), 0);
  EXPECT_EQ(seq->GetArmedCount(), 0);
  EXPECT_EQ(seq->GetMutedCount(), 0);
  EXPECT_EQ(seq->m_tracks.GetCount(), 0);
}

TEST_F(TrackTest, MoveToSequenceCarriesTheCountsAndTheStreams) {
  CSeq* other = seq->New();
  ASSERT_NE(other, nullptr);
  StreamAt(0, 960);
  track->GetStrip().SetSolo(1);
  track->SetMute(1);
  ASSERT_TRUE(seq->GetMidiFxInsert(0, nullptr, nullptr, TRUE));

  ASSERT_EQ(track->MoveToSequence(other), 1);
  EXPECT_EQ(seq->GetSoloCount(), 0);
  EXPECT_EQ(seq->GetMutedCount(), 0);
  EXPECT_EQ(other->GetSoloCount(), 1);
  EXPECT_EQ(other->GetMutedCount(), 1);
  EXPECT_EQ(seq->GetTrack(0), nullptr);
  EXPECT_EQ(other->GetTrack(0), track);
  EXPECT_EQ(track->GetSeq(), other);
  EXPECT_FALSE(seq->GetMidiFxInsert(0, nullptr, nullptr, FALSE));

  // Back is refused while the index is taken there.
  CTrack::Create(seq, 0, 0);
  EXPECT_EQ(track->MoveToSequence(seq), 0);
  EXPECT_EQ(other->GetTrack(0), track);
  CSeq::Destroy(other);
}

TEST_F(TrackTest, SetTabLayoutKeepsTheCurrentOne) {
  CTabLayout* layout = track->GetTabLayout();
  track->SetTabLayout(layout);
  EXPECT_EQ(track->GetTabLayout(), layout);
  CTabLayout* copy = layout->Clone();  // still alive: cloning reads it
  EXPECT_NE(copy, nullptr);
  CTabLayout::Destroy(copy);
  track->SetTabLayout(nullptr);
  EXPECT_EQ(track->GetTabLayout(), nullptr);
}

// ---- stream list ----

TEST_F(TrackTest, SortStreamsByStartWithTheLongerFirst) {
  CStream* late = StreamAt(1920, 100);
  CStream* shortOne = StreamAt(0, 100);
  CStream* longOne = StreamAt(0, 500);
  track->SortStreams();
  KVArray<CStream*>* streams = track->GetStreams();
  EXPECT_EQ(streams->GetItem(0), longOne);
  EXPECT_EQ(streams->GetItem(1), shortOne);
  EXPECT_EQ(streams->GetItem(2), late);
  EXPECT_EQ(track->Sort(), 1);
}

TEST_F(TrackTest, StreamsAtIncludeTheStartAndExcludeTheEnd) {
  CStream* first = StreamAt(0, 960);
  CStream* second = StreamAt(480, 960);
  KVArray<CStream*> found(16, 0, TRUE);
  struct Case {
    TIME tick;
    std::vector<CStream*> expected;
  } cases[] = {{0, {first}}, {480, {first, second}}, {960, {second}}, {1440, {}}};
  for (const Case& c : cases) {
    const LONGLONG t = c.tick * kTick;
    EXPECT_EQ(track->GetStreamsAt(&t, &found, 1, -1), c.expected.empty() ? 0 : 1) << c.tick;
    ASSERT_EQ(found.GetCount(), static_cast<int>(c.expected.size())) << c.tick;
    for (int i = 0; i < found.GetCount(); ++i) EXPECT_EQ(found.GetItem(i), c.expected[i]);
  }
  const LONGLONG zero = 0;
  EXPECT_EQ(track->GetStreamsAt(&zero, nullptr, 1, -1), 0);
}

TEST_F(TrackTest, FindStreamAtPrefersTheNearestWithinAMeasure) {
  // 4/4: a measure is 3840 ticks.
  CStream* before = StreamAt(0, 960);
  CStream* after = StreamAt(2000, 960);
  AddNotesAt(before, {0});
  AddNotesAt(after, {0});
  struct Case {
    TIME tick;
    int content;
    CStream* expected;
  } cases[] = {
      {100, -1, before},  // inside
      {1200, -1, before},  // 240 after the end, 800 before the start
      {1800, -1, after},   // 840 after the end, 200 before the start
      {1480, -1, before},  // equal distances: the earlier in the list
      {100, 1, nullptr},   // inside a MIDI clip, nearest is MIDI too
      {9000, -1, nullptr},  // more than a measure away from both
  };
  for (const Case& c : cases) {
    const LONGLONG t = c.tick * kTick;
    EXPECT_EQ(track->FindStreamAt(&t, c.content), c.expected) << c.tick;
  }
}

TEST_F(TrackTest, EndAndLastTick) {
  TIME tick = -1;
  EXPECT_EQ(*track->GetLastTick(&tick, 0), 0);
  CStream* stream = StreamAt(960, 3840);
  AddNotesAt(stream, {0, 480});
  EXPECT_EQ(*track->GetLastTick(&tick, 0), 1440);
  CXTime end;
  EXPECT_EQ(track->GetEndTime(&end, 1)->GetTIME(), 960 + 3840);
}

TEST_F(TrackTest, LinkedStreamsAndConnectionLookup) {
  CStream* stream = StreamAt(0, 960);
  GUID id{};
  stream->GetClipId(&id);
  KVArray<CStream*> out(16, 0, TRUE);
  EXPECT_EQ(track->GetLinkedStreams(&id, &out), 1);
  EXPECT_EQ(out.GetItem(0), stream);
  const GUID unknown{1, 2, 3, {4}};
  EXPECT_EQ(track->GetLinkedStreams(&unknown, &out), 0);
  EXPECT_EQ(out.GetCount(), 0);
  EXPECT_EQ(track->FindStreamByConnection(nullptr), nullptr);
}

TEST_F(TrackTest, ExtractEventsMovesControllersAndUnlinksSharedClips) {
  CStream* stream = StreamAt(0, 3840);
  AddControllers(stream, 7, 0, {0, 100});
  AddControllers(stream, 10, 0, {200});
  AddControllers(stream, 7, 3, {300});
  AddControllers(stream, 7, 0, {2000});  // outside the range
  // A linked clip on another track shares the store.
  CTrack* other = CTrack::Create(seq, 1, 0);
  CStream* linked = stream->Duplicate(other, 1, 1, nullptr);
  ASSERT_NE(linked, nullptr);
  ASSERT_EQ(linked->GetImp(), stream->GetImp());

  CStream* moved = track->ExtractEvents(CEvent::kController, 7, -1, Ticks(0), Ticks(1000));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->GetEventCount(), 3);
  EXPECT_EQ(stream->GetEventCount(), 2);
  EXPECT_NE(linked->GetImp(), stream->GetImp());
  EXPECT_EQ(linked->GetEventCount(), 5);
  for (int i = 0; i < moved->GetEventCount(); ++i) EXPECT_EQ(moved->GetChildAt(i)->GetCtrlNum(), 7);

  // With a channel only that channel's events move (here out of the stream made above).
  CStream* channel3 = track->ExtractEvents(CEvent::kController, 7, 3, Ticks(0), Ticks(4000));
  EXPECT_EQ(channel3->GetEventCount(), 1);
  EXPECT_EQ(moved->GetEventCount(), 2);
  EXPECT_EQ(stream->GetEventCount(), 2);
}

TEST_F(TrackTest, ExtractedEventsKeepTheirStoredOrderAtOneTime) {
  CStream* first = StreamAt(0, 3840);
  CStream* second = StreamAt(0, 3840);
  for (auto [stream, value] : {std::pair{first, 10}, std::pair{first, 20}, std::pair{second, 30}, std::pair{first, 40}}) {
    CEvent event(CEvent::kController);
    event.SetCtrlNum(7);
    event.SetCtrlVal(value);
    event.SetXTime(480);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event));
  }
  CStream* moved = track->ExtractEvents(CEvent::kController, 7, -1, Ticks(0), Ticks(1000));
  ASSERT_NE(moved, nullptr);
  std::vector<int> values;
  for (int i = 0; i < moved->GetEventCount(); ++i) values.push_back(moved->GetChildAt(i)->GetCtrlVal());
  EXPECT_EQ(values, (std::vector<int>{10, 20, 40, 30}));
}

}  // namespace
