// A track's connection set on the whole path: the real automation server renders the track's
// envelope streams through its standard volume and mute connections into playback on a JACK
// server of the test's own, and the test's client hears them; the same project written as a
// Standard MIDI file; a controller sweep from the client recorded into the volume envelope and
// played back. At 120 beats a minute and 48 kHz a tick is 25 frames.
#include <jack/jack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "automation/guids.h"
#include "core/event.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/tests/audio_fakes.h"
#include "core/track.h"
#include "midi/inputmonitor.h"
#include "midi/midiinconnection.h"
#include "midi/midioutconnection.h"
#include "midi/playthread.h"
#include "midi/tests/jack_fixture.h"
#include "midi/timing.h"
#include "core/trackconnections.h"
#include "midi/transport.h"
#include "midi/twostateconnection.h"
#include "projfile/midifile.h"
#include "projfile/tests/midi_support.h"
#include "testing/tempdir.h"

namespace {

using namespace kvtest::jackpath;
using kvtest::WaitFor;

constexpr jack_nframes_t kFramesPerTick = 25;
constexpr int kTrack = 1;
constexpr int kChannel = 1;
constexpr BYTE kCc = 0xB0 | kChannel;
constexpr BYTE kNoteOn = 0x90 | kChannel;
constexpr ULONG kMuteParameter = 0xFFFFFFFF;
constexpr int kVolumeNeutral = 101;
// The track's notes; the one at 0 marks the frame of tick 0.
const std::vector<int> kNoteTicks = {0, 480, 960, 1440, 1800, 2400, 2880};

struct Controller {
  jack_nframes_t frame;
  int value;
};

std::int32_t Apart(jack_nframes_t later, jack_nframes_t earlier) { return static_cast<std::int32_t>(later - earlier); }

// Reads the live play position when each controller message from the client is dispatched:
// how late the input thread took it.
class LivePositions final : public CMidiInputMonitor::CObserver {
 public:
  void OnMessage(DWORD message) override {
    if ((message & 0xF0) != 0xB0) return;
    std::int32_t tick = 0;
    CTransport::GetLivePosition(&tick);
    std::lock_guard lock(m);
    ticks.push_back(tick);
  }
  void OnSysx(const BYTE*, int) override {}
  std::vector<std::int32_t> Take() {
    std::lock_guard lock(m);
    return std::exchange(ticks, {});
  }
  std::mutex m;
  std::vector<std::int32_t> ticks;
};

class JackTrackAutomationTest : public JackRemoteTest {
 protected:
  void SetUp() override {
    JackRemoteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The connection set binds in the sequence's audio document's automation document.
    delete seq->m_pAudDoc;
    seq->m_pAudDoc = new kvtest::AutomationAudDocument(doc.Get());
    ASSERT_TRUE(CAutomationTransportLink::Create());
    std::vector<std::pair<int, int>> notes;
    for (int tick : kNoteTicks) notes.emplace_back(tick, 60);
    track = AddTrack(kTrack, kChannel, notes, 60);
    ASSERT_NE(track, nullptr);
    set = track->GetConnections();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->FindConnection(&PARAMTYPE_EXTERNAL_MIDI_CC, 7, &volume, nullptr), S_OK);
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->GetConnectionGroup(&volumeGroup), S_OK) << "the set is bound on port 0";
    CMidiInputMonitor::AddObserver(&live);
  }
  void TearDown() override {
    CMidiInputMonitor::RemoveObserver(&live);
    volumeGroup = nullptr;
    CTransport::SetAutomationRecording(FALSE);
    JackRemoteTest::TearDown();
  }

  // An envelope stream of the track aimed at one of its MIDI parameters, bound to its group,
  // with linear shapes {start, length, from, to} in ticks.
  struct Shape {
    int start, length;
    double from, to;
  };
  CStream* Envelope(const GUID& parameter, ULONG number, const std::vector<Shape>& shapes) {
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return nullptr;
    ITimeConvert* converter = seq->GetTimeConverter();
    stream->SetLength(CXTime(converter, TIME{7680}));
    for (const Shape& s : shapes) {
      CShapeEvent* shape = CShapeEvent::Create(converter);
      shape->SetStart(CXTime(converter, TIME{s.start}));
      shape->SetDuration(CXTime(converter, TIME{s.length}));
      shape->SetStartValue(s.from);
      shape->SetEndValue(s.to);
      shape->SetCurve(kCurveLinear);
      CEvent event(*shape);
      CShapeEvent::Destroy(shape);
      EXPECT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event));
    }
    GUID type = parameter;
    EXPECT_EQ(stream->SetEnvelopeTarget(&CONTAINER_TRACK, kTrack, &GUID_NULL, &type, number, &CATID_MIXER, &GUID_NULL,
                                        TRUE),
              S_OK);
    return stream;
  }
  // The volume rising from 0 to 1 over the first quarter note, then flat.
  CStream* VolumeRamp() { return Envelope(PARAMTYPE_EXTERNAL_MIDI_CC, 7, {{0, 960, 0.0, 1.0}}); }

  static std::vector<Controller> Controllers(const std::vector<Arrived>& got, BYTE status, BYTE number) {
    std::vector<Controller> out;
    for (const Arrived& a : got) {
      if (a.bytes.size() == 3 && a.bytes[0] == status && a.bytes[1] == number) out.push_back({a.frame, a.bytes[2]});
    }
    return out;
  }
  // The frame of tick 0 in a run: the track's first note.
  static jack_nframes_t Origin(const std::vector<Arrived>& got) {
    const auto notes = Frames(got, {kNoteOn, 60, 100});
    return notes.empty() ? 0 : notes.front();
  }
  // Plays from 0 until the client's cycles have passed `ticks` after the frame of tick 0 (or, with
  // `until`, until it holds); `atOrigin` runs once that frame is known. The waits run the
  // application's idle timers. Played again when the server dropped a cycle.
  std::vector<Arrived> PlayFor(int ticks, const std::function<void(jack_nframes_t)>& atOrigin = nullptr,
                               bool recordAutomation = false, const std::function<bool()>& until = nullptr) {
    std::vector<Arrived> got;
    m_clean = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const int dropped = m_client.DroppedCycles();
      const std::size_t before = m_client.Count();
      live.Take();
      seq->SetNow(0);
      EXPECT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
      CTransport::SetAutomationRecording(recordAutomation ? TRUE : FALSE);
      EXPECT_TRUE(CTransport::Start(nullptr, nullptr));
      jack_nframes_t origin = 0;
      const bool started = WaitFor([&] { return (origin = Origin(Since(before))) != 0; }, kJackWait);
      if (started && atOrigin) atOrigin(origin);
      const bool reached =
          started && WaitFor(
                         [&] {
                           CTransport::Service();
                           GetCallbackTimers().OnIdle();
                           if (until) return until();
                           return Apart(m_client.LastCycleStart(), origin) > ticks * static_cast<int>(kFramesPerTick);
                         },
                         std::chrono::seconds(30));
      CTransport::Stop(FALSE);
      Settle();
      got = Since(before);
      CTransport::SetActiveSeq(nullptr, FALSE);
      m_clean = m_client.DroppedCycles() == dropped;
      if (m_clean && reached) break;
    }
    return got;
  }

  CTrack* track = nullptr;
  CTrackConnections* set = nullptr;
  CTrackMidiOutConnection* volume = nullptr;
  kv::ComPtr<IParamConnectionGroup> volumeGroup;
  LivePositions live;
};

