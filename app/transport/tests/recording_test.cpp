#include "app/transport/recording.h"

#include <gtest/gtest.h>

#include "app/document/tests/server_doc.h"
#include "app/transport/recordtakes.h"
#include "app/transport/tests/transport_fake.h"
#include "app/undo/snapshot.h"
#include "core/event.h"

namespace {

using kvtest::TransportFixture;

class RecordingTest : public TransportFixture {
 protected:
  void SetUp() override {
    TransportFixture::SetUp();
    kv::undo::InstallSnapshotMaker();
  }
  void TearDown() override {
    TransportFixture::TearDown();
    CDuperSwapper::InstallMaker(nullptr);
  }
  // A MIDI track listening on the channel bits, armed.
  CTrack* Armed(int index, DWORD mask) {
    CTrack* track = AddTrack(index, 0);
    track->GetStrip().ChangeInputFlags(mask, 0);
    track->GetStrip().SetArm(1);
    return track;
  }
  static void Add(CStream* stream, int kind, TIME tick) {
    CEvent event(kind);
    event.SetXTime(tick);
    stream->AddEvent(&event);
  }
  static void AddSysx(CStream* stream, TIME tick) {
    const BYTE bytes[] = {0xF0, 0x7E, 0xF7};
    CEvent event(CEvent::kSysxData, bytes, 3);
    event.SetXTime(tick);
    stream->AddEvent(&event);
  }
  // The events of every stream of the track, as kind bytes.
  std::vector<int> Kinds(int index) {
    std::vector<int> kinds;
    KVArray<CStream*>* streams = seq->GetTrack(index)->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      for (int i = 0; i < streams->GetItem(s)->GetEventCount(); ++i) {
        LONGLONG at = 0;
        kinds.push_back(streams->GetItem(s)->GetEventAtUTicks(i, &at)->GetKindByte());
      }
    }
    return kinds;
  }
  int Streams(int index) { return seq->GetTrack(index)->GetStreams()->GetCount(); }
  // The automation server with a container handle for each track, as the mixer strips make them.
  void AttachAutomation() {
    kvtest::ServerAudDocument* audio = kvtest::AttachServer(seq);
    GUID kind = CONTAINER_TRACK;
    for (int index = 0; index < 10; ++index) {
      INT handle = 0;
      ASSERT_EQ(audio->raw->CreateContainerHandle(&kind, index, &handle), S_OK);
    }
  }
  static bool ReplaceMuted(CTrack* track) { return (track->GetStrip().GetMuteFlags() & 8) != 0; }
  // A pass from a stopped transport that the transport ends by itself.
  void RecordPass(const std::function<void()>& whileRecording) {
    StartRecordingPass();
    ASSERT_TRUE(g_bRecording);
    ASSERT_TRUE(g_bPlaying);
    whileRecording();
    fake.pollResults = {1};
    OnTransportIdle(0);
    ASSERT_FALSE(g_bPlaying);
    ASSERT_FALSE(g_bRecording);
  }
};

TEST_F(RecordingTest, MidiIsSplitOverTheTargetsByChannel) {
  Armed(1, 0x1);
  Armed(2, 0x2);
  RecordPass([&] {
    CStream* take = fake.Record(seq, 1, 0);
    Add(take, 0x91, 10);
    AddSysx(take, 20);
  });
  // Channel 2 only where bit 1 listens; the SysEx where the lowest channel listens.
  EXPECT_EQ(Kinds(1), std::vector<int>{CEvent::kSysxData});
  EXPECT_EQ(Kinds(2), std::vector<int>{0x91});
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Aufnehmen");
  // One undo takes the whole recording back.
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_TRUE(Kinds(1).empty());
  EXPECT_TRUE(Kinds(2).empty());
}

TEST_F(RecordingTest, AnOmniTargetTakesEveryEvent) {
  Armed(1, 0x80000000u);
  Armed(2, 0x4);
  RecordPass([&] {
    CStream* take = fake.Record(seq, 1, 0);
    Add(take, 0x90, 10);
    Add(take, 0xB2, 11);
    AddSysx(take, 20);
  });
  EXPECT_EQ(Kinds(1), (std::vector<int>{0x90, 0xB2, CEvent::kSysxData}));
  EXPECT_EQ(Kinds(2), std::vector<int>{0xB2});
}

