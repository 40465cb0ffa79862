// The engine on the JACK core: a JACK server of the test's own (dummy driver, its own server name),
// a small client of the test connected to the engine's ports both ways.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "engine_fixture.h"
#include "automation/guids.h"
#include "midi/automationhost.h"
#include "midi/midifxproc.h"
#include "midi/tests/jack_fixture.h"
#include "midi/tests/midiconnection_fixture.h"
#include "midi/tests/mvx_plugins_fixture.h"
#include "midi/tests/playseq_fixture.h"
#include "testing/jackd.h"
#include "testing/jackmidiclient.h"
#include "midi/playthread.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"
#include "midi/mmc.h"
#include "midi/transport.h"
#include "platform/com/runtime.h"

// The JACK client library keeps a metadata database whose library leaves allocations behind when
// several servers start at once; those are not ours to find.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdb\nleak:libjack\n"; }

namespace {

using namespace kvtest::jackpath;
using kvtest::MessageLog;
using kvtest::WaitFor;

TEST_F(JackEngineTest, MessagesGoOutAndComeInThroughJack) {
  OutPorts({"JACK MIDI Out 1"});
  InPorts({"JACK MIDI In 1"});
  const int opened = Open();
  m_startLock.reset();
  ASSERT_EQ(opened, 0);
  ASSERT_EQ(GetMidiOutDeviceCount(), 1);
  ASSERT_EQ(GetMidiInDeviceCount(), 1);
  ASSERT_TRUE(m_client.Connect("kvseq:midi_out_1", m_client.InName()));
  ASSERT_TRUE(m_client.Connect(m_client.OutName(), "kvseq:midi_in_1"));

  // Out: a short message and a 12-byte system-exclusive message, in call order, no earlier than
  // the cycle the calls fall in and at the latest in the second cycle after the client's last one
  // when they returned (the engine's cycle of that one may have passed already).
  const jack_nframes_t sent = m_client.LastCycleStart();
  const int droppedBefore = m_client.DroppedCycles();
  SendShortToPort(0, 0x7F3C90);
  const BYTE sysx[12] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0x00, 0xF7};
  ASSERT_TRUE(GetMidiOutDevice(0)->SendLong(sysx, sizeof sysx));
  const jack_nframes_t returned = m_client.LastCycleStart();
  ASSERT_TRUE(WaitFor([&] { return m_client.Count() >= 2; }, kJackWait));
  const auto& note = m_client.At(0);
  ASSERT_EQ(note.size, 3u);
  EXPECT_EQ((std::vector<BYTE>(note.bytes.begin(), note.bytes.begin() + 3)), (std::vector<BYTE>{0x90, 0x3C, 0x7F}));
  const auto& long1 = m_client.At(1);
  ASSERT_EQ(long1.size, sizeof sysx);
  EXPECT_TRUE(std::equal(sysx, sysx + sizeof sysx, long1.bytes.begin()));
  for (jack_nframes_t frame : {note.frame, long1.frame}) {
    EXPECT_GE(static_cast<std::int32_t>(frame - sent), 0);
    // Dropped cycles advance the frame count without carrying anything.
    if (m_client.DroppedCycles() == droppedBefore) {
      EXPECT_LE(static_cast<std::int32_t>(frame - returned), static_cast<std::int32_t>(2 * kPeriod));
    }
  }

  // In: two messages 480 frames apart at 48000 Hz are 10 ms apart in the ring, then reach the monitor.
  MessageLog monitor;
  CMidiInputMonitor::AddObserver(&monitor);
  ResumeInputThread();
  const kv::seqcore::InputBlock* block = CTransport::GetInputBlock();
  const std::uint16_t first = block->writeIndex;
  const int dropped = m_client.DroppedCycles();
  m_client.SendPair();
  ASSERT_TRUE(WaitFor([&] { return monitor.Count() >= 2; }, kJackWait));
  EXPECT_EQ(monitor.Messages(), (std::vector<DWORD>{0x643C90, 0x643E90}));
  // Cycles the server dropped on a loaded machine move the second message; the spacing holds
  // whenever every cycle ran.
  if (m_client.DroppedCycles() == dropped) {
    const std::int32_t apart = block->ring[(first + 1) % 4096].time - block->ring[first].time;
    EXPECT_GE(apart, 9);
    EXPECT_LE(apart, 11);
  }
  CMidiInputMonitor::RemoveAll();
}


TEST_F(JackPlaybackTest, NotesOfThreeChannelsArriveAtTheirFrames) {
  AddTrack(1, 0, {{0, 60}, {960, 62}});
  AddTrack(2, 1, {{0, 64}});
  AddTrack(3, 9, {{480, 36}});
  const auto got = Run(Until({0x90, 62, 100}, 1));
  KV_REQUIRE_WHOLE_RUN();
  const auto first = Frames(got, {0x90, 60, 100});
  ASSERT_EQ(first.size(), 1u);
  struct Case {
    std::vector<BYTE> bytes;
    double expected;  // frames after the first note
  };
  for (const Case& c : {Case{{0x90, 62, 100}, 24000}, Case{{0x91, 64, 100}, 0}, Case{{0x99, 36, 100}, 12000},
                        Case{{0x80, 60, 0}, 3000}}) {
    const auto frames = Frames(got, c.bytes);
    ASSERT_EQ(frames.size(), 1u) << int(c.bytes[0]) << " " << int(c.bytes[1]);
    EXPECT_NEAR(static_cast<double>(frames[0] - first[0]), c.expected, kPeriod) << int(c.bytes[1]);
  }
}