// The envelope's controller values among those the client heard from the frame `origin` of tick 0
// on. What the start sent before is left out: the group's own value `resent`, resent with the
// port's connections, and, after a move of the position, the envelope's value there, to which the
// move set the group. Those go out at once, the envelope's value for tick 0 at its frame: on a busy
// machine they are cycles apart, so the envelope begins with the last value at or before that
// frame. A value repeated at the same frame is left out too (a segment's end and the next one's
// start are both sent).
std::vector<Controller> Rendered(const std::vector<Controller>& heard, jack_nframes_t origin, int resent) {
  std::size_t first = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (Apart(heard[i].frame, origin) <= 0) first = i;
  }
  std::vector<Controller> out;
  for (std::size_t i = 0; i < first; ++i) {
    EXPECT_TRUE(heard[i].value == resent || heard[i].value == heard[first].value) << i << ": " << heard[i].value;
  }
  for (std::size_t i = first; i < heard.size(); ++i) {
    if (!out.empty() && out.back().frame == heard[i].frame && out.back().value == heard[i].value) continue;
    out.push_back(heard[i]);
  }
  return out;
}

// The ramp: one value every 40 ticks, each within a period of its tick's frame, rising from 0 to
// 127.
void ExpectRamp(const std::vector<Controller>& ramp, jack_nframes_t origin) {
  ASSERT_GE(ramp.size(), 25u);
  EXPECT_EQ(ramp.front().value, 0);
  EXPECT_EQ(ramp[24].value, 127);
  std::int32_t worst = 0;
  for (std::size_t i = 0; i < 25; ++i) {
    const std::int32_t off = Apart(ramp[i].frame, origin) - static_cast<std::int32_t>(40 * kFramesPerTick * i);
    worst = std::max(worst, std::abs(off));
    EXPECT_LE(std::abs(off), static_cast<std::int32_t>(kPeriod)) << i;
    if (i > 0) EXPECT_GT(ramp[i].value, ramp[i - 1].value) << i;
  }
  std::printf("ramp: 25 values from %d to %d, at most %d frames from their ticks\n", ramp.front().value, ramp[24].value,
              worst);
}

