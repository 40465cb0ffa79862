// The whole play path: a document with a clip, played by the engine's transport through the device
// object onto the WAV-file device or a JACK server, and what it wrote read back.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audext.h"
#include "audio/engine/tests/source/playfixtures.h"
#include "audio/engine/wavedev.h"
#include "platform/media/waveapi.h"

namespace {

using srctest::JackPlayTest;
using srctest::kJackPeriod;
using srctest::kRampWrap;
using srctest::RampAt;
using srctest::WavPlayTest;

// Activation leaves the devices streaming for monitoring; the pre-roll restarts them, the returned
// buffers are refilled past the pre-rolled ones although no sequencer listens to the time, and the
// file holds the clip sample for sample where it lies.
TEST_F(WavPlayTest, AClipPlaysIntoTheWrittenFileAtItsPosition) {
  const LONG at = 3000;
  const std::vector<std::int32_t> clip = Clip(at, 9600);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  EXPECT_EQ(CDXDeviceSet::Get().GetState(), 2) << "activated for monitoring";
  ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  const LONG end = at + static_cast<LONG>(clip.size());
  PlayUntil(end);
  EXPECT_GE(CAudTransport::GetPosition(), end);
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  EXPECT_EQ(CDXDeviceSet::Get().GetState(), 0);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));

  std::vector<std::int32_t> left, right;
  ReadBack(16, &left, &right);
  ASSERT_GE(left.size(), static_cast<std::size_t>(end)) << "every buffer played reached the file";
  EXPECT_EQ(std::vector<std::int32_t>(left.begin(), left.begin() + at), std::vector<std::int32_t>(static_cast<std::size_t>(at), 0));
  EXPECT_EQ(std::vector<std::int32_t>(left.begin() + at, left.begin() + end), clip) << "the clip at its position";
  EXPECT_EQ(left, right) << "a mono track in the centre is the same on both sides";
}

// 1 once every buffer of the output has played, else 0: a position for StepUntil.
LONG OutputPlayedOut() { return CDXDeviceSet::Get().GetOutput(0)->GetBlock()->queued.load() == 0 ? 1 : 0; }

// A play that runs on past the end of the document's data: the last buffers play out and the
// device plays silence after them while the play goes on, the transport standing at the end of
// what was played; no dropout is counted and the graph is not starved.
TEST_F(WavPlayTest, APlayPastTheEndOfTheDataPlaysSilenceWithoutADropout) {
  const std::vector<std::int32_t> clip = Clip(0, 2000);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  auto* graph = static_cast<CAudFilterGraph*>(iface);
  PlayUntil(static_cast<LONG>(clip.size()));
  ASSERT_TRUE(graph->IsEndOfData());
  ASSERT_NO_FATAL_FAILURE(srctest::StepUntil(iface, 1, &OutputPlayedOut));
  // The passes that find nothing to play come on the wait's time-out.
  EXPECT_FALSE(kvtest::WaitFor([&] { return graph->IsStarved() != FALSE; }, std::chrono::seconds(1))) << "starved";
  EXPECT_EQ(doc->GetStarved(), 0u) << "a dropout was counted";
  EXPECT_TRUE(CAudTransport::IsPlaying()) << "the play goes on";
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
  std::vector<std::int32_t> left, right;
  ReadBack(16, &left, &right);
  ASSERT_GT(left.size(), clip.size());
  EXPECT_EQ(std::vector<std::int32_t>(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(clip.size())), clip);
  EXPECT_TRUE(std::all_of(left.begin() + static_cast<std::ptrdiff_t>(clip.size()), left.end(), [](std::int32_t v) { return v == 0; }))
      << "silence after the clip";
}

// An armed track on the left port of the stereo input records that channel alone from the
// transport start; after the stop its take is a mono clip at the start position holding exactly
// the recorded samples.
// While the transport stands the devices stream for monitoring: the document's data has no end
// then, and running past it is no dropout.
TEST_F(WavPlayTest, MonitoringWhileStoppedRunsPastTheEndOfTheDataWithoutADropout) {
  Clip(0, 2000);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  CDXDeviceSet& set = CDXDeviceSet::Get();
  ASSERT_EQ(set.GetState(), 2) << "activated for monitoring";
  auto* graph = static_cast<CAudFilterGraph*>(iface);
  const LONG frames = set.m_nFramesPerBuffer;
  ASSERT_GT(frames, 0);
  WaveCoreBlock* block = set.GetOutput(0)->GetBlock();
  ASSERT_NE(block, nullptr);
  for (LONG moved = 0; moved < 8 * std::max<LONG>(2000, frames); moved += frames) {
    const int buffers = block->queued.load();
    kv::media::StepWaveDevices(static_cast<DWORD>(frames));
    // The pass takes the returned buffer back and queues it refilled, unless the data ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!graph->IsStarved() && !graph->IsEndOfData() &&
           ((block->headers[block->doneIndex].dwFlags & WHDR_DONE) != 0 || block->queued.load() < buffers)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no refill at " << moved;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(graph->IsEndOfData()) << "the data ended after " << moved << " frames";
    ASSERT_FALSE(graph->IsStarved()) << "a dropout after " << moved << " frames";
  }
  EXPECT_EQ(doc->GetStarved(), 0u);
}

