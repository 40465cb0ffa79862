// The merge switch between test sources and sinks on the engine allocator.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/mix/floattype.h"
#include "audio/mix/mergeswitch.h"
#include "graphfixtures.h"

extern HRESULT _theAudHR;

namespace {

using kv::test::EngineTestGraph;
using kv::test::TestSinkFilter;
using kv::test::TestSourceFilter;

CMediaType FloatType(int channels) {
  CMediaType mt;
  FillFloatMediaType(&mt, channels, 44100);
  return mt;
}

// Two sources into a 2-in 2-out switch, a sink on each output.
struct SwitchFixture : ::testing::Test {
  void SetUp() override {
    HRESULT hr = S_OK;
    sw = new CMergeSwitch(&hr, 2, 2);
    ASSERT_EQ(hr, S_OK);
    sw->SetGraph(&graph);
    for (auto*& s : sources) s = new TestSourceFilter(&graph, FloatType(2), 1024);
    for (auto*& s : sinks) s = new TestSinkFilter(&graph);
    ASSERT_EQ(graph.Add(sw, u"switch"), S_OK);
    for (auto* s : sources) ASSERT_TRUE(SUCCEEDED(graph.Add(s, u"source")));
    for (auto* s : sinks) ASSERT_TRUE(SUCCEEDED(graph.Add(s, u"sink")));
  }
  void ConnectAll() {
    ASSERT_EQ(graph.Connect(&sources[0]->m_pin, sw->GetInputPin(0)), S_OK);
    ASSERT_EQ(graph.Connect(&sources[1]->m_pin, sw->GetInputPin(1)), S_OK);
    ASSERT_EQ(graph.Connect(sw->GetOutputPin(0), &sinks[0]->m_pin), S_OK);
    ASSERT_EQ(graph.Connect(sw->GetOutputPin(1), &sinks[1]->m_pin), S_OK);
    ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);
  }
  EngineTestGraph graph;
  CMergeSwitch* sw = nullptr;
  TestSourceFilter* sources[2] = {};
  TestSinkFilter* sinks[2] = {};
};