TEST_F(JackTrackAutomationTest, VolumeAndMuteEnvelopesPlayThroughTheTracksConnections) {
  ASSERT_NE(VolumeRamp(), nullptr);
  ASSERT_NE(Envelope(PARAMTYPE_AUTOMATED_MUTE, kMuteParameter, {{0, 1920, 0.0, 0.0}, {1920, 5760, 1.0, 1.0}}), nullptr);

  // Played from 0: the ramp, and the notes up to the mute at 1920 and none after it.
  const auto got = PlayFor(3200);
  KV_REQUIRE_WHOLE_RUN();
  const jack_nframes_t origin = Origin(got);
  ASSERT_NE(origin, 0u);
  const auto ramp = Rendered(Controllers(got, kCc, 7), origin, kVolumeNeutral);
  ExpectRamp(ramp, origin);
  EXPECT_EQ(ramp.size(), 25u) << "then flat";
  const auto ons = Frames(got, {kNoteOn, 60, 100});
  std::vector<int> heard;
  for (jack_nframes_t frame : ons) {
    heard.push_back(static_cast<int>(std::lround(Apart(frame, origin) / (120.0 * kFramesPerTick))) * 120);
  }
  EXPECT_EQ(heard, (std::vector<int>{0, 480, 960, 1440, 1800}));
  for (std::size_t i = 0; i < ons.size() && i < 5; ++i) {
    EXPECT_NEAR(static_cast<double>(Apart(ons[i], origin)), kNoteTicks[i] * double{kFramesPerTick}, kPeriod)
        << kNoteTicks[i];
  }

  // A loop over the first two quarter notes sends the ramp again, and the second pass is not
  // muted by the switch at the loop's end.
  kvtest::LoopFromZero(seq, 1920);
  const auto looped = PlayFor(1920 + 1200);
  KV_REQUIRE_WHOLE_RUN();
  const jack_nframes_t start = Origin(looped);
  // The group held the first run's last value, 127.
  const auto both = Rendered(Controllers(looped, kCc, 7), start, 127);
  ASSERT_GE(both.size(), 50u);
  ExpectRamp(std::vector<Controller>(both.begin(), both.begin() + 25), start);
  ExpectRamp(std::vector<Controller>(both.begin() + 25, both.end()), start + 1920 * kFramesPerTick);
  const auto loopOns = Frames(looped, {kNoteOn, 60, 100});
  ASSERT_GE(loopOns.size(), 6u);
  EXPECT_NEAR(static_cast<double>(Apart(loopOns[5], start)), 1920.0 * kFramesPerTick, kPeriod);
  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_bEndlessLoop = 0;
  shuttle.m_llLoopEnd = shuttle.m_llLoopStart;
  seq->SetShuttleProps(shuttle);

  // Stopped at 0: another member of the volume group moving it sends the controller at once
  // (once the values the activation resent have arrived).
  seq->SetNow(0);
  ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
  Settle();
  kvtest::Listener* fader = Listen(kTrack, PARAMTYPE_EXTERNAL_MIDI_CC, 7);
  Settle();
  const std::size_t before = m_client.Count();
  const jack_nframes_t called = m_client.LastCycleStart();
  const int dropped = m_client.DroppedCycles();
  ASSERT_EQ(volumeGroup->Notify(fader, 0.25), S_OK);
  const jack_nframes_t returned = m_client.LastCycleStart();
  ASSERT_TRUE(WaitFor([&] { return m_client.Count() > before; }, kJackWait));
  auto sent = Since(before);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{kCc, 7, 0x20}));
  EXPECT_GE(Apart(sent[0].frame, called), 0);
  if (m_client.DroppedCycles() == dropped) {
    EXPECT_LE(Apart(sent[0].frame, returned), static_cast<std::int32_t>(2 * kPeriod));
  }

  // Muted, the track sends nothing while the group moves.
  track->SetMute(1);
  const std::size_t muted = m_client.Count();
  ASSERT_TRUE(SUCCEEDED(volumeGroup->Notify(fader, 0.75)));
  Settle();
  EXPECT_EQ(m_client.Count(), muted);
  track->SetMute(0);

  // The port's resend: the values of the enabled groups only (the volume's, with its envelope;
  // the pan group holds a value but is off).
  kv::ComPtr<IParamConnectionGroup> panGroup;
  CTrackMidiOutConnection* pan = nullptr;
  ASSERT_EQ(set->FindConnection(&PARAMTYPE_EXTERNAL_MIDI_CC, 10, &pan, nullptr), S_OK);
  ASSERT_EQ(pan->GetConnectionGroup(&panGroup), S_OK);
  ASSERT_NE(panGroup->IsGroupEnabled(), S_OK);
  panGroup->Notify(nullptr, 0.25);
  const std::size_t resent = m_client.Count();
  seq->ResendPortConnectionValues(0);
  ASSERT_TRUE(WaitFor([&] { return m_client.Count() > resent; }, kJackWait));
  Settle();
  sent = Since(resent);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{kCc, 7, 95}));
  seq->ResendPortConnectionValues(1);
  Settle();
  EXPECT_EQ(m_client.Count(), resent + 1) << "nothing for a port without tracks";
  CTransport::SetActiveSeq(nullptr, FALSE);
}

