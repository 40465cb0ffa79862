// Recording on the loopback core: input injected at times of the core's virtual clock is drained
// by the test (the input thread is parked) into record passes on the record track.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <optional>
#include <thread>

#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/inputthread.h"
#include "midi/playthread.h"
#include "midi/recordpass.h"
#include "midi/steprecorder.h"
#include "midi/tests/playseq_fixture.h"
#include "midi/tests/pump_fixture.h"
#include "midi/transport.h"
#include "midi/transportedit.h"
#include "core/tests/audio_fakes.h"

namespace {

class RecordTest : public kvtest::PumpTest {
 protected:
  void SetUp() override {
    PumpTest::SetUp();
    TempoEntry tempo;
    tempo.tempo = 12000;  // 1 ms = 1.92 ticks
    ASSERT_TRUE(seq->GetTempoMap()->ResetToTempo(seq, tempo));
    CSeqOutputProps props = seq->GetOutputProps();
    props.m_bResetAfterStop = 0;
    seq->SetOutputProps(props);
    ISeqCore* core = GetSeqCore();
    ASSERT_EQ(core->OpenInput(&input, 0), 0);
    ASSERT_EQ(core->StartInput(input), 0);
    track = NewTrack(1, 0, 0);
    CTransport::GetRecordStreams().RemoveAll();
  }
  void TearDown() override {
    CTransport::Stop(FALSE);
    CTransport::ClearPunch();
    CTransport::SetActiveSeq(nullptr, FALSE);
    CTransport::SetRecordTrack(-1);
    CTransport::GetRecordStreams().RemoveAll();
    kv::midi::FailRecordStreamsForTesting(0);
    GetSeqCore()->CloseInput(input);
    SetPumpPeriod(500);
    PumpTest::TearDown();
  }
  // Starts recording into track `recordTrack`; the play and input threads are parked.
  BOOL Record(int recordTrack = 1) {
    seq->SetNow(0);
    CTransport::SetRecordTrack(recordTrack);
    if (!CTransport::SetActiveSeq(seq, FALSE)) return FALSE;
    CTransport::StartRecording();
    const BOOL started = CTransport::Start(nullptr, nullptr);
    SuspendPlayThread();
    SuspendInputThread();
    loopback->TakeSent();
    return started;
  }
  // Moves the virtual clock to `ms` after the start, pumping and servicing on the way.
  void RunTo(int ms) {
    while (loopback->GetTimeMicros() < origin + ms * 1000LL) {
      loopback->AdvanceMicros(1000);
      PumpPlayBlock(FALSE);
      for (auto& m : loopback->TakeSent()) sent.push_back(std::move(m));
      if (++steps % 50 == 0) {
        Drain();
        CTransport::Service();
      }
    }
    Drain();
  }
  void Drain() { DrainMidiInput(CTransport::GetInputBlock()); }
  void Send(std::vector<BYTE> bytes) { loopback->Inject(0, bytes); }
  std::int32_t Now() {
    std::int32_t now = 0;
    CTransport::GetLivePosition(&now);
    return now;
  }
  static std::vector<CStream*> Kept() { return kvtest::KeptRecordStreams(); }
  struct Got {
    int kind;
    int key;
    int value;
    TIME tick;
    int duration;
  };
  static std::vector<Got> Events(CStream* stream) {
    std::vector<Got> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      TIME tick = 0;
      CEvent* e = stream->GetEventAtTicks(i, &tick);
      const bool note = CEvent::KindOf(e->GetKind()) == CEvent::kNote;
      out.push_back({e->GetKind() | e->GetChannel(), e->GetDataByte(0), note ? e->GetNoteVel() : e->GetDataByte(1), tick,
                     note ? e->GetDuration() : 0});
    }
    return out;
  }

  DWORD input = 0;
  CTrack* track = nullptr;
  std::int64_t origin = 0;
  int steps = 0;
  std::vector<kv::seqcore::LoopbackMessage> sent;

  void StartClock() { origin = loopback->GetTimeMicros(); }
  // A loop of one second recording from 0 with one note in its first pass.
  void RecordLoopWithANote() {
    Loop(0, 1920);
    ASSERT_TRUE(Record());
    StartClock();
    RunTo(200);
    Send({0x90, 60, 100});
    Send({0x80, 60, 0});
  }
};

