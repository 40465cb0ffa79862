// Groove quantize of a million selected notes (200 tracks of 5,000) with a groove of 16 steps,
// against quantize of the same selection to a sixteenth grid, in the same run. Bound: groove
// quantize within twice quantize.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/best_reporter.h"
#include "bench/note_project.h"
#include "edit/transforms/groovequantize.h"
#include "edit/transforms/quantize.h"
#include "edit/transforms/transformcmds.h"

namespace {

constexpr int kTracks = 200;
constexpr int kNotesPerTrack = 5000;

kvbench::NoteProject& Project() {
  static kvbench::NoteProject project(kTracks, kNotesPerTrack);
  return project;
}

// A bar of swung sixteenths in 16 steps: the bar's start, 14 points 40 ticks late or on time in
// turn, and the step that closes the bar.
CGroove* SwungSixteenths() {
  CGroove* g = CGroove::Create(960, 4, 4, 16, "Swing", nullptr);
  std::uint32_t sum = 0;
  for (int i = 1; i < 15; ++i) {
    g->m_steps[i] = {i % 2 != 0 ? 280u : 200u, 0, static_cast<std::uint8_t>(60 + 4 * i)};
    sum += g->m_steps[i].delta;
  }
  g->m_steps[15] = {3840 - sum, 0, 100};
  return g;
}

// One Execute, taken back outside the timing.
template <class Command>
void Run(benchmark::State& state) {
  for (auto _ : state) {
    auto command = std::make_unique<Command>();
    if (!command->Execute(Project().Selection())) state.SkipWithError("the command failed");
    state.PauseTiming();
    command->Undo();
    command.reset();
    state.ResumeTiming();
  }
}

void BM_Quantize(benchmark::State& state) {
  QuantizeParams() = QuantizeParamBlock();
  QuantizeParams().resolution.m_value = 240;
  Run<CCmdQuantize>(state);
}

void BM_GrooveQuantize(benchmark::State& state) {
  GrooveQuantizeParams() = GrooveQuantizeParamBlock();
  GrooveQuantizeParams().resolution.m_value = 240;
  SetCurrentGroove(SwungSixteenths());
  Run<CCmdGrooveQuantize>(state);
  SetCurrentGroove(nullptr);
}

BENCHMARK(BM_Quantize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrooveQuantize)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_GrooveQuantize", "BM_Quantize"); ratio > 0) {
    std::printf("groove quantize / quantize of 10^6 notes: %.2f (at most 2)\n", ratio);
  }
  benchmark::Shutdown();
  return 0;
}
