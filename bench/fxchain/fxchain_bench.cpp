// A track insert of eight gain plug-ins, each behind its merge switch, loaded through their
// registration like the engine's effects, against a plain loop applying the same eight gains with
// the plug-in's own kernel, so that the figure is what the insert adds around the arithmetic.
// One 256-frame stereo float block at 48 kHz goes from a source through the insert to a sink; the
// same source straight into the sink is the pass without the insert. The loop copies its block in
// as the source does, and that copy alone is taken off it as the bare pass is off the insert: the
// ratio compares the eight gains on both sides, not eight gains against eight gains and a copy.
// After the run the added time of the insert is printed against the loop's; the aim is at most
// 1.2. The four are timed in turn in one loop.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/fxchain/insertpass.h"
#include "platform/com/runtime.h"
#include "platform/media/mediaparams.h"
#include "platform/win/config.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/plugins/gain/gain_kernel.h"

namespace {

using fxbench::CallExport;
using fxbench::kChannels;
using fxbench::kEffects;
using fxbench::kFrames;
using fxbench::kGains;
using Pass = fxbench::InsertPass;

double g_insertNs = 0;
double g_bareNs = 0;
double g_loopNs = 0;

// The block from the source alone, as PlainGains takes it.
void PlainCopy(const std::vector<float>& input, std::vector<float>& block) {
  const float* in = input.data();
  float* p = block.data();
  benchmark::DoNotOptimize(in);
  benchmark::DoNotOptimize(p);
  std::memcpy(p, in, sizeof(float) * kFrames * kChannels);
  benchmark::ClobberMemory();
}

// One block from the source, and each gain its own pass over it with the plug-in's kernel, as
// each plug-in makes one.
void PlainGains(const std::vector<float>& input, std::vector<float>& block) {
  PlainCopy(input, block);
  float* p = block.data();
  benchmark::DoNotOptimize(p);
  for (int k = 0; k < kEffects; ++k) {
    kv::testplugin::ApplyGain(p, kFrames * kChannels, kGains[k]);
    benchmark::ClobberMemory();
  }
}

// The four in turn, in batches, so that each meets the machine as the others do: run as
// benchmarks of their own, one after another, each met its own state of the caches and the clock.
void BM_InTurn(benchmark::State& state) {
  Pass insert(CLSID_TestGain, kEffects);
  Pass bare(CLSID_TestGain, 0);
  if (FAILED(insert.Status()) || FAILED(bare.Status())) {
    state.SkipWithError("the pass does not connect");
    return;
  }
  // The insert must apply every gain, or there is nothing to measure.
  float expected = 0.25f;
  for (int i = 0; i < kEffects; ++i) expected *= kGains[i];
  if (FAILED(insert.Push()) || std::fabs(insert.Last() - expected) > 1e-6f) {
    state.SkipWithError("the insert does not apply its gains");
    return;
  }
  std::vector<float> input(kFrames * kChannels, 0.25f);
  std::vector<float> block(kFrames * kChannels);
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 2000;
  double insertNs = 0, bareNs = 0, plainNs = 0, copyNs = 0;
  std::int64_t blocks = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    for (int r = 0; r < kBatch; ++r) benchmark::DoNotOptimize(insert.Push());
    const auto b = Clock::now();
    for (int r = 0; r < kBatch; ++r) benchmark::DoNotOptimize(bare.Push());
    const auto c = Clock::now();
    for (int r = 0; r < kBatch; ++r) PlainGains(input, block);
    const auto d = Clock::now();
    for (int r = 0; r < kBatch; ++r) PlainCopy(input, block);
    const auto e = Clock::now();
    insertNs += std::chrono::duration<double, std::nano>(b - a).count();
    bareNs += std::chrono::duration<double, std::nano>(c - b).count();
    plainNs += std::chrono::duration<double, std::nano>(d - c).count();
    copyNs += std::chrono::duration<double, std::nano>(e - d).count();
    blocks += kBatch;
  }
  const double n = static_cast<double>(blocks);
  g_insertNs = insertNs / n;
  g_bareNs = bareNs / n;
  g_loopNs = (plainNs - copyNs) / n;
  state.counters["insert_ns"] = g_insertNs;
  state.counters["bare_ns"] = g_bareNs;
  state.counters["plain_ns"] = plainNs / n;
  state.counters["copy_ns"] = copyNs / n;
  state.counters["ratio"] = (insertNs - bareNs) / (plainNs - copyNs);
}
BENCHMARK(BM_InTurn)->Iterations(500);

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/kvfxbenchXXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  kv::SetConfigRootForTesting(folder);
  CoInitialize(nullptr);
  if (FAILED(CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer")) ||
      FAILED(CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"))) {
    std::fprintf(stderr, "the plug-ins do not register\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_insertNs > 0 && g_bareNs > 0 && g_loopNs > 0) {
    std::printf("insert adds %.0f ns to the pass; plain gains %.0f ns; ratio %.3f (aim: at most 1.2)\n",
                g_insertNs - g_bareNs, g_loopNs, (g_insertNs - g_bareNs) / g_loopNs);
  }
  benchmark::Shutdown();
  CoFreeUnusedLibraries();
  CoUninitialize();
  std::string cleanup = std::string("rm -rf ") + folder;
  return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}