TEST_F(JackPlaybackTest, ALoopRepeatsAtItsLength) {
  AddTrack(1, 0, {{0, 60}}, 60);
  kvtest::LoopFromZero(seq, 1920);
  const auto ons = Frames(Run(Until({0x90, 60, 100}, 3)), {0x90, 60, 100});
  KV_REQUIRE_WHOLE_RUN();
  ASSERT_GE(ons.size(), 3u);
  EXPECT_NEAR(static_cast<double>(ons[1] - ons[0]), 48000.0, kPeriod);
  EXPECT_NEAR(static_cast<double>(ons[2] - ons[0]), 96000.0, kPeriod);
}

TEST_F(JackPlaybackTest, StopEndsSoundingNotesThenResetsEveryChannel) {
  AddTrack(1, 0, {{0, 60}, {0, 64}}, 3840);
  CSeqOutputProps props = seq->GetOutputProps();
  props.m_bResetAfterStop = 1;
  seq->SetOutputProps(props);
  // Two note-offs, then for each of 16 channels the pitch wheel and three controllers.
  const auto got = Run(Until({0x90, 64, 100}, 1), 2 + 16 * 4);
  KV_REQUIRE_WHOLE_RUN();
  ASSERT_EQ(got.size(), m_stopIndex + 2 + 16 * 4);
  std::vector<std::vector<BYTE>> offs = {got[m_stopIndex].bytes, got[m_stopIndex + 1].bytes};
  std::sort(offs.begin(), offs.end());
  EXPECT_EQ(offs, (std::vector<std::vector<BYTE>>{{0x80, 60, 0}, {0x80, 64, 0}}));
  for (int channel = 0; channel < 16; ++channel) {
    const auto c = static_cast<BYTE>(channel);
    const std::vector<std::vector<BYTE>> expected = {
        {static_cast<BYTE>(0xE0 | c), 0, 64}, {static_cast<BYTE>(0xB0 | c), 1, 0}, {static_cast<BYTE>(0xB0 | c), 64, 0},
        {static_cast<BYTE>(0xB0 | c), 121, 0}};
    std::vector<std::vector<BYTE>> seen;
    for (std::size_t i = m_stopIndex + 2 + channel * 4; i < m_stopIndex + 6 + channel * 4; ++i) seen.push_back(got[i].bytes);
    EXPECT_EQ(seen, expected) << channel;
  }
}

TEST_F(JackPlaybackTest, AMuteSilencesTheTrackWithinAPeriod) {
  std::vector<std::pair<int, int>> notes;
  for (int tick = 0; tick < 3840; tick += 120) notes.emplace_back(tick, 60);
  AddTrack(1, 0, notes, 10);
  jack_nframes_t muted = 0;
  const auto got = Run(
      [&](const std::vector<Arrived>& arrived) {
        if (Frames(arrived, {0x90, 60, 100}).size() < 2) return false;
        if (muted == 0) {
          muted = m_client.LastCycleStart();
          GetMidiOutDevice(0)->NotifyMute(1, 1, 0);
        }
        return static_cast<std::int32_t>(m_client.LastCycleStart() - muted) > 12000;
      },
      0, [&] {
        muted = 0;
        GetMidiOutDevice(0)->NotifyMute(1, 0, 1);
      });
  KV_REQUIRE_WHOLE_RUN();
  ASSERT_NE(muted, 0u);
  // The mute came during the cycle after `muted` at the latest, whose part of the engine may have
  // run already: the cycle after that is silent.
  for (jack_nframes_t frame : Frames(got, {0x90, 60, 100})) {
    EXPECT_LT(static_cast<std::int32_t>(frame - muted), static_cast<std::int32_t>(2 * kPeriod));
  }
}

TEST_F(JackPlaybackTest, SyncOutputKeepsItsPeriods) {
  struct Case {
    bool clock;
    BYTE status;
    double apart;  // frames
  };
  for (const Case& c : {Case{true, 0xF8, 1000.0}, Case{false, 0xF1, 480.0}}) {
    SCOPED_TRACE(c.clock ? "clock" : "time code");
    seq->GetTempoMap()->SetSmpteFormat(1);  // 25 frames a second
    CSeqOutputProps props = seq->GetOutputProps();
    props.m_bSyncSwitchA = c.clock ? 1 : 0;
    props.m_bSyncSwitchB = c.clock ? 0 : 1;
    props.m_nSyncPort = 0;
    seq->SetOutputProps(props);
    const auto got = Run([&](const std::vector<Arrived>& arrived) { return arrived.size() >= 12; }, 0);
    KV_REQUIRE_WHOLE_RUN();
    std::vector<jack_nframes_t> frames;
    for (const Arrived& a : got) {
      if (a.bytes[0] == c.status) frames.push_back(a.frame);
    }
    ASSERT_FALSE(got.empty());
    if (c.clock) {
      EXPECT_EQ(got.front().bytes, std::vector<BYTE>{0xFA});
      EXPECT_EQ(got.back().bytes, std::vector<BYTE>{0xFC});
    }
    ASSERT_GE(frames.size(), 8u);
    // Each within a period (a loaded machine may run a cycle late), all together on the grid.
    for (std::size_t i = 1; i < frames.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(frames[i] - frames[i - 1]), c.apart, kPeriod) << i;
    }
    EXPECT_NEAR(static_cast<double>(frames.back() - frames.front()), c.apart * static_cast<double>(frames.size() - 1),
                kPeriod);
  }
}

