// The effect processor from the streams of a sequence to the entries of a play buffer: feeding the
// clips, the track effects and soft synths, the packet with its order and bound, the playback
// notifications and the input echo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/metermap.h"
#include "core/shape.h"
#include "core/sysxbank.h"
#include "midi/playpacket.h"
#include "midi/tests/pump_fixture.h"

namespace {

using kvtest::Entry;
using kvtest::PumpTest;

// ---- feeding ------------------------------------------------------------------------------------------

TEST_F(PumpTest, TrimmedPartsAreNotFedAndNotesAreCutAtTheClipEnd) {
  struct Case {
    int trackOffset;
  };
  for (const Case& c : {Case{0}, Case{480}}) {
    SCOPED_TRACE(c.trackOffset);
    CTrack* track = NewTrack(1, 0);
    track->GetStrip().SetTimeOffset(c.trackOffset);
    // Visible part 480 .. 1440 of a clip at 0.
    CStream* clip = NewClip(track, 0, 960, 480);
    Put(clip, Note(0, 60, 90, 100), 100);    // trimmed front
    Put(clip, Note(0, 62, 90, 960), 960);    // runs 480 past the visible end
    Put(clip, Note(0, 64, 90, 100), 1000);   // inside
    Put(clip, Note(0, 65, 90, 100), 1500);   // trimmed end
    streams.Clear();
    streams.Add(clip);
    proc->Clear();

    std::vector<Entry> got;
    for (std::int32_t from = 0; from < 3840; from += 960) {
      for (const Entry& e : Window(from, from + 960)) got.push_back(e);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].time, 960 + c.trackOffset);
    EXPECT_EQ(got[0].bits, Msg(0x90, 62, 90));
    EXPECT_EQ(got[0].extra, 480u);
    EXPECT_EQ(got[1].time, 1000 + c.trackOffset);
    EXPECT_EQ(got[1].extra, 100u);
    CTrack::Destroy(track);
  }
}

TEST_F(PumpTest, FeedStreamAnswersTrueOnceTheClipIsExhausted) {
  CTrack* track = NewTrack(1, 0);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 90, 10), 0);
  Put(clip, Note(0, 61, 90, 10), 1000);
  EXPECT_FALSE(proc->FeedStream(clip, 0, 960));
  EXPECT_TRUE(proc->FeedStream(clip, 960, 1920));
  CStream* empty = NewClip(track, 0, 100);
  EXPECT_TRUE(proc->FeedStream(empty, 0, 960));
}

// More clips and tracks than the pump takes in one batch: every track's notes leave in their own
// window, with their track, port and channel, whichever batch their clip or pair falls in.
TEST_F(PumpTest, ManyTracksAreAllFedAndFilledAcrossBatches) {
  constexpr int kTracks = 75;  // past two whole batches
  constexpr int kLate = 60;    // tracks from here on start in the second window
  std::vector<CTrack*> tracks;
  for (int t = 0; t < kTracks; ++t) {
    CTrack* track = NewTrack(t + 1, t % 2, t % 16);
    tracks.push_back(track);
    CStream* clip = NewClip(track, t < kLate ? 0 : 1000, 2000);
    Put(clip, Note(0, 40 + t % 50, 90, 10), t);
    if (t % 3 == 0) {
      CStream* empty = NewClip(track, 0, 100);  // nothing to play: exhausted at once
      streams.Add(empty);
    }
    streams.Add(clip);
  }
  std::vector<Entry> first = Window(0, 960);
  std::vector<Entry> second = Window(960, 1920);
  std::vector<Entry> third = Window(1920, 2880);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kLate));
  ASSERT_EQ(second.size(), static_cast<std::size_t>(kTracks - kLate));
  EXPECT_TRUE(third.empty());
  std::vector<Entry> all = first;
  all.insert(all.end(), second.begin(), second.end());
  for (const Entry& e : all) {
    const int t = e.track - 1;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kTracks);
    SCOPED_TRACE(t);
    EXPECT_EQ(e.time, (t < kLate ? 0 : 1000) + t);
    EXPECT_EQ(e.bits, Msg(0x90 | (t % 16), 40 + t % 50, 90));
    EXPECT_EQ(e.device, Handle(t % 2));
  }
  for (CTrack* track : tracks) CTrack::Destroy(track);
}

