// The engine's device object over a real document and graph on the test's devices: its parts, the
// transport calls it turns into graph and device-set work, scrubbing and the meters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/engine/tests/source/graphdoc.h"
#include "audio/engine/wavedev.h"
#include "audio/mix/vumeter.h"

namespace {

class PlayDocument final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return 0; }
  CAudDocument* GetPlayDocument() const override { return doc; }
  CAudDocument* doc = nullptr;
};

class DXWaveTest : public ::testing::Test, protected graphtest::GraphDoc {
 protected:
  void SetUp() override {
    Up();
    if (HasFatalFailure()) return;
    graph->SetParamRefreshSuppressed(1);
    play.doc = doc;
    kv::audio::SetAudPlayState(&play);
    wave = CDXWave::GetDevice();
    ASSERT_NE(wave, nullptr) << "the engine's root keeps its device without hardware";
    config = CAudExtension::GetConfig();
    ASSERT_NE(config, nullptr);
    CDXDeviceSet::SetScrubbing(FALSE);
    _theAudHR = 0;
  }
  void TearDown() override {
    CDXDeviceSet::SetScrubbing(FALSE);
    CDXDeviceSet::Get().SetLoop(-1, -1);
    if (config != nullptr) config->SetFlushOnStop(FALSE);
    kv::audio::SetAudPlayState(nullptr);
    Down();
  }
  // A track with one clip of a mono 16-bit file of 4000 frames on the virtual bus.
  void Track(int number, int bus) {
    std::vector<unsigned char> bytes(8000, 0x10);
    const std::string path = env->DataDir() + "/t" + std::to_string(number) + ".wav";
    ASSERT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(1, 44100, 16), bytes));
    CAudEngineTrack* track = doc->GetTrack(number, TRUE);
    track->SetOutputChannel(bus);
    track->Add(0, env->OpenClip(doc, path), nullptr, nullptr, FALSE);
  }
  HRESULT TakeLastError() {
    const HRESULT hr = _theAudHR;
    _theAudHR = 0;
    return hr;
  }

  PlayDocument play;
  CDXWave* wave = nullptr;
  CDXConfig* config = nullptr;
};

TEST_F(DXWaveTest, PartsComeWithoutAReferenceAndOthersAreRefused) {
  IUnknown* root = CAudExtension::GetRoot();
  ASSERT_NE(root, nullptr);
  root->AddRef();
  const ULONG refs = root->Release();
  struct Part {
    const IID* iid;
    void* expected;
  };
  const Part parts[] = {
      {&IID_IMidiController, static_cast<IMidiController*>(wave)},
      {&IID_IScrub, static_cast<IScrub*>(wave)},
      {&IID_IVUMeterManager, static_cast<IVUMeterManager*>(wave)},
      {&IID_AudFxFactoryPart, static_cast<IFxFactory*>(wave->GetFxFactory())},
      {&IID_IOfflineMixdown, static_cast<IOfflineMixdown*>(wave->GetOfflineMixdown())},
  };
  for (const Part& p : parts) {
    void* got = nullptr;
    EXPECT_EQ(wave->GetInterface(*p.iid, &got), S_OK);
    EXPECT_EQ(got, p.expected);
  }
  root->AddRef();
  EXPECT_EQ(root->Release(), refs) << "no part added a reference";
  for (const IID* iid : {&IID_IWaveDev, &IID_ISmpte, &IID_IRecordMixer, &IID_IPlaybackRate}) {
    void* got = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(wave->GetInterface(*iid, &got), E_NOINTERFACE);
    EXPECT_EQ(got, reinterpret_cast<void*>(0x1)) << "left untouched";
    EXPECT_EQ(TakeLastError(), E_NOINTERFACE);
  }
  GUID clsid = GUID_NULL;
  EXPECT_EQ(wave->GetClassID(&clsid), &clsid);
  EXPECT_EQ(clsid, CLSID_WaveDX);
  auto* midi = static_cast<IMidiController*>(wave);
  EXPECT_EQ(midi->GetControllerCount(), 0);
}