TEST_F(RecordTest, NotesAndControllersBecomeEventsOfOnePass) {
  ASSERT_TRUE(Record());
  StartClock();
  RunTo(100);
  const std::int32_t first = Now();
  Send({0x90, 60, 100});
  RunTo(200);
  const std::int32_t second = Now();
  Send({0x90, 60, 90});  // the same key again: the first note ends here
  RunTo(300);
  const std::int32_t released = Now();
  Send({0x90, 60, 0});  // velocity 0 releases
  Send({0xB0, 123, 0});  // all notes off is never recorded
  Send({0xB0, 7, 99});
  Send({0x90, 64, 80});  // held to the stop
  RunTo(400);
  const std::int32_t stopped = Now();
  ASSERT_TRUE(CTransport::Stop(FALSE));

  const auto kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->GetTrack(), track);
  EXPECT_EQ(kept[0]->GetRecordPass(), 0);
  const auto events = Events(kept[0]);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, 0x90);
  EXPECT_EQ(events[0].key, 60);
  EXPECT_EQ(events[0].value, 100);
  EXPECT_NEAR(events[0].tick, first, 2);
  EXPECT_NEAR(events[0].duration, second - first, 2);
  EXPECT_EQ(events[1].value, 90);
  EXPECT_NEAR(events[1].duration, released - second, 2);
  EXPECT_EQ(events[2].kind, 0xB0);
  EXPECT_EQ(events[2].key, 7);
  EXPECT_EQ(events[3].key, 64);
  EXPECT_NEAR(events[3].duration, stopped - events[3].tick, 3);
  // The stream shows its events whole.
  EXPECT_GE(kept[0]->GetEnd().GetTIME(), events[3].tick);
}

TEST_F(RecordTest, AHeldNoteEndsAtPunchOutWhenThatComesFirst) {
  CTransport::SetPunch(0, 300);
  ASSERT_TRUE(Record());
  StartClock();
  RunTo(50);
  Send({0x90, 62, 70});
  RunTo(400);  // past tick 300
  ASSERT_TRUE(CTransport::Stop(FALSE));
  const auto kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  const auto events = Events(kept[0]);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NEAR(events[0].tick + events[0].duration, 300, 1);
}

TEST_F(RecordTest, OutsideThePunchRangeInputReachesOnlyTheMonitor) {
  kvtest::MessageLog monitor;
  CMidiInputMonitor::AddObserver(&monitor);
  CTransport::SetPunch(1920, 3840);
  ASSERT_TRUE(Record());
  StartClock();
  RunTo(995);  // tick 1910.4
  Send({0x90, 65, 100});
  Send({0x80, 65, 0});
  RunTo(1100);
  Send({0x90, 67, 100});
  RunTo(1200);
  ASSERT_TRUE(CTransport::Stop(FALSE));
  CMidiInputMonitor::RemoveObserver(&monitor);
  EXPECT_EQ(monitor.Count(), 3u);
  const auto kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  const auto events = Events(kept[0]);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, 67);
}

TEST_F(RecordTest, BankSelectThenPatchIsOnePatchEventWithTheBank) {
  ASSERT_TRUE(Record());
  StartClock();
  RunTo(10);
  Send({0xB2, 0, 1});
  Send({0xB2, 32, 3});
  Send({0xC2, 17});
  RunTo(30);
  Send({0xE2, 5, 70});
  Send({0xD2, 33});
  RunTo(50);
  ASSERT_TRUE(CTransport::Stop(FALSE));
  const auto kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  const auto events = Events(kept[0]);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, 0xC2);
  EXPECT_EQ(events[0].key, 17);
  CEvent* patch = kept[0]->GetChildAt(0);
  EXPECT_EQ(static_cast<std::int16_t>(patch->GetDataWord2()), 1 * 128 + 3);
  EXPECT_EQ(events[1].kind, 0xE2);
  EXPECT_EQ(events[2].kind, 0xD2);
  EXPECT_EQ(events[2].key, 33);
}

TEST_F(RecordTest, ControllersOnTheEchoSettingsFurtherChannelAreNotRecorded) {
  seq->m_midiEcho.SetChannelMask(3, FALSE);
  ASSERT_TRUE(Record());
  StartClock();
  RunTo(10);
  Send({0xB3, 7, 100});  // on the further channel: left out
  Send({0x93, 60, 100});  // a note there is recorded
  Send({0xB2, 7, 90});
  RunTo(30);
  ASSERT_TRUE(CTransport::Stop(FALSE));
  seq->m_midiEcho.SetChannelMask(static_cast<DWORD>(-1), FALSE);
  ASSERT_EQ(Kept().size(), 1u);
  const auto events = Events(Kept()[0]);
  std::multiset<int> kinds;
  for (const auto& e : events) kinds.insert(e.kind);
  EXPECT_EQ(kinds, (std::multiset<int>{0x93, 0xB2}));
}