TEST_F(PumpTest, OverlappingClipsOfATrackComeOutInTimeOrderAndBadRecordsAreRefused) {
  CTrack* track = NewTrack(1, 0);
  CStream* first = NewClip(track, 0, 3840);
  CStream* second = NewClip(track, 0, 3840);
  Put(first, Note(0, 60, 90, 10), 100);
  Put(first, Note(0, 61, 90, 10), 300);
  Put(second, Note(0, 62, 90, 10), 100);
  Put(second, Note(0, 63, 90, 10), 200);  // between the first clip's notes
  CEvent wide(CEvent::kController, 7, 0);
  wide.SetDataByte(1, 200);  // no 7-bit value: the queue refuses it
  Put(second, wide, 250);
  streams.Add(first);
  streams.Add(second);  // goes before the first: both start at 0
  const std::vector<Entry> got = Window(0, 960);
  ASSERT_EQ(got.size(), 4u);
  // Equal ticks keep the order the clips were fed in.
  EXPECT_EQ(Messages(got), (std::vector<DWORD>{Msg(0x90, 62, 90), Msg(0x90, 60, 90), Msg(0x90, 63, 90), Msg(0x90, 61, 90)}));
  EXPECT_EQ(got[2].time, 200);
}

TEST_F(PumpTest, TheTrackChannelMovesChannelEvents) {
  CTrack* midi = NewTrack(1, 0, 5);
  CStream* clip = NewClip(midi, 0, 3840);
  Put(clip, Note(2, 60, 90, 10), 0);
  Put(clip, Controller(0, 7, 100), 10);
  CEvent text(CEvent::kText, "verse");
  Put(clip, text, 20);
  streams.Add(clip);
  EXPECT_EQ(Messages(Window(0, 960)), (std::vector<DWORD>{Msg(0x95, 60, 90), Msg(0xB5, 7, 100)}));
}

TEST_F(PumpTest, AudioTrackRecordsNeverReachAMidiPort) {
  // An audio track's records carry port byte 0; port 0 is a hardware port with a device here.
  CTrack* audio = NewTrack(2, -1, 5);
  ASSERT_NE(audio, nullptr);
  CStream* clip = NewClip(audio, 0, 3840);
  Put(clip, Note(0, 60, 90, 10), 0);
  Put(clip, Controller(3, 91, 40), 0);  // effect sends keep their channel
  Put(clip, Controller(3, 7, 100), 0);
  CEvent nrpn(CEvent::kNrpn, 300, 1000);
  nrpn.SetChannel(1);
  Put(clip, nrpn, 0);
  streams.Add(clip);
  const std::vector<Entry> got = Window(0, 960);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, 6u);
  EXPECT_EQ(got[0].bits, Msg(0xB3, 91, 40));
  EXPECT_EQ(got[1].kind, 6u);
  EXPECT_EQ(got[1].bits, Msg(0xB5, 7, 100));
  EXPECT_EQ(got[2].kind, 3u);
  EXPECT_EQ(got[2].bits, 1000u | (5u << 16));
  EXPECT_EQ(got[2].extra, 300u);
  for (const Entry& e : got) {
    EXPECT_EQ(e.device, 0u);
    EXPECT_EQ(e.track, 2);
  }
  EXPECT_TRUE(loopback->TakeSent().empty());
}

