// The MIDI transport's timing source runs the audio engine: a sequence whose audio document holds
// a clip, made the transport's sequence and played from a tick, writes the clip into the stepped
// WAV-file device where the located tick puts it, and the stop ends it there. No sequencer core is
// loaded: the timing source's audio steps are what is watched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/engine/enginetransport.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/tests/audio/seqdoc_fixture.h"
#include "midi/timing.h"
#include "midi/transport.h"

namespace {

class TransportAudioTest : public kvtest::SeqOnEngineDocTest {
 protected:
  // The left channel of the 16-bit stereo frames the device wrote so far (the file is still open:
  // its header does not count them yet).
  std::vector<std::int16_t> LeftChannel() {
    std::ifstream in(outPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> out;
    for (std::size_t i = kWavHeader; i + 4 <= bytes.size(); i += 4) {
      std::int16_t v = 0;
      std::memcpy(&v, bytes.data() + i, 2);
      out.push_back(v);
    }
    return out;
  }
  static constexpr std::size_t kWavHeader = 44;
};

// The sequence becomes the transport's: its document is the play document, and leaves with it.
// Located at a tick, the timing source runs audio for the clip and pre-rolls the engine to the
// tick's sample; started, the clip reaches the file shifted by that sample; the stop stops the
// engine at once and the file grows no further.
TEST_F(TransportAudioTest, PlayFromATickWritesTheClipWhereTheTickPutsItAndStopEndsIt) {
  const LONG at = 6000;
  const int frames = 30000;
  const std::vector<std::int32_t> clip = Clip(at, frames);
  CTransport::SetActiveSeq(seq, FALSE);
  ASSERT_EQ(CAudTransport::GetPlayDocument(), doc);
  CTimerManager* source = CTransport::GetTimingSource();
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->GetKind(), 0);

  const std::int32_t tick = 96;
  const LONG from = seq->GetTempoMap()->TicksToSamples(tick, 0);
  ASSERT_EQ(from, rate / 20) << "a tenth of a quarter at 120 beats a minute";
  source->Locate(tick, FALSE);
  EXPECT_TRUE(source->IsAudioRunning());
  ASSERT_TRUE(source->Start(tick));
  EXPECT_TRUE(CAudTransport::IsPlaying());
  EXPECT_FALSE(source->IsFinished()) << "the clip still plays";
  const LONG until = at + frames / 3;
  PlayUntil(until);
  // What the play wrote, read before the stop; the device's file goes on across the engine's
  // new start of it after the stop.
  std::vector<std::int16_t> left = LeftChannel();
  source->Stop();
  EXPECT_FALSE(source->IsAudioRunning());
  EXPECT_FALSE(CAudTransport::IsPlaying());
  // The devices go on with silence after the stop: the clip must not.
  for (int i = 0; i < 4; ++i) kv::media::StepWaveDevices(static_cast<DWORD>(CDXDeviceSet::Get().m_nFramesPerBuffer));
  const std::vector<std::int16_t> all = LeftChannel();
  ASSERT_GT(all.size(), left.size()) << "the devices stream on";
  const std::vector<std::int16_t> after(all.begin() + static_cast<std::ptrdiff_t>(left.size()), all.end());
  EXPECT_EQ(after, std::vector<std::int16_t>(after.size(), 0)) << "silence after the stop";
  CTransport::SetActiveSeq(nullptr, FALSE);
  EXPECT_EQ(CAudTransport::GetPlayDocument(), nullptr);