TEST_F(JackPlaybackTest, SongPositionAndMetronome) {
  CSeqOutputProps props = seq->GetOutputProps();
  props.m_bSyncSwitchA = 1;
  props.m_bSongPosition = 1;
  props.m_nSyncPort = 0;
  seq->SetOutputProps(props);
  const auto start = Run([](const std::vector<Arrived>& got) { return got.size() >= 3; }, 0, nullptr, 3840);
  KV_REQUIRE_WHOLE_RUN();
  ASSERT_GE(start.size(), 2u);
  EXPECT_EQ(start[0].bytes, (std::vector<BYTE>{0xF2, 0x10, 0x00}));
  EXPECT_EQ(start[1].bytes, std::vector<BYTE>{0xFB});

  props.m_bSyncSwitchA = 0;
  props.m_bSongPosition = 0;
  seq->SetOutputProps(props);
  seq->m_metronome.m_bDuringPlayback = 1;
  seq->m_metronome.m_nPort = 0;
  seq->m_metronome.m_nChannel = 9;
  seq->m_metronome.m_nFirstBeatKey = 76;
  seq->m_metronome.m_nOtherBeatsKey = 77;
  const auto clicks = Run(
      [](const std::vector<Arrived>& got) {
        return std::count_if(got.begin(), got.end(), [](const Arrived& a) { return a.bytes[0] == 0x99; }) >= 5;
      });
  KV_REQUIRE_WHOLE_RUN();
  std::vector<BYTE> keys;
  std::vector<jack_nframes_t> frames;
  for (const Arrived& a : clicks) {
    if (a.bytes[0] != 0x99) continue;
    keys.push_back(a.bytes[1]);
    frames.push_back(a.frame);
  }
  ASSERT_GE(keys.size(), 5u);
  EXPECT_EQ(std::vector<BYTE>(keys.begin(), keys.begin() + 5), (std::vector<BYTE>{76, 77, 77, 77, 76}));
  for (std::size_t i = 1; i < 5; ++i) EXPECT_NEAR(static_cast<double>(frames[i] - frames[i - 1]), 24000.0, kPeriod);
}

// ---- MIDI remote control through JACK -------------------------------------------------------

TEST_F(JackRemoteTest, AControllerFromTheClientMovesTheGroupBothWays) {
  // Remote control: channel 1 moves the track's volume group, channel 2 does not.
  CMidiInConnection* remote = nullptr;
  ASSERT_EQ(CMidiInConnection::Create(&remote, doc.Get(), dispatcher, 0), S_OK);
  made.push_back(remote);
  remote->SetMsgType(MSG_CONTROLLER);
  remote->SetControllerNumber(7);
  Bind(remote, 1, CONNTYPE_REMOTE_CONTROL);
  remote->SetInactive(FALSE);
  ASSERT_EQ(remote->Attach(), S_OK);
  kvtest::Listener* member = Listen(1);
  Send({{0xB0, 0x07, 0x64}});
  ASSERT_TRUE(WaitFor(
      [&] { return !member->values.empty() && std::fabs(member->values.back() - 100.0 / 127.0) < 1e-12; }, kJackWait));
  const std::size_t heard = member->values.size();
  Send({{0xB1, 0x07, 0x64}});
  EXPECT_EQ(member->values.size(), heard);
  EXPECT_DOUBLE_EQ(GroupValue(remote), 100.0 / 127.0);

  // Remote sync: another member's change goes out; the device's echo (64/127, not 0.5) leaves the
  // group alone; a move after the hold-off is taken.
  CRemoteSyncMidiConnection* sync = nullptr;
  ASSERT_EQ(CRemoteSyncMidiConnection::Create(&sync, doc.Get(), dispatcher, 0), S_OK);
  made.push_back(sync);
  sync->SetMsgType(MSG_CONTROLLER);
  sync->SetControllerNumber(7);
  sync->SetAnonymousNotify(FALSE);
  Bind(sync, 2, CONNTYPE_EXTERNAL_MIDI);
  sync->SetInactive(FALSE);
  ASSERT_EQ(sync->Attach(), S_OK);
  kvtest::Listener* other = Listen(2);
  const std::size_t out = m_client.Count();
  kv::ComPtr<IParamConnectionGroup> group;
  ASSERT_EQ(sync->GetConnectionGroup(&group), S_OK);
  // The group starts at its neutral 0.5: it moves away first, so that 0.5 is a change.
  ASSERT_EQ(group->Notify(other, 0.25), S_OK);
  ASSERT_TRUE(WaitFor([&] { return m_client.Count() > out; }, kJackWait));
  const std::size_t second = m_client.Count();
  ASSERT_EQ(group->Notify(other, 0.5), S_OK);
  ASSERT_TRUE(WaitFor([&] { return m_client.Count() > second; }, kJackWait));
  const auto& sent = m_client.At(m_client.Count() - 1);
  EXPECT_EQ(std::vector<BYTE>(sent.bytes.begin(), sent.bytes.begin() + sent.size), (std::vector<BYTE>{0xB0, 7, 0x40}));
  Send({{0xB0, 0x07, 0x40}});
  EXPECT_DOUBLE_EQ(GroupValue(sync), 0.5);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  Send({{0xB0, 0x07, 0x10}});
  EXPECT_DOUBLE_EQ(GroupValue(sync), 16.0 / 127.0);
  EXPECT_DOUBLE_EQ(other->values.back(), 16.0 / 127.0);

  // Learning: three system-exclusive messages from the client.
  dispatcher->SetLearning(TRUE, 0);
  Send({{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30, 0x0A, 0xF7},
        {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30, 0x0B, 0xF7},
        {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30, 0x0C, 0xF7}});
  EXPECT_EQ(dispatcher->GetLearnedPrefix(), (std::vector<BYTE>{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30}));
  EXPECT_EQ(dispatcher->GetLearnedSuffix(), std::vector<BYTE>{0xF7});
  EXPECT_EQ(dispatcher->GetLearnedType(), static_cast<DWORD>(MSG_SYSX_BYTE));
}

