// Monitoring through the whole play path: a track armed on the right port of the WAV-file input
// device (a stereo 16-bit ramp: left counts up, right down) with input monitoring on plays what the
// device records into the written file, only that channel and at the track's trim.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/tests/extentclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/tests/source/graphfx.h"
#include "audio/engine/tests/source/wavplayer.h"

namespace srctest {
namespace {

class MonitorPlayTest : public ::testing::Test, protected WavPlayer {
 protected:
  void SetUp() override { Open(16, &fx); }
  void TearDown() override { Close(); }

  graphtest::FakeFx fx;
  // The sequencer's clip of the placement outlives the document.
  std::unique_ptr<kvtest::ExtentClip> extent;
};

TEST_F(MonitorPlayTest, TheRightPortIsHeardAloneAtTheTrimGain) {
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  track->SetOutputChannel(0);
  ASSERT_TRUE(track->SetInputChannel(1));
  ASSERT_EQ(track->GetInputChannel(), 1);
  track->SetArm(TRUE);
  track->SetInputMonitorEnabled(TRUE);
  track->SetTrimDB(-6.0206f);
  const double trim = track->GetTrim();
  ASSERT_NEAR(trim, 0.5, 1e-4);
  // The document plays as long as a track has clips: a silent one on another track.
  const LONG length = 4 * CDXDeviceSet::Get().m_nFramesPerBuffer;
  const std::string path = env->DataDir() + "/silence.wav";
  ASSERT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(1, rate, 16), std::vector<unsigned char>(2 * length, 0)));
  CAudEngineTrack* other = doc->GetTrack(2, TRUE);
  other->SetOutputChannel(0);
  extent = std::make_unique<kvtest::ExtentClip>(0, length);
  ASSERT_TRUE(other->Add(0, env->OpenClip(doc, path), extent.get(), nullptr, FALSE));
  const LONG period = length;
  Play(period);
  ASSERT_FALSE(HasFatalFailure());

  std::vector<std::int32_t> left, right;
  ReadBack(16, &left, &right);
  ASSERT_GE(left.size(), static_cast<std::size_t>(period));
  ASSERT_EQ(left.size(), right.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    // A mono track in the centre: the same on both sides but for the rounding of halves.
    ASSERT_LE(std::abs(left[i] - right[i]), 1) << i;
    ASSERT_LE(left[i], 0) << "the left channel's count is never heard, frame " << i;
  }
  // The right channel counts down from -1: the first block heard is -k x trim for the k the
  // device recorded, one after the other.
  std::size_t first = 0;
  while (first < left.size() && left[first] == 0) ++first;
  ASSERT_LT(first + 2048, left.size()) << "the input was heard";
  const double k0 = -left[first] / trim;
  EXPECT_GE(k0, 0.5);
  for (std::size_t i = first; i < first + 2048; ++i) {
    const double want = -(k0 + static_cast<double>(i - first)) * trim;
    ASSERT_LE(std::abs(left[i] - want), 1.0) << "frame " << i << " of the file";
  }
}

}  // namespace
}  // namespace srctest