TEST_F(WavPlayTest, AnArmedTrackRecordsTheInputIntoATakeClip) {
  CAudEngineTrack* armed = nullptr;
  ASSERT_NO_FATAL_FAILURE(ArmTrack(&armed));
  ASSERT_TRUE(CAudTransport::StartRecord()) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  EXPECT_TRUE(CAudTransport::IsRecording());
  const LONG length = 3 * CDXDeviceSet::Get().m_nFramesPerBuffer;
  PlayUntil(length);
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  EXPECT_FALSE(CAudTransport::IsRecording());
  LONG at = -1;
  std::vector<short> samples;
  ASSERT_NO_FATAL_FAILURE(OnlyTake(armed, &at, &samples));
  EXPECT_EQ(at, 0);
  ASSERT_GE(samples.size(), static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i], static_cast<short>(i + 1)) << "frame " << i;
  }
}

// Pre-rolled to a later sample, the input's first frame is recorded there: the take starts at the
// pre-roll position with the ramp's first value and holds every frame up to the stop.
TEST_F(WavPlayTest, ATakePreRolledLaterStartsThereWithTheInputsFirstFrame) {
  CAudEngineTrack* armed = nullptr;
  ASSERT_NO_FATAL_FAILURE(ArmTrack(&armed));
  ASSERT_TRUE(CAudTransport::StartRecord()) << std::hex << _theAudHR;
  const LONG from = 2205;
  ASSERT_TRUE(CAudTransport::PreRoll(from, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  PlayUntil(from + 3 * CDXDeviceSet::Get().m_nFramesPerBuffer);
  const LONG stop = CAudTransport::GetPosition();
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  LONG at = -1;
  std::vector<short> samples;
  ASSERT_NO_FATAL_FAILURE(OnlyTake(armed, &at, &samples));
  EXPECT_EQ(at, from);
  EXPECT_EQ(samples.size(), static_cast<std::size_t>(stop - from));
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], static_cast<short>(i + 1)) << "frame " << i;
}

// A stop inside an input buffer: the frames that buffer holds reach the take, which ends exactly
// where the transport stopped, the ramp unbroken to its last frame.
TEST_F(WavPlayTest, AStopInsideAnInputBufferEndsTheTakeWhereTheTransportStood) {
  CAudEngineTrack* armed = nullptr;
  ASSERT_NO_FATAL_FAILURE(ArmTrack(&armed));
  ASSERT_TRUE(CAudTransport::StartRecord()) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  const LONG period = CDXDeviceSet::Get().m_nFramesPerBuffer;
  PlayUntil(2 * period);
  const LONG whole = CAudTransport::GetPosition();
  ASSERT_EQ(whole % period, 0);
  for (const DWORD part : {static_cast<DWORD>(period / 3), DWORD{7}}) kv::media::StepWaveDevices(part);
  const LONG stop = CAudTransport::GetPosition();
  ASSERT_EQ(stop, whole + period / 3 + 7) << "the stop falls inside a buffer";
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  LONG at = -1;
  std::vector<short> samples;
  ASSERT_NO_FATAL_FAILURE(OnlyTake(armed, &at, &samples));
  EXPECT_EQ(at, 0);
  EXPECT_EQ(samples.size(), static_cast<std::size_t>(stop));
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], static_cast<short>(i + 1)) << "frame " << i;
}

// A latency of three granules of the WAV-file device (4096 frames).
class WavPlayLongLatencyTest : public WavPlayTest {
 protected:
  void BeforeOpen() override { WritePrivateProfileStringA("Wave", "LatencyMsec", "300", kAudIniName); }
};