TEST_F(JackRemoteTest, ASurfaceStripRendersItsEnvelopeIntoPlayback) {
  AddTrack(9, 0, {});
  CSurfaceBank* bank = host->GetSurfaceBank();
  ASSERT_NE(bank, nullptr);
  bank->baseTrack = 10;
  CTrackMidiOutConnection* strip = bank->output[0];
  strip->SetControllerNumber(7);
  Bind(strip, 9, CONNTYPE_EXTERNAL_MIDI);
  strip->SetInactive(FALSE);

  std::vector<Arrived> got;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int dropped = m_client.DroppedCycles();
    const std::size_t before = m_client.Count();
    seq->SetNow(0);
    ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
    // The server's part: the group's envelope, rising from 0 to 1 over the first quarter note.
    ITimeConvert* converter = CEnvelopeSegmentDecimator::TransportConverter();
    _MP_ENVELOPE_SEGMENT rise{CEnvelopeSegmentDecimator::ToRefTime(converter, 0),
                              CEnvelopeSegmentDecimator::ToRefTime(converter, 960), 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
    strip->FlushEnvelope(0, CEnvelopeSegmentDecimator::ToRefTime(converter, 1 << 20));
    ASSERT_EQ(strip->OnAddEnvelope(1, &rise, 0, 0), S_OK);
    ASSERT_TRUE(CTransport::Start(nullptr, nullptr));
    const bool reached = WaitFor(
        [&] {
          for (const Arrived& a : Since(before)) {
            if (a.bytes == std::vector<BYTE>{0xB0, 7, 127}) return true;
          }
          return false;
        },
        kJackWait);
    CTransport::Stop(FALSE);
    Settle();
    got = Since(before);
    CTransport::SetActiveSeq(nullptr, FALSE);
    m_clean = m_client.DroppedCycles() == dropped;
    if (m_clean && reached) break;
  }
  KV_REQUIRE_WHOLE_RUN();
  std::vector<int> values;
  std::vector<jack_nframes_t> frames;
  for (const Arrived& a : got) {
    if (a.bytes.size() != 3 || a.bytes[0] != 0xB0 || a.bytes[1] != 7) continue;
    values.push_back(a.bytes[2]);
    frames.push_back(a.frame);
    if (a.bytes[2] == 127) break;
  }
  ASSERT_GE(values.size(), 20u);
  EXPECT_EQ(values.front(), 0);
  EXPECT_EQ(values.back(), 127);
  for (std::size_t i = 1; i < values.size(); ++i) {
    EXPECT_GT(values[i], values[i - 1]) << i;
    EXPECT_NEAR(static_cast<double>(frames[i] - frames[i - 1]), 1000.0, kPeriod) << i;
  }
}

// ---- MIDI effects on the whole path ------------------------------------------------------------------

class JackMidiFxTest : public JackPlaybackTest {
 protected:
  void SetUp() override {
    JackPlaybackTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    m_com = true;
    ASSERT_EQ(kvtest::RegisterMvxPlugins(), S_OK);
  }
  void TearDown() override {
    JackPlaybackTest::TearDown();
    if (!m_com) return;
    CoFreeUnusedLibraries();
    CoUninitialize();
  }
  IFxChain* ChainOf(int track) {
    IFxChain* chain = nullptr;
    EXPECT_TRUE(seq->GetMidiFxInsert(track, nullptr, &chain, TRUE));
    return chain;
  }
  bool m_com = false;
};

TEST_F(JackMidiFxTest, TheTransposeEffectPlaysAndARemovalDuringPlayTakesEffect) {
  AddTrack(1, 0, {{0, 60}, {960, 60}, {5760, 60}});
  FxInfo info;
  info.clsid = CLSID_TestTranspose;
  ASSERT_EQ(ChainOf(1)->Insert(0, &info), S_OK);
  const auto got = Run(Until({0x90, 72, 100}, 2));
  KV_REQUIRE_WHOLE_RUN();
  const auto up = Frames(got, {0x90, 72, 100});
  ASSERT_GE(up.size(), 2u);
  EXPECT_NEAR(static_cast<double>(up[1] - up[0]), 24000.0, kPeriod);
  EXPECT_TRUE(Frames(got, {0x90, 60, 100}).empty());

  // Removed while the first note sounds: the note three seconds on, pumped later, is plain.
  const auto later = Run(Until({0x90, 60, 100}, 1), 0, [&] {
    WaitFor([&] { return !Frames(Since(0), {0x90, 72, 100}).empty(); }, kJackWait);
    ChainOf(1)->Remove(0);
  });
  KV_REQUIRE_WHOLE_RUN();
  EXPECT_EQ(Frames(later, {0x90, 60, 100}).size(), 1u);
}


