// The transport playing on the loopback core: windows of the pump, when messages leave on the
// core's virtual clock, loops, stop, and the transport's small rules. The play thread is parked
// after each start so the test pumps between clock steps itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/deviceset.h"
#include "core/metermap.h"
#include "midi/playthread.h"
#include "midi/tests/pump_fixture.h"
#include "midi/timing.h"
#include "midi/transport.h"

namespace {

using kvtest::PumpTest;

class PlaybackTest : public PumpTest {
 protected:
  void SetUp() override {
    PumpTest::SetUp();
    SetTempo(12000);
  }
  void TearDown() override {
    CTransport::Stop(FALSE);
    CTransport::SetActiveSeq(nullptr, FALSE);
    SetPumpPeriod(500);
    PumpTest::TearDown();
  }
  void SetTempo(std::int32_t tempo100, std::int32_t tick = 0) {
    TempoEntry entry;
    entry.tick = tick;
    entry.tempo = tempo100;
    if (tick == 0) {
      ASSERT_TRUE(seq->GetTempoMap()->ResetToTempo(seq, entry));
    } else {
      ASSERT_TRUE(seq->GetTempoMap()->AddTempo(seq, entry, nullptr));
    }
  }
  // Binds and starts at `now`; the play thread is parked so the test pumps itself.
  void Play(std::int32_t now = 0) {
    seq->SetNow(now);
    ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
    loopback->TakeSent();
    ASSERT_TRUE(CTransport::Start(nullptr, nullptr));
    SuspendPlayThread();
  }
  // The shuttle stops at the loop end, tick 960, unless it loops endlessly.
  void LoopToTick960(BOOL endless) {
    CSeqShuttleProps props = seq->GetShuttleProps();
    props.m_bStopAtEnd = 1;
    props.m_bEndlessLoop = endless;
    props.m_llLoopStart = 0;
    props.m_llLoopEnd = Ticks(960).GetUTicks();
    seq->SetShuttleProps(props);
  }
  kv::midi::CPlayPacket Buffer(int which) { return kv::midi::CPlayPacket(kv::midi::GetPlayBlock().buffers[which - 1]); }
  // Moves the virtual clock in 1 ms steps, pumping after each; the messages sent on the way.
  std::vector<kv::seqcore::LoopbackMessage> Run(int ms) {
    std::vector<kv::seqcore::LoopbackMessage> all;
    for (int i = 0; i < ms; ++i) {
      loopback->AdvanceMicros(1000);
      PumpPlayBlock(FALSE);
      for (auto& m : loopback->TakeSent()) all.push_back(std::move(m));
    }
    return all;
  }
  static std::optional<std::int64_t> FirstTime(const std::vector<kv::seqcore::LoopbackMessage>& sent,
                                               std::vector<BYTE> bytes, int nth = 0) {
    for (const auto& m : sent) {
      if (m.bytes == bytes && nth-- == 0) return m.micros;
    }
    return std::nullopt;
  }
};

TEST_F(PlaybackTest, WindowLengthFollowsThePeriodAndTheTempoMap) {
  SetPumpPeriod(500);
  EXPECT_EQ(AddMsecToTick(seq, 0, 500), 960);
  SetTempo(6000, 1920);
  EXPECT_EQ(AddMsecToTick(seq, 1920, 1000), 2880);
  EXPECT_EQ(AddMsecToTick(seq, 960, 1000), 2400);  // half at 120, half at 60

  CTransport::SetPumpDataMsec(5);
  EXPECT_EQ(ReadSeqOptionInt("PumpDataMsec", 0), 5);
  EXPECT_EQ(CTransport::GetPumpDataMsec(), 20);
  SetPumpPeriod(0);
  EXPECT_EQ(GetPumpPeriod(), 20);
}

TEST_F(PlaybackTest, AWindowNearTheLoopEndIsStretchedToItAndTheNextRestartsAtTheLoopStart) {
  SetTempo(6250);  // 500 ms are 500 ticks
  Loop(0, 2000);
  Play(1300);
  const auto a = Buffer(1);
  EXPECT_TRUE(a.IsFilled());
  EXPECT_TRUE(a.IsPrime());
  EXPECT_EQ(a.GetFrom(), 1300);
  EXPECT_EQ(a.GetTo(), 2000);
  EXPECT_TRUE(a.IsWrap());
  const auto b = Buffer(2);
  ASSERT_TRUE(b.IsFilled());
  EXPECT_EQ(b.GetFrom(), 0);
  EXPECT_EQ(b.GetTo(), 500);
  EXPECT_TRUE(b.IsLoopRestart());
  EXPECT_FALSE(b.IsPrime());
  EXPECT_FALSE(b.IsWrap());
}

TEST_F(PlaybackTest, NowAtTheLoopEndStartsAtTheLoopStart) {
  Loop(480, 1920);
  Play(1920);
  EXPECT_EQ(seq->GetNow(), 480);
  EXPECT_EQ(Buffer(1).GetFrom(), 480);
}

TEST_F(PlaybackTest, NotesLeaveAtTheirTimesOnTheTempoMap) {
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 100, 120), 0);
  Put(clip, Note(0, 62, 100, 120), 960);
  Put(clip, Note(0, 64, 100, 120), 2880);
  SetTempo(6000, 1920);
  Play();
  const auto sent = Run(2100);
  struct Case {
    BYTE key;
    std::int64_t onMicros;
  };
  for (const Case& c : {Case{60, 0}, Case{62, 500'000}, Case{64, 2'000'000}}) {
    const auto on = FirstTime(sent, {0x90, c.key, 100});
    ASSERT_TRUE(on.has_value()) << int(c.key);
    EXPECT_NEAR(static_cast<double>(*on), static_cast<double>(c.onMicros), 1000.0) << int(c.key);
    // Its note-off follows after its duration: 120 ticks, 62.5 ms at 120 beats a minute.
    const auto off = FirstTime(sent, {0x80, c.key, 0});
    if (c.key != 64) {
      ASSERT_TRUE(off.has_value()) << int(c.key);
      EXPECT_NEAR(static_cast<double>(*off - *on), 62'500.0, 1000.0) << int(c.key);
    }
  }
}

TEST_F(PlaybackTest, ALoopRepeatsItsNotes) {
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 100, 60), 0);
  Put(clip, Note(0, 62, 100, 60), 960);
  Loop(0, 1920);
  Play();
  const auto sent = Run(2100);
  for (int pass = 0; pass < 2; ++pass) {
    const auto first = FirstTime(sent, {0x90, 60, 100}, pass);
    const auto second = FirstTime(sent, {0x90, 62, 100}, pass);
    ASSERT_TRUE(first.has_value() && second.has_value()) << pass;
    EXPECT_NEAR(static_cast<double>(*first), pass * 1'000'000.0, 1000.0);
    EXPECT_NEAR(static_cast<double>(*second), pass * 1'000'000.0 + 500'000.0, 1000.0);
  }
}

TEST_F(PlaybackTest, StopEndsSoundingNotesThenResetsControllers) {
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 100, 1920), 0);
  Put(clip, Note(0, 64, 100, 1920), 0);
  Play();
  Run(10);
  EXPECT_TRUE(CTransport::Stop(FALSE));
  EXPECT_FALSE(CTransport::Stop(FALSE));
  const auto sent = loopback->TakeSent();
  ASSERT_GE(sent.size(), 2u);
  std::vector<std::vector<BYTE>> offs = {sent[0].bytes, sent[1].bytes};
  std::sort(offs.begin(), offs.end());
  EXPECT_EQ(offs, (std::vector<std::vector<BYTE>>{{0x80, 60, 0}, {0x80, 64, 0}}));
  // Then on every channel of the port: pitch wheel centred, controllers 1, 64, 121 at 0.
  std::vector<std::vector<BYTE>> channel0;
  for (std::size_t i = 2; i < sent.size(); ++i) {
    if (sent[i].device == 0 && (sent[i].bytes[0] & 0x0F) == 0) channel0.push_back(sent[i].bytes);
  }
  EXPECT_EQ(channel0, (std::vector<std::vector<BYTE>>{{0xE0, 0, 64}, {0xB0, 1, 0}, {0xB0, 64, 0}, {0xB0, 121, 0}}));
  EXPECT_FALSE(CTransport::IsRunning());
}