// A run that starts inside a muted stretch of the mute envelope is released where the envelope
// turns off: the note of the stretch stays silent, the notes after its end play.
TEST_F(JackTrackAutomationTest, ARunStartedInsideAMutedStretchPlaysAfterItsEnd) {
  ASSERT_NE(Envelope(PARAMTYPE_AUTOMATED_MUTE, kMuteParameter,
                     {{0, 1920, 0.0, 0.0}, {1920, 720, 1.0, 1.0}, {2640, 5040, 0.0, 0.0}}),
            nullptr);
  // A note of its own key just after the stretch, before the track's note at 2880.
  CStream* clip = CStream::Create(track, 8, CStream::kClipStream);
  ASSERT_NE(clip, nullptr);
  ITimeConvert* converter = seq->GetTimeConverter();
  clip->SetStart(CXTime(converter, 0));
  clip->SetLength(CXTime(converter, 7680));
  CEvent note(CEvent::kNote | kChannel);
  note.SetDataByte(0, 62);
  note.SetNoteVel(100);
  note.SetDuration(60);
  note.SetXTime(2700);
  ASSERT_TRUE(clip->InsertEventAt(0, &note));

  auto keys = [](const std::vector<Arrived>& got) {
    std::vector<int> out;
    for (const Arrived& a : got) {
      if (a.bytes.size() == 3 && a.bytes[0] == kNoteOn && a.bytes[2] != 0) out.push_back(a.bytes[1]);
    }
    return out;
  };
  // From 2000, inside the stretch: the note at 2400 is muted, those at 2700 and 2880 play.
  const auto got = Run(
      [&](const std::vector<Arrived>& arrived) {
        CTransport::Service();
        GetCallbackTimers().OnIdle();
        return keys(arrived).size() >= 2;
      },
      0, nullptr, 2000);
  KV_REQUIRE_WHOLE_RUN();
  EXPECT_EQ(keys(got), (std::vector<int>{62, 60}));
}

