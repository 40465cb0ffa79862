// The main mixer on a real automation document: gains from the track input's parameters, the
// de-zipper ramp, blocks cut at envelope points, 16-bit trim and phase, solo, loop wrap, silence.
#include "audio/mix/mainmixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/engine/audmemalloc.h"
#include "audio/mix/floattype.h"
#include "automation/guids.h"
#include "automationdoc.h"
#include "graphfixtures.h"

namespace {

using kv::test::TestSinkFilter;
using kv::test::TestSourceFilter;

constexpr LONG kRate = 44100;
constexpr double kHalfGainPos = 75.0 / 127.0;  // 6 dB below unity

class MainMixerTest : public ::testing::Test {
 protected:
  void SetUp() override { document.automation.Attach(mixtest::NewAutomationDoc()); }
  void TearDown() override {
    if (mixer != nullptr) {
      Control(&IMediaControl::Stop);
      mixer->ReleaseParams();
    }
  }
  // Tracks 0 .. count - 1 of `frames` frames each, float stereo unless 16-bit mono is asked.
  void Build(int count, LONG frames, bool pcm16 = false) {
    this->frames = frames;
    graph.document = &document;
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CMainMixer::Create(&graph, 0, &filter), S_OK);
    mixer = static_cast<CMainMixer*>(filter);
    ASSERT_EQ(graph.manager->AddFilter(mixer, u"mixer"), S_OK);
    filter->Release();
    sink = new TestSinkFilter(&graph);
    ASSERT_EQ(graph.manager->AddFilter(sink, u"sink"), S_OK);
    CMediaType type;
    if (pcm16) {
      ASSERT_EQ(CreatePcmType(&type), S_OK);
    } else {
      FillFloatMediaType(&type, 2, kRate);
    }
    // Buffers big enough for the float stereo output.
    const LONG bytes = frames * 8;
    for (int i = 0; i < count; ++i) {
      INT handle = 0;
      document.automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), i, &handle);
      graph.tracks[i] = CMixerGraph::TrackMix{};
      ASSERT_EQ(mixer->AddInputPin(u"Track", i), S_OK);
      if (pcm16) mixer->FindInputPin(i)->SetFloatInput(FALSE);
      sources.push_back(new TestSourceFilter(&graph, type, bytes));
      ASSERT_EQ(graph.manager->AddFilter(sources.back(), i == 0 ? u"s0" : u"s1"), S_OK);
      ASSERT_EQ(graph.manager->ConnectDirect(&sources.back()->m_pin, mixer->FindInputPin(i), nullptr), S_OK);
    }
    ASSERT_EQ(graph.manager->ConnectDirect(mixer->OutputPin(), &sink->m_pin, nullptr), S_OK);
    ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);
    ASSERT_EQ(mixer->Params()->GetParamCount(), 3 * count);
  }
  static HRESULT CreatePcmType(CMediaType* type) {
    HRESULT hr = FillFloatMediaType(type, 1, kRate);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(type->Format());
    wave->wFormatTag = 1;
    wave->wBitsPerSample = 16;
    wave->nBlockAlign = 2;
    wave->nAvgBytesPerSec = 2 * kRate;
    type->SetSampleSize(2);
    return hr;
  }
  HRESULT Control(HRESULT (IMediaControl::*step)()) {
    kv::ComPtr<IMediaControl> control;
    graph.manager->QueryInterface(IID_IMediaControl, control.AsOut());
    return (control.Get()->*step)();
  }
  void PushFloat(int input, float value) {
    ASSERT_EQ(sources[static_cast<size_t>(input)]->Push(
                  [value](BYTE* p, LONG bytes) {
                    auto* f = reinterpret_cast<float*>(p);
                    for (LONG i = 0; i < bytes / 4; ++i) f[i] = value;
                  },
                  frames * 8),
              S_OK);
  }
  void PushSilence(int input) {
    TestSourceFilter* source = sources[static_cast<size_t>(input)];
    IMediaSample* s = nullptr;
    ASSERT_EQ(source->m_pin.GetDeliveryBuffer(&s, nullptr, nullptr, 0), S_OK);
    s->SetActualDataLength(frames * 8);
    DeferZeroFill(s);
    ASSERT_EQ(source->m_pin.Deliver(s), S_OK);
    s->Release();
  }
  const float* Block(size_t i) {
    BYTE* p = nullptr;
    sink->m_pin.samples.at(i)->GetPointer(&p);
    return reinterpret_cast<const float*>(p);
  }
  void Set(int index, double v) { ASSERT_EQ(mixer->Params()->SetParam(static_cast<DWORD>(index), static_cast<float>(v)), S_OK); }

  kv::test::EngineTestGraph graph;
  mixtest::TestDocument document;
  CMainMixer* mixer = nullptr;
  TestSinkFilter* sink = nullptr;
  std::vector<TestSourceFilter*> sources;
  LONG frames = 0;
};

}  // namespace