TEST_F(PumpTest, VelocityFollowsTheClipEnvelopeAndNeverLeavesAsZero) {
  CTrack* track = NewTrack(1, 0);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 100, 10), 0);
  Put(clip, Note(0, 61, 0, 10), 10);
  streams.Add(clip);

  struct Case {
    double value;  // -1: no envelope
    int first;
    int second;
  };
  for (const Case& c : {Case{-1, 100, 1}, Case{1.0, 127, 126}, Case{0.0, 1, 1}, Case{0.5, 100, 1}}) {
    SCOPED_TRACE(c.value);
    CDict<CStream*, CStream*> envelopes;
    CStream* envelope = nullptr;
    if (c.value >= 0) {
      envelope = NewClip(track, 0, 3840);
      CShapeEvent* shape = CShapeEvent::Create(seq->GetTimeConverter());
      shape->SetStart(Ticks(0));
      shape->SetDuration(Ticks(3840));
      shape->SetStartValue(c.value);
      shape->SetEndValue(c.value);
      CEvent segment(*shape);
      CShapeEvent::Destroy(shape);
      Put(envelope, segment, 0);
      envelopes.Add(clip, envelope);
      proc->SetClipEnvelopeMap(&envelopes);
    }
    proc->Clear();
    streams.FindFirst(0);
    const std::vector<Entry> got = Window(0, 960);
    proc->SetClipEnvelopeMap(nullptr);
    if (envelope != nullptr) CStream::Destroy(envelope);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ((got[0].bits >> 16) & 0x7F, static_cast<DWORD>(c.first));
    EXPECT_EQ((got[1].bits >> 16) & 0x7F, static_cast<DWORD>(c.second));
  }
}

TEST_F(PumpTest, BanksAndCommandsOfAMutedTrackAreNotSentShortBanksPassTheEffects) {
  CSysxBank* shortBank = CSysxBank::Create(seq, 1);
  CSysxBank* longBank = CSysxBank::Create(seq, 2);
  ASSERT_NE(shortBank, nullptr);
  ASSERT_NE(longBank, nullptr);
  std::vector<BYTE> sixteen(16, 0x11);
  sixteen.front() = 0xF0;
  sixteen.back() = 0xF7;
  std::vector<BYTE> seventeen(17, 0x22);
  seventeen.front() = 0xF0;
  seventeen.back() = 0xF7;
  ASSERT_TRUE(shortBank->AppendData(sixteen.data(), 16));
  ASSERT_TRUE(longBank->AppendData(seventeen.data(), 17));

  CTrack* track = NewTrack(1, 1);
  kvtest::Transposer fx(0);
  SetChain(1, {&fx});
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, CEvent(CEvent::kSysxBank, 1), 10);
  Put(clip, CEvent(CEvent::kSysxBank, 2), 20);
  Put(clip, CEvent(CEvent::kMci, "play cdaudio"), 30);
  streams.Add(clip);

  for (bool muted : {true, false}) {
    SCOPED_TRACE(muted);
    track->GetStrip().ChangeMuteFlags(muted ? CXStrip::kMuteUser : 0, muted ? 0 : CXStrip::kMuteUser);
    slow.Clear();
    fx.sysxSeen = 0;
    proc->Clear();
    streams.FindFirst(0);
    EXPECT_TRUE(Window(0, 960).empty());
    const std::vector<CSlowEvents::Entry> pending = slow.Snapshot();
    if (muted) {
      EXPECT_TRUE(pending.empty());
      EXPECT_EQ(fx.sysxSeen, 0);
      continue;
    }
    EXPECT_EQ(fx.sysxSeen, 1);  // the 16-byte bank went through the effect
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].kind, 1);  // data for the track's port
    EXPECT_EQ(pending[0].time, 10);
    EXPECT_EQ(pending[0].port, 1);
    EXPECT_EQ(pending[0].bytes, sixteen);
    EXPECT_EQ(pending[1].kind, 0);  // the long bank as it stands
    EXPECT_EQ(pending[1].event.GetKind(), CEvent::kSysxBank);
    EXPECT_EQ(pending[1].time, 20);
    EXPECT_EQ(pending[2].event.GetKind(), CEvent::kMci);
  }
  EXPECT_FALSE(proc->IsIdle());  // system-exclusive sends wait
  slow.FlushAll(seq);
  EXPECT_TRUE(proc->IsIdle());
  const auto sent = Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].first, 1);
  EXPECT_EQ(sent[0].second, sixteen);
}

