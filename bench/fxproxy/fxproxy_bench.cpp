// Eight PX Gain effects (an in-place plug-in behind KVDXPX1's proxy) on a track insert against
// eight of the direct test gain, each with the same gains, in the effect benchmark's pass: what the
// proxies add to a 256-frame stereo block at 48 kHz is printed against what the direct gains add;
// the aim is at most 1.15 with timing off. The figure with timing on is printed too, and the
// allocations made while blocks pass the proxies are counted (the aim: none).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/alloc_count.h"
#include "bench/fxchain/insertpass.h"
#include "fxproxy/kvdxpx1.h"
#include "platform/win/config.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/plugins/pxgain/pxgain_ids.h"

namespace {

using fxbench::InsertPass;
using fxbench::kEffects;
using fxbench::kGains;

struct Figures {
  double proxyNs = 0, directNs = 0, bareNs = 0;
};
Figures g_off, g_on;
long g_blockAllocations = -1;

bool Timing(const InsertPass& pass, bool on) {
  for (IBaseFilter* f : pass.Effects()) {
    IPlugInTiming* timing = nullptr;
    if (FAILED(f->QueryInterface(IID_IPlugInTiming, reinterpret_cast<void**>(&timing)))) return false;
    const BOOL now = timing->EnableTiming(on ? TRUE : FALSE);
    timing->Release();
    if ((now != FALSE) != on) return false;
  }
  return true;
}

bool Applies(InsertPass& pass) {
  float expected = 0.25f;
  for (int i = 0; i < kEffects; ++i) expected *= kGains[i];
  return SUCCEEDED(pass.Push()) && std::fabs(pass.Last() - expected) <= 1e-6f;
}

// The three passes in turn, in batches, so that each meets the machine as the others do.
void Run(benchmark::State& state, bool timing, Figures* out) {
  InsertPass proxy(CLSID_PxGain, kEffects);
  InsertPass direct(CLSID_TestGain, kEffects);
  InsertPass bare(CLSID_TestGain, 0);
  if (FAILED(proxy.Status()) || FAILED(direct.Status()) || FAILED(bare.Status())) {
    state.SkipWithError("a pass does not connect");
    return;
  }
  if (!Applies(proxy) || !Applies(direct)) {
    state.SkipWithError("an insert does not apply its gains");
    return;
  }
  if (!Timing(proxy, timing)) {
    state.SkipWithError("the proxies' timing does not switch");
    return;
  }
  if (!timing) {
    // Every block through the proxies, once the pass runs: counted.
    g_allocations = 0;
    g_counting = true;
    for (int r = 0; r < 1000; ++r) proxy.Push();
    g_counting = false;
    g_blockAllocations = g_allocations.load();
  }
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 2000;
  double proxyNs = 0, directNs = 0, bareNs = 0;
  std::int64_t blocks = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    for (int r = 0; r < kBatch; ++r) benchmark::DoNotOptimize(proxy.Push());
    const auto b = Clock::now();
    for (int r = 0; r < kBatch; ++r) benchmark::DoNotOptimize(direct.Push());
    const auto c = Clock::now();
    for (int r = 0; r < kBatch; ++r) benchmark::DoNotOptimize(bare.Push());
    const auto d = Clock::now();
    proxyNs += std::chrono::duration<double, std::nano>(b - a).count();
    directNs += std::chrono::duration<double, std::nano>(c - b).count();
    bareNs += std::chrono::duration<double, std::nano>(d - c).count();
    blocks += kBatch;
  }
  const double n = static_cast<double>(blocks);
  *out = Figures{proxyNs / n, directNs / n, bareNs / n};
  state.counters["proxy_ns"] = out->proxyNs;
  state.counters["direct_ns"] = out->directNs;
  state.counters["bare_ns"] = out->bareNs;
  state.counters["ratio"] = (out->proxyNs - out->bareNs) / (out->directNs - out->bareNs);
}

void BM_TimingOff(benchmark::State& state) { Run(state, false, &g_off); }
void BM_TimingOn(benchmark::State& state) { Run(state, true, &g_on); }
BENCHMARK(BM_TimingOff)->Iterations(500);
BENCHMARK(BM_TimingOn)->Iterations(200);

double Ratio(const Figures& f) { return (f.proxyNs - f.bareNs) / (f.directNs - f.bareNs); }

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/kvfxproxybenchXXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  kv::SetConfigRootForTesting(folder);
  CoInitialize(nullptr);
  if (FAILED(fxbench::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer")) ||
      FAILED(fxbench::CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer")) || RegisterAX(KV_PXGAIN_PLUGIN_PATH) != 1) {
    std::fprintf(stderr, "the plug-ins do not register\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_off.directNs > g_off.bareNs) {
    std::printf("timing off: the proxies add %.0f ns, the direct gains %.0f ns; ratio %.3f (aim: at most 1.15)\n",
                g_off.proxyNs - g_off.bareNs, g_off.directNs - g_off.bareNs, Ratio(g_off));
  }
  if (g_on.directNs > g_on.bareNs) {
    std::printf("timing on: the proxies add %.0f ns, the direct gains %.0f ns; ratio %.3f\n",
                g_on.proxyNs - g_on.bareNs, g_on.directNs - g_on.bareNs, Ratio(g_on));
  }
  std::printf("allocations while 1000 blocks passed the proxies: %ld (aim: 0)\n", g_blockAllocations);
  benchmark::Shutdown();
  CoFreeUnusedLibraries();
  CoUninitialize();
  std::string cleanup = std::string("rm -rf ") + folder;
  return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}