TEST_F(PlaybackTest, MidiClockOnTheSyncPort) {
  CSeqOutputProps props = seq->GetOutputProps();
  props.m_bSyncSwitchA = 1;
  props.m_nSyncPort = 1;
  props.m_bResetAfterStop = 0;
  seq->SetOutputProps(props);
  Play();
  const auto sent = Run(100);  // 192 ticks: clocks at 0, 40, ..., 160
  CTransport::Stop(FALSE);
  std::vector<BYTE> statuses;
  for (const auto& m : sent) {
    if (m.device == 1) statuses.push_back(m.bytes[0]);
  }
  for (const auto& m : loopback->TakeSent()) {
    if (m.device == 1) statuses.push_back(m.bytes[0]);
  }
  // A start from 0, then the clocks, then the stop.
  EXPECT_EQ(statuses, (std::vector<BYTE>{0xFA, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xFC}));
}

TEST_F(PlaybackTest, AMutedTrackFallsSilentWhilePlaying) {
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 3840);
  for (int i = 0; i < 8; ++i) Put(clip, Note(0, 60 + i, 100, 10), i * 240);
  Play();
  Run(200);  // notes at 0 and 240 (125 ms)
  ISeqCore* core = GetSeqCore();
  core->NotifyMute(1, 1, 0);
  const auto sent = Run(600);
  for (const auto& m : sent) EXPECT_NE(m.bytes[0], 0x90) << int(m.bytes[1]);
}

// The automated mute reaches the core as switch entries of the play buffer (the track's mute
// connection renders them on a change only): on silences the track's notes from its time, off
// lets them play again. The start's notification gives the automated state the switches then move
// (bit 1), apart from the track's own mute (bit 0), which no switch releases.
TEST_F(PlaybackTest, TheAutomatedMutesSwitchEntriesMoveTheStateTheStartNotified) {
  struct Switch {
    std::int32_t tick;
    bool on;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<BYTE, BYTE>> notified;  // muted, not muted
    std::vector<Switch> switches;
    std::vector<int> keys;
  };
  constexpr BYTE kAuto = kv::seqcore::kMuteSwitchBit;
  const Case cases[] = {
      {"not muted, on then off", {{0, 255}}, {{240, true}, {480, false}}, {60, 62, 63}},
      {"started automated-muted, off", {{kAuto, 1}}, {{240, false}}, {61, 62, 63}},
      {"started automated-muted, no switch", {{kAuto, 1}}, {}, {}},
      {"own mute, off", {{1, kAuto}}, {{240, false}}, {}},
      {"own and automated mute, off", {{1 | kAuto, 0}}, {{240, false}}, {}},
      {"own mute cleared, automated kept until off", {{1 | kAuto, 0}, {0, 1}}, {{480, false}}, {62, 63}},
  };
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 3840);
  for (int i = 0; i < 4; ++i) Put(clip, Note(0, 60 + i, 100, 10), i * 240);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Play();
    for (const auto& [muted, notMuted] : c.notified) GetSeqCore()->NotifyMute(1, muted, notMuted);
    kv::midi::CPlayPacket packet = Buffer(1);
    ASSERT_EQ(packet.GetFrom(), 0);
    std::vector<kv::midi::PlayEntry> entries;
    for (int i = 0; i < packet.GetCount(); ++i) entries.push_back(packet.GetEntry(i));
    for (const Switch& s : c.switches) {
      kv::midi::PlayEntry e;
      e.time = s.tick;
      e.message = kv::midi::CPlayPacket::MakeMessage(kv::midi::kEntrySwitch, s.on ? 0x200 : 0x002);
      e.track = 1;
      const auto place = std::find_if(entries.begin(), entries.end(), [&](const auto& x) { return x.time >= s.tick; });
      entries.insert(place, e);
    }
    packet.Begin(packet.GetFrom(), packet.GetTo(), packet.IsPrime(), packet.IsLoopRestart(), packet.IsWrap());
    for (const auto& e : entries) ASSERT_TRUE(packet.Append(e));
    packet.SetFilled(true);
    std::vector<int> keys;
    for (const auto& m : Run(450)) {
      if (m.bytes[0] == 0x90) keys.push_back(m.bytes[1]);
    }
    EXPECT_EQ(keys, c.keys);
    CTransport::Stop(FALSE);
  }
}

