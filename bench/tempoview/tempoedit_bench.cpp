// Tempo edits at scale (with the tempo view's bench): a series of 24,201 tempos inserted as one step should cost at most twice
// appending the same changes with one recompute, and the variable stretch ratio over 1,000
// segments at most 1.5 times one segment per call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "bench/best_reporter.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "views/auxviews/tempo/tempoedit.h"
#include "edit/transforms/tempostretch.h"

namespace {

// 8.00 to 250.00 bpm in steps of 0.01: 24,201 changes, ten ticks apart.
constexpr int kLowest = 800;
constexpr int kHighest = 25000;
constexpr TIME kSpacing = 10;

void BM_InsertTempoSeries(benchmark::State& state) {
  SetUserInterfaceThread(TRUE);
  auto doc = std::make_unique<CKorvantaDoc>();
  for (auto _ : state) {
    if (!InsertTempoSeries(doc.get(), 0, (kHighest - kLowest) * kSpacing, kLowest, kHighest, 1)) state.SkipWithError("refused");
    state.PauseTiming();
    doc->GetUndoHistory().Undo();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(doc->GetSeq()->GetTempoMap()->GetCount());
}
BENCHMARK(BM_InsertTempoSeries)->Unit(benchmark::kMillisecond);

void BM_AppendWithOneRecompute(benchmark::State& state) {
  SetUserInterfaceThread(TRUE);
  auto doc = std::make_unique<CKorvantaDoc>();
  CSeq* seq = doc->GetSeq();
  for (auto _ : state) {
    std::vector<TempoEntry> series;
    series.reserve(kHighest - kLowest + 1);
    for (int tempo = kLowest; tempo <= kHighest; ++tempo) {
      TempoEntry e;
      e.tempo = tempo;
      e.tick = (tempo - kLowest) * kSpacing;
      series.push_back(e);
    }
    CTempoMap* map = seq->GetTempoMap()->Clone(seq->GetTempoMap()->GetOwner());
    map->AddTempos(nullptr, series.data(), static_cast<int>(series.size()));
    benchmark::DoNotOptimize(map->GetCount());
    state.PauseTiming();
    CTempoMap::Destroy(map);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AppendWithOneRecompute)->Unit(benchmark::kMillisecond);

// One clip walked the way the engine reads the map: one call per count given, over `segments`
// segments of 100 samples, or as many calls within one segment.
void BM_GetStretchAt(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  constexpr int kCalls = 1000;
  std::vector<LONG> bounds, ratios;
  for (int i = 0; i < segments; ++i) {
    bounds.push_back(i * 100);
    ratios.push_back(16777216 / 2 + i);
  }
  bounds.push_back(0x7fffffff);
  CVariTime vari(&bounds, &ratios);
  const LONG end = kCalls * 100;
  for (auto _ : state) {
    vari.SetRange(0, end);
    unsigned total = 0;
    for (LONG position = 0; position < end; position += 100) {
      double ratio = 0;
      unsigned count = 0, out = 0;
      vari.GetStretchAt(position, &ratio, &count, &out);
      total += out;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_GetStretchAt)->Arg(1000)->Arg(1);

}  // namespace

// The figures of these runs, printed by the tempo view bench's main after its own.
void PrintTempoEditRatios(const kvbench::BestTimeReporter& reporter) {
  std::printf("series of 24,201 tempos / appending with one recompute: %.2f (bound 2)\n",
              reporter.Ratio("BM_InsertTempoSeries", "BM_AppendWithOneRecompute"));
  std::printf("stretch ratio over 1,000 segments / one segment, per call: %.2f (bound 1.5)\n",
              reporter.Ratio("BM_GetStretchAt/1000", "BM_GetStretchAt/1"));
}