TEST_F(JackTrackAutomationTest, TheStandardMidiFileHoldsWhatTheClientHeard) {
  ASSERT_NE(VolumeRamp(), nullptr);
  const auto got = PlayFor(1200);
  KV_REQUIRE_WHOLE_RUN();
  const auto ramp = Rendered(Controllers(got, kCc, 7), Origin(got), kVolumeNeutral);
  ExpectRamp(ramp, Origin(got));
  ASSERT_EQ(ramp.size(), 25u);

  kvtest::TempDir dir;
  const std::string path = dir.Path() + "/song.mid";
  int status = 21;
  kvtest::WriteFileBytes(path, kvtest::WriteBytes(seq, 1, &status));
  EXPECT_EQ(status, 21);
  // The test command installs python3-mido: without it the check fails instead of passing unseen.
  ASSERT_TRUE(kvtest::HaveMido()) << "python3 with mido is needed to read the file";
  int division = 0;
  auto written = kvtest::MidoControllers(path, kChannel, 7, &division);
  EXPECT_EQ(division, 960);
  // The track's volume level comes first, at tick 0 (its volume group is on), as the start sent
  // the group's value first; then the envelope.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.front(), (std::pair<long, int>{0, 127}));
  written.erase(written.begin());
  std::vector<std::pair<long, int>> heard;
  for (std::size_t i = 0; i < ramp.size(); ++i) heard.emplace_back(40L * static_cast<long>(i), ramp[i].value);
  EXPECT_EQ(written, heard);
}