TEST_F(RecordTest, APassWithoutEventsIsNotKeptAndLeavesNoStream) {
  const int before = track->GetStreams()->GetCount();
  ASSERT_TRUE(Record());
  StartClock();
  RunTo(100);
  CStream* pass = nullptr;
  ASSERT_TRUE(CTransport::GetCurrentRecordPassStream(&pass));
  EXPECT_EQ(pass->GetTrack(), track);
  EXPECT_EQ(track->GetStreams()->GetCount(), before + 2);  // the pass and its spare
  ASSERT_TRUE(CTransport::Stop(FALSE));
  EXPECT_TRUE(Kept().empty());
  EXPECT_EQ(track->GetStreams()->GetCount(), before);
  EXPECT_FALSE(CTransport::GetCurrentRecordPassStream(&pass));
  EXPECT_EQ(pass, nullptr);
}

TEST_F(RecordTest, ThreeLoopPassesGiveThreeStreamsAndEarlierPassesPlayBack) {
  Loop(0, 1920);  // one second
  ASSERT_TRUE(Record());
  StartClock();
  const BYTE keys[3] = {60, 62, 64};
  for (int pass = 0; pass < 3; ++pass) {
    RunTo(pass * 1000 + 200);
    Send({0x90, keys[pass], 100});
    RunTo(pass * 1000 + 300);
    Send({0x80, keys[pass], 0});
    if (pass == 0) EXPECT_FALSE(CTransport::HasClosedPass());
  }
  RunTo(2900);
  EXPECT_TRUE(CTransport::HasClosedPass());
  EXPECT_EQ(CTransport::GetLoopPassCount(), 3);
  ASSERT_TRUE(CTransport::Stop(FALSE));
  const auto kept = Kept();
  ASSERT_EQ(kept.size(), 3u);
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(kept[static_cast<std::size_t>(pass)]->GetRecordPass(), pass);
    const auto events = Events(kept[static_cast<std::size_t>(pass)]);
    ASSERT_EQ(events.size(), 1u) << pass;
    EXPECT_EQ(events[0].key, keys[pass]);
    EXPECT_NEAR(events[0].tick, 384, 4);  // 200 ms into the loop
    EXPECT_NEAR(events[0].duration, 192, 4);
  }
  EXPECT_EQ(CTransport::GetLoopPassCount(), 3);
  // The first pass's note played in the second and third passes, the second's in the third.
  auto count = [&](BYTE key) {
    return std::count_if(sent.begin(), sent.end(),
                         [&](const kv::seqcore::LoopbackMessage& m) { return m.bytes == std::vector<BYTE>{0x90, key, 100}; });
  };
  EXPECT_EQ(count(60), 2);
  EXPECT_EQ(count(62), 1);
  EXPECT_EQ(count(64), 0);
}

TEST_F(RecordTest, TheLastClosedPassCanBeDiscarded) {
  RecordLoopWithANote();
  RunTo(1200);
  ASSERT_TRUE(CTransport::HasClosedPass());
  CTransport::DiscardLastClosedPass();
  EXPECT_FALSE(CTransport::HasClosedPass());
  ASSERT_TRUE(CTransport::Stop(FALSE));
  EXPECT_TRUE(Kept().empty());
}

TEST_F(RecordTest, ARecordTrackNamingNoTrack) {
  // With two tracks the start is refused.
  NewTrack(2, 0, 0);
  EXPECT_FALSE(Record(9));
  EXPECT_FALSE(CTransport::IsRunning());
  CTrack::Destroy(seq->GetTrack(2));
  // With one it goes on, recording into a track made for it, which goes again when left empty.
  ASSERT_TRUE(Record(9));
  ASSERT_NE(seq->GetTrack(9), nullptr);
  StartClock();
  RunTo(50);
  ASSERT_TRUE(CTransport::Stop(FALSE));
  EXPECT_EQ(seq->GetTrack(9), nullptr);
  // Kept when something was recorded.
  ASSERT_TRUE(Record(9));
  StartClock();
  RunTo(50);
  Send({0x90, 60, 100});
  RunTo(80);
  ASSERT_TRUE(CTransport::Stop(FALSE));
  ASSERT_NE(seq->GetTrack(9), nullptr);
  ASSERT_EQ(Kept().size(), 1u);
  EXPECT_EQ(Kept()[0]->GetTrack(), seq->GetTrack(9));
}