TEST_F(PlaybackTest, ClockSourcesAndTheirBinding) {
  struct Case {
    int clock;
    BOOL bound;
    int kind;
  };
  for (const Case& c : {Case{0, TRUE, 0}, Case{1, TRUE, 1}, Case{2, TRUE, 2}, Case{3, TRUE, 0}, Case{4, FALSE, 4}}) {
    seq->m_nClock = c.clock;
    EXPECT_EQ(CTransport::SetActiveSeq(seq, FALSE), c.bound) << c.clock;
    EXPECT_EQ(CTransport::GetTimingSourceKind(), c.kind) << c.clock;
  }
  EXPECT_EQ(CTransport::GetTransportSeq(), nullptr);
  EXPECT_FALSE(CTransport::Start(nullptr, nullptr));
}

TEST_F(PlaybackTest, ServiceReportsAStopAndAdvanceOnce) {
  CSeq* next = CSeq::Create(nullptr);
  ASSERT_NE(next, nullptr);
  Play();
  CTransport::SetNextSeq(next);
  EXPECT_TRUE(CTransport::StopAndAdvance());
  EXPECT_EQ(CTransport::Service(), 2);
  EXPECT_EQ(CTransport::GetTransportSeq(), next);
  EXPECT_TRUE(CTransport::IsRunning());
  // Then the normal answers: the empty sequence ends at once, after which nothing runs.
  EXPECT_EQ(CTransport::Service(), 1);
  EXPECT_EQ(CTransport::Service(), 0);
  CTransport::Stop(FALSE);
  CTransport::SetActiveSeq(nullptr, FALSE);
  CSeq::Destroy(next);
}

TEST_F(PlaybackTest, CountInAndWaitingPositions) {
  MeterKeyEntry meter;
  meter.measure = 0;
  meter.beatsPerMeasure = 3;
  meter.beatValueExponent = 2;
  ASSERT_TRUE(seq->GetMeterMap()->SetEntry(0, meter, 1));
  seq->m_metronome.m_nCountIn = 2;
  seq->m_metronome.m_nCountInUnit = 0;
  CountInPlan plan = CTransport::PlanCountIn(seq, 0);
  EXPECT_EQ(plan.beats, 6);
  EXPECT_EQ(plan.ticks, 5760);
  seq->m_metronome.m_nCountInUnit = 1;
  plan = CTransport::PlanCountIn(seq, 0);
  EXPECT_EQ(plan.beats, 2);
  EXPECT_EQ(plan.ticks, 1920);

  struct Case {
    std::int32_t frames;
    int fps;
    int h, m, s, f;
  };
  for (const Case& c : {Case{-10, 30, 23, 59, 59, 20}, Case{-1, 29, 23, 59, 59, 29}, Case{30 * 3661 + 5, 30, 1, 1, 1, 5}}) {
    int h, m, s, f;
    CTransport::SmpteWaitPosition(c.frames, c.fps, &h, &m, &s, &f);
    EXPECT_EQ((std::vector<int>{h, m, s, f}), (std::vector<int>{c.h, c.m, c.s, c.f})) << c.frames;
  }
}

TEST_F(PlaybackTest, AudioClockJumpBackUsesItsOwnSelector) {
  ISeqCore* core = GetSeqCore();
  CTimeAdvise& advise = GetTimeAdvise();
  GetTimerManager(3)->SetSampleRate(48000);
  advise.OnStart(48000);
  core->SetClocksPerSecond(1);
  EXPECT_EQ(SamplesToCoreClocks(48000, 48000), 1'000'000u);
  core->SetSmptePosition(0);
  advise.OnNewTime(96000, 0, 0);
  EXPECT_EQ(core->GetSmptePosition(), 0u);  // forward: selector 0
  advise.OnNewTime(48000, 0, 0);            // back
  EXPECT_EQ(SeqCoreGetValue(3), 1'000'000u);
}

// The audio engine's transport as the audio clock needs it: it keeps the timing callbacks it is
// handed, and its start tells the advise sink where the audio starts.
class FakeAudioTransport final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return playing; }
  int Start() override {
    playing = 1;
    if (advise != nullptr) advise->OnStart(startSample);
    return 1;
  }
  int Stop(int, int) override {
    playing = 0;
    return 1;
  }
  int PreRoll(LONG position, int) override {
    preRolls.push_back(position);
    return 1;
  }
  std::vector<LONG> preRolls;
  void SetTimingCallbacks(CAudTimeAdvise* a, DWORD, CAudTimeMaster* m, DWORD, int) override {
    advise = a;
    master = m;
  }
  int playing = 0;
  LONG startSample = 0;
  CAudTimeAdvise* advise = nullptr;
  CAudTimeMaster* master = nullptr;
};

class AudioClockTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    kv::audio::SetAudPlayState(&audioTransport);
    seq->m_nClock = CSeq::kClockAudio;
    audio.hardware = TRUE;
    AddSynth();
  }
  // Binds and starts at 0 with the audio clock; the sequence has no audio document to give the
  // audio source its rate.
  void PlayOnAudio() {
    ASSERT_NO_FATAL_FAILURE(Play());
    ASSERT_EQ(CTransport::GetTimingSourceKind(), 3);
    ASSERT_NE(audioTransport.advise, nullptr);
    GetTimerManager(3)->SetSampleRate(48000);
  }
  void TearDown() override {
    PlaybackTest::TearDown();
    kv::audio::SetAudPlayState(nullptr);
  }
  // Moves the virtual clock in 1 ms steps while the audio clock runs at `speed` of it from
  // `audioMs`, told to the advise sink every `everyMs`; pumps after each step. The messages sent.
  std::vector<kv::seqcore::LoopbackMessage> RunAudio(int ms, double speed, int everyMs, double* audioMs) {
    std::vector<kv::seqcore::LoopbackMessage> all;
    for (int i = 1; i <= ms; ++i) {
      loopback->AdvanceMicros(1000);
      *audioMs += speed;
      if (i % everyMs == 0) {
        audioTransport.advise->OnNewTime(static_cast<LONG>(*audioMs * 48), 0, 0);
      }
      PumpPlayBlock(FALSE);
      for (auto& m : loopback->TakeSent()) all.push_back(std::move(m));
    }
    return all;
  }
  FakeAudioTransport audioTransport;
};

// Clock source 3 takes the audio clock only where the engine holds a device and the project has
// something for it to play (here a soft synth); otherwise the internal one. The audio clock
// hands the engine the advise sink, the others the time master.
TEST_F(AudioClockTest, TheAudioClockNeedsHardwareAndAProjectThatUsesIt) {
  struct Case {
    BOOL hardware;
    bool synth;
    int kind;
  };
  for (const Case& c : {Case{TRUE, true, 3}, Case{FALSE, true, 0}, Case{TRUE, false, 0}, Case{FALSE, false, 0}}) {
    audio.hardware = c.hardware;
    if (!c.synth && seq->GetSoftSynthOutputs().GetCount() > 0) seq->OnSoftSynthDestroyed(&synths.back());
    ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE)) << c.hardware << c.synth;
    EXPECT_EQ(CTransport::GetTimingSourceKind(), c.kind) << c.hardware << c.synth;
    EXPECT_EQ(audioTransport.advise != nullptr, c.kind == 3) << c.hardware << c.synth;
    EXPECT_EQ(audioTransport.master != nullptr, c.kind != 3) << c.hardware << c.synth;
    CTransport::SetActiveSeq(nullptr, FALSE);
  }
}

// With the audio clock the play position follows the audio's count, not the core's own clock:
// the audio here runs at half the speed of the virtual clock, so the note at 960 (500 ms at 120
// beats a minute) leaves once the audio has played 500 ms, a virtual second after the start. The
// count comes only every 10 ms; in between the core carries it on at the rate it showed.
TEST_F(AudioClockTest, TheAudioCountDrivesThePlayPosition) {
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 100, 60), 0);
  Put(clip, Note(0, 62, 100, 60), 960);
  PlayOnAudio();
  // No track plays on the synth, yet the engine runs: its clock is the play's.
  EXPECT_TRUE(CTransport::GetTimingSource()->IsAudioRunning());
  EXPECT_EQ(audioTransport.preRolls, std::vector<LONG>{0});
  const std::int64_t start = loopback->GetTimeMicros();
  double audioMs = 0;
  const auto sent = RunAudio(1100, 0.5, 10, &audioMs);
  const auto first = FirstTime(sent, {0x90, 60, 100});
  ASSERT_TRUE(first.has_value());
  EXPECT_NEAR(static_cast<double>(*first - start), 0.0, 1000.0);
  const auto second = FirstTime(sent, {0x90, 62, 100});
  ASSERT_TRUE(second.has_value()) << "the audio reached 500 ms";
  EXPECT_NEAR(static_cast<double>(*second - start), 1'000'000.0, 2000.0) << "when the audio reached 500 ms";
  // Its note-off after 60 ticks: 31.25 ms of audio, twice that on the virtual clock.
  const auto off = FirstTime(sent, {0x80, 62, 0});
  ASSERT_TRUE(off.has_value());
  EXPECT_NEAR(static_cast<double>(*off - *second), 62'500.0, 2000.0);
}

// Audio that stops telling its time holds the MIDI back: carried on no further than two of its
// intervals, the note waits until the count reaches it.
TEST_F(AudioClockTest, AStalledAudioClockHoldsThePlay) {
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 62, 100, 60), 960);
  PlayOnAudio();
  double audioMs = 0;
  RunAudio(400, 1.0, 10, &audioMs);
  // The audio stalls at 400 ms for a second: the note is not played.
  const auto held = RunAudio(1000, 0.0, 10, &audioMs);
  EXPECT_FALSE(FirstTime(held, {0x90, 62, 100}).has_value());
  const auto after = RunAudio(200, 1.0, 10, &audioMs);
  EXPECT_TRUE(FirstTime(after, {0x90, 62, 100}).has_value()) << "played once the audio goes on";
}

