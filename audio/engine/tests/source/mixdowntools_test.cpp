// An offline mixdown through the real graph, track source and file renderer of an engine document,
// checked against sox and numpy: two tracks of sox-made clips at unity and centre pan render to
// the sum sox -m makes of the same files, and a volume envelope sent ahead through the automation
// document scales its track by the envelope's gains.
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
#include "audio/mix/trackparams.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/paramcollection.h"
#include "testing/segment_envelope.h"

namespace graphtest {
namespace {

constexpr LONG kFrames = 22050 + 777;  // not a whole number of blocks

constexpr LONGLONG kSecond = 10000000;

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
  // The largest distance between the rendered file and numpy's model of it over the frames the
  // model keeps: the model sets e from the clips a and b and may clear frames of keep. -1 when the
  // shapes differ.
  double Distance(const std::string& out, const std::string& model) {
    std::string said;
    const std::string script = "import numpy, soundfile\n"
                               "a, _ = soundfile.read('" + a + "', dtype='float64')\n"
                               "b, _ = soundfile.read('" + b + "', dtype='float64')\n"
                               "m, _ = soundfile.read('" + out + "', dtype='float64')\n"
                               "keep = numpy.ones(len(a), bool)\n" + model +
                               "print(float(numpy.abs(m - e)[keep].max()) if m.shape == e.shape else -1)\n";
    EXPECT_EQ(kvtest::Run(kvtest::Python() + " -c \"" + script + "\"", &said), 0) << said;
    return said.empty() ? -1.0 : std::stod(said);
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
  const double worst = Distance(out, "e = a + b\n");
  EXPECT_GE(worst, 0.0) << "the shapes differ";
  EXPECT_LE(worst, 1e-6);
}

TEST_F(MixdownTools, ATrackVolumeEnvelopeShowsAsItsGainCurve) {
  if (!kvtest::HaveSoundfile()) GTEST_SKIP() << "numpy and soundfile are not installed";
  const std::string out = dir + "/mixenv.wav";
  ASSERT_EQ(mixdown->EnableOfflineMixdown(0, TRUE, TRUE), S_OK);
  WAVEFORMATEX format = kvtest::WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
  ASSERT_EQ(mixdown->SetOfflineMixdownFormat(reinterpret_cast<tWAVEFORMATEX*>(&format), FALSE), S_OK);
  ASSERT_EQ(mixdown->SetOfflineMixdownFiles(0, out.c_str(), nullptr), S_OK);
  // Built ahead, so that track 0's volume has its group before the render begins.
  ASSERT_EQ(graph->Connect(), S_OK);
  CMainMixer* main = graph->GetMainMixer(0);
  ASSERT_NE(main, nullptr);
  IParamConnectionGroup* group = nullptr;
  ASSERT_EQ(main->Params()->GetConnection(0)->GetConnectionGroup(&group), S_OK);
  ASSERT_NE(group, nullptr);
  // Unity, 6 dB down from 0.1 s, back to unity from 0.3 s.
  const double unity = 101.0 / 127.0;
  const double half = 75.0 / 127.0;
  // Track 0's volume envelope, as the sequencer keeps it.
  kvtest::SegmentEnvelope envelope({{0, kSecond / 10, float(unity), float(unity), MP_CURVE_JUMP, 0},
                                    {kSecond / 10, 3 * kSecond / 10, float(half), float(half), MP_CURVE_JUMP, 0},
                                    {3 * kSecond / 10, 100 * kSecond, float(unity), float(unity), MP_CURVE_JUMP, 0}},
                                   {CONTAINER_TRACK, 0, CATEGORY_MIXER, GUID_NULL, GUID_ParamGain, 0});
  ASSERT_EQ(group->Advise(&envelope), S_OK);
  KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
  IParamConnections* connections = nullptr;
  ASSERT_EQ(automation->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&connections)), S_OK);
  ASSERT_EQ(connections->Add(&envelope), S_OK);
  const HRESULT rendered = mixdown->DoOfflineMixdown(kFrames, &pump, kSecond, TRUE);
  connections->Remove(&envelope);
  connections->Release();
  group->Unadvise(&envelope);
  group->Release();
  ASSERT_EQ(rendered, S_OK);
  // Where the envelope stands, the file is track 0 times its gain plus track 1; the de-zipper's
  // ramps after each change are left out.
  const double worst = Distance(out,
                                "g = numpy.ones(len(a))\n"
                                "g[4410:13230] = 0.5\n"
                                "e = a * g[:, None] + b\n"
                                "keep[4410:4410 + 441] = False\n"
                                "keep[13230:13230 + 441] = False\n");
  EXPECT_GE(worst, 0.0) << "the shapes differ";
  EXPECT_LE(worst, 1e-6);
}

}  // namespace
}  // namespace graphtest