TEST_F(DXWaveTest, FormatsAndLoopRanges) {
  EXPECT_FALSE(wave->IsSampleRateSupported(32000));
  for (LONG rate : {11025, 22050, 44100, 48000, 96000}) EXPECT_TRUE(wave->IsSampleRateSupported(rate)) << rate;
  EXPECT_FALSE(wave->IsBitDepthSupported(33));
  EXPECT_FALSE(wave->IsBitDepthSupported(15));
  EXPECT_TRUE(wave->IsBitDepthSupported(16));
  EXPECT_TRUE(wave->IsBitDepthSupported(32));

  CDXDeviceSet& set = CDXDeviceSet::Get();
  LONG from = 0, thru = 0;
  EXPECT_EQ(wave->EnableLoopPlay(5000, 5000), E_INVALIDARG);
  EXPECT_EQ(TakeLastError(), E_INVALIDARG);
  EXPECT_EQ(wave->EnableLoopPlay(-1, 100), S_OK);
  set.GetLoop(&from, &thru);
  EXPECT_EQ(from, -1);
  EXPECT_EQ(thru, 100);
  EXPECT_EQ(wave->EnableLoopPlay(1000, 5000), S_OK);
  EXPECT_EQ(wave->DisableLoopPlay(), S_OK);
  set.GetLoop(&from, &thru);
  EXPECT_EQ(from, -1);
  EXPECT_EQ(thru, -1);
  EXPECT_EQ(wave->GetPosition(nullptr), E_INVALIDARG);
  LONG count = -1;
  EXPECT_EQ(wave->GetLoopCount(nullptr), E_POINTER);
  EXPECT_EQ(wave->GetLoopCount(&count), S_OK);
  EXPECT_EQ(count, 0) << "the null core keeps no sync record";
}

TEST_F(DXWaveTest, PlayStopAndPunchFollowTheGraph) {
  Track(1, 0);
  EXPECT_FALSE(wave->IsPlaying());
  EXPECT_EQ(wave->EnableAutoPunch(1000, 3000), S_OK) << "stopped";
  ASSERT_EQ(wave->PreRoll(0, TRUE), S_OK);
  ASSERT_EQ(wave->Start(), S_OK);
  EXPECT_TRUE(wave->IsPlaying());
  EXPECT_EQ(devices.state, 2);
  EXPECT_EQ(wave->EnableAutoPunch(1000, 5000), E_FAIL);
  EXPECT_EQ(wave->DisableAutoPunch(), E_FAIL);
  EXPECT_EQ(TakeLastError(), E_FAIL);

  // Without FlushOnStop a stop pauses streaming: the graph keeps running, the transport stops.
  EXPECT_EQ(wave->Stop(FALSE), S_OK);
  EXPECT_FALSE(wave->IsPlaying());
  EXPECT_EQ(graph->GetRunState(), 2);
  EXPECT_EQ(wave->EnableAutoPunch(1000, 5000), S_OK);
  EXPECT_EQ(wave->DisableAutoPunch(), S_OK);

  // A stop with the flag stops graph and devices.
  ASSERT_EQ(wave->PreRoll(0, TRUE), S_OK);
  ASSERT_EQ(wave->Start(), S_OK);
  EXPECT_EQ(wave->Stop(TRUE), S_OK);
  EXPECT_EQ(graph->GetRunState(), 0);
  EXPECT_EQ(devices.state, 0);
  EXPECT_EQ(wave->Stop(TRUE), S_OK) << "a stopped graph stops again";
}

TEST_F(DXWaveTest, StopWithFlushOnStopLeavesGraphAndDevicesRunning) {
  Track(1, 0);
  ASSERT_EQ(config->SetFlushOnStop(TRUE), S_OK);
  ASSERT_EQ(wave->PreRoll(0, TRUE), S_OK);
  ASSERT_EQ(wave->Start(), S_OK);
  const int stops = devices.stops;
  EXPECT_EQ(wave->Stop(FALSE), S_OK);
  EXPECT_EQ(graph->GetRunState(), 2);
  EXPECT_EQ(devices.state, 2) << "streaming again on silence";
  EXPECT_EQ(devices.stops, stops + 1);
  EXPECT_FALSE(wave->IsPlaying());
}

