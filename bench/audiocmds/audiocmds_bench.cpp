// The graphic EQ and the fade of the audio commands on a 10-minute stereo 16-bit clip read from
// the page cache, against `sox ... equalizer` (one per band) and `sox ... fade` of the same file
// in the same run. Counters: sox_ratio (our time over sox's; the goal: at most 1.5) and
// peak_rss_mib (the process's peak resident memory; the goal: under 64).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/mix/audfx.h"
#include "audio/mix/eqdesign.h"
#include "bench/soxcompare.h"
#include "edit/audio/eqparams.h"

namespace {

constexpr int kSeconds = 600;

kvbench::SoxSession& TheSession() {
  static kvbench::SoxSession session("audiocmds", kSeconds, 16);
  return session;
}

double PeakRssMib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Compare(benchmark::State& state, const std::string& soxEffect,
             const std::function<bool(kvbench::SoxSession&)>& ours) {
  kvbench::CompareWithSox(state, TheSession(), soxEffect, ours);
  state.counters["peak_rss_mib"] = PeakRssMib();
}

// Every band of the graphic EQ raised or lowered, as the command sends them at 44.1 kHz.
void BM_GraphicEq(benchmark::State& state) {
  GraphicEqBands bands;
  for (int i = 0; i < GraphicEqBands::kCount; ++i) bands.gains[static_cast<std::size_t>(i)].m_value = i % 2 == 0 ? 6 : -6;
  bands.SetSampleRate(44100);
  const std::vector<EqParams> records = GraphEqRecords(bands);
  std::string sox;
  for (int i = 0; i < GraphicEqBands::kCount; ++i) {
    const int low = GraphicEqBands::GetLowEdge(i), high = GraphicEqBands::GetHighEdge(i);
    const int centre = high == 0 ? low * 2 : low == 0 ? high / 2 : (low + high) / 2;
    sox += " equalizer " + std::to_string(centre) + " 1o " + (i % 2 == 0 ? "6" : "-6");
  }
  Compare(state, sox.substr(1), [&records](kvbench::SoxSession& s) {
    CAudFxEq eq(44100, records.data());
    return eq.Apply(s.track, 0, s.clip->GetDuration()) != 0;
  });
}

// "Lineare Ausblende" over the whole clip.
void BM_Fade(benchmark::State& state) {
  Compare(state, "fade t 0 " + std::to_string(kSeconds) + " " + std::to_string(kSeconds), [](kvbench::SoxSession& s) {
    CAudFxFade fade(AudGetStockFade(3));
    return fade.Apply(s.track, 0, s.clip->GetDuration()) != 0;
  });
}

BENCHMARK(BM_GraphicEq)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Fade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
