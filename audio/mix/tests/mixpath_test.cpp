// The whole mixing road at unity: a track's float blocks through its send, the aux mixer, the
// main mixer (track input and aux return) and the main bus mixer arrive as the exact sum.
#include <gtest/gtest.h>

#include "audio/mix/floattype.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/stereosourcemixer.h"
#include "audio/mix/submixsend.h"
#include "automationdoc.h"
#include "graphfixtures.h"

namespace {

constexpr LONG kFrames = 128;

template <class T>
T* Make(HRESULT (*create)(CMixerGraph*, int, IBaseFilter**), CMixerGraph* graph, int number) {
  IBaseFilter* filter = nullptr;
  EXPECT_EQ(create(graph, number, &filter), S_OK);
  return static_cast<T*>(filter);
}

}  // namespace

TEST(MixPathTest, UnityRoadGivesTheExactSum) {
  kv::test::EngineTestGraph graph;
  mixtest::TestDocument document;
  document.automation.Attach(mixtest::NewAutomationDoc());
  graph.document = &document;
  graph.auxBuses = 1;
  graph.tracks[0] = CMixerGraph::TrackMix{};
  INT handle = 0;
  document.automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), 0, &handle);

  auto* send = Make<CSubmixSend>(&CSubmixSend::Create, &graph, 0);
  auto* aux = Make<CAuxMixer>(&CAuxMixer::Create, &graph, 0);
  auto* main = Make<CMainMixer>(&CMainMixer::Create, &graph, 0);
  auto* bus = Make<CMainBusMixer>(&CMainBusMixer::Create, &graph, 0);
  auto* sink = new kv::test::TestSinkFilter(&graph);
  CMediaType type;
  FillFloatMediaType(&type, 2, 44100);
  auto* source = new kv::test::TestSourceFilter(&graph, type, kFrames * 8);
  ASSERT_EQ(send->AddSendOutput(0), S_OK);
  ASSERT_EQ(aux->AddInputPin(u"AuxMixIn", 0), S_OK);
  ASSERT_EQ(main->AddInputPin(u"MainMixTrkIn", 0), S_OK);
  ASSERT_EQ(main->AddInputPin(u"MainMixAuxIn", -1), S_OK);
  ASSERT_EQ(bus->AddInputPin(u"VirtualBusIn ", 0), S_OK);
  int n = 0;
  for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{send, aux, main, bus, sink, source}) {
    const char16_t name[] = {u'f', static_cast<char16_t>(u'0' + n++), 0};
    ASSERT_EQ(graph.manager->AddFilter(f, name), S_OK);
  }
  for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{send, aux, main, bus}) f->Release();
  ASSERT_EQ(graph.manager->ConnectDirect(&source->m_pin, send->InputPin(), nullptr), S_OK);
  ASSERT_EQ(graph.manager->ConnectDirect(send->PassThrough(), main->FindInputPin(0), nullptr), S_OK);
  ASSERT_EQ(graph.manager->ConnectDirect(send->FindOutputPin(0), aux->FindInputPin(0), nullptr), S_OK);
  ASSERT_EQ(graph.manager->ConnectDirect(aux->OutputPin(), main->FindInputPin(-1), nullptr), S_OK);
  ASSERT_EQ(graph.manager->ConnectDirect(main->OutputPin(), bus->FindInputPin(0), nullptr), S_OK);
  ASSERT_EQ(graph.manager->ConnectDirect(bus->OutputPin(), &sink->m_pin, nullptr), S_OK);
  ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);
  kv::ComPtr<IMediaControl> control;
  graph.manager->QueryInterface(IID_IMediaControl, control.AsOut());
  ASSERT_EQ(control->Run(), S_OK);

  for (int block = 0; block < 3; ++block) {
    ASSERT_EQ(source->Push(
                  [block](BYTE* p, LONG bytes) {
                    auto* f = reinterpret_cast<float*>(p);
                    for (LONG i = 0; i < bytes / 4; ++i) f[i] = 0.001f * static_cast<float>(i % 97) - 0.03f * block;
                  },
                  kFrames * 8),
              S_OK);
  }
  ASSERT_EQ(sink->m_pin.samples.size(), 3u);
  for (int block = 0; block < 3; ++block) {
    BYTE* p = nullptr;
    sink->m_pin.samples[static_cast<size_t>(block)]->GetPointer(&p);
    const auto* out = reinterpret_cast<const float*>(p);
    for (int i = 0; i < kFrames * 2; ++i) {
      const float x = 0.001f * static_cast<float>(i % 97) - 0.03f * block;
      ASSERT_EQ(out[i], x + x) << block << " " << i;
    }
  }
  control->Stop();
  send->ReleaseParams();
  aux->ReleaseParams();
  main->ReleaseParams();
  bus->ReleaseParams();
}