// At the loop the audio clock jumps back (its own selector): the MIDI goes on through the loop
// rather than waiting for the count to come back to where it was.
TEST_F(AudioClockTest, TheLoopsJumpBackOfTheAudioClockKeepsThePlayGoing) {
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 3840);
  Put(clip, Note(0, 60, 100, 60), 0);
  Put(clip, Note(0, 62, 100, 60), 480);
  Loop(0, 960);  // 500 ms
  PlayOnAudio();
  const std::int64_t start = loopback->GetTimeMicros();
  std::vector<kv::seqcore::LoopbackMessage> sent;
  double audioMs = 0;
  for (int pass = 0; pass < 3; ++pass) {
    for (auto& m : RunAudio(500, 1.0, 10, &audioMs)) sent.push_back(std::move(m));
    audioMs -= 500;  // the audio loops too
  }
  for (int pass = 0; pass < 3; ++pass) {
    const auto first = FirstTime(sent, {0x90, 60, 100}, pass);
    const auto second = FirstTime(sent, {0x90, 62, 100}, pass);
    ASSERT_TRUE(first.has_value() && second.has_value()) << pass;
    EXPECT_NEAR(static_cast<double>(*first - start), pass * 500'000.0, 2000.0) << pass;
    EXPECT_NEAR(static_cast<double>(*second - start), pass * 500'000.0 + 250'000.0, 2000.0) << pass;
  }
}

}  // namespace

namespace {

class SyncOutputTest : public PlaybackTest {
 protected:
  // Statuses (and data) that went to the sync port, port 1.
  static std::vector<std::vector<BYTE>> OnPort(const std::vector<kv::seqcore::LoopbackMessage>& sent, int device) {
    std::vector<std::vector<BYTE>> out;
    for (const auto& m : sent) {
      if (m.device == device) out.push_back(m.bytes);
    }
    return out;
  }
  void Sync(bool clock, bool timeCode, bool songPosition) {
    CSeqOutputProps props = seq->GetOutputProps();
    props.m_bSyncSwitchA = clock ? 1 : 0;
    props.m_bSyncSwitchB = timeCode ? 1 : 0;
    props.m_bSongPosition = songPosition ? 1 : 0;
    props.m_nSyncPort = 1;
    props.m_bResetAfterStop = 0;
    seq->SetOutputProps(props);
  }
  // Starts the transport at `tick` with nothing sent yet and the pump held.
  void StartAt(std::int32_t tick) {
    seq->SetNow(tick);
    ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
    loopback->TakeSent();
    ASSERT_TRUE(CTransport::Start(nullptr, nullptr));
    SuspendPlayThread();
  }
};

TEST_F(SyncOutputTest, SongPositionThenContinueAtAStartAfterZero) {
  Sync(true, false, true);
  StartAt(3840);
  // The continue goes out when the clock plays its first period.
  EXPECT_EQ(OnPort(loopback->TakeSent(), 1), (std::vector<std::vector<BYTE>>{{0xF2, 0x10, 0x00}}));
  loopback->AdvanceMicros(1000);
  const auto sent = OnPort(loopback->TakeSent(), 1);
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<BYTE>{0xFB}));
}

TEST_F(SyncOutputTest, StartThenClocksFromTheFirstPeriodAndStopOnlyAfterAStart) {
  Sync(true, false, false);
  StartAt(0);
  // However long the start takes to reach the clock, the start and the first clock leave together.
  loopback->AdvanceMicros(1000);
  const auto sent = OnPort(loopback->TakeSent(), 1);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::vector<BYTE>{0xFA});
  EXPECT_EQ(sent[1], std::vector<BYTE>{0xF8});
  CTransport::Stop(FALSE);
  const auto stopped = OnPort(loopback->TakeSent(), 1);
  ASSERT_FALSE(stopped.empty());
  EXPECT_EQ(stopped.back(), std::vector<BYTE>{0xFC});

  // A run stopped before the clock began it sent no start, and sends no stop.
  ASSERT_TRUE(CTransport::Start(nullptr, nullptr));
  SuspendPlayThread();
  CTransport::Stop(FALSE);
  for (const auto& m : OnPort(loopback->TakeSent(), 1)) EXPECT_TRUE(m[0] != 0xFA && m[0] != 0xFC) << int(m[0]);
}

TEST_F(SyncOutputTest, TimeCodeQuarterFramesAtTheFrameRate) {
  seq->GetTempoMap()->SetSmpteFormat(1);
  ASSERT_EQ(seq->GetTempoMap()->GetSmpteFps100(), 2500);
  Sync(false, true, false);
  Play();
  const auto sent = Run(100);  // 10 ms apart at 25 frames a second
  std::vector<std::int64_t> times;
  std::vector<int> pieces;
  for (const auto& m : sent) {
    if (m.device != 1) continue;
    ASSERT_EQ(m.bytes[0], 0xF1);
    times.push_back(m.micros);
    pieces.push_back(m.bytes[1] >> 4);
  }
  ASSERT_GE(times.size(), 9u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), 10'000.0, 1000.0);
  for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i], static_cast<int>(i % 8));
}

TEST_F(SyncOutputTest, MetronomeAccentsTheFirstBeat) {
  seq->m_metronome.m_bDuringPlayback = 1;
  seq->m_metronome.m_nPort = 1;
  seq->m_metronome.m_nChannel = 9;
  seq->m_metronome.m_nFirstBeatKey = 76;
  seq->m_metronome.m_nOtherBeatsKey = 77;
  Play();
  const auto sent = Run(2010);  // beats every 500 ms: two measures of 4/4
  std::vector<BYTE> keys;
  for (const auto& bytes : OnPort(sent, 1)) {
    if (bytes[0] == 0x99) keys.push_back(bytes[1]);
  }
  EXPECT_EQ(keys, (std::vector<BYTE>{76, 77, 77, 77, 76}));
}

