// One engine block through the filter layer against a plain loop doing the metering's arithmetic:
// a 4096-frame stereo float block taken from the engine allocator, passed through a merge switch,
// metered and released, beside a loop that computes the same per-channel peaks (largest square)
// and sums of squares over the same samples. After the run the ratio of the two is printed; the
// aim is at most 1.15.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/mix/floattype.h"
#include "audio/mix/tests/graphfixtures.h"

namespace {

constexpr int kFrames = 4096;
constexpr int kChannels = 2;

std::vector<float> Sine() {
  std::vector<float> s(kFrames * kChannels);
  for (int i = 0; i < kFrames; ++i) {
    s[2 * i] = static_cast<float>(0.5 * std::sin(i * 0.1425));
    s[2 * i + 1] = static_cast<float>(0.25 * std::sin(i * 0.0713));
  }
  return s;
}

double g_graphNs = 0;
double g_loopNs = 0;

void BM_GraphBlock(benchmark::State& state) {
  CMediaType type;
  FillFloatMediaType(&type, kChannels, 44100);
  kv::test::MeteredSwitchChain chain(type, kFrames * kChannels * 4);
  if (FAILED(chain.Start())) {
    state.SkipWithError("the chain does not connect");
    return;
  }
  // Every sample of the pool holds the sine, so the loop below only moves blocks.
  std::vector<float> sine = Sine();
  {
    std::vector<IMediaSample*> all;
    IMediaSample* s = nullptr;
    while (chain.graph.allocator->GetBuffer(&s, nullptr, nullptr, 0) == S_OK) {
      BYTE* p = nullptr;
      GetMediaSamplePointer(s, &p);
      std::memcpy(p, sine.data(), sine.size() * 4);
      all.push_back(s);
    }
    for (IMediaSample* x : all) x->Release();
  }
  kv::test::TestSourceFilter* source = chain.source;
  const LONG bytes = kFrames * kChannels * 4;
  for (auto _ : state) {
    HRESULT pushed = source->Push(nullptr, bytes);
    benchmark::DoNotOptimize(pushed);
  }
}
BENCHMARK(BM_GraphBlock);

void BM_PlainLoop(benchmark::State& state) {
  std::vector<float> sine = Sine();
  float peak[kChannels] = {};
  float sum[kChannels] = {};
  for (auto _ : state) {
    for (int c = 0; c < kChannels; ++c) {
      peak[c] = 0;
      sum[c] = 0;
    }
    const float* p = sine.data();
    benchmark::DoNotOptimize(p);
    for (int i = 0; i < kFrames; ++i) {
      for (int c = 0; c < kChannels; ++c) {
        float sq = p[kChannels * i + c] * p[kChannels * i + c];
        peak[c] = std::max(peak[c], sq);
        sum[c] += sq;
      }
    }
    benchmark::DoNotOptimize(peak);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainLoop);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      double ns = r.GetAdjustedRealTime();
      if (r.benchmark_name().rfind("BM_GraphBlock", 0) == 0) g_graphNs = ns;
      if (r.benchmark_name().rfind("BM_PlainLoop", 0) == 0) g_loopNs = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_graphNs > 0 && g_loopNs > 0) {
    std::printf("graph block / plain loop: %.3f (aim: at most 1.15)\n", g_graphNs / g_loopNs);
  }
  benchmark::Shutdown();
  return 0;
}