TEST_F(RecordTest, SetRecordTrackWhileRunningMovesThePassAndItsSpare) {
  CTrack* other = NewTrack(2, 0, 1);
  ASSERT_TRUE(Record(1));
  StartClock();
  RunTo(50);
  const int before = track->GetStreams()->GetCount();
  CTransport::SetRecordTrack(2);
  EXPECT_EQ(track->GetStreams()->GetCount(), before - 2);
  EXPECT_EQ(other->GetStreams()->GetCount(), 2);
  CTransport::SetRecordTrack(7);  // no such track: nothing moves
  EXPECT_EQ(other->GetStreams()->GetCount(), 2);
  Send({0x91, 60, 100});
  RunTo(80);
  Send({0x81, 60, 0});
  RunTo(100);
  ASSERT_TRUE(CTransport::Stop(FALSE));
  ASSERT_EQ(Kept().size(), 1u);
  const auto events = Events(Kept()[0]);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, 0x91);
  EXPECT_NEAR(events[0].duration, 58, 3);  // released 30 ms later
  EXPECT_EQ(Kept()[0]->GetTrack(), other);
}

TEST_F(RecordTest, ASpareThatCannotBeMadeStopsTheTransport) {
  RecordLoopWithANote();
  kv::midi::FailRecordStreamsForTesting(1);
  RunTo(1100);  // the wrap closes the pass; the service finds no spare
  EXPECT_FALSE(CTransport::IsRunning());
  ASSERT_EQ(Kept().size(), 1u);  // what was recorded stays
}

TEST_F(RecordTest, AStartWhoseFirstPassCannotBeMadeIsRefused) {
  kv::midi::FailRecordStreamsForTesting(1);
  EXPECT_FALSE(Record());
  EXPECT_FALSE(CTransport::IsRunning());
}

TEST_F(RecordTest, SystemExclusiveDataLandsInThePass) {
  ASSERT_TRUE(Record());
  StartClock();
  RunTo(20);
  const BYTE sysx[] = {0xF0, 0x43, 0x10, 0x4C, 0xF7};
  RecordSysxData(Now(), sysx, sizeof sysx);
  RunTo(40);
  ASSERT_TRUE(CTransport::Stop(FALSE));
  ASSERT_EQ(Kept().size(), 1u);
  ASSERT_EQ(Kept()[0]->GetEventCount(), 1);
  EXPECT_EQ(Kept()[0]->GetChildAt(0)->GetKind(), CEvent::kSysxData);
}

// ---- hardware mixers ----

struct MixerLog {
  std::vector<std::string> calls;
};
MixerLog g_mixerLog;

class FakeMixerTransport final : public IQuaxTransport {
 public:
  void Start(std::int32_t tick) override { g_mixerLog.calls.push_back("start " + std::to_string(tick)); }
  void Stop() override { g_mixerLog.calls.push_back("stop"); }
  void Locate(std::int32_t tick) override { g_mixerLog.calls.push_back("locate " + std::to_string(tick)); }
  void SetPunch(std::int32_t in, std::int32_t out) override {
    g_mixerLog.calls.push_back("punch " + std::to_string(in) + " " + std::to_string(out));
  }
  void ClearPunch() override { g_mixerLog.calls.push_back("no punch"); }
  void SetRecord(BOOL on) override { g_mixerLog.calls.push_back(on ? "record on" : "record off"); }
  void Release() override {
    g_mixerLog.calls.push_back("release transport");
    delete this;
  }
};

class FakeMixerSystem final : public IQuaxSystem2 {
 public:
  void ResetTransports() override { m_next = 0; }
  BOOL NextTransport(IQuaxTransport** out) override {
    if (m_next >= 2) return FALSE;
    ++m_next;
    *out = new FakeMixerTransport;
    return TRUE;
  }
  void Release() override {
    g_mixerLog.calls.push_back("release system");
    delete this;
  }

 private:
  int m_next = 0;
};