// Between two notes far apart most periods have nothing due: the position still moves each
// period, and a sync output switched on there starts at once, not at the next note.
TEST_F(SyncOutputTest, BetweenDistantNotesThePositionMovesAndSyncSwitchedOnStartsAtOnce) {
  struct Case {
    const char* name;
    DWORD clock;
    DWORD timeCode;
    BYTE status;
    std::int64_t within;  // microseconds after the switch
  };
  const Case cases[] = {
      {"clock", 1, 0, 0xF8, 21'000},     // a clock every 40 ticks (20.8 ms)
      {"time code", 0, 1, 0xF1, 11'000},  // a quarter frame every 10 ms at 25 frames a second
  };
  seq->GetTempoMap()->SetSmpteFormat(1);
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 7680);
  Put(clip, Note(0, 60, 100, 10), 0);
  Put(clip, Note(0, 62, 100, 10), 7680);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sync(false, false, false);
    Play();
    Run(200);
    std::int32_t position = 0;
    CTransport::GetLivePosition(&position);
    EXPECT_NEAR(position, 384, 2);  // 200 ms at 120 beats a minute
    Run(300);
    CTransport::GetLivePosition(&position);
    EXPECT_NEAR(position, 960, 2);
    const std::int64_t switched = loopback->GetTimeMicros();
    GetSeqCore()->SetOutputProps(c.clock, c.timeCode, Handle(1));
    const auto sent = Run(100);
    const auto it = std::find_if(sent.begin(), sent.end(), [&](const auto& m) { return m.device == 1 && m.bytes[0] == c.status; });
    ASSERT_NE(it, sent.end());
    EXPECT_LE(it->micros - switched, c.within);
    CTransport::Stop(FALSE);
    GetSeqCore()->SetOutputProps(0, 0, 0);
  }
}

TEST(SlowEventQueue, HoldsAtMost511InTimeOrderKeepingTheOrderOfEqualTimes) {
  CSlowEvents queue;
  for (int i = 0; i < CSlowEvents::kMaxEntries; ++i) {
    const BYTE data[] = {0xF0, static_cast<BYTE>(i % 128), 0xF7};
    ASSERT_TRUE(queue.AddSlowData(i % 2 == 0 ? 100 : 50, 0, data, 3)) << i;
  }
  const BYTE last[] = {0xF0, 0x7F, 0xF7};
  EXPECT_FALSE(queue.AddSlowData(0, 0, last, 3));  // the 512th
  const auto entries = queue.Snapshot();
  ASSERT_EQ(entries.size(), 511u);
  // The odd ones (time 50) first, each group in the order it came.
  EXPECT_EQ(entries[0].bytes[1], 1);
  EXPECT_EQ(entries[1].bytes[1], 3);
  EXPECT_EQ(entries[255].bytes[1], 0);
  EXPECT_EQ(entries[256].bytes[1], 2);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.time < b.time; }));
}

TEST_F(PlaybackTest, APatchOfMinusOneSendsNoPatchChange) {
  CTrack* withPatch = NewTrack(1, 0, 0);
  withPatch->GetStrip().SetBank(0);
  withPatch->GetStrip().SetPatch(5);
  CTrack* without = NewTrack(2, 0, 1);
  without->GetStrip().SetPatch(-1);
  Play();
  std::vector<std::vector<BYTE>> patches;
  for (const auto& m : loopback->TakeSent()) {
    if ((m.bytes[0] & 0xF0) == 0xC0) patches.push_back(m.bytes);
  }
  EXPECT_EQ(patches, (std::vector<std::vector<BYTE>>{{0xC0, 5}}));
}

TEST_F(PlaybackTest, ThePlayThreadPumpsByItselfAndStopsCleanly) {
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 38400);
  for (int i = 0; i < 40; ++i) Put(clip, Note(0, 60, 100, 10), i * 960);
  SetPumpPeriod(20);
  seq->SetNow(0);
  ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
  ASSERT_TRUE(CTransport::Start(nullptr, nullptr));
  EXPECT_TRUE(IsPlayThreadRunning());
  // Five seconds of virtual time: each window is 38 ticks, so only the thread's pumps keep up.
  int notes = 0;
  for (int ms = 0; ms < 5000; ++ms) {
    loopback->AdvanceMicros(1000);
    // The thread answers the freed buffer before the clock moves on.
    kvtest::WaitFor([&] {
      const auto& block = kv::midi::GetPlayBlock();
      const int playing = block.block[16];
      return playing == 0 || kv::midi::CPlayPacket(block.buffers[2 - playing]).IsFilled();
    });
    for (const auto& m : loopback->TakeSent()) notes += m.bytes[0] == 0x90 ? 1 : 0;
  }
  EXPECT_EQ(notes, 11);  // every 500 ms from 0 to 5000 ms
  EXPECT_TRUE(CTransport::Stop(FALSE));
  EXPECT_FALSE(IsPlayThreadRunning());
  StopPlayThread();
  StopPlayThread();  // twice is harmless
}

}  // namespace

#ifdef AUTOMATION_LIBRARY
#include "automation/automation.h"
#include "automation/tests/registered_server.h"
#include "core/timeserver.h"
#include "platform/com/comobject.h"

namespace {

// The automation server registered in the test's configuration folder, its transport created by
// class id as at engine open.
class AutomationLinkTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(automationtest::RunEntryPoint("DllRegisterServer"), S_OK);
    ASSERT_TRUE(CAutomationTransportLink::Create());
  }
  void TearDown() override {
    PlaybackTest::TearDown();
    CoUninitialize();
  }
};

