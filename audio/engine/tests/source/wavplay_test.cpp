// The whole play path: a document with a clip, played by the engine's transport through the device
// object onto the WAV-file device, and the written file read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/tests/extentclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/tests/source/graphfx.h"
#include "audio/engine/tests/source/wavplayer.h"

namespace {

constexpr LONG kRate = srctest::WavPlayer::kRate;

// The engine over a stepped WAV-file output with a 16-bit document.
class WavPlayTest : public ::testing::Test, protected srctest::WavPlayer {
 protected:
  void SetUp() override { Open(16, &fx); }
  void TearDown() override { Close(); }

  // A mono 16-bit clip of distinct values on track 1 at `at`.
  std::vector<std::int32_t> Clip(LONG at, int frames) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    std::vector<unsigned char> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    const std::string path = env->DataDir() + "/clip.wav";
    EXPECT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(1, kRate, 16), bytes));
    CAudEngineTrack* track = doc->GetTrack(1, TRUE);
    track->SetOutputChannel(0);
    // The sequencer's clip gives the placement its extent on the timeline.
    sequencerClip = std::make_unique<kvtest::ExtentClip>(at, at + frames);
    EXPECT_TRUE(track->Add(at, env->OpenClip(doc, path), sequencerClip.get(), nullptr, FALSE));
    return std::vector<std::int32_t>(samples.begin(), samples.end());
  }

  std::unique_ptr<kvtest::ExtentClip> sequencerClip;
  graphtest::FakeFx fx;
};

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

// An armed track on the left port of the stereo input records that channel alone from the
// transport start; after the stop its take is a mono clip at the start position holding exactly
// the recorded samples.
TEST_F(WavPlayTest, AnArmedTrackRecordsTheInputIntoATakeClip) {
  CAudEngineTrack* armed = doc->GetTrack(2, TRUE);
  armed->SetOutputChannel(0);
  ASSERT_TRUE(armed->SetInputChannel(0));
  armed->SetArm(TRUE);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_TRUE(CAudTransport::StartRecord()) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  EXPECT_TRUE(CAudTransport::IsRecording());
  const LONG length = 3 * CDXDeviceSet::Get().m_nFramesPerBuffer;
  PlayUntil(length);
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  EXPECT_FALSE(CAudTransport::IsRecording());
  // The sequencer collects the port's takes into its track.
  ASSERT_EQ(CDXWave::GetDevice()->GetRecordEvents(0, armed), S_OK);

  ASSERT_EQ(armed->GetLength(), 1) << "one take";
  LONG at = -1;
  CAudEvent* take = nullptr;
  armed->GetAt(0, &at, &take);
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(at, 0);
  auto* clip = dynamic_cast<CAudClip*>(take);
  ASSERT_NE(clip, nullptr);
  ASSERT_GE(clip->GetDuration(), length);
  ASSERT_EQ(clip->GetInterleave(), 1u);
  std::vector<short> samples(static_cast<std::size_t>(clip->GetDuration()));
  clip->GetWaveData(0, clip->GetDuration(), reinterpret_cast<char*>(samples.data()));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i], static_cast<short>(i + 1)) << "frame " << i;
  }
  // The sequencer owns the takes it collected.
  armed->DestroyAndRemoveAll();
}

}  // namespace
