// An offline mixdown through the real graph, track source and file renderer of an engine document,
// checked against sox and numpy: two tracks of sox-made clips at unity and centre pan render to
// the sum sox -m makes of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/offlinemixdown.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "audio/engine/tests/source/graphdoc.h"
#include "audio/engine/tests/source/graphhost.h"
#include "audio/engine/tracksource.h"
#include "automation/automation.h"
#include "automation/guids.h"

namespace graphtest {
namespace {

constexpr LONG kFrames = 22050 + 777;  // not a whole number of blocks

class MixdownTools : public ::testing::Test, protected GraphDoc {
 protected:
  void SetUp() override {
    if (!kvtest::HaveSox()) GTEST_SKIP() << "sox is not installed";
    Up();
    if (HasFatalFailure()) return;
    if (doc->GetVirtualBusCount() == 0) doc->SetVirtualBusCount(1);
    // The mixers' parameters bind to the containers of the tracks and the bus: unity, centre.
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    ASSERT_TRUE(automation);
    ASSERT_TRUE(env->GiveAutomationClock(doc));
    INT handle = 0;
    for (int t = 0; t < 2; ++t) {
      ASSERT_EQ(automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), t, &handle), S_OK);
    }
    ASSERT_EQ(automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_MAIN), 0, &handle), S_OK);
    dir = env->DataDir();
    a = dir + "/a.wav";
    b = dir + "/b.wav";
    const std::string seconds = std::to_string(static_cast<double>(kFrames) / 44100.0);
    ASSERT_EQ(kvtest::Run("sox -n -r 44100 -b 16 -c 2 '" + a + "' synth " + seconds +
                          " sine 440 sine 660 vol 0.4"),
              0);
    ASSERT_EQ(kvtest::Run("sox -n -r 44100 -b 16 -c 2 '" + b + "' synth " + seconds +
                          " pinknoise vol 0.3"),
              0);
    for (int t = 0; t < 2; ++t) {
      CAudEngineTrack* track = doc->GetTrack(t, TRUE);
      track->SetOutputChannel(0);
      ASSERT_TRUE(track->Add(0, env->OpenClip(doc, t == 0 ? a : b), nullptr, nullptr, FALSE));
    }
    host = GraphHost(graph, doc);
    mixdown = new COfflineMixdown(&host);
  }
  void TearDown() override {
    delete mixdown;
    Down();
  }
  // One mixdown of virtual bus 0 in the format, into the named file (one stereo file).
  void Render(const WAVEFORMATEX& format, const std::string& file) {
    ASSERT_EQ(mixdown->EnableOfflineMixdown(0, TRUE, TRUE), S_OK);
    WAVEFORMATEX f = format;
    ASSERT_EQ(mixdown->SetOfflineMixdownFormat(reinterpret_cast<tWAVEFORMATEX*>(&f), FALSE), S_OK);
    ASSERT_EQ(mixdown->SetOfflineMixdownFiles(0, file.c_str(), nullptr), S_OK);
    ASSERT_EQ(mixdown->DoOfflineMixdown(kFrames, &pump, 0, TRUE), S_OK);
  }

  GraphHost host{nullptr, nullptr};
  COfflineMixdown* mixdown = nullptr;
  SilentPump pump;
  std::string dir, a, b;
};

TEST_F(MixdownTools, SixteenBitsEqualSoxAndTheClipsReadThemBack) {
  const std::string out = dir + "/mix16.wav";
  const std::string sox = dir + "/sox16.wav";
  Render(kvtest::WaveFormat(WAVE_FORMAT_PCM, 2, 44100, 16), out);
  ASSERT_EQ(kvtest::Run("sox -m -v 1 '" + a + "' -v 1 '" + b + "' '" + sox + "'"), 0);
  const std::vector<std::int16_t> ours = WaveShorts(out);
  const std::vector<std::int16_t> theirs = WaveShorts(sox);
  ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kFrames) * 2);
  ASSERT_EQ(ours.size(), theirs.size());
  ASSERT_GT(*std::max_element(theirs.begin(), theirs.end()), 4000);
  int worst = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(ours[i] - theirs[i]);
    if (d > worst) {
      worst = d;
      at = i;
    }
  }
  EXPECT_LE(worst, 1) << "frame " << at / 2 << " channel " << at % 2 << ": " << ours[at] << " vs " << theirs[at];

  CAudEvent* left = nullptr;
  CAudEvent* right = nullptr;
  ASSERT_EQ(mixdown->GetOfflineMixdownEvents(0, &left, &right), S_OK);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(right, nullptr);
  auto* clip = dynamic_cast<CAudClip*>(left);
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->GetDuration(), kFrames);
  std::vector<std::int16_t> back(ours.size());
  ASSERT_TRUE(clip->GetWaveData(0, kFrames, reinterpret_cast<char*>(back.data())));
  EXPECT_EQ(back, ours);
  CAudEvent::Destroy(left);
}

TEST_F(MixdownTools, FloatEqualsTheSumOfTheSamples) {
  if (!kvtest::HaveSoundfile()) GTEST_SKIP() << "numpy and soundfile are not installed";
  const std::string out = dir + "/mixf.wav";
  Render(kvtest::WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), out);
  std::string said;
  const std::string script =
      "import numpy, soundfile\n"
      "a, _ = soundfile.read('" + a + "', dtype='float64')\n"
      "b, _ = soundfile.read('" + b + "', dtype='float64')\n"
      "m, _ = soundfile.read('" + out + "', dtype='float64')\n"
      "s = a + b\n"
      "print(float(numpy.max(numpy.abs(m - s))) if m.shape == s.shape else -1)\n";
  ASSERT_EQ(kvtest::Run(kvtest::Python() + " -c \"" + script + "\"", &said), 0) << said;
  const double worst = std::stod(said);
  EXPECT_GE(worst, 0.0) << "the shapes differ";
  EXPECT_LE(worst, 1e-6);
}

}  // namespace
}  // namespace graphtest