TEST_F(RecordTest, AHardwareMixerTransportFollowsTheRun) {
  RegisterQuaxSystemClass([]() -> IQuaxSystem2* { return new FakeMixerSystem; });
  CollectQuaxSystems();
  EXPECT_EQ(GetQuaxTransportCount(), 2);
  for (int setting : {-1, -2, 2}) {
    SetActiveQuaxTransportIndex(setting);
    EXPECT_EQ(GetActiveQuaxTransport(), nullptr) << setting;
  }
  SetActiveQuaxTransportIndex(1);
  EXPECT_EQ(GetActiveQuaxTransport(), GetQuaxTransport(1));
  g_mixerLog.calls.clear();
  seq->m_bAutoPunch = 1;
  CTransport::SetPunch(480, 960);
  ASSERT_TRUE(Record());
  ASSERT_TRUE(CTransport::StopRecording());
  ASSERT_TRUE(CTransport::Stop(FALSE));
  EXPECT_EQ(g_mixerLog.calls, (std::vector<std::string>{"record on", "punch 480 960", "start 0", "record off", "stop"}));
  g_mixerLog.calls.clear();
  SetActiveQuaxTransportIndex(-1);
  ReleaseQuaxSystems();
  UnregisterQuaxSystemClasses();
  EXPECT_EQ(g_mixerLog.calls,
            (std::vector<std::string>{"release transport", "release transport", "release system"}));
  EXPECT_EQ(GetQuaxTransportCount(), 0);
}

TEST(QuaxTimeRecord, EightValuesOfTheTicksTimeCode) {
  CSeq* seq = kvtest::MakePlaySeq();
  ASSERT_NE(seq, nullptr);
  struct Case {
    int format;
    int kind;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 5}, Case{3, 4}}) {
    seq->GetTempoMap()->SetSmpteFormat(c.format);
    std::int32_t out[8] = {};
    const std::int32_t tick = 960 * 2 * 61 + 480;  // 61.25 s at 120 beats a minute
    ASSERT_EQ(MakeQuaxTimeRecord(out, tick, seq), S_OK);
    const int fps = (seq->GetTempoMap()->GetSmpteFps100() + 50) / 100;
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], c.kind) << c.format;
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 1);
    EXPECT_EQ(out[4], 1);
    EXPECT_NEAR(out[5], fps / 4, 1) << c.format;
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[7], 100);
  }
  EXPECT_EQ(MakeQuaxTimeRecord(nullptr, 0, seq), static_cast<HRESULT>(0x80070057L));
  CSeq::Destroy(seq);
}

}  // namespace

// ---- step recording ----

namespace {

std::vector<std::pair<HWND, UINT>> g_posts;
BOOL LogPost(HWND window, UINT message, WPARAM, LPARAM) {
  g_posts.emplace_back(window, message);
  return TRUE;
}

class StepRecordTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    g_posts.clear();
    kv::midi::SetWindowPoster(LogPost);
    clip = NewClip(track, 0, 0);
  }
  void TearDown() override {
    CTransport::StopStepRecording();
    kv::midi::SetWindowPoster(nullptr);
    RecordTest::TearDown();
  }
  static void Play(std::initializer_list<DWORD> messages) {
    for (DWORD m : messages) CMidiInputMonitor::NotifyMessage(m);
  }
  CStream* clip = nullptr;
  HWND window = reinterpret_cast<HWND>(0x1234);
};

TEST_F(StepRecordTest, AChordAdvancesOnceAtItsLastRelease) {
  ASSERT_TRUE(CTransport::StartStepRecording(clip, window));
  CTransport::StepRecordInput(480, 240, 0, 120);
  Play({0x503C90, 0x603E90, 0x704090});
  Play({0x003C80, 0x003E90});  // velocity 0 releases too
  EXPECT_TRUE(g_posts.empty());
  EXPECT_EQ(CTransport::GetStepRecorder()->GetStepTime(), 480);
  Play({0x004080});
  EXPECT_EQ(g_posts, (std::vector<std::pair<HWND, UINT>>{{window, 0x8064}}));
  EXPECT_EQ(CTransport::GetStepRecorder()->GetStepTime(), 600);
  const auto events = Events(clip);
  ASSERT_EQ(events.size(), 3u);
  const int velocities[3] = {0x50, 0x60, 0x70};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[static_cast<std::size_t>(i)].tick, 480);
    EXPECT_EQ(events[static_cast<std::size_t>(i)].duration, 240);
    EXPECT_EQ(events[static_cast<std::size_t>(i)].value, velocities[i]);
  }
  // The next note lands at the new step, after the chord.
  Play({0x503C90, 0x003C80});
  EXPECT_EQ(Events(clip).back().tick, 600);
  EXPECT_EQ(g_posts.size(), 2u);
}