TEST_F(AutomationLinkTest, ARunRendersTheDocumentWithoutRecordingUnlessAsked) {
  kv::ComPtr<IAutomationDoc> doc;
  ASSERT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                             reinterpret_cast<void**>(&doc)),
            S_OK);
  ASSERT_EQ(doc->SetTimeServer(seq->GetTimeServer()), S_OK);
  ASSERT_EQ(doc->SetRecordMode(AUTOMATION_RECORDMODE_OVERWRITE), S_OK);
  seq->GetMidiAutomationHost()->SetAutomationDocument(doc.Get());
  struct Case {
    BOOL automationRecording;
    AUTOMATION_RECORDMODE during;
  };
  for (const Case& c : {Case{FALSE, static_cast<AUTOMATION_RECORDMODE>(3)}, Case{TRUE, AUTOMATION_RECORDMODE_OVERWRITE}}) {
    CTransport::SetAutomationRecording(c.automationRecording);
    Play();
    AUTOMATION_RECORDMODE mode{};
    ASSERT_EQ(doc->GetRecordMode(&mode), S_OK);
    EXPECT_EQ(mode, c.during) << c.automationRecording;
    EXPECT_TRUE(CAutomationTransportLink::PumpData());
    EXPECT_TRUE(CTransport::Stop(FALSE));
    // The stop gives the document its own mode back and lets it go.
    ASSERT_EQ(doc->GetRecordMode(&mode), S_OK);
    EXPECT_EQ(mode, AUTOMATION_RECORDMODE_OVERWRITE);
    EXPECT_FALSE(CTransport::IsAutomationRecording());
    EXPECT_FALSE(CAutomationTransportLink::PumpData());
  }
  seq->GetMidiAutomationHost()->SetAutomationDocument(nullptr);
}

}  // namespace
#endif