TEST_F(MainMixerTest, GainChangeRampsOverTheDezipperLength) {
  Build(1, 512);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  PushFloat(0, 1.0f);
  ASSERT_EQ(sink->m_pin.samples.size(), 1u);
  EXPECT_FLOAT_EQ(Block(0)[0], 1.0f);
  Set(0, kHalfGainPos);
  PushFloat(0, 1.0f);
  const float* out = Block(1);
  // truncate(|log10 0.5| x 44 x 20) = 264 frames from 1.0 towards 0.5.
  for (int i : {0, 100, 263}) EXPECT_NEAR(out[2 * i], 1.0 - 0.5 * i / 264.0, 1e-6) << i;
  EXPECT_NEAR(out[2 * 264], 0.5, 1e-6);
  EXPECT_NEAR(out[2 * 511 + 1], 0.5, 1e-6);
  // A change within 2^-23 takes no ramp.
  Set(0, kHalfGainPos + 1e-9);
  PushFloat(0, 1.0f);
  EXPECT_NEAR(Block(2)[0], 0.5, 1e-6);
}

TEST_F(MainMixerTest, FirstBlockAfterPauseTakesItsGainAtOnce) {
  Build(1, 256);
  Set(0, kHalfGainPos);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  PushFloat(0, 1.0f);
  EXPECT_NEAR(Block(0)[0], 0.5, 1e-6);
}

// An input silent in the first blocks after Pause (its clip starts later) takes its gain at once
// when it first sounds, while a gain change of a sounding input still ramps.
TEST_F(MainMixerTest, AnInputThatFirstSoundsLaterTakesItsGainAtOnce) {
  Build(2, 512);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  PushFloat(0, 0.25f);
  PushSilence(1);
  ASSERT_EQ(sink->m_pin.samples.size(), 1u);
  PushFloat(0, 0.25f);
  PushFloat(1, 1.0f);
  ASSERT_EQ(sink->m_pin.samples.size(), 2u);
  for (int i : {0, 1, 100, 511}) EXPECT_NEAR(Block(1)[2 * i], 1.25, 1e-6) << i;
  Set(3, kHalfGainPos);
  PushFloat(0, 0.25f);
  PushFloat(1, 1.0f);
  EXPECT_NEAR(Block(2)[0], 1.25, 1e-6) << "a change still ramps";
  EXPECT_NEAR(Block(2)[2 * 300], 0.75, 1e-6) << "after the 264 frames of the ramp";
}

TEST_F(MainMixerTest, EnvelopePointSplitsTheBlock) {
  graph.dezipperUsec = 0;
  Build(1, 256);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  MP_ENVELOPE_SEGMENT jump{100 * 10000000LL / kRate + 1, 100 * 10000000LL / kRate + 1, 0.0f,
                           static_cast<float>(kHalfGainPos), MP_CURVE_JUMP, 0};
  ASSERT_EQ(mixer->Params()->AddEnvelope(0, 1, &jump), S_OK);
  ASSERT_EQ(mixer->Pause(), S_OK);  // the change index is rebuilt at a pause
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  PushFloat(0, 1.0f);
  const float* out = Block(0);
  EXPECT_FLOAT_EQ(out[2 * 99], 1.0f);
  EXPECT_FLOAT_EQ(out[2 * 100], 0.5f);
  EXPECT_FLOAT_EQ(out[2 * 255 + 1], 0.5f);
}