TEST_F(SwitchFixture, RoutesEverySampleToTheActiveOutputUncopied) {
  ConnectAll();
  // The switch adds nothing to the pool: two sources asking for two buffers each, plus one spare.
  EXPECT_EQ(graph.allocator->GetCount(), 5);
  ASSERT_EQ(sw->SetActiveOutput(1), S_OK);
  ASSERT_EQ(graph.Control(&IMediaControl::Run), S_OK);
  std::vector<IMediaSample*> sent;
  for (int i = 0; i < 4; ++i) {
    IMediaSample* captured = nullptr;
    sinks[1]->m_pin.onSample = [&](IMediaSample* s) {
      captured = s;
      return S_OK;
    };
    ASSERT_EQ(sources[i % 2]->Push([](BYTE* p, LONG n) { std::memset(p, 1, n); }, 1024), S_OK);
    ASSERT_NE(captured, nullptr);
    sent.push_back(captured);
  }
  EXPECT_TRUE(sinks[0]->m_pin.samples.empty());
  sinks[1]->m_pin.onSample = nullptr;

  // The same object leaves as arrived.
  IMediaSample* arrived = nullptr;
  sinks[0]->m_pin.onSample = [&](IMediaSample* s) {
    arrived = s;
    return S_OK;
  };
  ASSERT_EQ(sw->SetActiveOutput(0), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(graph.allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(sw->GetInputPin(1)->Receive(sample), S_OK);
  EXPECT_EQ(arrived, sample);
  sample->Release();

  // Bad indexes keep the route.
  for (int bad : {2, -1, 99}) {
    EXPECT_EQ(sw->SetActiveOutput(bad), E_INVALIDARG);
    EXPECT_EQ(sw->GetActiveOutput(), 0);
  }
  // End of stream, flushing and segments follow the route too.
  sw->SetActiveOutput(1);
  int before = sinks[1]->m_pin.endOfStreams;
  EXPECT_EQ(sw->GetInputPin(0)->EndOfStream(), S_OK);
  EXPECT_EQ(sinks[1]->m_pin.endOfStreams, before + 1);
  EXPECT_EQ(sinks[0]->m_pin.endOfStreams, 0);
  EXPECT_EQ(sw->GetInputPin(0)->BeginFlush(), S_OK);
  EXPECT_TRUE(sinks[1]->m_pin.IsFlushing());
  EXPECT_FALSE(sinks[0]->m_pin.IsFlushing());
  EXPECT_EQ(sw->GetInputPin(0)->EndFlush(), S_OK);
  EXPECT_FALSE(sinks[1]->m_pin.IsFlushing());
  graph.Control(&IMediaControl::Stop);
}

TEST_F(SwitchFixture, AnUnconnectedActiveOutputRefusesSamples) {
  ASSERT_EQ(graph.Connect(&sources[0]->m_pin, sw->GetInputPin(0)), S_OK);
  ASSERT_EQ(graph.Connect(sw->GetOutputPin(0), &sinks[0]->m_pin), S_OK);
  ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);
  sw->SetActiveOutput(1);
  ASSERT_EQ(graph.Control(&IMediaControl::Run), S_OK);
  _theAudHR = S_OK;
  EXPECT_EQ(sources[0]->Push(nullptr, 1024), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(_theAudHR, VFW_E_NOT_CONNECTED);
  graph.Control(&IMediaControl::Stop);
}

TEST_F(SwitchFixture, OneTypeForAllPins) {
  auto* mono = new TestSourceFilter(&graph, FloatType(1), 512);
  ASSERT_TRUE(SUCCEEDED(graph.Add(mono, u"mono")));
  ASSERT_EQ(graph.Connect(&sources[0]->m_pin, sw->GetInputPin(0)), S_OK);
  EXPECT_EQ(graph.Connect(&mono->m_pin, sw->GetInputPin(1)), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(sw->GetInputPin(1)->IsConnected());
  // A sink that takes only mono cannot follow a stereo switch.
  sinks[0]->m_pin.accepted = FloatType(1);
  EXPECT_TRUE(FAILED(graph.Connect(sw->GetOutputPin(0), &sinks[0]->m_pin)));
  // Outputs offer what feeds the first connected input.
  kv::ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(sw->GetOutputPin(1)->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* offered = nullptr;
  ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
  EXPECT_TRUE(CMediaType(*offered) == FloatType(2));
  DeleteMediaType(offered);
  // Once every pin is free, the first connection fixes a new type.
  graph.manager->Disconnect(sw->GetInputPin(0));
  graph.manager->Disconnect(&sources[0]->m_pin);
  EXPECT_EQ(sw->GetConnectedMediaType(), nullptr);
  EXPECT_EQ(sw->GetOutputPin(0)->EnumMediaTypes(types.operator&()), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(graph.Connect(&mono->m_pin, sw->GetInputPin(1)), S_OK);
}

TEST_F(SwitchFixture, WithoutInputsPauseAndRunEndTheStream) {
  // Outputs connect only behind an input: there is no type to offer and no buffer size to take.
  CMediaType type = FloatType(2);
  EXPECT_EQ(graph.Connect(sw->GetOutputPin(0), &sinks[0]->m_pin), VFW_E_NO_ACCEPTABLE_TYPES);
  EXPECT_EQ(graph.manager->ConnectDirect(sw->GetOutputPin(0), &sinks[0]->m_pin, &type), E_FAIL);
  ConnectAll();
  for (int i = 0; i < 2; ++i) {
    graph.manager->Disconnect(sw->GetInputPin(i));
    graph.manager->Disconnect(&sources[i]->m_pin);
  }
  sw->SetActiveOutput(1);
  EXPECT_EQ(sw->Pause(), S_OK);
  EXPECT_EQ(sinks[1]->m_pin.endOfStreams, 1);
  EXPECT_EQ(sw->Run(0), S_OK);
  EXPECT_EQ(sinks[1]->m_pin.endOfStreams, 2);
  EXPECT_EQ(sw->Stop(), S_OK);
  // From stopped, running sends one end of stream, not two.
  EXPECT_EQ(sw->Run(0), S_OK);
  EXPECT_EQ(sinks[1]->m_pin.endOfStreams, 3);
  EXPECT_EQ(sinks[0]->m_pin.endOfStreams, 0);
  sw->Stop();
}

TEST(MergeSwitchPins, CountsAndOrder) {
  HRESULT hr = S_OK;
  auto* sw = new CMergeSwitch(&hr, 3, 1);
  sw->AddRef();
  EXPECT_EQ(sw->GetPinCount(), 4);
  EXPECT_EQ(sw->GetPin(2), sw->GetInputPin(2));
  EXPECT_EQ(sw->GetPin(3), sw->GetOutputPin(0));
  EXPECT_EQ(sw->GetPin(4), nullptr);
  EXPECT_EQ(sw->GetPin(-1), nullptr);
  EXPECT_EQ(sw->GetInputPin(3), nullptr);
  EXPECT_EQ(sw->GetOutputPin(1), nullptr);
  PIN_DIRECTION dir;
  sw->GetPin(3)->QueryDirection(&dir);
  EXPECT_EQ(dir, PINDIR_OUTPUT);
  EXPECT_EQ(std::u16string(sw->GetPin(0)->Name()), u"MergeSwitchIPin");
  EXPECT_EQ(std::u16string(sw->GetPin(3)->Name()), u"MergeSwitchIPin");
  CLSID clsid;
  sw->GetClassID(&clsid);
  EXPECT_TRUE(clsid == CLSID_MergeSwitch);
  // Outside a graph there is no shared allocator.
  kv::ComPtr<IMemAllocator> a;
  EXPECT_EQ(sw->GetInputPin(0)->GetAllocator(&a), E_OUTOFMEMORY);
  EXPECT_EQ(sw->GetInputPin(0)->NotifyAllocator(nullptr, FALSE), E_FAIL);
  sw->Release();
}

}  // namespace