// Each target's take shows what it received: its window runs from its first event to the end of
// the pass it came from, so that it is drawn and saved with its events.
TEST_F(RecordingTest, EachTakeShowsTheEventsItReceived) {
  struct Played {
    int kind;
    TIME tick;
    int duration;
  };
  struct Case {
    const char* name;
    std::vector<DWORD> masks;  // of tracks 1, 2, ...
    std::vector<Played> played;
    TIME passEnd;
    // Per target, its take's window in ticks; {0, 0} for no take.
    std::vector<std::pair<TIME, TIME>> windows;
  };
  const Case cases[] = {
      {"omni", {0x80000000u}, {{0x90, 960, 240}, {0xB0, 1100, 0}, {0xE0, 2800, 0}}, 2801, {{960, 2801}}},
      {"by channel", {0x1, 0x2}, {{0x90, 960, 240}, {0x91, 1500, 480}, {0xB0, 2000, 0}}, 2001,
       {{960, 2001}, {1500, 2001}}},
      {"a note last", {0x1}, {{0xB0, 500, 0}, {0x90, 960, 1000}}, 1961, {{500, 1961}}},
      {"nothing heard", {0x1, 0x4}, {{0x90, 100, 10}}, 111, {{100, 111}, {0, 0}}},
  };
  // Each case on tracks of its own; those of the cases before are disarmed.
  int first = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t t = 0; t < c.masks.size(); ++t) Armed(first + static_cast<int>(t), c.masks[t]);
    RecordPass([&] {
      CStream* pass = fake.Record(seq, first, 0);
      for (const Played& p : c.played) {
        CEvent event(p.kind);
        event.SetXTime(p.tick);
        if (p.duration > 0) event.SetDuration(p.duration);
        pass->AddEvent(&event);
      }
      // The recorder's window reaches one tick past what it heard.
      pass->SetLength(CXTime(pass->GetTimeConverter(), TIME{c.passEnd - c.played.front().tick}));
    });
    for (std::size_t t = 0; t < c.masks.size(); ++t) {
      KVArray<CStream*>* streams = seq->GetTrack(first + static_cast<int>(t))->GetStreams();
      if (c.windows[t].second == 0) {
        EXPECT_EQ(streams->GetCount(), 0);
        continue;
      }
      ASSERT_EQ(streams->GetCount(), 1) << t;
      CStream* take = streams->GetItem(0);
      CXTime start, end;
      take->GetTimeRange(&start, &end, 1);
      EXPECT_EQ(std::make_pair(start.GetTIME(), end.GetTIME()), c.windows[t]) << t;
      for (int i = 0; i < take->GetEventCount(); ++i) {
        TIME at = 0;
        const CEvent* event = take->GetEventAtTicks(i, &at);
        EXPECT_TRUE(take->ContainsTime(CXTime(take->GetTimeConverter(), at))) << t << " " << i;
        EXPECT_LE(at + (event->GetKind() == CEvent::kNote ? event->GetDuration() : 0), end.GetTIME()) << t << " " << i;
      }
    }
    for (std::size_t t = 0; t < c.masks.size(); ++t) seq->GetTrack(first + static_cast<int>(t))->GetStrip().SetArm(0);
    first += static_cast<int>(c.masks.size());
  }
}

TEST_F(RecordingTest, ReplaceWithTakesInOneTrackKeepsOnlyTheLastPass) {
  Armed(1, 0x80000000u);
  seq->m_bRecordReplace = 1;
  TakeCounter(doc.get()) = 2;
  RecordPass([&] {
    for (int pass = 0; pass < 3; ++pass) Add(fake.Record(seq, 1, pass), 0x90, 100 * (pass + 1));
  });
  ASSERT_EQ(Streams(1), 1);
  CStream* kept = seq->GetTrack(1)->GetStreams()->GetItem(0);
  EXPECT_EQ(kept->GetRecordPass(), 2);
  EXPECT_STREQ(kept->GetName(), "Aufnahme 3, Take 3");
  EXPECT_FALSE(ReplaceMuted(seq->GetTrack(1)));
}

TEST_F(RecordingTest, TakeNamesCountRecordingsAndPasses) {
  Armed(1, 0x80000000u);
  seq->m_bTakesInOwnTracks = 0;
  TakeCounter(doc.get()) = 2;
  RecordPass([&] {
    Add(fake.Record(seq, 1, 0), 0x90, 10);
    Add(fake.Record(seq, 1, 1), 0x90, 20);
  });
  std::set<std::string> names;
  for (int s = 0; s < Streams(1); ++s) names.insert(seq->GetTrack(1)->GetStreams()->GetItem(s)->GetName());
  EXPECT_EQ(names, (std::set<std::string>{"Aufnahme 3, Take 1", "Aufnahme 3, Take 2"}));
}