// Playing while recording after the disk buffer was made smaller (48 KB, whose sixth holds two
// granules): the period both sides are prepared with already stays below a sixth of the new cache
// buffer, every buffer of each holds exactly one period, and the played file grows by whole
// periods.
TEST_F(WavPlayLongLatencyTest, PlayingWhileRecordingPreparesBothSidesWithThePeriodOfTheCache) {
  CAudEngineTrack* armed = nullptr;
  ASSERT_NO_FATAL_FAILURE(ArmTrack(&armed));
  ASSERT_EQ(CAudExtension::GetConfig()->SetDiskBufSize(48), S_OK);
  ASSERT_TRUE(CAudTransport::StartRecord()) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
  CDXDeviceSet& set = CDXDeviceSet::Get();
  const LONG period = set.m_nFramesPerBuffer;
  ASSERT_GT(CDosFileSys::GetCacheBufSize(), 0);
  EXPECT_LE(period, CDosFileSys::GetCacheBufSize() / 6);
  ASSERT_GE(set.GetInputIndex(), 0);
  for (const CWaveDev* device : {static_cast<const CWaveDev*>(set.GetOutput(0)), static_cast<const CWaveDev*>(set.GetInputDevice(0))}) {
    const WaveCoreBlock* b = device->GetBlock();
    ASSERT_NE(b, nullptr);
    for (int k = 0; k < b->count; ++k) {
      EXPECT_EQ(b->headers[k].dwBufferLength, static_cast<DWORD>(b->format.nBlockAlign) * static_cast<DWORD>(period)) << k;
    }
  }
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  PlayUntil(3 * period);
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  ASSERT_EQ(CDXWave::GetDevice()->GetRecordEvents(0, armed), S_OK);
  armed->DestroyAndRemoveAll();
  ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
  std::vector<std::int32_t> left, right;
  ReadBack(16, &left, &right);
  EXPECT_GE(left.size(), static_cast<std::size_t>(3 * period));
  EXPECT_EQ(left.size() % static_cast<std::size_t>(period), 0u);
}

}  // namespace

namespace {

// Played in real time through the server: the clip reaches the capture at its position after the
// start (within one period), sample for sample on both sides, with nothing before it.
TEST_F(JackPlayTest, AClipPlaysThroughTheServerAtItsPosition) {
  const LONG at = 12000;
  const std::vector<std::int32_t> clip = Clip(at, 24000);
  const LONG end = at + static_cast<LONG>(clip.size());
  jack_nframes_t before = 0, after = 0;
  ASSERT_NO_FATAL_FAILURE(PlayIntoCapture(end, [] {}, &before, &after));

  const std::vector<float>& left = capture->Channel(0);
  const std::vector<float>& right = capture->Channel(1);
  const std::size_t count = capture->Captured();
  std::size_t onset = 0;
  while (onset < count && left[onset] == 0.0f) ++onset;
  ASSERT_LE(onset + clip.size(), count) << "the clip did not arrive whole";
  // The start takes effect in the cycle running at the call or the next one.
  const auto arrived = static_cast<std::int64_t>(capture->FirstFrame()) + static_cast<std::int64_t>(onset) - at;
  EXPECT_GE(arrived, static_cast<std::int64_t>(before));
  EXPECT_LE(arrived, static_cast<std::int64_t>(after) + static_cast<std::int64_t>(kJackPeriod));
  int off = 0;
  for (std::size_t i = 0; i < clip.size(); ++i) {
    for (const std::vector<float>* side : {&left, &right}) {
      const long got = std::lround((*side)[onset + i] * 32768.0);
      if (std::labs(got - clip[i]) > 1 && off++ < 5) ADD_FAILURE() << "frame " << i << ": " << got << " for " << clip[i];
    }
  }
  EXPECT_EQ(off, 0) << "samples off by more than one step";
}

}  // namespace

namespace {

// The client's ramp into the input's left port, recorded by an armed track from the transport
// start: one take at the start position up to the stop, every frame one step on from the last
// (nothing lost or repeated), its first frame sent within one period of the start.
TEST_F(JackPlayTest, AnArmedTrackRecordsTheClientsOutputIntoOneTake) {
  CAudEngineTrack* armed = nullptr;
  jack_nframes_t before = 0, after = 0;
  ASSERT_NO_FATAL_FAILURE(RecordFromClient(&armed, &before, &after));
  const LONG length = 24000;
  EXPECT_TRUE(kvtest::WaitFor([&] { return CAudTransport::GetPosition() >= length; }, std::chrono::seconds(30)))
      << "the transport stays at " << CAudTransport::GetPosition();
  const LONG stopping = CAudTransport::GetPosition();
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  LONG at = -1;
  std::vector<short> samples;
  ASSERT_NO_FATAL_FAILURE(OnlyTake(armed, &at, &samples));
  EXPECT_EQ(at, 0);
  // The take reaches the stop, the input buffer being filled then included.
  ASSERT_GE(samples.size(), static_cast<std::size_t>(stopping));
  // The first frame's value names the server frame it was sent in: the cycle running at the start
  // call or one up to a period after it.
  auto offset = static_cast<std::int64_t>((static_cast<jack_nframes_t>(samples[0] - 1) + kRampWrap - before % kRampWrap) % kRampWrap);
  if (offset > kRampWrap / 2) offset -= kRampWrap;
  EXPECT_GE(offset, 0);
  EXPECT_LE(offset, static_cast<std::int64_t>(after - before + kJackPeriod));
  const jack_nframes_t sent = before + static_cast<jack_nframes_t>(offset);
  int breaks = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i] != RampAt(sent + static_cast<jack_nframes_t>(i)) && breaks++ < 5) {
      ADD_FAILURE() << "frame " << i << ": " << samples[i] << " for " << RampAt(sent + static_cast<jack_nframes_t>(i));
    }
  }
  EXPECT_EQ(breaks, 0);
}

}  // namespace