TEST_F(JackMidiFxTest, ASoftSynthByClassIdIsConnectedOnceAndHearsItsTrackInWholeWindows) {
  IUnknown* synth = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestLogSynth, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&synth)),
            S_OK);
  seq->OnSoftSynthCreated("Log Synth", synth, CLSID_TestLogSynth);
  CTrack* track = AddTrack(2, 0, {{0, 60}, {960, 62}});
  track->SetPort(GetMidiOutDeviceCount());
  kvtest::TakeMvxLog();
  std::string log;
  const auto got = Run([](const std::vector<Arrived>&) { return true; }, 0, [&] {
    WaitFor(
        [&] {
          log += kvtest::TakeMvxLog();
          return log.find("Synth Note 960 62") != std::string::npos;
        },
        kJackWait);
  });
  KV_REQUIRE_WHOLE_RUN();
  log += kvtest::TakeMvxLog();
  // The last run, from its connection on.
  log = log.substr(log.rfind("Synth ConnectHost"));
  std::istringstream lines(log);
  std::vector<std::string> calls;
  std::vector<std::pair<long, long>> windows;
  for (std::string line; std::getline(lines, line);) {
    long from = 0, to = 0, id = 0;
    if (std::sscanf(line.c_str(), "Synth PlayEvents %ld %ld %ld", &from, &to, &id) == 3) {
      windows.emplace_back(from, to);
      continue;
    }
    calls.push_back(line);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"Synth ConnectHost", "Synth BeginPlayback 0", "Synth Note 0 60 2",
                                             "Synth Note 960 62 2", calls.size() > 4 ? calls[4] : "",
                                             "Synth DisconnectHost"}));
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.front().first, 0);
  for (std::size_t i = 1; i < windows.size(); ++i) EXPECT_EQ(windows[i].first, windows[i - 1].second + 1) << i;
  EXPECT_EQ(calls.size() > 4 ? calls[4].rfind("Synth EndPlayback", 0) : 1u, 0u) << "the stop ends playback";
  for (const Arrived& a : got) EXPECT_NE(a.bytes[0] & 0xF0, 0x90) << "no note of the synth's track reaches the client";
  seq->OnSoftSynthDestroyed(synth);
  synth->Release();
}

// The client plays into the engine's input with the transport stopped; the track is the echo track.
class JackMidiFxEchoTest : public JackMidiFxTest {
 protected:
  void SetUp() override {
    JackMidiFxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(m_client.Connect(m_client.OutName(), "kvseq:midi_in_1"));
  }
  void TearDown() override {
    GetMidiFxProcessor().SetEchoTrack(-1);
    JackMidiFxTest::TearDown();
  }
  // Sends the note until `heard` holds for what came back since (the first may go out before the
  // input is listening); whether it did.
  bool Echo(const std::vector<BYTE>& note, const std::function<bool(const std::vector<Arrived>&)>& heard) {
    EXPECT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
    const std::size_t before = m_client.Count();
    for (int attempt = 0; attempt < 5; ++attempt) {
      m_client.Send(note);
      if (WaitFor([&] { return heard(Since(before)); }, std::chrono::seconds(2))) return true;
    }
    return false;
  }
};

TEST_F(JackMidiFxEchoTest, TheClientsNoteEchoedThroughTheTransposeEffectReturnsTransposed) {
  AddTrack(1, 0, {});
  FxInfo info;
  info.clsid = CLSID_TestTranspose;
  ASSERT_EQ(ChainOf(1)->Insert(0, &info), S_OK);
  GetMidiFxProcessor().SetEchoTrack(1);
  const std::size_t before = m_client.Count();
  ASSERT_TRUE(Echo({0x90, 60, 100}, Until({0x90, 72, 100}, 1)));
  EXPECT_TRUE(Frames(Since(before), {0x90, 60, 100}).empty()) << "only the effect's note is echoed";
}

TEST_F(JackMidiFxEchoTest, TheClientsNoteOnASynthsEchoTrackReachesItsPlayInput) {
  IUnknown* synth = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestLogSynth, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&synth)),
            S_OK);
  seq->OnSoftSynthCreated("Log Synth", synth, CLSID_TestLogSynth);
  CTrack* track = AddTrack(2, 0, {});
  track->SetPort(GetMidiOutDeviceCount());
  GetMidiFxProcessor().SetEchoTrack(2);
  kvtest::TakeMvxLog();
  std::string log;
  const std::size_t before = m_client.Count();
  EXPECT_TRUE(Echo({0x90, 60, 100}, [&](const std::vector<Arrived>&) {
    log += kvtest::TakeMvxLog();
    return log.find("Synth PlayInput") != std::string::npos;
  }));
  const std::size_t at = log.find("Synth PlayInput");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.substr(at, log.find('\n', at) - at), "Synth PlayInput 2 90 60 100");
  for (const Arrived& a : Since(before)) EXPECT_NE(a.bytes[0] & 0xF0, 0x90) << "the note goes to the synth alone";
  CTransport::SetActiveSeq(nullptr, FALSE);
  seq->OnSoftSynthDestroyed(synth);
  synth->Release();
}

