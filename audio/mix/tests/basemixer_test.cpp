// The base mixer on the engine allocator: readiness, queueing, end of stream, flushing, refusals,
// pin naming and connection checks, with a mixer that adds its float inputs.
#include "audio/mix/basemixer.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/engine/audmemalloc.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/floattype.h"
#include "audio/mix/vumeter.h"
#include "graphfixtures.h"
#include "platform/com/comobject.h"
#include "platform/com/taskmem.h"
#include "platform/media/filtergraph.h"

#define EXPECT_FAILED(x) EXPECT_TRUE(FAILED(x))

namespace {

using kv::test::TestSinkFilter;
using kv::test::TestSourceFilter;

constexpr LONG kFrames = 64;
constexpr LONG kBytes = kFrames * 2 * 4;

// Adds the head sample of every enabled input that holds one.
class SumMixer final : public CBaseAudioMixer {
 public:
  explicit SumMixer(CMixerGraph* graph) : CBaseAudioMixer("sum mixer", graph, CLSID_AudMainMixer) {}
  HRESULT MixBlock(IMediaSample** out) override {
    HRESULT hr = OutputPin()->GetDeliveryBuffer(out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* dst = nullptr;
    GetMediaSamplePointer(*out, &dst);
    auto* mix = reinterpret_cast<float*>(dst);
    std::fill(mix, mix + kFrames * 2, 0.0f);
    for (const auto& [number, pin] : Inputs()) {
      IMediaSample* s = pin->PeekSample();
      if (!pin->IsEnabled() || s == nullptr) continue;
      BYTE* src = nullptr;
      s->GetPointer(&src);
      for (int i = 0; i < kFrames * 2; ++i) mix[i] += reinterpret_cast<float*>(src)[i];
    }
    (*out)->SetActualDataLength(kBytes);
    ++mixed;
    return S_OK;
  }
  HRESULT CheckInputType(int, const CMediaType* type) override {
    return *type->FormatType() == FORMAT_WaveFormatEx ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckOutputType(const CMediaType* type) override {
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->Format());
    return wave != nullptr && wave->nChannels == 2 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  int GetInputChannelCount(int number) override { return number < 0 ? 2 : 1; }
  int mixed = 0;
};

class BaseMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillFloatMediaType(&type, 2, 44100);
    mixer = new SumMixer(&graph);
    ASSERT_EQ(graph.manager->AddFilter(mixer, u"mixer"), S_OK);
    sink = new TestSinkFilter(&graph);
    ASSERT_EQ(graph.manager->AddFilter(sink, u"sink"), S_OK);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(mixer->AddInputPin(u"Track", i), S_OK);
      sources[i] = new TestSourceFilter(&graph, type, kBytes);
      ASSERT_EQ(graph.manager->AddFilter(sources[i], i == 0 ? u"s0" : u"s1"), S_OK);
      ASSERT_EQ(graph.manager->ConnectDirect(&sources[i]->m_pin, mixer->FindInputPin(i), nullptr), S_OK);
    }
    ASSERT_EQ(graph.manager->ConnectDirect(mixer->OutputPin(), &sink->m_pin, nullptr), S_OK);
    // Room for a full input queue and more.
    ALLOCATOR_PROPERTIES spare{20, kBytes, 16, 0}, actual{};
    ASSERT_EQ(graph.allocator->SetPropertiesFor(CLSID_AudMainMixer, &spare, &actual), S_OK);
    ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);
    ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  }
  void TearDown() override { Control(&IMediaControl::Stop); }
  HRESULT Control(HRESULT (IMediaControl::*step)()) {
    kv::ComPtr<IMediaControl> control;
    graph.manager->QueryInterface(IID_IMediaControl, control.AsOut());
    return (control.Get()->*step)();
  }
  HRESULT Push(int input, float value) {
    return sources[input]->Push(
        [value](BYTE* p, LONG) {
          auto* f = reinterpret_cast<float*>(p);
          for (int i = 0; i < kFrames * 2; ++i) f[i] = value;
        },
        kBytes);
  }
  float Out(size_t block) {
    BYTE* p = nullptr;
    sink->m_pin.samples[block]->GetPointer(&p);
    return reinterpret_cast<float*>(p)[0];
  }

  kv::test::EngineTestGraph graph;
  CMediaType type;
  SumMixer* mixer = nullptr;
  TestSinkFilter* sink = nullptr;
  TestSourceFilter* sources[2] = {};
};

}  // namespace