TEST_F(MainMixerTest, SixteenBitTrackTakesTrimAndPhase) {
  Build(1, 128, true);
  graph.tracks[0].trim = 0.5;
  graph.tracks[0].inPhase = FALSE;
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  ASSERT_EQ(sources[0]->Push(
                [](BYTE* p, LONG bytes) {
                  auto* s = reinterpret_cast<short*>(p);
                  for (LONG i = 0; i < bytes / 2; ++i) s[i] = 16384;
                },
                128 * 2),
            S_OK);
  ASSERT_EQ(sink->m_pin.samples.size(), 1u);
  EXPECT_NEAR(Block(0)[0], 16384.0 * -0.5 / 32768.0, 1e-7);
  EXPECT_NEAR(Block(0)[1], 16384.0 * -0.5 / 32768.0, 1e-7);
}

TEST_F(MainMixerTest, SoloElsewhereSilencesATrack) {
  Build(2, 64);
  graph.tracks[1].muteBecauseSolo = TRUE;
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  PushFloat(0, 0.25f);
  PushFloat(1, 1.0f);
  ASSERT_EQ(sink->m_pin.samples.size(), 1u);
  EXPECT_FLOAT_EQ(Block(0)[10], 0.25f);
}

TEST_F(MainMixerTest, LoopWrapsTheBlockStart) {
  Build(1, 64);
  graph.loopFrom = 1000;
  graph.loopThru = 2000;
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  mixer->SetStreamTime(2100 * 10000000LL / kRate);
  PushFloat(0, 1.0f);
  REFERENCE_TIME start = -1, end = -1;
  sink->m_pin.samples.at(0)->GetTime(&start, &end);
  EXPECT_EQ(start, 1100 * 10000000LL / kRate);
}

TEST_F(MainMixerTest, AllSilentInputsGiveADeferredZeroBlock) {
  Build(2, 64);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  PushSilence(0);
  PushSilence(1);
  ASSERT_EQ(sink->m_pin.samples.size(), 1u);
  EXPECT_TRUE(IsDeferredZerofill(sink->m_pin.samples[0]));
  EXPECT_EQ(sink->m_pin.samples[0]->GetActualDataLength(), 64 * 8);
}

// What the mixer keeps of an input between blocks (where its parameters are) and what it reads
// once a block (the track's solo state) must follow a change made between two blocks.
TEST_F(MainMixerTest, ChangesBetweenBlocksShowInTheNextBlock) {
  graph.dezipperUsec = 0;
  Build(2, 64);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  kv::audio::CAudParamCollection* params = mixer->Params();
  struct Step {
    const char* what;
    std::function<void()> change;
    double want;  // left output of track 0 at 1.0 plus track 1 at 0.25
  };
  const Step steps[] = {
      {"at rest", [] {}, 1.25},
      {"volume of track 0", [&] { Set(0, kHalfGainPos); }, 0.75},
      {"track 1 soloed away", [&] { graph.tracks[1].muteBecauseSolo = TRUE; }, 0.5},
      {"solo released", [&] { graph.tracks[1].muteBecauseSolo = FALSE; }, 0.75},
      // Registered again in the other order: track 1 now holds indices 0-2, track 0 indices 3-5.
      {"parameters registered anew",
       [&] {
         ASSERT_EQ(params->RemoveAllParams(), S_OK);
         ASSERT_EQ(mixer->RegisterInputParams(1), S_OK);
         ASSERT_EQ(mixer->RegisterInputParams(0), S_OK);
         Set(0, kHalfGainPos);
       },
       1.0 + 0.125},
      // The tracks swap containers: each input now finds the other's parameters.
      {"containers swapped and refreshed",
       [&] {
         SHORT swap[] = {1, 0};
         ASSERT_EQ(document.automation->SwapContainers(const_cast<GUID*>(&CONTAINER_TRACK), swap, 2), S_OK);
         ASSERT_EQ(mixer->RefreshParams(), S_OK);
       },
       0.5 + 0.25},
      // Track 1 without parameters: the block still goes out, without that input.
      {"an input without parameters",
       [&] {
         ASSERT_EQ(params->RemoveAllParams(), S_OK);
         ASSERT_EQ(mixer->RegisterInputParams(0), S_OK);
       },
       1.0},
  };
  for (const Step& step : steps) {
    step.change();
    PushFloat(0, 1.0f);
    PushFloat(1, 0.25f);
    ASSERT_EQ(sink->m_pin.samples.size(), 1u) << step.what;
    EXPECT_NEAR(Block(0)[0], step.want, 1e-6) << step.what;
    EXPECT_NEAR(Block(0)[2 * 63 + 1], step.want, 1e-6) << step.what;
    sink->m_pin.Clear();  // the allocator's blocks are few
  }
}