// ---- recording and sync input through JACK ------------------------------------------------------

// The client plays into the engine's input: an armed track records it, MIDI clock and time code
// from the client drive the transport, MMC goes out on port 0.
class JackRecordTest : public JackPlaybackTest {
 protected:
  void SetUp() override {
    JackPlaybackTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(m_client.Connect(m_client.OutName(), "kvseq:midi_in_1"));
    CTransport::GetRecordStreams().RemoveAll();
  }
  void TearDown() override {
    CTransport::StopRecording();
    CTransport::SetRecordTrack(-1);
    CTransport::GetRecordStreams().RemoveAll();
    kv::midi::ResetMmcForTesting();
    JackPlaybackTest::TearDown();
  }
  static constexpr jack_nframes_t kFramesPerTick = 25;  // 120 beats a minute at 48 kHz
  static std::vector<CStream*> Kept() { return kvtest::KeptRecordStreams(); }
  void DropKept() {
    for (CStream* stream : Kept()) CStream::Destroy(stream);
    CTransport::GetRecordStreams().RemoveAll();
  }
  // Records into track 2 with a marker note (channel 16, key 100) at tick 0 on track 1: once it
  // arrives, `schedule` gets its frame (the frame of tick 0) and the run goes on until `until`
  // holds for it; played again when the server dropped a cycle.
  void Record(const std::function<void(jack_nframes_t)>& schedule, const std::function<bool(jack_nframes_t)>& until) {
    m_clean = false;
    for (int attempt = 0; attempt < 5; ++attempt) {
      DropKept();
      const int dropped = m_client.DroppedCycles();
      const std::size_t before = m_client.Count();
      seq->SetNow(0);
      CTransport::SetRecordTrack(2);
      ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
      ASSERT_TRUE(CTransport::StartRecording());
      ASSERT_TRUE(CTransport::Start(nullptr, nullptr));
      jack_nframes_t origin = 0;
      ASSERT_TRUE(WaitFor(
          [&] {
            const auto marks = Frames(Since(before), {0x9F, 100, 100});
            if (marks.empty()) return false;
            origin = marks[0];
            return true;
          },
          kJackWait));
      schedule(origin);
      WaitFor(
          [&] {
            CTransport::Service();
            return until(origin);
          },
          std::chrono::seconds(20));
      CTransport::Stop(FALSE);
      CTransport::SetActiveSeq(nullptr, FALSE);
      m_clean = m_client.DroppedCycles() == dropped;
      if (m_clean) break;
    }
  }
  bool Reached(jack_nframes_t frame) const { return static_cast<std::int32_t>(m_client.LastCycleStart() - frame) > 0; }
  // Records the messages at their ticks after tick 0, until tick `until` has passed.
  void RecordAtTicks(const std::vector<std::pair<TIME, std::vector<std::uint8_t>>>& messages, TIME until) {
    Record(
        [&](jack_nframes_t origin) {
          for (const auto& [tick, bytes] : messages) m_client.SendAt(origin + tick * kFramesPerTick, bytes);
        },
        [&](jack_nframes_t origin) { return Reached(origin + until * kFramesPerTick); });
  }
  struct Note {
    int key, velocity;
    TIME tick;
    int duration;
  };
  static std::vector<Note> Notes(CStream* stream) {
    std::vector<Note> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      TIME tick = 0;
      CEvent* e = stream->GetEventAtTicks(i, &tick);
      if (e->GetKind() == CEvent::kNote) out.push_back({e->GetDataByte(0), e->GetNoteVel(), tick, e->GetDuration()});
    }
    return out;
  }
};

TEST_F(JackRecordTest, AnArmedTrackRecordsWhatTheClientPlays) {
  AddTrack(1, 15, {{0, 100}}, 10);
  CTrack* armed = CTrack::Create(seq, 2, 0);
  ASSERT_NE(armed, nullptr);
  RecordAtTicks({{1920, {0x90, 60, 100}}, {2400, {0x90, 64, 90}}, {2880, {0x80, 60, 0}}, {2880, {0x80, 64, 0}}}, 3100);
  KV_REQUIRE_WHOLE_RUN();
  const auto kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->GetTrack(), armed);
  const auto notes = Notes(kept[0]);
  ASSERT_EQ(notes.size(), 2u);
  struct Case {
    int key, velocity;
    TIME tick;
    int duration;
  };
  const Case cases[2] = {{60, 100, 1920, 960}, {64, 90, 2400, 480}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(notes[i].key, cases[i].key);
    EXPECT_EQ(notes[i].velocity, cases[i].velocity);
    EXPECT_NEAR(notes[i].tick, cases[i].tick, 11) << cases[i].key;
    EXPECT_NEAR(notes[i].duration, cases[i].duration, 11) << cases[i].key;
  }
}