TEST_F(BaseMixerTest, MixesOnceTheLastEnabledInputDelivered) {
  ASSERT_EQ(Push(0, 0.25f), S_OK);
  ASSERT_EQ(Push(0, 0.5f), S_OK);  // two on one input: still waiting for the other
  EXPECT_EQ(sink->m_pin.samples.size(), 0u);
  ASSERT_EQ(Push(1, 1.0f), S_OK);
  ASSERT_EQ(sink->m_pin.samples.size(), 1u);
  EXPECT_FLOAT_EQ(Out(0), 1.25f);
  EXPECT_EQ(mixer->FindInputPin(0)->QueuedCount(), 1);
  // A disabled input holds nothing up.
  mixer->FindInputPin(1)->SetEnabled(FALSE);
  ASSERT_EQ(Push(0, 0.1f), S_OK);
  ASSERT_EQ(sink->m_pin.samples.size(), 2u);
  EXPECT_FLOAT_EQ(Out(1), 0.5f);
  REFERENCE_TIME start = -1, end = -1;
  sink->m_pin.samples[1]->GetTime(&start, &end);
  EXPECT_EQ(start, kFrames * 10000000LL / 44100);
}

TEST_F(BaseMixerTest, EndOfStreamPassesOnOnceAndRefusesLaterSamples) {
  ASSERT_EQ(mixer->FindInputPin(0)->EndOfStream(), S_OK);
  ASSERT_EQ(mixer->FindInputPin(1)->EndOfStream(), S_OK);
  EXPECT_EQ(sink->m_pin.endOfStreams, 1);
  EXPECT_EQ(Push(0, 1.0f), S_FALSE);
  EXPECT_EQ(mixer->FindInputPin(0)->QueuedCount(), 0);
}

TEST_F(BaseMixerTest, EndOfStreamWithQueuedSamplesFollowsTheirBlock) {
  ASSERT_EQ(Push(0, 1.0f), S_OK);
  ASSERT_EQ(mixer->FindInputPin(0)->EndOfStream(), S_OK);
  EXPECT_EQ(sink->m_pin.endOfStreams, 0);
  ASSERT_EQ(Push(1, 1.0f), S_OK);
  EXPECT_EQ(sink->m_pin.samples.size(), 1u);
  EXPECT_EQ(sink->m_pin.endOfStreams, 1);
}

TEST_F(BaseMixerTest, AfterAFlushTheNextBlockCarriesTheRunStart) {
  ASSERT_EQ(Push(0, 1.0f), S_OK);
  ASSERT_EQ(Push(1, 1.0f), S_OK);
  ASSERT_EQ(Push(0, 1.0f), S_OK);
  ASSERT_EQ(mixer->FindInputPin(0)->BeginFlush(), S_OK);
  EXPECT_EQ(mixer->FindInputPin(0)->QueuedCount(), 0);
  ASSERT_EQ(mixer->FindInputPin(0)->EndFlush(), S_OK);
  ASSERT_EQ(Push(0, 1.0f), S_OK);
  ASSERT_EQ(Push(1, 1.0f), S_OK);
  ASSERT_EQ(sink->m_pin.samples.size(), 2u);
  REFERENCE_TIME start = -1, end = -1;
  sink->m_pin.samples[1]->GetTime(&start, &end);
  EXPECT_EQ(start, 0);
}