// ---- filling ------------------------------------------------------------------------------------------

TEST_F(PumpTest, AtOneTickTempoMeterThenTracksInIdOrder) {
  TempoEntry change;
  change.tick = 3840;
  change.tempo = 9000;
  ASSERT_TRUE(seq->GetTempoMap()->AddTempo(seq, change, nullptr));
  MeterKeyEntry meter;
  meter.measure = 2;  // tick 3840 in 4/4
  meter.beatsPerMeasure = 3;
  meter.beatValueExponent = 3;
  ASSERT_TRUE(seq->GetMeterMap()->AddMeter(meter));

  CTrack* late = NewTrack(7, 1, 2);
  CTrack* early = NewTrack(3, 0);
  CStream* a = NewClip(late, 0, 7680);
  Put(a, Note(0, 70, 80, 240), 3840);
  CStream* b = NewClip(early, 0, 7680);
  Put(b, Note(1, 50, 60, 480), 3840);
  streams.Add(a);
  streams.Add(b);

  std::vector<Entry> got;
  for (std::int32_t from = 0; from < 7680; from += 960) {
    for (const Entry& e : Window(from, from + 960)) got.push_back(e);
  }
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].kind, 4u);
  EXPECT_EQ(got[0].bits, 9000u);
  EXPECT_EQ(got[1].kind, 5u);
  EXPECT_EQ(got[1].bits, (480u / 40) | (3u << 8));
  EXPECT_EQ(got[2].track, 3);
  EXPECT_EQ(got[2].bits, Msg(0x91, 50, 60));
  EXPECT_EQ(got[2].extra, 480u);
  EXPECT_EQ(got[2].device, Handle(0));
  EXPECT_EQ(got[3].track, 7);
  EXPECT_EQ(got[3].bits, Msg(0x92, 70, 80));
  EXPECT_EQ(got[3].device, Handle(1));
  for (const Entry& e : got) EXPECT_EQ(e.time, 3840);
}

TEST_F(PumpTest, EachRecordKindBecomesItsEntries) {
  CTrack* track = NewTrack(4, 1);
  CStream* clip = NewClip(track, 0, 3840);
  CEvent patch(CEvent::kPatch, 2, 17);  // bank 2, method 0
  patch.SetChannel(3);
  Put(clip, patch, 0);
  CEvent low(CEvent::kWheel, 0);
  Put(clip, low, 10);
  CEvent high(CEvent::kWheel, 16383);
  high.SetChannel(1);
  Put(clip, high, 20);
  CEvent rpn(CEvent::kRpn, 2, 8000);
  rpn.SetChannel(6);
  Put(clip, rpn, 30);
  CEvent touch(CEvent::kKeyAftertouch, 64, 33);
  Put(clip, touch, 40);
  CEvent pressure(CEvent::kChannelAftertouch, 44);
  Put(clip, pressure, 50);
  streams.Add(clip);
  CMidiEventQueue* output = nullptr;
  ASSERT_TRUE(proc->GetTrackQueues(4, nullptr, &output));
  ASSERT_EQ(output->AddTwoStateEvent(TRUE, 60, 0), S_OK);

  const std::vector<Entry> got = Window(0, 960);
  struct Want {
    std::int32_t time;
    DWORD kind;
    DWORD bits;
    DWORD extra;
  };
  const Want want[] = {
      {0, 1, Msg(0xB3, 0, 0), 0},   {0, 1, Msg(0xB3, 32, 2), 0},    {0, 1, Msg(0xC3, 17, 0), 0},
      {10, 1, Msg(0xE0, 0, 0), 0},  {20, 1, Msg(0xE1, 127, 127), 0}, {30, 2, 8000u | (6u << 16), 2},
      {40, 1, Msg(0xA0, 64, 33), 0}, {50, 1, Msg(0xD0, 44, 0), 0},   {60, 7, 0x0200u, 0},
  };
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].time, want[i].time);
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].bits, want[i].bits);
    if (want[i].kind == 2) {
      EXPECT_EQ(got[i].extra, want[i].extra);
    }
    EXPECT_EQ(got[i].device, want[i].kind == 7 ? 0u : Handle(1));
    EXPECT_EQ(got[i].track, 4);
  }
}