// A pass placed at its first note: what follows lands at the tick it was played, of every kind.
TEST_F(JackRecordTest, EveryKindOfMessageLandsAtItsTickAfterThePassStart) {
  AddTrack(1, 15, {{0, 100}}, 10);
  ASSERT_NE(CTrack::Create(seq, 2, 0), nullptr);
  struct Sent {
    TIME tick;
    std::vector<std::uint8_t> bytes;
    int kind;
    int a, b;  // the event's fields: key or number, then velocity or value
  };
  const std::vector<Sent> stream = {
      {960, {0x90, 60, 100}, CEvent::kNote, 60, 100},
      {1680, {0xB0, 1, 64}, CEvent::kController, 1, 64},
      {1800, {0xE0, 0x00, 0x50}, CEvent::kWheel, 0x2800, 0},
      {2100, {0xC0, 12}, CEvent::kPatch, 12, 0},
      {2200, {0xD0, 33}, CEvent::kChannelAftertouch, 33, 0},
      {2300, {0xA0, 60, 44}, CEvent::kKeyAftertouch, 60, 44},
      {2400, {0x90, 64, 90}, CEvent::kNote, 64, 90},
  };
  std::vector<std::pair<TIME, std::vector<std::uint8_t>>> messages;
  for (const Sent& m : stream) messages.emplace_back(m.tick, m.bytes);
  messages.push_back({2880, {0x80, 60, 0}});
  messages.push_back({2880, {0x80, 64, 0}});
  RecordAtTicks(messages, 3100);
  KV_REQUIRE_WHOLE_RUN();
  const auto kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  CStream* pass = kept[0];
  EXPECT_NEAR(pass->GetStart().GetTIME(), 960, 11);
  ASSERT_EQ(pass->GetEventCount(), static_cast<int>(stream.size()));
  for (int i = 0; i < pass->GetEventCount(); ++i) {
    const Sent& m = stream[static_cast<std::size_t>(i)];
    TIME tick = 0;
    const CEvent* e = pass->GetEventAtTicks(i, &tick);
    EXPECT_EQ(e->GetKind(), m.kind) << m.tick;
    EXPECT_NEAR(tick, m.tick, 11) << "kind " << m.kind;
    switch (m.kind) {
      case CEvent::kNote:
        EXPECT_EQ(e->GetDataByte(0), m.a);
        EXPECT_EQ(e->GetNoteVel(), m.b);
        EXPECT_NEAR(e->GetDuration(), 2880 - m.tick, 11);
        break;
      case CEvent::kController:
        EXPECT_EQ(e->GetCtrlNum(), m.a);
        EXPECT_EQ(e->GetCtrlVal(), m.b);
        break;
      case CEvent::kWheel:
        EXPECT_EQ(e->GetWheel(), m.a);
        break;
      case CEvent::kPatch:
        EXPECT_EQ(e->GetDataByte(0), m.a);
        break;
      case CEvent::kChannelAftertouch:
        EXPECT_EQ(e->GetVelocity(), m.a);
        break;
      default:
        EXPECT_EQ(e->GetDataByte(0), m.a);
        EXPECT_EQ(e->GetVelocity(), m.b);
        break;
    }
  }
}

TEST_F(JackRecordTest, LoopRecordingOfThreePassesGivesThreeStreams) {
  AddTrack(1, 15, {{0, 100}}, 10);
  ASSERT_NE(CTrack::Create(seq, 2, 0), nullptr);
  kvtest::LoopFromZero(seq, 3840);
  const BYTE keys[3] = {60, 62, 64};
  Record(
      [&](jack_nframes_t origin) {
        for (int pass = 0; pass < 3; ++pass) {
          const jack_nframes_t at = origin + (480 + pass * 3840) * kFramesPerTick;
          m_client.SendAt(at, {0x90, keys[pass], 100});
          m_client.SendAt(at + 240 * kFramesPerTick, {0x80, keys[pass], 0});
        }
      },
      [&](jack_nframes_t origin) { return Reached(origin + (3 * 3840 - 480) * kFramesPerTick); });
  KV_REQUIRE_WHOLE_RUN();
  const auto kept = Kept();
  ASSERT_EQ(kept.size(), 3u);
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(kept[static_cast<std::size_t>(pass)]->GetRecordPass(), pass);
    const auto notes = Notes(kept[static_cast<std::size_t>(pass)]);
    ASSERT_EQ(notes.size(), 1u) << pass;
    EXPECT_EQ(notes[0].key, keys[pass]);
    EXPECT_NEAR(notes[0].tick, 480, 11) << pass;
  }
}

TEST_F(JackRecordTest, PlaysToTheClientsMidiClock) {
  AddTrack(1, 0, {{4800, 72}}, 10);
  seq->m_nClock = CSeq::kClockMidiSync;
  for (jack_nframes_t clock : {1000u, 2000u}) {  // 120 and 60 beats a minute
    SCOPED_TRACE(clock);
    const std::size_t before = m_client.Count();
    seq->SetNow(0);
    ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
    std::atomic<int> started{-1};
    std::int32_t at = -1;
    std::thread starter([&] { started = CTransport::Start(nullptr, &at); });
    ASSERT_TRUE(WaitFor([] { return CTransport::IsRunning() != 0; }, kJackWait));
    const int dropped = m_client.DroppedCycles();
    const jack_nframes_t go = m_client.LastCycleStart() + 8 * kPeriod;
    m_client.SendAt(go - 100, {0xF2, 16, 0});  // sixteenth 16: tick 3840
    m_client.SendAt(go, {0xFB});
    for (jack_nframes_t k = 0; k < 40; ++k) m_client.SendAt(go + k * clock, {0xF8});
    starter.join();
    ASSERT_EQ(started.load(), 1);
    EXPECT_EQ(at, 3840);
    ASSERT_TRUE(WaitFor([&] { return !Frames(Since(before), {0x90, 72, 100}).empty(); }, kJackWait));
    const jack_nframes_t note = Frames(Since(before), {0x90, 72, 100})[0];
    if (m_client.DroppedCycles() == dropped) EXPECT_NEAR(static_cast<double>(note - go), 24.0 * clock, kPeriod);
    // The master stops: clocks it had still planned do not go out.
    m_client.ClearScheduled();
    m_client.Send({0xFC});
    int serviced = 0;
    ASSERT_TRUE(WaitFor([&] { return (serviced = CTransport::Service()) != 0; }, kJackWait));
    EXPECT_EQ(serviced, 1);
    EXPECT_FALSE(CTransport::IsRunning());
    CTransport::SetActiveSeq(nullptr, FALSE);
  }
}