TEST_F(StepRecordTest, FixedVelocityAndOtherMessagesAtTheStep) {
  ASSERT_TRUE(CTransport::StartStepRecording(clip, window));
  CTransport::StepRecordInput(960, 120, 100, 0);
  Play({0x103C90, 0x7F4090, 0x007BB0, 0x2007B0, 0x004080, 0x003C80});
  const BYTE sysx[] = {0xF0, 0x41, 0x10, 0xF7};
  CMidiInputMonitor::NotifySysx(sysx, sizeof sysx);
  EXPECT_EQ(CTransport::GetStepRecorder()->GetStepTime(), 960);  // no advance
  const auto events = Events(clip);
  ASSERT_EQ(events.size(), 4u);  // controller 123 left out
  EXPECT_EQ(events[0].value, 100);
  EXPECT_EQ(events[1].value, 100);
  EXPECT_EQ(events[2].kind, 0xB0);
  EXPECT_EQ(events[3].kind, CEvent::kSysxData);
  for (const auto& e : events) EXPECT_EQ(e.tick, 960);
}

TEST_F(StepRecordTest, AStepBeforeTheFirstMovesTheStreamStartAndKeepsTicks) {
  ASSERT_TRUE(CTransport::StartStepRecording(clip, window));
  CTransport::StepRecordInput(1920, 240, 0, 0);
  Play({0x503C90, 0x003C80});
  CTransport::StepRecordInput(480, 240, 0, 0);
  Play({0x503E90, 0x003E80});
  const auto events = Events(clip);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, 0x3E);
  EXPECT_EQ(events[0].tick, 480);
  EXPECT_EQ(events[1].key, 0x3C);
  EXPECT_EQ(events[1].tick, 1920);
  EXPECT_EQ(clip->GetStart().GetTIME(), 480);
  EXPECT_EQ(clip->GetEnd().GetTIME(), 1920 + 240);
}

TEST_F(StepRecordTest, StartAndStopRules) {
  EXPECT_FALSE(CTransport::StopStepRecording());
  ASSERT_TRUE(CTransport::StartStepRecording(clip, window));
  EXPECT_FALSE(CTransport::StartStepRecording(clip, window));
  EXPECT_TRUE(CTransport::StopStepRecording());
  Play({0x503C90});
  EXPECT_EQ(clip->GetEventCount(), 0);
  ASSERT_TRUE(Record());
  EXPECT_FALSE(CTransport::StartStepRecording(clip, window));
  EXPECT_EQ(CTransport::GetStepRecorder(), nullptr);
}

}  // namespace

// ---- the edit guard on the engine's transport ----

namespace {

class EditGuardTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    kv::transport::InstallGuardHook([this](CSeq* s, bool begin) { hints.emplace_back(s, begin); });
    audio = new kvtest::AutomationAudDocument(nullptr);
    seq->m_pAudDoc = audio;  // the sequence owns it
  }
  void TearDown() override {
    kv::transport::InstallGuardHook(nullptr);
    RecordTest::TearDown();
  }
  void PlayOnly() {
    seq->SetNow(0);
    ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
    ASSERT_TRUE(CTransport::Start(nullptr, nullptr));
    SuspendPlayThread();
    SuspendInputThread();
  }
  std::vector<std::pair<CSeq*, bool>> hints;
  kvtest::AutomationAudDocument* audio = nullptr;
};

TEST_F(EditGuardTest, NestedGuardsStopOnceAndRestartAtTheOuterEnd) {
  PlayOnly();
  {
    CTransportEditGuard outer(seq);
    EXPECT_FALSE(CTransport::IsRunning());
    EXPECT_EQ(audio->graph.invalidations, 1);
    {
      CTransportEditGuard inner(seq);
      EXPECT_EQ(CTransportEditGuard::Depth(), 2);
    }
    EXPECT_FALSE(CTransport::IsRunning());
  }
  EXPECT_TRUE(CTransport::IsRunning());
  EXPECT_EQ(CTransport::GetTransportSeq(), seq);
  EXPECT_EQ(audio->graph.invalidations, 1);
  EXPECT_EQ(hints, (std::vector<std::pair<CSeq*, bool>>{{seq, true}, {seq, false}}));
  EXPECT_EQ(CTransportEditGuard::Depth(), 0);
}