  const auto lead = static_cast<std::size_t>(at - from);
  ASSERT_GE(left.size(), static_cast<std::size_t>(until - from)) << "every buffer played reached the file";
  EXPECT_EQ(std::vector<std::int16_t>(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(lead)),
            std::vector<std::int16_t>(lead, 0));
  const std::size_t played = std::min(left.size() - lead, clip.size());
  EXPECT_EQ(std::vector<std::int32_t>(left.begin() + static_cast<std::ptrdiff_t>(lead),
                                      left.begin() + static_cast<std::ptrdiff_t>(lead + played)),
            std::vector<std::int32_t>(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(played)))
      << "the clip from its first sample, " << lead << " samples into the file";
}

// Recording asked for before the start, once the source knows audio runs, arms the audio
// transport: the run records the input from the located sample into one take.
TEST_F(TransportAudioTest, RecordingArmedBeforeTheStartRecordsTheInputFromTheLocatedSample) {
  CTrack* track = CTrack::Create(seq, 2, -1);
  ASSERT_NE(track, nullptr);
  track->GetStrip().SetInput(0);
  CTransport::SetActiveSeq(seq, FALSE);
  CAudEngineTrack* armed = nullptr;
  ASSERT_NO_FATAL_FAILURE(ArmTrack(&armed));
  CTimerManager* source = CTransport::GetTimingSource();
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->CheckAudioNeeded()) << "an audio track with an input";
  ASSERT_TRUE(source->StartRecord());
  const std::int32_t tick = 96;
  const LONG from = seq->GetTempoMap()->TicksToSamples(tick, 0);
  source->Locate(tick, FALSE);
  ASSERT_TRUE(source->Start(tick));
  EXPECT_TRUE(CAudTransport::IsRecording());
  const LONG length = 3 * CDXDeviceSet::Get().m_nFramesPerBuffer;
  PlayUntil(from + length);
  ASSERT_TRUE(source->StopRecord(TRUE));
  source->Stop();
  EXPECT_FALSE(CAudTransport::IsRecording());
  LONG at = -1;
  std::vector<short> samples;
  ASSERT_NO_FATAL_FAILURE(OnlyTake(armed, &at, &samples));
  EXPECT_EQ(at, from);
  ASSERT_GE(samples.size(), static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], static_cast<short>(i + 1)) << "frame " << i;
}

// Binding the sequence hands the engine the MIDI clock as its time master (no advise sink off the
// audio clock) and the shuttle's loop in samples, or no loop.
TEST_F(TransportAudioTest, BindingHandsTheEngineTheTimeMasterAndTheLoop) {
  auto* engine = dynamic_cast<CAudEngineTransport*>(&kv::audio::AudPlayState());
  ASSERT_NE(engine, nullptr);
  for (const BOOL looping : {TRUE, FALSE}) {
    CSeqShuttleProps props = seq->GetShuttleProps();
    props.m_bStopAtEnd = looping;
    props.m_bEndlessLoop = looping;
    props.m_llLoopStart = CXTime(seq->GetTimeConverter(), 960).GetUTicks();
    props.m_llLoopEnd = CXTime(seq->GetTimeConverter(), 1920).GetUTicks();
    seq->SetShuttleProps(props);
    CTransport::SetActiveSeq(seq, FALSE);
    EXPECT_NE(engine->GetTimeMaster(), nullptr) << looping;
    EXPECT_EQ(engine->GetTimeAdvise(), nullptr) << looping;
    EXPECT_EQ(CAudTransport::IsLoopEnabled() != 0, looping != 0);
    if (looping) {
      EXPECT_EQ(CAudTransport::GetLoopFrom(), rate / 2) << "a quarter at 120 beats a minute";
      EXPECT_EQ(CAudTransport::GetLoopThru(), rate);
    }
    CTransport::SetActiveSeq(nullptr, FALSE);
  }
}

// What makes a run need audio: an audio track's input, or a clip on an engine track; told to the
// timing source at every locate.
TEST_F(TransportAudioTest, AnInputOrAClipMakesTheRunNeedAudio) {
  CTransport::SetActiveSeq(seq, FALSE);
  CTimerManager* source = CTransport::GetTimingSource();
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->CheckAudioNeeded()) << "an empty document";
  CTrack* track = CTrack::Create(seq, 1, -1);
  ASSERT_NE(track, nullptr);
  ASSERT_TRUE(track->IsAudio());
  ASSERT_NE(doc->GetTrack(1, TRUE), nullptr);
  EXPECT_FALSE(source->CheckAudioNeeded()) << "an empty audio track without input";
  track->GetStrip().SetInput(0);
  EXPECT_TRUE(source->CheckAudioNeeded()) << "an audio track with an input";
  track->GetStrip().SetInput(-1);
  EXPECT_FALSE(source->CheckAudioNeeded());
  Clip(100, 500);
  EXPECT_TRUE(source->CheckAudioNeeded()) << "a clip";
}

// An empty document needs no audio: the run leaves the engine alone.
TEST_F(TransportAudioTest, ASequenceWithoutAudioLeavesTheEngineStopped) {
  CTransport::SetActiveSeq(seq, FALSE);
  CTimerManager* source = CTransport::GetTimingSource();
  ASSERT_NE(source, nullptr);
  source->Locate(0, FALSE);
  EXPECT_FALSE(source->IsAudioRunning());
  ASSERT_TRUE(source->Start(0));
  EXPECT_FALSE(CAudTransport::IsPlaying());
  EXPECT_TRUE(source->IsFinished());
  source->Stop();
  EXPECT_FALSE(CAudTransport::IsPlaying());
}

}  // namespace