class SmpteAdvise final : public ISeqStartPlayAdvise {
 public:
  BOOL OnCountIn(int) override { return FALSE; }
  BOOL OnWaitMidiSync() override { return FALSE; }
  BOOL OnWaitSmpte(int format) override {
    waitFormat = format;
    return FALSE;
  }
  BOOL OnSmptePosition(int h, int m, int s, int f) override {
    if (h == 0 && m == 0 && s == 2 && f == 0) heardTwoSeconds = true;
    return FALSE;
  }
  BOOL OnWaitSync() override { return FALSE; }
  std::atomic<int> waitFormat{-1};
  std::atomic<bool> heardTwoSeconds{false};
};

TEST_F(JackRecordTest, PlaysToTheClientsTimeCode) {
  AddTrack(1, 0, {{3840, 72}, {4800, 74}}, 10);
  seq->GetTempoMap()->SetSmpteFormat(1);  // 25 frames a second
  seq->m_nClock = CSeq::kClockSmpte;
  seq->SetNow(0);
  ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
  const std::size_t before = m_client.Count();
  SmpteAdvise advise;
  std::atomic<int> started{-1};
  std::int32_t at = -1;
  std::thread starter([&] { started = CTransport::Start(&advise, &at); });
  ASSERT_TRUE(WaitFor([] { return CTransport::IsRunning() != 0; }, kJackWait));
  const int dropped = m_client.DroppedCycles();
  const jack_nframes_t go = m_client.LastCycleStart() + 8 * kPeriod;
  m_client.SendAt(go, {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0, 2, 0, 0xF7});  // 00:00:02:00 at 25
  // Quarter frames from 00:00:02:00 on, 480 frames apart; each group of eight names its first frame.
  for (int q = 0; q < 8 * 60; ++q) {
    const int frame = 50 + q / 8 * 2;
    const int ff = frame % 25, ss = frame / 25;
    const int values[8] = {ff & 15, ff >> 4, ss & 15, ss >> 4, 0, 0, 0, 1 << 1};
    m_client.SendAt(go + static_cast<jack_nframes_t>(q + 1) * 480,
                    {0xF1, static_cast<BYTE>(((q % 8) << 4) | values[q % 8])});
  }
  starter.join();
  ASSERT_EQ(started.load(), 1);
  EXPECT_EQ(at, 3840);
  EXPECT_EQ(advise.waitFormat.load(), 1);
  EXPECT_TRUE(advise.heardTwoSeconds.load());
  ASSERT_TRUE(WaitFor([&] { return !Frames(Since(before), {0x90, 74, 100}).empty(); }, kJackWait));
  // Tick 3840 fell on the full frame; the lock came two frames later, so its note goes out at the
  // lock and the one at 4800 on time, half a second after the full frame.
  EXPECT_FALSE(Frames(Since(before), {0x90, 72, 100}).empty());
  const auto second = Frames(Since(before), {0x90, 74, 100});
  if (m_client.DroppedCycles() == dropped) {
    EXPECT_NEAR(static_cast<double>(second[0] - go), 24000.0, 2.0 * kPeriod);
  }
  CTransport::Stop(FALSE);
  CTransport::SetActiveSeq(nullptr, FALSE);
}

TEST_F(JackRecordTest, MachineControlArrivesByteForByte) {
  WritePrivateProfileStringA("Options", "MMCDelayMsecs", "0", kSeqIniName);
  WritePrivateProfileStringA("Options", "MMCPreRoll", "0", kSeqIniName);
  kv::midi::ResetMmcForTesting();
  seq->GetTempoMap()->SetSmpteFormat(1);
  seq->m_nClock = CSeq::kClockSmpte;
  CSeqOutputProps props = seq->GetOutputProps();
  props.m_bSendMmc = 1;
  seq->SetOutputProps(props);
  const std::size_t before = m_client.Count();
  MmcLocate(seq, 2688);  // 00:00:01:10
  MmcPunchEvents(seq, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return m_client.Count() >= before + 2; }, kJackWait));
  const auto got = Since(before);
  EXPECT_EQ(got[0].bytes, (std::vector<BYTE>{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0, 1, 10, 0, 0xF7}));
  EXPECT_EQ(got[1].bytes,
            (std::vector<BYTE>{0xF0, 0x7F, 0x7F, 0x06, 0x51, 0x02, 0x01, 0x01, 0x51, 0x02, 0x01, 0x02, 0xF7}));
}

}  // namespace
