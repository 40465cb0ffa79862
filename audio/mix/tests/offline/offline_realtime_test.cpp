// Offline processing against real-time play: a clip played through its track's insert onto the
// WAV-file device, then processed offline and played with the insert bypassed, gives the same
// samples over the clip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/tests/extentclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/fxchain.h"
#include "audio/engine/tests/fx/testplugins.h"
#include "audio/engine/tests/source/wavplayer.h"
#include "audio/mix/adedavid.h"
#include "audio/mix/offlinefilters.h"

namespace {

// The engine's own effect factory over a filter list naming the test gain and delay.
class EngineFx final : public kv::audio::IFxBusServices {
 public:
  EngineFx() {
    list.AddText(CLSID_TestGain, "Gain");
    list.AddText(CLSID_TestDelay, "Delay");
  }
  IFxFactory* GetFxFactory() override { return &factory; }
  int GetFxLoopCount() override { return 0; }
  int GetFxMasterCount() override { return 0; }
  CFxFilterList list;
  CFxFactory factory{&list, nullptr, nullptr};
};

constexpr int kBits = 24;
constexpr LONG kAt = 2000;
constexpr int kFrames = 8000;

class OfflineEqualsRealTime : public ::testing::Test, protected srctest::WavPlayer, protected plugtest::TestPlugIns {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    Open(kBits, &fx);
    if (HasFatalFailure()) return;
    // The registrations go to the environment's configuration.
    plugtest::RegisterPlugIns();
    track = doc->GetTrack(1, TRUE);
    track->SetOutputChannel(0);
    // A stereo 24-bit clip: two sines of different pitch at 0.4 of full scale.
    std::vector<unsigned char> bytes;
    for (int i = 0; i < kFrames; ++i) {
      for (int c = 0; c < 2; ++c) {
        const auto v = static_cast<std::int32_t>(std::lround(0.4 * 8388608.0 * std::sin(0.013 * (i + 1) * (c + 1))));
        dry.push_back(v);
        for (int b = 0; b < 3; ++b) bytes.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * b)));
      }
    }
    const std::string path = env->DataDir() + "/../clip.wav";
    ASSERT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(2, kRate, kBits), bytes));
    sequencerClip = std::make_unique<kvtest::ExtentClip>(kAt, kAt + kFrames);
    ASSERT_TRUE(track->Add(kAt, env->OpenClip(doc, path), sequencerClip.get(), nullptr, FALSE));
    IFxInsert* insert = doc->GetFxInsert(1, TRUE);
    ASSERT_NE(insert, nullptr);
    chain = &static_cast<DOvInsert*>(insert)->Chain();
  }
  void TearDown() override {
    Close();
    ReleasePlugIns();
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

  // An effect at the end of the insert's chain with these parameter values.
  void AddToInsert(const CLSID& clsid, std::initializer_list<float> values) {
    FxInfo info;
    info.clsid = clsid;
    const int index = chain->GetCount();
    ASSERT_EQ(chain->Insert(index, &info), S_OK) << std::hex << _theAudHR;
    SetParams(chain->GetEffectObject(index)->GetPlugInObject(), values);
  }
  // Both channels of one play from 0 to the clip's end, into a file written afresh.
  void PlayBack(std::vector<std::int32_t>* left, std::vector<std::int32_t>* right) {
    std::remove(outPath.c_str());
    Play(kAt + kFrames);
    ReadBack(kBits, left, right);
  }
  // The two plays agree over the clip within one step of 24 bits.
  static void ExpectSameOverTheClip(const std::vector<std::int32_t>& p, const std::vector<std::int32_t>& q,
                                    const char* side) {
    ASSERT_GE(p.size(), static_cast<std::size_t>(kAt + kFrames));
    ASSERT_GE(q.size(), static_cast<std::size_t>(kAt + kFrames));
    int loud = 0;
    for (LONG f = kAt; f < kAt + kFrames; ++f) {
      const auto i = static_cast<std::size_t>(f);
      ASSERT_NEAR(p[i], q[i], 1) << side << " frame " << f;
      if (std::abs(p[i]) > 100000) ++loud;
    }
    EXPECT_GT(loud, kFrames / 4) << side << ": the clip was heard";
  }

  // The real-time play took the insert: the clip scaled by `dryShare` until the delay's first echo
  // (100 ms), and the echo after it.
  void ExpectProcessed(const std::vector<std::int32_t>& p, int channel, double dryShare) {
    ASSERT_GE(p.size(), static_cast<std::size_t>(kAt + kFrames));
    const LONG echo = kRate / 10;
    int echoed = 0;
    for (LONG i = 0; i < kFrames; ++i) {
      const double scaled = dry[static_cast<std::size_t>(2 * i + channel)] * dryShare;
      const std::int32_t got = p[static_cast<std::size_t>(kAt + i)];
      if (i < echo) {
        ASSERT_NEAR(got, scaled, 1) << "channel " << channel << " frame " << i;
      } else if (std::abs(got - scaled) > 1000) {
        ++echoed;
      }
    }
    EXPECT_GT(echoed, (kFrames - echo) / 2) << "channel " << channel << ": the echo was heard";
  }

  EngineFx fx;
  std::vector<std::int32_t> dry;  // the clip, channels interleaved
  CAudEngineTrack* track = nullptr;
  DOvChain* chain = nullptr;
  std::unique_ptr<kvtest::ExtentClip> sequencerClip;
};