TEST_F(PumpTest, RecordsAtOrAfterTheWindowEndWaitForTheNextWindow) {
  CTrack* track = NewTrack(1, 0);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 90, 10), 959);
  Put(clip, Note(0, 61, 90, 10), 960);
  streams.Add(clip);
  kvtest::Transposer echo(0, 1);  // each note again one tick later: 960 and 961 reach past the window
  SetChain(1, {&echo});
  std::vector<Entry> first = Window(0, 960);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].time, 959);
  EXPECT_FALSE(proc->IsIdle());
  std::vector<Entry> second = Window(960, 1920);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].time, 960);
  EXPECT_EQ(second[0].bits, Msg(0x90, 60, 90));
  EXPECT_EQ(second[1].time, 960);
  EXPECT_EQ(second[1].bits, Msg(0x90, 61, 90));
  EXPECT_EQ(second[2].time, 961);
  EXPECT_TRUE(proc->IsIdle());
}

TEST_F(PumpTest, AFullBufferLeavesTheRestInOrderForTheNext) {
  CTrack* a = NewTrack(1, 0);
  CTrack* b = NewTrack(2, 1);
  CStream* ca = NewClip(a, 0, 3840);
  CStream* cb = NewClip(b, 0, 3840);
  // 4000 entries due in the first window: 3000 at tick 5 and 1000 at tick 7.
  for (int i = 0; i < 1500; ++i) Put(ca, Note(0, i % 128, 1 + i / 128, 1), 5);
  for (int i = 0; i < 1500; ++i) Put(cb, Note(0, i % 128, 1 + i / 128, 1), 5);
  for (int i = 0; i < 1000; ++i) Put(ca, Controller(0, 7, i % 128), 7);
  Put(cb, Note(0, 1, 1, 1), 1000);
  streams.Add(ca);
  streams.Add(cb);

  const std::vector<Entry> first = Window(0, 960);
  const std::vector<Entry> second = Window(960, 1920);
  ASSERT_EQ(first.size(), 3584u);
  ASSERT_EQ(second.size(), 417u);
  std::vector<Entry> all(first);
  all.insert(all.end(), second.begin(), second.end());
  for (int i = 0; i < 3000; ++i) {
    const Entry& e = all[static_cast<std::size_t>(i)];
    const int n = i % 1500;
    ASSERT_EQ(e.time, 5) << i;
    ASSERT_EQ(e.track, i < 1500 ? 1 : 2) << i;
    ASSERT_EQ(e.bits, Msg(0x90, n % 128, 1 + n / 128)) << i;
  }
  for (int i = 0; i < 1000; ++i) {
    const Entry& e = all[3000 + static_cast<std::size_t>(i)];
    ASSERT_EQ(e.time, 7) << i;
    ASSERT_EQ(e.bits, Msg(0xB0, 7, i % 128)) << i;
  }
  EXPECT_EQ(all.back().time, 1000);
}

