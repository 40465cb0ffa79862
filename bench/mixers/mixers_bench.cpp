// A main mixer with 200 stereo float inputs at 48 kHz, volume and pan bound to automation groups,
// mixing one 256-frame block (every input received, the output delivered), beside a plain loop
// that applies the same gains to the same samples. The block should take under a quarter of its
// period (1.33 ms) and at most 1.5 times the loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "audio/mix/floattype.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/tests/automationdoc.h"
#include "audio/mix/tests/graphfixtures.h"

namespace {

constexpr int kInputs = 200;
constexpr int kFrames = 256;
constexpr int kRate = 48000;


struct Bus {
  Bus() {
    document.automation.Attach(mixtest::NewAutomationDoc());
    graph.document = &document;
    IBaseFilter* filter = nullptr;
    CMainMixer::Create(&graph, 0, &filter);
    mixer = static_cast<CMainMixer*>(filter);
    graph.manager->AddFilter(mixer, u"mixer");
    filter->Release();
    sink = new kv::test::TestSinkFilter(&graph);
    sink->m_pin.onSample = [](IMediaSample*) { return S_OK; };
    graph.manager->AddFilter(sink, u"sink");
    CMediaType type;
    FillFloatMediaType(&type, 2, kRate);
    for (int i = 0; i < kInputs; ++i) {
      INT handle = 0;
      document.automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), i, &handle);
      graph.tracks[i] = CMixerGraph::TrackMix{};
      mixer->AddInputPin(u"Track", i);
      auto* source = new kv::test::TestSourceFilter(&graph, type, kFrames * 8);
      sources.push_back(source);
      std::u16string name = u"s";
      for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
      graph.manager->AddFilter(source, name.c_str());
      graph.manager->ConnectDirect(&source->m_pin, mixer->FindInputPin(i), nullptr);
      // Volume and pan somewhere off their neutral values.
      mixer->Params()->SetParam(static_cast<DWORD>(3 * i), 0.6f + 0.001f * static_cast<float>(i % 100));
      mixer->Params()->SetParam(static_cast<DWORD>(3 * i + 1), 0.3f);
    }
    graph.manager->ConnectDirect(mixer->OutputPin(), &sink->m_pin, nullptr);
    graph.allocator->AllocSamples();
    kv::ComPtr<IMediaControl> control;
    graph.manager->QueryInterface(IID_IMediaControl, control.AsOut());
    ok = control->Run() == S_OK;
  }
  ~Bus() {
    kv::ComPtr<IMediaControl> control;
    graph.manager->QueryInterface(IID_IMediaControl, control.AsOut());
    control->Stop();
    mixer->ReleaseParams();
  }
  kv::test::EngineTestGraph graph;
  mixtest::TestDocument document{kRate};
  CMainMixer* mixer = nullptr;
  kv::test::TestSinkFilter* sink = nullptr;
  std::vector<kv::test::TestSourceFilter*> sources;
  bool ok = false;
};

void BM_MainMixerBlock(benchmark::State& state) {
  Bus bus;
  if (!bus.ok) {
    state.SkipWithError("the bus does not run");
    return;
  }
  for (auto _ : state) {
    for (auto* source : bus.sources) source->Push(nullptr, kFrames * 8);
  }
}
BENCHMARK(BM_MainMixerBlock)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainLoop(benchmark::State& state) {
  std::vector<std::vector<float>> inputs(kInputs, std::vector<float>(kFrames * 2, 0.25f));
  std::vector<double> left(kInputs), right(kInputs);
  for (int i = 0; i < kInputs; ++i) {
    left[static_cast<size_t>(i)] = 0.4 + 0.001 * i;
    right[static_cast<size_t>(i)] = 0.3;
  }
  std::vector<float> out(kFrames * 2);
  for (auto _ : state) {
    for (int i = 0; i < kInputs; ++i) {
      const float* in = inputs[static_cast<size_t>(i)].data();
      const double l = left[static_cast<size_t>(i)];
      const double r = right[static_cast<size_t>(i)];
      if (i == 0) {
        for (int f = 0; f < kFrames; ++f) {
          out[2 * f] = static_cast<float>(in[2 * f] * l);
          out[2 * f + 1] = static_cast<float>(in[2 * f + 1] * r);
        }
      } else {
        for (int f = 0; f < kFrames; ++f) {
          out[2 * f] = static_cast<float>(out[2 * f] + in[2 * f] * l);
          out[2 * f + 1] = static_cast<float>(out[2 * f + 1] + in[2 * f + 1] * r);
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