// The insert's gain and delay in real time equal the chain applied to the track's clips.
TEST_F(OfflineEqualsRealTime, TheInsertsChainAppliedToTheTrack) {
  AddToInsert(CLSID_TestGain, {0.5f});
  AddToInsert(CLSID_TestDelay, kDelayParams);
  std::vector<std::int32_t> pl, pr;
  PlayBack(&pl, &pr);
  ExpectProcessed(pl, 0, 0.25);
  ExpectProcessed(pr, 1, 0.25);
  CAudADEdavid apply(doc, static_cast<IFxChain*>(chain));
  ASSERT_TRUE(apply.ApplyFilters(track, FALSE)) << std::hex << _theAudHR;
  chain->SetBypass(TRUE);
  std::vector<std::int32_t> ql, qr;
  PlayBack(&ql, &qr);
  ExpectSameOverTheClip(pl, ql, "left");
  ExpectSameOverTheClip(pr, qr, "right");
}

// The insert's delay in real time equals a delay of the same settings applied in stereo.
TEST_F(OfflineEqualsRealTime, TheDelayAppliedInStereo) {
  AddToInsert(CLSID_TestDelay, kDelayParams);
  std::vector<std::int32_t> pl, pr;
  PlayBack(&pl, &pr);
  ExpectProcessed(pl, 0, 0.5);
  ExpectProcessed(pr, 1, 0.5);
  CDict<int, CAudTrack*> tracks;
  tracks.Add(0, track);
  CAudADEdavid apply(doc, Delay());
  ASSERT_TRUE(apply.Apply(&tracks, nullptr, 0, kAt + kFrames, kADEdavidStereo)) << std::hex << _theAudHR;
  chain->SetBypass(TRUE);
  std::vector<std::int32_t> ql, qr;
  PlayBack(&ql, &qr);
  ExpectSameOverTheClip(pl, ql, "left");
  ExpectSameOverTheClip(pr, qr, "right");
}

// The stereo mixes of offline processing take the voices and polyphony of the device class the
// engine plays on.
TEST_F(OfflineEqualsRealTime, MixesTakeTheVoicesOfTheInstalledDeviceClass) {
  GUID id{};
  ASSERT_NE(kv::audio::AudDevice(), nullptr);
  EXPECT_EQ(*kv::audio::AudDevice()->GetClassID(&id), CLSID_WaveDX);
  EXPECT_EQ(CAudioSource::getHardwareVoices(), 32);
  EXPECT_TRUE(CAudioSource::getHardwarePolyphony());
}

}  // namespace