TEST_F(PumpTest, PrimeSetsTheCoreAndLoopRestartWritesTempoAndMeter) {
  TempoEntry change;
  change.tick = 1920;
  change.tempo = 15000;
  ASSERT_TRUE(seq->GetTempoMap()->AddTempo(seq, change, nullptr));
  const CTempoMap* map = seq->GetTempoMap();

  EXPECT_TRUE(Window(2400, 3360, true).empty());
  const auto calls = loopback->TakeCoreCalls();
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"SetTimebase", "SetTempo", "SetTempoPosition", "SetMeter"}));
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].args, (std::vector<std::int64_t>{960}));
  EXPECT_EQ(calls[1].args, (std::vector<std::int64_t>{15000}));
  EXPECT_EQ(calls[2].args, (std::vector<std::int64_t>{static_cast<std::uint32_t>(map->TickToTime(2400))}));
  EXPECT_EQ(calls[3].args, (std::vector<std::int64_t>{4, 24}));

  const std::vector<Entry> restart = Window(480, 1440, false, true);
  ASSERT_EQ(restart.size(), 2u);
  EXPECT_EQ(restart[0].kind, 4u);
  EXPECT_EQ(restart[0].bits, static_cast<DWORD>(map->GetEntry(0).tempo));
  EXPECT_EQ(restart[0].time, 480);
  EXPECT_EQ(restart[1].kind, 5u);
  EXPECT_EQ(restart[1].bits, 24u | (4u << 8));
  const std::vector<Entry> next = Window(1440, 2400);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].time, 1920);
  EXPECT_EQ(next[0].bits, 15000u);
  EXPECT_TRUE(loopback->TakeCoreCalls().empty());
}

TEST_F(PumpTest, RecordsOfATrackThatWentAwayAreDropped) {
  CTrack* gone = NewTrack(1, 0);
  CTrack* kept = NewTrack(2, 0);
  CEvent note = Note(0, 60, 90, 10);
  note.SetXTime(0);
  ASSERT_TRUE(proc->FeedEvent(gone, 100, &note));
  ASSERT_TRUE(proc->FeedEvent(kept, 100, &note));
  CMidiEventQueue* output = nullptr;
  ASSERT_TRUE(proc->GetTrackQueues(1, nullptr, &output));
  ASSERT_EQ(output->AddTwoStateEvent(TRUE, 100, 0), S_OK);
  CTrack::Destroy(gone);
  const std::vector<Entry> got = Window(0, 960);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].track, 2);
  EXPECT_TRUE(proc->IsIdle());
}

// Tracks of scattered ids come and go between windows: each pair finds its own track, the records
// of a track that went away are dropped, and tracks without a pair are passed over.
TEST_F(PumpTest, PairsFindTheirTracksAsTracksOfScatteredIdsComeAndGo) {
  CEvent note = Note(0, 60, 90, 10);
  note.SetXTime(0);
  std::map<int, CTrack*> tracks;
  for (int id : {1, 4, 6, 9, 12}) tracks[id] = NewTrack(id, 0);
  auto feed = [&](std::initializer_list<int> ids, std::int32_t tick) {
    for (int id : ids) ASSERT_TRUE(proc->FeedEvent(tracks[id], tick, &note));
  };
  auto played = [&](std::int32_t from, std::int32_t to) {
    std::vector<int> ids;
    for (const Entry& e : Window(from, to)) ids.push_back(e.track);
    return ids;
  };
  feed({1, 4, 6, 9, 12}, 100);
  CTrack::Destroy(tracks[4]);
  CTrack::Destroy(tracks[12]);
  NewTrack(0, 0);  // before every pair, without one
  NewTrack(7, 0);  // between two pairs, without one
  EXPECT_EQ(played(0, 960), (std::vector<int>{1, 6, 9}));
  feed({1, 6, 9}, 1000);
  CTrack::Destroy(tracks[1]);
  CTrack::Destroy(tracks[6]);
  tracks[13] = NewTrack(13, 0);
  feed({13}, 1000);
  EXPECT_EQ(played(960, 1920), (std::vector<int>{9, 13}));
  EXPECT_TRUE(proc->IsIdle());
}

TEST_F(PumpTest, RecordsForAPortThatIsNoHardwarePortAreDropped) {
  // Two hardware ports and no soft synth: port 7 is neither.
  CTrack* track = NewTrack(1, 7);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 90, 10), 0);
  Put(clip, Controller(0, 7, 90), 10);
  streams.Add(clip);
  EXPECT_TRUE(Window(0, 960).empty());
  EXPECT_TRUE(proc->IsIdle());
}

// ---- effects and soft synths --------------------------------------------------------------------------