TEST_F(JackTrackAutomationTest, AControllerSweepIsRecordedIntoFewShapesAndPlaysBack) {
  // The volume group records into an envelope stream of its own; the client's controller 7 on
  // channel 0 reaches it through a remote-control connection of the track's set.
  CStream* envelope = Envelope(PARAMTYPE_EXTERNAL_MIDI_CC, 7, {});
  ASSERT_NE(envelope, nullptr);
  CMidiInConnection* remote = nullptr;
  ASSERT_EQ(CMidiInConnection::Create(&remote, doc.Get(), dispatcher, 0), S_OK);
  remote->SetMsgType(MSG_CONTROLLER);
  remote->SetControllerNumber(7);
  Bind(remote, kTrack, CONNTYPE_REMOTE_CONTROL, PARAMTYPE_EXTERNAL_MIDI_CC, 7);
  remote->SetInactive(FALSE);
  ASSERT_EQ(remote->Attach(), S_OK);
  ASSERT_EQ(set->AddMidiInConnection(remote), S_OK);
  remote->Release();
  ASSERT_EQ(volumeGroup->EnableRecord(TRUE), S_OK);
  ASSERT_EQ(doc->SetRecordMode(AUTOMATION_RECORDMODE_OVERWRITE), S_OK);
  ASSERT_TRUE(SUCCEEDED(volumeGroup->Notify(nullptr, 0.0)));

  // 64 messages over one second from tick 960 on, 30 ticks apart, 0 to 126; the run stops a
  // period after the engine has taken the last.
  constexpr int kSweepStart = 960;
  constexpr int kSteps = 64;
  auto sweepTick = [](int k) { return kSweepStart + 30 * k; };
  // A run in which the input thread took two messages in one go proves nothing: the envelope
  // keeps one value per sample period. It is recorded again.
  std::vector<std::int32_t> taken;
  bool apart = false;
  for (int attempt = 0; attempt < kAttempts && !apart; ++attempt) {
    jack_nframes_t last = 0;
    PlayFor(
        0,
        [&](jack_nframes_t origin) {
          last = 0;
          for (int k = 0; k < kSteps; ++k) {
            m_client.SendAt(origin + static_cast<jack_nframes_t>(sweepTick(k)) * kFramesPerTick,
                            {0xB0, 7, static_cast<BYTE>(2 * k)});
          }
        },
        true,
        [&] {
          std::lock_guard lock(live.m);
          if (live.ticks.size() < static_cast<std::size_t>(kSteps)) return false;
          if (last == 0) last = m_client.LastCycleStart();
          return Apart(m_client.LastCycleStart(), last) > static_cast<std::int32_t>(kPeriod);
        });
    KV_REQUIRE_WHOLE_RUN();
    // The remote control's touch holds the group's punch until its time-out, which the idle time
    // ends.
    ASSERT_TRUE(WaitFor(
        [&] {
          GetCallbackTimers().OnIdle();
          return !volume->IsPunchedIn();
        },
        kJackWait));
    taken = live.Take();
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kSteps));
    apart = std::adjacent_find(taken.begin(), taken.end(), std::greater_equal<>()) == taken.end();
  }
  if (!apart) GTEST_SKIP() << "the input thread took messages together in every run";
  std::vector<std::int32_t> lateness;
  for (int k = 0; k < kSteps; ++k) lateness.push_back(taken[static_cast<std::size_t>(k)] - sweepTick(k));
  std::printf("play position when the engine took a message, minus its tick: min %d, max %d\n",
              *std::min_element(lateness.begin(), lateness.end()), *std::max_element(lateness.begin(), lateness.end()));

  // A few shapes that keep to the sweep within 1/64 at the position where each message was taken.
  // The points lie on one line only when the engine took every message equally late; a busy
  // machine spreads the lateness, and the points stray from a line by the sweep's slope over that
  // spread, which no few shapes can follow.
  const int shapes = envelope->GetEventCount();
  EXPECT_GE(shapes, 1);
  EXPECT_LE(shapes, 8);
  const double spread = *std::max_element(lateness.begin(), lateness.end()) -
                        *std::min_element(lateness.begin(), lateness.end());
  const double tolerance = 1.0 / 64.0 + spread * (2.0 / 127.0) / (sweepTick(1) - sweepTick(0));
  double worst = 0.0;
  for (int k = 0; k < kSteps; ++k) {
    LONGLONG at = seq->GetTempoMap()->TicksToRefTime(taken[static_cast<std::size_t>(k)]);
    double value = -1.0;
    ASSERT_TRUE(SUCCEEDED(envelope->GetValueAt(&at, &value))) << k;
    const double expected = 2.0 * k / 127.0;
    worst = std::max(worst, std::fabs(value - expected));
    EXPECT_NEAR(value, expected, tolerance) << k << " taken at tick " << taken[static_cast<std::size_t>(k)];
  }
  std::printf("recorded shapes: %d, largest distance from the sweep: %.5f (allowed %.5f)\n", shapes, worst,
              tolerance);

  // Played back, the client hears the sweep again: rising from the start to the end value, each
  // value within rounding and the decimation step of the envelope at its frame.
  ASSERT_EQ(volumeGroup->EnableRecord(FALSE), S_OK);
  const auto played = PlayFor(sweepTick(kSteps - 1) + 240);
  KV_REQUIRE_WHOLE_RUN();
  const jack_nframes_t origin = Origin(played);
  const auto sweep = Rendered(Controllers(played, kCc, 7), origin, 126);
  ASSERT_GE(sweep.size(), 40u);
  EXPECT_LE(sweep.front().value, 2);
  EXPECT_EQ(sweep.back().value, 126);
  for (std::size_t i = 0; i < sweep.size(); ++i) {
    const double tick = Apart(sweep[i].frame, origin) / static_cast<double>(kFramesPerTick);
    LONGLONG at = seq->GetTempoMap()->TicksToRefTime(static_cast<TIME>(std::lround(tick)));
    double value = -1.0;
    ASSERT_TRUE(SUCCEEDED(envelope->GetValueAt(&at, &value))) << i;
    EXPECT_NEAR(sweep[i].value, 127.0 * value, 2.0) << i << " at tick " << tick;
    if (i > 0) EXPECT_GE(sweep[i].value, sweep[i - 1].value) << i;
  }
  std::printf("played back: %zu values from %d to %d\n", sweep.size(), sweep.front().value, sweep.back().value);
}

}  // namespace