TEST_F(BaseMixerTest, AFullQueueRefusesWithoutKeepingTheSample) {
  for (int i = 0; i < CMediaSampleFifo::kPlaces; ++i) ASSERT_EQ(Push(0, 1.0f), S_OK) << i;
  IMediaSample* extra = nullptr;
  ASSERT_EQ(sources[0]->m_pin.GetDeliveryBuffer(&extra, nullptr, nullptr, 0), S_OK);
  extra->SetActualDataLength(kBytes);
  EXPECT_EQ(mixer->FindInputPin(0)->Receive(extra), VFW_E_SAMPLE_REJECTED);
  EXPECT_EQ(extra->Release(), 0u);  // only the caller held it
  EXPECT_EQ(mixer->FindInputPin(0)->QueuedCount(), CMediaSampleFifo::kPlaces);
}

TEST_F(BaseMixerTest, StoppedMixerRefusesSamples) {
  ASSERT_EQ(Control(&IMediaControl::Stop), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(graph.allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(mixer->FindInputPin(0)->Receive(s), S_FALSE);
  EXPECT_EQ(mixer->FindInputPin(0)->QueuedCount(), 0);
  s->Release();
}

TEST_F(BaseMixerTest, PinsAreNamedAndNumbersKept) {
  EXPECT_EQ(mixer->AddInputPin(u"Other", 1), S_FALSE);
  ASSERT_EQ(mixer->AddInputPin(u"AVeryLongBaseName", -3), S_OK);
  LPWSTR id = nullptr;
  ASSERT_EQ(mixer->FindInputPin(-3)->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"AVeryLongB_IPin-3");
  CoTaskMemFree(id);
  EXPECT_EQ(mixer->GetPinCount(), 4);
  EXPECT_EQ(mixer->GetPin(0), mixer->FindInputPin(-3));
  EXPECT_EQ(mixer->GetPin(3), mixer->OutputPin());
  // An input never connects to its own filter's output.
  EXPECT_EQ(mixer->FindInputPin(-3)->CheckConnect(mixer->OutputPin()), E_FAIL);
  // An enabled input without a type keeps the mixer from stopping.
  EXPECT_FAILED(mixer->Stop());
  mixer->FindInputPin(-3)->SetEnabled(FALSE);
  EXPECT_EQ(mixer->Stop(), S_OK);
}

TEST_F(BaseMixerTest, ActiveMetersRunOnTheGraphsClock) {
  ASSERT_EQ(Control(&IMediaControl::Stop), S_OK);
  EXPECT_FALSE(mixer->OutputPin()->OutputMeter()->HasClock());
  ASSERT_EQ(graph.manager->SetDefaultSyncSource(), S_OK);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  EXPECT_TRUE(mixer->OutputPin()->OutputMeter()->HasClock());
  EXPECT_TRUE(mixer->FindInputPin(0)->InputMeter()->HasClock());
  EXPECT_TRUE(mixer->FindInputPin(1)->PostGainMeter()->HasClock());
}

TEST_F(BaseMixerTest, ANewOutputTypeReconnectsTheOutput) {
  ASSERT_EQ(Control(&IMediaControl::Stop), S_OK);
  graph.allocator->FreeSamples();  // the engine's pool is sized again at the next run
  CMediaType faster;
  FillFloatMediaType(&faster, 2, 48000);
  ASSERT_EQ(mixer->OutputPin()->SetMediaType(&faster), S_OK);
  EXPECT_TRUE(sink->m_pin.IsConnected());
  EXPECT_TRUE(sink->m_pin.CurrentMediaType() == faster) << "the downstream pin took the new type";
  EXPECT_TRUE(mixer->FindInputPin(0)->PostGainMeter()->GetMediaType() == faster);
  ASSERT_EQ(mixer->OutputPin()->SetMediaType(&faster), S_OK) << "the same type again reconnects nothing";
}