TEST_F(PumpTest, EffectsRunInChainOrderAndTheirResultComesInTimeOrder) {
  std::vector<std::string> log;
  kvtest::Transposer up(12, 0, &log, "first");
  kvtest::Transposer echo(1, 120, &log, "second");
  CTrack* track = NewTrack(1, 0);
  SetChain(1, {&up, &echo});
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 90, 10), 0);
  Put(clip, Note(0, 62, 90, 10), 60);
  streams.Add(clip);
  const std::vector<Entry> got = Window(0, 960);
  EXPECT_EQ(log, (std::vector<std::string>{"first filter 0 959", "second filter 0 959"}));
  std::vector<std::pair<std::int32_t, DWORD>> seen;
  for (const Entry& e : got) seen.emplace_back(e.time, e.bits);
  EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, DWORD>>{
                      {0, Msg(0x90, 73, 90)}, {60, Msg(0x90, 75, 90)}, {120, Msg(0x90, 73, 90)}, {180, Msg(0x90, 75, 90)}}));
}

TEST_F(PumpTest, NotificationsReachEachEffectAndEachSynthOnce) {
  std::vector<std::string> log;
  kvtest::Transposer a(0, 0, &log, "a");
  kvtest::Transposer b(0, 0, &log, "b");
  kvtest::CountingSynth* synth = nullptr;
  const int synthPort = AddSynth(&synth);
  NewTrack(1, 0);
  NewTrack(2, synthPort);
  NewTrack(3, synthPort);
  SetChain(1, {&a, &b});

  proc->Start(480, 3);
  proc->Notify(1, 0, 3840, 3);
  proc->Notify(1, 0, 3840, 1);  // effects only: the synth's loop mark stays
  proc->Notify(1, 0, 3840, 3);
  proc->Notify(2, 0, 5000, 2);
  proc->Notify(2, 0, 5000, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a begin 480", "b begin 480", "a loop 0 3840", "b loop 0 3840",
                                           "a loop 0 3840", "b loop 0 3840", "a loop 0 3840", "b loop 0 3840",
                                           "a end 5000", "b end 5000"}));
  EXPECT_EQ(synth->begins, 1);
  EXPECT_EQ(synth->loops, 2);
  EXPECT_EQ(synth->ends, 1);
  EXPECT_EQ(proc->GetLoopCounter(), 2);
}

TEST_F(PumpTest, SoftSynthTracksPlayThroughTheSynthAndItsTailKeepsThePumpBusy) {
  kvtest::CountingSynth* synth = nullptr;
  const int synthPort = AddSynth(&synth);
  CTrack* track = NewTrack(1, synthPort);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 90, 10), 0);
  Put(clip, Note(0, 62, 90, 10), 100);
  streams.Add(clip);
  proc->Start(0, 3);

  EXPECT_TRUE(Window(0, 960).empty());
  EXPECT_EQ(synth->played, (std::vector<std::pair<LONG, LONG>>{{1, 2}}));
  EXPECT_TRUE(proc->IsIdle());

  kvtest::Transposer echo(0, 30);  // gives the synth more records than it was fed
  SetChain(1, {&echo});
  streams.FindFirst(0);
  EXPECT_TRUE(Window(0, 960).empty());
  EXPECT_EQ(synth->played.back(), (std::pair<LONG, LONG>{1, 4}));
  EXPECT_TRUE(proc->GetExtensionFlag());
  EXPECT_TRUE(Window(960, 1920).empty());
  EXPECT_FALSE(proc->IsIdle());  // until the next start
  proc->Start(0, 3);
  EXPECT_TRUE(proc->IsIdle());
  EXPECT_TRUE(loopback->TakeSent().empty());
}