TEST_F(RecordingTest, LoopPassesInOwnTracksInsertTracksBelowAndUndoAsOne) {
  AttachAutomation();
  AddTrack(3, 0);
  Armed(4, 0x80000000u);
  AddTrack(5, 0)->SetName("after");
  seq->m_bTakesInOwnTracks = 1;
  RecordPass([&] {
    for (int pass = 0; pass < 3; ++pass) Add(fake.Record(seq, 4, pass), 0x90, 10 * (pass + 1));
  });
  // Two tracks at 5 and 6, the old track 5 now 7.
  ASSERT_NE(seq->GetTrack(6), nullptr);
  ASSERT_NE(seq->GetTrack(7), nullptr);
  EXPECT_STREQ(seq->GetTrack(7)->GetName(), "after");
  for (int index : {4, 5, 6}) EXPECT_EQ(Streams(index), 1) << index;
  EXPECT_EQ(seq->GetTrack(5)->GetStreams()->GetItem(0)->GetRecordPass(), 1);
  EXPECT_EQ(seq->GetTrack(6)->GetStreams()->GetItem(0)->GetRecordPass(), 2);
  EXPECT_EQ(seq->GetTrack(4)->GetStrip().GetArm(), 0);
  EXPECT_EQ(seq->GetTrack(6)->GetStrip().GetArm(), 1);
  EXPECT_FALSE(ReplaceMuted(seq->GetTrack(6)));
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(seq->GetTrack(6), nullptr);
  EXPECT_STREQ(seq->GetTrack(5)->GetName(), "after");
  EXPECT_EQ(Streams(4), 0);
  EXPECT_EQ(seq->GetTrack(4)->GetStrip().GetArm(), 1);
}

TEST_F(RecordingTest, InsertedTakeTracksMuteTheSourceAndArmTheLast) {
  AttachAutomation();
  Armed(4, 0x80000000u);
  CCmdInsertRecTracks insert(doc.get(), 4, 2);
  ASSERT_TRUE(insert.Apply(2));
  EXPECT_TRUE(ReplaceMuted(seq->GetTrack(4)));
  EXPECT_EQ(seq->GetTrack(4)->GetStrip().GetArm(), 0);
  EXPECT_EQ(seq->GetTrack(5)->GetStrip().GetArm(), 0);
  EXPECT_EQ(seq->GetTrack(6)->GetStrip().GetArm(), 1);
  EXPECT_FALSE(ReplaceMuted(seq->GetTrack(6)));
  ASSERT_TRUE(insert.Undo());
  EXPECT_EQ(seq->GetTrack(5), nullptr);
  EXPECT_FALSE(ReplaceMuted(seq->GetTrack(4)));
  EXPECT_EQ(seq->GetTrack(4)->GetStrip().GetArm(), 1);
  // Without an automation document nothing is inserted.
  CKorvantaDoc plain;
  CCmdInsertRecTracks refused(&plain, 0, 1);
  EXPECT_FALSE(refused.Apply(1));
}

TEST_F(RecordingTest, MidiReplaceWipesTheOldMaterialUnderTheRecordedRange) {
  CTrack* track = Armed(1, 0x80000000u);
  CStream* old = CStream::Create(track, 0, CStream::kClipStream);
  for (TIME tick : {100, 500, 900}) Add(old, 0x90, tick);
  seq->m_bRecordReplace = 1;
  seq->SetNow(400);
  fake.startAt = 400;
  RecordPass([&] {
    EXPECT_TRUE(ReplaceMuted(track));
    ASSERT_EQ(ReplacedRanges(doc.get()).size(), 1u);
    EXPECT_EQ(ReplacedRanges(doc.get())[0].end, kOpenRangeEnd);
    Add(fake.Record(seq, 1, 0), 0x90, 450);
    seq->SetNow(600);
  });
  EXPECT_TRUE(ReplacedRanges(doc.get()).empty());
  EXPECT_FALSE(ReplaceMuted(track));
  // 500 lay in [400, 600): gone; the recording added 450.
  std::vector<TIME> ticks;
  for (int s = 0; s < Streams(1); ++s) {
    CStream* stream = track->GetStreams()->GetItem(s);
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      TIME at = 0;
      stream->GetEventAtTicks(i, &at);
      ticks.push_back(at);
    }
  }
  std::sort(ticks.begin(), ticks.end());
  EXPECT_EQ(ticks, (std::vector<TIME>{100, 450, 900}));
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Kinds(1).size(), 3u);
}

TEST_F(RecordingTest, AutoPunchFromAStoppedTransportWipesThePunchRangeInOneStep) {
  CTrack* track = Armed(1, 0x80000000u);
  CStream* old = CStream::Create(track, 0, CStream::kClipStream);
  for (TIME tick : {100, 500, 900}) Add(old, 0x90, tick);
  seq->m_bAutoPunch = 1;
  seq->SetPunchIn(TIME{400} << 16);
  seq->SetPunchOut(TIME{800} << 16);
  StartRecordingPass();
  ASSERT_TRUE(g_bRecording);
  EXPECT_TRUE(fake.punch);
  EXPECT_EQ(fake.punchIn, 400);
  EXPECT_EQ(fake.punchOut, 800);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(Kinds(1).size(), 2u);
  // Record again while recording with auto punch: the transport stops.
  OnRecord();
  EXPECT_FALSE(g_bPlaying);
  // Nothing recorded: the punch step stays alone.
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Kinds(1).size(), 3u);
}