TEST_F(EditGuardTest, ARecordingGoesOnWithItsPasses) {
  ASSERT_TRUE(Record());
  StartClock();
  RunTo(50);
  Send({0x90, 60, 100});
  RunTo(80);
  Send({0x80, 60, 0});
  RunTo(100);
  {
    CTransportEditGuard guard(seq);
    EXPECT_FALSE(CTransport::IsRunning());
    EXPECT_TRUE(Kept().empty());  // finishing waits for the guard
  }
  EXPECT_TRUE(CTransport::IsRunning());
  EXPECT_TRUE(CTransport::IsRecording());
  SuspendPlayThread();
  SuspendInputThread();
  ASSERT_TRUE(CTransport::Stop(FALSE));
  ASSERT_EQ(Kept().size(), 1u);
  EXPECT_EQ(Events(Kept()[0]).size(), 1u);
}

TEST_F(EditGuardTest, OtherSequencesAndNoSequenceLeaveTheTransportAlone) {
  PlayOnly();
  CSeq* other = kvtest::MakePlaySeq();
  ASSERT_NE(other, nullptr);
  {
    CTransportEditGuard guard(other);
    EXPECT_TRUE(CTransport::IsRunning());
  }
  EXPECT_EQ(hints, (std::vector<std::pair<CSeq*, bool>>{{other, true}, {other, false}}));
  hints.clear();
  {
    CTransportEditGuard guard(nullptr);
    EXPECT_EQ(CTransportEditGuard::Depth(), 0);
  }
  EXPECT_TRUE(hints.empty());
  EXPECT_TRUE(CTransport::IsRunning());
  EXPECT_EQ(audio->graph.invalidations, 0);
  CSeq::Destroy(other);
}

TEST_F(EditGuardTest, ADropoutCausedByTheEditIsForgiven) {
  PlayOnly();
  LONG reported = 0, acknowledged = 0;
  {
    CTransportEditGuard guard(seq);
    audio->ReportDropout();
  }
  audio->GetDropoutCounts(&reported, &acknowledged);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(acknowledged, 1);
  // One that was pending before the edit stays.
  audio->ReportDropout();
  {
    CTransportEditGuard guard(seq);
    audio->ReportDropout();
  }
  audio->GetDropoutCounts(&reported, &acknowledged);
  EXPECT_EQ(reported, 3);
  EXPECT_EQ(acknowledged, 1);
}

}  // namespace

// ---- time code arriving ----

namespace {

std::mutex g_qfMutex;
std::vector<std::vector<std::uintptr_t>> g_qfPosts;
BOOL LogQuarterFramePost(HWND window, UINT message, WPARAM wParam, LPARAM) {
  std::lock_guard lock(g_qfMutex);
  g_qfPosts.push_back({reinterpret_cast<std::uintptr_t>(window), message, wParam});
  return TRUE;
}

TEST_F(RecordTest, ArrivingTimeCodeIsToldToTheWindowOnceItStarts) {
  kv::midi::SetWindowPoster(LogQuarterFramePost);
  const HWND window = reinterpret_cast<HWND>(0x77);
  SetQuarterFrameNotify(window, 0xC123);
  auto group = [&](int rateBits) {
    for (int piece = 0; piece < 8; ++piece) {
      Send({0xF1, static_cast<BYTE>((piece << 4) | (piece == 7 ? rateBits << 1 : 0))});
      loopback->AdvanceMicros(10'000);
    }
  };
  auto posts = [] {
    std::lock_guard lock(g_qfMutex);
    return g_qfPosts.size();
  };
  group(1);
  group(1);  // still arriving: told once
  ASSERT_TRUE(kvtest::WaitFor([&] { return posts() >= 1; }));
  loopback->AdvanceMicros(300'000);
  group(3);  // after a pause it has begun again
  ASSERT_TRUE(kvtest::WaitFor([&] { return posts() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard lock(g_qfMutex);
    EXPECT_EQ(g_qfPosts, (std::vector<std::vector<std::uintptr_t>>{{0x77, 0xC123, 1}, {0x77, 0xC123, 3}}));
  }
  SetQuarterFrameNotify(nullptr, 0);
  kv::midi::SetWindowPoster(nullptr);
}

}  // namespace