namespace {

// The sequence follows a MIDI clock arriving on an input: a start from 0, or a song position and
// a continue; 24 clocks of 20833 us are a quarter note at 120 beats a minute.
// The play command sets the sequence's clock for its next start once the timing source is
// chosen: the wait says what it waits for from the source, and ends when the advise says so.
TEST_F(PlaybackTest, TheSyncWaitTellsWhatItAwaitsFromTheTimingSource) {
  struct Advise final : public ISeqStartPlayAdvise {
    BOOL OnCountIn(int) override { return FALSE; }
    BOOL OnWaitMidiSync() override {
      ++midi;
      return FALSE;
    }
    BOOL OnWaitSmpte(int) override {
      ++smpte;
      return FALSE;
    }
    BOOL OnSmptePosition(int, int, int, int) override { return ++positions > 3; }
    BOOL OnWaitSync() override { return ++waits > 3; }
    int midi = 0, smpte = 0, positions = 0, waits = 0;
  };
  NewClip(NewTrack(1, 0, 0), 0, 7680);
  for (const int clock : {int{CSeq::kClockMidiSync}, int{CSeq::kClockSmpte}}) {
    SCOPED_TRACE(clock);
    seq->m_nClock = clock;
    seq->SetNow(0);
    ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
    seq->m_nClock = CSeq::kClockInternal;
    Advise advise;
    EXPECT_FALSE(CTransport::Start(&advise, nullptr)) << "cancelled";
    EXPECT_EQ(advise.midi, clock == CSeq::kClockMidiSync ? 1 : 0);
    EXPECT_EQ(advise.smpte, clock == CSeq::kClockSmpte ? 1 : 0);
    EXPECT_EQ(advise.waits > 0, clock == CSeq::kClockMidiSync);
    EXPECT_EQ(advise.positions > 0, clock == CSeq::kClockSmpte);
    EXPECT_FALSE(CTransport::IsRunning());
    CTransport::SetActiveSeq(nullptr, FALSE);
  }
}

TEST_F(PlaybackTest, PlaysToAnIncomingMidiClock) {
  ISeqCore* core = GetSeqCore();
  DWORD input = 0;
  ASSERT_EQ(core->OpenInput(&input, 0), 0);
  ASSERT_EQ(core->StartInput(input), 0);
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 7680);
  Put(clip, Note(0, 60, 100, 10), 0);
  Put(clip, Note(0, 62, 100, 10), 960);
  Put(clip, Note(0, 64, 100, 10), 3840);
  Put(clip, Note(0, 65, 100, 10), 4800);
  seq->m_nClock = CSeq::kClockMidiSync;
  struct Case {
    std::vector<std::vector<BYTE>> start;
    BYTE first, second;  // keys a quarter note apart from where the master starts
    std::int32_t startedAt;
  };
  for (const Case& c : {Case{{{0xFA}}, 60, 62, 0}, Case{{{0xF2, 16, 0}, {0xFB}}, 64, 65, 3840}}) {
    SCOPED_TRACE(static_cast<int>(c.first));
    seq->SetNow(0);
    ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
    EXPECT_EQ(CTransport::GetTimingSourceKind(), 1);
    std::atomic<int> started{-1};
    std::int32_t at = -1;
    std::thread starter([&] { started = CTransport::Start(nullptr, &at); });
    ASSERT_TRUE(kvtest::WaitFor([] { return CTransport::IsRunning() != 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(started.load(), -1);  // waits for the master
    for (const auto& bytes : c.start) loopback->Inject(0, bytes);
    loopback->Inject(0, {0xF8});
    starter.join();
    ASSERT_EQ(started.load(), 1);
    EXPECT_EQ(at, c.startedAt);
    SuspendPlayThread();
    const std::int64_t origin = loopback->GetTimeMicros();
    std::vector<kv::seqcore::LoopbackMessage> sent;
    for (int clock = 1; clock <= 30; ++clock) {
      while (loopback->GetTimeMicros() < origin + clock * 20833) {
        loopback->AdvanceMicros(1000);
        PumpPlayBlock(FALSE);
        for (auto& m : loopback->TakeSent()) sent.push_back(std::move(m));
      }
      loopback->Inject(0, {0xF8});
    }
    const auto first = FirstTime(sent, {0x90, c.first, 100});
    const auto second = FirstTime(sent, {0x90, c.second, 100});
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NEAR(static_cast<double>(*first - origin), 0.0, 1000.0);
    EXPECT_NEAR(static_cast<double>(*second - origin), 24 * 20833.0, 1000.0);
    // The master's stop ends the run at the next service.
    loopback->Inject(0, {0xFC});
    EXPECT_EQ(CTransport::Service(), 1);
    EXPECT_FALSE(CTransport::IsRunning());
  }
}

}  // namespace

namespace {

TEST_F(PlaybackTest, TheAudioEngineReadsTheMidiClock) {
  ISeqCore* core = GetSeqCore();
  // The core's own clock in the master's units: a second of it is the rate the master gives.
  const DWORD before = GetTimeMaster().GetClockCount();
  loopback->AdvanceMicros(1'000'000);
  EXPECT_EQ(GetTimeMaster().GetClockCount() - before, GetTimeMaster().GetClocksPerSec());
  core->SetClocksPerSecond(3);
  core->SetClockPeriod(7);
  EXPECT_EQ(GetTimeMaster().GetClocksPerSec(), 3'000'000u);
  EXPECT_EQ(GetTimeMaster().GetClockPeriod(), 7u);

  seq->SetNow(960);  // half a second at 120 beats a minute
  seq->m_nClock = CSeq::kClockInternal;
  ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
  EXPECT_EQ(GetRefTimeSource().GetSampleTime(), seq->GetTempoMap()->TicksToSamples(960, 0));
  // Following time code: quarter frames at the frame rate, in milliseconds.
  seq->GetTempoMap()->SetSmpteFormat(1);
  seq->m_nClock = CSeq::kClockSmpte;
  ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
  core->SetSmptePosition(400);  // 100 frames at 25 a second
  EXPECT_EQ(GetRefTimeSource().GetAbsoluteMsecTime(), 4000u);
}

TEST_F(PlaybackTest, ServiceStopsAtTheLoopEndWhenLoopingIsOff) {
  LoopToTick960(FALSE);
  Play();
  Run(400);
  EXPECT_EQ(CTransport::Service(), 0);
  Run(110);  // past 500 ms: tick 960
  EXPECT_EQ(CTransport::Service(), 1);
  EXPECT_FALSE(CTransport::IsRunning());
  EXPECT_EQ(CTransport::Service(), 0);
}

// A dropout the audio engine reported on the sequence's document ends an endless run at the next
// service, which acknowledges it; without one the run goes on.
TEST_F(PlaybackTest, ServiceEndsTheRunOnAReportedDropout) {
  class Document final : public CAudDocument {
   public:
    KVComPtr<IAudFilterGraph> GetFilterGraph() override { return nullptr; }
    KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return nullptr; }
  } document;
  seq->m_pAudDoc = &document;
  LoopToTick960(TRUE);
  Play();
  Run(100);
  EXPECT_EQ(CTransport::Service(), 0);
  document.ReportDropout();
  EXPECT_EQ(CTransport::Service(), 1);
  EXPECT_FALSE(CTransport::IsRunning());
  LONG reported = 0, acknowledged = 0;
  document.GetDropoutCounts(&reported, &acknowledged);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(acknowledged, 1);
  CTransport::SetActiveSeq(nullptr, FALSE);
  seq->m_pAudDoc = nullptr;
}

}  // namespace

namespace {

// The sequence follows time code at 25 frames a second: the core waits for the first sixteenth
// at or after the code, then plays on from there.
TEST_F(PlaybackTest, PlaysToIncomingTimeCode) {
  ISeqCore* core = GetSeqCore();
  DWORD input = 0;
  ASSERT_EQ(core->OpenInput(&input, 0), 0);
  ASSERT_EQ(core->StartInput(input), 0);
  seq->GetTempoMap()->SetSmpteFormat(1);
  CTrack* track = NewTrack(1, 0, 0);
  CStream* clip = NewClip(track, 0, 7680);
  Put(clip, Note(0, 60, 100, 10), 0);
  Put(clip, Note(0, 62, 100, 10), 960);
  Put(clip, Note(0, 64, 100, 10), 1920);
  seq->m_nClock = CSeq::kClockSmpte;
  seq->SetNow(0);
  ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
  ASSERT_EQ(CTransport::GetTimingSourceKind(), 2);
  std::atomic<int> started{-1};
  std::int32_t at = -1;
  std::thread starter([&] { started = CTransport::Start(nullptr, &at); });
  ASSERT_TRUE(kvtest::WaitFor([] { return CTransport::IsRunning() != 0; }));
  // Quarter frames 10 ms apart from 00:00:00:10; each group of eight names its first frame.
  std::vector<kv::seqcore::LoopbackMessage> sent;
  std::int64_t startedMicros = -1;
  for (int quarter = 0; quarter < 8 * 60; ++quarter) {
    const int frame = 10 + quarter / 8 * 2;
    const int piece = quarter % 8;
    const int values[8] = {frame & 15, frame >> 4, 0, 0, 0, 0, 0, 1 << 1};  // rate bits: 25 frames
    loopback->Inject(0, {0xF1, static_cast<BYTE>((piece << 4) | values[piece])});
    if (started.load() == -1) {
      // The transport takes the chase point before the code reaches it.
      LONG tick = 0;
      ASSERT_TRUE(kvtest::WaitFor([&] { return !core->GetChasePosition(&tick) || started.load() != -1; }));
      if (core->IsLocked()) {
        starter.join();
        ASSERT_EQ(started.load(), 1);
        SuspendPlayThread();
        startedMicros = loopback->GetTimeMicros();
      }
    }
    for (int ms = 0; ms < 10; ++ms) {
      loopback->AdvanceMicros(1000);
      if (startedMicros >= 0) PumpPlayBlock(FALSE);
      for (auto& m : loopback->TakeSent()) sent.push_back(std::move(m));
    }
  }
  if (starter.joinable()) starter.join();
  ASSERT_GE(startedMicros, 0);
  EXPECT_EQ(at, 960);  // frame 12 (0.48 s) rounds up to the sixteenth at 0.5 s
  EXPECT_FALSE(FirstTime(sent, {0x90, 60, 100}).has_value());
  const auto first = FirstTime(sent, {0x90, 62, 100});
  const auto second = FirstTime(sent, {0x90, 64, 100});
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NEAR(static_cast<double>(*second - *first), 500'000.0, 2000.0);
}

}  // namespace