TEST_F(RecordingTest, AutoPunchWhilePlayingBeeps) {
  Armed(1, 0x80000000u);
  seq->m_bAutoPunch = 1;
  ASSERT_TRUE(StartTransport(seq, nullptr, TRUE));
  OnRecord();
  EXPECT_EQ(fake.beeps, 1);
  EXPECT_FALSE(g_bRecording);
}

TEST_F(RecordingTest, APassThatRecordedNothingAddsNoHistory) {
  Armed(1, 0x80000000u);
  RecordPass([] {});
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  RecordPass([&] { fake.Record(seq, 1, 0); });
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_EQ(Streams(1), 0);
}

TEST_F(RecordingTest, UnarmedRecordingArmsTheCurrentTrackForThePass) {
  CTrack* track = AddTrack(0, 0);
  AddTrack(1, 0);
  doc->SetCurrentTrack(0, FALSE);
  EXPECT_FALSE(CanRecord());
  TransportFlags().m_bAllowUnarmedRecord = TRUE;
  EXPECT_TRUE(CanRecord());
  RecordPass([&] {
    EXPECT_EQ(track->GetStrip().GetArm(), 1);
    Add(fake.Record(seq, 0, 0), 0x93, 10);
  });
  EXPECT_EQ(track->GetStrip().GetArm(), 0);
  EXPECT_EQ(seq->m_pAutoArmedTrack, nullptr);
  EXPECT_EQ(Kinds(0), std::vector<int>{0x93});
  EXPECT_TRUE(Kinds(1).empty());
}

TEST_F(RecordingTest, AStopWithoutMemoryStillEndsThePassAndKeepsTheRecording) {
  CTrack* current = AddTrack(1, 0);
  CTrack* other = Armed(2, 0x1);
  other->GetStrip().SetArm(0);
  doc->SetCurrentTrack(1, FALSE);
  seq->m_bRecordReplace = 1;
  StartRecordingPass();
  ASSERT_TRUE(g_bRecording);
  ASSERT_EQ(seq->m_pAutoArmedTrack, current);
  EXPECT_TRUE(ReplaceMuted(current));
  ASSERT_FALSE(ReplacedRanges(doc.get()).empty());
  CStream* take = fake.Record(seq, 1, 0);
  Add(take, 0x90, 10);
  // The stopping pass sets the replace mute of a target again as the engine may.
  SetReplaceMute(other, TRUE);
  kv::transport::FailNextResultAllocation();
  StopTransport(TRUE);
  EXPECT_EQ(fake.warnings, std::vector<UINT>{17146});
  EXPECT_FALSE(ReplaceMuted(current));
  EXPECT_FALSE(ReplaceMuted(other));
  EXPECT_EQ(current->GetStrip().GetArm(), 0);
  EXPECT_EQ(seq->m_pAutoArmedTrack, nullptr);
  EXPECT_TRUE(ReplacedRanges(doc.get()).empty());
  // The recorded data stays in the sequence.
  EXPECT_EQ(Kinds(1), std::vector<int>{0x90});
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

TEST(ReplacedRangeTest, TheListStaysSortedByStartInArrivalOrder) {
  CKorvantaDoc doc;
  AddReplacedRange(&doc, {1, 300, 400});
  AddReplacedRange(&doc, {2, 100, 200});
  AddReplacedRange(&doc, {3, 300, 350});
  AddReplacedRange(&doc, {4, 0, 10});
  std::vector<int> order;
  for (const ReplacedRange& range : ReplacedRanges(&doc)) order.push_back(range.track);
  EXPECT_EQ(order, (std::vector<int>{4, 2, 1, 3}));
  ReplacedRanges(&doc).clear();
}

TEST(AudioWipeTest, AClipMeetsTheRangeAsTheCutSays) {
  struct Case {
    LONGLONG clipStart, clipEnd;
    AudioCut cut;
  };
  const Case cases[] = {
      {0, 100, AudioCut::kNone},    {500, 600, AudioCut::kNone},  {200, 300, AudioCut::kWhole},
      {100, 500, AudioCut::kWhole}, {150, 600, AudioCut::kTail},  {0, 300, AudioCut::kHead},
      {0, 600, AudioCut::kSplit},   {99, 101, AudioCut::kHead},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlanAudioWipe(c.clipStart, c.clipEnd, 100, 500), c.cut) << c.clipStart << ".." << c.clipEnd;
  }
}

}  // namespace
