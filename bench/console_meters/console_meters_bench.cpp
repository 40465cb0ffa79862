// A console's worth of level meters: 64 stereo vertical meters over engine meter clients, each
// tick reading them and repainting the bands that moved through the window layer, against a plain
// loop reading the same 64 clients and filling the same bars with Cairo. The engine's feeding of
// a new frame into each server is outside the timing. Prints the share of one core at 30 ticks a
// second (bound 5 %) and the ratio of the two (bound 2).
// --benchmark_repetitions=N steadies the figures (the fastest run of each counts).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/best_reporter.h"
#include "bench/meter_engine.h"
#include "app/controls/meterctrl.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/vumeter.h"
#include "platform/ui/testing.h"
#include "platform/ui/wnd.h"

namespace {

using kvbench::BM_PlainCairo;
using kvbench::Engine;
using kvbench::kColumn;
using kvbench::kHeight;
using kvbench::kMeters;
using kvbench::kWidth;
void BM_ConsoleMeters(benchmark::State& state) {
  Engine engine;
  CWnd top;
  top.Attach(::CreateWindowExA(0, "STATIC", "meters", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               kMeters * kColumn, kHeight, nullptr, nullptr, nullptr, nullptr));
  std::vector<std::unique_ptr<CVerticalMeterCtrl>> meters;
  for (int i = 0; i < kMeters; ++i) {
    meters.push_back(std::make_unique<CVerticalMeterCtrl>(nullptr, engine.points[i].get()));
    meters.back()->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{i * kColumn, 0, i * kColumn + kWidth, kHeight}, &top,
                          1202);
  }
  kv::ui::testing::PumpMessages();
  for (auto _ : state) {
    state.PauseTiming();
    engine.Feed();
    state.ResumeTiming();
    for (auto& m : meters) m->Update();
    kv::ui::testing::PumpMessages();
  }
  meters.clear();
  ::DestroyWindow(top.Detach());
  kv::ui::testing::PumpMessages();
  state.SetItemsProcessed(state.iterations() * kMeters);
}
BENCHMARK(BM_ConsoleMeters)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;  // microseconds per tick
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ours = reporter.Best("BM_ConsoleMeters"); ours > 0) {
    std::printf("one core at 30 ticks a second: %.2f %% (bound 5 %%)\n", ours * 30.0 / 1e6 * 100.0);
  }
  if (const double ratio = reporter.Ratio("BM_ConsoleMeters", "BM_PlainCairo"); ratio > 0) {
    std::printf("meters / plain Cairo: %.2f (bound 2)\n", ratio);
  }
  benchmark::Shutdown();
  return 0;
}