TEST_F(PumpTest, FlushEmptiesTheQueuesButKeepsThePairs) {
  CTrack* track = NewTrack(1, 0);
  CEvent note = Note(0, 60, 90, 10);
  ASSERT_TRUE(proc->FeedEvent(track, 2000, &note));
  CMidiEventQueue* in = nullptr;
  CMidiEventQueue* out = nullptr;
  ASSERT_TRUE(proc->GetTrackQueues(1, &in, &out));
  proc->ProcessEffects(0, 960);
  EXPECT_FALSE(proc->IsIdle());
  proc->Flush();
  EXPECT_TRUE(proc->IsIdle());
  CMidiEventQueue* in2 = nullptr;
  CMidiEventQueue* out2 = nullptr;
  ASSERT_TRUE(proc->GetTrackQueues(1, &in2, &out2));
  EXPECT_EQ(in2 == in || in2 == out, true);
  EXPECT_EQ(out2 == in || out2 == out, true);
}

// ---- input echo ---------------------------------------------------------------------------------------

TEST_F(PumpTest, InputThroughTheEchoTrackGoesOutAtOnce) {
  kvtest::Transposer up(5);
  NewTrack(4, 1, 3);
  SetChain(4, {&up});

  CMidiDataQueue none;
  none.AddMessage(100, 0x403C90);
  proc->ProcessInput(&none, 100);  // no echo track yet
  EXPECT_TRUE(loopback->TakeCoreCalls().empty());

  proc->SetEchoTrack(4);
  CMidiDataQueue input;
  input.AddMessage(100, 0x403C90);
  input.AddMessage(196, 0x003C80);
  proc->ProcessInput(&input, 100);
  const auto calls = loopback->TakeCoreCalls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].name, "SendImmediate");
  ASSERT_EQ(calls[0].args, (std::vector<std::int64_t>{2}));
  const CTempoMap* map = seq->GetTempoMap();
  const std::int32_t later = static_cast<std::int32_t>(map->TickToTime(196) / 960000 - map->TickToTime(100) / 960000);
  struct Want {
    std::int32_t time;
    DWORD message;
  };
  const Want want[] = {{1, Msg(0x93, 0x41, 0x40)}, {later, Msg(0x83, 0x41, 0)}};
  for (int i = 0; i < 2; ++i) {
    const BYTE* at = calls[0].data.data() + i * 18;
    std::int32_t time = 0;
    DWORD message = 0;
    DWORD device = 0;
    WORD track = 0;
    std::memcpy(&time, at, 4);
    std::memcpy(&message, at + 4, 4);
    std::memcpy(&device, at + 8, 4);
    std::memcpy(&track, at + 16, 2);
    EXPECT_EQ(time, want[i].time);
    EXPECT_EQ(message, (1u << 28) | want[i].message);
    EXPECT_EQ(device, Handle(1));
    EXPECT_EQ(track, 4);
  }
  EXPECT_GT(later, 1);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].second, (std::vector<BYTE>{0x93, 0x41, 0x40}));
  EXPECT_EQ(sent[0].first, 1);
}

TEST_F(PumpTest, OneInputBlockSendsAtMost3640Messages) {
  kvtest::Transposer same(0);
  NewTrack(4, 0);
  SetChain(4, {&same});
  proc->SetEchoTrack(4);
  CMidiDataQueue input;
  for (int i = 0; i < 4000; ++i) input.AddMessage(i, CMidiOutDev::Pack(0xB0, 1, i % 128));
  proc->ProcessInput(&input, 0);
  const auto calls = loopback->TakeCoreCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::int64_t>{3640}));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3640u);
  EXPECT_EQ(sent.back().second, (std::vector<BYTE>{0xB0, 1, 3639 % 128}));
}

TEST_F(PumpTest, EchoToASoftSynthGoesToItsInput) {
  kvtest::CountingSynth* synth = nullptr;
  const int port = AddSynth(&synth);
  NewTrack(4, port, 2);
  proc->SetEchoTrack(4);
  CMidiDataQueue input;
  input.AddMessage(0, 0x403C90);
  proc->ProcessInput(&input, 0);
  EXPECT_EQ(synth->input, (std::vector<std::pair<LONG, LONG>>{{4, 0x403C92}}));
  EXPECT_TRUE(loopback->TakeCoreCalls().empty());
}

}  // namespace