TEST_F(DXWaveTest, SetPositionConnectsAStoppedGraphFirst) {
  Track(1, 0);
  ASSERT_EQ(graph->GetRunState(), 0);
  EXPECT_EQ(wave->SetPosition(4410, 0), S_OK);
  EXPECT_EQ(graph->GetBuildState(), GraphConnected);
  EXPECT_EQ(graph->GetStartPosition(), 4410);
  EXPECT_EQ(devices.position, 4410);
}

TEST_F(DXWaveTest, ScrubbingSwitchesTheGraphAndFollowsTheTarget) {
  Track(1, 0);
  EXPECT_EQ(wave->ScrubTo(1000), E_FAIL) << "before scrubbing was switched on";
  EXPECT_EQ(TakeLastError(), E_FAIL);
  EXPECT_EQ(wave->EnableScrubbing(TRUE, 2000), S_OK);
  EXPECT_TRUE(CDXDeviceSet::IsScrubbing());
  EXPECT_EQ(graph->GetRunState(), 2);
  EXPECT_EQ(graph->GetStartPosition(), 2000);
  EXPECT_EQ(wave->ScrubTo(3000), S_OK) << "running: only the target moves";
  EXPECT_EQ(graph->GetStartPosition(), 2000);
  graph->SetStarved(TRUE);
  EXPECT_EQ(wave->ScrubTo(500), S_OK) << "starved: off and on again at the position";
  EXPECT_EQ(graph->GetStartPosition(), 500);
  EXPECT_EQ(wave->EnableScrubbing(FALSE, 0), S_OK);
  EXPECT_FALSE(CDXDeviceSet::IsScrubbing());
  EXPECT_EQ(graph->GetRunState(), 0);
  EXPECT_EQ(wave->ScrubTo(1000), E_FAIL);
}

TEST_F(DXWaveTest, MetersByLocation) {
  Track(1, 0);
  ASSERT_EQ(wave->PreRoll(0, TRUE), S_OK);
  IVUMeter* meter = reinterpret_cast<IVUMeter*>(0x1);
  EXPECT_EQ(wave->GetVUMeter(nullptr, static_cast<VUMeterLocation>(4), 0, nullptr), E_POINTER);
  EXPECT_EQ(wave->GetVUMeter(nullptr, static_cast<VUMeterLocation>(10), 0, &meter), E_NOTIMPL);
  EXPECT_EQ(meter, nullptr);
  EXPECT_EQ(TakeLastError(), E_NOTIMPL);
  struct Case {
    int location;
    int index;
    HRESULT result;
  };
  const Case cases[] = {
      {kVUTrackSource, 1, S_OK},  {kVUTrackInput, 1, S_OK},     {kVUTrackPostFader, 1, S_OK},
      {kVUTrackSource2, 1, S_OK}, {kVUBusOutput, 0, S_OK},      {kVUBusOutput, 5, E_FAIL},
      {kVUTrackInput, 7, E_FAIL}, {kVURendererInput, 0, S_OK},  {kVURendererInput, 9, E_FAIL},
      {kVUAuxOutput, 0, E_FAIL},  {kVUAuxReturn, 0, E_FAIL},
  };
  for (const Case& c : cases) {
    meter = nullptr;
    EXPECT_EQ(wave->GetVUMeter(doc, static_cast<VUMeterLocation>(c.location), c.index, &meter), c.result)
        << c.location << " " << c.index;
    EXPECT_EQ(meter != nullptr, c.result == S_OK);
    if (meter != nullptr) meter->Release();
  }
  // The play document answers for a null document.
  meter = nullptr;
  ASSERT_EQ(wave->GetVUMeter(nullptr, kVUBusOutput, 0, &meter), S_OK);
  meter->Release();
  play.doc = nullptr;
  EXPECT_EQ(wave->GetVUMeter(nullptr, kVUBusOutput, 0, &meter), E_ACCESSDENIED);
}

}  // namespace
